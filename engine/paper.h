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
