#pragma once
// Reading a picture that a desktop may hold as its wallpaper: the user's own wallpaper comes back
// in whatever format their desktop had, so BMP, JPEG and PNG are all read.
#include <QImage>

#include <string>

#include "platform/bmp_file.h"

namespace tavrel {

// Reads a BMP, JPEG or PNG file, told apart by its content. False for anything else, also for a
// file that is not a regular file (a named pipe would block the opening).
// Of a plain BMP file only the rows that Choose picks are read (see ReadBmpFile).
bool ReadWallpaperFile(const std::string& path, QImage& image,
                       const BmpRowChooser& Choose = BmpRowChooser());

}  // namespace tavrel
