// Installing papers: the working bitmaps' moves, the desktop store's values, what the desktop is
// given, restoring the user's own wallpaper and cleaning up.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "engine/image.h"
#include "tests/engine/preview_fixture.h"

namespace tavrel {
namespace {

class InstallTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    PutDesktop("[Desktop]\nWallpaper=/usr/share/backgrounds/own.bmp\nTileWallpaper=1\nWallpaperStyle=0\n");
    State.HasWallpaperStyle = true;
  }
  const std::vector<FakeWallpaper::Call>& Calls() const { return services_->Paper.Calls; }
  bool Exists(const std::string& path) const { return FileExists(path); }
};

// A converted picture of the screen's size is stretched 1:1: the install file holds the same
// bytes as the working bitmap, and keeps them when the next preview replaces the working bitmap
// and when the user's Center sends those pixels to the install file after all.
TEST_F(InstallTest, AScreenSizedStretchHandsOverTheConversionsBytesAndTheyStay) {
  const std::string jpeg = Picture("screen.jpg", 1024, 768, {Qt::red, Qt::blue}, "JPG");
  const std::string next = Picture("next.jpg", 1024, 768, {Qt::green}, "JPG");
  TPaper preview;
  PreviewFile(page_, jpeg, preview);
  ASSERT_TRUE(State.PreviewPaper.Stretch);
  std::string converted;
  ASSERT_TRUE(ReadWholeFile(State.PreviewBmpPath, converted));
  InstallPreview(page_);
  std::string handed;
  ASSERT_TRUE(ReadWholeFile(State.InstallBmpPath, handed));
  EXPECT_EQ(handed, converted);
  EXPECT_EQ(LoadBitmap(State.InstallBmpPath), LoadBitmap(State.PreviewBmpPath));
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].File, State.InstallBmpPath);

  PreviewFile(page_, next, preview);
  ASSERT_EQ(State.PreviewPaper.Paper, next);
  std::string after;
  ASSERT_TRUE(ReadWholeFile(State.InstallBmpPath, after));
  EXPECT_EQ(after, converted) << "the next preview changed the file handed to the desktop";

  // Centred after all: the working bitmap moves to the install file, and stays readable.
  State.PreviewPaper.Stretch = false;
  InstallPreview(page_);
  EXPECT_FALSE(Exists(State.PreviewBmpPath));
  EXPECT_TRUE(Near(LoadBitmap(State.InstallBmpPath).pixelColor(500, 400), Qt::green));
}

// A preview made for the install that follows lets the desktop draw the converted rows meanwhile,
// placed as the preview places the picture; only that install gets the draft, and only while the
// preview is placed as it was drawn.
TEST_F(InstallTest, APreviewForTheNextInstallDrawsAheadForThatInstallOnly) {
  using Drafted = FakeWallpaper::Call::Drafted;
  services_->Paper.Drafts = true;
  const std::string screen = Picture("screen.jpg", 1024, 768, {Qt::red}, "JPG");
  const std::string centred = Picture("centred.jpg", 1600, 900, {Qt::red, Qt::blue}, "JPG");
  const std::string small = Picture("small.jpg", 40, 30, {Qt::green}, "JPG");  // tiled
  const std::string large = Picture("large.jpg", 1600, 1200, {Qt::red, Qt::blue, Qt::green, Qt::black}, "JPG");
  const std::string bitmap = Picture("bitmap.bmp", 640, 400, {Qt::green});
  struct Case {
    const char* What;
    std::function<void()> Steps;  // up to the install
    std::optional<Drafted> Draft;
  };
  TPaper preview;
  const Case cases[] = {
      {"stretched", [&] { PreviewFile(page_, screen, preview, true); }, Drafted{1024, 768, true, 768}},
      {"stretched from another size", [&] { PreviewFile(page_, large, preview, true); },
       Drafted{1600, 1200, true, 1200}},
      {"centred", [&] { PreviewFile(page_, centred, preview, true); }, Drafted{1600, 900, false, 900}},
      {"not for an install", [&] { PreviewFile(page_, centred, preview); }, std::nullopt},
      {"tiled", [&] { PreviewFile(page_, small, preview, true); }, std::nullopt},
      {"a bitmap", [&] { PreviewFile(page_, bitmap, preview, true); }, std::nullopt},
      {"placed otherwise since", [&] {
         PreviewFile(page_, centred, preview, true);
         State.PreviewPaper.Stretch = true;
       }, std::nullopt},
      {"another preview since", [&] {
         PreviewFile(page_, centred, preview, true);
         PreviewFile(page_, screen, preview);
       }, std::nullopt},
      {"installed before", [&] {
         PreviewFile(page_, centred, preview, true);
         InstallPreview(page_);
       }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    c.Steps();
    InstallPreview(page_);
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ(Calls().back().Draft, c.Draft);
    EXPECT_TRUE(Calls().back().Existed);
    // Whether made from the rows or not, a stretched copy is the file-to-file one.
    if (State.PreviewPaper.Stretch && LoadBitmap(State.PreviewBmpPath).size() != QSize(1024, 768)) {
      const std::string again = State.DataDir + "/again.bmp";
      ASSERT_TRUE(StretchToFile(State.PreviewBmpPath, again, 1024, 768));
      std::string expected;
      ASSERT_TRUE(ReadWholeFile(again, expected));
      EXPECT_TRUE(Calls().back().Bytes == expected);
      DeleteFileQuiet(again);
    }
  }
  // No copy made ahead is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(State.DataDir)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "$Install.bmp" || name == "$Preview.bmp" || name == "Shown.ini") << name;
  }
}

