#pragma once
// Turning picture files into bitmap files and in-memory bitmaps.
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jpegconv/convert.h"
#include "picture/picture_file.h"

namespace tavrel {

// The bitmap of a JPEG picture converted for a preview. It waits beside PreviewBmpPath and takes
// that name only by Commit, once the whole preview has succeeded, so that a preview failing
// after its conversion leaves the working bitmap (the pixels of the picture on show) alone.
// Dropped uncommitted, the file is deleted.
class PendingBitmap {
 public:
  PendingBitmap() = default;
  ~PendingBitmap();
  PendingBitmap(const PendingBitmap&) = delete;
  PendingBitmap& operator=(const PendingBitmap&) = delete;

  // Where the converted pixels are until Commit; empty when nothing was converted.
  const std::string& Path() const { return path_; }
  // The converted pixels in memory, the file's own rows as it holds them, bottom row first (so
  // the image is the picture upside down), so that they need not be read back; null when
  // nothing was converted or the conversion wrote no Windows BMP file.
  const QImage& UpsideDownPixels() const { return pixels_; }
  // Moves the file onto PreviewBmpPath; true when nothing is pending.
  bool Commit();

 private:
  friend bool LoadPicture(const std::string&, std::string&, PendingBitmap*, bool,
                          ConvertedRowObserver*);
  friend bool DecodeToPending(const std::string&, PictureKind, PendingBitmap&, bool);
  void Drop();
  std::string path_;
  QImage pixels_;
  int fd_ = -1;  // held open, so that the start-up sweep of a second Tavrel leaves the file alone
};

// Makes FileName available as a bitmap file and tells which file that is: a ".BMP" picture is
// its own bitmap; a ".JPG" picture is converted for the working bitmap PreviewBmpPath, at once
// without Pending, else into Pending until it is committed. With AllTypes the other kinds of
// KindOfPicture are taken too: ".jpeg", ".jpe" and ".jfif" exactly as ".jpg", the others decoded
// (or drawn) into the same working bitmap the same way. False for a missing file (BmpFile
// untouched), another extension (BmpFile = FileName) or a failed conversion (BmpFile =
// PreviewBmpPath, which is then left as it was). Never throws. Observer sees the rows of a
// converted JPEG picture as they are stored.
bool LoadPicture(const std::string& FileName, std::string& BmpFile,
                 PendingBitmap* Pending = nullptr, bool AllTypes = false,
                 ConvertedRowObserver* Observer = nullptr);

// Loads a BMP file. Throws TavrelError "Cannot open file <path>" when it cannot be read and
// "Bitmap image is not valid" when it holds no valid bitmap.
QImage LoadBitmap(const std::string& path);

// Nearest-neighbour scaling, as the desktop's colour-on-colour stretch: rows and columns are
// dropped or repeated, never blended; a palette picture stays a palette picture.
QImage StretchBitmap(const QImage& source, int width, int height);

// Writes the image as a Windows BMP file, replacing Dest whole (a partly written file never
// takes its name). Throws TavrelError when it cannot.
void SaveBitmap(const QImage& image, const std::string& Dest);

// When Source is a plain Windows BMP file (uncompressed, 8 or 24 bits, bottom row first) of
// exactly Width x Height, its stretched copy is the file itself, byte for byte: Dest is made a
// second name of Source (a hard link) and true is returned. False, changing nothing, otherwise.
// Only for a file that is replaced whole whenever it changes, never written in place: the two
// names must keep the same bytes for as long as either is handed to a desktop.
bool LinkUnscaledCopy(const std::string& Source, const std::string& Dest, int Width, int Height);

// The copy StretchToFile makes of a plain 24-bit bitmap file of PictureWidth x PictureHeight,
// made from the picture's rows as they come instead, into a temporary file beside Dest that takes
// Dest's name only by Commit once every row is in; dropped before that, it is deleted.
class StretchedCopyRows {
 public:
  StretchedCopyRows(int PictureWidth, int PictureHeight, int Width, int Height, const std::string& Dest);
  ~StretchedCopyRows();
  StretchedCopyRows(const StretchedCopyRows&) = delete;
  StretchedCopyRows& operator=(const StretchedCopyRows&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Rows Top to Top + Count - 1 of the picture, as ConvertedRowObserver::Rows has them; rows that
  // do not follow on from the last make the copy fail. Never throws.
  void Rows(int Top, int Count, const unsigned char* BottomFirst, size_t Stride);
  // Moves the finished copy onto Dest; false, with Dest untouched, when not every row came or a
  // write failed.
  bool Commit(const std::string& Dest);

 private:
  uint32_t sw_, sh_;
  int width_, height_;
  size_t outStride_;
  std::string temp_;
  int fd_ = -1;  // held open until Commit, so that the start-up sweep leaves the file alone
  bool ok_ = false;
  std::vector<int> columns_;
  int bandRows_ = 1;
  std::vector<unsigned char> band_;  // the band of the copy being made, in the file's order
  int seen_ = 0;                     // picture rows seen
  int next_ = 0;                     // the next row of the copy, from the top
};

// Writes to Dest a copy of the picture file Source (a bitmap, or a JPEG or PNG picture such as the
// user's own wallpaper) scaled to Width x Height. Throws on failure.
bool StretchToFile(const std::string& Source, const std::string& Dest, int Width, int Height);

}  // namespace tavrel
