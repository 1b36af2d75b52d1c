#include "platform/bmp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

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

// Reads rows first to end (the top row is 0) of the pixel array into the image's scan lines, in
// the file's bottom-up or top-down order, a batch of rows per call. A QImage row of these formats
// is padded to 4 bytes exactly as a BMP row is.
bool ReadRows(int fd, QImage& image, off_t offset, bool bottomUp, int first, int end) {
  const int height = image.height();
  const size_t stride = static_cast<size_t>(image.bytesPerLine());
  // The wanted rows lie together in the file, from its row begin on.
  const int begin = bottomUp ? height - end : first;
  offset += static_cast<off_t>(stride) * begin;
  constexpr int Batch = 512;  // well below IOV_MAX
  std::vector<iovec> rows;
  for (int at = begin; at < begin + (end - first); at += Batch) {
    rows.clear();
    for (int i = at; i < std::min(begin + (end - first), at + Batch); ++i) {
      rows.push_back({image.scanLine(bottomUp ? height - 1 - i : i), stride});
    }
    const size_t bytes = stride * rows.size();
    const ssize_t n = preadv(fd, rows.data(), static_cast<int>(rows.size()), offset);
    if (n < 0 || static_cast<size_t>(n) != bytes) {
      // Interrupted or short: row by row, which resumes where a read stops.
      for (size_t k = 0; k < rows.size(); ++k) {
        if (!ReadAt(fd, rows[k].iov_base, stride, offset + static_cast<off_t>(k * stride))) {
          return false;
        }
      }
    }
    offset += static_cast<off_t>(bytes);
  }
  return true;
}

// The uncompressed files with a 40-byte or longer information header; false when the file is of
// another kind, so that Qt's reader gets it.
bool ReadPlainBmp(int fd, off_t fileSize, QImage& image, const BmpRowChooser& choose) {
  unsigned char header[54];
  if (fileSize < 54 || !ReadAt(fd, header, sizeof header, 0)) return false;
  if (header[0] != 'B' || header[1] != 'M') return false;
  const uint32_t offBits = Le32(header + 10);
  const uint32_t infoSize = Le32(header + 14);
  const int32_t width = static_cast<int32_t>(Le32(header + 18));
  const int32_t rawHeight = static_cast<int32_t>(Le32(header + 22));
  const uint16_t planes = Le16(header + 26);
  const uint16_t bits = Le16(header + 28);
  const uint32_t compression = Le32(header + 30);
  uint32_t colours = Le32(header + 46);
  if (infoSize < 40 || infoSize > 4096 || planes != 1 || compression != 0) return false;
  if (bits != 8 && bits != 24 && bits != 32) return false;
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return false;
  const bool bottomUp = rawHeight > 0;
  const int height = bottomUp ? rawHeight : -rawHeight;
  if (width > 1 << 20 || height > 1 << 20) return false;

  const uint64_t stride = (uint64_t(width) * bits / 8 + 3) / 4 * 4;
  if (offBits > uint64_t(fileSize) || stride * height > uint64_t(fileSize) - offBits) return false;

  QVector<QRgb> palette;
  if (bits == 8) {
    if (colours == 0) colours = 256;
    if (colours > 256) return false;
    const uint64_t paletteAt = 14 + uint64_t(infoSize);
    if (paletteAt + 4 * colours > offBits) return false;
    std::vector<unsigned char> table(4 * colours);
    if (!ReadAt(fd, table.data(), table.size(), static_cast<off_t>(paletteAt))) return false;
    for (uint32_t i = 0; i < colours; ++i) {
      palette.push_back(qRgb(table[4 * i + 2], table[4 * i + 1], table[4 * i]));
    }
  }

  const QImage::Format format = bits == 8    ? QImage::Format_Indexed8
                                : bits == 24 ? QImage::Format_BGR888
                                             : QImage::Format_RGB32;
  QImage result(width, height, format);
  if (result.isNull() || uint64_t(result.bytesPerLine()) != stride) return false;
  if (bits == 8) {
    // An index past the palette shows black, as the desktop shows it.
    while (palette.size() < 256) palette.push_back(qRgb(0, 0, 0));
    result.setColorTable(palette);
  }
  BmpRows wanted;
  if (choose) wanted = choose(result.size());
  const int first = std::clamp(wanted.First, 0, height);
  const int end = std::clamp(wanted.End, first, height);
  if (!ReadRows(fd, result, static_cast<off_t>(offBits), bottomUp, first, end)) return false;
  image = std::move(result);
  return true;
}

}  // namespace

BmpReadResult ReadBmpFile(const std::string& path, QImage& image) {
  return ReadBmpFile(path, image, BmpRowChooser());
}

BmpReadResult ReadBmpFile(const std::string& path, QImage& image, const BmpRowChooser& Choose) {
  Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    return BmpReadResult::CannotOpen;
  }
  if (S_ISREG(st.st_mode) && ReadPlainBmp(fd.Get(), st.st_size, image, Choose)) {
    return BmpReadResult::Ok;
  }

  QFile file;
  if (!file.open(fd.Get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    return BmpReadResult::CannotOpen;
  }
  fd.Release();
  QImageReader reader(&file, "bmp");
  reader.setAutoTransform(false);
  QImage read = reader.read();
  if (read.isNull() || read.width() <= 0 || read.height() <= 0) return BmpReadResult::NotValid;
  image = std::move(read);
  return BmpReadResult::Ok;
}

}  // namespace tavrel