TEST_F(InstallTest, AJpegCentredThenStretchedThenMadeTheDefault) {
  const std::string jpeg = Picture("a.jpg", 640, 400, {Qt::blue}, "JPG");
  page_.Margin = 100;  // 640 x 400 is centred rather than tiled
  TPaper preview;
  PreviewFile(page_, jpeg, preview);
  ASSERT_EQ(State.PreviewPaper.BMP, State.PreviewBmpPath);
  ASSERT_FALSE(State.PreviewPaper.Tile || State.PreviewPaper.Stretch);

  // "Set Wallpaper": the converted bitmap moves to the install file and is handed over.
  InstallPreview(page_);
  EXPECT_EQ(DesktopValue("TileWallpaper"), "0");
  EXPECT_EQ(DesktopValue("WallpaperStyle"), "0");
  EXPECT_FALSE(Exists(State.PreviewBmpPath));
  EXPECT_TRUE(Exists(State.InstallBmpPath));
  EXPECT_EQ(State.PreviewPaper.BMP, State.InstallBmpPath);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].File, State.InstallBmpPath);
  EXPECT_EQ(Calls()[0].Style, WallpaperStyle::Centred);
  EXPECT_EQ(State.InstalledFile, jpeg);
  EXPECT_EQ(page_.TrayTip, jpeg + " (640 x 400)");
  EXPECT_EQ(page_.InstalledLabel, "a.jpg");

  // Stretch, "Set Wallpaper": the pixels go back to the preview file, a screen-size copy is made.
  State.PreviewPaper.Stretch = true;
  InstallPreview(page_);
  EXPECT_EQ(DesktopValue("WallpaperStyle"), "2");
  EXPECT_EQ(State.PreviewPaper.BMP, State.PreviewBmpPath);
  EXPECT_EQ(LoadBitmap(State.PreviewBmpPath).size(), QSize(640, 400));
  EXPECT_EQ(LoadBitmap(State.InstallBmpPath).size(), QSize(1024, 768));
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[1].File, State.InstallBmpPath);
  EXPECT_EQ(Calls()[1].Style, WallpaperStyle::Stretched);

  // "Install as Windows Default": the stretched copy becomes "Tavrel.bmp", named by the store.
  InstallAsDefault(page_, State.PreviewPaper);
  EXPECT_FALSE(Exists(State.InstallBmpPath));
  EXPECT_EQ(LoadBitmap(State.PaperBmpPath).size(), QSize(1024, 768));
  EXPECT_EQ(State.DefaultPaper.Paper, jpeg);
  EXPECT_EQ(State.DefaultPaper.BMP, State.PaperBmpPath);
  EXPECT_FALSE(State.DefaultPaper.Stretch);
  EXPECT_EQ(DesktopValue("Wallpaper"), State.PaperBmpPath);
  // The stretched preview keeps its pixels in the preview file.
  EXPECT_EQ(State.PreviewPaper.BMP, State.PreviewBmpPath);
  EXPECT_NO_THROW(DrawThumbnail(page_, State.PreviewPaper));

  // Exit with "Restore on exit": the default goes back; "Tavrel.bmp" stays, the rest goes.
  std::string bmp;
  InstallPaper(page_, State.DefaultPaper, bmp);
  EXPECT_EQ(bmp, State.PaperBmpPath);
  EXPECT_EQ(DesktopValue("WallpaperStyle"), "0");
  DeleteTempFiles();
  EXPECT_FALSE(Exists(State.PreviewBmpPath));
  EXPECT_FALSE(Exists(State.InstallBmpPath));
  EXPECT_TRUE(Exists(State.PaperBmpPath));
}

