// The snapshot of the user's own desktop state: when it is taken, when it is written back whole,
// and that it never goes to another backend, on the recording backend.
#include <filesystem>
#include <optional>
#include <string>

#include "engine/desktop.h"
#include "platform/snapshot_file.h"
#include "tests/engine/preview_fixture.h"

namespace tavrel {
namespace {

DesktopSnapshot UsersState(const std::string& options = "zoom") {
  return DesktopSnapshot{"fake",
                         {{"picture", "/home/u/mine.jpg"},
                          {"picture-dark", "/home/u/mine-dark.jpg"},
                          {"options", options},
                          {"colour", std::nullopt}}};
}

class DesktopSnapshotTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Paper().CurrentWallpaper = DesktopWallpaper{"/home/u/mine.jpg", WallpaperStyle::Centred};
    Paper().DesktopState = UsersState();
  }
  FakeWallpaper& Paper() { return services_->Paper; }
  std::string SnapshotPath() const { return services_->DataDir() + "/Desktop.snapshot"; }
  SavedSnapshots Saved() const { return LoadSnapshots(SnapshotPath()); }

  // A start as the main window makes it: the store follows, the user's paper is the default.
  void Start(bool takeNew = true) {
    FollowDesktopWallpaper();
    SettleDesktopSnapshot(takeNew);
    std::string wallpaper;
    {
      DesktopKeyScope key;
      GetWallpaperValue(wallpaper);
      State.DefaultPaper = TPaper{wallpaper, wallpaper, wallpaper + " (Default)", false, false};
    }
  }
  // What Tavrel shows of its own, as the desktop reports it then.
  void ShowTavrelsPicture() {
    const std::string bmp = Picture("blue.bmp", 4, 4, {Qt::blue});
    State.PreviewPaper = TPaper{bmp, bmp, "blue.bmp", false, false};
    InstallPreview(page_);
    Paper().CurrentWallpaper = DesktopWallpaper{services_->DataDir() + "/Wallpaper-1.bmp",
                                                WallpaperStyle::Centred, true};
  }
};

TEST_F(DesktopSnapshotTest, TheFirstStartTakesTheWholeStateAndEveryGiveBackWritesItBack) {
  Start();
  const SavedSnapshots saved = Saved();
  ASSERT_TRUE(saved.User);
  EXPECT_EQ(*saved.User, UsersState());
  EXPECT_EQ(saved.UserPaper, "/home/u/mine.jpg");

  ShowTavrelsPicture();
  ASSERT_EQ(Paper().Calls.size(), 1u);
  // What Tavrel left on the desktop is remembered beside it.
  EXPECT_EQ(Saved().Shown, Paper().DesktopState);

  // "Restore Default" (also the switching click back, and the start-up dialog's restore).
  RestoreDefault(page_);
  ASSERT_EQ(Paper().Written.size(), 1u);
  EXPECT_EQ(Paper().Written[0], UsersState());
  EXPECT_EQ(Paper().DesktopState, UsersState());
  // Not shown a second time as a bitmap: the snapshot is the whole of it.
  EXPECT_EQ(Paper().Calls.size(), 1u);
  EXPECT_EQ(State.InstalledFile, "/home/u/mine.jpg");
  EXPECT_EQ(page_.InstalledLabel, "mine.jpg");

  // "Restore on exit" the same way, also when the user's picture is already on the desktop.
  std::string bmp;
  GiveBackDefault(page_, bmp);
  EXPECT_EQ(Paper().Written.size(), 2u);
  EXPECT_EQ(bmp, "/home/u/mine.jpg");
}

TEST_F(DesktopSnapshotTest, AStartTakesTheUsersNewStateButNeitherTheSnapshotNorTavrelsOwn) {
  Start();
  // Tavrel's picture still on the desktop at the next start (Tavrel was killed): not the user's.
  ShowTavrelsPicture();
  const DesktopSnapshot tavrels = *Paper().DesktopState;
  Start();
  EXPECT_EQ(Saved().User, UsersState());
  // The same, when the desktop does not tell its picture is Tavrel's: the whole state does.
  Paper().CurrentWallpaper->Own = false;
  Start();
  EXPECT_EQ(Saved().User, UsersState());

  // The user's own state again: nothing new.
  Paper().DesktopState = UsersState();
  Paper().CurrentWallpaper = DesktopWallpaper{"/home/u/mine.jpg", WallpaperStyle::Centred};
  Start();
  EXPECT_EQ(Saved().User, UsersState());

  // Zoom to scaled in the desktop's settings: the store sees centred both times, the whole state
  // differs, and that is the user's new choice.
  Paper().DesktopState = UsersState("scaled");
  Start();
  EXPECT_EQ(Saved().User, UsersState("scaled"));
  EXPECT_EQ(Saved().Shown, tavrels);
  EXPECT_TRUE(Paper().Written.empty());
  EXPECT_EQ(Paper().Calls.size(), 1u);
}

TEST_F(DesktopSnapshotTest, TheStartupDialogsCancelKeepsThePreviousSnapshot) {
  Start();
  Paper().DesktopState = UsersState("scaled");
  Start(/*takeNew=*/false);
  EXPECT_EQ(Saved().User, UsersState());
  // It is still met as new at the next start, until the user answers otherwise.
  Start(/*takeNew=*/true);
  EXPECT_EQ(Saved().User, UsersState("scaled"));
  EXPECT_TRUE(Paper().Written.empty());
}

