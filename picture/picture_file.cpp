#include "picture/picture_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/child_work.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/services.h"

namespace tavrel {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The extension as the file name part's text from its last ".", in lower case; empty without one.
std::string LowerExtension(std::string_view name) {
  const size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot));
  for (char& c : ext) c = LowerAscii(c);
  return ext;
}

constexpr QRgb Background = 0xff000000u | BackgroundColour;

// Lays a pixel of straight alpha on the background.
inline QRgb OnBackground(QRgb pixel) {
  const unsigned a = qAlpha(pixel), b = 255 - a;
  const auto mix = [a, b](unsigned c, unsigned t) { return (c * a + t * b + 127) / 255; };
  return qRgb(static_cast<int>(mix(qRed(pixel), qRed(Background))),
              static_cast<int>(mix(qGreen(pixel), qGreen(Background))),
              static_cast<int>(mix(qBlue(pixel), qBlue(Background))));
}

// The image as opaque Format_RGB32 pixels, transparent ones laid on the background; in place
// wherever Qt can convert in place, since the image may be as large as MaxPictureBytes.
void MakeOpaque(QImage& image) {
  if (image.format() == QImage::Format_Indexed8) {
    QList<QRgb> table = image.colorTable();
    for (QRgb& entry : table) entry = OnBackground(entry);
    image.setColorTable(table);
  } else if (image.hasAlphaChannel()) {
    image.convertTo(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(row[x]) != 255) row[x] = OnBackground(row[x]);
      }
    }
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return;
  }
  if (image.format() != QImage::Format_RGB32) image.convertTo(QImage::Format_RGB32);
}

// Whether a GIF file holds its first frame whole: Qt's reader shows as much of a frame as a file
// cut short still has, which for a damaged file is no picture. Walks the blocks up to the end of
// the first image's data.
bool GifFirstFrameIsWhole(QIODevice& file) {
  const auto skip = [&file](qint64 bytes) {
    return bytes >= 0 && file.seek(file.pos() + bytes) && file.pos() <= file.size();
  };
  const auto byte = [&file](int& value) {
    char c;
    if (!file.getChar(&c)) return false;
    value = static_cast<unsigned char>(c);
    return true;
  };
  const auto subBlocks = [&] {
    for (int size;;) {
      if (!byte(size)) return false;
      if (size == 0) return true;
      if (!skip(size)) return false;
    }
  };
  bool whole = false;
  int packed, introducer;
  if (file.seek(10) && byte(packed) && skip(2 + ((packed & 0x80) ? 3 << ((packed & 7) + 1) : 0))) {
    while (byte(introducer)) {
      if (introducer == 0x21) {
        if (!skip(1) || !subBlocks()) break;
      } else if (introducer == 0x2c) {
        whole = skip(8) && byte(packed) && skip(((packed & 0x80) ? 3 << ((packed & 7) + 1) : 0) + 1) &&
                subBlocks();
        break;
      } else {
        break;
      }
    }
  }
  return file.seek(0) && whole;
}


void PutLe16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void PutLe32(unsigned char* p, std::uint32_t v) {
  PutLe16(p, v);
  PutLe16(p + 2, v >> 16);
}

bool WriteAllAt(int fd, const unsigned char* data, size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

// The page shared with the drawing child: how far it got, and the size it draws at.
struct VectorProgress {
  std::atomic<int> Stage;  // 0 nothing yet, 1 read and sized (drawing), 2 drawn whole
  int Width;
  int Height;
};
constexpr size_t ProgressBytes = 4096;

// In the child: reads the file, sizes the picture to the screen, fills it with the background
// and draws it into the shared pixels.
void DrawInChild(const std::string& path, QSize screen, VectorProgress* progress,
                 unsigned char* pixels) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return;
  QSvgRenderer renderer(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!renderer.isValid()) return;
  const QRectF box = renderer.viewBoxF();
  if (!(box.width() > 0) || !(box.height() > 0) || !std::isfinite(box.width()) ||
      !std::isfinite(box.height()))
    return;
  const double scale = std::min(screen.width() / box.width(), screen.height() / box.height());
  const int width = std::clamp(static_cast<int>(std::lround(box.width() * scale)), 1, screen.width());
  const int height =
      std::clamp(static_cast<int>(std::lround(box.height() * scale)), 1, screen.height());
  QImage canvas(pixels, width, height, static_cast<qsizetype>(width) * 4, QImage::Format_RGB32);
  canvas.fill(Background);
  progress->Width = width;
  progress->Height = height;
  progress->Stage.store(1);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  renderer.render(&painter, QRectF(0, 0, width, height));
  painter.end();
  progress->Stage.store(2);
}


}  // namespace

PictureKind KindOfPicture(std::string_view name, bool AllTypes) {
  const std::string ext = LowerExtension(name);
  if (ext == ".bmp") return PictureKind::Bitmap;
  if (ext == ".jpg") return PictureKind::Jpeg;
  if (!AllTypes) return PictureKind::None;
  if (ext == ".jpeg" || ext == ".jpe" || ext == ".jfif") return PictureKind::Jpeg;
  if (ext == ".png" || ext == ".webp" || ext == ".gif" || ext == ".tif" || ext == ".tiff")
    return PictureKind::Raster;
  if (ext == ".svg") return PictureKind::Vector;
  return PictureKind::None;
}

