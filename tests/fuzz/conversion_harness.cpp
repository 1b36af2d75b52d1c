/*
 * Runs the JPEG converter on fuzz input and reports through Broken when a result breaks a rule.
 * TakeSwitches cuts the switch lines off the input, Convert writes the rest to a scratch file,
 * runs ConvertJpegToBmp on it and hands back the bytes written. CheckOutputFile then tests those
 * bytes against their own header, and CheckAgainstLibjpeg against a separate libjpeg decode of the
 * same JPEG. PrepareMapFiles has to run before a conversion whose switches name one of its maps.
 * Convert reuses the same two scratch names, so a result must be taken before the next call.
 */
#include "tests/fuzz/conversion_harness.h"

#include <dirent.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>

#include "jpegconv/convert.h"
#include "tests/fuzz/fuzz_support.h"

namespace tavrel::fuzz {

namespace {

std::uint32_t Le32(const std::string& b, std::size_t at) {
  // The casts to uint8_t stop bytes above 0x7f from sign-extending, and the top byte is widened to
  // unsigned before its shift so that it can't reach an int's sign bit. Bytes 36 04 00 00 give
  // 0x436, or 1078. The caller makes sure that four bytes exist at the offset.
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint32_t Le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}

std::string GifWithColours(int bits) {
  std::string gif = "GIF89a";
  gif += std::string("\x01\x00\x01\x00", 4);
  // The top bit announces a global colour table and the low three bits hold its size as bits - 1:
  // 4 gives 0x83 for 16 colours, 8 gives 0x87 for 256.
  gif += static_cast<char>(0x80 | (bits - 1));
  gif += std::string("\x00\x00", 2);
  for (int i = 0; i < (1 << bits); ++i) {
    // The cast keeps the low eight bits; as 37 is odd, 256 entries get 256 different reds, so no
    // colour repeats.
    gif += static_cast<char>(i * 37);
    gif += static_cast<char>(255 - i * 11);
    gif += static_cast<char>(i * 5);
  }
  return gif;
}

// The count includes ".", ".." and the descriptor opendir itself uses, so it means something only
// when compared with another count taken the same way.
int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// The reference decode keeps its rows here, reached through client_data, so that nothing with
// a destructor lives between setjmp and longjmp.
struct Reference {
  jpeg_decompress_struct Object;
  jpeg_error_mgr Errors;
  std::jmp_buf Escape;
  std::vector<std::uint8_t> Pixels;
  int Width = 0, Height = 0, Components = 0;
  bool Usable = false;
};

// libjpeg requires that error_exit doesn't return, so this jumps back to the setjmp in
// DecodeReference, which must still be running.
[[noreturn]] void LeaveReference(j_common_ptr object) {
  std::longjmp(static_cast<Reference*>(object->client_data)->Escape, 1);
}

// False when libjpeg refuses the file.
bool DecodeReference(std::string_view jpeg, Reference& ref) {
  ref.Object.err = jpeg_std_error(&ref.Errors);
  ref.Errors.error_exit = LeaveReference;
  ref.Errors.output_message = [](j_common_ptr) {};
  // Set before the object is created, since creation can already report an error;
  // jpeg_create_decompress keeps err and client_data when it clears the rest.
  ref.Object.client_data = &ref;
  if (setjmp(ref.Escape) != 0) {
    jpeg_destroy_decompress(&ref.Object);
    return false;
  }
  jpeg_create_decompress(&ref.Object);
  jpeg_mem_src(&ref.Object, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&ref.Object, TRUE);
  jpeg_start_decompress(&ref.Object);
  ref.Width = static_cast<int>(ref.Object.output_width);
  ref.Height = static_cast<int>(ref.Object.output_height);
  ref.Components = ref.Object.output_components;
  // Other colour spaces, such as CMYK, are still decoded, and the caller decides what to do with
  // them.
  ref.Usable = ref.Object.out_color_space == JCS_RGB || ref.Object.out_color_space == JCS_GRAYSCALE;
  const std::size_t rowBytes = static_cast<std::size_t>(ref.Width) * ref.Components;
  ref.Pixels.resize(rowBytes * static_cast<std::size_t>(ref.Height));
  while (ref.Object.output_scanline < ref.Object.output_height) {
    // Rows are stored top first and without padding, unlike those of a BMP file.
    JSAMPROW row = ref.Pixels.data() + rowBytes * ref.Object.output_scanline;
    jpeg_read_scanlines(&ref.Object, &row, 1);
  }
  jpeg_finish_decompress(&ref.Object);
  jpeg_destroy_decompress(&ref.Object);
  return true;
}

}  // namespace

void PrepareMapFiles() {
  WriteBytes(ScratchFile("map16.gif"), GifWithColours(4));
  WriteBytes(ScratchFile("map256.gif"), GifWithColours(8));
  // The length is explicit because the literal holds zero bytes. The flags byte is 0, so no colour
  // table is announced, and the screen descriptor stops after five of its seven bytes.
  WriteBytes(ScratchFile("badmap.gif"), std::string_view("GIF89a\x01\x00\x01\x00\x00", 11));
}

std::vector<std::string> TakeSwitches(std::string_view& input) {
  std::vector<std::string> switches;
  // The first two newlines in a row end the switches wherever they stand, even inside JPEG data
  // that has no switches before it.
  const std::size_t end = input.find("\n\n");
  if (end == std::string_view::npos) return switches;
  for (std::string_view line : SplitLines(input.substr(0, end))) switches.emplace_back(line);
  input.remove_prefix(end + 2);
  return switches;
}

bool Convert(std::string_view jpeg, const std::vector<std::string>& switches, std::string& output) {
  const std::string in = ScratchFile("in.jpg");
  const std::string out = ScratchFile("out.bmp");
  WriteBytes(in, jpeg);
  // Removes the previous run's output, so that it can't be mistaken for this one's.
  unlink(out.c_str());

  std::vector<std::string> argv{"tavrel"};
  for (std::size_t i = 0; i < switches.size(); ++i) {
    argv.push_back(switches[i]);
    // A colour map named without a folder is one of the scratch folder's.
    if (i > 0 && switches[i - 1].rfind("-map", 0) == 0 && switches[i].find('/') == std::string::npos)
      argv.back() = ScratchFile(switches[i]);
  }
  ConversionRun run{argv};

  // Counted just around the conversion and compared after success and failure alike, so an error
  // path that forgets to close a file shows up too.
  const int descriptors = OpenDescriptors();
  bool converted = true;
  try {
    ConvertJpegToBmp(in, out, run);
  } catch (const ConversionError&) {
    converted = false;
  }
  if (OpenDescriptors() != descriptors) Broken("a conversion left a file open");
  // After a failure the caller's string keeps its old contents.
  if (converted) output = ReadBytes(out);
  return converted;
}

void CheckOutputFile(const std::string& output) {
  if (output.size() >= 2 && output[0] == 'B' && output[1] == 'M') {
    // 14 bytes of file header and 12 of the OS/2 header, the shorter kind, make 26; the reads
    // below up to offset 25 rely on it.
    if (output.size() < 26) Broken("a BMP file shorter than its headers");
    if (Le32(output, 2) != output.size()) Broken("the BMP file size field differs from the file");
    const std::uint32_t offBits = Le32(output, 10);
    const std::uint32_t infoSize = Le32(output, 14);
    std::uint64_t width, height, bits;
    if (infoSize == 12) {  // OS/2
      width = Le16(output, 18), height = Le16(output, 20), bits = Le16(output, 24);
    } else {
      // The longer header takes 40 bytes after the first 14, hence 54.
      if (output.size() < 54) Broken("a BMP file shorter than its headers");
      width = Le32(output, 18), height = Le32(output, 22), bits = Le16(output, 28);
    }
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes, stored as
    // 16.
    const std::uint64_t stride = (width * bits / 8 + 3) / 4 * 4;
    if (offBits + stride * height != output.size()) Broken("the BMP pixel rows do not fill the file");
    return;
  }
  // Targa: an 18-byte header, an optional colour map, then uncompressed pixels.
  if (output.size() < 18) Broken("an output file shorter than any header");
  const std::uint64_t idLength = static_cast<std::uint8_t>(output[0]);
  // Map entries are rounded up to whole bytes: 256 entries of 24 bits take 768. The sum below
  // counts them only if byte 1 says that a map is present.
  const std::uint64_t mapLength = Le16(output, 5) * ((static_cast<std::uint8_t>(output[7]) + 7) / 8);
  const std::uint64_t width = Le16(output, 12), height = Le16(output, 14);
  const std::uint64_t bytes = static_cast<std::uint8_t>(output[16]) / 8;
  if (18 + idLength + (output[1] ? mapLength : 0) + width * height * bytes != output.size())
    Broken("the Targa pixels do not fill the file");
}

// The header fields are read at fixed offsets without a length check, so the output must already
// be known to be a whole BMP file with the 40-byte header.
void CheckAgainstLibjpeg(std::string_view jpeg, const std::string& output) {
  auto ref = std::make_unique<Reference>();
  if (!DecodeReference(jpeg, *ref)) Broken("converted a file that libjpeg refuses");
  if (!ref->Usable) Broken("converted a picture that is neither RGB nor grey into a BMP file");
  if (Le32(output, 18) != static_cast<std::uint32_t>(ref->Width) ||
      Le32(output, 22) != static_cast<std::uint32_t>(ref->Height))
    Broken("the BMP size differs from the picture's");
  const std::size_t offBits = Le32(output, 10);
  const int bits = static_cast<int>(Le16(output, 28));
  if (bits != 8 * ref->Components) Broken("the BMP depth does not match the picture's components");
  if (bits == 8) {
    for (std::size_t i = 0; i < 256; ++i) {
      // The palette follows the 54 header bytes with four bytes per entry; the fourth is reserved
      // and isn't compared.
      const char* entry = output.data() + 54 + 4 * i;
      for (int c = 0; c < 3; ++c)
        if (static_cast<std::uint8_t>(entry[c]) != i) Broken("the grey palette is not a grey ramp");
    }
  }
  const std::size_t stride = (static_cast<std::size_t>(ref->Width) * ref->Components + 3) / 4 * 4;
  for (int y = 0; y < ref->Height; ++y) {
    const auto* want = ref->Pixels.data() + static_cast<std::size_t>(y) * ref->Width * ref->Components;
    // BMP rows run from the bottom up: in a picture 30 rows high, row 0 of the reference is row 29
    // of the file.
    const char* got = output.data() + offBits + stride * static_cast<std::size_t>(ref->Height - 1 - y);
    for (int x = 0; x < ref->Width; ++x) {
      for (int c = 0; c < ref->Components; ++c) {
        // BMP colour pixels are stored blue, green, red; grey ones index a grey palette.
        const int from = ref->Components == 3 ? 2 - c : c;
        if (static_cast<std::uint8_t>(got[x * ref->Components + c]) != want[x * ref->Components + from])
          Broken("a BMP pixel differs from libjpeg's decode");
      }
    }
  }
}

}  // namespace tavrel::fuzz
