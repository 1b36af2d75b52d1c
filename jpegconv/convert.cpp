// The conversion routine: one JPEG file decoded by libjpeg into one output file.
#include "jpegconv/convert.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "jpegconv/conversion.h"
#include "jpegconv/writers.h"

namespace tavrel {

namespace {

const char* const ConversionMessageTable[] = {
    "Unsupported output file format",
    "BMP output must be grayscale or RGB",
    "Targa output must be grayscale or RGB",
    "Output file format cannot handle %d colormap entries",
    "Output file write error --- out of disk space?",
    "Color map file is invalid or of unsupported format",
    "Cannot quantize to more than %d colors",
    "Suspension not allowed here",
    "Bad conversion switch",
    "Cannot open the input file",
    "Cannot create the output file",
    "Cannot open the color map file",
    "Color map file read error",
    "Write to standard output failed",
    "Input file read error",
    "Output file write error",
    "File close error",
    "Picture too large for the available memory",
    "Picture too large for a BMP file",
    "Picture too large for a Targa file",
    "Picture too large: its bitmap would pass 1 GiB",
    "Input file too small for the picture it claims",
};
static_assert(sizeof ConversionMessageTable / sizeof ConversionMessageTable[0]
              == LastConversionMessage - FirstConversionMessage + 1);

// error_exit: keep the text for the caller and leave libjpeg for good.
[[noreturn]] void EndConversion(j_common_ptr Object) {
    auto* errors = reinterpret_cast<ConversionErrors*>(Object->err);
    (*Object->err->format_message)(Object, errors->Message);
    std::longjmp(errors->Escape, 1);
}

// output_message: warnings and traces are formatted as usual and shown nowhere.
void DiscardMessage(j_common_ptr Object) {
    char text[JMSG_LENGTH_MAX];
    (*Object->err->format_message)(Object, text);
}

void SetProgramName(ConversionJob& Job) {
    const std::vector<std::string>& arguments = Job.Run->ConversionArguments;
    const char* path = arguments.empty() ? program_invocation_name : arguments[0].c_str();
    std::strncpy(Job.ProgramName, path, ProgramNameLimit);
    Job.ProgramName[ProgramNameLimit] = '\0';
}

// Opens the input for reading only when it is a regular file, and never waits on opening (a
// named pipe would block until a writer came). Anything else fails as a file that is not there.
std::FILE* OpenInput(const char* Path, unsigned long long& Size) {
    const int fd = ::open(Path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat st;
    std::FILE* file = nullptr;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    Size = static_cast<unsigned long long>(st.st_size);
    return file;
}

void CloseQuietly(std::FILE*& File) {
    if (File != nullptr) {
        std::fclose(File);
        File = nullptr;
    }
}

// Closes a file the job owns; a failure to close (a late write error among them) fails the
// conversion.
void CloseOrFail(j_common_ptr Object, std::FILE*& File, int Code) {
    std::FILE* file = File;
    File = nullptr;
    const bool hadError = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || hadError)
        FailConversion(Object, Code);
}

// A picture of many scans keeps its coefficients, some hundred megabytes for a large one, in
// arrays of the library's memory manager, whose fresh pages the reading of the first scan
// would stop for one by one. The row writer, idle until the first rows, faults them in
// meanwhile; the arrays are found through the manager's own methods.
constexpr std::size_t PrefaultArrayBytes = std::size_t(8) << 20;

jvirt_barray_ptr RecordArray(j_common_ptr Object, int Pool, boolean PreZero,
                             JDIMENSION BlocksPerRow, JDIMENSION Rows, JDIMENSION MaxAccess) {
    ConversionJob& job = JobOf(Object);
    jvirt_barray_ptr array = job.RequestArray(Object, Pool, PreZero, BlocksPerRow, Rows, MaxAccess);
    // Only arrays the manager zeroes may be looked at before they are written.
    if (PreZero && job.ArrayCount < MAX_COMPONENTS)
        job.Arrays[job.ArrayCount++] = {array, BlocksPerRow, Rows};
    return array;
}

void RealizeArrays(j_common_ptr Object) {
    ConversionJob& job = JobOf(Object);
    job.RealizeArrays(Object);
    if (job.Rows == nullptr)
        return; // no row writer to fault them in
    MemorySpan spans[MAX_COMPONENTS];
    int count = 0;
    std::size_t total = 0;
    for (int i = 0; i < job.ArrayCount; ++i) {
        const ConversionJob::CoefficientArray& array = job.Arrays[i];
        const std::size_t rowBytes = std::size_t(array.BlocksPerRow) * sizeof(JBLOCK);
        if (array.Rows == 0 || rowBytes == 0)
            continue;
        // A read of an untouched row of a zeroed array zeroes it and leaves it untouched.
        const auto first = reinterpret_cast<std::uintptr_t>(
            (*Object->mem->access_virt_barray)(Object, array.Handle, 0, 1, FALSE)[0]);
        const auto last = reinterpret_cast<std::uintptr_t>(
            (*Object->mem->access_virt_barray)(Object, array.Handle, array.Rows - 1, 1, FALSE)[0]);
        // In one piece, as the manager makes an array when memory is not limited.
        if (last < first || last - first != std::uintptr_t(array.Rows - 1) * rowBytes)
            continue;
        spans[count++] = {reinterpret_cast<void*>(first), std::size_t(array.Rows) * rowBytes};
        total += spans[count - 1].Length;
    }
    if (total >= PrefaultArrayBytes)
        PrefaultBeforeRows(job, spans, count);
}

// The steps of one conversion. Returns false after a failure, with its text in
// Job.Errors.Message. Either way the decompression object is gone and every file closed.
bool RunConversion(ConversionJob& Job, const char* InFile, const char* OutFile) {
    j_decompress_ptr object = &Job.Object;
    j_common_ptr common = reinterpret_cast<j_common_ptr>(object);

    SetProgramName(Job);
    PrepareConversionJob(Job);
    if (setjmp(Job.Errors.Escape) != 0) {
        StopRowWriter(Job); // before the batches it may still be writing go with the object
        jpeg_destroy(common);
        CloseQuietly(Job.MapFile);
        CloseQuietly(Job.InputFile);
        CloseQuietly(Job.OutputFile);
        if (Job.Stored.MapBase != nullptr)
            ::munmap(Job.Stored.MapBase, Job.Stored.MapLength);
        Job.Stored = StoredPicture{};
        return false;
    }
    jpeg_create_decompress(object);
    // Picture memory stays on the heap whatever the library's JPEGMEM variable says: with a
    // limit it would want a backing store, which this build does not have.
    object->mem->max_memory_to_use = 0;
    Job.RequestArray = object->mem->request_virt_barray;
    object->mem->request_virt_barray = RecordArray;
    Job.RealizeArrays = object->mem->realize_virt_arrays;
    object->mem->realize_virt_arrays = RealizeArrays;
    jpeg_set_marker_processor(object, JPEG_COM, CommentMarkerHandler);

    ApplyConversionSwitches(object, false);

    Job.InputFile = OpenInput(InFile, Job.InputSize);
    if (Job.InputFile == nullptr) {
        WriteCantOpen(common, InFile);
        FailConversion(common, MsgCantOpenInput);
    }
    // Private to the user, like every file Tavrel writes, whatever the umask lets through.
    // Readable too: the finished rows are mapped for the caller that wants the pixels.
    // An empty file is not truncated: ext4 then writes out every block of the new data the
    // moment the file is closed (for a picture of tens of megabytes, milliseconds), where after
    // O_TRUNC it would.
    int outFd = ::open(OutFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (outFd < 0 && errno == EACCES)
        outFd = ::open(OutFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    struct stat outInfo;
    if (outFd >= 0 && ::fstat(outFd, &outInfo) == 0 && S_ISREG(outInfo.st_mode)
        && outInfo.st_size != 0 && ::ftruncate(outFd, 0) != 0) {
        ::close(outFd);
        outFd = -1;
    }
    Job.OutputFile = outFd < 0 ? nullptr : ::fdopen(outFd, "wb");
    if (Job.OutputFile == nullptr && outFd >= 0) ::close(outFd);
    if (Job.OutputFile == nullptr) {
        WriteCantOpen(common, OutFile);
        FailConversion(common, MsgCantCreateOutput);
    }

    jpeg_stdio_src(object, Job.InputFile);
    jpeg_read_header(object, TRUE);
    ApplyConversionSwitches(object, true);

    OutputWriter* writer = nullptr;
    switch (Job.RequestedFormat) {
    case FormatBmp: writer = CreateBmpWriter(object, false); break;
    case FormatOs2: writer = CreateBmpWriter(object, true); break;
    case FormatTarga: writer = CreateTargaWriter(object); break;
    default: FailConversion(common, MsgUnsupportedFormat);
    }
    writer->File = Job.OutputFile;

    // A few hundred bytes can claim billions of pixels, which libjpeg would make up as grey.
    // No complete JPEG holds less than a byte per 1,024 pixels; one merely cut short does.
    const unsigned long long claimed =
        static_cast<unsigned long long>(object->image_width) * object->image_height;
    if (Job.InputSize * 1024 < claimed)
        FailConversion(common, MsgTooLittleData);

    jpeg_start_decompress(object);
    writer->BeginImage(object, writer);
    while (object->output_scanline < object->output_height) {
        JDIMENSION rows = jpeg_read_scanlines(object, writer->RowBuffer, writer->RowBufferHeight);
        writer->WriteRows(object, writer, rows);
    }
    writer->EndImage(object, writer);
    // A picture of many scans is read whole before its first row comes out, so that finishing
    // it is only the freeing of its coefficients, some hundred megabytes for a large one: that
    // is left to the caller, which does it on a thread of its own.
    const bool large = std::uint64_t(object->output_width) * object->output_height
                       >= ReleaseLaterPixels;
    Job.ReleaseLater = large && jpeg_input_complete(object);
    if (!Job.ReleaseLater) {
        jpeg_finish_decompress(object);
        jpeg_destroy_decompress(object);
    }

    // libjpeg's file source takes a read error for the end of the file; it is still a failure.
    CloseOrFail(common, Job.InputFile, MsgInputReadError);
    CloseOrFail(common, Job.OutputFile, MsgCloseError);
    return true;
}

} // namespace

void PrepareConversionJob(ConversionJob& Job) {
    Job.Object.err = jpeg_std_error(&Job.Errors.Pub);
    Job.Errors.Pub.error_exit = EndConversion;
    Job.Errors.Pub.output_message = DiscardMessage;
    Job.Errors.Pub.addon_message_table = ConversionMessageTable;
    Job.Errors.Pub.first_addon_message = FirstConversionMessage;
    Job.Errors.Pub.last_addon_message = LastConversionMessage;
    Job.Errors.Message[0] = '\0';
    Job.Object.client_data = &Job;
}

void FailConversion(j_common_ptr Object, int Code) {
    Object->err->msg_code = Code;
    (*Object->err->error_exit)(Object);
    std::abort(); // error_exit never returns
}

void FailConversion(j_common_ptr Object, int Code, int Parameter) {
    Object->err->msg_parm.i[0] = Parameter;
    FailConversion(Object, Code);
}

int ReadMarkerByte(j_decompress_ptr Object) {
    jpeg_source_mgr* source = Object->src;
    if (source->bytes_in_buffer == 0
        && (!(*source->fill_input_buffer)(Object) || source->bytes_in_buffer == 0))
        FailConversion(Object, MsgCantSuspend);
    source->bytes_in_buffer--;
    return GETJOCTET(*source->next_input_byte++);
}

boolean CommentMarkerHandler(j_decompress_ptr Object) {
    j_common_ptr common = reinterpret_cast<j_common_ptr>(Object);
    const bool tracing = Object->err->trace_level >= 1;
    long length = static_cast<long>(ReadMarkerByte(Object)) << 8;
    length += ReadMarkerByte(Object);
    length -= 2; // the length field counts its own two bytes
    char number[24];
    if (tracing) {
        std::snprintf(number, sizeof number, "%ld", length);
        WriteOutputText(common, "Comment, length :");
        WriteOutputText(common, number);
        EndOutputLine(common);
    }
    int previous = 0;
    for (long i = 0; i < length; ++i) {
        const int c = ReadMarkerByte(Object);
        if (tracing) {
            if (c == '\n') {
                EndOutputLine(common);
            } else if (c == '\r') {
                if (previous != '\n')
                    EndOutputLine(common);
            } else if (c >= 32 && c <= 127) {
                WriteOutputChar(common, static_cast<char>(c));
            } else {
                std::snprintf(number, sizeof number, "\\%d", c);
                WriteOutputText(common, number);
                EndOutputLine(common);
            }
        }
        previous = c;
    }
    if (tracing)
        EndOutputLine(common);
    return TRUE;
}

namespace {

// The decompression objects of conversions that are done, with everything they still hold,
// freed on a thread of its own: nothing waits for them, and a large one takes tens of
// milliseconds, which on the caller's thread or at the same time as its next steps (the
// freeing holds the process's address space) would slow what the caller does next. So they
// wait until FreeFinishedConversions or ReleaseDelay has passed. Inline when no thread can be
// had.
struct Releaser {
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<ConversionJob*> Pending;
    bool Now = false;
    bool Running = false;

    static void Free(ConversionJob* Done) {
        jpeg_destroy_decompress(&Done->Object);
        delete Done;
    }

    void Run() {
        std::unique_lock<std::mutex> hold(Lock);
        for (;;) {
            Changed.wait(hold, [this] { return !Pending.empty(); });
            Changed.wait_for(hold, ReleaseDelay, [this] { return Now; });
            std::vector<ConversionJob*> jobs;
            jobs.swap(Pending);
            Now = false;
            hold.unlock();
            for (ConversionJob* job : jobs)
                Free(job);
            hold.lock();
        }
    }
};

Releaser& TheReleaser() {
    static Releaser* releaser = new Releaser(); // its thread outlives every static destructor
    return *releaser;
}

void ReleaseInBackground(std::unique_ptr<ConversionJob> Job) {
    Releaser& releaser = TheReleaser();
    std::lock_guard<std::mutex> hold(releaser.Lock);
    try {
        if (!releaser.Running) {
            std::thread([&releaser] { releaser.Run(); }).detach();
            releaser.Running = true;
        }
        releaser.Pending.push_back(Job.get());
    } catch (...) {
        Releaser::Free(Job.release());
        return;
    }
    Job.release();
    releaser.Changed.notify_all();
}

} // namespace

void FreeFinishedConversions() {
    Releaser& releaser = TheReleaser();
    std::lock_guard<std::mutex> hold(releaser.Lock);
    if (releaser.Pending.empty())
        return;
    releaser.Now = true;
    releaser.Changed.notify_all();
}

void ConvertJpegToBmp(const std::string& InFile, const std::string& OutFile, ConversionRun& Run,
                      ConvertedPixels* Pixels, ConvertedRowObserver* Observer) {
    if (Pixels != nullptr)
        *Pixels = ConvertedPixels();
    std::unique_ptr<ConversionJob> job;
    try {
        job.reset(new ConversionJob()); // zero-initialised: nothing opened, nothing created
    } catch (const std::bad_alloc&) {
        throw ConversionError("Insufficient memory");
    }
    job->Run = &Run;
    job->Stored.Wanted = Pixels != nullptr;
    job->Observer = Observer;
    if (!RunConversion(*job, InFile.c_str(), OutFile.c_str()))
        throw ConversionError(job->Errors.Message);
    struct ReleaseLast {
        std::unique_ptr<ConversionJob>& Job;
        ~ReleaseLast() {
            if (Job->ReleaseLater)
                ReleaseInBackground(std::move(Job));
        }
    } releaseLast{job};
    // The mapping outlives the conversion only for a caller that takes it from a Windows BMP file.
    StoredPicture& stored = job->Stored;
    std::shared_ptr<void> mapping;
    if (stored.MapBase != nullptr)
        mapping.reset(stored.MapBase, [length = stored.MapLength](void* Base) { ::munmap(Base, length); });
    if (Pixels == nullptr || job->RequestedFormat != FormatBmp || !mapping)
        return;
    Pixels->Width = static_cast<int>(stored.Width);
    Pixels->Height = static_cast<int>(stored.Height);
    Pixels->BitsPerPixel = stored.BitsPerPixel;
    Pixels->RowBytes = stored.RowBytes;
    for (int i = 0; i < 256; ++i) {
        const unsigned char* entry = stored.Palette + 4 * i;
        Pixels->Palette[i] = std::uint32_t(entry[2]) << 16 | std::uint32_t(entry[1]) << 8 | entry[0];
    }
    Pixels->Rows = stored.Rows;
    Pixels->Mapping = std::move(mapping);
}

} // namespace tavrel
