#include "picture/wallpaper_file.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "picture/bmp_file.h"
#include "platform/files.h"

namespace tavrel {

bool ReadWallpaperFile(const std::string& path, QImage& image) {
  PicturePart part;
  if (!ReadWallpaperPart(path, part, PartChooser())) return false;
  image = std::move(part.Pixels);
  return true;
}

bool ReadWallpaperPart(const std::string& path, PicturePart& part, const PartChooser& Choose) {
  // The bitmap reader takes only a regular file and never waits on the opening; only the other
  // kinds, read whole by a plain open, need the check first.
  if (ReadBmpPart(path, part, Choose) == BmpReadResult::Ok) return true;
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;

  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  const QByteArray format = QImageReader::imageFormat(&buffer);
  if (format != "jpeg" && format != "png") return false;
  QImageReader reader(&buffer, format);
  reader.setAutoTransform(true);  // as photo viewers and desktops show a camera's JPEG
  QImage read = reader.read();
  if (read.isNull()) return false;
  const QSize size = read.size();
  part = PicturePart{std::move(read), QPoint(0, 0), size};
  return true;
}

}  // namespace tavrel
