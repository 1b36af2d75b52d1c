/*
 * Builds JPEG and GIF byte streams in memory, moves them to and from disk, and decodes JPEG files
 * directly through libjpeg so that the rows and colormap can be compared with another decoder's.
 * EncodeJpeg fills a stream from a repeatable pixel formula, WriteFile stores it, and
 * ReferenceDecode takes a path and returns what libjpeg makes of it. TempFolder and StdoutRedirect
 * tie their effects to a scope: the constructor makes the change and the destructor undoes it.
 * StdoutRedirect acts on descriptor 1, which the whole process shares, so nested redirects must
 * end in reverse order.
 */
#include "tests/jpegconv/fixtures.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "jpegconv/convert.h"

namespace tavrel::test {

namespace {

// A picture with gradients and edges in every channel, so that rows and colours differ.
JSAMPLE Sample(int X, int Y, int C, int Seed) {
    const int v = (X * (37 + 11 * C) + Y * (53 + 7 * C) + ((X ^ Y) * 5 * (C + 1)) + Seed * 29) & 255;
    // The parity of the coarse sum picks between v and an inverted value in 128..255, which gives
    // the hard edges. At X=Y=C=0, Seed 0 gives v=0 and even parity, so 255; Seed 1 gives v=29 and
    // odd parity, so 29.
    return static_cast<JSAMPLE>(((X / 3 + Y / 2 + C + Seed) & 1) != 0 ? v : 255 - v / 2);
}

} // namespace

Bytes EncodeJpeg(const JpegFixture& Fixture) {
    jpeg_compress_struct object{};
    jpeg_error_mgr errors{};
    // The standard error manager exits the process on a fatal error, so control never returns here
    // with a half-built stream.
    object.err = jpeg_std_error(&errors);
    jpeg_create_compress(&object);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself and may replace it as the output
    // grows. The final pointer and size are valid only after jpeg_finish_compress, and the caller
    // must free the memory.
    jpeg_mem_dest(&object, &buffer, &size);
    object.image_width = static_cast<JDIMENSION>(Fixture.Width);
    object.image_height = static_cast<JDIMENSION>(Fixture.Height);
    object.input_components = Fixture.Components;
    object.in_color_space = Fixture.Components == 1 ? JCS_GRAYSCALE
                          : Fixture.Components == 4 ? JCS_CMYK
                                                 : JCS_RGB;
    // Reads in_color_space, so that must be set first. It also resets sampling, density and coding
    // fields, so all the overrides below have to come after it.
    jpeg_set_defaults(&object);
    jpeg_set_quality(&object, Fixture.Quality, TRUE);
    if (Fixture.Components == 3) {
        object.comp_info[0].h_samp_factor = Fixture.LumaH;
        object.comp_info[0].v_samp_factor = Fixture.LumaV;
    }
    if (Fixture.Progressive)
        jpeg_simple_progression(&object);
    object.arith_code = Fixture.Arithmetic ? TRUE : FALSE;
    object.restart_interval = static_cast<unsigned>(Fixture.RestartInterval);
    object.density_unit = static_cast<UINT8>(Fixture.DensityUnit);
    object.X_density = static_cast<UINT16>(Fixture.XDensity);
    object.Y_density = static_cast<UINT16>(Fixture.YDensity);
    jpeg_start_compress(&object, TRUE);
    // Markers are accepted only between jpeg_start_compress and the first scanline. A comment may
    // hold at most 65533 bytes, because the two length bytes count themselves.
    for (const std::string& comment : Fixture.Comments)
        jpeg_write_marker(&object, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.data()),
                          static_cast<unsigned>(comment.size()));
    Bytes row(static_cast<std::size_t>(Fixture.Width * Fixture.Components));
    for (int y = 0; y < Fixture.Height; ++y) {
        for (int x = 0; x < Fixture.Width; ++x)
            for (int c = 0; c < Fixture.Components; ++c)
                row[static_cast<std::size_t>(x * Fixture.Components + c)] = Sample(x, y, c, Fixture.Seed);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&object, &pointer, 1);
    }
    jpeg_finish_compress(&object);
    jpeg_destroy_compress(&object);
    Bytes result(buffer, buffer + size);
    // jpeg_destroy_compress does not release the memory destination's buffer, so it is freed here
    // once copied.
    std::free(buffer);
    return result;
}

