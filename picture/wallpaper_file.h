#pragma once
// Reading a picture that a desktop may hold as its wallpaper: the user's own wallpaper comes back
// in whatever format their desktop had, so BMP, JPEG and PNG are all read.
#include <QImage>

#include <string>

#include "picture/bmp_file.h"

namespace tavrel {

// Reads a BMP, JPEG or PNG file, told apart by its content. False for anything else, also for a
// file that is not a regular file (a named pipe would block the opening).
bool ReadWallpaperFile(const std::string& path, QImage& image);

// The same, but of a plain BMP file only the part that Choose picks is read (see ReadBmpPart);
// of other files the part is the whole picture.
bool ReadWallpaperPart(const std::string& path, PicturePart& part, const PartChooser& Choose);

}  // namespace tavrel
