/*
 * Checks whether a picture is tiled, centred or stretched on a screen, and how the difference
 * between their shapes is rounded. Rows of sizes and settings pass through Decide, which calls
 * DecidePlacement and folds its two flags into one Result to compare with the expected one. The
 * rows fix the order of the decision: a large enough margin in either direction tiles, otherwise a
 * small enough gap stretches, and the rest is centred. The AspectGap tests then check the gap's
 * value by itself, including results that lie at or beside a half.
 */
#include "engine/placement/placement.h"

#include <climits>
#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

enum Result { Tile, Center, Stretch };

// The screen's size comes before the picture's here, while DecidePlacement and AspectGap take the
// picture's size first. Swapping a pair in a row would test another picture without any compile
// error.
struct Case {
  const char* what;
  int SW, SH, W, H;
  int Margin = 50;
  int StretchAllow = 10;
  CheckState Smart = CheckState::Checked;
  Result expected = Tile;
};

std::string Name(Result r) { return r == Tile ? "tile" : r == Center ? "center" : "stretch"; }

Result Decide(const Case& c) {
  Placement p = DecidePlacement(c.W, c.H, c.SW, c.SH, c.Margin, c.StretchAllow, c.Smart);
  // This has to be checked before the flags are folded into one Result, because a placement with
  // both flags set would otherwise pass as a plain Tile.
  EXPECT_FALSE(p.Tile && p.Stretch) << "never both";
  return p.Tile ? Tile : p.Stretch ? Stretch : Center;
}

constexpr CheckState Checked = CheckState::Checked;
constexpr CheckState Unchecked = CheckState::Unchecked;
constexpr CheckState Grayed = CheckState::Grayed;

// A margin is the spare room as a percentage of the picture: 640 on 1024 gives 384 / 640 = 60,
// which tiles at a setting of 50. The gap is the difference of the width-to-height ratios times
// 100: 1000 x 700 on 1024 x 768 gives 142.86 - 133.33 = 9.52, rounded to 10, which is not below 10
// and so does not stretch.
TEST(DecidePlacement, WorkedExamplesAndEdges) {
  const std::vector<Case> cases = {
      // The worked examples.
      {"640x480: margins 60", 1024, 768, 640, 480, 50, 10, Checked, Tile},
      {"700x400: tiled by height", 1024, 768, 700, 400, 50, 10, Checked, Tile},
      {"700x512: margin equals the setting", 1024, 768, 700, 512, 50, 10, Checked, Tile},
      {"700x513: gap 3", 1024, 768, 700, 513, 50, 10, Checked, Stretch},
      {"800x600: gap 0", 1024, 768, 800, 600, 50, 10, Checked, Stretch},
      {"screen-sized", 1024, 768, 1024, 768, 50, 10, Checked, Stretch},
      {"larger than the screen, gap 8", 1024, 768, 1280, 1024, 50, 10, Checked, Stretch},
      {"1000x700: gap 9.52 rounds to 10, not below 10", 1024, 768, 1000, 700, 50, 10, Checked,
       Center},
      {"1600x900: gap 44", 1024, 768, 1600, 900, 50, 10, Checked, Center},
      {"640x400 on 640x480: gap 27", 640, 480, 640, 400, 50, 10, Checked, Center},
      {"gap 12.5 rounds to 12, below 13", 1280, 1024, 1100, 800, 50, 13, Checked, Stretch},
      {"gap 12.5 rounds to 12, not below 12", 1280, 1024, 1100, 800, 50, 12, Checked, Center},
      {"smart stretching unchecked", 1024, 768, 800, 600, 50, 10, Unchecked, Center},
      {"smart stretching grayed", 1024, 768, 800, 600, 50, 10, Grayed, Center},
      {"StretchAllow 0 never stretches", 800, 600, 800, 600, 50, 0, Checked, Center},
      {"Margin 0: 0 >= 0 tiles", 1024, 768, 1024, 768, 0, 10, Checked, Tile},
      {"93x93, Margin 1000: 1001.08", 1024, 768, 93, 93, 1000, 10, Checked, Tile},
      {"94x94, Margin 1000: 989.36, gap 33", 1024, 768, 94, 94, 1000, 10, Checked, Center},
      // Margins compared exactly, where the quotient is not exact in floating point.
      {"XMargin exactly 28 tiles at 28", 1024, 768, 800, 600, 28, 10, Checked, Tile},
      {"XMargin 28 does not tile at 29", 1024, 768, 800, 600, 29, 10, Checked, Stretch},
      {"width test alone tiles", 1024, 768, 512, 2000, 100, 10, Checked, Tile},
      {"height test alone tiles", 1024, 768, 2000, 384, 100, 10, Checked, Tile},
      // No size: tiled without dividing.
      {"width 0", 1024, 768, 0, 600, 50, 10, Checked, Tile},
      {"height 0", 1024, 768, 800, 0, 50, 10, Checked, Tile},
      {"negative width", 1024, 768, -5, 600, 50, 10, Checked, Tile},
      {"screen of no height: no stretch, no crash", 1024, 0, 2000, 600, 50, 100, Checked,
       Center},
      {"screen of no size: no stretch, no crash", 0, 0, 2000, 600, 50, 100, Checked, Center},
      // Larger than the screen both ways: never tiled for Margin >= 0.
      {"larger both ways, Margin 0", 1024, 768, 1025, 769, 0, 0, Checked, Center},
      // StretchAllow 100: gaps rounding to 99 stretch, to 100 do not.
      {"gap 99.39 rounds to 99, below 100", 1024, 768, 1280, 550, 50, 100, Checked, Stretch},
      {"gap exactly 99.5 rounds to 100", 1024, 768, 1397, 600, 50, 100, Checked, Center},
      // Exact halves go to the even neighbour, not away from zero.
      {"gap exactly 42.5 rounds to 42", 1280, 1024, 858, 1040, 50, 43, Checked, Stretch},
      {"gap exactly 77.5 rounds to 78", 800, 600, 536, 960, 50, 78, Checked, Center},
      // Sums that are halves only in real numbers: extended precision decides which way they
      // round (double precision would give the other answer in each of these).
      {"gap 17.5 - 3e-18 rounds to 17", 1280, 1024, 860, 800, 50, 18, Checked, Stretch},
      {"gap 19.5 + 5e-18 rounds to 20", 1024, 768, 683, 600, 50, 20, Checked, Center},
      {"gap 47.5 + 3e-18 rounds to 48", 1920, 1080, 1407, 1080, 50, 48, Checked, Center},
      // Products beyond 32 bits.
      {"huge screen margin", INT_MAX, INT_MAX, 1, 1, 1000, 10, Checked, Tile},
      {"huge picture, Margin x W beyond 32 bits", 1024, 768, 3000000, 3000000, 1000, 10,
       Checked, Center},
      {"negative huge margins", INT_MIN, 768, INT_MAX, 769, 0, 10, Checked, Center},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Comparing names makes a failure print words such as "tile" instead of enum numbers.
    EXPECT_EQ(Name(Decide(c)), Name(c.expected));
  }
}