Bytes JpegClaimingSize(int Width, int Height) {
    Bytes jpeg = EncodeJpeg(JpegFixture{});
    // After the two marker bytes come two length bytes and one precision byte, which puts height
    // at i + 5 and width at i + 7, high byte first. A height of 40000 (0x9C40) is stored as 0x9C,
    // 0x40. Only the claim changes; the compressed data still describes the default fixture's
    // picture.
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) { // baseline frame header
            jpeg[i + 5] = static_cast<unsigned char>(Height >> 8);
            jpeg[i + 6] = static_cast<unsigned char>(Height);
            jpeg[i + 7] = static_cast<unsigned char>(Width >> 8);
            jpeg[i + 8] = static_cast<unsigned char>(Width);
            return jpeg;
        }
    throw std::runtime_error("no frame header");
}

void WriteFile(const std::string& Path, const Bytes& Data) {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
    // Also catches a failed open, since writing to a failed stream leaves it failed.
    if (!out)
        throw std::runtime_error("cannot write " + Path);
}

Bytes ReadFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + Path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& Path) {
    return ::access(Path.c_str(), F_OK) == 0;
}

Decoded ReferenceDecode(const std::string& Path, const DecodeOptions& Options) {
    std::FILE* file = std::fopen(Path.c_str(), "rb");
    if (file == nullptr)
        throw std::runtime_error("cannot open " + Path);
    jpeg_decompress_struct object{};
    jpeg_error_mgr errors{};
    object.err = jpeg_std_error(&errors);
    // Only the message is silenced: a fatal error still exits the process, now without any text.
    errors.output_message = [](j_common_ptr) {}; // warnings of cut-short files are expected
    jpeg_create_decompress(&object);
    jpeg_stdio_src(&object, file);
    jpeg_read_header(&object, TRUE);
    // jpeg_read_header sets the decoding defaults and jpeg_start_decompress fixes the choices, so
    // each option has to be applied between the two.
    if (Options.Grayscale)
        object.out_color_space = JCS_GRAYSCALE;
    if (Options.Colors > 0) {
        object.quantize_colors = TRUE;
        object.desired_number_of_colors = Options.Colors;
    }
    if (!Options.Map.empty()) {
        const int count = static_cast<int>(Options.Map.size() / 3);
        // The library expects one row per component, while Options.Map is interleaved RGB; entry
        // 2's green comes from Map[7] and goes to colormap[1][2]. The map may hold at most 256
        // colours. The image pool owns the array, so nothing here frees it.
        object.colormap = (*object.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&object),
                                                      JPOOL_IMAGE, 256, 3);
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                object.colormap[c][i] = Options.Map[static_cast<std::size_t>(3 * i + c)];
        object.actual_number_of_colors = count;
        object.quantize_colors = TRUE;
    }
    if (Options.OnePass)
        object.two_pass_quantize = FALSE;
    object.dither_mode = Options.Dither;
    object.dct_method = Options.Dct;
    object.do_fancy_upsampling = Options.Fancy ? TRUE : FALSE;
    object.scale_num = Options.ScaleNum;
    object.scale_denom = Options.ScaleDenom;
    jpeg_start_decompress(&object);

    Decoded result;
    result.Width = static_cast<int>(object.output_width);
    result.Height = static_cast<int>(object.output_height);
    result.Components = object.output_components;
    result.DensityUnit = object.density_unit;
    result.XDensity = object.X_density;
    result.YDensity = object.Y_density;
    // For a cut-short file the stdio source supplies an end marker, so the full number of rows
    // still arrives.
    while (object.output_scanline < object.output_height) {
        Bytes row(static_cast<std::size_t>(result.Width * result.Components));
        JSAMPROW pointer = row.data();
        jpeg_read_scanlines(&object, &pointer, 1);
        result.Rows.push_back(std::move(row));
    }
    // Quantized rows hold one colour index per pixel, so the colours are returned separately,
    // interleaved again. They must be copied before jpeg_finish_decompress releases the image
    // pool.
    if (object.quantize_colors) {
        result.ColorCount = object.actual_number_of_colors;
        result.ColormapComponents = object.out_color_components;
        for (int i = 0; i < result.ColorCount; ++i)
            for (int c = 0; c < object.out_color_components; ++c)
                result.Colormap.push_back(object.colormap[c][i]);
    }
    jpeg_finish_decompress(&object);
    jpeg_destroy_decompress(&object);
    std::fclose(file);
    return result;
}

