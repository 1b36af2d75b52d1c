#include "engine/desktop.h"
#include "engine/state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/desktop_store.h"
#include "platform/error.h"
#include "platform/files.h"
#include "tests/support/fake_services.h"
#include "tests/support/file_events.h"
#include "tests/support/file_size_limit.h"

namespace tavrel {
namespace {

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    State = TavrelState{};
    store_ = os_.ConfigDir() + "/Desktop.ini";
  }

  // Sets the store's values directly, absent ones left out.
  void Store(std::optional<std::string> wallpaper, std::optional<std::string> tile,
             std::optional<std::string> style) {
    std::filesystem::remove(store_);
    std::ofstream(store_) << "[Desktop]\n";
    DesktopStore store(store_);
    ASSERT_TRUE(store.Open(std::nullopt));
    if (wallpaper) store.Write("Wallpaper", *wallpaper);
    if (tile) store.Write("TileWallpaper", *tile);
    if (style) store.Write("WallpaperStyle", *style);
  }
  std::optional<std::string> Value(const std::string& name) {
    DesktopStore store(store_);
    EXPECT_TRUE(store.Open(std::nullopt));
    return store.Read(name);
  }
  // Every write replaces the file, so a new inode tells that a write happened.
  ino_t Inode() const {
    struct stat st;
    return stat(store_.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  void MakeStoreUnopenable() {
    std::filesystem::remove(store_);
    ASSERT_TRUE(MakeFolders(store_));
  }
  static void ExpectFailure(void (*write)(), const std::string& name) {
    try {
      write();
      ADD_FAILURE() << "no error for " << name;
    } catch (const TavrelError& e) {
      EXPECT_STREQ(e.what(), ("Failed to set data for '" + name + "'").c_str());
    }
  }

  FakeServices os_;
  std::string store_;
};

TEST_F(DesktopTest, OpeningCreatesTheStoreFromTheDesktop) {
  os_.Paper.CurrentWallpaper = DesktopWallpaper{"/home/u/tiles.bmp", WallpaperStyle::Tiled};
  ASSERT_TRUE(OpenDesktopKey());
  std::string wallpaper;
  GetWallpaperValue(wallpaper);
  EXPECT_EQ(wallpaper, "/home/u/tiles.bmp");
  EXPECT_TRUE(GetTileWallpaper());
  EXPECT_EQ(GetWallpaperStyleValue(), "0");
  CloseDesktopKey();
  EXPECT_TRUE(FileExists(store_));
}

TEST_F(DesktopTest, ReadsOfAbsentValuesAreEmpty) {
  Store(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(OpenDesktopKey());
  std::string wallpaper = "stale";
  GetWallpaperValue(wallpaper);
  EXPECT_EQ(wallpaper, "");
  EXPECT_FALSE(GetTileWallpaper());
  EXPECT_EQ(GetWallpaperStyleValue(), "");
}

TEST_F(DesktopTest, TileWallpaperIsExactlyOne) {
  for (const char* value : {"1", "0", " 1", "01", "1.0", "", "true", "2"}) {
    SCOPED_TRACE(value);
    Store("/a.bmp", value, "0");
    ASSERT_TRUE(OpenDesktopKey());
    EXPECT_EQ(GetTileWallpaper(), std::string(value) == "1");
    CloseDesktopKey();
  }
}

TEST_F(DesktopTest, TileAndStyleAreWrittenOnlyWhenDifferent) {
  struct Case {
    bool tileCall;  // SetTileWallpaper, else SetWallpaperStyle
    bool flag;
    std::optional<std::string> held;
    std::string after;
    bool written;
  };
  const std::vector<Case> cases = {
      {true, true, "1", "1", false},       {true, true, "0", "1", true},
      {true, true, " 1", "1", true},       {true, true, "01", "1", true},
      {true, true, std::nullopt, "1", true}, {true, true, "", "1", true},
      {true, false, "0", "0", false},      {true, false, "1", "0", true},
      {true, false, std::nullopt, "0", true},
      {false, true, "2", "2", false},      {false, true, "1", "2", true},
      {false, true, "0", "2", true},       {false, false, "0", "0", false},
      {false, false, std::nullopt, "0", true}, {false, false, "2", "0", true},
      {false, false, "1", "0", true},
  };
  for (const Case& c : cases) {
    const std::string name = c.tileCall ? "TileWallpaper" : "WallpaperStyle";
    SCOPED_TRACE(name + " held <" + c.held.value_or("absent") + "> set " +
                 (c.flag ? "true" : "false"));
    if (c.tileCall)
      Store("/a.bmp", c.held, "5");
    else
      Store("/a.bmp", "7", c.held);
    ino_t before = Inode();
    ASSERT_TRUE(OpenDesktopKey());
    if (c.tileCall)
      SetTileWallpaper(c.flag);
    else
      SetWallpaperStyle(c.flag);
    CloseDesktopKey();
    EXPECT_EQ(Value(name), c.after);
    EXPECT_EQ(Inode() != before, c.written);
    EXPECT_EQ(Value(c.tileCall ? "WallpaperStyle" : "TileWallpaper"), c.tileCall ? "5" : "7");
    EXPECT_EQ(Value("Wallpaper"), "/a.bmp");
  }
}

TEST_F(DesktopTest, StretchReadAtStartupIsWrittenBackAsTwo) {
  Store("/a.bmp", "0", "1");
  ASSERT_TRUE(OpenDesktopKey());
  EXPECT_EQ(GetWallpaperStyleValue(), "1");
  SetWallpaperStyle(true);
  CloseDesktopKey();
  EXPECT_EQ(Value("WallpaperStyle"), "2");
}

TEST_F(DesktopTest, WallpaperIsWrittenAlways) {
  Store("/a.bmp", "0", "0");
  ino_t before = Inode();
  ASSERT_TRUE(OpenDesktopKey());
  SetWallpaperValue("/a.bmp");
  CloseDesktopKey();
  EXPECT_NE(Inode(), before);
  ASSERT_TRUE(OpenDesktopKey());
  SetWallpaperValue("/data/Tavrel.bmp");
  std::string wallpaper;
  GetWallpaperValue(wallpaper);
  EXPECT_EQ(wallpaper, "/data/Tavrel.bmp");
}

// Reads empty, and every write fails, so even the write-when-different ones raise.
TEST_F(DesktopTest, KeyThatCannotBeOpened) {
  MakeStoreUnopenable();
  EXPECT_FALSE(OpenDesktopKey());
  std::string wallpaper = "stale";
  GetWallpaperValue(wallpaper);
  EXPECT_EQ(wallpaper, "");
  EXPECT_FALSE(GetTileWallpaper());
  EXPECT_EQ(GetWallpaperStyleValue(), "");
  ExpectFailure([] { SetTileWallpaper(false); }, "TileWallpaper");
  ExpectFailure([] { SetTileWallpaper(true); }, "TileWallpaper");
  ExpectFailure([] { SetWallpaperStyle(false); }, "WallpaperStyle");
  ExpectFailure([] { SetWallpaperValue("/a.bmp"); }, "Wallpaper");
  EXPECT_TRUE(IsDirectory(store_));
}

TEST_F(DesktopTest, ClosedKeyNeitherReadsNorWrites) {
  Store("/a.bmp", "1", "2");
  ASSERT_TRUE(OpenDesktopKey());
  CloseDesktopKey();
  EXPECT_FALSE(GetTileWallpaper());
  ExpectFailure([] { SetTileWallpaper(true); }, "TileWallpaper");
  EXPECT_EQ(Value("TileWallpaper"), "1");
}

TEST_F(DesktopTest, SetDeskWallpaperShowsTheStoresPlacementNow) {
  struct Case {
    std::optional<std::string> tile, style;
    WallpaperStyle expected;
  };
  const std::vector<Case> cases = {
      {"1", "0", WallpaperStyle::Tiled},
      {"1", "2", WallpaperStyle::Tiled},  // a screen-sized bitmap tiles as it stretches
      {"0", "2", WallpaperStyle::Stretched},
      {"0", "1", WallpaperStyle::Stretched},
      {std::nullopt, "2", WallpaperStyle::Stretched},
      {"0", "0", WallpaperStyle::Centred},
      {"0", "", WallpaperStyle::Centred},
      {"0", std::nullopt, WallpaperStyle::Centred},
      {" 1", std::nullopt, WallpaperStyle::Centred},
      {std::nullopt, std::nullopt, WallpaperStyle::Centred},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tile.value_or("absent") + " / " + c.style.value_or("absent"));
    Store("/old.bmp", c.tile, c.style);
    os_.Paper.Calls.clear();
    EXPECT_TRUE(SetDeskWallpaper("/data/$Install.bmp"));
    ASSERT_EQ(os_.Paper.Calls.size(), 1u);
    EXPECT_EQ(os_.Paper.Calls[0].File, "/data/$Install.bmp");
    EXPECT_EQ(os_.Paper.Calls[0].Style, c.expected);
  }
}

TEST_F(DesktopTest, SetDeskWallpaperReportsTheDesktopsAnswer) {
  Store("/a.bmp", "0", "0");
  os_.Paper.Result = false;
  EXPECT_FALSE(SetDeskWallpaper(""));
  ASSERT_EQ(os_.Paper.Calls.size(), 1u);
  EXPECT_EQ(os_.Paper.Calls[0].File, "") << "an empty name clears the wallpaper";
  EXPECT_EQ(Value("Wallpaper"), "/a.bmp") << "the desktop call stores nothing";
}

TEST_F(DesktopTest, SetDeskWallpaperWithoutAStoreCreatesItFirst) {
  os_.Paper.CurrentWallpaper = DesktopWallpaper{"/home/u/t.bmp", WallpaperStyle::Tiled};
  EXPECT_TRUE(SetDeskWallpaper("/b.bmp"));
  ASSERT_EQ(os_.Paper.Calls.size(), 1u);
  EXPECT_EQ(os_.Paper.Calls[0].Style, WallpaperStyle::Tiled);
  EXPECT_EQ(Value("Wallpaper"), "/home/u/t.bmp");
}

TEST_F(DesktopTest, SetDeskWallpaperShowsTheHourGlassMeanwhile) {
  Store("/a.bmp", "0", "0");
  SetDeskWallpaper("/b.bmp");
  EXPECT_EQ(os_.Cursors, (std::vector<ScreenCursor>{ScreenCursor::HourGlass, ScreenCursor::Default}));
}

// An install's traffic with the store: the key reads it once and writes both values with one
// rewrite as it closes; the desktop is then handed the picture placed as the key left the store,
// which is not read again, and the record of what was shown is read and written once.
TEST_F(DesktopTest, AnInstallReadsTheStoreOnceAndWritesItOnce) {
  Store("/u/own.jpg", "0", "0");
  ASSERT_TRUE(SetDeskWallpaper("/pics/before.bmp"));  // so that there is a record to read
  FileEvents config(os_.ConfigDir()), data(os_.DataDir());
  ASSERT_TRUE(config.Watching() && data.Watching());
  {
    DesktopKeyScope key;
    SetTileWallpaper(false);  // as held: nothing to write
    SetWallpaperStyle(true);
    SetTileWallpaper(true);
  }
  os_.Paper.Calls.clear();
  ASSERT_TRUE(SetDeskWallpaper("/pics/a.bmp"));
  const FileEvents::Counts store = config.Take("Desktop.ini");
  EXPECT_EQ(store.Opens, 1);
  EXPECT_EQ(store.Replacements, 1);
  const FileEvents::Counts shown = data.Take("Shown.ini");
  EXPECT_EQ(shown.Opens, 1);
  EXPECT_EQ(shown.Replacements, 1);
  ASSERT_EQ(os_.Paper.Calls.size(), 1u);
  EXPECT_EQ(os_.Paper.Calls[0].Style, WallpaperStyle::Tiled);
  EXPECT_EQ(Value("WallpaperStyle"), "2");
  EXPECT_EQ(Value("TileWallpaper"), "1");
}

// What the store holds when the desktop is handed the picture counts, also when someone else has
// changed it since the key closed.
TEST_F(DesktopTest, SetDeskWallpaperReadsTheStoreAgainWhenItChangedSinceTheKeyClosed) {
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "rewritten in place" : "replaced");
    Store("/u/own.jpg", "0", "0");
    {
      DesktopKeyScope key;
      SetTileWallpaper(true);
    }
    if (inPlace)
      std::ofstream(store_, std::ios::trunc) << "[Desktop]\nTileWallpaper=0\nWallpaperStyle=2\n";
    else
      Store("/u/own.jpg", "0", "2");
    os_.Paper.Calls.clear();
    ASSERT_TRUE(SetDeskWallpaper("/pics/a.bmp"));
    ASSERT_EQ(os_.Paper.Calls.size(), 1u);
    EXPECT_EQ(os_.Paper.Calls[0].Style, WallpaperStyle::Stretched);
  }
}

