#include "folder/selection.h"

#include <algorithm>
#include <random>

#include "engine/preview.h"
#include "engine/state.h"
#include "platform/files.h"

namespace tavrel {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  name.remove_prefix(name.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (LowerAscii(name[i]) != suffix[i]) return false;
  }
  return true;
}

// Seeded by the program entry; until then with the generator's default seed.
std::mt19937_64& Generator() {
  static std::mt19937_64 generator;
  return generator;
}

}  // namespace

bool IsPictureName(std::string_view name) {
  return !name.empty() && name[0] != '.' &&
         (EndsWithNoCase(name, ".bmp") || EndsWithNoCase(name, ".jpg"));
}

namespace {

// Code points First, First + Step, ... (Count of them) fold to themselves + Delta.
struct FoldRun {
  char32_t First;
  std::uint16_t Count;
  std::uint8_t Step;
  std::int32_t Delta;
};
constexpr FoldRun FoldRuns[] = {
#include "folder/case_folding_table.inc"
};

}  // namespace

bool IsUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int more;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end - p <= more || p[1] < low || p[1] > high) return false;
    for (int k = 2; k <= more; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
    }
    p += more + 1;
  }
  return true;
}

namespace {

// The code point at text[at] of a text that is UTF-8; at moves past it.
char32_t DecodeUtf8(std::string_view text, size_t& at) {
  const auto c = static_cast<unsigned char>(text[at++]);
  if (c < 0x80) return c;
  const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  char32_t code = c & (0x3F >> more);
  for (int k = 0; k < more; ++k) code = (code << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  return code;
}

// The next unit of a name's sort key: a folded code point of a UTF-8 name, else a byte with
// A-Z lowered.
char32_t NextUnit(std::string_view text, size_t& at, bool utf8) {
  if (!utf8) return static_cast<unsigned char>(LowerAscii(text[at++]));
  return SimpleCaseFold(DecodeUtf8(text, at));
}

}  // namespace

char32_t SimpleCaseFold(char32_t code) {
  if (code < 0x80) return static_cast<unsigned char>(LowerAscii(static_cast<char>(code)));
  const auto after = std::upper_bound(std::begin(FoldRuns), std::end(FoldRuns), code,
                                      [](char32_t c, const FoldRun& run) { return c < run.First; });
  if (after == std::begin(FoldRuns)) return code;
  const FoldRun& run = *(after - 1);
  const char32_t offset = code - run.First;
  if (offset % run.Step != 0 || offset / run.Step >= run.Count) return code;
  return static_cast<char32_t>(static_cast<std::int64_t>(code) + run.Delta);
}

bool PictureNameLess(std::string_view a, std::string_view b) {
  // Each name has a sort key: its code points after simple case folding when it is UTF-8, its
  // bytes with A-Z lowered when not. Keys compare unit by unit, a key that is the start of the
  // other first; equal keys by the names' bytes. In ASCII both kinds of key agree, so the common
  // start of two names is compared without decoding.
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x | y) & 0x80) break;
    if (x != y) {
      const auto lx = static_cast<unsigned char>(LowerAscii(static_cast<char>(x)));
      const auto ly = static_cast<unsigned char>(LowerAscii(static_cast<char>(y)));
      if (lx != ly) return lx < ly;
    }
  }
  if (i < n) {
    // What came before is ASCII, so the names are UTF-8 when the rest of them is.
    const std::string_view restA = a.substr(i), restB = b.substr(i);
    const bool utf8A = IsUtf8(restA), utf8B = IsUtf8(restB);
    size_t p = 0, q = 0;
    while (p < restA.size() && q < restB.size()) {
      const char32_t x = NextUnit(restA, p, utf8A), y = NextUnit(restB, q, utf8B);
      if (x != y) return x < y;
    }
    if (p < restA.size() || q < restB.size()) return q < restB.size();
  } else if (a.size() != b.size()) {
    return a.size() < b.size();
  }
  return a < b;
}

namespace {

// The folder's pictures in the order the directory gives them; an empty folder text has none.
bool ListPictureFiles(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  return folder.empty() || ListFiles(folder, IsPictureName, names);
}

constexpr auto ByPictureName = [](const std::string& a, const std::string& b) {
  return PictureNameLess(a, b);
};

}  // namespace

bool ListPictures(const std::string& folder, std::vector<std::string>& names) {
  if (!ListPictureFiles(folder, names)) return false;
  std::sort(names.begin(), names.end(), ByPictureName);
  return true;
}

void SeedRandom(std::uint64_t seed) { Generator().seed(seed); }

int RandomBelow(int n) { return std::uniform_int_distribution<int>(0, n - 1)(Generator()); }

std::int32_t NextPaperIndex(std::int32_t Index, int Count, bool Randomize) {
  // In 64 bits: the index is never below -1, so the remainder is never negative.
  const auto following = static_cast<std::int32_t>((static_cast<std::int64_t>(Index) + 1) % Count);
  if (!Randomize) return following;
  const int r = RandomBelow(Count);
  return r == Index && Count > 1 ? following : r;
}

bool ChooseNextPaper(bool Randomize, std::string& path) {
  std::vector<std::string> names;
  if (!ListPictureFiles(State.PaperFolder, names) || names.empty()) return false;
  State.PaperIndex = NextPaperIndex(State.PaperIndex, static_cast<int>(names.size()), Randomize);
  // Only the name at that position of the list is needed: placing it costs a few passes over the
  // names where sorting them all would cost a pass per doubling, which a big folder feels.
  const auto at = names.begin() + State.PaperIndex;
  std::nth_element(names.begin(), at, names.end(), ByPictureName);
  path = State.PaperFolder + "/" + *at;
  return true;
}

void SelectNextPaper(PreviewPage& page, bool Randomize) {
  try {
    std::string path;
    if (!ChooseNextPaper(Randomize, path)) return;
    TPaper paper;
    PreviewFile(page, path, paper);
  } catch (...) {
    // A selection that fails says nothing; the index stays as far as it got.
  }
}

void PreviewPreviousPaper(PreviewPage& page) {
  TPaper paper;
  PreviewFile(page, State.PreviousPaper.Paper, paper);
}

}  // namespace tavrel
