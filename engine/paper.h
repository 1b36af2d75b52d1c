#pragma once
#include <string>

namespace tavrel {

// One wallpaper, copied by value.
struct TPaper {
  std::string Paper;    // the chosen picture file
  std::string BMP;      // the bitmap file that holds its pixels
  std::string Caption;  // tray tip text while it is installed
  bool Tile = false;
  bool Stretch = false;  // both false: centred

  bool operator==(const TPaper&) const = default;
};

}  // namespace tavrel

namespace tavrel {

// A label's text: one longer than 16 characters becomes its first 13 characters and "...".
// Characters are counted in UTF-8; a byte that is not part of valid UTF-8 counts as one.
std::string ShortenCaption(const std::string& text);

}  // namespace tavrel