// Tavrel.ini keeps one line per value: a picture whose name holds a line break cannot become the
// default. It is refused before anything is installed or changed.
TEST_F(InstallTest, APictureNamedWithALineBreakIsNotMadeTheDefault) {
  page_.Margin = 100;
  const TPaper before = State.DefaultPaper;
  for (const char* name : {"line\nbreak.jpg", "line\rbreak.bmp"}) {
    TPaper preview;
    PreviewFile(page_, Picture(name, 640, 400, {Qt::red}, name[11] == 'j' ? "JPG" : "BMP"), preview);
    ASSERT_EQ(State.PreviewPaper.Paper, pics_ + "/" + name);
    try {
      InstallAsDefault(page_, State.PreviewPaper);
      ADD_FAILURE() << "made the default";
    } catch (const TavrelError& error) {
      EXPECT_STREQ(error.what(), "Unable to write to Tavrel.ini");
    }
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(State.DefaultPaper.Paper, before.Paper);
    EXPECT_EQ(DesktopValue("Wallpaper"), "/usr/share/backgrounds/own.bmp");
    // It can still be shown.
    InstallPreview(page_);
    EXPECT_EQ(Calls().size(), 1u);
    services_->Paper.Calls.clear();
  }
}

TEST_F(InstallTest, ACentredPreviewFollowsItsPixelsIntoTavrelBmp) {
  page_.Margin = 100;
  TPaper preview;
  PreviewFile(page_, Picture("g.jpg", 640, 400, {Qt::red}, "JPG"), preview);
  InstallAsDefault(page_, State.PreviewPaper);
  EXPECT_EQ(State.DefaultPaper.BMP, State.PaperBmpPath);
  EXPECT_EQ(State.PreviewPaper.BMP, State.PaperBmpPath);
  EXPECT_NO_THROW(DrawThumbnail(page_, State.PreviewPaper));
  InstallPreview(page_);
  EXPECT_EQ(Calls().back().File, State.PaperBmpPath);
  EXPECT_TRUE(Calls().back().Existed);
}

TEST_F(InstallTest, TheSameCentredJpegInstalledTwiceMovesOnlyOnce) {
  page_.Margin = 100;
  TPaper preview;
  PreviewFile(page_, Picture("b.jpg", 640, 400, {Qt::red}, "JPG"), preview);
  InstallPreview(page_);
  InstallPreview(page_);
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[1].File, State.InstallBmpPath);
  EXPECT_TRUE(Calls()[1].Existed);
}

TEST_F(InstallTest, ABmpPictureIsHandedOverWhereItLies) {
  for (bool tile : {true, false}) {
    TPaper paper{Picture("c.bmp", 64, 64, {Qt::red}), "", "c", tile, false};
    paper.BMP = paper.Paper;
    std::string bmp;
    InstallPaper(page_, paper, bmp);
    EXPECT_EQ(bmp, paper.Paper);
    EXPECT_EQ(Calls().back().File, paper.Paper);
    EXPECT_EQ(Calls().back().Style, tile ? WallpaperStyle::Tiled : WallpaperStyle::Centred);
    EXPECT_FALSE(Exists(State.InstallBmpPath) || Exists(State.PreviewBmpPath));
  }
}

