#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace tavrel {

QImage NewImage(QSize size, QImage::Format format) {
  constexpr size_t HugePage = size_t(2) << 20;
  if (size.isEmpty() || format == QImage::Format_Invalid) return {};
  const int64_t depth = QImage::toPixelFormat(format).bitsPerPixel();
  const int64_t stride = (int64_t(size.width()) * depth + 31) / 32 * 4;  // as QImage pads rows
  const int64_t bytes = stride * size.height();
  if (bytes < int64_t(2 * HugePage)) return QImage(size, format);
  void* pixels = nullptr;
  const size_t rounded = (static_cast<size_t>(bytes) + HugePage - 1) / HugePage * HugePage;
  if (posix_memalign(&pixels, HugePage, rounded) != 0) return {};
  madvise(pixels, rounded, MADV_HUGEPAGE);
  QImage image(static_cast<uchar*>(pixels), size.width(), size.height(), static_cast<qsizetype>(stride),
               format, std::free, pixels);
  if (image.isNull()) std::free(pixels);
  return image;
}

void ReturnFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void KeepLargeBlocksOffTheHeap() {
#ifdef __GLIBC__
  // A fixed threshold also ends glibc's raising of it after each large block.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // One heap for every thread. The conversion's row thread also talks to the X server, and glibc
  // gives a thread that finds the heap busy a heap of its own, which keeps what it touched; the
  // soak's memory grew by a megabyte or two on a loaded machine before this (and a larger band
  // for the stretched copy) was set.
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace tavrel
