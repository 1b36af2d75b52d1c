#pragma once
// Reading and writing the settings file "Tavrel.ini", section "Prefs", without any widgets: the
// window copies its controls into SettingsValues, and the values back after loading.
#include <string>
#include <vector>

#include "engine/paper.h"
#include "engine/placement/check_state.h"

namespace tavrel {

// Every setting as its control or variable holds it. The member defaults are the states of the
// controls as the main window builds them.
struct SettingsValues {
  bool AutoStart = false;      // AutoStartBox
  bool AutoTimer = false;      // AutoTimerBox
  bool Randomize = true;       // RandomizeBox
  bool ExitRestore = true;     // ExitRestoreBox
  bool LeftClickNext = false;  // LeftClickNextBox
  bool ViewAsPaper = true;     // ViewAsPaperBox; a file without the key unchecks it
  bool SwapClicks = true;      // SwapClicksBox
  CheckState StretchBox = CheckState::Checked;
  int StretchAllow = 10;  // StretchAllowSpin, 0 to 100
  int Margin = 50;        // MarginSpin, 0 to 1000
  int Hours = 0;          // HoursSpin, 0 to 24
  int Minutes = 10;       // MinutesSpin, 0 to 59
  int Seconds = 0;        // SecondsSpin, 0 to 59
  std::string Folder;     // PaperFolder
  TPaper DefaultPaper;
  std::vector<std::string> History;  // the items of FolderCombo, at most 13
  bool AllTypes = false;    // AllTypesItem, "All Picture Types"
  bool Subfolders = false;  // SubfoldersItem, "Include Subfolders"

  bool operator==(const SettingsValues&) const = default;
};

// An integer as the settings file stores it: decimal with an optional sign, "$" + hexadecimal
// after the sign, or "0x"/"0X" + hexadecimal when longer than two characters. Anything else,
// the empty text and numbers outside the 32-bit signed range included, gives deflt.
int ReadIntegerValue(const std::string& text, int deflt);

// Reads every key; a missing or unreadable key leaves the value in v as it is (except
// "ViewAsPaper", which a missing key makes false), numbers are pulled into their ranges, and the
// history is rebuilt from Folder0..Folder12. The file is read once; a missing or unreadable file
// is no error.
void LoadSettingsInto(const std::string& iniPath, SettingsValues& v);

// Writes every key in the fixed order, then Folder0.. one per history entry, then "AllTypes" and
// "Subfolders", with one atomic rewrite of the file. At the first key that cannot be written it
// throws TavrelError("Unable to write to " + the file's name); the keys before it stay written.
void SaveSettingsFrom(const std::string& iniPath, const SettingsValues& v);

}  // namespace tavrel
