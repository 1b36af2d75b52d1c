/*
 * Runs a DesktopStore against a real INI file in a temporary folder of its own. Each test first
 * sets up what is on disk (nothing, a file, a link, a directory in the way), then builds a store
 * on that path, and in nearly all of them calls Open, which decides whether the store can be used
 * at all. Results are checked twice: through Read, and through the bytes and names found on disk.
 * Write is checked as a change that reaches the file at once, Set and Commit as a way to group
 * several.
 */
#include "platform/desktop_store.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/files.h"
#include "tests/support/file_events.h"

namespace tavrel {
namespace {

class DesktopStoreTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's in place, so the pattern has to be a writable array and is copied to
  // dir_ only afterwards. The folders config/tavrel are not made here: a store opened on a bare
  // home has to create them.
  void SetUp() override {
    char pattern[] = "/tmp/tavrel-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/config/tavrel/Desktop.ini";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Reads the disk directly, never through the store, so a value the store merely remembers cannot
  // pass for one it wrote.
  std::string Contents() const {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(path_, bytes));
    return bytes;
  }
  void Put(const std::string& bytes) {
    ASSERT_TRUE(MakeFolders(FolderPart(path_)));
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // a store opens it.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  // A temporary file left beside the store would show up here. The order of the names is
  // unspecified, which does no harm while callers expect a single one.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FolderPart(path_)))
      names.push_back(entry.path().filename().string());
    return names;
  }
  static void ExpectWriteFails(DesktopStore& store, const std::string& name,
                               const std::string& value) {
    try {
      store.Write(name, value);
      // ADD_FAILURE records the failure without throwing, so the handler below sees only what
      // Write raised.
      ADD_FAILURE() << "no error for " << name;
    } catch (const TavrelError& e) {
      EXPECT_STREQ(e.what(), ("Failed to set data for '" + name + "'").c_str());
    }
  }

