// The snapshot file: every value comes back byte for byte, absent ones stay absent, and a damaged
// file is no snapshot at all rather than a wrong one.
#include "platform/snapshot_file.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"

namespace tavrel {
namespace {

SavedSnapshots Hostile() {
  SavedSnapshots saved;
  saved.User = DesktopSnapshot{
      "gsettings:org.gnome.desktop.background",
      {{"picture-uri", "'file:///home/u/my pictures/a\\b.jpg'"},
       {"picture-uri-dark", std::nullopt},
       {"picture-options", ""},
       {"line\nbreak key", std::string("tab\there\r\n\x7f end ", 15)},
       {"/backdrop/screen0/monitorVGA-1/workspace0/last-image", std::string("\xff\xfe bytes\0x", 10)},
       {"\\x41", "\\-"}}};
  saved.UserPaper = "/home/u/my pictures/a\nb.jpg";
  saved.Shown = DesktopSnapshot{"xfconf", {{"-", "-"}, {" ", std::nullopt}}};
  return saved;
}

TEST(SnapshotFile, EveryByteAndEveryAbsentValueComesBack) {
  const SavedSnapshots saved = Hostile();
  const std::string text = FormatSnapshots(saved);
  const std::optional<SavedSnapshots> back = ParseSnapshots(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, saved);
  // One key a line, whatever the values hold.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 1 + 6 + 1 + 2 + 1);

  for (const SavedSnapshots& one :
       {SavedSnapshots{saved.User, saved.UserPaper, std::nullopt},
        SavedSnapshots{std::nullopt, "", saved.Shown},
        SavedSnapshots{DesktopSnapshot{"x11", {}}, "", std::nullopt}}) {
    EXPECT_EQ(ParseSnapshots(FormatSnapshots(one)), one);
  }
}

TEST(SnapshotFile, ADamagedFileIsNoSnapshot) {
  const std::string good = FormatSnapshots(Hostile());
  const std::string magic = good.substr(0, good.find('\n') + 1);
  const std::string cases[] = {
      "",
      good.substr(0, good.size() / 2),                       // cut within a line
      good.substr(0, good.rfind("end")),                     // cut before its end
      good + "set a b\n",                                    // more after the end
      "tavrel-desktop-snapshot 2\nend\n",                    // another format
      magic + "set a b\nend\n",                              // a value before any snapshot
      magic + "user x \\-\nset a\nend\n",                    // a value without its value
      magic + "user x \\-\nset a b c\nend\n",                // one field too many
      magic + "user x \\-\nset a  b\nend\n",                 // an empty field
      magic + "user x \\-\nset a \\x4\nend\n",               // a cut escape
      magic + "user x \\-\nset a \\q41\nend\n",              // an unknown escape
      magic + "user x \\-\nset a \\xZZ\nend\n",              // not hexadecimal
      magic + "user x \\-\nuser y \\-\nend\n",               // two user snapshots
      magic + "shown x\nuser y \\-\nend\n",                  // out of order
      magic + "user x\nend\n",                               // the user's without its paper
      magic + "other x\nend\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseSnapshots(text), std::nullopt);
  }
}

TEST(SnapshotFile, SavingNothingRemovesTheFileAndLoadingAMissingOneGivesNothing) {
  char pattern[] = "/tmp/tavrel-snapshot.XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const std::string path = std::string(pattern) + "/Desktop.snapshot";
  EXPECT_EQ(LoadSnapshots(path), SavedSnapshots{});
  ASSERT_TRUE(SaveSnapshots(path, Hostile()));
  EXPECT_EQ(LoadSnapshots(path), Hostile());
  ASSERT_TRUE(WriteFileAtomic(path, "garbage"));
  EXPECT_EQ(LoadSnapshots(path), SavedSnapshots{});
  ASSERT_TRUE(SaveSnapshots(path, Hostile()));
  ASSERT_TRUE(SaveSnapshots(path, SavedSnapshots{}));
  EXPECT_FALSE(FileExists(path));
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace tavrel
