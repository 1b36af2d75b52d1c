#pragma once
// The kinds of picture files Tavrel shows, and the decoders of those that are neither Windows
// bitmaps nor JPEG files (which Tavrel's own conversion turns into bitmaps). No widgets here.
#include <QImage>
#include <QSize>

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

enum class PictureKind {
  None,    // not a picture for Tavrel
  Bitmap,  // ".bmp": its own bitmap
  Jpeg,    // ".jpg", and with all picture types ".jpeg", ".jpe", ".jfif": Tavrel's conversion
  Raster,  // with all picture types ".png", ".webp", ".gif", ".tif", ".tiff": Qt's readers
  Vector,  // with all picture types ".svg": drawn to fit the screen
};

// The kind of a file by its name's extension, in any letter case. Without AllTypes only ".bmp"
// and ".jpg" are pictures.
PictureKind KindOfPicture(std::string_view name, bool AllTypes);

// The largest bitmap a picture may become, 1 GiB at four bytes a pixel; Qt's own allocation
// limit for reading images is set to the same.
inline constexpr std::int64_t MaxPictureBytes = std::int64_t{1} << 30;
// Sets Qt's image reading allocation limit to MaxPictureBytes (its own default is 128 MB).
void SetPictureAllocationLimit();

// Reads a PNG, WebP, GIF (its first frame) or TIFF picture, told apart by its content, as opaque
// pixels (Format_RGB32): transparent pixels are laid on the desktop's colour #008080. False for a
// file that is none of these, is damaged, or whose header gives more than MaxPictureBytes of
// bitmap (checked before anything is decoded).
bool DecodeRasterPicture(const std::string& path, QImage& image);

// How long an SVG picture may take to be drawn; what is drawn by then is what shows.
inline constexpr int VectorDrawMs = 2000;
// Draws an SVG picture as large as fits in Screen with its shape kept, on #008080, as opaque
// pixels. The drawing runs in a child process that is stopped after VectorDrawMs. False when the
// file cannot be read as SVG, has no size, or was not read by then.
bool DrawVectorPicture(const std::string& path, QSize Screen, QImage& image);

// Writes opaque pixels (Format_RGB32) as a 24-bit Windows BMP file, bottom row first as a Windows
// bitmap is, to the open descriptor from its start. False when a write fails.
bool WriteBmp24(int fd, const QImage& image);

// The 54-byte header of such a file of Width x Height (both above 0). False when the file would
// not fit in the 4 GB a bitmap file can name.
bool Bmp24Header(int Width, int Height, unsigned char (&Header)[54]);

}  // namespace tavrel
