// Choosing the picture folder without widgets: the history's rule, the folder a typed text
// names, the Select caption, the volume box, the open dialog's filter, and the shell actions'
// hand-over of one whole path each.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "folder/folder_choice.h"
#include "folder/shell_actions.h"
#include "platform/files.h"
#include "tests/support/fake_services.h"

namespace tavrel {
namespace {

using Folders = std::vector<std::string>;

// Gives "/f0" up to "/f" and count - 1, so the last entry, which stands for the oldest folder, is
// "/f11" for a count of 12.
Folders Numbered(int count) {
  Folders folders;
  for (int i = 0; i < count; ++i) folders.push_back("/f" + std::to_string(i));
  return folders;
}

// UserPicturesFolder reads XDG_PICTURES_DIR from user-dirs.dirs and falls back to the home folder
// when the entry is absent, malformed, relative or names a folder that does not exist. That is why
// the folders expected as results are made first.
TEST(FirstFolder, ThePicturesFolderAsXdgUserDirGivesIt) {
  FakeServices services;
  const std::string home = services.HomeDir(), config = services.Root() + "/config";
  MakeFolders(config);
  MakeFolders(home + "/My Pictures");
  MakeFolders(services.Root() + "/elsewhere/\"q\"");
  struct Case {
    const char* file;  // nullptr: no user-dirs.dirs
    std::string expected;
  };
  // Spaces around the key and the equals sign are accepted. With two entries the last one counts:
  // the first names an existing folder, so the home folder can only come from the second. A
  // comment line, a missing closing quote and a longer key such as XDG_PICTURES_DIRS all count as
  // no entry.
  const std::vector<Case> cases = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/My Pictures\"\n",
       home + "/My Pictures"},
      {"  XDG_PICTURES_DIR = \"$HOME/My Pictures\"\n", home + "/My Pictures"},
      {"XDG_PICTURES_DIR=\"$HOME/gone\"\n", home},
      {"XDG_PICTURES_DIR=\"$HOME/My Pictures\"\nXDG_PICTURES_DIR=\"$HOME\"\n", home},
      {"# XDG_PICTURES_DIR=\"/elsewhere\"\n", home},
      {"XDG_PICTURES_DIR=\"relative\"\n", home},
      {"XDG_PICTURES_DIR=\"$HOME/My Pictures\n", home},
      {"XDG_PICTURES_DIRS=\"$HOME/My Pictures\"\n", home},
      {nullptr, home},
  };
  for (const Case& c : cases) {
    // Removes the file of the case before, or the case without a file would read that one. On the
    // first pass there is nothing to remove, so the result is ignored.
    unlink((config + "/user-dirs.dirs").c_str());
    if (c.file) {
      ASSERT_TRUE(WriteFileAtomic(config + "/user-dirs.dirs", c.file));
    }
    EXPECT_EQ(UserPicturesFolder(home, config), c.expected) << (c.file ? c.file : "no file");
  }
  // An absolute folder, with a backslash before a quote in its name; nothing of it is run.
  const std::string quoted = services.Root() + "/elsewhere/\"q\"";
  // In the file the name reads \"q\", and the reader must drop the backslashes to find the folder.
  // The file stays in place for the FirstPictureFolder checks below, which therefore expect this
  // folder.
  ASSERT_TRUE(WriteFileAtomic(config + "/user-dirs.dirs",
                              "XDG_PICTURES_DIR=\"" + services.Root() + "/elsewhere/\\\"q\\\"\"\n"));
  EXPECT_EQ(UserPicturesFolder(home, config), quoted);

  // Only a wallpaper in Tavrel's data folder, or below it, gives way to the pictures folder.
  const std::string data = services.Root() + "/data/tavrel";
  EXPECT_EQ(FirstPictureFolder(data + "/Wallpapers/RootWallpaper-1.bmp", data, home, config), quoted);
  EXPECT_EQ(FirstPictureFolder(data + "/Tavrel.bmp", data, home, config), quoted);
  // "tavrel-other" begins with the same text as the data folder but does not lie below it, so the
  // wallpaper's own folder is kept.
  EXPECT_EQ(FirstPictureFolder(data + "-other/own.bmp", data, home, config), data + "-other");
  EXPECT_EQ(FirstPictureFolder("/usr/share/backgrounds/sea.bmp", data, home, config),
            "/usr/share/backgrounds");
  // Without a wallpaper there is no folder to derive, and the pictures folder is not put in its
  // place.
  EXPECT_EQ(FirstPictureFolder("", data, home, config), "");
}

