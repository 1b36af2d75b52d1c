// Helpers for the conversion tests: JPEG files made with libjpeg's compressor, a plain libjpeg
// decode to compare against, temporary folders, standard output redirection, descriptor counts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "jpegconv/convert.h"

namespace tavrel::test {

using Bytes = std::vector<unsigned char>;

struct JpegFixture {
    int Width = 8;
    int Height = 8;
    int Components = 3; // 1 grey, 3 colour, 4 CMYK
    std::vector<std::string> Comments;
    int DensityUnit = 0; // JFIF: 0 aspect ratio only, 1 dots per inch, 2 dots per centimetre
    int XDensity = 1;
    int YDensity = 1;
    int Quality = 95;
    int Seed = 1; // varies the picture
    int LumaH = 2, LumaV = 2; // sampling of a colour picture's first component: 2 x 1 is 4:2:2
    bool Progressive = false;
    bool Arithmetic = false;
    int RestartInterval = 0; // in MCUs; 0 writes no restart markers
};

// The JPEG file's bytes.
Bytes EncodeJpeg(const JpegFixture& Fixture);
// A baseline JPEG whose frame header claims Width x Height although it holds 8 x 8 pixels.
Bytes JpegClaimingSize(int Width, int Height);

void WriteFile(const std::string& Path, const Bytes& Data);
Bytes ReadFile(const std::string& Path);
bool Exists(const std::string& Path);

// Decoding parameters applied after the header, as the switches would set them.
struct DecodeOptions {
    bool Grayscale = false;
    int Colors = 0; // quantize to this many colours when > 0
    bool OnePass = false;
    J_DITHER_MODE Dither = JDITHER_FS;
    J_DCT_METHOD Dct = JDCT_ISLOW;
    bool Fancy = true;
    unsigned ScaleNum = 1, ScaleDenom = 1;
    std::vector<std::uint8_t> Map; // R, G, B triples of an external colour map
};

struct Decoded {
    int Width = 0;
    int Height = 0;
    int Components = 0;                 // samples per pixel in Rows
    std::vector<Bytes> Rows;            // top row first
    std::vector<std::uint8_t> Colormap; // per entry: its out_color_components samples
    int ColorCount = 0;
    int ColormapComponents = 0;
    int DensityUnit = 0, XDensity = 0, YDensity = 0;
};

// A plain libjpeg decode of the file.
Decoded ReferenceDecode(const std::string& Path, const DecodeOptions& Options = {});

void AppendLe16(Bytes& Out, unsigned Value);
void AppendLe32(Bytes& Out, std::uint32_t Value);

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    std::string File(const std::string& Name) const { return Path + "/" + Name; }
    std::string Path;
};

// Standard output (descriptor 1) replaced for the lifetime of the object, then restored.
class StdoutRedirect {
public:
    enum class Mode {
        Capture,    // into a file that Text() returns
        Unwritable, // descriptor 1 open read-only: every write fails
        Closed,     // descriptor 1 closed
        BrokenPipe  // a pipe whose reading end is closed
    };
    explicit StdoutRedirect(Mode M);
    ~StdoutRedirect();
    std::string Text() const;

private:
    int Saved_ = -1;
    std::string CapturePath_;
};

int CountOpenDescriptors();

// A run of the program for the conversions of one test: its command line is ProgramPath and
// Switches.
class ConversionArgs {
public:
    explicit ConversionArgs(std::vector<std::string> Switches);
    ConversionRun Run;
    static const char* const ProgramPath;
};

// A GIF header with a global colour table of the given R, G, B triples (2 to 256 entries, a
// power of two), as a -map file.
Bytes GifColourTable(const std::vector<std::uint8_t>& Rgb, bool WithGlobalTable = true);

} // namespace tavrel::test
