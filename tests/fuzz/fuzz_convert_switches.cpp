// The conversion routine with switches taken from the input: switch lines, an empty line, then
// the JPEG file. Every combination either fails cleanly or writes a whole output file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/conversion_harness.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tavrel::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SilenceStandardOutput();
  PrepareMapFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto switches = TakeSwitches(input);
  std::string output;
  if (Convert(input, switches, output)) CheckOutputFile(output);
  return 0;
}
