#pragma once
// Whether a picture is tiled, centred or stretched, from its size against the screen's.
#include "engine/placement/check_state.h"

namespace tavrel {

struct Placement {
  bool Tile = true;
  bool Stretch = false;  // never together with Tile; both false: centred

  bool operator==(const Placement&) const = default;
};

// W x H: the picture's bitmap; SW x SH: the screen. A picture leaving room for Margin per cent
// of another copy of it across or down the screen is tiled; otherwise, with SmartStretch
// checked, it is stretched when its aspect ratio is within StretchAllow hundredths of the
// screen's; otherwise centred. A picture of no width or height is tiled.
Placement DecidePlacement(int W, int H, int SW, int SH, int Margin, int StretchAllow,
                          CheckState SmartStretch);

// |W / H - SW / SH| x 100 in extended precision, rounded to a whole number with an exact half
// going to the even neighbour. Infinite or NaN when SH is 0.
long double AspectGap(int W, int H, int SW, int SH);

}  // namespace tavrel