// In real numbers 53 x 24 on 1024 x 768 is exactly 87.5, whose even neighbour is 88. The row
// expects 87, because the value computed in extended precision falls just under the half before it
// is rounded.
TEST(AspectGap, RoundsExtendedPrecisionHalfToEven) {
  struct Gap {
    int W, H, SW, SH;
    long double expected;
  };
  const std::vector<Gap> gaps = {
      {700, 513, 1024, 768, 3},    {1280, 1024, 1024, 768, 8}, {1000, 700, 1024, 768, 10},
      {1600, 900, 1024, 768, 44},  {640, 400, 640, 480, 27},   {94, 94, 1024, 768, 33},
      {1100, 800, 1280, 1024, 12}, {858, 1040, 1280, 1024, 42}, {536, 960, 800, 600, 78},
      {860, 800, 1280, 1024, 17},  {683, 600, 1024, 768, 20},   {23, 24, 1024, 768, 38},
      {53, 24, 1024, 768, 87},     {1024, 768, 1024, 768, 0},
  };
  for (const Gap& g : gaps) {
    SCOPED_TRACE(std::to_string(g.W) + "x" + std::to_string(g.H) + " on " +
                 std::to_string(g.SW) + "x" + std::to_string(g.SH));
    EXPECT_EQ(AspectGap(g.W, g.H, g.SW, g.SH), g.expected);
  }
}

// Rounding must not depend on the floating point environment's rounding mode.
TEST(AspectGap, IgnoresTheRoundingMode) {
  // The true gap is 12.5, so rounding that followed this mode would give 13 instead of 12.
  std::fesetround(FE_UPWARD);
  long double up = AspectGap(1100, 800, 1280, 1024);
  // The mode stays in force for the thread until it is changed, so it is put back before the check
  // and before later tests compute anything.
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(up, 12);
}

}  // namespace
}  // namespace tavrel