// The disk takes no file larger than a limit (the process's file size limit): the key's writes
// stop at the value that does not fit, with those before it written, and the failure is named
// where the key closes, before anything else of the install happens.
TEST_F(DesktopTest, AKeyWhoseWritesOutgrowTheDiskKeepsThoseBeforeTheOneThatDoesNotFit) {
  Store("/u/own.jpg", std::nullopt, std::nullopt);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(store_, bytes));
  const rlim_t limit = bytes.size() + std::string("TileWallpaper=1\n").size();
  const int exit = ExitOfWorkWithFileSizeLimit(limit, [] {
    try {
      DesktopKeyScope key;
      SetTileWallpaper(true);
      SetWallpaperStyle(true);
    } catch (const TavrelError& e) {
      return std::string(e.what()) == "Failed to set data for 'WallpaperStyle'" ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(exit, 0) << "1: no error; 2: another text";
  EXPECT_EQ(Value("TileWallpaper"), "1") << "written before the failure";
  EXPECT_EQ(Value("WallpaperStyle"), std::nullopt);
  EXPECT_EQ(Value("Wallpaper"), "/u/own.jpg");
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

TEST_F(DesktopTest, AMissingStoreIsSeededWithTheDesktopsWallpaperAndMode) {
  const struct {
    std::optional<DesktopWallpaper> Desktop;
    const char *Wallpaper, *Tile, *Style;
  } cases[] = {
      {DesktopWallpaper{"/u/t.png", WallpaperStyle::Tiled}, "/u/t.png", "1", "0"},
      {DesktopWallpaper{"/u/c.jpg", WallpaperStyle::Centred}, "/u/c.jpg", "0", "0"},
      {DesktopWallpaper{"/u/s.jpg", WallpaperStyle::Stretched}, "/u/s.jpg", "0", "2"},
      {DesktopWallpaper{"", WallpaperStyle::Centred}, "", "0", "0"},
      // A copy of Tavrel's own left on the desktop, or a desktop that cannot tell: no picture.
      {DesktopWallpaper{"/data/Wallpaper-1.bmp", WallpaperStyle::Stretched, true}, "", "0", "0"},
      {std::nullopt, "", "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Desktop ? c.Desktop->File : "nothing");
    std::filesystem::remove(store_);
    os_.Paper.CurrentWallpaper = c.Desktop;
    FollowDesktopWallpaper();
    EXPECT_EQ(Value("Wallpaper"), c.Wallpaper);
    EXPECT_EQ(Value("TileWallpaper"), c.Tile);
    EXPECT_EQ(Value("WallpaperStyle"), c.Style);
  }
}

TEST_F(DesktopTest, TheStoreFollowsAWallpaperChosenOutsideTavrel) {
  // The store names /u/own.jpg centred; what the desktop shows at start decides what follows.
  const struct {
    const char* What;
    std::optional<DesktopWallpaper> Desktop;
    bool Follows;
  } cases[] = {
      {"another file", DesktopWallpaper{"/u/new.png", WallpaperStyle::Stretched}, true},
      {"the same file tiled", DesktopWallpaper{"/u/own.jpg", WallpaperStyle::Tiled}, true},
      {"no picture at all", DesktopWallpaper{"", WallpaperStyle::Centred}, true},
      {"the store's own", DesktopWallpaper{"/u/own.jpg", WallpaperStyle::Centred}, false},
      {"a copy of Tavrel's", DesktopWallpaper{"/d/Wallpaper-2.bmp", WallpaperStyle::Tiled, true},
       false},
      {"a desktop that cannot tell", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Store("/u/own.jpg", "0", "0");
    const ino_t before = Inode();
    os_.Paper.CurrentWallpaper = c.Desktop;
    FollowDesktopWallpaper();
    if (c.Follows) {
      EXPECT_EQ(Value("Wallpaper"), c.Desktop->File);
      EXPECT_EQ(Value("TileWallpaper"), c.Desktop->Style == WallpaperStyle::Tiled ? "1" : "0");
      EXPECT_EQ(Value("WallpaperStyle"), c.Desktop->Style == WallpaperStyle::Stretched ? "2" : "0");
    } else {
      EXPECT_EQ(Inode(), before) << "nothing written";
    }
  }
}

TEST_F(DesktopTest, APictureTavrelHandedOverWhereItLiesIsNotFollowed) {
  // Tavrel showed a bitmap of the picture folder, and the desktop still names it at the next
  // start (no restore at exit, or a crash): it is not the user's choice.
  Store("/u/own.jpg", "1", "0");
  ASSERT_TRUE(SetDeskWallpaper("/pics/a.bmp"));
  os_.Paper.CurrentWallpaper = DesktopWallpaper{"/pics/a.bmp", WallpaperStyle::Tiled};
  FollowDesktopWallpaper();
  EXPECT_EQ(Value("Wallpaper"), "/u/own.jpg");

  // The same file in a mode Tavrel did not give it is the user's doing.
  os_.Paper.CurrentWallpaper = DesktopWallpaper{"/pics/a.bmp", WallpaperStyle::Stretched};
  FollowDesktopWallpaper();
  EXPECT_EQ(Value("Wallpaper"), "/pics/a.bmp");
  EXPECT_EQ(Value("WallpaperStyle"), "2");

  // What the desktop refused was not handed over.
  Store("/u/own.jpg", "0", "0");
  os_.Paper.Result = false;
  ASSERT_FALSE(SetDeskWallpaper("/pics/b.bmp"));
  os_.Paper.CurrentWallpaper = DesktopWallpaper{"/pics/b.bmp", WallpaperStyle::Centred};
  FollowDesktopWallpaper();
  EXPECT_EQ(Value("Wallpaper"), "/pics/b.bmp");
}

// The record of what was handed over is a file of the data folder: a link planted at its name is
// replaced, and the file it points to stays as it was.
TEST_F(DesktopTest, TheRecordOfWhatWasShownIsNeverWrittenThroughALink) {
  const std::string shown = os_.DataDir() + "/Shown.ini";
  const std::string victim = os_.ConfigDir() + "/victim.txt";
  std::ofstream(victim) << "mine\n";
  ASSERT_EQ(symlink(victim.c_str(), shown.c_str()), 0);
  Store("/u/own.jpg", "1", "0");
  ASSERT_TRUE(SetDeskWallpaper("/pics/a.bmp"));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(victim, bytes));
  EXPECT_EQ(bytes, "mine\n");
  struct stat st;
  ASSERT_EQ(lstat(shown.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was not replaced by the record";
  // And the record still does its work.
  os_.Paper.CurrentWallpaper = DesktopWallpaper{"/pics/a.bmp", WallpaperStyle::Tiled};
  FollowDesktopWallpaper();
  EXPECT_EQ(Value("Wallpaper"), "/u/own.jpg");
}

TEST_F(DesktopTest, FollowingAStoreThatCannotBeOpenedDoesNotThrow) {
  MakeStoreUnopenable();
  os_.Paper.CurrentWallpaper = DesktopWallpaper{"/u/new.png", WallpaperStyle::Tiled};
  EXPECT_NO_THROW(FollowDesktopWallpaper());
  EXPECT_TRUE(IsDirectory(store_));
}

}  // namespace
}  // namespace tavrel
