// The switch parser: the input is the argument list, one argument a line, applied to the
// conversion of a small colour JPEG with a comment. Every list either fails cleanly (the usage
// text, a bad value, a format that cannot be written) or gives a whole output file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/conversion_harness.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/jpegconv/fixtures.h"

using namespace tavrel::fuzz;

namespace {
std::string picture;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceStandardOutput();
  PrepareMapFiles();
  tavrel::test::JpegFixture recipe;
  recipe.Width = 19;
  recipe.Height = 13;
  recipe.Comments = {"a comment\r\nover two lines\x01"};
  const tavrel::test::Bytes jpeg = tavrel::test::EncodeJpeg(recipe);
  picture.assign(jpeg.begin(), jpeg.end());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> switches;
  if (size > 0)
    for (std::string_view line : SplitLines(std::string_view(reinterpret_cast<const char*>(data), size)))
      switches.emplace_back(line);
  std::string output;
  if (Convert(picture, switches, output)) CheckOutputFile(output);
  return 0;
}
