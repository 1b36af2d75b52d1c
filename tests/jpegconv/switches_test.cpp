// The switch list: abbreviations, values, the order of the table, both passes and -map.
#include <gtest/gtest.h>

#include <climits>

#include <csetjmp>
#include <memory>

#include "jpegconv/conversion.h"
#include "jpegconv/convert.h"
#include "tests/jpegconv/fixtures.h"

namespace tavrel::test {
namespace {

// The decompression parameters that the switches may change.
struct Parameters {
    // Read assigns every field, so these initial values never reach a comparison of two probes'
    // states.
    OutputFormat Format = FormatBmp;
    int TraceLevel = 0;
    J_COLOR_SPACE OutColorSpace = JCS_UNKNOWN;
    bool Quantize = false;
    int Colours = 0;
    bool TwoPass = false;
    J_DITHER_MODE Dither = JDITHER_NONE;
    J_DCT_METHOD Dct = JDCT_ISLOW;
    bool Fancy = false;
    unsigned ScaleNum = 0, ScaleDenom = 0;
    bool HasMap = false;
    int MapColours = 0;

    // Compares all members, so a field added here joins the check at once. Fill it in Read as
    // well, or both sides keep the initial value and a change goes unnoticed.
    bool operator==(const Parameters&) const = default;
};

// GoogleTest prints both sides of a failed EXPECT_EQ through this operator.
std::ostream& operator<<(std::ostream& Out, const Parameters& P) {
    return Out << "{format " << P.Format << ", trace " << P.TraceLevel << ", space " << P.OutColorSpace
               << ", quantize " << P.Quantize << ", colours " << P.Colours << ", two-pass " << P.TwoPass
               << ", dither " << P.Dither << ", dct " << P.Dct << ", fancy " << P.Fancy << ", scale "
               << P.ScaleNum << "/" << P.ScaleDenom << ", map " << P.HasMap << "/" << P.MapColours << "}";
}

Parameters Read(const jpeg_decompress_struct& O) {
    Parameters p;
    // The output format is not a libjpeg parameter. It is reached through client_data, so Read
    // accepts only the decompression object of a ConversionJob.
    p.Format = static_cast<const ConversionJob*>(O.client_data)->RequestedFormat;
    p.TraceLevel = O.err->trace_level;
    p.OutColorSpace = O.out_color_space;
    p.Quantize = O.quantize_colors;
    p.Colours = O.desired_number_of_colors;
    p.TwoPass = O.two_pass_quantize;
    p.Dither = O.dither_mode;
    p.Dct = O.dct_method;
    p.Fancy = O.do_fancy_upsampling;
    p.ScaleNum = O.scale_num;
    p.ScaleDenom = O.scale_denom;
    p.HasMap = O.colormap != nullptr;
    // Without a colour map the count is fixed at 0, so whatever libjpeg's field then holds cannot
    // make two states differ.
    p.MapColours = p.HasMap ? O.actual_number_of_colors : 0;
    return p;
}

// Steps run inside the job's failure boundary, like the conversion's own: a failure jumps
// back to the setjmp below. Plain functions on plain data only.
using Step = void (*)(ConversionJob*);
bool Guarded(ConversionJob* Job, Step Run) {
    // setjmp returns 0 when it arms the jump and a nonzero value when a failure lands here. Each
    // call has to arm it anew, because a jump into the frame of an earlier Guarded call, which has
    // already returned, would be undefined.
    if (setjmp(Job->Errors.Escape) != 0)
        return false;
    Run(Job);
    return true;
}

// Encoded once, on first use, and kept until the program ends. jpeg_mem_src keeps a pointer to the
// bytes instead of copying them, so they must outlive every probe's decompression object.
const Bytes& SmallJpeg() {
    static const Bytes jpeg = EncodeJpeg(JpegFixture{});
    return jpeg;
}

// The order is libjpeg's: create the object, attach the source, read the header. Reading the
// header also sets the default decoding parameters, so switches applied earlier would be
// overwritten.
void ReadHeader(ConversionJob* Job) {
    jpeg_create_decompress(&Job->Object);
    jpeg_mem_src(&Job->Object, SmallJpeg().data(), static_cast<unsigned long>(SmallJpeg().size()));
    jpeg_read_header(&Job->Object, TRUE);
}
// The two passes differ only in this flag. They are separate functions because Guarded takes a
// plain function pointer, which leaves no room for an extra argument.
void FirstPass(ConversionJob* Job) { ApplyConversionSwitches(&Job->Object, false); }
void SecondPass(ConversionJob* Job) { ApplyConversionSwitches(&Job->Object, true); }

// A decompression object that has read the header of a small colour JPEG.
class SwitchProbe {
public:
    SwitchProbe() : Job_(new ConversionJob()) {
        // The job points at this probe's own Run, so the probe must stay where it was built. The
        // unique_ptr member rules out copying, and the declared destructor keeps an implicit move
        // from appearing.
        Job_->Run = &Run;
        PrepareConversionJob(*Job_);
        // GoogleTest's fatal assertions cannot be used in a constructor, so a header that fails to
        // read is recorded as a nonfatal failure with the job's message.
        if (!Guarded(Job_.get(), ReadHeader))
            ADD_FAILURE() << Job_->Errors.Message;
        // Taken after the header and before any switch: this is the state that each table row's
        // change is applied to.
        Defaults = Read(Job_->Object);
    }
    ~SwitchProbe() {
        // A failure jumps straight out of a pass and skips the code after it, so a map file that
        // the job still holds is closed here.
        jpeg_destroy_decompress(&Job_->Object);
        if (Job_->MapFile != nullptr)
            std::fclose(Job_->MapFile);
    }
    // Applies the switches; false when they fail the conversion.
    bool Apply(const std::vector<std::string>& Switches, bool ForReal = true) {
        // Only the arguments are replaced. The rest of Run, such as VersionBannerShown, carries
        // over from one Apply to the next, as it would between the passes of one run.
        Run.ConversionArguments = ConversionArgs(Switches).Run.ConversionArguments;
        // Successive calls work on the same decompression object, which is how the pass tests see
        // what a second pass resets.
        return Guarded(Job_.get(), ForReal ? SecondPass : FirstPass);
    }
    Parameters Now() const { return Read(Job_->Object); }
    std::string Message() const { return Job_->Errors.Message; }
    FILE* MapFile() const { return Job_->MapFile; }

