// The bitmap reading and stretching path: the input is a BMP file. It is read as the preview and
// the root window read it, stretched to a screen-size copy the way installing makes one (whose
// size comes from the input), composed for the root window in the three styles, and the copy
// written and read back must give the same pixels.
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/image.h"
#include "picture/bmp_file.h"
#include "platform/error.h"
#include "platform/wallpaper/x11_wallpaper.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tavrel;
using namespace tavrel::fuzz;

namespace {

std::uint32_t Hash(const std::uint8_t* data, std::size_t size) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

bool SamePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in = ScratchFile("in.bmp");
  const std::string copy = ScratchFile("copy.bmp");
  WriteBytes(in, data, size);

  QImage picture;
  const BmpReadResult read = ReadBmpFile(in, picture);
  if (read == BmpReadResult::CannotOpen) Broken("a regular file could not be opened");
  if (read != BmpReadResult::Ok) {
    try {
      (void)LoadBitmap(in);
      Broken("LoadBitmap accepted what ReadBmpFile refused");
    } catch (const TavrelError&) {
    }
    return 0;
  }
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
    Broken("an empty picture read as valid");

  const std::uint32_t h = Hash(data, size);
  const int width = 1 + static_cast<int>(h % 256);
  const int height = 1 + static_cast<int>((h >> 8) % 192);

  const QImage stretched = StretchBitmap(picture, width, height);
  if (stretched.size() != QSize(width, height)) Broken("the stretched copy has the wrong size");

  for (WallpaperStyle style : {WallpaperStyle::Tiled, WallpaperStyle::Centred, WallpaperStyle::Stretched}) {
    const QImage screen = ComposeRootImage(picture, style, 160 + static_cast<int>(h >> 24), 120);
    if (screen.size() != QSize(160 + static_cast<int>(h >> 24), 120)) Broken("the root image has the wrong size");
  }

  try {
    StretchToFile(in, copy, width, height);
  } catch (const TavrelError&) {
    Broken("a picture that reads could not be stretched into a file");
  }
  QImage back;
  if (ReadBmpFile(copy, back) != BmpReadResult::Ok) Broken("the stretched copy does not read back");
  if (!stretched.hasAlphaChannel() && !SamePixels(stretched, back))
    Broken("the stretched copy reads back with other pixels");
  return 0;
}
