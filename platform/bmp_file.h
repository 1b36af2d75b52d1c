#pragma once
// Reading Windows bitmap files by byte-string path.
#include <QImage>

#include <climits>
#include <functional>
#include <string>

namespace tavrel {

enum class BmpReadResult { Ok, CannotOpen, NotValid };

// Reads a BMP file. The uncompressed 8-, 24- and 32-bit files that Tavrel itself writes (and most
// others) are read straight into the image's rows, bottom row first as stored: a 24-megapixel
// picture then loads in the time its bytes take to read. Everything else goes through Qt's BMP
// reader. A palette picture stays a palette picture; the unused fourth byte of a 32-bit pixel
// is not taken for alpha. CannotOpen for anything but a regular file (as for a missing one,
// and without waiting on a named pipe); NotValid for data that is not BMP or not whole.
BmpReadResult ReadBmpFile(const std::string& path, QImage& image);

// The rows of a picture that its reader needs, from First to before End (the top row is 0).
struct BmpRows {
  int First = 0;
  int End = INT_MAX;
};
// Which rows are needed of a picture of the given size.
using BmpRowChooser = std::function<BmpRows(QSize)>;

// As above, but of the files read straight into the image only the rows that Choose picks are
// read: the image has the picture's whole size, and its other rows hold nothing defined (their
// memory is not even touched). A centred picture larger than the screen then costs only the
// rows that show. Other files are read whole.
BmpReadResult ReadBmpFile(const std::string& path, QImage& image, const BmpRowChooser& Choose);

}  // namespace tavrel
