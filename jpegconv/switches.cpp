// The conversion switches, read from the program's command line on every pass.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include "jpegconv/convert.h"
#include "jpegconv/conversion.h"

// Turns the dash switches at the front of the argument list into settings on the libjpeg
// decompressor and on the job. ApplyConversionSwitches walks the arguments in order, looks each
// one up in SwitchTable by abbreviated keyword and hands its row's kind and value to ApplySwitch,
// so a later switch can override an earlier one. An unknown switch or a missing or malformed value
// ends in ShowSwitchUsage, and the code after such calls relies on their not returning. The walk
// can be repeated for one conversion; a colour map file is opened and read only when ForReal is
// set.
#define TAVREL_TEXT(x) TAVREL_TEXT_(x)
// The second macro is needed because # does not expand its operand: used directly it would give
// the text LIBJPEG_TURBO_VERSION, not the version itself.
#define TAVREL_TEXT_(x) #x

namespace tavrel {

namespace {

enum class SwitchKind {
    Bmp, Colors, Dct, Dither, Debug, Fast, Gif, Grayscale, Map, MaxMemory,
    NoSmooth, OnePass, Os2, OutFile, Pnm, Rle, Scale, Targa
};

// Keyword slots a row leaves out are null, and FindSwitch skips them. A kind whose case in
// ApplySwitch reads Value must have TakesValue set, since other switches are passed a null value.
struct SwitchRow {
    const char* Keywords[4];
    int MinLength; // the dash counts
    SwitchKind Kind;
    bool TakesValue;
};

// Tested in this order; the first row with a matching keyword applies.
const SwitchRow SwitchTable[] = {
    {{"-bmp"}, 2, SwitchKind::Bmp, false},
    {{"-colors", "-colours", "-quantize", "-quantise"}, 2, SwitchKind::Colors, true},
    {{"-dct"}, 3, SwitchKind::Dct, true},
    {{"-dither"}, 3, SwitchKind::Dither, true},
    {{"-debug", "-verbose"}, 2, SwitchKind::Debug, false},
    {{"-fast"}, 2, SwitchKind::Fast, false},
    {{"-gif"}, 2, SwitchKind::Gif, false},
    {{"-grayscale", "-greyscale"}, 3, SwitchKind::Grayscale, false},
    {{"-map"}, 4, SwitchKind::Map, true},
    {{"-maxmemory"}, 4, SwitchKind::MaxMemory, true},
    {{"-nosmooth"}, 4, SwitchKind::NoSmooth, false},
    {{"-onepass"}, 4, SwitchKind::OnePass, false},
    {{"-os2"}, 4, SwitchKind::Os2, false},
    {{"-outfile"}, 5, SwitchKind::OutFile, true},
    {{"-pnm", "-ppm"}, 2, SwitchKind::Pnm, false},
    {{"-rle"}, 2, SwitchKind::Rle, false},
    {{"-scale"}, 2, SwitchKind::Scale, true},
    {{"-targa"}, 2, SwitchKind::Targa, false},
};

// The minimum lengths settle which row an abbreviation reaches: "-d" is too short for -dct and
// -dither, which need 3 characters, so it means -debug, while "-di" means -dither. A lone "-" is
// below every minimum and finds nothing.
const SwitchRow* FindSwitch(const char* Argument) {
    for (const SwitchRow& row : SwitchTable)
        for (const char* keyword : row.Keywords)
            if (keyword != nullptr && SwitchMatches(Argument, keyword, row.MinLength))
                return &row;
    return nullptr;
}

// An integer and nothing else: leading blanks, an optional sign, decimal digits, as many as
// there are. A value past what 64 bits hold reads as the nearest one they do; each switch then
// keeps it to the range of what it sets.
bool ReadInteger(const char* Begin, const char* End, long long& Value) {
    while (Begin < End && (*Begin == ' ' || *Begin == '\t'))
        ++Begin;
    bool negative = false;
    if (Begin < End && (*Begin == '+' || *Begin == '-'))
        negative = *Begin++ == '-';
    // Empty text, blanks alone and a bare sign are all refused here.
    if (Begin == End)
        return false;
    // The magnitude is gathered unsigned and stops at 2^63, the size of LLONG_MIN, which is one
    // more than LLONG_MAX.
    unsigned long long magnitude = 0;
    constexpr unsigned long long Most = static_cast<unsigned long long>(LLONG_MAX) + 1;
    for (; Begin < End; ++Begin) {
        if (*Begin < '0' || *Begin > '9')
            return false;
        const unsigned digit = static_cast<unsigned>(*Begin - '0');
        // The test comes before the multiplication so that nothing wraps. Once the magnitude is
        // Most it stays there, but the loop goes on, so a stray character after a huge number is
        // still refused.
        magnitude = magnitude > (Most - digit) / 10 ? Most : magnitude * 10 + digit;
    }
    // 2^63 has no positive long long, so LLONG_MIN is named outright instead of being reached by
    // negation.
    if (negative)
        Value = magnitude == Most ? LLONG_MIN : -static_cast<long long>(magnitude);
    else
        Value = static_cast<long long>(std::min(magnitude, Most - 1));
    return true;
}

bool ReadInteger(const char* Text, long long& Value) {
    return ReadInteger(Text, Text + std::strlen(Text), Value);
}

// Brings a value to the nearest one Member holds: 5000000000 becomes 2147483647 for a 32-bit int,
// and -1 becomes 0 for an unsigned int. Member's limits must themselves fit in a long long.
template <typename Member>
Member Within(long long Value) {
    return static_cast<Member>(std::clamp<long long>(Value, std::numeric_limits<Member>::min(),
                                                     std::numeric_limits<Member>::max()));
}

void ShowVersionBanner(j_common_ptr Object) {
    WriteOutputLine(Object, "Tavrel JPEG conversion, libjpeg version 6a  7-Feb-96");
    WriteOutputLine(Object, "Based in part on the work of the Independent JPEG Group");
    WriteOutputLine(Object, "Decoding with libjpeg-turbo " TAVREL_TEXT(LIBJPEG_TURBO_VERSION)
                            ", API version " TAVREL_TEXT(JPEG_LIB_VERSION));
}

// Loads the map and switches quantizing on. The job holds the open file while LoadMapFile runs, as
// that can fail partway.
void ReadColourMap(j_decompress_ptr Object, const char* Path) {
    j_common_ptr common = reinterpret_cast<j_common_ptr>(Object);
    ConversionJob& job = JobOf(Object);
    job.MapFile = std::fopen(Path, "rbe");
    if (job.MapFile == nullptr) {
        WriteCantOpen(common, Path);
        FailConversion(common, MsgCantOpenMap);
    }
    LoadMapFile(Object, job.MapFile);
    std::FILE* file = job.MapFile;
    // Cleared before the close, because fclose ends the stream even when it reports an error and
    // the job must not keep a pointer to it.
    job.MapFile = nullptr;
    if (std::fclose(file) != 0)
        FailConversion(common, MsgCloseError);
    Object->quantize_colors = TRUE;
}

void ApplySwitch(j_decompress_ptr Object, SwitchKind Kind, const char* Value, bool ForReal) {
    j_common_ptr common = reinterpret_cast<j_common_ptr>(Object);
    ConversionJob& job = JobOf(Object);
    long long number = 0;
    switch (Kind) {
    case SwitchKind::Bmp: job.RequestedFormat = FormatBmp; break;
    case SwitchKind::Colors:
        if (!ReadInteger(Value, number))
            ShowSwitchUsage(Object);
        // libjpeg refuses a count outside 2 to 256 when decompression starts.
        Object->desired_number_of_colors = Within<int>(number);
        Object->quantize_colors = TRUE;
        break;
    case SwitchKind::Dct:
        if (SwitchMatches(Value, "int", 1))
            Object->dct_method = JDCT_ISLOW;
        else if (SwitchMatches(Value, "fast", 2))
            Object->dct_method = JDCT_IFAST;
        else if (SwitchMatches(Value, "float", 2))
            Object->dct_method = JDCT_FLOAT;
        else
            ShowSwitchUsage(Object);
        break;
    case SwitchKind::Dither:
        if (SwitchMatches(Value, "fs", 2))
            Object->dither_mode = JDITHER_FS;
        else if (SwitchMatches(Value, "none", 2))
            Object->dither_mode = JDITHER_NONE;
        else if (SwitchMatches(Value, "ordered", 2))
            Object->dither_mode = JDITHER_ORDERED;
        else
            ShowSwitchUsage(Object);
        break;
    case SwitchKind::Debug:
        // The flag belongs to the run, not the job, so repeated switches and further passes do not
        // print the banner again. The trace level still rises by one for each -debug.
        if (!job.Run->VersionBannerShown) {
            ShowVersionBanner(common);
            job.Run->VersionBannerShown = true;
        }
        Object->err->trace_level++;
        break;
    case SwitchKind::Fast:
        Object->two_pass_quantize = FALSE;
        Object->dither_mode = JDITHER_ORDERED;
        // A colour count already asked for is kept: "-colors 16 -fast" stays at 16. This switch
        // does not turn quantizing on by itself.
        if (!Object->quantize_colors)
            Object->desired_number_of_colors = 216;
        Object->dct_method = JDCT_IFAST;
        Object->do_fancy_upsampling = FALSE;
        break;
    case SwitchKind::Gif: job.RequestedFormat = FormatGif; break;
    case SwitchKind::Grayscale: Object->out_color_space = JCS_GRAYSCALE; break;
    case SwitchKind::Map:
        if (ForReal)
            ReadColourMap(Object, Value);
        break;
    case SwitchKind::MaxMemory: {
        // Checked, not handed on: all picture memory stays on the heap whatever the limit.
        const char* end = Value + std::strlen(Value);
        // One trailing m is dropped before the check, so "20m" reads as 20; "m" alone leaves an
        // empty number and gets the usage text.
        if (end > Value && (end[-1] == 'm' || end[-1] == 'M'))
            --end;
        if (!ReadInteger(Value, end, number))
            ShowSwitchUsage(Object);
        break;
    }
    case SwitchKind::NoSmooth: Object->do_fancy_upsampling = FALSE; break;
    case SwitchKind::OnePass: Object->two_pass_quantize = FALSE; break;
    case SwitchKind::Os2: job.RequestedFormat = FormatOs2; break;
    case SwitchKind::OutFile: break; // the caller names the output file
    case SwitchKind::Pnm: job.RequestedFormat = FormatPnm; break;
    case SwitchKind::Rle: job.RequestedFormat = FormatRle; break;
    case SwitchKind::Scale: {
        // Split at the first slash: "1/8" gives 1 and 8. "1/2/3" is refused because "2/3" is not
        // an integer, and "1 /8" because blanks may only lead.
        const char* slash = std::strchr(Value, '/');
        long long denominator = 0;
        if (slash == nullptr || !ReadInteger(Value, slash, number)
            || !ReadInteger(slash + 1, denominator))
            ShowSwitchUsage(Object);
        Object->scale_num = Within<unsigned int>(number);
        Object->scale_denom = Within<unsigned int>(denominator);
        break;
    }
    case SwitchKind::Targa: job.RequestedFormat = FormatTarga; break;
    }
}

} // namespace

// True when Argument is a beginning of Keyword, at least MinLength characters long, with ASCII
// letters compared regardless of case. "-GRAY" matches "-grayscale" with a minimum of 3. It serves
// switch values too: for -dct, "fa" and "fl" are told apart, while "f" matches neither.
bool SwitchMatches(const char* Argument, const char* Keyword, int MinLength) {
    int length = 0;
    for (; Argument[length] != '\0'; ++length) {
        char a = Argument[length];
        char k = Keyword[length];
        if (k == '\0')
            return false; // longer than the keyword
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (k >= 'A' && k <= 'Z')
            k = static_cast<char>(k - 'A' + 'a');
        if (a != k)
            return false;
    }
    return length >= MinLength;
}

void ApplyConversionSwitches(j_decompress_ptr Object, bool ForReal) {
    ConversionJob& job = JobOf(Object);
    const std::vector<std::string>& arguments = job.Run->ConversionArguments;
    // Format and trace level start afresh so that a repeated pass does not add to the one before.
    // The decompressor's other settings are not reset here.
    job.RequestedFormat = FormatBmp;
    Object->err->trace_level = 0;
    const std::size_t count = arguments.size();
    // Entry 0 is skipped; the switches start at entry 1.
    for (std::size_t i = 1; i < count; ++i) {
        const char* argument = arguments[i].c_str();
        if (argument[0] != '-')
            break; // the switch list ends at the first non-switch
        const SwitchRow* row = FindSwitch(argument);
        if (row == nullptr)
            ShowSwitchUsage(Object);
        const char* value = nullptr;
        if (row->TakesValue) {
            if (i + 1 >= count)
                ShowSwitchUsage(Object);
            // The value is taken whatever it looks like, even with a leading dash: "-colors -bmp"
            // reads "-bmp" as the count and ends in the usage text.
            value = arguments[++i].c_str();
        }
        ApplySwitch(Object, row->Kind, value, ForReal);
    }
}

void ShowSwitchUsage(j_decompress_ptr Object) {
    j_common_ptr common = reinterpret_cast<j_common_ptr>(Object);
    WriteOutputText(common, "usage: ");
    WriteOutputText(common, JobOf(Object).ProgramName);
    WriteOutputLine(common, " [switches] inputfile outputfile");
    static const char* const lines[] = {
        "Switches (names may be abbreviated):",
        "  -colors N      Reduce image to no more than N colors",
        "  -fast          Fast, low-quality processing",
        "  -grayscale     Force grayscale output",
        "  -scale M/N     Scale output image by fraction M/N, eg, 1/8",
        "  -bmp           Select BMP output format (Windows style) (default)",
        "  -os2           Select BMP output format (OS/2 style)",
        "  -targa         Select Targa output format",
        "Switches for advanced users:",
        "  -dct int       Use integer DCT method (default)",
        "  -dct fast      Use fast integer DCT (less accurate)",
        "  -dct float     Use floating-point DCT method",
        "  -dither fs     Use F-S dithering (default)",
        "  -dither none   Don't use dithering in quantization",
        "  -dither ordered  Use ordered dither (medium speed, quality)",
        "  -map FILE      Map to colors used in named image file",
        "  -nosmooth      Don't use high-quality upsampling",
        "  -onepass       Use 1-pass quantization (fast, low quality)",
        "  -maxmemory N   Maximum memory to use (in kbytes)",
        "  -outfile name  Specify name for output file",
        "  -verbose  or  -debug   Emit debug output",
    };
    for (const char* line : lines)
        WriteOutputLine(common, line);
    FailConversion(common, MsgSwitchError);
}

// Reads the global colour table of a GIF file and nothing after it. The map has three rows of 256
// samples, indexed by component and then colour, and comes from the image pool, so it is freed
// with the image.
void LoadMapFile(j_decompress_ptr Object, std::FILE* File) {
    j_common_ptr common = reinterpret_cast<j_common_ptr>(Object);
    Object->colormap = (*Object->mem->alloc_sarray)(common, JPOOL_IMAGE, 256, 3);
    // AddMapColor takes this as the number of colours stored so far, so it must be zero before the
    // first call.
    Object->actual_number_of_colors = 0;
    // Read by itself so that an empty file gets a different message from one that is not a GIF.
    const int first = std::getc(File);
    if (first == EOF)
        FailConversion(common, MsgMapReadError);
    if (first != 'G')
        FailConversion(common, MsgBadMapFile);
    // The rest of the GIF header and logical screen descriptor (file offsets 1 to 12).
    unsigned char header[12];
    if (std::fread(header, 1, sizeof header, File) != sizeof header || header[0] != 'I'
        || header[1] != 'F' || (header[9] & 0x80) == 0)
        FailConversion(common, MsgBadMapFile);
    // header[9] is file offset 10: its top bit says a global colour table follows, and its low
    // three bits give the size, 0 for 2 entries up to 7 for 256.
    const int count = 2 << (header[9] & 7);
    for (int i = 0; i < count; ++i) {
        unsigned char rgb[3];
        if (std::fread(rgb, 1, sizeof rgb, File) != sizeof rgb)
            FailConversion(common, MsgBadMapFile);
        AddMapColor(Object, rgb[0], rgb[1], rgb[2]);
    }
}

// Appends a colour unless the map already has it, so the map can end up with fewer colours than
// the file's table.
void AddMapColor(j_decompress_ptr Object, int R, int G, int B) {
    JSAMPARRAY map = Object->colormap;
    const int used = Object->actual_number_of_colors;
    for (int i = 0; i < used; ++i)
        if (GETJSAMPLE(map[0][i]) == R && GETJSAMPLE(map[1][i]) == G && GETJSAMPLE(map[2][i]) == B)
            return;
    // Tested after the search, so a full map still accepts a colour it already holds.
    if (used >= 256)
        FailConversion(Object, MsgMapTooManyColors, 256);
    map[0][used] = static_cast<JSAMPLE>(R);
    map[1][used] = static_cast<JSAMPLE>(G);
    map[2][used] = static_cast<JSAMPLE>(B);
    Object->actual_number_of_colors = used + 1;
}

} // namespace tavrel