TEST_F(InstallTest, WithoutAStyleValueNoInstallWritesOne) {
  PutDesktop("[Desktop]\nWallpaper=\nTileWallpaper=1\n");
  State.HasWallpaperStyle = false;
  TPaper paper{Picture("d.bmp", 100, 50, {Qt::red}), "", "d", false, true};
  paper.BMP = paper.Paper;
  std::string bmp;
  InstallPaper(page_, paper, bmp);
  EXPECT_EQ(DesktopValue("WallpaperStyle"), "<absent>");
  EXPECT_EQ(DesktopValue("TileWallpaper"), "0");
  EXPECT_EQ(bmp, State.InstallBmpPath);
  EXPECT_EQ(LoadBitmap(State.InstallBmpPath).size(), QSize(1024, 768)) << "still stretched";
}

TEST_F(InstallTest, TileWallpaperIsWrittenOnlyWhenItDiffers) {
  const std::vector<std::pair<const char*, bool>> before = {
      {"1", false}, {"0", true}, {"01", true}, {"", true}};
  State.HasWallpaperStyle = false;
  for (const auto& [value, rewritten] : before) {
    PutDesktop(std::string("[Desktop]\nTileWallpaper=") + value + "\n; marker\n");
    TPaper paper{Picture("e.bmp", 8, 8, {Qt::red}), "", "e", true, false};
    paper.BMP = paper.Paper;
    std::string bmp;
    InstallPaper(page_, paper, bmp);
    std::string bytes;
    ReadWholeFile(services_->ConfigDir() + "/Desktop.ini", bytes);
    EXPECT_EQ(bytes.find("TileWallpaper=1\n") != std::string::npos, true) << value;
    EXPECT_EQ(bytes == std::string("[Desktop]\nTileWallpaper=") + value + "\n; marker\n", !rewritten)
        << value;
  }
}

TEST_F(InstallTest, AFailedStoreWriteStopsTheInstallBeforeTheDesktopIsCalled) {
  DeleteFileQuiet(services_->ConfigDir() + "/Desktop.ini");
  ASSERT_TRUE(MakeFolders(services_->ConfigDir() + "/Desktop.ini"));
  State.PreviewPaper = TPaper{"/p/x.bmp", "/p/x.bmp", "x (1 x 1)", true, false};
  try {
    InstallPreview(page_);
    FAIL() << "no error";
  } catch (const TavrelError& error) {
    EXPECT_EQ(std::string(error.what()), "Failed to set data for 'TileWallpaper'");
  }
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(State.InstalledFile, "/p/x.bmp") << "label, file and tip come first";
  EXPECT_EQ(page_.TrayTip, "x (1 x 1)");
}

