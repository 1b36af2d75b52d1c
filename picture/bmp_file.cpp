#include "picture/bmp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/memory.h"

namespace tavrel {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool ReadAt(int fd, void* buffer, size_t size, off_t offset) {
  auto* at = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t n = pread(fd, at, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    offset += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads the block of the pixel array that the part's pixels cover into their scan lines. The file
// holds rows of fileStride bytes, bottom row first or top row first, of a picture height rows
// high. Whole rows lie together in the file and are read a batch per call; a narrower block is
// read row by row. A QImage row of these formats is padded to 4 bytes exactly as a BMP row is.
bool ReadBlock(int fd, PicturePart& part, off_t offBits, size_t fileStride, bool bottomUp,
               int height, int bytesPerPixel) {
  QImage& pixels = part.Pixels;
  const int first = part.At.y(), end = first + pixels.height();
  const auto fileRow = [&](int y) { return bottomUp ? height - 1 - y : y; };
  if (pixels.width() < part.Size.width()) {
    const size_t bytes = static_cast<size_t>(pixels.width()) * bytesPerPixel;
    for (int y = first; y < end; ++y) {
      const off_t at = offBits + static_cast<off_t>(fileStride) * fileRow(y) +
                       static_cast<off_t>(part.At.x()) * bytesPerPixel;
      if (!ReadAt(fd, pixels.scanLine(y - first), bytes, at)) return false;
    }
    return true;
  }
  // The wanted rows lie together in the file, from its row begin on.
  const int begin = bottomUp ? height - end : first;
  const int count = end - first;
  off_t offset = offBits + static_cast<off_t>(fileStride) * begin;
  constexpr int Batch = 512;  // well below IOV_MAX
  std::vector<iovec> rows;
  for (int at = begin; at < begin + count; at += Batch) {
    rows.clear();
    for (int i = at; i < std::min(begin + count, at + Batch); ++i) {
      rows.push_back({pixels.scanLine(fileRow(i) - first), fileStride});
    }
    const size_t bytes = fileStride * rows.size();
    const ssize_t n = preadv(fd, rows.data(), static_cast<int>(rows.size()), offset);
    if (n < 0 || static_cast<size_t>(n) != bytes) {
      // Interrupted or short: row by row, which resumes where a read stops.
      for (size_t k = 0; k < rows.size(); ++k) {
        if (!ReadAt(fd, rows[k].iov_base, fileStride, offset + static_cast<off_t>(k * fileStride))) {
          return false;
        }
      }
    }
    offset += static_cast<off_t>(bytes);
  }
  return true;
}

// What the headers of a BMP file say, as far as deciding how to read it needs.
struct BmpLayout {
  uint32_t OffBits = 0;
  uint32_t InfoSize = 0;
  int64_t Width = 0;
  int64_t Height = 0;  // negative: top row first
  uint16_t Planes = 0;
  uint16_t Bits = 0;
  uint32_t Compression = 0;
  uint32_t SizeImage = 0;
  uint32_t Colours = 0;
};

// False when the file does not begin with BMP headers at all.
bool ReadLayout(int fd, off_t fileSize, BmpLayout& layout) {
  unsigned char header[54] = {};
  if (fileSize < 26 || !ReadAt(fd, header, std::min<off_t>(fileSize, sizeof header), 0)) return false;
  if (header[0] != 'B' || header[1] != 'M') return false;
  layout.OffBits = Le32(header + 10);
  layout.InfoSize = Le32(header + 14);
  if (layout.InfoSize == 12) {  // the OS/2 1.x core header
    layout.Width = Le16(header + 18);
    layout.Height = Le16(header + 20);
    layout.Planes = Le16(header + 22);
    layout.Bits = Le16(header + 24);
    return true;
  }
  if (layout.InfoSize < 40 || fileSize < 54) return false;
  layout.Width = static_cast<int32_t>(Le32(header + 18));
  layout.Height = static_cast<int32_t>(Le32(header + 22));
  layout.Planes = Le16(header + 26);
  layout.Bits = Le16(header + 28);
  layout.Compression = Le32(header + 30);
  layout.SizeImage = Le32(header + 34);
  layout.Colours = Le32(header + 46);
  return true;
}

// Headers that describe a picture at all: a known header size, a size of at least one pixel, one
// plane and a depth Windows knows. Qt's reader takes some others and then cannot tell the size of
// what it reads, which leaves pixels it never wrote in the image.
bool Plausible(const BmpLayout& l) {
  const bool knownHeader =
      l.InfoSize == 12 || (l.InfoSize >= 40 && l.InfoSize <= 64) || l.InfoSize == 108 || l.InfoSize == 124;
  const bool knownDepth = l.Bits == 1 || l.Bits == 4 || l.Bits == 8 || l.Bits == 16 || l.Bits == 24 || l.Bits == 32;
  return knownHeader && knownDepth && l.Planes == 1 && l.Width > 0 && l.Height != 0 && l.Height != INT32_MIN;
}

// The bytes a file of this layout must hold: the pixel array whole where its size follows from
// the headers (uncompressed rows), the size the header gives for compressed data.
uint64_t RequiredSize(const BmpLayout& layout) {
  constexpr uint32_t Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3, AlphaBitFields = 6;
  const uint64_t height = static_cast<uint64_t>(layout.Height < 0 ? -layout.Height : layout.Height);
  const uint64_t width = static_cast<uint64_t>(std::max<int64_t>(layout.Width, 0));
  switch (layout.Compression) {
    case Rgb:
    case BitFields:
    case AlphaBitFields: {
      const uint64_t stride = (width * layout.Bits + 31) / 32 * 4;  // below 2^48
      if (height != 0 && stride > (UINT64_MAX - layout.OffBits) / height) return UINT64_MAX;
      return uint64_t(layout.OffBits) + stride * height;
    }
    case Rle8:
    case Rle4:
      return uint64_t(layout.OffBits) + layout.SizeImage;
    default:
      return layout.OffBits;
  }
}

// Reads the picked rows whole into the image's rows, one row each, in the order picked.
bool ReadRows(int fd, QImage& pixels, const std::vector<int>& rows, off_t offBits, size_t fileStride,
              bool bottomUp, int height) {
  for (int i = 0; i < pixels.height(); ++i) {
    const int y = bottomUp ? height - 1 - rows[i] : rows[i];
    if (!ReadAt(fd, pixels.scanLine(i), fileStride, offBits + static_cast<off_t>(fileStride) * y))
      return false;
  }
  return true;
}

// Picked rows that all lie within a picture of the given height.
bool RowsWithin(const std::vector<int>& rows, int height) {
  return std::all_of(rows.begin(), rows.end(), [height](int y) { return y >= 0 && y < height; });
}

// The uncompressed 8-, 24- and 32-bit files with a 40-byte or longer information header, whose
// pixels the file holds whole; false when the file is of another kind, so that Qt's reader gets it.
// With pick, the part is the picked rows whole (At is then meaningless); else the chosen block.
bool ReadPlainBmp(int fd, const BmpLayout& layout, PicturePart& part, const PartChooser& choose,
                  const RowChooser* pick) {
  const BmpLayout& l = layout;
  uint32_t colours = l.Colours;
  if (l.InfoSize < 40 || l.InfoSize > 4096 || l.Planes != 1 || l.Compression != 0) return false;
  if (l.Bits != 8 && l.Bits != 24 && l.Bits != 32) return false;
  if (l.Width <= 0 || l.Height == 0 || l.Height == INT32_MIN) return false;
  const bool bottomUp = l.Height > 0;
  const int width = static_cast<int>(l.Width);
  const int height = static_cast<int>(bottomUp ? l.Height : -l.Height);
  if (width > 1 << 20 || height > 1 << 20) return false;
  const uint64_t stride = (uint64_t(width) * l.Bits / 8 + 3) / 4 * 4;

  QVector<QRgb> palette;
  if (l.Bits == 8) {
    if (colours == 0) colours = 256;
    if (colours > 256) return false;
    const uint64_t paletteAt = 14 + uint64_t(l.InfoSize);
    if (paletteAt + 4 * colours > l.OffBits) return false;
    std::vector<unsigned char> table(4 * colours);
    if (!ReadAt(fd, table.data(), table.size(), static_cast<off_t>(paletteAt))) return false;
    for (uint32_t i = 0; i < colours; ++i) {
      palette.push_back(qRgb(table[4 * i + 2], table[4 * i + 1], table[4 * i]));
    }
  }

  const QImage::Format format = l.Bits == 8    ? QImage::Format_Indexed8
                                : l.Bits == 24 ? QImage::Format_BGR888
                                               : QImage::Format_RGB32;
  const QRect whole(0, 0, width, height);
  QRect block = choose ? choose(whole.size()) & whole : whole;
  if (block.isEmpty()) block = whole;
  std::vector<int> rows;
  if (pick) {
    rows = (*pick)(whole.size());
    if (rows.empty() || !RowsWithin(rows, height)) return false;
    block = QRect(0, 0, width, static_cast<int>(rows.size()));
  }
  PicturePart result{NewImage(block.size(), format), block.topLeft(), whole.size()};
  if (result.Pixels.isNull()) return false;
  if (block.width() == width && uint64_t(result.Pixels.bytesPerLine()) != stride) return false;
  if (l.Bits == 8) {
    // An index past the palette shows black, as the desktop shows it.
    while (palette.size() < 256) palette.push_back(qRgb(0, 0, 0));
    result.Pixels.setColorTable(palette);
  }
  const bool read =
      pick ? ReadRows(fd, result.Pixels, rows, static_cast<off_t>(l.OffBits), stride, bottomUp, height)
           : ReadBlock(fd, result, static_cast<off_t>(l.OffBits), stride, bottomUp, height, l.Bits / 8);
  if (!read) return false;
  if (l.Bits == 32) {
    // The fourth byte of a plain 32-bit pixel is unused (Windows writes 0), not an alpha value;
    // drawn as one, the picture would not show at all.
    for (int y = 0; y < block.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(result.Pixels.scanLine(y));
      for (int x = 0; x < block.width(); ++x) row[x] |= 0xff000000u;
    }
  }
  part = std::move(result);
  return true;
}

// Qt's reader leaves the pixels that run-length data skips (a delta, an early end of line or of
// the bitmap) as the image's fresh memory held them: whatever was on the heap. Given an image of
// the right size and format it reads into that one, so it gets one whose memory is zeroed (index
// 0, or black). calloc's zero pages cost nothing until they are written, as Qt's own image would.
// Within the reader's allocation limit only: beyond it the reader refuses the file anyway.
QImage BlankImageFor(QImageReader& reader) {
  const QSize size = reader.size();
  const QImage::Format format = reader.imageFormat();
  if (!size.isValid() || size.isEmpty() || format == QImage::Format_Invalid) return {};
  const uint64_t stride = (uint64_t(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32 * 4;
  const uint64_t bytes = stride * uint64_t(size.height());
  if (bytes > uint64_t(QImageReader::allocationLimit()) << 20) return {};
  auto* pixels = static_cast<uchar*>(std::calloc(bytes, 1));
  if (!pixels) return {};
  QImage blank(pixels, size.width(), size.height(), static_cast<qsizetype>(stride), format, std::free, pixels);
  if (blank.isNull()) std::free(pixels);
  else if (format == QImage::Format_Indexed8) blank.setColorCount(256);
  return blank;
}

// With Pick, picked tells whether the part holds the picked rows (else the whole picture).
BmpReadResult ReadBmp(const std::string& path, PicturePart& part, const PartChooser& Choose,
                      const RowChooser* Pick = nullptr, bool* picked = nullptr) {
  // Only a regular file is a picture, and opening never waits (a named pipe would, for a writer).
  Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st;
  if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return BmpReadResult::CannotOpen;
  }
  // Only BMP data, and only whole: Qt's reader would take other formats by their content and
  // fill in the missing rows of a short file.
  BmpLayout layout;
  if (!ReadLayout(fd.Get(), st.st_size, layout) || !Plausible(layout) ||
      RequiredSize(layout) > uint64_t(st.st_size)) {
    return BmpReadResult::NotValid;
  }
  if (ReadPlainBmp(fd.Get(), layout, part, Choose, Pick)) {
    if (picked) *picked = Pick != nullptr;
    return BmpReadResult::Ok;
  }
  if (picked) *picked = false;

  QFile file;
  if (!file.open(fd.Get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    return BmpReadResult::CannotOpen;
  }
  fd.Release();
  QImageReader reader(&file, "bmp");
  reader.setAutoDetectImageFormat(false);
  reader.setAutoTransform(false);
  const QSize size(int(layout.Width), int(layout.Height < 0 ? -layout.Height : layout.Height));
  if (reader.size() != size) return BmpReadResult::NotValid;
  QImage read = BlankImageFor(reader);
  if (!reader.read(&read) || read.size() != size || read.isNull() || read.width() <= 0 || read.height() <= 0) {
    return BmpReadResult::NotValid;
  }
  if (read.format() == QImage::Format_Indexed8) {
    // An index past the palette shows black, as the desktop shows it and as the plain reader
    // reads it.
    QVector<QRgb> palette = read.colorTable();
    while (palette.size() < 256) palette.push_back(qRgb(0, 0, 0));
    read.setColorTable(palette);
  }
  part = PicturePart{std::move(read), QPoint(0, 0), size};
  return BmpReadResult::Ok;
}

}  // namespace

BmpReadResult ReadBmpFile(const std::string& path, QImage& image) {
  PicturePart part;
  const BmpReadResult result = ReadBmpPart(path, part, PartChooser());
  if (result == BmpReadResult::Ok) image = std::move(part.Pixels);
  return result;
}

BmpReadResult ReadBmpPart(const std::string& path, PicturePart& part, const PartChooser& Choose) {
  return ReadBmp(path, part, Choose);
}

BmpReadResult ReadBmpRows(const std::string& path, QImage& image, const RowChooser& Choose) {
  PicturePart part;
  bool picked = false;
  const BmpReadResult result = ReadBmp(path, part, PartChooser(), &Choose, &picked);
  if (result != BmpReadResult::Ok) return result;
  if (picked) {
    image = std::move(part.Pixels);
    return result;
  }
  // Read whole: the picked rows are copied out.
  const std::vector<int> rows = Choose(part.Size);
  if (rows.empty() || !RowsWithin(rows, part.Size.height())) return BmpReadResult::NotValid;
  const QImage& whole = part.Pixels;
  QImage copy(whole.width(), static_cast<int>(rows.size()), whole.format());
  if (copy.isNull()) return BmpReadResult::NotValid;
  copy.setColorTable(whole.colorTable());
  for (int i = 0; i < copy.height(); ++i)
    std::memcpy(copy.scanLine(i), whole.constScanLine(rows[i]), static_cast<size_t>(whole.bytesPerLine()));
  image = std::move(copy);
  return result;
}

}  // namespace tavrel
