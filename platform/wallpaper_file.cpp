/*
 * Offers the file to the BMP reader first and hands whatever that does not accept to Qt, which is
 * allowed to decode only content it recognises as JPEG or PNG.
 */
#include "platform/wallpaper_file.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "platform/bmp_file.h"
#include "platform/files.h"

namespace tavrel {

bool ReadWallpaperFile(const std::string& path, QImage& image, const BmpRowChooser& Choose) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (ReadBmpFile(path, image, Choose) == BmpReadResult::Ok) return true;

  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  // fromRawData does not copy, so bytes must stay alive and unchanged for as long as data, buffer
  // and reader use it.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  const QByteArray format = QImageReader::imageFormat(&buffer);
  if (format != "jpeg" && format != "png") return false;
  QImageReader reader(&buffer, format);
  reader.setAutoTransform(true);  // as photo viewers and desktops show a camera's JPEG
  QImage read = reader.read();
  if (read.isNull()) return false;
  image = std::move(read);
  return true;
}

}  // namespace tavrel