TEST(FolderHistory, AcceptingAFolder) {
  struct Case {
    const char* what;
    Folders history;
    std::string accepted;
    Folders expected;
    // The index the folder had before it moved to the front, or -1 when it was new.
    int found;
  };
  Folders twelve = Numbered(12), thirteen = Numbered(13);
  // A new folder pushes out the last entry once twelve are there: "/new" is followed by "/f0" to
  // "/f10", and "/f11" is gone. Thirteen lose just one as well, so they stay thirteen.
  Folders twelveAfter = Numbered(11), thirteenAfter = Numbered(12);
  twelveAfter.insert(twelveAfter.begin(), "/new");
  thirteenAfter.insert(thirteenAfter.begin(), "/new");
  Folders thirteenFound = thirteen;
  // Erasing comes before inserting, since an insert at the front would shift "/f12" from index 12
  // to 13.
  thirteenFound.erase(thirteenFound.begin() + 12);
  thirteenFound.insert(thirteenFound.begin(), "/f12");
  const std::vector<Case> cases = {
      {"a new folder goes first", {"/a", "/b"}, "/c", {"/c", "/a", "/b"}, -1},
      {"into an empty history", {}, "/a", {"/a"}, -1},
      {"found: moved to the front, the others move down", {"/a", "/b", "/c", "/d"}, "/c",
       {"/c", "/a", "/b", "/d"}, 2},
      {"found first: unchanged", {"/a", "/b"}, "/a", {"/a", "/b"}, 0},
      {"another letter case is another folder", {"/Pics", "/b"}, "/pics",
       {"/pics", "/Pics", "/b"}, -1},
      {"a trailing slash is another text", {"/a/", "/b"}, "/a", {"/a", "/a/", "/b"}, -1},
      {"twelve by acceptance: the oldest is dropped", twelve, "/new", twelveAfter, -1},
      {"thirteen from the file stay thirteen", thirteen, "/new", thirteenAfter, -1},
      {"found at the end of thirteen: nothing dropped", thirteen, "/f12", thirteenFound, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folders history = c.history;
    EXPECT_EQ(AcceptIntoHistory(history, c.accepted), c.found);
    EXPECT_EQ(history, c.expected);
  }
}

// Relative texts are resolved against the working directory, so the expected values are built from
// it. "~" means home only when alone or before a slash; "~user" is an ordinary relative name. A
// home of "/" must give "/pics", not "//pics", a trailing slash is kept, and an empty text stays
// empty instead of becoming the working directory.
TEST(FolderText, NamesAnAbsoluteFolder) {
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  const std::string here = cwd;
  struct Case {
    std::string text, home, expected;
  };
  const std::vector<Case> cases = {
      {"/srv/pics", "/home/u", "/srv/pics"},
      {"/srv/pics/", "/home/u", "/srv/pics/"},
      {"~", "/home/u", "/home/u"},
      {"~/", "/home/u", "/home/u/"},
      {"~/pics", "/home/u", "/home/u/pics"},
      {"~/pics", "/", "/pics"},
      {"~user", "/home/u", here + "/~user"},
      {"pics/a", "/home/u", here + "/pics/a"},
      {"-x", "/home/u", here + "/-x"},
      {"", "/home/u", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderFromText(c.text, c.home), c.expected) << c.text;
  }
}

TEST(FolderChooser, SelectCaptionQuotesTheLastComponent) {
  EXPECT_EQ(SelectCaption("/home/u/Wallpapers"), "Select \"Wallpapers\"");
  EXPECT_EQ(SelectCaption("/srv"), "Select \"srv\"");
  EXPECT_EQ(SelectCaption("/"), "Select \"\"");
  // The name goes in unchanged, with its quotes and a single ampersand; the doubling for the
  // button's shortcut mark is not part of this caption.
  EXPECT_EQ(SelectCaption("/a/R&D \"x\""), "Select \"R&D \"x\"\"");
}

TEST(FolderChooser, VolumesStartWithTheRootAndTheHomeFolder) {
  // The mounts keep their order after the two fixed entries, and repeats are dropped: here "/" and
  // the second "/boot".
  EXPECT_EQ(VolumeList("/home/u", {"/", "/boot", "/media/usb", "/boot"}),
            (Folders{"/", "/home/u", "/boot", "/media/usb"}));
  EXPECT_EQ(VolumeList("/", {"/mnt"}), (Folders{"/", "/mnt"}));
  const Folders volumes{"/", "/home/u", "/media/usb", "/media/usb/inner"};
  EXPECT_EQ(VolumeOf(volumes, "/"), 0u);
  EXPECT_EQ(VolumeOf(volumes, "/etc/x"), 0u);
  EXPECT_EQ(VolumeOf(volumes, "/home/u"), 1u);
  EXPECT_EQ(VolumeOf(volumes, "/home/u/pics"), 1u);
  EXPECT_EQ(VolumeOf(volumes, "/home/user2"), 0u) << "a prefix of a name is not a folder above";
  // Entries 2 and 3 both lie above this path; the deeper one wins.
  EXPECT_EQ(VolumeOf(volumes, "/media/usb/inner/a"), 3u);
}

TEST(OpenDialog, FilterHasThreeEntries) {
  // Each display name keeps its patterns in parentheses as plain text, while the patterns to match
  // come as a separate list.
  EXPECT_EQ(ParseFileFilter(PictureFileFilter),
            (std::vector<FileFilter>{{"Bitmap files (*.bmp)", {"*.bmp"}},
                                     {"JPEG files (*.jpg)", {"*.jpg"}},
                                     {"Image files (*.bmp, *.jpg)", {"*.bmp", "*.jpg"}}}));
}

class ShellActions : public ::testing::Test {
 protected:
  FakeServices services_;
  // Refers to the recorder inside services_, so it must be declared after it. Clearing it clears
  // the recorder's own list.
  std::vector<RecordingShell::Call>& calls_ = services_.Opener.Calls;
};

// Spaces, quotes, a line break, shell characters and bytes that are not UTF-8 must arrive
// unchanged, as one path in one call. The 300-character component is longer than common file
// systems allow, so the hand-over cannot depend on the path existing.
TEST_F(ShellActions, HandOneWholePathForHostileNames) {
  const std::string names[] = {
      "/tmp/-rf",
      "/tmp/a folder with \"quotes\" and 'single' ones",
      "/tmp/line\nbreak",
      "/tmp/not-utf8-\xff\xfe",
      "/tmp/$(touch x);`id`&|<>*?",
      "/" + std::string(300, 'l') + "/" + std::string(250, 'm'),
  };
  for (const std::string& name : names) {
    calls_.clear();
    OpenFolderInShell(name);
    ExploreFolderInShell(name);
    OpenFileInShell(name + "/p.jpg");
    EXPECT_EQ(calls_, (std::vector<RecordingShell::Call>{
                          {"open", name}, {"explore", name}, {"open", name + "/p.jpg"}}));
  }
}

// Six calls leave three records, as an empty text reaches no shell. "-pics" becomes an absolute
// path, so it no longer starts with a dash that a program could take for an option.
TEST_F(ShellActions, ResolveTheFolderTextAndHandNothingForAnEmptyOne) {
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  const std::string home = services_.HomeDir();
  OpenFolderInShell("~/pics");
  ExploreFolderInShell("-pics");
  OpenFileInShell("b.jpg");
  OpenFolderInShell("");
  ExploreFolderInShell("");
  OpenFileInShell("");
  EXPECT_EQ(calls_, (std::vector<RecordingShell::Call>{{"open", home + "/pics"},
                                                       {"explore", std::string(cwd) + "/-pics"},
                                                       {"open", std::string(cwd) + "/b.jpg"}}));
}

}  // namespace
}  // namespace tavrel
