#pragma once
// Reading Windows bitmap files by byte-string path.
#include <QImage>

#include <string>

namespace tavrel {

enum class BmpReadResult { Ok, CannotOpen, NotValid };

// Reads a BMP file. The uncompressed 8-, 24- and 32-bit files that Tavrel itself writes (and most
// others) are read straight into the image's rows, bottom row first as stored, without any pixel
// conversion: a 24-megapixel picture then loads in the time its bytes take to read. Everything
// else goes through Qt's BMP reader. A palette picture stays a palette picture.
BmpReadResult ReadBmpFile(const std::string& path, QImage& image);

}  // namespace tavrel
