#pragma once
// Choosing the picture Tavrel shows next: the picture list of PaperFolder, built afresh for every
// selection, the step in sequence or at random, and the one step back to the previous preview.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// The two options of the picture list.
struct PictureOptions {
  bool AllTypes = false;    // "All Picture Types": every kind KindOfPicture names
  bool Subfolders = false;  // "Include Subfolders": the folders below the folder too
};

// A picture's name: not hidden (no leading "."), ending in ".bmp" or ".jpg" in any letter case,
// or with AllTypes in any extension KindOfPicture takes.
bool IsPictureName(std::string_view name, bool AllTypes = false);

// The order of the list, the same everywhere (no locale): without regard to case, names that
// are UTF-8 after Unicode's simple case folding code point by code point, other names byte by
// byte with A-Z lowered; names equal so by their bytes. The one rule for names and paths that
// are sorted without regard to case.
bool PictureNameLess(std::string_view a, std::string_view b);
// The order of paths relative to the folder: folder name by folder name, each compared as
// PictureNameLess compares names ("a/y.jpg" before "a.b/x.jpg").
bool PicturePathLess(std::string_view a, std::string_view b);

// Whether a text is UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsUtf8(std::string_view text);

// Unicode's simple case folding of one code point (itself where it has none).
char32_t SimpleCaseFold(char32_t code);

// The pictures of a folder, in list order: its regular files (or links to one) with picture
// names; with Subfolders also those of every folder below it that is not hidden, named by their
// path relative to the folder, each folder listed once however many paths reach it, and folders
// that cannot be read passed over. False when the folder itself cannot be read; an empty folder
// text has no pictures.
bool ListPictures(const std::string& folder, std::vector<std::string>& names,
                  PictureOptions options = {});

// The generator of random selection: seeded once at start-up from the clock, or by a test.
void SeedRandom(std::uint64_t seed);
// A whole number drawn uniformly from 0 to n - 1 (n > 0).
int RandomBelow(int n);

// The position after Index in a list of Count pictures (Count > 0): in sequence the next one,
// wrapping; at random a draw, where a draw of Index itself becomes the next one in sequence.
std::int32_t NextPaperIndex(std::int32_t Index, int Count, bool Randomize);

// Lists PaperFolder, advances PaperIndex and gives the path of the picture at that position.
// False, with PaperIndex unchanged, when the folder cannot be read or holds no pictures.
bool ChooseNextPaper(bool Randomize, std::string& path, PictureOptions options = {});

}  // namespace tavrel
