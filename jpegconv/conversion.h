// Inside the conversion: the job that one call works on, with what the routine and its switches
// share, and the helpers that fail a conversion.
//
// Failures travel by longjmp from the error manager back to the one setjmp in ConvertJpegToBmp,
// because libjpeg's C frames may lie in between. Everything declared here is therefore plain
// data, and no function below may keep an object with a destructor on its stack.
#pragma once

#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace tavrel {

// Message codes of our own fatal errors, registered as libjpeg's add-on message range.
enum ConversionMessage {
    FirstConversionMessage = 1000,
    MsgUnsupportedFormat = FirstConversionMessage,
    MsgBmpColorSpace,
    MsgTargaColorSpace,
    MsgTooManyMapEntries,
    MsgShortHeaderWrite,
    MsgBadMapFile,
    MsgMapTooManyColors,
    MsgCantSuspend,
    MsgSwitchError,
    MsgCantOpenInput,
    MsgCantCreateOutput,
    MsgCantOpenMap,
    MsgMapReadError,
    MsgStandardOutputError,
    MsgInputReadError,
    MsgOutputWriteError,
    MsgCloseError,
    MsgTooLargeForMemory,
    MsgTooLargeForBmp,
    MsgTooLargeForTarga,
    MsgBitmapTooLarge,
    MsgTooLittleData,
    LastConversionMessage = MsgTooLittleData
};

// No picture is converted whose output file would pass this size, however much memory there is.
constexpr unsigned long long MaxBitmapBytes = 1ull << 30;

// The error manager: libjpeg's standard one, plus where a fatal error jumps to and its text.
struct ConversionErrors {
    jpeg_error_mgr Pub; // must stay first: libjpeg only sees this part
    std::jmp_buf Escape;
    char Message[JMSG_LENGTH_MAX];
};

// One line of standard output being assembled; written out at its end (or when full).
struct OutputLine {
    char Text[4096];
    std::size_t Length;
};

// The BMP writer's picture: its size and palette and, when the caller wants the pixels, the
// finished file mapped read-only, which outlives the decompression object.
struct StoredPicture {
    bool Wanted;                // the caller takes the pixels
    void* MapBase;              // the finished file mapped read-only, when wanted
    std::size_t MapLength;
    const unsigned char* Rows;  // in the mapping: the file's rows, bottom row first
    std::size_t RowBytes;
    JDIMENSION Width;
    JDIMENSION Height;
    int BitsPerPixel;
    unsigned char Palette[256 * 4]; // blue, green, red, 0: the file's palette (8 bits)
};

enum OutputFormat { FormatBmp, FormatGif, FormatOs2, FormatPnm, FormatRle, FormatTarga };

constexpr std::size_t ProgramNameLimit = 127;

struct ConversionRun;
class ConvertedRowObserver;

// Everything one conversion owns. Reached from the decompression object's client_data.
struct ConversionJob {
    ConversionRun* Run;                     // the run of the program it belongs to
    char ProgramName[ProgramNameLimit + 1]; // from the run's command line, for the messages
    OutputFormat RequestedFormat;           // what the switches chose, on each pass
    jpeg_decompress_struct Object;
    ConversionErrors Errors;
    std::FILE* InputFile;
    unsigned long long InputSize; // bytes in the input file when it was opened
    std::FILE* OutputFile;
    std::FILE* MapFile;
    OutputLine Line;
    StoredPicture Stored;
    struct RowWriter* Rows; // the BMP writer's background writes, while they run
    ConvertedRowObserver* Observer; // sees the stored rows of a 24-bit BMP file
    bool ReleaseLater;      // done, with the decompression object left to free (ReleaseInBackground)
    // The coefficient arrays the decoder asked its memory manager for, and the manager's own
    // methods that Tavrel's stand in front of (see RunConversion).
    struct CoefficientArray {
        jvirt_barray_ptr Handle;
        JDIMENSION BlocksPerRow;
        JDIMENSION Rows;
    } Arrays[MAX_COMPONENTS];
    int ArrayCount;
    jvirt_barray_ptr (*RequestArray)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION);
    void (*RealizeArrays)(j_common_ptr);
};

// From this many pixels a finished conversion's memory is freed off the caller's thread, at
// the latest ReleaseDelay after the conversion.
constexpr std::uint64_t ReleaseLaterPixels = std::uint64_t(1) << 22;
constexpr std::chrono::milliseconds ReleaseDelay{500};

// Fills in the error manager (messages silenced, fatal errors jump to Errors.Escape) and ties
// the job to its decompression object. The job must be zero-initialised; the object is not
// created here.
void PrepareConversionJob(ConversionJob& Job);

inline ConversionJob& JobOf(j_common_ptr Object) {
    return *static_cast<ConversionJob*>(Object->client_data);
}
inline ConversionJob& JobOf(j_decompress_ptr Object) {
    return *static_cast<ConversionJob*>(Object->client_data);
}

// Raises one of our fatal errors through the error manager. Does not return.
[[noreturn]] void FailConversion(j_common_ptr Object, int Code);
[[noreturn]] void FailConversion(j_common_ptr Object, int Code, int Parameter);
[[noreturn]] inline void FailConversion(j_decompress_ptr Object, int Code) {
    FailConversion(reinterpret_cast<j_common_ptr>(Object), Code);
}
[[noreturn]] inline void FailConversion(j_decompress_ptr Object, int Code, int Parameter) {
    FailConversion(reinterpret_cast<j_common_ptr>(Object), Code, Parameter);
}

// Standard output is file descriptor 1. A write that cannot be delivered (no such descriptor,
// a closed pipe) fails the conversion.
void WriteOutputText(j_common_ptr Object, const char* Text);
void WriteOutputChar(j_common_ptr Object, char C);
void EndOutputLine(j_common_ptr Object);
void WriteOutputLine(j_common_ptr Object, const char* Text);
// The line ProgramName + ": can't open " + Path.
void WriteCantOpen(j_common_ptr Object, const char* Path);

// The switches (read from the run's ConversionArguments on every pass).
void ApplyConversionSwitches(j_decompress_ptr Object, bool ForReal);
bool SwitchMatches(const char* Argument, const char* Keyword, int MinLength);
[[noreturn]] void ShowSwitchUsage(j_decompress_ptr Object);
void LoadMapFile(j_decompress_ptr Object, std::FILE* File);
void AddMapColor(j_decompress_ptr Object, int R, int G, int B);

// The comment-marker processor and its byte reader.
boolean CommentMarkerHandler(j_decompress_ptr Object);
int ReadMarkerByte(j_decompress_ptr Object);

} // namespace tavrel
