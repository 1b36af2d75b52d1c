// The conversion routine as its caller sees it: results, failures, what stays behind on disk,
// what is written to standard output, and that nothing is left open.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jpegconv/conversion.h"
#include "jpegconv/convert.h"
#include "tests/jpegconv/fixtures.h"
#include "tests/support/fifo_rescue.h"

namespace tavrel::test {
namespace {

// Only the size is set here; tests change the other fields on the returned copy.
JpegFixture Colour(int Width, int Height) {
    JpegFixture fixture;
    fixture.Width = Width;
    fixture.Height = Height;
    return fixture;
}

// A sound JPEG whose four components none of the output formats here accept, so it fails after the
// header is read rather than as a bad file.
JpegFixture Cmyk() {
    JpegFixture fixture = Colour(6, 6);
    fixture.Components = 4;
    return fixture;
}

// The line a failed open must print, compared in full. The exception's own text is a different one
// and is checked separately.
std::string CantOpen(const std::string& Path) {
    return std::string(ConversionArgs::ProgramPath) + ": can't open " + Path + "\n";
}

// Compared character for character with what a bad switch prints, so any change to the wording or
// spacing of the usage text must be made here too.
std::string UsageText() {
    return std::string("usage: ") + ConversionArgs::ProgramPath + " [switches] inputfile outputfile\n"
           "Switches (names may be abbreviated):\n"
           "  -colors N      Reduce image to no more than N colors\n"
           "  -fast          Fast, low-quality processing\n"
           "  -grayscale     Force grayscale output\n"
           "  -scale M/N     Scale output image by fraction M/N, eg, 1/8\n"
           "  -bmp           Select BMP output format (Windows style) (default)\n"
           "  -os2           Select BMP output format (OS/2 style)\n"
           "  -targa         Select Targa output format\n"
           "Switches for advanced users:\n"
           "  -dct int       Use integer DCT method (default)\n"
           "  -dct fast      Use fast integer DCT (less accurate)\n"
           "  -dct float     Use floating-point DCT method\n"
           "  -dither fs     Use F-S dithering (default)\n"
           "  -dither none   Don't use dithering in quantization\n"
           "  -dither ordered  Use ordered dither (medium speed, quality)\n"
           "  -map FILE      Map to colors used in named image file\n"
           "  -nosmooth      Don't use high-quality upsampling\n"
           "  -onepass       Use 1-pass quantization (fast, low quality)\n"
           "  -maxmemory N   Maximum memory to use (in kbytes)\n"
           "  -outfile name  Specify name for output file\n"
           "  -verbose  or  -debug   Emit debug output\n";
}

// What the failed conversion left at OutFile.
enum class Left { Nothing, Untouched, Empty, Unchecked };

// The names one case works with, inside its own temporary folder. Having a path here does not mean
// that the file exists.
struct Paths {
    std::string In, Out, Folder;
};

// One row of the failure table. The paths are known only once the test has made its folder, so
// whatever depends on them is a function called at that time.
struct FailureCase {
    const char* Name;
    std::function<void(const Paths&)> Prepare; // writes the files the case needs
    std::function<std::vector<std::string>(const Paths&)> Switches;
    const char* Message;                                   // part of the error's text
    std::function<std::string(const Paths&)> StandardOutput;
    Left Output;
    std::function<std::string(const Paths&)> OutPath = nullptr; // instead of Folder/out.bmp
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const FailureCase& Case, std::ostream* Out) { *Out << Case.Name; }

// The fixture is captured by value because the returned function sits in the static table, long
// after the argument is gone. Encoding waits until the case runs.
auto WriteJpeg(JpegFixture Fixture) {
    return [Fixture](const Paths& P) { WriteFile(P.In, EncodeJpeg(Fixture)); };
}
auto WriteBytes(Bytes Data) {
    return [Data](const Paths& P) { WriteFile(P.In, Data); };
}
// The picture is a good one, so a failure of such a case comes from the map file.
auto WriteJpegAndMap(Bytes Map) {
    return [Map](const Paths& P) {
        WriteFile(P.In, EncodeJpeg(Colour(8, 8)));
        WriteFile(P.Folder + "/map.gif", Map);
    };
}
auto NoSwitches() {
    return [](const Paths&) { return std::vector<std::string>{}; };
}
auto Switches(std::vector<std::string> List) {
    return [List](const Paths&) { return List; };
}
auto MapSwitch() {
    return [](const Paths& P) { return std::vector<std::string>{"-map", P.Folder + "/map.gif"}; };
}
auto Silent() {
    return [](const Paths&) { return std::string(); };
}

// Grey levels 16 apart, three equal bytes each. Up to 16 entries stay distinct, the last being 15
// * 16 = 240; more would wrap back to 0.
std::vector<std::uint8_t> Greys(int Count) {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < Count; ++i)
        rgb.insert(rgb.end(), {std::uint8_t(i * 16), std::uint8_t(i * 16), std::uint8_t(i * 16)});
    return rgb;
}

// Starts with the letters of a bitmap file instead of the FF D8 that opens a JPEG.
const Bytes NotAJpeg = {'B', 'M', 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0};

// Left::Nothing marks failures found before the output is opened, Left::Empty those found after it
// was created but before anything was kept in it. The cut map has its 13 header bytes and 40 of
// the 48 that 16 colours need. A width of 40000 scaled by 2/1 is 80000, beyond the 65535 a 16-bit
// header field can hold. NotAJpeg has to stand above the table, which copies it during
// initialisation.
const FailureCase FailureCases[] = {
    {"missing_input", [](const Paths&) {}, NoSwitches(), "Cannot open the input file",
     [](const Paths& P) { return CantOpen(P.In); }, Left::Nothing},
    {"missing_input_keeps_old_output",
     [](const Paths& P) { WriteFile(P.Out, Bytes{'o', 'l', 'd'}); }, NoSwitches(),
     "Cannot open the input file", [](const Paths& P) { return CantOpen(P.In); }, Left::Untouched},
    {"output_cannot_be_created", WriteJpeg(Colour(4, 4)), NoSwitches(),
     "Cannot create the output file",
     [](const Paths& P) { return CantOpen(P.Folder + "/no-such-folder/out.bmp"); }, Left::Unchecked,
     [](const Paths& P) { return P.Folder + "/no-such-folder/out.bmp"; }},
    {"not_a_jpeg", WriteBytes(NotAJpeg), NoSwitches(), "Not a JPEG file", Silent(), Left::Empty},
    {"empty_input", WriteBytes({}), NoSwitches(), "Empty input file", Silent(), Left::Empty},
    {"cmyk", WriteJpeg(Cmyk()), NoSwitches(), "BMP output must be grayscale or RGB", Silent(),
     Left::Empty},
    {"cmyk_os2", WriteJpeg(Cmyk()), Switches({"-os2"}), "BMP output must be grayscale or RGB",
     Silent(), Left::Empty},
    {"cmyk_targa", WriteJpeg(Cmyk()), Switches({"-targa"}), "Targa output must be grayscale or RGB",
     Silent(), Left::Empty},
    {"cmyk_grayscale", WriteJpeg(Cmyk()), Switches({"-grayscale"}), "Unsupported color conversion",
     Silent(), Left::Empty},
    {"format_gif", WriteJpeg(Colour(4, 4)), Switches({"-gif"}), "Unsupported output file format",
     Silent(), Left::Empty},
    {"format_pnm", WriteJpeg(Colour(4, 4)), Switches({"-pnm"}), "Unsupported output file format",
     Silent(), Left::Empty},
    {"format_ppm", WriteJpeg(Colour(4, 4)), Switches({"-ppm"}), "Unsupported output file format",
     Silent(), Left::Empty},
    {"format_rle", WriteJpeg(Colour(4, 4)), Switches({"-rle"}), "Unsupported output file format",
     Silent(), Left::Empty},
    {"unknown_switch_opens_nothing", [](const Paths&) {}, Switches({"-x"}), "Bad conversion switch",
     [](const Paths&) { return UsageText(); }, Left::Nothing},
    {"missing_switch_value", WriteJpeg(Colour(4, 4)), Switches({"-targa", "-colors"}),
     "Bad conversion switch", [](const Paths&) { return UsageText(); }, Left::Nothing},
    {"too_many_colours", WriteJpeg(Colour(4, 4)), Switches({"-colors", "1000"}),
     "Cannot quantize to more than 256 colors", Silent(), Left::Empty},
    {"too_few_colours", WriteJpeg(Colour(4, 4)), Switches({"-colors", "1"}),
     "Cannot quantize to fewer than", Silent(), Left::Empty},
    {"colours_beyond_32_bits", WriteJpeg(Colour(4, 4)), Switches({"-colors", "99999999999"}),
     "Cannot quantize to more than 256 colors", Silent(), Left::Empty},
    {"input_is_a_folder", [](const Paths& P) { ::mkdir(P.In.c_str(), 0700); }, NoSwitches(),
     "Cannot open the input file", [](const Paths& P) { return CantOpen(P.In); }, Left::Nothing},
    {"input_is_a_device", [](const Paths& P) { ::symlink("/dev/zero", P.In.c_str()); }, NoSwitches(),
     "Cannot open the input file", [](const Paths& P) { return CantOpen(P.In); }, Left::Nothing},
    {"map_missing", WriteJpeg(Colour(4, 4)), MapSwitch(), "Cannot open the color map file",
     [](const Paths& P) { return CantOpen(P.Folder + "/map.gif"); }, Left::Empty},
    {"map_without_global_table", WriteJpegAndMap(GifColourTable(Greys(4), false)), MapSwitch(),
     "Color map file is invalid or of unsupported format", Silent(), Left::Empty},
    {"map_cut_short", WriteJpegAndMap([] { Bytes gif = GifColourTable(Greys(16)); gif.resize(13 + 40); return gif; }()),
     MapSwitch(), "Color map file is invalid or of unsupported format", Silent(), Left::Empty},
    {"map_not_a_gif", WriteJpegAndMap(Bytes{'G', 'X', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0}),
     MapSwitch(), "Color map file is invalid or of unsupported format", Silent(), Left::Empty},
    {"map_empty", WriteJpegAndMap({}), MapSwitch(), "Color map file read error", Silent(),
     Left::Empty},
    {"output_disk_full", WriteJpeg(Colour(40, 40)), NoSwitches(), "Output file write error",
     Silent(), Left::Unchecked, [](const Paths&) { return std::string("/dev/full"); }},
    // Large enough for its rows to be written in batches beside the decoding.
    {"output_disk_full_in_batches", WriteJpeg(Colour(800, 700)), NoSwitches(),
     "Output file write error", Silent(), Left::Unchecked,
     [](const Paths&) { return std::string("/dev/full"); }},
    // A few hundred bytes that claim 65000 x 65000 pixels: 12.7 GB of rows.
    {"claims_65000_square", WriteBytes(JpegClaimingSize(65000, 65000)), NoSwitches(),
     "Picture too large for a BMP file", Silent(), Left::Empty},
    {"os2_wider_than_its_header", WriteBytes(JpegClaimingSize(40000, 8)), Switches({"-os2", "-scale", "2/1"}),
     "Picture too large for a BMP file", Silent(), Left::Empty},
    {"targa_wider_than_its_header", WriteBytes(JpegClaimingSize(40000, 8)),
     Switches({"-targa", "-scale", "2/1"}), "Picture too large for a Targa file", Silent(), Left::Empty},
    // Decompression bombs: 310 bytes claiming 16148 x 65498 pixels, a 3 GB bitmap.
    {"bomb_of_3_gb", WriteBytes(JpegClaimingSize(16148, 65498)), NoSwitches(),
     "bitmap would pass 1 GiB", Silent(), Left::Empty},
    // 54 + 16384 x 3 x 21846 bytes is just past 1 GiB, one row less is just within.
    {"bitmap_just_past_1_gib", WriteBytes(JpegClaimingSize(16384, 21846)), NoSwitches(),
     "bitmap would pass 1 GiB", Silent(), Left::Empty},
    {"bitmap_within_1_gib_from_too_few_bytes", WriteBytes(JpegClaimingSize(16384, 21845)),
     NoSwitches(), "too small for the picture it claims", Silent(), Left::Empty},
    {"targa_just_past_1_gib", WriteBytes(JpegClaimingSize(16384, 21846)), Switches({"-targa"}),
     "bitmap would pass 1 GiB", Silent(), Left::Empty},
    {"scaled_down_from_too_few_bytes", WriteBytes(JpegClaimingSize(16148, 65498)),
     Switches({"-scale", "1/8"}), "too small for the picture it claims", Silent(), Left::Empty},
};

class ConversionFailure : public testing::TestWithParam<FailureCase> {};

// Runs one row of the table and checks four things: the error's text, the exact standard output,
// the number of open descriptors and the state of the output file.
TEST_P(ConversionFailure, RaisesLeavesTheOutputAsSaidAndClosesEverything) {
    const FailureCase& c = GetParam();
    TempFolder folder;
    Paths paths{folder.File("in.jpg"), folder.File("out.bmp"), folder.Path};
    if (c.OutPath)
        paths.Out = c.OutPath(paths);
    // The files must exist before the old output is read and before the descriptors are counted.
    c.Prepare(paths);
    const Bytes before = c.Output == Left::Untouched ? ReadFile(paths.Out) : Bytes{};
    ConversionArgs args(c.Switches(paths));
    // Counted after args is built, so anything it holds is in both counts and only the conversion
    // can make a difference.
    const int descriptors = CountOpenDescriptors();
    std::string message;
    std::string written;
    {
        // The redirection ends with this block, so that failed expectations below are reported on
        // the real standard output.
        StdoutRedirect out(StdoutRedirect::Mode::Capture);
        try {
            ConvertJpegToBmp(paths.In, paths.Out, args.Run);
        } catch (const ConversionError& e) {
            // If nothing is thrown, message stays empty and the search for the expected text fails
            // the test.
            message = e.what();
        }
        written = out.Text();
    }
    EXPECT_NE(message.find(c.Message), std::string::npos) << "error text: \"" << message << '"';
    EXPECT_EQ(written, c.StandardOutput(paths));
    EXPECT_EQ(CountOpenDescriptors(), descriptors);
    switch (c.Output) {
    case Left::Nothing: EXPECT_FALSE(Exists(paths.Out)); break;
    case Left::Untouched: EXPECT_EQ(ReadFile(paths.Out), before); break;
    // Existence is checked as well, to tell an empty file from one that was never created.
    case Left::Empty: EXPECT_TRUE(Exists(paths.Out) && ReadFile(paths.Out).empty()); break;
    case Left::Unchecked: break;
    }
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ConversionFailure, testing::ValuesIn(FailureCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Successful conversions ----------------------------------------------------------------

class Conversion : public testing::Test {
protected:
    // Must stay the first member: In and Out are initialised from it, in the order of declaration.
    TempFolder Folder;
    std::string In = Folder.File("in.jpg");
    std::string Out = Folder.File("out.bmp");
    // No switches at all, so the conversion runs with its defaults.
    ConversionArgs NoArguments{{}};
};

TEST_F(Conversion, ColourRowsAreThoseOfAPlainDecodeBottomRowFirst) {
    WriteFile(In, EncodeJpeg(Colour(61, 29)));
    ConvertJpegToBmp(In, Out, NoArguments.Run);
    const Decoded reference = ReferenceDecode(In);
    const Bytes bmp = ReadFile(Out);
    // 61 pixels take 183 bytes and one byte of padding makes 184, a multiple of 4. The width was
    // chosen so that the padding can be tested.
    const std::size_t rowWidth = 61 * 3 + 1;
    ASSERT_EQ(bmp.size(), 54 + rowWidth * 29);
    for (int y = 0; y < 29; ++y) {
        // Picture row y is stored as row 28 - y, since a bitmap begins with its bottom row. The
        // first 54 bytes are the two headers.
        const unsigned char* stored = &bmp[54 + rowWidth * static_cast<std::size_t>(28 - y)];
        for (int x = 0; x < 61; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(stored[3 * x + c], reference.Rows[y][3 * x + 2 - c]) << x << "," << y;
        // The padding byte must be zero, not whatever the row buffer held.
        EXPECT_EQ(stored[183], 0);
    }
}

TEST_F(Conversion, CommentsChangeNothingAndWriteNothing) {
    JpegFixture plain = Colour(13, 7);
    JpegFixture commented = plain;
    // An ordinary comment, one with unprintable bytes and an empty one. The length of 10 covers 7
    // characters and 3 escapes.
    commented.Comments = {"first comment", std::string("binary \x01\xff\n", 10), ""};
    WriteFile(In, EncodeJpeg(plain));
    ConvertJpegToBmp(In, Out, NoArguments.Run);
    // Kept in memory because the second conversion overwrites the same output file.
    const Bytes expected = ReadFile(Out);

    const std::string commentedIn = Folder.File("commented.jpg");
    WriteFile(commentedIn, EncodeJpeg(commented));
    StdoutRedirect out(StdoutRedirect::Mode::Capture);
    ConvertJpegToBmp(commentedIn, Out, NoArguments.Run);
    EXPECT_EQ(ReadFile(Out), expected);
    EXPECT_EQ(out.Text(), "");
}

TEST_F(Conversion, DebugTracesCommentsAfterTheBannerOnce) {
    JpegFixture fixture = Colour(4, 4);
    // An empty comment, then 11 bytes with both orders of carriage return and line feed and a
    // control character. In the expected trace CR LF gives two line ends, LF CR gives one, and
    // byte 7 appears as \7 with a line end after it.
    fixture.Comments = {"", std::string("ab\r\ncd\n\rx\x07y")};
    WriteFile(In, EncodeJpeg(fixture));
    ConversionArgs args({"-d", "-verbose"});
    std::string text;
    {
        StdoutRedirect out(StdoutRedirect::Mode::Capture);
        ConvertJpegToBmp(In, Out, args.Run);
        // The same Run is used again because it remembers that the banner was shown; a new one
        // would print the banner a second time.
        ConvertJpegToBmp(In, Out, args.Run);
        text = out.Text();
    }
    const std::string trace = "Comment, length :0\n"
                              "\n"
                              "Comment, length :11\n"
                              "ab\n"
                              "\n"
                              "cd\n"
                              "x\\7\n"
                              "y\n";
    const std::size_t bannerEnd = text.find("Comment");
    ASSERT_NE(bannerEnd, std::string::npos) << text;
    const std::string banner = text.substr(0, bannerEnd);
    EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 3) << banner;
    EXPECT_NE(banner.find("6a  7-Feb-96\n"), std::string::npos);
    // The searched text has 12 characters before its line end, so it must begin 12 before the
    // first line end of the banner.
    EXPECT_EQ(banner.find("6a  7-Feb-96\n"), banner.find('\n') - 12) << "first line ends with it";
    EXPECT_EQ(text.substr(bannerEnd), trace + trace); // the second run: trace only
}

TEST_F(Conversion, TruncatedJpegStillGivesTheWholePicture) {
    Bytes jpeg = EncodeJpeg(Colour(40, 40));
    // Two thirds keep the header and part of the picture data, so the decoder has to fill in the
    // remaining rows.
    jpeg.resize(jpeg.size() * 2 / 3);
    WriteFile(In, jpeg);
    ConvertJpegToBmp(In, Out, NoArguments.Run);
    const Decoded reference = ReferenceDecode(In); // the library's fill for the missing part
    const Bytes bmp = ReadFile(Out);
    // 40 pixels are 120 bytes, already a multiple of 4, so these rows have no padding.
    ASSERT_EQ(bmp.size(), 54u + 120 * 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(bmp[54 + 120 * (39 - y) + 3 * x], reference.Rows[y][3 * x + 2]) << x << "," << y;
}

// The coefficients of a large picture of many scans are freed on a thread of their own once its
// rows are out: conversions one after another still give the library's pixels, and the memory
// goes soon after.
TEST_F(Conversion, LargeProgressivePicturesConvertOneAfterAnotherAndTheirMemoryGoes) {
    JpegFixture fixture = Colour(2048, 2048); // at ReleaseLaterPixels
    fixture.Progressive = true;
    WriteFile(In, EncodeJpeg(fixture));
    const Decoded reference = ReferenceDecode(In);
    // Built once and compared in each round. The 54 header bytes stay zero here and are left out
    // of the comparison; rows of 6144 bytes need no padding.
    Bytes expected(54u + 2048u * 3 * 2048);
    for (int y = 0; y < 2048; ++y) {
        unsigned char* row = expected.data() + 54 + std::size_t(2047 - y) * 2048 * 3;
        for (int x = 0; x < 2048; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = reference.Rows[y][3 * x + 2 - c];
    }
#if !defined(__SANITIZE_ADDRESS__)
    // Adds the bytes in use on the heap to those in separately mapped blocks, where large
    // allocations go. The sanitizer replaces the allocator, so these figures would mean nothing
    // there.
    const auto inUse = [] {
        const struct mallinfo2 info = ::mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    // Taken once the reference and the expected bytes are allocated, as both stay alive to the end
    // and must not count as growth.
    const std::size_t before = inUse();
#endif
    for (int round = 0; round < 3; ++round) {
        ConvertJpegToBmp(In, Out, NoArguments.Run);
        const Bytes bmp = ReadFile(Out);
        ASSERT_EQ(bmp.size(), expected.size()) << round;
        EXPECT_TRUE(std::equal(bmp.begin() + 54, bmp.end(), expected.begin() + 54)) << round;
    }
#if !defined(__SANITIZE_ADDRESS__)
    // Each conversion held about 12 MB of coefficients.
    for (int wait = 0; wait < 500 && inUse() > before + (4u << 20); ++wait)
        ::usleep(10000);
    // The loop waits at most 500 times 10 ms, about 5 seconds, for the freeing thread. The 4 MB
    // allowance is well below the coefficients of one conversion, so even a single set still held
    // would fail here.
    EXPECT_LE(inUse(), before + (4u << 20));
#endif
}

// Records what a row observer is shown: each call's rows, row by row, top row first.
struct RecordingObserver : ConvertedRowObserver {
    // The answer Begin gives; false declines the rows.
    bool Take = true;
    // Stay at -1 until Begin is called, which no picture size can equal.
    int Width = -1, Height = -1;
    std::vector<int> Tops;
    Bytes Seen; // every row seen, top row first, 3 bytes a pixel
    bool Begin(int W, int H) override {
        Width = W;
        Height = H;
        return Take;
    }
    void Rows(int Top, int Count, const unsigned char* BottomFirst, std::size_t Stride) override {
        Tops.push_back(Top);
        for (int y = Top; y < Top + Count; ++y) {
            // Within a call the rows lie bottom first. With Top 10 and Count 4, row 10 is at index
            // 3 and row 13 at index 0, so walking y upwards turns them round.
            const unsigned char* row = BottomFirst + std::size_t(Top + Count - 1 - y) * Stride;
            // Copies only the pixels and leaves the padding at the end of the stride behind. Width
            // must have been set by Begin first.
            Seen.insert(Seen.end(), row, row + std::size_t(Width) * 3);
        }
    }
};

// An observer sees every row of a colour picture once, top to bottom, exactly as the file holds
// it, whether the rows are written on the conversion's thread (a small picture) or beside it
// (one of several batches); a grey picture, an OS/2 file or an observer that declines sees none.
TEST_F(Conversion, AnObserverSeesEachRowAsTheFileHoldsIt) {
    // Take is what the observer answers and Sees what must follow. They differ for the grey and
    // OS/2 cases, where a willing observer still gets no rows.
    struct Case {
        const char* What;
        JpegFixture Fixture;
        std::vector<std::string> Switches;
        bool Take;
        bool Sees;
    };
    JpegFixture grey = Colour(300, 200);
    grey.Components = 1;
    JpegFixture progressive = Colour(1200, 900);
    progressive.Progressive = true;
    const Case cases[] = {
        {"small", Colour(61, 29), {}, true, true},
        {"several batches", Colour(1500, 1100), {}, true, true},
        {"progressive", progressive, {}, true, true},
        {"grey", grey, {}, true, false},
        {"os2", Colour(61, 29), {"-os2"}, true, false},
        {"declined", Colour(1500, 1100), {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        WriteFile(In, EncodeJpeg(c.Fixture));
        ConversionArgs args{c.Switches};
        RecordingObserver seen;
        seen.Take = c.Take;
        ConvertJpegToBmp(In, Out, args.Run, nullptr, &seen);
        if (!c.Sees) {
            // Only the absence of rows is required; whether Begin was called is left open.
            EXPECT_TRUE(seen.Tops.empty());
            continue;
        }
        ASSERT_EQ(seen.Width, c.Fixture.Width);
        ASSERT_EQ(seen.Height, c.Fixture.Height);
        // Each call starts where the one before ended.
        for (std::size_t i = 1; i < seen.Tops.size(); ++i) EXPECT_LT(seen.Tops[i - 1], seen.Tops[i]);
        // The first call starts at row 0 and the later ones at rising rows. Together with the
        // exact byte count below, a repeated or missing row cannot go unnoticed.
        EXPECT_EQ(seen.Tops.front(), 0);
        const Bytes bmp = ReadFile(Out);
        const std::size_t rowBytes = std::size_t(c.Fixture.Width) * 3;
        // Rounds up to a multiple of 4: 183 + 3 = 186, and clearing the two lowest bits gives 184.
        const std::size_t stride = (rowBytes + 3) & ~std::size_t(3);
        ASSERT_EQ(seen.Seen.size(), rowBytes * std::size_t(c.Fixture.Height));
        for (int y = 0; y < c.Fixture.Height; ++y) {
            const unsigned char* stored = &bmp[54 + stride * std::size_t(c.Fixture.Height - 1 - y)];
            // The observer's bytes are expected in the file's blue, green, red order, so they are
            // compared directly; only the row order and padding differ.
            ASSERT_TRUE(std::equal(stored, stored + rowBytes, seen.Seen.begin() + std::ptrdiff_t(rowBytes * y)))
                << "row " << y;
        }
    }
}

TEST_F(Conversion, AFileCutShortConvertsDownToOneBytePer1024Pixels) {
    Bytes jpeg = EncodeJpeg(Colour(2048, 2048));
    // Makes sure the resize below shortens the file. A smaller one would be padded with zeros and
    // the test would prove nothing.
    ASSERT_GT(jpeg.size(), 4096u);
    // 2048 * 2048 / 1024 is 4096 bytes, exactly at the limit and still accepted; the 4095 left
    // after pop_back are refused.
    jpeg.resize(2048 * 2048 / 1024);
    WriteFile(In, jpeg);
    ConvertJpegToBmp(In, Out, NoArguments.Run);
    EXPECT_EQ(ReadFile(Out).size(), 54u + 2048 * 3 * 2048);
    jpeg.pop_back();
    WriteFile(In, jpeg);
    EXPECT_THROW(ConvertJpegToBmp(In, Out, NoArguments.Run), ConversionError);
    // The first conversion left about 12 MB here, so an empty file shows that the refusal came
    // after the old content was dropped.
    EXPECT_TRUE(ReadFile(Out).empty());
}

TEST_F(Conversion, ANamedPipeFailsLikeAMissingFileWithoutBlocking) {
    // Opening a pipe that has no writer would normally wait for one. Rescued tells whether the
    // open had to be released from outside, so a regression fails the test instead of hanging it.
    FifoRescue pipe(In);
    ASSERT_TRUE(pipe.Made());
    std::string message, written;
    {
        StdoutRedirect out(StdoutRedirect::Mode::Capture);
        try {
            ConvertJpegToBmp(In, Out, NoArguments.Run);
        } catch (const ConversionError& e) {
            message = e.what();
        }
        written = out.Text();
    }
    EXPECT_FALSE(pipe.Rescued()) << "opening the pipe blocked";
    EXPECT_EQ(message, "Cannot open the input file");
    EXPECT_EQ(written, CantOpen(In));
    // The input is refused before the output is created, as with a missing file.
    EXPECT_FALSE(Exists(Out));
}

TEST_F(Conversion, ReadOnlyInputConverts) {
    WriteFile(In, EncodeJpeg(Colour(3, 3)));
    // Catches an input opened for writing as well as reading, which this mode denies to an
    // ordinary user.
    ASSERT_EQ(::chmod(In.c_str(), 0444), 0);
    ConvertJpegToBmp(In, Out, NoArguments.Run);
    EXPECT_EQ(ReadFile(Out).size(), 54u + 12 * 3);
}

TEST_F(Conversion, ReplacesALongerExistingFile) {
    // Longer than the new file on purpose: without truncation the old bytes would remain behind
    // the 58 new ones, 54 of header and one row of 4.
    WriteFile(Out, Bytes(10000, 0xAA));
    WriteFile(In, EncodeJpeg(Colour(1, 1)));
    ConvertJpegToBmp(In, Out, NoArguments.Run);
    EXPECT_EQ(ReadFile(Out).size(), 58u);
}

TEST_F(Conversion, MemoryLimitsNeverFailAConversion) {
    WriteFile(In, EncodeJpeg(Colour(64, 64)));
    {
        // The smallest limit from the switch and from the library's environment variable at once.
        // The variable is removed again within this block so that later conversions do not inherit
        // it.
        ConversionArgs args({"-maxmemory", "1"});
        ::setenv("JPEGMEM", "1", 1); // the library's own limit, read when an object is created
        EXPECT_NO_THROW(ConvertJpegToBmp(In, Out, args.Run));
        ::unsetenv("JPEGMEM");
        EXPECT_EQ(ReadFile(Out).size(), 54u + 192 * 64);
    }
    // The first value is 2 to the 31st, one more than a signed 32-bit number holds; the second is
    // too large even for 64 bits before its suffix is applied.
    for (const char* value : {"2147483648", "99999999999999999999m"}) {
        ConversionArgs args({"-maxmemory", value});
        EXPECT_NO_THROW(ConvertJpegToBmp(In, Out, args.Run)) << value;
    }
}

TEST_F(Conversion, SameOutputCanBeWrittenAgainAfterAFailure) {
    const std::string good = Folder.File("good.jpg");
    WriteFile(good, EncodeJpeg(Colour(5, 5)));
    // The two inputs fail at different stages: one is a sound JPEG with colours that cannot be
    // written, the other is not a JPEG at all.
    for (const Bytes& bad : {EncodeJpeg(Cmyk()), NotAJpeg}) {
        WriteFile(In, bad);
        const int descriptors = CountOpenDescriptors();
        EXPECT_THROW(ConvertJpegToBmp(In, Out, NoArguments.Run), ConversionError);
        EXPECT_EQ(CountOpenDescriptors(), descriptors);
        // Uses the same output name straight after the failure, so a file still held or left in a
        // bad state would show. 5 pixels are 15 bytes, padded to 16.
        ConvertJpegToBmp(good, Out, NoArguments.Run);
        EXPECT_EQ(ReadFile(Out).size(), 54u + 16 * 5);
    }
}

TEST_F(Conversion, MessagesNameTheProgramByAtMost127Characters) {
    const std::string longPath = "/" + std::string(200, 'p');
    // The first argument takes the place of the program's path. It has 201 characters, of which
    // the message may show 127.
    ConversionRun run{{longPath}};
    std::string text;
    {
        StdoutRedirect out(StdoutRedirect::Mode::Capture);
        EXPECT_THROW(ConvertJpegToBmp(Folder.File("missing.jpg"), Out, run), ConversionError);
        text = out.Text();
    }
    EXPECT_EQ(text, longPath.substr(0, 127) + ": can't open " + Folder.File("missing.jpg") + "\n");
}

TEST_F(Conversion, TheSwitchListEndsAtTheFirstNonSwitch) {
    WriteFile(In, EncodeJpeg(Colour(2, 2)));
    // Both -x and -gif would fail the conversion if they were read, so success shows that parsing
    // stopped at the file name.
    ConversionArgs args({"picture.jpg", "-x", "-gif"});
    StdoutRedirect out(StdoutRedirect::Mode::Capture);
    ConvertJpegToBmp(In, Out, args.Run);
    // Two rows of 6 bytes padded to 8, and 54 bytes of header: 70.
    EXPECT_EQ(ReadFile(Out).size(), 70u);
    EXPECT_EQ(out.Text(), "");
}

// ---- Without a standard output ---------------------------------------------------------------

class WithoutStdout : public Conversion,
                      public testing::WithParamInterface<StdoutRedirect::Mode> {};

// Goes through the usage text, the can't-open line and the version banner. Each must raise an
// error when it cannot be written, not be lost silently.
TEST_P(WithoutStdout, EveryMessageFailsTheConversion) {
    WriteFile(In, EncodeJpeg(Colour(3, 3)));
    const int descriptors = CountOpenDescriptors();
    struct Attempt {
        std::vector<std::string> Switches;
        std::string In;
    };
    const Attempt attempts[] = {
        {{"-x"}, In},                 // usage text
        {{}, Folder.File("missing")}, // can't-open line
        {{"-debug"}, In},             // version banner
    };
    for (const Attempt& attempt : attempts) {
        // Built anew for each attempt, so the banner flag starts out unset.
        ConversionArgs args(attempt.Switches);
        {
            StdoutRedirect out(GetParam());
            EXPECT_THROW(ConvertJpegToBmp(attempt.In, Out, args.Run), ConversionError)
                << attempt.Switches.size();
        }
        EXPECT_FALSE(args.Run.VersionBannerShown) << "a banner that was not written is tried again";
        // Checked once the redirection is undone, so the descriptors it uses do not count.
        EXPECT_EQ(CountOpenDescriptors(), descriptors);
    }
    // Nothing had to be written: the conversion goes on as usual.
    StdoutRedirect out(GetParam());
    EXPECT_NO_THROW(ConvertJpegToBmp(In, Out, NoArguments.Run));
}

TEST_P(WithoutStdout, TracingACommentFailsTheConversion) {
    JpegFixture fixture = Colour(3, 3);
    const std::string plain = Folder.File("plain.jpg");
    WriteFile(plain, EncodeJpeg(fixture));
    fixture.Comments = {"hello"};
    WriteFile(In, EncodeJpeg(fixture));
    ConversionArgs args({"-debug"});
    args.Run.VersionBannerShown = true; // banner already shown: only the comment is written
    StdoutRedirect out(GetParam());
    // A picture without comments converts although tracing is on, which ties the failure below to
    // the comment's text alone.
    EXPECT_NO_THROW(ConvertJpegToBmp(plain, Out, args.Run));
    // The redirection is in place for both counts here, so it cancels out.
    const int descriptors = CountOpenDescriptors();
    EXPECT_THROW(ConvertJpegToBmp(In, Out, args.Run), ConversionError);
    EXPECT_EQ(CountOpenDescriptors(), descriptors);
}

// One mode has a standard output that refuses writes, the other has none at all; the same tests
// must hold for both.
INSTANTIATE_TEST_SUITE_P(Modes, WithoutStdout,
                         testing::Values(StdoutRedirect::Mode::Unwritable, StdoutRedirect::Mode::Closed),
                         [](const auto& Info) {
                             return Info.param == StdoutRedirect::Mode::Closed ? "Closed" : "Unwritable";
                         });

// Runs Body in a child process and returns its exit status (or 128 + signal).
int InChild(const std::function<int()>& Body) {
    // The child gets a copy of any unwritten stdio output. Flushing first keeps that text from
    // being printed by both processes.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(Body());
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal gets a status of 128 or more: SIGPIPE, number 13, gives 141. Body
    // should return small numbers to stay apart from these.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Conversion, AReaderThatWentAwayFailsTheConversionWithoutEndingTheProgram) {
    WriteFile(In, EncodeJpeg(Colour(3, 3)));
    // Runs in a child because an unhandled SIGPIPE would end the whole test program. Status 1
    // means that no error was raised, 2 that the signal state was not restored.
    const int status = InChild([&] {
        ConversionArgs args({"-debug"});
        StdoutRedirect out(StdoutRedirect::Mode::BrokenPipe);
        try {
            ConvertJpegToBmp(In, Out, args.Run);
            return 1;
        } catch (const ConversionError&) {
        }
        // A write to a broken pipe raises SIGPIPE. If it was held back during the write, it must
        // be consumed and the mask restored, or it would strike later, when the mask is lifted.
        sigset_t pending, blocked;
        sigpending(&pending);
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        if (sigismember(&pending, SIGPIPE) || sigismember(&blocked, SIGPIPE))
            return 2; // the signal must be neither left waiting nor held back
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// ---- Pictures too large for memory -----------------------------------------------------------

TEST_F(Conversion, PicturesBeyondTheAddressSpaceLimitAreRefusedAndRealOnesStillConvert) {
#if defined(__SANITIZE_ADDRESS__)
    // Leaves the test at once, before any limit is set.
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
    const std::string huge = Folder.File("huge.jpg"), large = Folder.File("large.jpg");
    WriteFile(huge, JpegClaimingSize(65000, 65000));
    WriteFile(In, JpegClaimingSize(15000, 15000)); // 675 MB of rows, within the 1 GiB a bitmap may take
    JpegFixture photo = Colour(6000, 4000);           // 24 megapixels, 72 MB of rows
    photo.Quality = 75;
    // The pictures are made before the fork, so the encoder's memory use does not meet the limits.
    WriteFile(large, EncodeJpeg(photo));
    // The limits apply to the whole process and an ordinary one cannot raise them again, so they
    // are set in a child. The status from 1 to 4 tells which step failed.
    const int status = InChild([&] {
        ::alarm(60); // a picture that is not refused would decode for minutes
        // Sets the soft and the hard limit together, so later calls may only go lower, as the
        // order of the steps below does.
        const auto limitTo = [](rlim_t Bytes) {
            const rlimit limit{Bytes, Bytes};
            return ::setrlimit(RLIMIT_AS, &limit) == 0;
        };
        // True only if the conversion throws, the error holds the given text and the output is
        // left empty. A conversion that succeeds falls through to false.
        const auto refused = [&](const std::string& Path, const char* Text) {
            try {
                ConvertJpegToBmp(Path, Out, NoArguments.Run);
            } catch (const ConversionError& e) {
                return std::strstr(e.what(), Text) != nullptr && ReadFile(Out).empty();
            }
            return false;
        };
        if (!limitTo(4000000ull * 1024) || !refused(huge, "Picture too large"))
            return 1;
        // 640 MiB are 671088640 bytes, just under the 675000000 of rows this picture claims. It
        // passes the limit on bitmap size, so only the memory check can refuse it.
        if (!limitTo(640ull << 20) || !refused(In, "Picture too large for the available memory"))
            return 2;
        // Under the same tight limit a real picture with 72 MB of rows must still convert, so the
        // memory check may not be too strict.
        try {
            ConvertJpegToBmp(large, Out, NoArguments.Run);
        } catch (const ConversionError&) {
            return 3;
        }
        // 6000 pixels are 18000 bytes, a multiple of 4, so the size has no padding in it.
        return ReadFile(Out).size() == 54u + 18000u * 4000u ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace tavrel::test