void AppendLe16(Bytes& Out, unsigned Value) {
    Out.push_back(static_cast<unsigned char>(Value));
    Out.push_back(static_cast<unsigned char>(Value >> 8));
}

void AppendLe32(Bytes& Out, std::uint32_t Value) {
    // Low half first: 0x12345678 becomes 78 56 34 12.
    AppendLe16(Out, Value & 0xFFFF);
    AppendLe16(Out, Value >> 16);
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-jpegconv-XXXXXX").string();
    // mkdtemp replaces the trailing X characters in place, so pattern holds the real folder name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    Path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which matters inside a destructor.
    std::filesystem::remove_all(Path, ignored);
}

StdoutRedirect::StdoutRedirect(Mode M) {
    // Text already buffered belongs to the old target and must leave before descriptor 1 changes.
    std::fflush(stdout);
    Saved_ = ::dup(STDOUT_FILENO);
    switch (M) {
    case Mode::Capture: {
        char pattern[] = "/tmp/tavrel-stdout-XXXXXX";
        const int fd = ::mkstemp(pattern);
        CapturePath_ = pattern;
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
        break;
    }
    case Mode::Unwritable: {
        // Descriptor 1 stays open but read-only, so writes to it fail; in Closed mode the
        // descriptor does not exist at all, and the next open may receive number 1.
        const int fd = ::open("/dev/null", O_RDONLY);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
        break;
    }
    case Mode::Closed:
        ::close(STDOUT_FILENO);
        break;
    // With no read end left, a write raises SIGPIPE, or fails with EPIPE if that signal is
    // ignored.
    case Mode::BrokenPipe: {
        int ends[2];
        if (::pipe(ends) != 0)
            throw std::runtime_error("pipe failed");
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
        ::close(ends[0]);
        break;
    }
    }
}

StdoutRedirect::~StdoutRedirect() {
    ::dup2(Saved_, STDOUT_FILENO);
    ::close(Saved_);
    if (!CapturePath_.empty())
        ::unlink(CapturePath_.c_str());
}

std::string StdoutRedirect::Text() const {
    // Reads by path, so the write position is untouched and repeated calls return everything so
    // far. Text still in stdio's buffer is absent until flushed. Outside Capture mode the path is
    // empty and ReadFile throws.
    const Bytes text = ReadFile(CapturePath_);
    return std::string(text.begin(), text.end());
}

// The folder's own descriptor is included in the count, so compare two results instead of relying
// on one absolute number. Returns -1 where /proc/self/fd cannot be opened.
int CountOpenDescriptors() {
    int count = 0;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(folder);
    return count;
}

const char* const ConversionArgs::ProgramPath = "/opt/tavrel/bin/tavrel";

ConversionArgs::ConversionArgs(std::vector<std::string> Switches) {
    // The program path takes index 0, as in argv, so the switches start at index 1.
    Switches.insert(Switches.begin(), ProgramPath);
    Run.ConversionArguments = std::move(Switches);
}

Bytes GifColourTable(const std::vector<std::uint8_t>& Rgb, bool WithGlobalTable) {
    const int count = static_cast<int>(Rgb.size() / 3);
    int sizeBits = 0;
    // The header stores the table size as a power of two, 2 << sizeBits. Five colours give
    // sizeBits 2, meaning 8 entries; 256 give 7, the largest value the three-bit field can hold.
    while ((2 << sizeBits) < count)
        ++sizeBits;
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    AppendLe16(gif, 16); // logical screen width
    AppendLe16(gif, 16); // and height
    // Bit 0x80 announces the global table. Without it the size bits and colour bytes are still
    // written, but the header declares no table.
    gif.push_back(static_cast<unsigned char>((WithGlobalTable ? 0x80 : 0) | 0x70 | sizeBits));
    gif.push_back(0); // background colour
    gif.push_back(0); // aspect ratio
    gif.insert(gif.end(), Rgb.begin(), Rgb.end());
    gif.push_back(0x3B); // trailer
    return gif;
}

} // namespace tavrel::test
