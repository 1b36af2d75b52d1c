#pragma once
// Reading Windows bitmap files by byte-string path.
#include <QImage>

#include <functional>
#include <string>
#include <vector>

namespace tavrel {

enum class BmpReadResult { Ok, CannotOpen, NotValid };

// Reads a BMP file. The uncompressed 8-, 24- and 32-bit files that Tavrel itself writes (and most
// others) are read straight into the image's rows, bottom row first as stored: a 24-megapixel
// picture then loads in the time its bytes take to read. Everything else goes through Qt's BMP
// reader. A palette picture stays a palette picture; the unused fourth byte of a 32-bit pixel
// is not taken for alpha. CannotOpen for anything but a regular file (as for a missing one,
// and without waiting on a named pipe); NotValid for data that is not BMP or not whole.
BmpReadResult ReadBmpFile(const std::string& path, QImage& image);

// A part of a picture: its pixels, where its top-left pixel lies in the picture, and the size of
// the whole picture.
struct PicturePart {
  QImage Pixels;
  QPoint At;
  QSize Size;
};
// Which part of a picture of the given size is needed.
using PartChooser = std::function<QRect(QSize)>;

// As ReadBmpFile, but of the files read straight into the image only the part that Choose picks
// (within the picture) is read: a centred picture larger than the screen then costs only the
// pixels that show. Other files are read whole, and the part is the whole picture.
BmpReadResult ReadBmpPart(const std::string& path, PicturePart& part, const PartChooser& Choose);

// Rows of a picture picked by their place from the top (0 the top row), given its size; a row
// may be picked more than once.
using RowChooser = std::function<std::vector<int>(QSize)>;

// As ReadBmpFile, but the image holds the rows that Choose picks, whole and in the order picked,
// and of the files read straight into the image only those rows are read: a picture scaled down
// to the screen then costs only the rows that it keeps. NotValid also when a picked row lies
// outside the picture or none is picked.
BmpReadResult ReadBmpRows(const std::string& path, QImage& image, const RowChooser& Choose);

}  // namespace tavrel
