/*
 * Shortens label texts by whole UTF-8 characters, so that the cut falls between two characters.
 */
#include "engine/paper.h"

#include <vector>

namespace tavrel {

namespace {
// Byte offsets at which the characters of a text start.
std::vector<size_t> CharacterStarts(const std::string& text) {
  std::vector<size_t> starts;
  size_t i = 0;
  while (i < text.size()) {
    starts.push_back(i);
    auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A sequence the text's end cuts short counts byte by byte, keeping text[i + k] in range.
    if (i + length > text.size()) length = 1;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        length = 1;
        break;
      }
    }
    i += length;
  }
  return starts;
}
}  // namespace

std::string ShortenCaption(const std::string& text) {
  std::vector<size_t> starts = CharacterStarts(text);
  if (starts.size() <= 16) return text;
  // With 17 characters, starts[13] is where the 14th begins; the result is 16 long.
  return text.substr(0, starts[13]) + "...";
}

}  // namespace tavrel
