/*
 * Moves the settings between a SettingsValues and one section of a profile file. Loading asks a
 * Reader for each key and passes the value already held as the default, so what the file lacks
 * mostly stays as it was. Saving hands each value as text to a Writer, which holds them back until
 * Finish. Numbers and booleans share one parser, ReadIntegerValue, and the history is a run of
 * numbered keys.
 */
#include "app/settings.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace tavrel {

namespace {

const char* const Section = "Prefs";
// The default for a history key that is absent. It tells a missing key, which ends the list, from
// an empty one, which is only skipped.
const char* const NoFolder = "No/Folder";
constexpr int HistoryKeys = 13;

// Gives -1 for anything but a digit. Letters count in every base here; ParseDigits turns them away
// in base 10, since 'a' gives 10.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits of the given base, all of them, into a magnitude no larger than limit.
std::optional<std::uint64_t> ParseDigits(const std::string& s, std::size_t pos, int base,
                                         std::uint64_t limit) {
  // A sign or "$" with nothing after it is no number, rather than zero.
  if (pos >= s.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; pos < s.size(); ++pos) {
    int d = HexDigit(s[pos]);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    // Checked after each digit, so the value never exceeds the limit before the next
    // multiplication and even a very long text cannot wrap the 64 bits.
    if (value > limit) return std::nullopt;
  }
  return value;
}

// The file is read once for a load.
class Reader {
 public:
  explicit Reader(const std::string& path) : file_(path) { file_.Load(); }

  std::optional<std::string> Value(const std::string& key) const {
    return file_.Read(Section, key);
  }
  std::string String(const std::string& key, const std::string& deflt) const {
    return file_.Get(Section, key, deflt);
  }
  int Integer(const std::string& key, int deflt) const {
    std::optional<std::string> text = Value(key);
    // The default serves twice: for a missing key and for a text that is no valid integer.
    return text ? ReadIntegerValue(*text, deflt) : deflt;
  }
  bool Boolean(const std::string& key, bool deflt) const {
    // Any number but zero is true, so "2" and "-1" are; a word such as "true" is no integer and
    // gives the default.
    return Integer(key, deflt ? 1 : 0) != 0;
  }

 private:
  ProfileFile file_;
};

// The keys are set in memory and the file written once, by Finish. A key that the file cannot
// hold stops the save there with the keys before it written, as a write that fails does.
class Writer {
 public:
  explicit Writer(const std::string& path) : file_(path) { file_.Load(); }

  void String(const std::string& key, const std::string& value) {
    if (!file_.Set(Section, key, value)) Fail();
  }
  void Integer(const std::string& key, int value) { String(key, std::to_string(value)); }
  void Boolean(const std::string& key, bool value) { String(key, value ? "1" : "0"); }
  void Finish() {
    const std::size_t keys = file_.Pending();
    // The count was taken before saving; a save that reports any other number of keys is a
    // failure.
    if (file_.Save() != keys) Throw();
  }

 private:
  [[noreturn]] void Fail() {
    // Saves the keys set so far. The outcome is not looked at, since the same error is thrown
    // either way.
    file_.Save();
    Throw();
  }
  [[noreturn]] void Throw() const {
    throw TavrelError("Unable to write to " + FileNamePart(file_.Path()));
  }

  ProfileFile file_;
};

}  // namespace

// "$FF" gives 255 and "-$10" gives -16. A sign before "0x" is not accepted: "-0x10" takes the
// decimal branch, stops at the x and gives deflt.
int ReadIntegerValue(const std::string& text, int deflt) {
  const std::uint64_t maxPositive = INT32_MAX;
  // The negative side reaches one further: "-2147483648" is read, while "2147483648" gives deflt.
  const std::uint64_t maxNegative = std::uint64_t{INT32_MAX} + 1;
  std::optional<std::uint64_t> magnitude;
  bool negative = false;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    magnitude = ParseDigits(text, 2, 16, maxPositive);
  } else {
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    int base = 10;
    if (pos < text.size() && text[pos] == '$') {
      base = 16;
      ++pos;
    }
    magnitude = ParseDigits(text, pos, base, negative ? maxNegative : maxPositive);
  }
  if (!magnitude) return deflt;
  // Negated in 64 bits, because the magnitude 2147483648 does not fit an int before the sign is
  // applied.
  return negative ? static_cast<int>(-static_cast<std::int64_t>(*magnitude))
                  : static_cast<int>(*magnitude);
}

