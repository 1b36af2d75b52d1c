#include "engine/placement/placement.h"

#include <cmath>
#include <cstdint>

namespace tavrel {

namespace {

// Rounds to the nearest whole number, an exact half to the even one, whatever the floating
// point environment's rounding mode is.
long double RoundHalfEven(long double x) {
  if (!std::isfinite(x)) return x;
  long double down = std::floor(x);
  long double frac = x - down;
  if (frac > 0.5L) return down + 1;
  if (frac < 0.5L) return down;
  return std::fmod(down, 2.0L) == 0 ? down : down + 1;
}

}  // namespace

long double AspectGap(int W, int H, int SW, int SH) {
  long double picture = static_cast<long double>(W) / static_cast<long double>(H);
  long double screen = static_cast<long double>(SW) / static_cast<long double>(SH);
  return RoundHalfEven(std::fabs(picture - screen) * 100);
}

Placement DecidePlacement(int W, int H, int SW, int SH, int Margin, int StretchAllow,
                          CheckState SmartStretch) {
  Placement result{true, false};
  if (W <= 0 || H <= 0) return result;
  // (SW - W) / W * 100 >= Margin, exactly, in integers.
  const std::int64_t w = W, h = H, margin = Margin;
  if ((std::int64_t{SW} - w) * 100 >= margin * w) return result;
  if ((std::int64_t{SH} - h) * 100 >= margin * h) return result;
  result.Tile = false;
  if (SmartStretch == CheckState::Checked)
    result.Stretch = AspectGap(W, H, SW, SH) < static_cast<long double>(StretchAllow);
  return result;
}

}  // namespace tavrel
