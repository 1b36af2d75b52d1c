// The settings file's logic, without widgets.
#include "app/settings.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "tests/support/file_events.h"
#include "tests/support/file_size_limit.h"

namespace tavrel {
namespace {

using namespace std::string_literals;

// Each test gets its own new directory with no settings file in it until the test puts one there.
// `start_` plays the part of the values before loading, and tests change it between loads to see
// what a missing or invalid key leaves behind.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavrel-settings-XXXXXX";
    // mkdtemp replaces the X's in the buffer itself, so the pattern has to be a writable array
    // rather than a pointer to a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ini_ = dir_ + "/Tavrel.ini";
    start_.Folder = "/home/u/Pictures";  // the folder of the desktop's wallpaper
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the next line can read it. An existing file is truncated.
  void Put(const std::string& bytes) { std::ofstream(ini_, std::ios::binary) << bytes; }
  std::string Contents() const {
    std::string bytes;
    // An ASSERT cannot be used in a function that returns a value, so a failed read is recorded
    // here and the test goes on.
    EXPECT_TRUE(ReadWholeFile(ini_, bytes));
    return bytes;
  }
  // Loads a file of the given "[Prefs]" lines into values as the window starts with them.
  SettingsValues Load(const std::string& lines) {
    // The file is replaced on each call, so the lines of one table case never carry over into the
    // next.
    Put("[Prefs]\n" + lines);
    // Loading works on a copy, which leaves `start_` as the test set it.
    SettingsValues v = start_;
    LoadSettingsInto(ini_, v);
    return v;
  }