  std::string dir_;
  std::string path_;
};

TEST_F(DesktopStoreTest, MissingStoreIsCreatedFromTheDesktopsWallpaper) {
  DesktopStore store(path_);
  ASSERT_TRUE(store.Open(DesktopWallpaper{"/home/u/Pictures/dune.bmp", WallpaperStyle::Tiled}));
  EXPECT_TRUE(store.IsOpen());
  EXPECT_EQ(Contents(),
            "[Desktop]\nWallpaper=/home/u/Pictures/dune.bmp\nTileWallpaper=1\nWallpaperStyle=0\n");
  EXPECT_EQ(store.Read("Wallpaper"), "/home/u/Pictures/dune.bmp");
  // Names match whatever their case: the file spells this one TileWallpaper.
  EXPECT_EQ(store.Read("tilewallpaper"), "1");
  EXPECT_EQ(store.Read("WallpaperStyle"), "0");
  EXPECT_EQ(Entries(), std::vector<std::string>{"Desktop.ini"}) << "no seeding file stays";
}

TEST_F(DesktopStoreTest, AStoreThatIsALinkToNothingYetIsMadeAtItsTarget) {
  ASSERT_TRUE(MakeFolders(FolderPart(path_)));
  // The folders of the target are missing too, so Open has to create them at the far end of the
  // link.
  const std::string target = dir_ + "/dotfiles/tavrel/Desktop.ini";
  ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  DesktopStore store(path_);
  ASSERT_TRUE(store.Open(DesktopWallpaper{"/home/u/dune.bmp", WallpaperStyle::Tiled}));
  EXPECT_TRUE(std::filesystem::is_symlink(path_)) << "the link was replaced";
  EXPECT_EQ(Contents(), "[Desktop]\nWallpaper=/home/u/dune.bmp\nTileWallpaper=1\nWallpaperStyle=0\n");
  store.Write("TileWallpaper", "0");
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(store.Read("TileWallpaper"), "0");
  EXPECT_EQ(Entries(), std::vector<std::string>{"Desktop.ini"});
}

TEST_F(DesktopStoreTest, WithoutASeedTheStoreNamesNoWallpaper) {
  DesktopStore store(path_);
  ASSERT_TRUE(store.Open(std::nullopt));
  // An empty string, not nullopt: the name is present in the new store, with no value.
  EXPECT_EQ(store.Read("Wallpaper"), "");
  EXPECT_EQ(store.Read("TileWallpaper"), "0");
  EXPECT_EQ(store.Read("WallpaperStyle"), "0");
}

TEST_F(DesktopStoreTest, SeedThatALineCannotHoldIsLeftOut) {
  DesktopStore store(path_);
  // Written as it is, this path would end its line early and add a second one, WallpaperStyle=2.
  // The whole path is dropped instead, and the style below reads 0, not 2.
  ASSERT_TRUE(store.Open(DesktopWallpaper{"/pics/a\nWallpaperStyle=2", WallpaperStyle::Centred}));
  EXPECT_EQ(store.Read("Wallpaper"), "");
  EXPECT_EQ(store.Read("WallpaperStyle"), "0");
}

TEST_F(DesktopStoreTest, ExistingStoreIsReadAsItIs) {
  // The section's lower case and the blanks around "=" are both accepted: "TileWallpaper = 0"
  // reads as "0".
  Put("[desktop]\nWallpaper=\nTileWallpaper = 0\n");
  DesktopStore store(path_);
  ASSERT_TRUE(store.Open(DesktopWallpaper{"/other.bmp", WallpaperStyle::Tiled}));
  EXPECT_EQ(store.Read("Wallpaper"), "") << "present but empty";
  EXPECT_EQ(store.Read("TileWallpaper"), "0");
  EXPECT_EQ(store.Read("WallpaperStyle"), std::nullopt) << "absent";
  EXPECT_EQ(Contents(), "[desktop]\nWallpaper=\nTileWallpaper = 0\n") << "not seeded again";

  store.Write("WallpaperStyle", "2");
  store.Write("TileWallpaper", "1");
  // A name already there is rewritten on its own line, losing the blanks around "=", while a
  // missing one is added at the end. The header keeps its spelling.
  EXPECT_EQ(Contents(), "[desktop]\nWallpaper=\nTileWallpaper=1\nWallpaperStyle=2\n");
}

// The values of one operation are read as set at once and written together by Commit, with one
// read and one rewrite of the file; a value the file cannot hold stops them there.
TEST_F(DesktopStoreTest, ValuesSetAreWrittenTogetherByCommit) {
  Put("[Desktop]\nWallpaper=/a.bmp\nTileWallpaper=0\n");
  // The watch begins after Put, so making the file is not counted, and before Open, so the store's
  // first read is.
  FileEvents events(FolderPart(path_));
  ASSERT_TRUE(events.Watching());
  DesktopStore store(path_);
  ASSERT_TRUE(store.Open(std::nullopt));
  store.Set("TileWallpaper", "1");
  store.Set("WallpaperStyle", "2");
  EXPECT_EQ(store.Read("TileWallpaper"), "1");
  store.Commit();
  // Taken before Contents, whose own read would count as another opening.
  const FileEvents::Counts counts = events.Take("Desktop.ini");
  EXPECT_EQ(counts.Opens, 1);
  EXPECT_EQ(counts.Replacements, 1);
  EXPECT_EQ(Contents(), "[Desktop]\nWallpaper=/a.bmp\nTileWallpaper=1\nWallpaperStyle=2\n");
  EXPECT_TRUE(store.Unchanged());

  store.Set("TileWallpaper", "0");
  try {
    // The refused value does not discard the one set before it: TileWallpaper=0 reaches the file
    // with no call to Commit.
    store.Set("Wallpaper", "/b.bmp\nWallpaperStyle=0");
    ADD_FAILURE() << "no error";
  } catch (const TavrelError& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'Wallpaper'");
  }
  EXPECT_EQ(Contents(), "[Desktop]\nWallpaper=/a.bmp\nTileWallpaper=0\nWallpaperStyle=2\n")
      << "the value before it written";
}

TEST_F(DesktopStoreTest, ValuesKeepTheirBlanks) {
  DesktopStore store(path_);
  ASSERT_TRUE(store.Open(std::nullopt));
  store.Write("TileWallpaper", " 1");
  EXPECT_EQ(store.Read("TileWallpaper"), " 1");
}

// The key that cannot be opened: reads are absent, writes raise.
TEST_F(DesktopStoreTest, StoreThatCannotBeOpened) {
  ASSERT_TRUE(MakeFolders(path_));  // a directory where the file belongs
  DesktopStore store(path_);
  EXPECT_FALSE(store.Open(DesktopWallpaper{"/a.bmp", WallpaperStyle::Centred}));
  EXPECT_EQ(store.Read("Wallpaper"), std::nullopt);
  ExpectWriteFails(store, "TileWallpaper", "1");
  EXPECT_TRUE(IsDirectory(path_));
}

TEST_F(DesktopStoreTest, StoreThatCannotBeCreated) {
  ASSERT_TRUE(MakeFolders(dir_ + "/config"));
  // A plain file where a folder belongs stops even root, which permission bits would not.
  std::ofstream(dir_ + "/config/tavrel") << "a file, not a folder";
  DesktopStore store(path_);
  EXPECT_FALSE(store.Open(std::nullopt));
  ExpectWriteFails(store, "Wallpaper", "/a.bmp");
}

// The file is there and readable, so the refusals come only from Open not having been called.
TEST_F(DesktopStoreTest, UnopenedStoreNeitherReadsNorWrites) {
  Put("[Desktop]\nWallpaper=/a.bmp\n");
  DesktopStore store(path_);
  EXPECT_EQ(store.Read("Wallpaper"), std::nullopt);
  ExpectWriteFails(store, "Wallpaper", "/b.bmp");
  EXPECT_EQ(Contents(), "[Desktop]\nWallpaper=/a.bmp\n");
}

TEST_F(DesktopStoreTest, FailedWriteRaisesAndKeepsTheFile) {
  DesktopStore store(path_);
  ASSERT_TRUE(store.Open(DesktopWallpaper{"/a.bmp", WallpaperStyle::Centred}));
  const std::string before = Contents();
  ExpectWriteFails(store, "Wallpaper", "/b.bmp\n[Desktop]\nTileWallpaper=1");
  EXPECT_EQ(Contents(), before);

  // The file now gives way to a directory behind the open store. The write has to fail, and the
  // read has to be absent rather than return the value from before.
  std::filesystem::remove(path_);
  ASSERT_TRUE(MakeFolders(path_));
  ExpectWriteFails(store, "TileWallpaper", "1");
  EXPECT_EQ(store.Read("TileWallpaper"), std::nullopt);
}

TEST_F(DesktopStoreTest, UnreadableStoreIsNotOpenedNorReplaced) {
  Put("[Desktop]\nWallpaper=/a.bmp\n");
  // Only the file's own permission keeps the ordinary user out: the folders let it write.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir_ + "/config").c_str(), 0755), 0);
  ASSERT_EQ(chmod(FolderPart(path_).c_str(), 0777), 0);
  // Write-only: a store that took "unreadable" for "missing" could seed over it and lose the
  // user's wallpaper.
  ASSERT_EQ(chmod(path_.c_str(), 0222), 0);
  // Dropping root cannot be undone, so it happens in a child. Failures recorded there would not
  // reach this process, so the exit status carries the result: 0 passed, 1 failed, 2 could not
  // change user.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Root ignores permission bits and has to become an ordinary user. The group goes first, since
    // after setuid the right to change it is gone.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    DesktopStore store(path_);
    bool ok = !store.Open(std::nullopt) && !store.Read("Wallpaper");
    try {
      store.Write("Wallpaper", "/b.bmp");
      ok = false;
    } catch (const TavrelError&) {
    }
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  EXPECT_EQ(Contents(), "[Desktop]\nWallpaper=/a.bmp\n");
}

}  // namespace
}  // namespace tavrel
