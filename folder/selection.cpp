#include "folder/selection.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>

#include "picture/picture_file.h"
#include "engine/state.h"
#include "platform/files.h"

namespace tavrel {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Seeded by the program entry; until then with the generator's default seed.
std::mt19937_64& Generator() {
  static std::mt19937_64 generator;
  return generator;
}

bool IsAnyPictureName(std::string_view name) { return IsPictureName(name, true); }
bool IsBmpOrJpgName(std::string_view name) { return IsPictureName(name, false); }
bool IsShownFolderName(std::string_view name) { return !name.empty() && name[0] != '.'; }

// The one comparison of names that the list's order is built on, for the folder's own names and
// for each folder name of a path.
bool NameLess(std::string_view a, std::string_view b) { return PictureNameLess(a, b); }

constexpr auto ByPictureName = [](const std::string& a, const std::string& b) {
  return NameLess(a, b);
};

}  // namespace

bool IsPictureName(std::string_view name, bool AllTypes) {
  return !name.empty() && name[0] != '.' && KindOfPicture(name, AllTypes) != PictureKind::None;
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

bool PicturePathLess(std::string_view a, std::string_view b) {
  for (;;) {
    const size_t ea = a.find('/'), eb = b.find('/');
    const std::string_view na = a.substr(0, ea), nb = b.substr(0, eb);
    if (na != nb) return NameLess(na, nb);
    constexpr size_t last = std::string_view::npos;
    if (ea == last || eb == last) return ea == last && eb != last;
    a.remove_prefix(ea + 1);
    b.remove_prefix(eb + 1);
  }
}

namespace {

// The folder's pictures in the order the directory gives them; an empty folder text has none.
bool ListPictureFiles(const std::string& folder, std::vector<std::string>& names, bool AllTypes) {
  names.clear();
  return folder.empty() || ListFiles(folder, AllTypes ? IsAnyPictureName : IsBmpOrJpgName, names);
}

// The pictures of a folder and of the folders below it, one node a folder, each with the number
// of pictures in it and below it. Only the names of each folder are kept, unsorted: a selection
// needs the order only along the path to the one picture it takes.
class PictureTree {
 public:
  struct Folder {
    std::string Path;  // relative to the top folder, "" for the top folder itself
    std::vector<std::string> Files;
    std::vector<std::string> Names;  // of the subfolders, parallel to Children
    std::vector<size_t> Children;
    std::uint64_t Count = 0;
  };

  // Reads the tree below top; false when top itself cannot be read.
  bool Read(const std::string& top, bool AllTypes) {
    folders_.clear();
    if (top.empty()) return true;
    // Depth first, each folder's subfolders in list order, so that of the paths that reach one
    // folder the first in the list is the one it is listed under.
    folders_.push_back({});
    std::vector<size_t> pending{0};
    std::vector<FolderId> seen;
    FolderListing listing;
    while (!pending.empty()) {
      const size_t at = pending.back();
      pending.pop_back();
      const std::string path = folders_[at].Path.empty() ? top : top + "/" + folders_[at].Path;
      if (!ReadFolder(path, AllTypes ? IsAnyPictureName : IsBmpOrJpgName, IsShownFolderName,
                      listing)) {
        if (at == 0) return false;
        continue;  // a folder that cannot be read is passed over
      }
      if (std::find(seen.begin(), seen.end(), listing.Id) != seen.end()) continue;
      seen.push_back(listing.Id);
      folders_[at].Files = std::move(listing.Files);
      std::sort(listing.Folders.begin(), listing.Folders.end(), ByPictureName);
      const size_t first = folders_.size();
      for (std::string& name : listing.Folders) {
        Folder child;
        child.Path = folders_[at].Path.empty() ? name : folders_[at].Path + "/" + name;
        folders_[at].Children.push_back(folders_.size());
        folders_[at].Names.push_back(std::move(name));
        folders_.push_back(std::move(child));
      }
      for (size_t i = folders_.size(); i > first; --i) pending.push_back(i - 1);
    }
    // A folder comes after the one above it, so counting from the end counts children first.
    for (size_t i = folders_.size(); i-- > 0;) {
      Folder& folder = folders_[i];
      folder.Count = folder.Files.size();
      for (size_t child : folder.Children) folder.Count += folders_[child].Count;
    }
    return true;
  }

  std::uint64_t Count() const { return folders_.empty() ? 0 : folders_[0].Count; }

  // The relative path of the picture at a position of the list (below Count()).
  std::string PathAt(std::uint64_t index) {
    size_t at = 0;
    for (;;) {
      Folder& folder = folders_[at];
      std::vector<Entry> entries = EntriesOf(folder);
      if (entries.empty()) {
        // Pictures only: placing the one name is cheaper than sorting them all.
        const auto name = folder.Files.begin() + static_cast<std::ptrdiff_t>(index);
        std::nth_element(folder.Files.begin(), name, folder.Files.end(), ByPictureName);
        return Join(folder.Path, *name);
      }
      AddFiles(folder, entries);
      std::sort(entries.begin(), entries.end(), ByEntryName);
      const Entry* found = nullptr;
      for (const Entry& entry : entries) {
        if (index < entry.Count) {
          found = &entry;
          break;
        }
        index -= entry.Count;
      }
      if (!found) return {};  // beyond the count: no picture
      if (found->Child == NoChild) return Join(folder.Path, std::string(found->Name));
      at = found->Child;
    }
  }

  // The whole list, in order.
  void AppendAll(size_t at, std::vector<std::string>& names) {
    Folder& folder = folders_[at];
    std::vector<Entry> entries = EntriesOf(folder);
    AddFiles(folder, entries);
    std::sort(entries.begin(), entries.end(), ByEntryName);
    for (const Entry& entry : entries) {
      if (entry.Child == NoChild)
        names.push_back(Join(folder.Path, std::string(entry.Name)));
      else
        AppendAll(entry.Child, names);
    }
  }

 private:
  static constexpr size_t NoChild = static_cast<size_t>(-1);
  // A picture, or a subfolder holding Count pictures, among the names of one folder.
  struct Entry {
    std::string_view Name;
    size_t Child;
    std::uint64_t Count;
  };
  static bool ByEntryName(const Entry& a, const Entry& b) { return NameLess(a.Name, b.Name); }

  // The folder's subfolders that hold pictures.
  std::vector<Entry> EntriesOf(const Folder& folder) const {
    std::vector<Entry> entries;
    for (size_t i = 0; i < folder.Children.size(); ++i) {
      const std::uint64_t count = folders_[folder.Children[i]].Count;
      if (count > 0) entries.push_back({folder.Names[i], folder.Children[i], count});
    }
    return entries;
  }
  static void AddFiles(const Folder& folder, std::vector<Entry>& entries) {
    for (const std::string& name : folder.Files) entries.push_back({name, NoChild, 1});
  }
  static std::string Join(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "/" + name;
  }

  std::vector<Folder> folders_;
};

}  // namespace

bool ListPictures(const std::string& folder, std::vector<std::string>& names,
                  PictureOptions options) {
  names.clear();
  if (options.Subfolders) {
    PictureTree tree;
    if (!tree.Read(folder, options.AllTypes)) return false;
    if (tree.Count() > 0) tree.AppendAll(0, names);
    return true;
  }
  if (!ListPictureFiles(folder, names, options.AllTypes)) return false;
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

bool ChooseNextPaper(bool Randomize, std::string& path, PictureOptions options) {
  if (options.Subfolders) {
    PictureTree tree;
    if (!tree.Read(State.PaperFolder, options.AllTypes) || tree.Count() == 0) return false;
    // Positions are 32-bit; pictures beyond them are not reached.
    const auto count = static_cast<int>(std::min<std::uint64_t>(tree.Count(), INT32_MAX));
    State.PaperIndex = NextPaperIndex(State.PaperIndex, count, Randomize);
    path = State.PaperFolder + "/" + tree.PathAt(static_cast<std::uint64_t>(State.PaperIndex));
    return true;
  }
  std::vector<std::string> names;
  if (!ListPictureFiles(State.PaperFolder, names, options.AllTypes) || names.empty()) return false;
  State.PaperIndex = NextPaperIndex(State.PaperIndex, static_cast<int>(names.size()), Randomize);
  // Only the name at that position of the list is needed: placing it costs a few passes over the
  // names where sorting them all would cost a pass per doubling, which a big folder feels.
  const auto at = names.begin() + State.PaperIndex;
  std::nth_element(names.begin(), at, names.end(), ByPictureName);
  path = State.PaperFolder + "/" + *at;
  return true;
}

}  // namespace tavrel
