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

bool PictureNameLess(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = LowerAscii(a[i]), y = LowerAscii(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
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