    Parameters Defaults;
    ConversionRun Run; // the run the probe's switches belong to

private:
    // Declared after Run, so it is destroyed before the run it points to.
    std::unique_ptr<ConversionJob> Job_;
};

// A row gives a change and not a full set of expected values. The test applies it to a copy of the
// probe's defaults, so the table does not depend on what libjpeg's defaults are.
struct SwitchCase {
    std::vector<std::string> Switches;
    void (*Change)(Parameters&); // what they change from the defaults; nullptr: switch error
};

// Shows the quoted switches in test output, where GoogleTest would otherwise print the struct's
// raw bytes.
void PrintTo(const SwitchCase& Case, std::ostream* Out) {
    for (const std::string& s : Case.Switches)
        *Out << '"' << s << "\" ";
}

// For lists that are accepted but leave every field of Parameters alone, such as -outfile or
// -maxmemory, whose effects are not among those fields.
void Nothing(Parameters&) {}
void Colours64(Parameters& P) { P.Quantize = true; P.Colours = 64; }
void Colours12(Parameters& P) { P.Quantize = true; P.Colours = 12; }
// A negative count is still a well-formed number: it is stored as given and is not a switch error.
void ColoursMinus5(Parameters& P) { P.Quantize = true; P.Colours = -5; }
void Gif(Parameters& P) { P.Format = FormatGif; }
void Os2(Parameters& P) { P.Format = FormatOs2; }
void Pnm(Parameters& P) { P.Format = FormatPnm; }
void Rle(Parameters& P) { P.Format = FormatRle; }
void Targa(Parameters& P) { P.Format = FormatTarga; }
void Grey(Parameters& P) { P.OutColorSpace = JCS_GRAYSCALE; }
void Trace1(Parameters& P) { P.TraceLevel = 1; }
void Trace2(Parameters& P) { P.TraceLevel = 2; }
void DctFast(Parameters& P) { P.Dct = JDCT_IFAST; }
void DctFloat(Parameters& P) { P.Dct = JDCT_FLOAT; }
void DitherNone(Parameters& P) { P.Dither = JDITHER_NONE; }
void DitherOrdered(Parameters& P) { P.Dither = JDITHER_ORDERED; }
void NoFancy(Parameters& P) { P.Fancy = false; }
void OnePass(Parameters& P) { P.TwoPass = false; }
void Scale14(Parameters& P) { P.ScaleNum = 1; P.ScaleDenom = 4; }
void Scale38(Parameters& P) { P.ScaleNum = 3; P.ScaleDenom = 8; }
// Scale terms are held to the unsigned range: 99999999999 becomes UINT_MAX, the same as 4294967295
// given outright, and -1 becomes 0.
void ScaleMostOf8(Parameters& P) { P.ScaleNum = UINT_MAX; P.ScaleDenom = 8; }
void ScaleNoneOf8(Parameters& P) { P.ScaleNum = 0; P.ScaleDenom = 8; }
void ColoursMost(Parameters& P) { P.Quantize = true; P.Colours = INT_MAX; }
void ColoursLeast(Parameters& P) { P.Quantize = true; P.Colours = INT_MIN; }
// Quantize is left off on purpose: -fast alone only stores 216 as the wanted number of colours and
// does not turn quantization on.
void FastAlone(Parameters& P) {
    P.TwoPass = false;
    P.Dither = JDITHER_ORDERED;
    P.Colours = 216;
    P.Dct = JDCT_IFAST;
    P.Fancy = false;
}
// An explicit count wins over the 216 of -fast whichever comes first; the table has both orders.
void FastWith64(Parameters& P) { FastAlone(P); Colours64(P); }
// Later switches override earlier ones: -dct i puts back the slow integer DCT, while the other
// settings of -fast stay.
void FastThenIntDct(Parameters& P) { FastAlone(P); P.Dct = JDCT_ISLOW; }

// Some rows pin down rules that are easy to break. Parsing stops at the first argument that is not
// a switch, so -targa after x.jpg has no effect. A value is taken even when it looks like a
// switch, as in -outfile -colors. Abbreviations have their own shortest lengths: -g is GIF and -gr
// is grey scale, while -o and -n match nothing.
const SwitchCase SwitchCases[] = {
    {{}, Nothing},
    // colour count, its abbreviations and its value
    {{"-colors", "64"}, Colours64}, {{"-COLORS", "64"}, Colours64}, {{"-col", "64"}, Colours64},
    {{"-c", "64"}, Colours64}, {{"-colou", "64"}, Colours64}, {{"-colours", "64"}, Colours64},
    {{"-q", "64"}, Colours64}, {{"-quanti", "64"}, Colours64}, {{"-quantis", "64"}, Colours64},
    {{"-QuantiSE", "64"}, Colours64}, {{"-colors", "  +12"}, Colours12},
    {{"-colors", "-5"}, ColoursMinus5}, {{"-colors"}, nullptr}, {{"-colors", "64x"}, nullptr},
    {{"-colors", ""}, nullptr}, {{"-colors", "6 4"}, nullptr}, {{"-colors", "+"}, nullptr},
    {{"-colorsx", "64"}, nullptr},
    // beyond 32 bits: the colour count keeps to its member's range (and libjpeg refuses it)
    {{"-colors", "99999999999"}, ColoursMost}, {{"-colors", "-99999999999"}, ColoursLeast},
    {{"-colors", "123456789012345678901234567890"}, ColoursMost},
    {{"-colors", "64", "x.jpg", "-targa"}, Colours64}, {{"x.jpg", "-x"}, Nothing},
    // formats
    {{"-b"}, Nothing}, {{"-targa", "-bmp"}, Nothing}, {{"-g"}, Gif}, {{"-gi"}, Gif},
    {{"-os2"}, Os2}, {{"-os"}, nullptr}, {{"-p"}, Pnm}, {{"-pn"}, Pnm}, {{"-pp"}, Pnm},
    {{"-ppm"}, Pnm}, {{"-r"}, Rle}, {{"-t"}, Targa}, {{"-TARGA"}, Targa}, {{"-targas"}, nullptr},
    // grey scale
    {{"-gr"}, Grey}, {{"-gre"}, Grey}, {{"-grayscale"}, Grey}, {{"-GREYSCALE"}, Grey},
    // tracing: -d and -de are -debug, -dct and -dither need three characters
    {{"-d"}, Trace1}, {{"-de"}, Trace1}, {{"-v"}, Trace1}, {{"-d", "-verbose"}, Trace2},
    {{"-dct", "fast"}, DctFast}, {{"-dct", "fa"}, DctFast}, {{"-dct", "FL"}, DctFloat},
    {{"-dc", "float"}, DctFloat}, {{"-dct", "f"}, nullptr}, {{"-dct", "fastest"}, nullptr},
    {{"-dct"}, nullptr}, {{"-fast", "-dct", "i"}, FastThenIntDct},
    {{"-dither", "none"}, DitherNone}, {{"-di", "no"}, DitherNone},
    {{"-dither", "or"}, DitherOrdered}, {{"-dither", "FS"}, Nothing}, {{"-dither", "o"}, nullptr},
    {{"-dither", "n"}, nullptr},
    // -fast and the colour count
    {{"-fast"}, FastAlone}, {{"-f"}, FastAlone}, {{"-fast", "-colors", "64"}, FastWith64},
    {{"-colors", "64", "-fast"}, FastWith64},
    // the four-letter ones
    {{"-nos"}, NoFancy}, {{"-nosmooth"}, NoFancy}, {{"-n"}, nullptr}, {{"-one"}, OnePass},
    {{"-o"}, nullptr}, {{"-m", "x"}, nullptr}, {{"-ma", "x"}, nullptr},
    {{"-outf", "name"}, Nothing}, {{"-outfile", "-colors"}, Nothing}, {{"-out", "name"}, nullptr},
    {{"-ou", "name"}, nullptr}, {{"-outfile"}, nullptr},
    {{"-max", "2048"}, Nothing}, {{"-maxmemory", "4m"}, Nothing}, {{"-maxmemory", "4M"}, Nothing},
    {{"-maxmemory", "x"}, nullptr}, {{"-maxmemory", "4k"}, nullptr}, {{"-maxmemory", "m"}, nullptr},
    {{"-maxmemory", "4mm"}, nullptr}, {{"-maxmemory", "2147483648"}, Nothing},
    {{"-maxmemory", "-99999999999999999999999M"}, Nothing},
    // scaling
    {{"-scale", "1/4"}, Scale14}, {{"-s", " 3/ 8"}, Scale38}, {{"-scale", "2"}, nullptr},
    {{"-scale", "1/"}, nullptr}, {{"-scale", "/4"}, nullptr}, {{"-scale", "1/4/2"}, nullptr},
    {{"-scale"}, nullptr}, {{"-scale", "4294967295/8"}, ScaleMostOf8},
    {{"-scale", "99999999999/8"}, ScaleMostOf8}, {{"-scale", "-1/8"}, ScaleNoneOf8},
    // no such switch
    {{"-x"}, nullptr}, {{"-"}, nullptr}, {{"-bmpx"}, nullptr}, {{"--bmp"}, nullptr},
};

class Switches : public testing::TestWithParam<SwitchCase> {};

TEST_P(Switches, ChangeExactlyTheirParameters) {
    const SwitchCase& c = GetParam();
    SwitchProbe probe;
    probe.Run.VersionBannerShown = true; // no banner in this table
    StdoutRedirect out(StdoutRedirect::Mode::Capture);
    const bool applied = probe.Apply(c.Switches);
    if (c.Change == nullptr) {
        EXPECT_FALSE(applied) << "a switch error was expected";
        // With a start position of 0, rfind can match only at index 0, so this checks that the
        // output begins with the usage text.
        EXPECT_EQ(out.Text().rfind("usage: ", 0), 0u);
        return;
    }
    ASSERT_TRUE(applied) << probe.Message();
    Parameters expected = probe.Defaults;
    c.Change(expected);
    // The whole state is compared, so a switch that also disturbs an unrelated parameter fails.
    EXPECT_EQ(probe.Now(), expected);
    EXPECT_EQ(out.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, Switches, testing::ValuesIn(SwitchCases));

// Two -d in each of two passes must give level 2, not 4, because each pass starts counting from
// zero. The empty list then has to bring back BMP and level 0 on the same object.
TEST(SwitchPasses, EachPassStartsFromBmpAndNoTracing) {
    SwitchProbe probe;
    probe.Run.VersionBannerShown = true;
    ASSERT_TRUE(probe.Apply({"-targa", "-d", "-d"}, false));
    ASSERT_TRUE(probe.Apply({"-targa", "-d", "-d"}, true));
    EXPECT_EQ(probe.Now().Format, FormatTarga);
    EXPECT_EQ(probe.Now().TraceLevel, 2);
    ASSERT_TRUE(probe.Apply({}, true));
    EXPECT_EQ(probe.Now().Format, FormatBmp);
    EXPECT_EQ(probe.Now().TraceLevel, 0);
}

TEST(SwitchPasses, TheBannerIsWrittenOncePerRun) {
    SwitchProbe probe;
    StdoutRedirect out(StdoutRedirect::Mode::Capture);
    ASSERT_TRUE(probe.Apply({"-d", "-d"}, false));
    ASSERT_TRUE(probe.Apply({"-d", "-d"}, true));
    const std::string text = out.Text();
    // Four -d over two passes would repeat the text if it were written per switch or per pass;
    // written once, it has three lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    // Cuts out the last 12 characters of the first line, as many as the expected string has.
    EXPECT_EQ(text.substr(0, text.find('\n')).substr(text.find('\n') - 12), "6a  7-Feb-96");
    EXPECT_TRUE(probe.Run.VersionBannerShown);
}

// ---- -map ------------------------------------------------------------------------------------

class MapSwitch : public testing::Test {
protected:
    // Must stay ahead of Map, whose initializer calls Folder.File: members are initialized in the
    // order of their declaration.
    TempFolder Folder;
    std::string Map = Folder.File("map.gif");
};

// The named file does not exist, so success here means that the first pass accepts the value
// without opening it.
TEST_F(MapSwitch, FirstPassLeavesTheFileAlone) {
    SwitchProbe probe;
    ASSERT_TRUE(probe.Apply({"-map", Folder.File("missing.gif")}, false));
    EXPECT_EQ(probe.Now(), probe.Defaults);
}

TEST_F(MapSwitch, MapHoldsTheDistinctColoursInTheirFirstOrder) {
    std::vector<std::uint8_t> table;
    for (int i = 0; i < 16; ++i) { // entries 3, 9 and 12 are the same colour
        // Each shade gives a different triple, so giving entries 9 and 12 the shade of entry 3
        // leaves 16 - 2 = 14 distinct colours.
        const int shade = (i == 9 || i == 12) ? 3 : i;
        table.insert(table.end(), {std::uint8_t(shade * 10), std::uint8_t(255 - shade), std::uint8_t(shade)});
    }
    WriteFile(Map, GifColourTable(table));
    SwitchProbe probe;
    // Counted after the map is written and the probe is built, so a difference can come only from
    // Apply.
    const int descriptors = CountOpenDescriptors();
    ASSERT_TRUE(probe.Apply({"-map", Map})) << probe.Message();
    EXPECT_EQ(CountOpenDescriptors(), descriptors) << "the map file is closed";
    Parameters expected = probe.Defaults;
    // A map turns quantization on but leaves the wanted number of colours at its default; the
    // map's own count is in MapColours.
    expected.Quantize = true;
    expected.HasMap = true;
    expected.MapColours = 14;
    EXPECT_EQ(probe.Now(), expected);
}

TEST_F(MapSwitch, ConversionUsesExactlyTheMapsColours) {
    const std::vector<std::uint8_t> colours = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255,
                                               255, 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // 8 entries, 5 distinct
    WriteFile(Map, GifColourTable(colours));
    const std::string in = Folder.File("in.jpg"), out = Folder.File("out.bmp");
    JpegFixture fixture;
    fixture.Width = 6;
    fixture.Height = 5;
    WriteFile(in, EncodeJpeg(fixture));
    {
        ConversionArgs args({"-map", Map});
        ConvertJpegToBmp(in, out, args.Run);
    }
    DecodeOptions options;
    // The same colours with the repeats dropped, in order of first appearance: red, green, blue,
    // white, black. The pixel comparison below is between indices, so it holds only if the program
    // numbers the colours the same way.
    options.Map = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0};
    const Decoded reference = ReferenceDecode(in, options);
    const Bytes bmp = ReadFile(out);
    // 1078 is 14 + 40 bytes of headers and 256 palette entries of 4 bytes. Each row of 6 indices
    // is filled up to 8 bytes.
    ASSERT_EQ(bmp.size(), 1078u + 8 * 5);
    const Bytes palette(bmp.begin() + 54, bmp.begin() + 54 + 5 * 4);
    // Entries are stored blue, green, red, zero, so red (255, 0, 0) appears as 0, 0, 255, 0.
    EXPECT_EQ(palette, (Bytes{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(std::all_of(bmp.begin() + 54 + 5 * 4, bmp.begin() + 1078, [](unsigned char b) { return b == 0; }));
    // Rows lie bottom first: the top row, y = 0, is the last one stored, at 1078 + 8 * 4 = 1110.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(bmp[1078 + 8 * (4 - y) + x], reference.Rows[y][x]) << x << "," << y;
}

} // namespace
} // namespace tavrel::test
