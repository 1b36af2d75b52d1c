// Turning a JPEG picture into a bitmap file on top of libjpeg.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrel {

// Every failure of a conversion: missing or unreadable files, bad data, a bad switch, a failed
// write to standard output, a picture too large for memory. The text is for diagnostics only.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The pixels of a converted picture as its Windows BMP file holds them: rows of RowBytes bytes
// (padded to a multiple of 4), bottom row first, of blue, green, red bytes (24 bits) or of
// indexes into Palette (8 bits). They are the file's own pages, mapped read-only for as long as
// Mapping lives: no copy is made.
struct ConvertedPixels {
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 0;
    std::size_t RowBytes = 0;
    std::array<std::uint32_t, 256> Palette{}; // 0xRRGGBB, as the file's palette
    const unsigned char* Rows = nullptr;      // the bottom row; null when there are no pixels
    std::shared_ptr<void> Mapping;

    // Row Y of the picture, 0 the top row.
    const unsigned char* Row(int Y) const { return Rows + std::size_t(Height - 1 - Y) * RowBytes; }
};

// Sees a 24-bit picture's rows as the conversion stores them, for work that can go on while the
// rest is still being decoded. Its calls come from one thread at a time, not always the
// caller's, and must not throw.
class ConvertedRowObserver {
 public:
    virtual ~ConvertedRowObserver() = default;
    // The picture's size, once known, before any row; false to see no rows.
    virtual bool Begin(int Width, int Height) = 0;
    // Rows Top to Top + Count - 1 (0 the top row), top to bottom from one call to the next, as
    // the file holds them: bottom row first, Stride bytes apart, blue, green, red. They are
    // valid only during the call.
    virtual void Rows(int Top, int Count, const unsigned char* BottomFirst, std::size_t Stride) = 0;
};

// What the conversions of one run of the program share.
struct ConversionRun {
    // The program's command line: [0] the program's path, the rest the arguments the conversion
    // switches are read from, on every conversion. Empty: the program has no arguments, and its
    // messages name it as it was started.
    std::vector<std::string> ConversionArguments;
    // The version banner that the first tracing switch writes has been written: once a run.
    bool VersionBannerShown = false;
};

// Decodes InFile and writes it to OutFile, a Windows BMP file unless the conversion switches of
// Run choose another format. Returns only after the whole output file has been written and both
// files are closed; throws ConversionError otherwise. Not reentrant: one conversion at a time.
// When Pixels is given and the file written is a Windows BMP file, Pixels receives its pixels,
// so that the caller need not read the file back; otherwise Pixels is left empty. Observer, when
// given, sees the rows of a 24-bit Windows BMP file as they are stored.
void ConvertJpegToBmp(const std::string& InFile, const std::string& OutFile, ConversionRun& Run,
                      ConvertedPixels* Pixels = nullptr, ConvertedRowObserver* Observer = nullptr);

// A large picture of many scans leaves its decoder's memory, some hundred megabytes, to be
// freed on a thread of its own once the conversion has returned: at the latest half a second
// later, or at once after this call. A caller with more work to do after the conversion (an
// install) calls it when that work is done, so that the freeing does not slow it.
void FreeFinishedConversions();

} // namespace tavrel
