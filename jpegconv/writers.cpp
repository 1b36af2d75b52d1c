// BMP and Targa output writers.
#include "jpegconv/writers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#include "jpegconv/conversion.h"
#include "jpegconv/convert.h"

namespace tavrel {

namespace {

j_common_ptr Common(j_decompress_ptr Object) {
    return reinterpret_cast<j_common_ptr>(Object);
}

void Put16(unsigned char* At, std::uint32_t Value) {
    At[0] = static_cast<unsigned char>(Value);
    At[1] = static_cast<unsigned char>(Value >> 8);
}

void Put32(unsigned char* At, std::uint32_t Value) {
    Put16(At, Value);
    Put16(At + 2, Value >> 16);
}

void WriteBytes(j_decompress_ptr Object, std::FILE* File, const void* Data, std::size_t Length,
                int FailureCode) {
    if (std::fwrite(Data, 1, Length, File) != Length)
        FailConversion(Object, FailureCode);
}

void DoNothing(j_decompress_ptr, OutputWriter*) {}

// ---- Memory check ------------------------------------------------------------------------

std::uint64_t AddressSpaceInUse() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (length <= 0)
        return 0;
    std::uint64_t pages = 0;
    for (ssize_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + static_cast<std::uint64_t>(text[i] - '0');
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// What the machine can give this process: its physical memory, and no more than what is left
// below its address-space limit.
std::uint64_t MemoryAvailable() {
    std::uint64_t available = UINT64_MAX;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        available = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const std::uint64_t used = AddressSpaceInUse();
        const std::uint64_t room = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
        available = std::min(available, room);
    }
    return available;
}

// ---- BMP ---------------------------------------------------------------------------------

BmpWriter* AsBmp(OutputWriter* Writer) {
    return reinterpret_cast<BmpWriter*>(Writer);
}

std::uint64_t HeaderSize(const BmpWriter* Writer);

} // namespace

// A batch's rows, for the job's observer.
struct ObservedRows {
    int Top;
    int Count;
    std::size_t Stride;
};

namespace {

// Rows go straight into the file, in batches of rows that lie together in it: BMP rows are
// stored bottom row first, so a batch of rows decoded top down fills its buffer from the end.
// No buffer of the whole picture is made: its fresh pages, which the system zeroes before it
// hands them out, cost as much as the decoding itself.
JDIMENSION BatchHeight(const BmpWriter* Writer, JDIMENSION FirstRow, JDIMENSION PictureHeight) {
    return std::min(Writer->BatchRows, PictureHeight - FirstRow);
}

JSAMPROW BatchSlot(const BmpWriter* Writer, JDIMENSION Row, JDIMENSION PictureHeight) {
    const JDIMENSION height = BatchHeight(Writer, Writer->BatchFirstRow, PictureHeight);
    return Writer->Batch + std::size_t(height - 1 - (Row - Writer->BatchFirstRow)) * Writer->RowWidth;
}

void StartBmp(j_decompress_ptr Object, OutputWriter* Base) {
    BmpWriter* writer = AsBmp(Base);
    writer->BatchFirstRow = 0;
    Base->RowBuffer[0] = BatchSlot(writer, 0, Object->output_height);
}

void WriteAt(j_decompress_ptr Object, int Descriptor, const unsigned char* Data, std::size_t Length,
             std::uint64_t Offset) {
    while (Length > 0) {
        const ssize_t written = ::pwrite(Descriptor, Data, Length, static_cast<off_t>(Offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            FailConversion(Object, MsgOutputWriteError);
        Data += written;
        Length -= static_cast<std::size_t>(written);
        Offset += static_cast<std::uint64_t>(written);
    }
}

} // namespace

// The rows of a large picture are written out on a thread of their own while the next batch is
// decoded, so that copying them into the file's pages costs the decoding nothing. One batch is
// written at a time; the conversion waits for it before it reuses its buffer and before it ends.
// The job's observer sees each batch here once it is written.
struct RowWriter {
    int Descriptor = -1;
    ConvertedRowObserver* Observer = nullptr;
    std::mutex Lock;
    std::condition_variable Changed;
    const unsigned char* Data = nullptr; // the batch being written, null when idle
    std::size_t Length = 0;
    std::uint64_t At = 0;
    ObservedRows Seen{};
    bool Failed = false;
    bool Stopping = false;
    MemorySpan Prefault[MAX_COMPONENTS]; // to fault in before the first batch
    int PrefaultCount = 0;
    std::atomic<bool> PrefaultDone{false}; // a batch or the end came: the faulting stops
    std::thread Thread;

    void Run() {
        std::unique_lock<std::mutex> hold(Lock);
        for (;;) {
            Changed.wait(hold, [this] { return Data != nullptr || Stopping || PrefaultCount > 0; });
            if (Data == nullptr && !Stopping && PrefaultCount > 0) {
                MemorySpan spans[MAX_COMPONENTS];
                const int count = PrefaultCount;
                std::copy(Prefault, Prefault + count, spans);
                PrefaultCount = 0;
                hold.unlock();
                FaultIn(spans, count);
                hold.lock();
                continue;
            }
            if (Data == nullptr)
                return;
            const unsigned char* data = Data;
            std::size_t length = Length;
            std::uint64_t at = At;
            const ObservedRows seen = Seen;
            const unsigned char* const batch = Data;
            hold.unlock();
            bool failed = false;
            while (length > 0 && !failed) {
                const ssize_t written = ::pwrite(Descriptor, data, length, static_cast<off_t>(at));
                if (written < 0 && errno == EINTR)
                    continue;
                failed = written <= 0;
                if (!failed) {
                    data += written;
                    length -= static_cast<std::size_t>(written);
                    at += static_cast<std::uint64_t>(written);
                }
            }
            if (!failed && Observer != nullptr)
                Observer->Rows(seen.Top, seen.Count, batch, seen.Stride);
            hold.lock();
            Failed = Failed || failed;
            Data = nullptr;
            Changed.notify_all();
        }
    }

    // Maps the spans' pages, a stretch of each in turn from their ends, where the decoder is
    // last to come, until a batch or the end comes. MADV_POPULATE_WRITE only maps pages, it
    // never changes what they hold, so it may meet the decoder's own writes anywhere.
    void FaultIn(const MemorySpan* Spans, int Count) {
        constexpr std::uintptr_t page = 4096;
        constexpr std::size_t stretch = std::size_t(2) << 20;
        std::size_t longest = 0;
        for (int i = 0; i < Count; ++i)
            longest = std::max(longest, Spans[i].Length);
        const std::size_t steps = (longest + stretch - 1) / stretch;
        for (std::size_t step = 0; step < steps; ++step) {
            for (int i = 0; i < Count; ++i) {
                if (PrefaultDone.load(std::memory_order_relaxed))
                    return;
                const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(Spans[i].Begin);
                const std::size_t length = Spans[i].Length;
                const std::uintptr_t high = begin + length - length / steps * step;
                const std::uintptr_t low = step + 1 == steps ? begin : high - length / steps;
                const std::uintptr_t from = (low + page - 1) & ~(page - 1);
                const std::uintptr_t to = high & ~(page - 1);
                if (from < to
                    && ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0
                    && errno == EINVAL)
                    return; // a kernel before 5.14
            }
        }
    }

    // Waits until the batch before is written; false when a write failed.
    bool WaitIdle() {
        std::unique_lock<std::mutex> hold(Lock);
        Changed.wait(hold, [this] { return Data == nullptr; });
        return !Failed;
    }

    void Write(const unsigned char* Batch, std::size_t Bytes, std::uint64_t Offset, ObservedRows Rows) {
        std::lock_guard<std::mutex> hold(Lock);
        Data = Batch;
        Length = Bytes;
        At = Offset;
        Seen = Rows;
        PrefaultDone = true;
        Changed.notify_all();
    }
};

void PrefaultBeforeRows(ConversionJob& Job, const MemorySpan* Spans, int Count) {
    RowWriter* writer = Job.Rows;
    if (writer == nullptr || Count <= 0)
        return;
    std::lock_guard<std::mutex> hold(writer->Lock);
    writer->PrefaultCount = std::min(Count, int(MAX_COMPONENTS));
    std::copy(Spans, Spans + writer->PrefaultCount, writer->Prefault);
    writer->Changed.notify_all();
}

void StopRowWriter(ConversionJob& Job) {
    RowWriter* writer = Job.Rows;
    if (writer == nullptr)
        return;
    Job.Rows = nullptr;
    {
        std::lock_guard<std::mutex> hold(writer->Lock);
        writer->Stopping = true;
        writer->PrefaultDone = true;
        writer->Changed.notify_all();
    }
    writer->Thread.join(); // after its last write: the batch's memory goes with the job
    delete writer;
}

namespace {

void WriteBatch(j_decompress_ptr Object, BmpWriter* Writer, std::size_t Bytes, std::uint64_t At,
                ObservedRows Seen) {
    ConversionJob& job = JobOf(Object);
    RowWriter* rows = job.Rows;
    if (rows == nullptr) {
        WriteAt(Object, ::fileno(Writer->Pub.File), Writer->Batch, Bytes, At);
        if (job.Observer != nullptr)
            job.Observer->Rows(Seen.Top, Seen.Count, Writer->Batch, Seen.Stride);
        return;
    }
    if (!rows->WaitIdle())
        FailConversion(Object, MsgOutputWriteError);
    rows->Write(Writer->Batch, Bytes, At, Seen);
    std::swap(Writer->Batch, Writer->SpareBatch);
}

void StoreRows(j_decompress_ptr Object, OutputWriter* Base, JDIMENSION Count) {
    if (Count == 0)
        return;
    BmpWriter* writer = AsBmp(Base);
    const JDIMENSION height = Object->output_height;
    std::memset(Base->RowBuffer[0] + writer->DataWidth, 0, writer->FillBytes);
    const JDIMENSION row = writer->NextStoreRow++;
    const JDIMENSION first = writer->BatchFirstRow;
    const JDIMENSION batch = BatchHeight(writer, first, height);
    if (row + 1 == first + batch) {
        // The batch's rows are rows height - first - batch to height - first - 1 of the file.
        const std::uint64_t at =
            HeaderSize(writer) + std::uint64_t(height - first - batch) * writer->RowWidth;
        WriteBatch(Object, writer, std::size_t(batch) * writer->RowWidth, at,
                   {static_cast<int>(first), static_cast<int>(batch), writer->RowWidth});
        writer->BatchFirstRow = row + 1;
    }
    if (writer->NextStoreRow < height)
        Base->RowBuffer[0] = BatchSlot(writer, writer->NextStoreRow, height);
}

// The palette of an 8-bit picture, blue, green, red and 0 per entry: the quantizer's colours
// (the entries after them black) or, without one, the 256 grey levels.
void FillBmpPalette(j_decompress_ptr Object, unsigned char* Palette) {
    std::memset(Palette, 0, 256 * 4);
    const JSAMPARRAY map = Object->colormap;
    if (map != nullptr) {
        const int count = Object->actual_number_of_colors;
        if (count > 256)
            FailConversion(Object, MsgTooManyMapEntries, count);
        const bool colour = Object->out_color_components == 3;
        for (int i = 0; i < count; ++i) {
            unsigned char* entry = Palette + i * 4;
            entry[0] = GETJSAMPLE(map[colour ? 2 : 0][i]);
            entry[1] = GETJSAMPLE(map[colour ? 1 : 0][i]);
            entry[2] = GETJSAMPLE(map[0][i]);
        }
    } else {
        for (int i = 0; i < 256; ++i)
            std::memset(Palette + i * 4, i, 3);
    }
}

// The palette as the file holds it: 4 bytes an entry, or 3 in the OS/2 style.
void WriteBmpPalette(j_decompress_ptr Object, BmpWriter* Writer, int EntrySize) {
    const unsigned char* palette = Writer->Store->Palette;
    unsigned char entries[256 * 4];
    for (int i = 0; i < 256; ++i)
        std::memcpy(entries + i * EntrySize, palette + i * 4, static_cast<std::size_t>(EntrySize));
    WriteBytes(Object, Writer->Pub.File, entries, static_cast<std::size_t>(256 * EntrySize),
               MsgOutputWriteError);
}

std::uint32_t PaletteEntries(const BmpWriter* Writer) {
    return Writer->TrueColour ? 0 : 256;
}

std::uint32_t BitsPerPixel(const BmpWriter* Writer) {
    return Writer->TrueColour ? 24 : 8;
}

std::uint64_t HeaderSize(const BmpWriter* Writer) {
    return Writer->Os2Style ? 14 + 12 + 3 * PaletteEntries(Writer)
                            : 14 + 40 + 4 * PaletteEntries(Writer);
}

void FillFileHeader(unsigned char* Block, const BmpWriter* Writer, JDIMENSION Height) {
    const std::uint64_t headerSize = HeaderSize(Writer);
    Block[0] = 'B';
    Block[1] = 'M';
    Put32(Block + 2, static_cast<std::uint32_t>(headerSize + std::uint64_t(Writer->RowWidth) * Height));
    Put32(Block + 10, static_cast<std::uint32_t>(headerSize));
}

void WriteWindowsHeader(j_decompress_ptr Object, BmpWriter* Writer) {
    unsigned char fileHeader[14] = {};
    unsigned char infoHeader[40] = {};
    FillFileHeader(fileHeader, Writer, Object->output_height);
    Put32(infoHeader + 0, 40);
    Put32(infoHeader + 4, Object->output_width);
    Put32(infoHeader + 8, Object->output_height);
    Put16(infoHeader + 12, 1);
    Put16(infoHeader + 14, BitsPerPixel(Writer));
    if (Object->density_unit == 2) { // dots per centimetre
        Put32(infoHeader + 24, std::uint32_t(Object->X_density) * 100);
        Put32(infoHeader + 28, std::uint32_t(Object->Y_density) * 100);
    }
    Put32(infoHeader + 32, PaletteEntries(Writer));
    WriteBytes(Object, Writer->Pub.File, fileHeader, sizeof fileHeader, MsgShortHeaderWrite);
    WriteBytes(Object, Writer->Pub.File, infoHeader, sizeof infoHeader, MsgShortHeaderWrite);
    if (PaletteEntries(Writer) == 256)
        WriteBmpPalette(Object, Writer, 4);
}

void WriteOs2Header(j_decompress_ptr Object, BmpWriter* Writer) {
    unsigned char fileHeader[14] = {};
    unsigned char coreHeader[12] = {};
    FillFileHeader(fileHeader, Writer, Object->output_height);
    Put32(coreHeader + 0, 12);
    Put16(coreHeader + 4, Object->output_width);
    Put16(coreHeader + 6, Object->output_height);
    Put16(coreHeader + 8, 1);
    Put16(coreHeader + 10, BitsPerPixel(Writer));
    WriteBytes(Object, Writer->Pub.File, fileHeader, sizeof fileHeader, MsgShortHeaderWrite);
    WriteBytes(Object, Writer->Pub.File, coreHeader, sizeof coreHeader, MsgShortHeaderWrite);
    if (PaletteEntries(Writer) == 256)
        WriteBmpPalette(Object, Writer, 3);
}

// The rows as the file holds them, mapped read-only for a caller that wants the pixels: they are
// in memory already, in the file's pages, and reading the file back would copy them into fresh
// memory.
void MapStoredRows(j_decompress_ptr Object, BmpWriter* Writer) {
    StoredPicture& store = *Writer->Store;
    if (!store.Wanted)
        return;
    const std::size_t length =
        static_cast<std::size_t>(HeaderSize(Writer) + std::uint64_t(Writer->RowWidth) * Object->output_height);
    void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, ::fileno(Writer->Pub.File), 0);
    if (base == MAP_FAILED)
        return; // the pixels are then read from the file
    store.MapBase = base;
    store.MapLength = length;
    store.Rows = static_cast<const unsigned char*>(base) + HeaderSize(Writer);
}

// The header last: the rows before it are in place by now.
void FinishBmp(j_decompress_ptr Object, OutputWriter* Base) {
    BmpWriter* writer = AsBmp(Base);
    if (JobOf(Object).Rows != nullptr) {
        const bool written = JobOf(Object).Rows->WaitIdle();
        StopRowWriter(JobOf(Object));
        if (!written)
            FailConversion(Object, MsgOutputWriteError);
    }
    if (!writer->TrueColour)
        FillBmpPalette(Object, writer->Store->Palette);
    if (writer->Os2Style)
        WriteOs2Header(Object, writer);
    else
        WriteWindowsHeader(Object, writer);
    if (std::fflush(Base->File) != 0)
        FailConversion(Object, MsgOutputWriteError);
    MapStoredRows(Object, writer);
}

// A picture whose stored rows the machine cannot hold is refused before any of it is reserved,
// and so is one whose size the BMP headers cannot express.
void CheckBmpFits(j_decompress_ptr Object, const BmpWriter* Writer) {
    const std::uint64_t stored = std::uint64_t(Writer->RowWidth) * Object->output_height;
    const bool headerOverflows =
        HeaderSize(Writer) + stored > UINT32_MAX
        || (Writer->Os2Style && (Object->output_width > 0xFFFF || Object->output_height > 0xFFFF));
    if (headerOverflows)
        FailConversion(Object, MsgTooLargeForBmp);
    if (HeaderSize(Writer) + stored > MaxBitmapBytes)
        FailConversion(Object, MsgBitmapTooLarge);
    if (stored > MemoryAvailable())
        FailConversion(Object, MsgTooLargeForMemory);
}

// ---- Targa -------------------------------------------------------------------------------

TargaWriter* AsTarga(OutputWriter* Writer) {
    return reinterpret_cast<TargaWriter*>(Writer);
}

void WriteTargaRow(j_decompress_ptr Object, TargaWriter* Writer, const JSAMPLE* Row) {
    WriteBytes(Object, Writer->Pub.File, Row, Writer->RowBytes, MsgOutputWriteError);
}

void WritePlainTargaRows(j_decompress_ptr Object, OutputWriter* Base, JDIMENSION Count) {
    TargaWriter* writer = AsTarga(Base);
    for (JDIMENSION r = 0; r < Count; ++r) {
        std::memcpy(writer->OutRow, Base->RowBuffer[r], writer->RowBytes);
        WriteTargaRow(Object, writer, writer->OutRow);
    }
}

void WriteSwappedTargaRows(j_decompress_ptr Object, OutputWriter* Base, JDIMENSION Count) {
    TargaWriter* writer = AsTarga(Base);
    const JDIMENSION width = Object->output_width;
    for (JDIMENSION r = 0; r < Count; ++r) {
        const JSAMPLE* in = Base->RowBuffer[r];
        JSAMPLE* out = writer->OutRow;
        for (JDIMENSION x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        WriteTargaRow(Object, writer, writer->OutRow);
    }
}

// Grey output through a quantizer: the file holds the grey levels, not the indexes.
void WriteMappedGreyTargaRows(j_decompress_ptr Object, OutputWriter* Base, JDIMENSION Count) {
    TargaWriter* writer = AsTarga(Base);
    const JSAMPROW levels = Object->colormap[0];
    for (JDIMENSION r = 0; r < Count; ++r) {
        const JSAMPLE* in = Base->RowBuffer[r];
        for (JDIMENSION x = 0; x < writer->RowBytes; ++x)
            writer->OutRow[x] = levels[GETJSAMPLE(in[x])];
        WriteTargaRow(Object, writer, writer->OutRow);
    }
}

void WriteTargaHeader(j_decompress_ptr Object, TargaWriter* Writer, int MapLength) {
    unsigned char header[18] = {};
    const bool grey = Object->out_color_space == JCS_GRAYSCALE;
    if (MapLength > 0) {
        header[1] = 1;
        Put16(header + 5, static_cast<std::uint32_t>(MapLength));
        header[7] = 24;
    }
    header[2] = grey ? 3 : MapLength > 0 ? 1 : 2;
    Put16(header + 12, Object->output_width);
    Put16(header + 14, Object->output_height);
    header[16] = grey || MapLength > 0 ? 8 : 24;
    header[17] = 0x20; // top row first
    WriteBytes(Object, Writer->Pub.File, header, sizeof header, MsgShortHeaderWrite);
}

void StartTarga(j_decompress_ptr Object, OutputWriter* Base) {
    TargaWriter* writer = AsTarga(Base);
    switch (Object->out_color_space) {
    case JCS_GRAYSCALE:
        WriteTargaHeader(Object, writer, 0);
        Base->WriteRows = Object->quantize_colors ? WriteMappedGreyTargaRows : WritePlainTargaRows;
        break;
    case JCS_RGB:
        if (Object->quantize_colors) {
            const int mapLength = Object->actual_number_of_colors;
            if (mapLength > 256)
                FailConversion(Object, MsgTooManyMapEntries, mapLength);
            WriteTargaHeader(Object, writer, mapLength);
            unsigned char map[256 * 3];
            for (int i = 0; i < mapLength; ++i) {
                map[3 * i + 0] = GETJSAMPLE(Object->colormap[2][i]);
                map[3 * i + 1] = GETJSAMPLE(Object->colormap[1][i]);
                map[3 * i + 2] = GETJSAMPLE(Object->colormap[0][i]);
            }
            WriteBytes(Object, Base->File, map, static_cast<std::size_t>(3 * mapLength),
                       MsgOutputWriteError);
            Base->WriteRows = WritePlainTargaRows;
        } else {
            WriteTargaHeader(Object, writer, 0);
            Base->WriteRows = WriteSwappedTargaRows;
        }
        break;
    default:
        FailConversion(Object, MsgTargaColorSpace);
    }
}

} // namespace

namespace {

// Without a thread to spare the rows are written in turn with the decoding.
void StartRowWriter(j_decompress_ptr Object) {
    ConversionJob& job = JobOf(Object);
    auto* writer = new (std::nothrow) RowWriter();
    if (writer == nullptr)
        return;
    writer->Descriptor = ::fileno(job.OutputFile);
    writer->Observer = job.Observer;
    try {
        writer->Thread = std::thread([writer] { writer->Run(); });
    } catch (...) {
        delete writer;
        return;
    }
    job.Rows = writer;
}

} // namespace

OutputWriter* CreateBmpWriter(j_decompress_ptr Object, bool Os2Style) {
    auto* writer = static_cast<BmpWriter*>(
        (*Object->mem->alloc_small)(Common(Object), JPOOL_IMAGE, sizeof(BmpWriter)));
    std::memset(writer, 0, sizeof *writer);
    writer->Os2Style = Os2Style;
    writer->Pub.BeginImage = StartBmp;
    writer->Pub.WriteRows = StoreRows;
    writer->Pub.EndImage = FinishBmp;
    switch (Object->out_color_space) {
    case JCS_GRAYSCALE: // grey levels, or colour indexes when quantized
        break;
    case JCS_RGB:
        writer->TrueColour = !Object->quantize_colors;
        // BMP keeps blue, green, red: let the decoder's colour conversion deliver that order.
        if (writer->TrueColour)
            Object->out_color_space = JCS_EXT_BGR;
        break;
    default:
        FailConversion(Object, MsgBmpColorSpace);
    }
    jpeg_calc_output_dimensions(Object);
    writer->DataWidth = Object->output_width * static_cast<JDIMENSION>(Object->output_components);
    writer->RowWidth = (writer->DataWidth + 3) & ~JDIMENSION(3);
    writer->FillBytes = writer->RowWidth - writer->DataWidth;
    CheckBmpFits(Object, writer);
    ConversionJob& job = JobOf(Object);
    // Only the rows of a 24-bit Windows file are shown to an observer.
    if (job.Observer != nullptr
        && (Os2Style || !writer->TrueColour
            || !job.Observer->Begin(static_cast<int>(Object->output_width),
                                    static_cast<int>(Object->output_height))))
        job.Observer = nullptr;
    StoredPicture& store = job.Stored;
    constexpr std::size_t batchBytes = std::size_t(1) << 20;
    writer->BatchRows = static_cast<JDIMENSION>(
        std::clamp<std::size_t>(batchBytes / std::max<JDIMENSION>(writer->RowWidth, 1), 1,
                                std::max<JDIMENSION>(Object->output_height, 1)));
    writer->Batch = static_cast<JSAMPLE*>((*Object->mem->alloc_large)(
        Common(Object), JPOOL_IMAGE, std::size_t(writer->BatchRows) * writer->RowWidth));
    // A picture of several batches has its rows written beside the decoding.
    if (writer->BatchRows < Object->output_height) {
        writer->SpareBatch = static_cast<JSAMPLE*>((*Object->mem->alloc_large)(
            Common(Object), JPOOL_IMAGE, std::size_t(writer->BatchRows) * writer->RowWidth));
        StartRowWriter(Object);
    }
    store.RowBytes = writer->RowWidth;
    store.Width = Object->output_width;
    store.Height = Object->output_height;
    store.BitsPerPixel = static_cast<int>(BitsPerPixel(writer));
    writer->Store = &store;
    writer->NextStoreRow = 0;
    writer->Pub.RowBuffer = static_cast<JSAMPARRAY>(
        (*Object->mem->alloc_small)(Common(Object), JPOOL_IMAGE, sizeof(JSAMPROW)));
    writer->Pub.RowBuffer[0] = nullptr; // a stored row once decompression has started
    writer->Pub.RowBufferHeight = 1;
    return &writer->Pub;
}

OutputWriter* CreateTargaWriter(j_decompress_ptr Object) {
    auto* writer = static_cast<TargaWriter*>(
        (*Object->mem->alloc_small)(Common(Object), JPOOL_IMAGE, sizeof(TargaWriter)));
    std::memset(writer, 0, sizeof *writer);
    writer->Pub.BeginImage = StartTarga;
    writer->Pub.WriteRows = WritePlainTargaRows; // chosen for real in StartTarga
    writer->Pub.EndImage = DoNothing;
    jpeg_calc_output_dimensions(Object);
    // The header holds the width and height in 16 bits.
    if (Object->output_width > 0xFFFF || Object->output_height > 0xFFFF)
        FailConversion(Object, MsgTooLargeForTarga);
    writer->RowBytes = Object->output_width * static_cast<JDIMENSION>(Object->output_components);
    if (18 + std::uint64_t(writer->RowBytes) * Object->output_height > MaxBitmapBytes)
        FailConversion(Object, MsgBitmapTooLarge);
    writer->OutRow = static_cast<JSAMPLE*>(
        (*Object->mem->alloc_small)(Common(Object), JPOOL_IMAGE, writer->RowBytes));
    writer->Pub.RowBuffer =
        (*Object->mem->alloc_sarray)(Common(Object), JPOOL_IMAGE, writer->RowBytes, 1);
    writer->Pub.RowBufferHeight = 1;
    return &writer->Pub;
}

} // namespace tavrel