void SetPictureAllocationLimit() {
  QImageReader::setAllocationLimit(static_cast<int>(MaxPictureBytes >> 20));
}

bool DecodeRasterPicture(const std::string& path, QImage& image) {
  SetPictureAllocationLimit();
  // Opened by its bytes, and only a regular file: a named pipe would block the reader.
  const int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    close(fd);
    return false;
  }
  // The content decides among the kinds Qt reads for Tavrel; a JPEG file goes only through
  // Tavrel's own conversion, and Qt's other readers are not offered a file named as a picture.
  const QByteArray format = QImageReader::imageFormat(&file);
  if (format != "png" && format != "webp" && format != "gif" && format != "tiff") return false;
  if (format == "gif" && !GifFirstFrameIsWhole(file)) return false;
  QImageReader reader(&file, format);
  reader.setAutoTransform(false);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return false;
  if (static_cast<std::int64_t>(size.width()) * size.height() * 4 > MaxPictureBytes) return false;
  QImage read;
  if (!reader.read(&read) || read.isNull()) return false;
  MakeOpaque(read);
  if (read.isNull()) return false;
  image = std::move(read);
  return true;
}

bool DrawVectorPicture(const std::string& path, QSize Screen, QImage& image) {
  if (Screen.width() <= 0 || Screen.height() <= 0) return false;
  if (const int fd = OpenRegularFile(path); fd >= 0) {
    close(fd);
  } else {
    return false;
  }
  const size_t pixelBytes = static_cast<size_t>(Screen.width()) * Screen.height() * 4;
  const std::shared_ptr<unsigned char> shared =
      RunInChild(ProgressBytes + pixelBytes, VectorDrawMs, [&](unsigned char* block) {
        DrawInChild(path, Screen, new (block) VectorProgress{}, block + ProgressBytes);
      });
  if (!shared) return false;
  const auto* progress = reinterpret_cast<const VectorProgress*>(shared.get());
  const unsigned char* pixels = shared.get() + ProgressBytes;
  const int width = progress->Width, height = progress->Height;
  if (progress->Stage.load() < 1 || width <= 0 || height <= 0 || width > Screen.width() ||
      height > Screen.height())
    return false;
  QImage drawn = NewImage(QSize(width, height), QImage::Format_RGB32);
  if (drawn.isNull()) return false;
  for (int y = 0; y < height; ++y)
    std::memcpy(drawn.scanLine(y), pixels + static_cast<size_t>(y) * width * 4,
                static_cast<size_t>(width) * 4);
  image = std::move(drawn);
  return true;
}

bool Bmp24Header(int Width, int Height, unsigned char (&Header)[54]) {
  const size_t stride = (static_cast<size_t>(Width) * 3 + 3) & ~size_t{3};
  const std::uint64_t dataBytes =
      static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(Height);
  if (dataBytes + 54 > 0xffffffffu) return false;
  std::memset(Header, 0, sizeof Header);
  Header[0] = 'B';
  Header[1] = 'M';
  PutLe32(Header + 2, static_cast<std::uint32_t>(dataBytes + 54));
  PutLe32(Header + 10, 54);
  PutLe32(Header + 14, 40);
  PutLe32(Header + 18, static_cast<std::uint32_t>(Width));
  PutLe32(Header + 22, static_cast<std::uint32_t>(Height));
  PutLe16(Header + 26, 1);
  PutLe16(Header + 28, 24);
  PutLe32(Header + 34, static_cast<std::uint32_t>(dataBytes));
  return true;
}

bool WriteBmp24(int fd, const QImage& image) {
  if (image.format() != QImage::Format_RGB32 || image.isNull()) return false;
  const int width = image.width(), height = image.height();
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  unsigned char header[54];
  if (!Bmp24Header(width, height, header) || !WriteAllAt(fd, header, sizeof header, 0))
    return false;
  // Rows go out in batches of about a megabyte, bottom row first.
  const int batch = static_cast<int>(std::max<size_t>(1, (size_t{1} << 20) / stride));
  std::vector<unsigned char> buffer(stride * static_cast<size_t>(std::min(batch, height)));
  off_t at = 54;
  for (int done = 0; done < height;) {
    const int rows = std::min(batch, height - done);
    for (int r = 0; r < rows; ++r) {
      const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(height - 1 - done - r));
      unsigned char* out = buffer.data() + static_cast<size_t>(r) * stride;
      for (int x = 0; x < width; ++x) {
        const QRgb p = in[x];
        out[3 * x] = static_cast<unsigned char>(p);
        out[3 * x + 1] = static_cast<unsigned char>(p >> 8);
        out[3 * x + 2] = static_cast<unsigned char>(p >> 16);
      }
      std::memset(out + 3 * static_cast<size_t>(width), 0, stride - 3 * static_cast<size_t>(width));
    }
    const size_t bytes = stride * static_cast<size_t>(rows);
    if (!WriteAllAt(fd, buffer.data(), bytes, at)) return false;
    at += static_cast<off_t>(bytes);
    done += rows;
  }
  return true;
}

}  // namespace tavrel