// A desktop that cannot show a wallpaper (no backend for the session) refuses every change:
// whatever tells the user what is installed stays as it was, and only the first refusal of the
// run is to be reported.
TEST_F(InstallTest, ARefusedInstallLeavesTheLabelTheFileTheTipAndTheStoreAsTheyWere) {
  const TPaper shown{Picture("shown.bmp", 8, 8, {Qt::red}), "", "shown (8 x 8)", true, false};
  State.PreviewPaper = shown;
  State.PreviewPaper.BMP = shown.Paper;
  InstallPreview(page_);
  ASSERT_EQ(page_.InstalledLabel, "shown.bmp");
  const std::string store = [&] {
    std::string bytes;
    ReadWholeFile(services_->ConfigDir() + "/Desktop.ini", bytes);
    return bytes;
  }();

  services_->Paper.Result = false;
  services_->Paper.Way = false;
  page_.Margin = 100;
  TPaper preview;
  PreviewFile(page_, Picture("refused.jpg", 640, 400, {Qt::blue}, "JPG"), preview);
  State.PreviewPaper.Stretch = true;  // the store's placement would change
  State.DefaultPaper = TPaper{"/usr/share/backgrounds/own.bmp", "/usr/share/backgrounds/own.bmp",
                              "own.bmp (Default)", true, false};
  const TPaper defaultBefore = State.DefaultPaper;
  const std::function<void()> refused[] = {
      [&] { InstallPreview(page_); },
      [&] { InstallAsDefault(page_, State.PreviewPaper); },
      [&] { RestoreDefault(page_); },
  };
  bool first = true;
  for (const auto& install : refused) {
    const size_t calls = Calls().size();
    try {
      install();
      ADD_FAILURE() << "a refused install reported success";
    } catch (const WallpaperRefused& refusal) {
      EXPECT_STREQ(refusal.what(), "This desktop offers Tavrel no way to change its wallpaper");
      EXPECT_EQ(refusal.Report, first) << "only the run's first refusal is reported";
    }
    first = false;
    EXPECT_EQ(Calls().size(), calls + 1) << "the desktop was asked";
    EXPECT_EQ(page_.InstalledLabel, "shown.bmp");
    EXPECT_EQ(State.InstalledFile, shown.Paper);
    EXPECT_EQ(page_.TrayTip, "shown (8 x 8)");
    std::string bytes;
    ReadWholeFile(services_->ConfigDir() + "/Desktop.ini", bytes);
    EXPECT_EQ(bytes, store) << "the store's placement and wallpaper as they were";
  }
  EXPECT_EQ(State.DefaultPaper, defaultBefore) << "a refused picture is not made the default";
  EXPECT_TRUE(IsPaperInstalled(shown));
}

// A desktop that can show wallpapers but did not take this one (its file went away meanwhile):
// everything goes back as for a desktop without a way, and nothing is reported.
TEST_F(InstallTest, APictureTheDesktopDidNotTakeIsPutBackInSilence) {
  const TPaper shown{Picture("shown.bmp", 8, 8, {Qt::red}), "", "shown (8 x 8)", true, false};
  State.PreviewPaper = shown;
  State.PreviewPaper.BMP = shown.Paper;
  InstallPreview(page_);
  services_->Paper.Result = false;
  State.PreviewPaper = TPaper{Picture("gone.bmp", 8, 8, {Qt::blue}), "", "gone (8 x 8)", true, false};
  State.PreviewPaper.BMP = State.PreviewPaper.Paper;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      InstallPreview(page_);
      ADD_FAILURE() << "a refused install reported success";
    } catch (const WallpaperRefused& refusal) {
      EXPECT_FALSE(refusal.Report) << "attempt " << attempt;
    }
    EXPECT_EQ(page_.InstalledLabel, "shown.bmp");
    EXPECT_EQ(State.InstalledFile, shown.Paper);
    EXPECT_EQ(page_.TrayTip, "shown (8 x 8)");
  }
  services_->Paper.Way = false;
  try {
    InstallPreview(page_);
  } catch (const WallpaperRefused& refusal) {
    EXPECT_TRUE(refusal.Report) << "the first refusal of a desktop without a way is reported";
  }
}

