// The output writers: BMP (Windows and OS/2 styles) and Targa. Each is created for one
// decompression object after its header has been read and before decompression starts; all
// their memory comes from the object's image pool and goes with it.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "jpegconv/conversion.h"

namespace tavrel {

struct OutputWriter;
using WriterStep = void (*)(j_decompress_ptr Object, OutputWriter* Writer);
using WriterRowsStep = void (*)(j_decompress_ptr Object, OutputWriter* Writer, JDIMENSION Count);

struct OutputWriter {
    std::FILE* File;
    JSAMPARRAY RowBuffer;
    JDIMENSION RowBufferHeight;
    WriterStep BeginImage;
    WriterRowsStep WriteRows;
    WriterStep EndImage;
};

struct BmpWriter {
    OutputWriter Pub; // must stay first
    bool Os2Style;
    bool TrueColour; // 24-bit rows; otherwise one byte per pixel and a palette
    JDIMENSION DataWidth;
    JDIMENSION RowWidth;
    JDIMENSION FillBytes;
    JDIMENSION NextStoreRow;
    JDIMENSION BatchRows;     // rows written to the file at a time
    JDIMENSION BatchFirstRow; // the top row of the batch being decoded
    JSAMPLE* Batch;           // its rows, bottom row first as in the file
    JSAMPLE* SpareBatch;      // the other buffer, while the row writer writes one out
    StoredPicture* Store;     // the job's: the picture's size, palette and, wanted, its rows
};

struct TargaWriter {
    OutputWriter Pub; // must stay first
    JDIMENSION RowBytes;
    JSAMPLE* OutRow;
};

OutputWriter* CreateBmpWriter(j_decompress_ptr Object, bool Os2Style);

// Ends the BMP writer's background row writer of the job, if it has one, once its last write is
// done: on every way out of a conversion, before the output file is closed.
void StopRowWriter(ConversionJob& Job);

struct MemorySpan {
    void* Begin;
    std::size_t Length;
};
// Hands the job's row writer, if it has one, memory that the decoder is about to touch for the
// first time (the coefficients of a picture of many scans), to fault in while it is idle.
void PrefaultBeforeRows(ConversionJob& Job, const MemorySpan* Spans, int Count);
OutputWriter* CreateTargaWriter(j_decompress_ptr Object);

} // namespace tavrel
