// The picture kinds that Qt reads for "All Picture Types": the input is a PNG, WebP, GIF or TIFF
// file (or anything else under such a name). A picture that is taken is opaque and within the
// 1 GiB limit, and the 24-bit bitmap file written from it holds the same pixels when read back.
#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/picture_file.h"
#include "picture/bmp_file.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tavrel;
using namespace tavrel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Pictures the limit lets through can still take a gigabyte, more than a fuzzing process has:
  // only small ones are decoded here.
  {
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                               static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QSize claimed = QImageReader(&buffer).size();
    if (claimed.isValid() && static_cast<std::int64_t>(claimed.width()) * claimed.height() > 1 << 22)
      return 0;
  }
  const std::string in = ScratchFile("in.png");
  WriteBytes(in, data, size);
  QImage image;
  if (!DecodeRasterPicture(in, image)) return 0;
  if (image.isNull() || image.format() != QImage::Format_RGB32) Broken("a decoded picture is not opaque RGB32");
  if (static_cast<std::int64_t>(image.width()) * image.height() * 4 > MaxPictureBytes)
    Broken("a decoded picture is larger than the limit");
  // A header can claim less than the picture turns out to be (a GIF's frame inside a far larger
  // screen): writing and comparing hundreds of megapixels would only time the fuzzer out.
  if (static_cast<std::int64_t>(image.width()) * image.height() > 1 << 22) return 0;

  const std::string out = ScratchFile("out.bmp");
  const int fd = open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Broken("the scratch bitmap cannot be created");
  const bool written = WriteBmp24(fd, image);
  close(fd);
  if (!written) Broken("a decoded picture's bitmap could not be written");
  QImage back;
  if (ReadBmpFile(out, back) != BmpReadResult::Ok) Broken("the written bitmap does not read back");
  if (back.size() != image.size()) Broken("the written bitmap has another size");
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((back.pixel(x, y) & 0xffffff) != (image.pixel(x, y) & 0xffffff))
        Broken("the written bitmap holds other pixels");
  return 0;
}