TEST_F(InstallTest, AStretchedInstallOfAMissingBitmapRaisesAfterTheStoreIsWritten) {
  ASSERT_TRUE(WriteFileAtomic(State.InstallBmpPath, "old"));
  State.PreviewPaper = TPaper{"/p/gone.bmp", "/p/gone.bmp", "gone", false, true};
  EXPECT_THROW(InstallPreview(page_), TavrelError);
  EXPECT_EQ(DesktopValue("WallpaperStyle"), "2");
  EXPECT_FALSE(Exists(State.InstallBmpPath));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(InstallTest, IsPaperInstalledComparesTheFileAndTheDesktopsTiling) {
  State.DefaultPaper = TPaper{"/usr/share/backgrounds/own.bmp", "/usr/share/backgrounds/own.bmp",
                              "own.bmp (Default)", true, false};
  RestoreDefault(page_);
  EXPECT_TRUE(IsPaperInstalled(State.DefaultPaper));

  TPaper other{Picture("f.bmp", 8, 8, {Qt::red}), "", "f", true, false};
  other.BMP = other.Paper;
  std::string bmp;
  InstallPaper(page_, other, bmp);
  EXPECT_FALSE(IsPaperInstalled(State.DefaultPaper));

  RestoreDefault(page_);
  PutDesktop("[Desktop]\nWallpaper=/usr/share/backgrounds/own.bmp\nTileWallpaper=0\n");
  EXPECT_FALSE(IsPaperInstalled(State.DefaultPaper)) << "another program changed the tiling";
}

TEST_F(InstallTest, TheUsersOwnJpegOrPngComesBackStretched) {
  // The desktop had the user's photo stretched; restoring it stretches that photo.
  for (const char* format : {"PNG", "JPG"}) {
    SCOPED_TRACE(format);
    const std::string own = Picture(std::string("own.") + format, 64, 48,
                                    {Qt::red, Qt::green, Qt::blue, Qt::white}, format);
    State.DefaultPaper = TPaper{own, own, "own (Default)", false, true};
    RestoreDefault(page_);
    EXPECT_EQ(Calls().back().File, State.InstallBmpPath);
    EXPECT_EQ(Calls().back().Style, WallpaperStyle::Stretched);
    const QImage shown = LoadBitmap(State.InstallBmpPath);
    ASSERT_EQ(shown.size(), QSize(1024, 768));
    const QColor topLeft = shown.pixel(100, 100), bottomLeft = shown.pixel(100, 700);
    EXPECT_TRUE(topLeft.red() > 240 && topLeft.blue() < 16) << "the photo's red quarter";
    EXPECT_TRUE(bottomLeft.blue() > 240 && bottomLeft.red() < 16) << "its blue quarter";
    EXPECT_EQ(State.DefaultPaper.BMP, own);
  }
}

TEST_F(InstallTest, TavrelBmpSurvivesTheCleanUpOnlyWhileTheStoreNamesItExactly) {
  struct Case {
    std::string wallpaper;
    bool kept;
  };
  std::string upper = State.PaperBmpPath;
  upper.replace(upper.size() - 10, 10, "TAVREL.BMP");
  for (const Case& c : {Case{State.PaperBmpPath, true}, Case{upper, false}, Case{"", false}}) {
    PutDesktop("[Desktop]\nWallpaper=" + c.wallpaper + "\n");
    for (const std::string& f : {State.PreviewBmpPath, State.InstallBmpPath, State.PaperBmpPath}) {
      ASSERT_TRUE(WriteFileAtomic(f, "x"));
    }
    DeleteTempFiles();
    EXPECT_FALSE(Exists(State.PreviewBmpPath));
    EXPECT_FALSE(Exists(State.InstallBmpPath));
    EXPECT_EQ(Exists(State.PaperBmpPath), c.kept) << c.wallpaper;
  }
}

TEST_F(InstallTest, EveryWorkingBitmapIsPrivateToTheUser) {
  // Whatever the umask lets through, Tavrel's files are the user's alone, like its settings.
  const mode_t umaskBefore = umask(022);
  auto mode = [](const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 07777;
  };
  const std::string jpeg = Picture("a.jpg", 640, 400, {Qt::blue}, "JPG");
  page_.Margin = 100;  // centred
  TPaper preview;
  PreviewFile(page_, jpeg, preview);
  EXPECT_EQ(mode(State.PreviewBmpPath), 0600u) << "the converted preview";
  InstallPreview(page_);
  EXPECT_EQ(mode(State.InstallBmpPath), 0600u) << "the preview moved to the install file";
  State.PreviewPaper.Stretch = true;
  InstallPreview(page_);
  EXPECT_EQ(mode(State.InstallBmpPath), 0600u) << "the stretched copy";
  InstallAsDefault(page_, State.PreviewPaper);
  EXPECT_EQ(mode(State.PaperBmpPath), 0600u) << "Tavrel.bmp";
  umask(umaskBefore);
}

}  // namespace
}  // namespace tavrel
