#include "engine/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageWriter>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <vector>

#include "picture/picture_file.h"
#include "engine/state.h"
#include "jpegconv/convert.h"
#include "picture/wallpaper_file.h"
#include "picture/bmp_file.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "picture/stretch.h"
#include "platform/services.h"

namespace tavrel {

namespace {

struct Pixel24 {
  uint8_t bytes[3];
};

template <typename Pixel>
void StretchRows(const QImage& source, QImage& dest) {
  const int sw = source.width(), sh = source.height();
  const int dw = dest.width(), dh = dest.height();
  const std::vector<int> columns = StretchPicks(sw, dw);
  for (int y = 0; y < dh; ++y) {
    const auto* in = reinterpret_cast<const Pixel*>(source.constScanLine(StretchPick(y, sh, dh)));
    auto* out = reinterpret_cast<Pixel*>(dest.scanLine(y));
    for (int x = 0; x < dw; ++x) out[x] = in[columns[x]];
  }
}

// The converted pixels as an image over the file's own mapped rows, without a copy. The file
// holds its rows bottom row first, so the image shows the picture upside down.
QImage UpsideDownImageOf(ConvertedPixels pixels) {
  if (!pixels.Rows || (pixels.BitsPerPixel != 24 && pixels.BitsPerPixel != 8)) return {};
  auto* keep = new std::shared_ptr<void>(std::move(pixels.Mapping));
  QImage image(pixels.Rows, pixels.Width, pixels.Height, static_cast<qsizetype>(pixels.RowBytes),
               pixels.BitsPerPixel == 24 ? QImage::Format_BGR888 : QImage::Format_Indexed8,
               [](void* mapping) { delete static_cast<std::shared_ptr<void>*>(mapping); }, keep);
  if (image.isNull()) {
    delete keep;
    return image;
  }
  if (pixels.BitsPerPixel == 8) {
    QList<QRgb> table;
    for (std::uint32_t rgb : pixels.Palette) table.push_back(0xff000000u | rgb);
    image.setColorTable(table);
  }
  return image;
}

// The rows of a 24-bit bitmap file that WriteBmp24 wrote, as an image over the file mapped
// read-only: the picture upside down, as the file holds it. Null when it cannot be mapped.
QImage UpsideDownImageOfFile(int fd, int width, int height) {
  constexpr size_t HeaderBytes = 54;
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  auto mapping = MapFileReadOnly(fd, HeaderBytes + stride * static_cast<size_t>(height));
  if (!mapping) return {};
  const unsigned char* rows = mapping.get() + HeaderBytes;
  auto* keep = new std::shared_ptr<const unsigned char>(std::move(mapping));
  QImage image(rows, width, height, static_cast<qsizetype>(stride), QImage::Format_BGR888,
               [](void* held) { delete static_cast<std::shared_ptr<const unsigned char>*>(held); },
               keep);
  if (image.isNull()) delete keep;
  return image;
}

}  // namespace

PendingBitmap::~PendingBitmap() { Drop(); }

void PendingBitmap::Drop() {
  if (!path_.empty()) DeleteFileQuiet(path_);
  if (fd_ >= 0) close(fd_);
  path_.clear();
  fd_ = -1;
  pixels_ = QImage();
}

bool PendingBitmap::Commit() {
  if (path_.empty()) return true;
  if (!MoveTempFileOver(path_, State.PreviewBmpPath)) return false;
  path_.clear();
  Drop();
  return true;
}

bool DecodeToPending(const std::string& FileName, PictureKind kind, PendingBitmap& decoded,
                     bool commit) {
  // As a converted JPEG: the pixels become a bitmap file beside the working bitmap, and take its
  // name only once the preview has succeeded.
  decoded.Drop();
  QImage pixels;
  const bool read = kind == PictureKind::Vector
                        ? DrawVectorPicture(FileName, [] {
                            const ScreenSize screen = Os().PrimaryScreenSize();
                            return QSize(screen.Width, screen.Height);
                          }(), pixels)
                        : DecodeRasterPicture(FileName, pixels);
  if (!read) return false;
  decoded.fd_ = CreateTempBeside(State.PreviewBmpPath, decoded.path_);
  if (decoded.fd_ < 0 || !WriteBmp24(decoded.fd_, pixels)) {
    decoded.Drop();
    return false;
  }
  if (commit) return decoded.Commit();
  // As a converted JPEG's: the file's own rows, mapped, bottom row first.
  decoded.pixels_ = UpsideDownImageOfFile(decoded.fd_, pixels.width(), pixels.height());
  return true;
}

bool LoadPicture(const std::string& FileName, std::string& BmpFile, PendingBitmap* Pending,
                 bool AllTypes, ConvertedRowObserver* Observer) {
  if (!FileExists(FileName)) return false;
  const PictureKind kind = KindOfPicture(FileName, AllTypes);
  BmpFile = FileName;
  bool result = kind == PictureKind::Bitmap;
  if (kind == PictureKind::Raster || kind == PictureKind::Vector) {
    BmpFile = State.PreviewBmpPath;
    PendingBitmap local;
    return DecodeToPending(FileName, kind, Pending ? *Pending : local, !Pending);
  }
  if (kind == PictureKind::Jpeg) {
    BmpFile = State.PreviewBmpPath;
    // Converted beside the working bitmap, so that a failure leaves the pixels on show alone.
    PendingBitmap local;
    PendingBitmap& converted = Pending ? *Pending : local;
    converted.Drop();
    converted.fd_ = CreateTempBeside(State.PreviewBmpPath, converted.path_);
    ConvertedPixels pixels;
    try {
      result = converted.fd_ >= 0;
      if (result)
        ConvertJpegToBmp(FileName, converted.path_, State.Conversion, Pending ? &pixels : nullptr,
                         Observer);
    } catch (...) {
      result = false;
    }
    if (!result) {
      converted.Drop();
    } else if (!Pending) {
      result = converted.Commit();
    } else {
      converted.pixels_ = UpsideDownImageOf(std::move(pixels));
    }
  }
  return result;
}

QImage LoadBitmap(const std::string& path) {
  QImage image;
  switch (ReadBmpFile(path, image)) {
    case BmpReadResult::Ok: return image;
    case BmpReadResult::CannotOpen: throw TavrelError("Cannot open file " + path);
    default: throw TavrelError("Bitmap image is not valid");
  }
}

QImage StretchBitmap(const QImage& source, int width, int height) {
  if (width <= 0 || height <= 0 || source.isNull()) {
    throw TavrelError("Bitmap image is not valid");
  }
  QImage input = source;
  if (input.format() == QImage::Format_Mono || input.format() == QImage::Format_MonoLSB) {
    input = input.convertToFormat(QImage::Format_Indexed8);
  } else if (input.format() != QImage::Format_Indexed8 && input.format() != QImage::Format_BGR888 &&
             input.depth() != 32) {
    input = input.convertToFormat(QImage::Format_RGB32);
  }
  QImage dest = NewImage(QSize(width, height), input.format());
  if (dest.isNull()) throw TavrelError("Out of memory");
  if (input.format() == QImage::Format_Indexed8) {
    dest.setColorTable(input.colorTable());
    StretchRows<uint8_t>(input, dest);
  } else if (input.format() == QImage::Format_BGR888) {
    StretchRows<Pixel24>(input, dest);
  } else {
    StretchRows<uint32_t>(input, dest);
  }
  return dest;
}

void SaveBitmap(const QImage& image, const std::string& Dest) {
  std::string temp;
  const int fd = CreateTempBeside(Dest, temp);
  QFile file;
  bool ok = fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
  if (ok) {
    QImageWriter writer(&file, "bmp");
    // Renamed while still open, so that the start-up sweep never sees it unlocked.
    ok = writer.write(image) && file.flush() && MoveFileTo(temp, Dest);
    file.close();
  }
  if (!ok && !temp.empty()) DeleteFileQuiet(temp);
  if (fd >= 0) close(fd);
  if (!ok) throw TavrelError("Cannot create file " + Dest);
}

bool LinkUnscaledCopy(const std::string& Source, const std::string& Dest, int Width, int Height) {
  const int fd = open(Source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  unsigned char header[54];
  struct stat info;
  const bool read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
                    pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
  close(fd);
  if (!read) return false;
  const auto le = [&header](int at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | header[at + i];
    return value;
  };
  const uint32_t bits = le(28, 2), offBits = le(10, 4), colours = le(46, 4);
  const uint64_t rowBytes = (uint64_t(Width) * bits / 8 + 3) & ~uint64_t(3);
  const bool plain = header[0] == 'B' && header[1] == 'M' && le(14, 4) == 40 &&
                     le(18, 4) == uint32_t(Width) && le(22, 4) == uint32_t(Height) &&
                     le(26, 2) == 1 && le(30, 4) == 0 &&
                     ((bits == 24 && colours == 0) || (bits == 8 && (colours == 0 || colours == 256))) &&
                     offBits >= 54 && uint64_t(info.st_size) >= offBits + rowBytes * uint64_t(Height);
  return plain && Width > 0 && Height > 0 && link(Source.c_str(), Dest.c_str()) == 0;
}

namespace {

bool ReadAll(int fd, unsigned char* data, size_t length, uint64_t at) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = pread(fd, data + done, length - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One row of the nearest-neighbour stretch of a plain 24-bit picture (its padding zero) from
// its source row, as StretchBitmap makes it.
void StretchRow(const unsigned char* source, const std::vector<int>& columns, unsigned char* to,
                size_t outStride) {
  const size_t width = columns.size();
  for (size_t x = 0; x < width; ++x) std::memcpy(to + 3 * x, source + 3 * size_t(columns[x]), 3);
  std::memset(to + 3 * width, 0, outStride - 3 * width);
}

// The stretch of a plain 24-bit bitmap file (uncompressed, bottom row first), row by row from
// file to file: the rows of the copy are picked and their pixels dropped or repeated as
// StretchBitmap does, with one source row and a megabyte of the copy in memory at a time instead
// of the picture and its copy. False, with Dest untouched, for any other file or on failure.
bool StretchPlainBitmapFile(const std::string& Source, const std::string& Dest, int Width, int Height) {
  if (Width <= 0 || Height <= 0) return false;
  const int in = open(Source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (in < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closeIn{in};
  unsigned char h[54];
  struct stat info;
  if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode) || !ReadAll(in, h, sizeof h, 0)) return false;
  const auto le = [&h](int at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | h[at + i];
    return value;
  };
  const uint32_t sw = le(18, 4), sh = le(22, 4), offBits = le(10, 4);
  if (h[0] != 'B' || h[1] != 'M' || le(14, 4) != 40 || le(26, 2) != 1 || le(28, 2) != 24 ||
      le(30, 4) != 0 || sw == 0 || sh == 0 || sw > 65535 || sh > 65535 || offBits < 54)
    return false;
  const uint64_t inStride = (uint64_t(sw) * 3 + 3) & ~uint64_t(3);
  if (uint64_t(info.st_size) < offBits + inStride * sh) return false;

  const size_t outStride = (size_t(Width) * 3 + 3) & ~size_t(3);
  unsigned char header[54];
  if (!Bmp24Header(Width, Height, header)) return false;

  const std::vector<int> columns = StretchPicks(sw, Width);
  std::vector<unsigned char> row(inStride);
  const size_t batchRows = std::max<size_t>(1, (size_t(1) << 20) / outStride);
  std::vector<unsigned char> batch(batchRows * outStride);

  std::string temp;
  const int out = CreateTempBeside(Dest, temp);
  if (out < 0) return false;
  bool ok = WriteAll(out, header, sizeof header);
  int loaded = -1;  // the source row in row, from the top
  size_t filled = 0;
  // The copy's rows in the file's order, bottom row first.
  for (int y = Height - 1; ok && y >= 0; --y) {
    const int sy = StretchPick(y, sh, Height);
    if (sy != loaded) {
      ok = ReadAll(in, row.data(), row.size(), offBits + uint64_t(sh - 1 - uint32_t(sy)) * inStride);
      loaded = sy;
    }
    StretchRow(row.data(), columns, batch.data() + filled * outStride, outStride);
    if (++filled == batchRows || y == 0) {
      ok = ok && WriteAll(out, batch.data(), filled * outStride);
      filled = 0;
    }
  }
  // Renamed while still open, so that the start-up sweep never sees it unlocked.
  ok = ok && MoveFileTo(temp, Dest);
  if (!ok) DeleteFileQuiet(temp);
  close(out);
  return ok;
}

}  // namespace

StretchedCopyRows::StretchedCopyRows(int PictureWidth, int PictureHeight, int Width, int Height,
                                     const std::string& Dest)
    : sw_(static_cast<uint32_t>(PictureWidth)),
      sh_(static_cast<uint32_t>(PictureHeight)),
      width_(Width),
      height_(Height),
      outStride_((size_t(std::max(Width, 0)) * 3 + 3) & ~size_t(3)) {
  unsigned char header[54];
  if (PictureWidth <= 0 || PictureHeight <= 0 || !Bmp24Header(Width, Height, header)) return;
  fd_ = CreateTempBeside(Dest, temp_);
  if (fd_ < 0) return;
  columns_ = StretchPicks(sw_, Width);
  // At least a megabyte, or the whole copy: a band that large comes from its own mapping and goes
  // back whole, where a slightly smaller one would leave a hole in the heap at every install.
  bandRows_ = std::clamp<int>(static_cast<int>(((size_t(1) << 20) + outStride_ - 1) / outStride_), 1,
                              std::max(Height, 1));
  band_.resize(static_cast<size_t>(bandRows_) * outStride_);
  ok_ = WriteAll(fd_, header, sizeof header);
}

StretchedCopyRows::~StretchedCopyRows() {
  if (!temp_.empty()) DeleteFileQuiet(temp_);
  if (fd_ >= 0) close(fd_);
}

void StretchedCopyRows::Rows(int Top, int Count, const unsigned char* BottomFirst, size_t Stride) {
  if (!ok_ || Top != seen_) {
    ok_ = false;
    return;
  }
  seen_ = Top + Count;
  for (; next_ < height_; ++next_) {
    const int sy = StretchPick(next_, sh_, height_);
    if (sy >= Top + Count) break;
    // The band's rows lie bottom row first in the file, as in the band.
    const int bandTop = next_ / bandRows_ * bandRows_;
    const int bandEnd = std::min(bandTop + bandRows_, height_);
    StretchRow(BottomFirst + size_t(Top + Count - 1 - sy) * Stride, columns_,
               band_.data() + size_t(bandEnd - 1 - next_) * outStride_, outStride_);
    if (next_ + 1 == bandEnd) {
      const size_t bytes = size_t(bandEnd - bandTop) * outStride_;
      const off_t at = static_cast<off_t>(54 + size_t(height_ - bandEnd) * outStride_);
      for (size_t done = 0; ok_ && done < bytes;) {
        const ssize_t n = pwrite(fd_, band_.data() + done, bytes - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        ok_ = n > 0;
        if (ok_) done += static_cast<size_t>(n);
      }
    }
  }
}

bool StretchedCopyRows::Commit(const std::string& Dest) {
  if (!ok_ || seen_ != static_cast<int>(sh_) || next_ != height_ || !MoveFileTo(temp_, Dest))
    return false;
  temp_.clear();
  return true;
}

bool StretchToFile(const std::string& Source, const std::string& Dest, int Width, int Height) {
  // Of a bitmap only the rows that the stretch keeps are read (each row of the copy is the row
  // StretchRows takes), so that a photo many times the screen's size costs the screen's rows.
  // A picture no taller than the copy is read whole: picking would repeat its rows, and a short
  // picture of millions of columns would take gigabytes. Stretched, it gives the same rows.
  const auto keptRows = [Height](QSize size) {
    const int count = std::min(std::max(Height, 0), size.height());
    std::vector<int> rows(static_cast<size_t>(count));
    for (int y = 0; y < count; ++y) {
      rows[y] = count == size.height() ? y : StretchPick(y, size.height(), Height);
    }
    return rows;
  };
  if (StretchPlainBitmapFile(Source, Dest, Width, Height)) return true;
  // The user's own wallpaper, stretched when it comes back, can be a JPEG or PNG picture of the
  // desktop's; whatever is neither of those fails as a bitmap does.
  QImage source;
  if (ReadBmpRows(Source, source, keptRows) != BmpReadResult::Ok &&
      !ReadWallpaperFile(Source, source)) {
    source = LoadBitmap(Source);
  }
  SaveBitmap(source.size() == QSize(Width, Height) ? source : StretchBitmap(source, Width, Height),
             Dest);
  return true;
}

}  // namespace tavrel
