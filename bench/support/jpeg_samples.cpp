/*
 * Synthesises JPEG pictures, decodes them with libjpeg and owns a temporary directory. Pixels are
 * computed one row at a time from sine tables and pseudo-random grain and go straight to the
 * compressor, so writing never holds the whole picture, while decoding does. A file that cannot be
 * created or closed raises an exception in the writer; the decoder ends the process instead.
 */
#include "bench/support/jpeg_samples.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace tavrel::bench {

namespace {

// Tabulates one axis, so that a pixel's shading is a product of two lookups instead of fresh sine
// calls.
std::vector<double> Wave(int Count, double Frequency, double Phase) {
    std::vector<double> wave(static_cast<std::size_t>(Count));
    for (int i = 0; i < Count; ++i)
        wave[static_cast<std::size_t>(i)] = std::sin(i * Frequency + Phase);
    return wave;
}

// Limits before the cast, because converting a double outside the sample's range is undefined.
// Blue can need it: 90 - 70 - 17.5 - 7.5 gives -5, stored as 0.
JSAMPLE Clamp(double Value) {
    return static_cast<JSAMPLE>(Value < 0 ? 0 : Value > 255 ? 255 : Value);
}

} // namespace

void MakePhotoJpeg(const std::string& Path, int Width, int Height, Subsampling Sampling,
                   int Quality) {
    std::FILE* file = std::fopen(Path.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error("cannot create " + Path);
    jpeg_compress_struct object{};
    jpeg_error_mgr errors{};
    object.err = jpeg_std_error(&errors);
    jpeg_create_compress(&object);
    jpeg_stdio_dest(&object, file);
    object.image_width = static_cast<JDIMENSION>(Width);
    object.image_height = static_cast<JDIMENSION>(Height);
    object.input_components = 3;
    object.in_color_space = JCS_RGB;
    jpeg_set_defaults(&object);
    jpeg_set_quality(&object, Quality, TRUE);
    // Must follow jpeg_set_defaults, which sets the sampling factors itself. With chroma left at
    // 1x1, a luma factor of 2 halves chroma both ways.
    const int luma = Sampling == Subsampling::Chroma420 ? 2 : 1;
    object.comp_info[0].h_samp_factor = luma;
    object.comp_info[0].v_samp_factor = luma;
    jpeg_start_compress(&object, TRUE);

    // Broad shading, a finer pattern and grain: roughly the spectrum of a photograph.
    const auto broadX = Wave(Width, 3.0 / Width, 0.3), broadY = Wave(Height, 2.5 / Height, 1.1);
    // Fixed radians per pixel: these waves repeat about every 140 columns and 170 rows at any
    // size, whereas the broad ones stretch with the picture.
    const auto fineX = Wave(Width, 0.045, 0.0), fineY = Wave(Height, 0.037, 0.5);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(Width) * 3);
    std::uint32_t seed = 12345;
    for (int y = 0; y < Height; ++y) {
        JSAMPLE* out = row.data();
        for (int x = 0; x < Width; ++x) {
            // Xorshift from a fixed nonzero seed, so the grain is the same on each run; its low
            // four bits, 0 to 15, become -7.5 to 7.5.
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const double grain = static_cast<double>(seed & 15) - 7.5;
            const double shade = 70 * broadX[x] * broadY[y];
            const double texture = 35 * fineX[x] * fineY[y];
            *out++ = Clamp(128 + shade + texture + grain);
            *out++ = Clamp(110 + 0.8 * shade - texture + grain);
            *out++ = Clamp(90 - shade + 0.5 * texture + grain);
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&object, &pointer, 1);
    }
    jpeg_finish_compress(&object);
    jpeg_destroy_compress(&object);
    if (std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + Path);
}

std::uint64_t DecodeToMemory(const std::string& Path) {
    std::FILE* file = std::fopen(Path.c_str(), "rb");
    if (file == nullptr) {
        std::perror(Path.c_str());
        std::exit(1);
    }
    jpeg_decompress_struct object{};
    jpeg_error_mgr errors{};
    object.err = jpeg_std_error(&errors); // its error_exit ends the program
    jpeg_create_decompress(&object);
    jpeg_stdio_src(&object, file);
    jpeg_read_header(&object, TRUE);
    jpeg_start_decompress(&object);
    // jpeg_start_decompress fills in the output dimensions, so the buffer is sized after it.
    const std::size_t stride =
        static_cast<std::size_t>(object.output_width) * static_cast<std::size_t>(object.output_components);
    auto* picture = static_cast<JSAMPLE*>(std::malloc(stride * object.output_height));
    if (picture == nullptr) {
        std::fputs("out of memory\n", stderr);
        std::exit(1);
    }
    while (object.output_scanline < object.output_height) {
        JSAMPROW row = picture + stride * object.output_scanline;
        jpeg_read_scanlines(&object, &row, 1);
    }
    const std::size_t size = stride * object.output_height;
    // Packs the first, middle and last samples into separate bytes: 10, 20 and 30 give 10 + 5120 +
    // 1966080 = 1971210.
    const std::uint64_t sum = picture[0] + picture[size / 2] * 256u + picture[size - 1] * 65536u;
    jpeg_finish_decompress(&object);
    jpeg_destroy_decompress(&object);
    std::fclose(file);
    std::free(picture);
    return sum;
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    Path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
}

} // namespace tavrel::bench
