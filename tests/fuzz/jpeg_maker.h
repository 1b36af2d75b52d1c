// Small JPEG files made with libjpeg's compressor, for the seed corpus and the fixed picture of
// the switch parser's target.
#pragma once

#include <string>
#include <vector>

namespace tavrel::fuzz {

struct JpegRecipe {
  int Width = 16;
  int Height = 16;
  int Components = 3;  // 1 grey, 3 colour (YCbCr in the file), 4 CMYK
  int LumaH = 2, LumaV = 2;  // sampling of the first component: 2 x 2 is 4:2:0, 2 x 1 is 4:2:2
  bool Progressive = false;
  bool Arithmetic = false;
  int RestartInterval = 0;  // in MCUs; 0 writes no restart markers
  std::vector<std::string> Comments;
  int Quality = 75;
  int DensityUnit = 0, XDensity = 1, YDensity = 1;
  int Seed = 1;
};

std::string MakeJpeg(const JpegRecipe& recipe);

}  // namespace tavrel::fuzz
