#pragma once
// Turning picture files into bitmap files and in-memory bitmaps.
#include <QImage>

#include <string>

namespace tavrel {

// Makes FileName available as a bitmap file and tells which file that is: a ".BMP" picture is
// its own bitmap; a ".JPG" picture is converted into the working bitmap PreviewBmpPath. False
// for a missing file (BmpFile untouched), another extension (BmpFile = FileName) or a failed
// conversion (BmpFile = PreviewBmpPath). Never throws.
bool LoadPicture(const std::string& FileName, std::string& BmpFile);

// Loads a BMP file. Throws TavrelError "Cannot open file <path>" when it cannot be read and
// "Bitmap image is not valid" when it holds no valid bitmap.
QImage LoadBitmap(const std::string& path);

// Nearest-neighbour scaling, as the desktop's colour-on-colour stretch: rows and columns are
// dropped or repeated, never blended; a palette picture stays a palette picture.
QImage StretchBitmap(const QImage& source, int width, int height);

// Writes the image as a Windows BMP file, replacing Dest whole (a partly written file never
// takes its name). Throws TavrelError when it cannot.
void SaveBitmap(const QImage& image, const std::string& Dest);

// Writes to Dest a copy of the picture file Source (a bitmap, or a JPEG or PNG picture such as the
// user's own wallpaper) scaled to Width x Height. Throws on failure.
bool StretchToFile(const std::string& Source, const std::string& Dest, int Width, int Height);

}  // namespace tavrel
