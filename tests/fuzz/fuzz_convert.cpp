// The conversion routine with the default switches: the input is the JPEG file. A conversion
// either fails cleanly or writes exactly the picture a plain libjpeg decode gives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/conversion_harness.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tavrel::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view jpeg(reinterpret_cast<const char*>(data), size);
  std::string output;
  if (Convert(jpeg, {}, output)) {
    CheckOutputFile(output);
    CheckAgainstLibjpeg(jpeg, output);
  }
  return 0;
}