void LoadSettingsInto(const std::string& iniPath, SettingsValues& v) {
  const Reader ini(iniPath);
  v.AutoStart = ini.Boolean("AutoStart", v.AutoStart);
  v.AutoTimer = ini.Boolean("AutoTimer", v.AutoTimer);
  v.Randomize = ini.Boolean("Randomize", v.Randomize);
  v.ExitRestore = ini.Boolean("ExitRestore", v.ExitRestore);
  v.LeftClickNext = ini.Boolean("LeftClickNext", v.LeftClickNext);
  v.ViewAsPaper = ini.Boolean("ViewAsPaper", false);
  v.SwapClicks = ini.Boolean("SwapClicks", v.SwapClicks);
  // The grayed state counts as unchecked; loading never grays the box.
  v.StretchBox = ini.Boolean("StretchBox", v.StretchBox == CheckState::Checked)
                     ? CheckState::Checked
                     : CheckState::Unchecked;
  // The clamp also covers the default, so a value in v that was out of range does not survive a
  // load. Minutes=75 becomes 59.
  v.StretchAllow = std::clamp(ini.Integer("StretchAllow", v.StretchAllow), 0, 100);
  v.Margin = std::clamp(ini.Integer("Margin", v.Margin), 0, 1000);
  v.Hours = std::clamp(ini.Integer("Hours", v.Hours), 0, 24);
  v.Minutes = std::clamp(ini.Integer("Minutes", v.Minutes), 0, 59);
  v.Seconds = std::clamp(ini.Integer("Seconds", v.Seconds), 0, 59);
  v.Folder = ini.String("Folder", v.Folder);
  v.DefaultPaper.Paper = ini.String("DefaultPaper", v.DefaultPaper.Paper);
  v.DefaultPaper.BMP = ini.String("DefaultBMP", v.DefaultPaper.BMP);
  v.DefaultPaper.Caption = ini.String("DefaultCaption", v.DefaultPaper.Caption);
  v.DefaultPaper.Tile = ini.Boolean("DefaultTile", v.DefaultPaper.Tile);
  v.DefaultPaper.Stretch = ini.Boolean("DefaultStretch", v.DefaultPaper.Stretch);

  // Folder texts differing only in case name different folders, so duplicates compare exactly.
  v.History.clear();
  for (int i = 0; i < HistoryKeys; ++i) {
    std::string folder = ini.String("Folder" + std::to_string(i), NoFolder);
    // With Folder0=/a, Folder1 empty, Folder2=/a, Folder3=/b, no Folder4 and Folder5=/c, the
    // history becomes /a, /b: the gap at 4 ends the reading before /c.
    if (folder == NoFolder) break;
    if (folder.empty()) continue;
    if (std::find(v.History.begin(), v.History.end(), folder) != v.History.end()) continue;
    v.History.push_back(folder);
  }
  // A history entry is never empty, not even when there is no picture folder yet.
  if (v.History.empty() && !v.Folder.empty()) v.History.push_back(v.Folder);
  v.AllTypes = ini.Boolean("AllTypes", v.AllTypes);
  v.Subfolders = ini.Boolean("Subfolders", v.Subfolders);
}

void SaveSettingsFrom(const std::string& iniPath, const SettingsValues& v) {
  Writer ini(iniPath);
  ini.Boolean("AutoStart", v.AutoStart);
  ini.Boolean("AutoTimer", v.AutoTimer);
  ini.Boolean("Randomize", v.Randomize);
  ini.Boolean("ExitRestore", v.ExitRestore);
  ini.Boolean("ViewAsPaper", v.ViewAsPaper);
  ini.Boolean("SwapClicks", v.SwapClicks);
  // A grayed box is stored as 0 and so comes back unchecked.
  ini.Boolean("StretchBox", v.StretchBox == CheckState::Checked);
  ini.Boolean("LeftClickNext", v.LeftClickNext);
  ini.Integer("StretchAllow", v.StretchAllow);
  ini.Integer("Margin", v.Margin);
  ini.Integer("Hours", v.Hours);
  ini.Integer("Minutes", v.Minutes);
  ini.Integer("Seconds", v.Seconds);
  ini.String("Folder", v.Folder);
  ini.String("DefaultPaper", v.DefaultPaper.Paper);
  ini.String("DefaultBMP", v.DefaultPaper.BMP);
  ini.String("DefaultCaption", v.DefaultPaper.Caption);
  ini.Boolean("DefaultTile", v.DefaultPaper.Tile);
  ini.Boolean("DefaultStretch", v.DefaultPaper.Stretch);
  // Numbered from 0 without gaps, as loading stops at the first missing number.
  for (std::size_t i = 0; i < v.History.size(); ++i)
    ini.String("Folder" + std::to_string(i), v.History[i]);
  ini.Boolean("AllTypes", v.AllTypes);
  ini.Boolean("Subfolders", v.Subfolders);
  // Has to stay last: a key set after it would not reach the file.
  ini.Finish();
}

}  // namespace tavrel