TEST_F(DesktopSnapshotTest, AStoreWithoutASnapshotGetsOneWhenTheDesktopShowsTheUsersWallpaper) {
  PutDesktop("[Desktop]\nWallpaper=/home/u/mine.jpg\nTileWallpaper=0\nWallpaperStyle=0\n");
  // An earlier Tavrel left its picture on the desktop.
  Paper().CurrentWallpaper = DesktopWallpaper{services_->DataDir() + "/Wallpaper-2.bmp",
                                              WallpaperStyle::Centred, true};
  Paper().DesktopState = DesktopSnapshot{"fake", {{"picture", "Wallpaper-2.bmp"}}};
  Start();
  EXPECT_FALSE(Saved().User);
  // Without a snapshot the user's paper goes back as any other picture.
  RestoreDefault(page_);
  ASSERT_EQ(Paper().Calls.size(), 1u);
  EXPECT_EQ(Paper().Calls[0].File, "/home/u/mine.jpg");
  EXPECT_TRUE(Paper().Written.empty());

  // That state is Tavrel's (its placement, its dark picture), not the user's.
  Paper().CurrentWallpaper = DesktopWallpaper{"/home/u/mine.jpg", WallpaperStyle::Centred};
  Start();
  EXPECT_FALSE(Saved().User);
  // The user sets the same picture in the desktop's settings, the desktop's own way.
  Paper().DesktopState = UsersState();
  Start();
  EXPECT_EQ(Saved().User, UsersState());
  EXPECT_EQ(Saved().UserPaper, "/home/u/mine.jpg");
}

TEST_F(DesktopSnapshotTest, ASnapshotOfAnotherBackendIsNeverWrittenAndIsTakenAfresh) {
  Start();
  // The same user on another desktop.
  Paper().Backend = "other";
  Paper().DesktopState = DesktopSnapshot{"other", {{"image", "/home/u/mine.jpg"}}};
  State.DefaultPaper.Stretch = false;
  // Before a start on it the snapshot is not offered to this backend at all, and the paper is
  // shown as a picture.
  RestoreDefault(page_);
  EXPECT_TRUE(Paper().Written.empty());
  ASSERT_EQ(Paper().Calls.size(), 1u);
  EXPECT_EQ(Paper().Calls[0].File, "/home/u/mine.jpg");
  EXPECT_EQ(Paper().DesktopState->Backend, "other");

  Paper().DesktopState = DesktopSnapshot{"other", {{"image", "/home/u/mine.jpg"}}};
  Start();
  EXPECT_EQ(Saved().User, Paper().DesktopState);
  RestoreDefault(page_);
  ASSERT_EQ(Paper().Written.size(), 1u);
  EXPECT_EQ(Paper().Written[0].Backend, "other");
}

TEST_F(DesktopSnapshotTest, AFailedWriteShowsTheUsersPaperAsAPicture) {
  Start();
  Paper().WriteResult = false;
  RestoreDefault(page_);
  EXPECT_EQ(Paper().Written.size(), 1u);
  ASSERT_EQ(Paper().Calls.size(), 1u);
  EXPECT_EQ(Paper().Calls[0].File, "/home/u/mine.jpg");
}

TEST_F(DesktopSnapshotTest, InstallAsWindowsDefaultMakesTheUsersNewChoice) {
  Start();
  ShowTavrelsPicture();
  InstallAsDefault(page_, State.PreviewPaper);
  EXPECT_FALSE(Saved().User);
  const DesktopSnapshot shownAsDefault = *Paper().DesktopState;
  // Back to the user's "default", which is now Tavrel's picture, shown as Tavrel shows it.
  Paper().DesktopState = UsersState();
  RestoreDefault(page_);
  EXPECT_TRUE(Paper().Written.empty());
  ASSERT_EQ(Paper().Calls.size(), 3u);
  EXPECT_EQ(Paper().Calls[2].File, State.DefaultPaper.BMP);
  EXPECT_EQ(Paper().DesktopState, shownAsDefault);
  // At the next start the desktop shows Tavrel's copy: still no snapshot, still Tavrel's way.
  Start();
  EXPECT_FALSE(Saved().User);
}

TEST_F(DesktopSnapshotTest, ASnapshotIsWrittenBackOnlyWhileItsPaperIsTheDefault) {
  Start();
  State.DefaultPaper.BMP = "/home/u/other.jpg";
  State.DefaultPaper.Paper = "/home/u/other.jpg";
  RestoreDefault(page_);
  EXPECT_TRUE(Paper().Written.empty());
  ASSERT_EQ(Paper().Calls.size(), 1u);
  EXPECT_EQ(Paper().Calls[0].File, "/home/u/other.jpg");
}

TEST_F(DesktopSnapshotTest, APictureFileGoneMeanwhileIsStillWrittenBackAsItIs) {
  const std::string mine = Picture("mine.bmp", 4, 4, {Qt::red});
  Paper().CurrentWallpaper = DesktopWallpaper{mine, WallpaperStyle::Tiled};
  Paper().DesktopState = DesktopSnapshot{"fake", {{"picture", mine}, {"options", "wallpaper"}}};
  Start();
  ShowTavrelsPicture();
  std::filesystem::remove(mine);
  RestoreDefault(page_);
  ASSERT_EQ(Paper().Written.size(), 1u);
  EXPECT_EQ(Paper().Written[0].Values[0].second, mine);
  EXPECT_EQ(Paper().Calls.size(), 1u);
}

}  // namespace
}  // namespace tavrel
