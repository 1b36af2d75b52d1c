#include "engine/image.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QImageWriter>

#include <cctype>
#include <cstdint>
#include <vector>

#include "engine/state.h"
#include "jpegconv/convert.h"
#include "platform/bmp_file.h"
#include "platform/error.h"
#include "platform/files.h"

namespace tavrel {

namespace {

std::string UpperAscii(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text;
}

// Wraps a POSIX descriptor: paths stay byte strings and never pass through QString.
bool OpenFile(QFile& file, const std::string& path, int flags, QIODevice::OpenMode mode) {
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
    close(fd);
    return false;
  }
  return true;
}

struct Pixel24 {
  uint8_t bytes[3];
};

template <typename Pixel>
void StretchRows(const QImage& source, QImage& dest) {
  const int sw = source.width(), sh = source.height();
  const int dw = dest.width(), dh = dest.height();
  std::vector<int> columns(static_cast<size_t>(dw));
  for (int x = 0; x < dw; ++x) columns[x] = static_cast<int>(int64_t(x) * sw / dw);
  for (int y = 0; y < dh; ++y) {
    const auto* in = reinterpret_cast<const Pixel*>(source.constScanLine(static_cast<int>(int64_t(y) * sh / dh)));
    auto* out = reinterpret_cast<Pixel*>(dest.scanLine(y));
    for (int x = 0; x < dw; ++x) out[x] = in[columns[x]];
  }
}

}  // namespace

PendingBitmap::~PendingBitmap() { DeleteFileQuiet(path_); }

bool PendingBitmap::Commit() {
  if (path_.empty()) return true;
  if (!MoveFileTo(path_, State.PreviewBmpPath)) return false;
  path_.clear();
  return true;
}

bool LoadPicture(const std::string& FileName, std::string& BmpFile, PendingBitmap* Pending) {
  if (!FileExists(FileName)) return false;
  const std::string ext = UpperAscii(ExtractFileExt(FileName));
  BmpFile = FileName;
  bool result = ext == ".BMP";
  if (ext == ".JPG") {
    BmpFile = State.PreviewBmpPath;
    // Converted beside the working bitmap, so that a failure leaves the pixels on show alone.
    PendingBitmap converted;
    converted.path_ = State.PreviewBmpPath + ".new";
    try {
      ConvertJpegToBmp(FileName, converted.path_);
      result = Pending ? true : converted.Commit();
    } catch (...) {
      result = false;
    }
    if (result && Pending) std::swap(Pending->path_, converted.path_);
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
  QImage dest(width, height, input.format());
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
  const std::string temp = Dest + ".new";
  QFile file;
  bool ok = OpenFile(file, temp, O_WRONLY | O_CREAT | O_TRUNC, QIODevice::WriteOnly);
  if (ok) {
    QImageWriter writer(&file, "bmp");
    ok = writer.write(image) && file.flush();
    file.close();
    ok = ok && file.error() == QFileDevice::NoError && MoveFileTo(temp, Dest);
  }
  if (!ok) {
    DeleteFileQuiet(temp);
    throw TavrelError("Cannot create file " + Dest);
  }
}

bool StretchToFile(const std::string& Source, const std::string& Dest, int Width, int Height) {
  QImage source = LoadBitmap(Source);
  SaveBitmap(source.size() == QSize(Width, Height) ? source : StretchBitmap(source, Width, Height),
             Dest);
  return true;
}

}  // namespace tavrel