  std::string dir_;
  std::string ini_;
  SettingsValues start_;
};

TEST_F(SettingsTest, NoFileKeepsTheControlsButUnchecksPreviewAsWallpaper) {
  SettingsValues v = start_;
  LoadSettingsInto(ini_, v);
  SettingsValues expected = start_;
  // A default SettingsValues has this set, but loading clears it when the key is absent. The other
  // switches keep their values.
  expected.ViewAsPaper = false;
  // With no history keys the list falls back to the picture folder alone.
  expected.History = {"/home/u/Pictures"};
  EXPECT_EQ(v, expected);
  EXPECT_FALSE(v.AutoStart);
  EXPECT_FALSE(v.AutoTimer);
  EXPECT_TRUE(v.Randomize);
  EXPECT_TRUE(v.ExitRestore);
  EXPECT_FALSE(v.LeftClickNext);
  EXPECT_TRUE(v.SwapClicks);
  EXPECT_EQ(v.StretchBox, CheckState::Checked);
  EXPECT_EQ(v.StretchAllow, 10);
  EXPECT_EQ(v.Margin, 50);
  EXPECT_EQ((std::vector<int>{v.Hours, v.Minutes, v.Seconds}), (std::vector<int>{0, 10, 0}));
  EXPECT_FALSE(FileExists(ini_)) << "loading does not create the file";
}

// Text must be a number from its first byte to its last: an optional sign, then decimal digits, or
// hexadecimal ones after 0x or $. Anything else gives the default, never a partly read number, so
// "20abc" is not 20.
TEST(ReadIntegerValue, Encodings) {
  struct Case {
    std::string text;
    int expected;  // -777 stands for the default
  };
  // None of the valid texts below reads as -777, so a returned default cannot be mistaken for a
  // parsed number.
  const int D = -777;
  // The sign counts before the range is checked: "-$80000000" is -2147483648 and just fits, while
  // "0x80000000" is 2147483648 and is one too many. The s suffix keeps the zero byte in "1\0"s
  // "2"; as a plain literal it would end there and read as a valid 1.
  const std::vector<Case> cases = {
      {"20", 20},         {"-5", -5},           {"+7", 7},           {"0", 0},
      {"00012", 12},      {"0x20", 32},         {"0X20", 32},        {"0x0020", 32},
      {"0xff", 255},      {"0XfF", 255},        {"$20", 32},         {"$ff", 255},
      {"-$10", -16},      {"+$10", 16},         {"20abc", D},        {"yes", D},
      {"", D},            {"-", D},             {"+", D},            {"$", D},
      {"-$", D},          {"0x", D},            {"0X", D},           {"0x-5", D},
      {"0x$5", D},        {"0xg", D},           {"$0x5", D},         {"1e3", D},
      {"1.5", D},         {"12 ", D},           {" 12", D},          {"--1", D},
      {"1\0"s "2", D},    {"\xd9\xa3", D},
      // The 32-bit signed range; outside it a number counts as not valid.
      {"2147483647", INT_MAX},  {"2147483648", D},  {"-2147483648", INT_MIN},
      {"-2147483649", D},       {"0x7FFFFFFF", INT_MAX}, {"0x80000000", D},
      {"$FFFFFFFF", D},         {"-$80000000", INT_MIN}, {"99999999999999999999999999", D},
      {"0x" + std::string(40, 'f'), D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("<" + c.text + ">");
    EXPECT_EQ(ReadIntegerValue(c.text, D), c.expected);
  }
}

// A number goes through two steps: an invalid or missing one is replaced by the current value,
// then the result is pulled into the field's range.
TEST_F(SettingsTest, NumbersAndBooleansFromTheFile) {
  struct Case {
    std::string lines;
    // A pointer to member lets one table check different fields with the same loop.
    int SettingsValues::*field;
    int current;
    int expected;
  };
  // Margin=5000 is a valid number and is cut to 1000, but 0xFFFFFFFF is outside the signed range,
  // so it is invalid and leaves 77. Quotes around a value are dropped while blanks inside them
  // stay, which makes " 20" no number. Key names match in any case.
  const std::vector<Case> cases = {
      {"Margin=0x20\n", &SettingsValues::Margin, 77, 32},
      {"Margin=$20\n", &SettingsValues::Margin, 77, 32},
      {"Margin=20abc\n", &SettingsValues::Margin, 77, 77},
      {"Margin=\n", &SettingsValues::Margin, 77, 77},
      {"Margin = \" 20\"\n", &SettingsValues::Margin, 77, 77},
      {"Margin=0xFFFFFFFF\n", &SettingsValues::Margin, 77, 77},
      {"Margin=5000\n", &SettingsValues::Margin, 77, 1000},
      {"Margin=-1\n", &SettingsValues::Margin, 77, 0},
      {"margin='30'\n", &SettingsValues::Margin, 77, 30},
      {"Hours=99\n", &SettingsValues::Hours, 1, 24},
      {"Hours=24\n", &SettingsValues::Hours, 1, 24},
      {"Minutes=-5\n", &SettingsValues::Minutes, 10, 0},
      {"Minutes=59\n", &SettingsValues::Minutes, 10, 59},
      {"Seconds=60\n", &SettingsValues::Seconds, 0, 59},
      {"StretchAllow=101\n", &SettingsValues::StretchAllow, 10, 100},
      {"StretchAllow=0\n", &SettingsValues::StretchAllow, 10, 0},
      // The current value is pulled into range too when the key is missing.
      {"", &SettingsValues::Hours, 30, 24},
      {"", &SettingsValues::Margin, -3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    start_.*c.field = c.current;
    EXPECT_EQ(Load(c.lines).*c.field, c.expected);
  }

  struct BoolCase {
    std::string value;
    bool current;
    bool expected;
  };
  // Switches are read as integers, and any number but zero means true, -1 included. Words such as
  // "yes" are not numbers and keep the current value; "yes" is tried from both states to tell
  // keeping apart from setting.
  const std::vector<BoolCase> bools = {
      {"1", false, true},  {"2", false, true},   {"-1", false, true}, {"0x10", false, true},
      {"0", true, false},  {"$0", true, false},  {"yes", true, true}, {"yes", false, false},
      {"", true, true},    {"", false, false},   {"true", false, false},
  };
  for (const BoolCase& b : bools) {
    SCOPED_TRACE("AutoStart=" + b.value);
    start_.AutoStart = b.current;
    EXPECT_EQ(Load("AutoStart=" + b.value + "\n").AutoStart, b.expected);
  }
}

TEST_F(SettingsTest, EveryKeyFeedsItsValue) {
  // ViewAsPaper=1 has to be given here although it is the default, because a missing key would
  // clear it.
  SettingsValues v = Load(
      "AutoStart=1\nAutoTimer=1\nRandomize=0\nExitRestore=0\nLeftClickNext=1\nViewAsPaper=1\n"
      "SwapClicks=0\nStretchBox=0\nStretchAllow=33\nMargin=200\nHours=2\nMinutes=3\nSeconds=4\n"
      "Folder=/srv/art\nDefaultPaper=/srv/art/a.jpg\nDefaultBMP=/data/Tavrel.bmp\n"
      "DefaultCaption=a.jpg (Default)\nDefaultTile=1\nDefaultStretch=1\nFolder0=/srv/art\n"
      "AllTypes=1\nSubfolders=1\n");
  // Built from the defaults rather than from `start_`, so a key that failed to reach its field
  // shows up in the comparison of whole objects.
  SettingsValues expected;
  expected.AutoStart = true;
  expected.AutoTimer = true;
  expected.Randomize = false;
  expected.ExitRestore = false;
  expected.LeftClickNext = true;
  expected.ViewAsPaper = true;
  expected.SwapClicks = false;
  expected.StretchBox = CheckState::Unchecked;
  expected.StretchAllow = 33;
  expected.Margin = 200;
  expected.Hours = 2;
  expected.Minutes = 3;
  expected.Seconds = 4;
  expected.Folder = "/srv/art";
  expected.DefaultPaper = {"/srv/art/a.jpg", "/data/Tavrel.bmp", "a.jpg (Default)", true, true};
  expected.History = {"/srv/art"};
  expected.AllTypes = true;
  expected.Subfolders = true;
  EXPECT_EQ(v, expected);
}

TEST_F(SettingsTest, ViewAsPaperAndStretchBoxRules) {
  // Set explicitly, so that a false result below can only come from the load.
  start_.ViewAsPaper = true;
  EXPECT_FALSE(Load("").ViewAsPaper) << "a missing key unchecks the box";
  // An invalid value also clears this box, unlike AutoStart=yes, which keeps the current state.
  EXPECT_FALSE(Load("ViewAsPaper=yes\n").ViewAsPaper);
  EXPECT_TRUE(Load("ViewAsPaper=1\n").ViewAsPaper);

  struct Case {
    std::string lines;
    CheckState current, expected;
  };
  // The key can only yield checked or unchecked. When it is missing or invalid the current state
  // decides, and a grayed box counts as unchecked, so no load in this table ends grayed.
  const std::vector<Case> cases = {
      {"", CheckState::Checked, CheckState::Checked},
      {"", CheckState::Unchecked, CheckState::Unchecked},
      {"", CheckState::Grayed, CheckState::Unchecked},
      {"StretchBox=x\n", CheckState::Grayed, CheckState::Unchecked},
      {"StretchBox=x\n", CheckState::Checked, CheckState::Checked},
      {"StretchBox=1\n", CheckState::Grayed, CheckState::Checked},
      {"StretchBox=0\n", CheckState::Checked, CheckState::Unchecked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines + " from " + std::to_string(static_cast<int>(c.current)));
    start_.StretchBox = c.current;
    EXPECT_EQ(Load(c.lines).StretchBox, c.expected);
  }
}

TEST_F(SettingsTest, StringsMissingKeepTheValue) {
  start_.DefaultPaper = {"/p.bmp", "/p.bmp", "p.bmp (Default)", true, false};
  // The caption key is present but empty and so replaces the old text, while the quotes around the
  // BMP value protect its outer blanks from trimming.
  SettingsValues v = Load("DefaultCaption=\nDefaultBMP=\" /b.bmp \"\n");
  EXPECT_EQ(v.Folder, "/home/u/Pictures");
  EXPECT_EQ(v.DefaultPaper.Paper, "/p.bmp");
  EXPECT_EQ(v.DefaultPaper.BMP, " /b.bmp ");
  EXPECT_EQ(v.DefaultPaper.Caption, "") << "an empty value is not a missing key";
  EXPECT_TRUE(v.DefaultPaper.Tile);
}

TEST_F(SettingsTest, History) {
  struct Case {
    const char* what;
    std::string lines;
    std::vector<std::string> expected;
  };
  std::string fourteen;
  std::vector<std::string> thirteen;
  for (int i = 0; i < 14; ++i) {
    fourteen += "Folder" + std::to_string(i) + "=/f" + std::to_string(i) + "\n";
    // Fourteen keys are written, Folder0 to Folder13, but /f13 is left out of the expected list
    // because reading stops after thirteen.
    if (i < 13) thirteen.push_back("/f" + std::to_string(i));
  }
  // Keys are read upwards from Folder0. An empty or repeated value is skipped and reading goes on,
  // whereas a missing key or the exact marker "No/Folder" ends it: with Folder3 absent, Folder4=/e
  // is never reached. If nothing was collected, the picture folder is used, as it stands after its
  // own key has been loaded, unless it is empty.
  const std::vector<Case> cases = {
      {"empty and exact duplicates skipped",
       "Folder0=/Pics\nFolder1=/Pics\nFolder2=\nFolder3=/Art\n", {"/Pics", "/Art"}},
      {"folders differing in case are different",
       "Folder0=/Pics\nFolder1=/pics\nFolder2=\nFolder3=/Art\n", {"/Pics", "/pics", "/Art"}},
      {"the marker ends the history", "Folder0=/a\nFolder1=No/Folder\nFolder2=/b\n", {"/a"}},
      {"a marker in another case is a folder", "Folder0=no/folder\n", {"no/folder"}},
      {"a missing key ends the history", "Folder0=/a\nFolder1=/b\nFolder2=/c\nFolder4=/e\n",
       {"/a", "/b", "/c"}},
      {"the marker first: only the picture folder", "Folder0=No/Folder\nFolder1=/b\n",
       {"/home/u/Pictures"}},
      {"all empty: only the picture folder", "Folder0=\nFolder1=\n", {"/home/u/Pictures"}},
      {"no keys: only the picture folder", "", {"/home/u/Pictures"}},
      {"the picture folder read from the file", "Folder=/srv\n", {"/srv"}},
      {"no picture folder either: nothing", "Folder=\n", {}},
      {"at most thirteen", fourteen, thirteen},
      {"quoted and padded", "Folder0 = ' /x '\nFolder1=/y\n", {" /x ", "/y"}},
  };
  // Loading builds the list anew, so this entry must not appear in any result, not even when the
  // file has no history keys.
  start_.History = {"/stale"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(c.lines).History, c.expected);
  }
}

TEST_F(SettingsTest, FileFromScratchListsTheKeysInSaveOrder) {
  SettingsValues v;
  v.Folder = "/home/u/Pictures";
  // The file has no third state for this box: grayed is saved as 0.
  v.StretchBox = CheckState::Grayed;
  v.Hours = 1;
  v.Minutes = 2;
  v.Seconds = 3;
  v.Margin = 0;
  v.DefaultPaper = {"/a.jpg", "/data/Tavrel.bmp", "a.jpg (Default)", false, true};
  v.History = {"/home/u/Pictures", "/srv/art"};
  v.AllTypes = true;
  SaveSettingsFrom(ini_, v);
  // The order matters beyond looks, because a save that fails leaves the keys before the failing
  // one written and those after it untouched. The history stands between DefaultStretch and
  // AllTypes, and only as many Folder keys are written as there are entries.
  EXPECT_EQ(Contents(),
            "[Prefs]\nAutoStart=0\nAutoTimer=0\nRandomize=1\nExitRestore=1\nViewAsPaper=1\n"
            "SwapClicks=1\nStretchBox=0\nLeftClickNext=0\nStretchAllow=10\nMargin=0\nHours=1\n"
            "Minutes=2\nSeconds=3\nFolder=/home/u/Pictures\nDefaultPaper=/a.jpg\n"
            "DefaultBMP=/data/Tavrel.bmp\nDefaultCaption=a.jpg (Default)\nDefaultTile=0\n"
            "DefaultStretch=1\nFolder0=/home/u/Pictures\nFolder1=/srv/art\nAllTypes=1\n"
            "Subfolders=0\n");
}

TEST_F(SettingsTest, SavingAShorterHistoryLeavesHigherKeys) {
  // Four keys load as two entries, since the repeated /Pics and the empty Folder2 are skipped.
  // Saving then moves /Art from Folder3 down to Folder1.
  SettingsValues v = Load("; mine\nFolder0=/Pics\nFolder1=/Pics\nFolder2=\nFolder3=/Art\n");
  ASSERT_EQ(v.History, (std::vector<std::string>{"/Pics", "/Art"}));
  SaveSettingsFrom(ini_, v);
  EXPECT_EQ(ReadProfileValue(ini_, "Prefs", "Folder0"), "/Pics");
  EXPECT_EQ(ReadProfileValue(ini_, "Prefs", "Folder1"), "/Art");
  EXPECT_EQ(ReadProfileValue(ini_, "Prefs", "Folder2"), "");
  EXPECT_EQ(ReadProfileValue(ini_, "Prefs", "Folder3"), "/Art");
  // 35 bytes cover the section line (8), the comment line (7), the Folder0 line (14) and the first
  // 6 bytes of the next key, showing that the comment kept its place.
  EXPECT_EQ(Contents().substr(0, 35), "[Prefs]\n; mine\nFolder0=/Pics\nFolder") << "in place";
  // The leftover keys do no harm here: Folder2 is empty and Folder3 repeats /Art, so both are
  // skipped and the list comes out the same.
  SettingsValues again = start_;
  LoadSettingsInto(ini_, again);
  EXPECT_EQ(again.History, v.History);
}

TEST_F(SettingsTest, SavedValuesLoadBackUnchanged) {
  SettingsValues v;
  v.AutoStart = true;
  v.AutoTimer = true;
  v.Randomize = false;
  v.ExitRestore = false;
  v.LeftClickNext = true;
  v.ViewAsPaper = false;
  v.SwapClicks = false;
  // A grayed box would not survive the round trip, as it is saved as 0 and loads as unchecked.
  v.StretchBox = CheckState::Unchecked;
  // This and the next four numbers sit at the top of their ranges, where a limit set one too low
  // would change them.
  v.StretchAllow = 100;
  v.Margin = 1000;
  v.Hours = 24;
  v.Minutes = 59;
  v.Seconds = 59;
  // Reading trims outer blanks and drops a surrounding pair of quotes, so saving has to protect
  // values like this one and the quoted ones below.
  v.Folder = " /pics with blanks ";
  v.DefaultPaper = {"'quoted'", "\"double\"", " (Default)", true, true};
  // Semicolons and equals signs inside a value must not start a comment or split the line again,
  // and bytes beyond ASCII must pass unchanged.
  v.History = {" /pics with blanks ", "/a;b=c", "/\xc3\xa9t\xc3\xa9"};
  v.AllTypes = true;
  v.Subfolders = true;
  SaveSettingsFrom(ini_, v);
  SettingsValues loaded;  // every field differs from v before loading
  loaded.Folder = "/x";
  LoadSettingsInto(ini_, loaded);
  EXPECT_EQ(loaded, v);
}

TEST_F(SettingsTest, SaveStopsAtTheFailingKey) {
  // In save order Seconds comes before Folder, the key that will fail, and DefaultPaper comes
  // after it, so the two show how far the save got.
  Put("[Prefs]\nSeconds=9\nDefaultPaper=/keep.bmp\n");
  SettingsValues v;
  v.Seconds = 5;
  v.Folder = "/pics\n[Prefs]\nAutoStart=1";  // no line-based file can hold this
  v.DefaultPaper.Paper = "/new.bmp";
  try {
    SaveSettingsFrom(ini_, v);
    ADD_FAILURE() << "no error";
  } catch (const TavrelError& e) {
    EXPECT_STREQ(e.what(), "Unable to write to Tavrel.ini");
  }
  EXPECT_EQ(ReadProfileValue(ini_, "Prefs", "Seconds"), "5") << "written before the failure";
  EXPECT_EQ(ReadProfileValue(ini_, "Prefs", "Folder"), std::nullopt);
  EXPECT_EQ(ReadProfileValue(ini_, "Prefs", "DefaultPaper"), "/keep.bmp") << "not reached";
  // The 0 is the saved default. A 1 would mean that the text after the line break in Folder had
  // entered the file as a line of its own.
  EXPECT_EQ(ReadProfileValue(ini_, "Prefs", "AutoStart"), "0");
}

// A carriage return put inside a value by hand: were it taken, the key could never be written
// back and every save would stop there for good.
TEST_F(SettingsTest, AValueWithACarriageReturnIsNotTakenAndTheSaveHealsIt) {
  start_.DefaultPaper.Paper = "/p.bmp";
  SettingsValues v = Load("DefaultPaper=/x\ry.bmp\nFolder0=/a\nFolder1=/tmp\rx\nFolder2=/b\n");
  EXPECT_EQ(v.DefaultPaper.Paper, "/p.bmp") << "taken as if the key were missing";
  // Folder1 counts as missing because of the carriage return, which ends the history before
  // Folder2 is looked at.
  EXPECT_EQ(v.History, std::vector<std::string>{"/a"});
  // The new entry takes position 1, so the save overwrites the very line that holds the carriage
  // return.
  v.History.push_back("/c");
  EXPECT_NO_THROW(SaveSettingsFrom(ini_, v));
  EXPECT_EQ(ReadProfileValue(ini_, "Prefs", "Folder1"), "/c");
  EXPECT_EQ(ReadProfileValue(ini_, "Prefs", "DefaultPaper"), "/p.bmp");
  EXPECT_EQ(Contents().find('\r'), std::string::npos) << "the lines are replaced whole";
  // Folder1 is readable again, so the history no longer ends there and the untouched Folder2=/b
  // comes back into the list.
  SettingsValues again = start_;
  LoadSettingsInto(ini_, again);
  // Higher keys stay as they were, as with any shorter history.
  EXPECT_EQ(again.History, (std::vector<std::string>{"/a", "/c", "/b"}));
}

TEST_F(SettingsTest, UnwritableFileRaisesAtTheFirstKey) {
  ASSERT_TRUE(MakeFolders(ini_));  // a directory where the file belongs
  SettingsValues v = start_;
  // A path that cannot be read as a file loads like a missing one, without an error; only saving
  // raises.
  LoadSettingsInto(ini_, v);
  EXPECT_EQ(v.History, std::vector<std::string>{"/home/u/Pictures"});
  EXPECT_THROW(SaveSettingsFrom(ini_, v), TavrelError);
  EXPECT_TRUE(IsDirectory(ini_));
}

// A load reads the file once; a save replaces it once, whatever the number of keys.
TEST_F(SettingsTest, ALoadReadsTheFileOnceAndASaveReplacesItOnce) {
  Put("[Prefs]\nSeconds=9\n; mine\n[Other]\nKeep=1\n");
  // Watching begins after the file has been put in place, so that write is not counted.
  FileEvents events(dir_);
  ASSERT_TRUE(events.Watching());
  SettingsValues v = start_;
  LoadSettingsInto(ini_, v);
  // Taken before the save, so that the open made by loading is not mixed with those of saving.
  FileEvents::Counts load = events.Take("Tavrel.ini");
  EXPECT_EQ(load.Opens, 1);
  EXPECT_EQ(load.Replacements, 0);

  v.History = {"/a", "/b", "/c"};
  SaveSettingsFrom(ini_, v);
  FileEvents::Counts save = events.Take("Tavrel.ini");
  EXPECT_EQ(save.Opens, 1);
  EXPECT_EQ(save.Replacements, 1) << "one atomic rewrite for all 24 keys";
  const std::string bytes = Contents();
  // Seconds is rewritten where it stood. Missing keys are added in save order right after the
  // section's last key, ahead of the comment line and the next section.
  EXPECT_TRUE(bytes.starts_with("[Prefs]\nSeconds=9\nAutoStart=0\n")) << bytes;
  EXPECT_TRUE(bytes.ends_with("\n; mine\n[Other]\nKeep=1\n")) << bytes;
  SettingsValues again = start_;
  LoadSettingsInto(ini_, again);
  EXPECT_EQ(again, v);
}

// The disk takes no file larger than a limit (here the process's file size limit): the keys up to
// the one that would make the file too large are written, those from it on are not, as if each
// key were written on its own.
TEST_F(SettingsTest, ASaveThatOutgrowsTheDiskKeepsTheKeysBeforeTheOneThatDoesNotFit) {
  SettingsValues v = start_;
  // Leaves the file without any Folder key, so each history entry saved later has to make the file
  // longer.
  v.History.clear();
  SaveSettingsFrom(ini_, v);  // every key but the history, in its place
  const std::string first = "/pictures/first";
  // Room for Folder0 and not a byte more.
  const rlim_t limit = Contents().size() + ("Folder0=" + first + "\n").size();

  // One digit replaces one digit, 0 by 5, so the file size that the limit was computed from still
  // holds.
  v.Seconds = 5;  // in place, before the history
  v.History = {first, "/pictures/second"};
  // Going from 0 to 1 needs no extra room either. If AllTypes still reads 0 afterwards, the save
  // stopped at Folder1 rather than running out of space here.
  v.AllTypes = true;  // after it
  // The lambda's result comes back as the exit code, which tells the expected error (0) from no
  // error (1) and from a wrong message (2).
  const int exit = ExitOfWorkWithFileSizeLimit(limit, [&] {
    try {
      SaveSettingsFrom(ini_, v);
    } catch (const TavrelError& e) {
      return std::string(e.what()) == "Unable to write to Tavrel.ini" ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(exit, 0) << "1: no error; 2: another text";
  EXPECT_EQ(ReadProfileValue(ini_, "Prefs", "Seconds"), "5") << "written before the failure";
  EXPECT_EQ(ReadProfileValue(ini_, "Prefs", "Folder0"), first) << "it still fitted";
  EXPECT_EQ(ReadProfileValue(ini_, "Prefs", "Folder1"), std::nullopt) << "it did not fit";
  EXPECT_EQ(ReadProfileValue(ini_, "Prefs", "AllTypes"), "0") << "not reached";
  // The file ends exactly at the limit, with Folder0 as the last line that could be added.
  EXPECT_EQ(Contents().size(), limit);
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    entries.push_back(entry.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"Tavrel.ini"}) << "no temporary file stays";
}

TEST_F(SettingsTest, GarbageLoadsWhatCanBeRead) {
  const std::string huge(3 << 20, 'x');
  // The s suffixes keep the zero bytes, which would otherwise cut the literals short. A carriage
  // return at the end of a line belongs to the line ending, so Margin still reads as 32, in
  // contrast to one inside a value.
  SettingsValues v = Load("\0\0\xff\xfe garbage\n"s + huge + "\nMargin=0x20\r\nHours=99\n" +
                          "Minutes=" + huge + "\nFolder0=/a\0b\nFolder1=/c\n"s);
  EXPECT_EQ(v.Margin, 32);
  EXPECT_EQ(v.Hours, 24);
  EXPECT_EQ(v.Minutes, 10) << "a megabyte of x is no number";
  // The value of Folder0 ends at its zero byte, giving /a, and the history carries on with
  // Folder1.
  EXPECT_EQ(v.History, (std::vector<std::string>{"/a", "/c"}));
  EXPECT_TRUE(v.Randomize);
}

}  // namespace
}  // namespace tavrel
