#pragma once

#include <QImage>

namespace tavrel {

// A new image of the size and format, uninitialised; null when it cannot be had. A large one's
// memory is asked for in huge pages where the system grants them on request: a picture's pixels
// are touched once, row by row, and small pages' faults would cost as much as the reading.
QImage NewImage(QSize size, QImage::Format format);

// Gives the memory that the allocator holds free back to the system. After a large picture
// has come and gone, glibc keeps tens of megabytes of freed heap resident (its thresholds for
// returning memory grow with the blocks it has seen), which a program that runs for months in
// the tray should not: called at the end of each preview and install.
void ReturnFreeMemory();

// Makes every block of a megabyte or more (a picture's pixels) come from the system and go back
// to it when freed. Left to itself, glibc moves such blocks onto its heap once a larger one has
// been freed, and there the huge-page advice for a picture outlives it: that stretch of heap then
// keeps a whole 2 MB page resident for a few small blocks, now and then, for good. Called once at
// start. Also keeps every thread on the one heap.
void KeepLargeBlocksOffTheHeap();

}  // namespace tavrel
