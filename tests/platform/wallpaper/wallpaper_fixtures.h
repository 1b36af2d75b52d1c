#pragma once
// Small bitmap files for the wallpaper backend tests, written byte by byte the way Windows lays
// them out (bottom-up rows padded to four bytes), so the backends read real BMP files.
#include <QRgb>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"

namespace tavrel::fixtures {

inline void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

inline std::string BmpHeaders(int width, int height, int bits, uint32_t paletteBytes,
                              uint32_t imageBytes, uint32_t colours) {
  std::string out = "BM";
  const uint32_t offset = 14 + 40 + paletteBytes;
  PutLe(out, offset + imageBytes, 4);
  PutLe(out, 0, 4);
  PutLe(out, offset, 4);
  PutLe(out, 40, 4);
  PutLe(out, static_cast<uint32_t>(width), 4);
  PutLe(out, static_cast<uint32_t>(height), 4);
  PutLe(out, 1, 2);
  PutLe(out, static_cast<uint32_t>(bits), 2);
  PutLe(out, 0, 4);  // BI_RGB
  PutLe(out, imageBytes, 4);
  PutLe(out, 2835, 4);
  PutLe(out, 2835, 4);
  PutLe(out, colours, 4);
  PutLe(out, 0, 4);
  return out;
}

// A 24-bit bitmap whose pixel (x, y), counted from the top-left, is colour(x, y).
inline std::string Bmp24(int width, int height, const std::function<QRgb(int, int)>& colour) {
  const int stride = (width * 3 + 3) & ~3;
  std::string out = BmpHeaders(width, height, 24, 0, static_cast<uint32_t>(stride * height), 0);
  for (int y = height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      const QRgb c = colour(x, y);
      row.push_back(static_cast<char>(qBlue(c)));
      row.push_back(static_cast<char>(qGreen(c)));
      row.push_back(static_cast<char>(qRed(c)));
    }
    row.resize(static_cast<size_t>(stride), '\0');
    out += row;
  }
  return out;
}

// An 8-bit palette bitmap: pixel (x, y) is palette[index(x, y)].
inline std::string Bmp8(int width, int height, const std::vector<QRgb>& palette,
                        const std::function<int(int, int)>& index) {
  const int stride = (width + 3) & ~3;
  std::string out = BmpHeaders(width, height, 8, static_cast<uint32_t>(palette.size() * 4),
                               static_cast<uint32_t>(stride * height),
                               static_cast<uint32_t>(palette.size()));
  for (QRgb c : palette) {
    out.push_back(static_cast<char>(qBlue(c)));
    out.push_back(static_cast<char>(qGreen(c)));
    out.push_back(static_cast<char>(qRed(c)));
    out.push_back('\0');
  }
  for (int y = height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < width; ++x) row.push_back(static_cast<char>(index(x, y)));
    row.resize(static_cast<size_t>(stride), '\0');
    out += row;
  }
  return out;
}

inline std::string WriteFixture(const std::string& path, const std::string& bytes) {
  if (!WriteFileAtomic(path, bytes)) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace tavrel::fixtures
