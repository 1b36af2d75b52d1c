// The start-up check of the user's own wallpaper and the exit sequence.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QImage>

#include <optional>

#include "app/main_form.h"
#include "app/restore_form.h"
#include "platform/profile.h"
#include "platform/snapshot_file.h"
#include "tests/app/app_fixture.h"

namespace tavrel {
namespace {

enum class Answer { None, Keep, Restore, Cancel, CloseBox };

// Answers the start-up dialog when it appears; remembers whether it did.
class DialogAnswerer {
 public:
  explicit DialogAnswerer(Answer answer) : answer_(answer) {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<TRestoreForm*>(QApplication::activeModalWidget());
      if (!dialog) return;
      shown_ = true;
      poll_.stop();
      // An unexpected dialog is closed too, so that a wrong case fails instead of hanging.
      switch (answer_) {
        case Answer::Keep: dialog->KeepButton->click(); break;
        case Answer::Restore: dialog->RestoreButton->click(); break;
        case Answer::Cancel: dialog->CancelButton->click(); break;
        default: dialog->close(); break;
      }
    });
    poll_.start(5);
  }
  bool Shown() const { return shown_; }

 private:
  Answer answer_;
  QTimer poll_;
  bool shown_ = false;
};

const char* const StoredTiled =
    "; written by an earlier run\n[Prefs]\nDefaultPaper=$PICS/forest.bmp\n"
    "DefaultBMP=$PICS/forest.bmp\nDefaultCaption=forest.bmp (Default)\nDefaultTile=1\n"
    "DefaultStretch=0\n";
const char* const StoredStretched =
    "; written by an earlier run\n[Prefs]\nDefaultPaper=$PICS/forest.bmp\n"
    "DefaultBMP=$PICS/forest.bmp\nDefaultCaption=forest.bmp (Default)\nDefaultTile=0\n"
    "DefaultStretch=1\n";

struct StartCase {
  const char* what;
  const char* desktop;                 // Desktop.ini
  const char* settings;                // Tavrel.ini, nullptr: none
  Answer answer;
  bool dialog;                         // the dialog is shown
  bool written;                        // Tavrel.ini is written at start-up
  std::string defaultBmp;              // DefaultPaper afterwards
  bool defaultTile;
  bool defaultStretch;
};

class StartupCheckTest : public AppTest, public ::testing::WithParamInterface<StartCase> {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    pics_ = services_->Root() + "/pics";
    ASSERT_TRUE(MakeFolders(pics_));
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(pics_ + "/forest.bmp"), "BMP"));
  }
  // The test's texts name the picture folder $PICS.
  std::string Pics(std::string text) const {
    for (size_t at; (at = text.find("$PICS")) != std::string::npos;) text.replace(at, 5, pics_);
    return text;
  }
  std::string pics_;
};

TEST_P(StartupCheckTest, KeepsOrReplacesTheUsersOwnWallpaper) {
  const StartCase& c = GetParam();
  PutConfig("Desktop.ini", Pics(c.desktop));
  if (c.settings) PutConfig("Tavrel.ini", Pics(c.settings));
  const std::string before = ReadConfig("Tavrel.ini");

  TMainForm form;
  DialogAnswerer answerer(c.answer);
  form.FormCreate();

  EXPECT_EQ(answerer.Shown(), c.dialog);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
  const std::string after = ReadConfig("Tavrel.ini");
  EXPECT_EQ(after != before, c.written);
  EXPECT_EQ(State.DefaultPaper.BMP, Pics(c.defaultBmp));
  // "Restore Default" installs the user's own wallpaper at once.
  EXPECT_EQ(services_->Paper.Calls.size(), c.answer == Answer::Restore ? 1u : 0u);
  EXPECT_EQ(State.DefaultPaper.Tile, c.defaultTile);
  EXPECT_EQ(State.DefaultPaper.Stretch, c.defaultStretch);
  // The user's own wallpaper is taken as the one installed. It is the preview until the first
  // selection previews the folder's one picture; "Previous" then shows it again.
  EXPECT_EQ(State.InstalledFile, State.DefaultPaper.Paper);
  if (State.PaperFolder.empty()) {
    EXPECT_EQ(State.PreviewPaper, State.DefaultPaper);
  } else {
    EXPECT_EQ(State.PreviewPaper.Paper, pics_ + "/forest.bmp");
    EXPECT_EQ(State.PreviousPaper, State.DefaultPaper);
  }
  if (c.written) {
    EXPECT_EQ(GetPrivateProfileString(ConfigFile("Tavrel.ini"), "Prefs", "DefaultTile", "?"),
              c.defaultTile ? "1" : "0");
    EXPECT_EQ(GetPrivateProfileString(ConfigFile("Tavrel.ini"), "Prefs", "DefaultBMP", "?"),
              Pics(c.defaultBmp));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupCheckTest,
    ::testing::Values(
        StartCase{"first run", "[Desktop]\nWallpaper=$PICS/forest.bmp\nTileWallpaper=1\n", nullptr,
                  Answer::None, false, true, "$PICS/forest.bmp", true, false},
        StartCase{"another file", "[Desktop]\nWallpaper=$PICS/dune.bmp\nTileWallpaper=0\n",
                  StoredTiled, Answer::None, false, true, "$PICS/dune.bmp", false, false},
        StartCase{"tile changed, keep",
                  "[Desktop]\nWallpaper=$PICS/forest.bmp\nTileWallpaper=0\nWallpaperStyle=0\n",
                  StoredTiled, Answer::Keep, true, true, "$PICS/forest.bmp", false, false},
        StartCase{"tile changed, restore",
                  "[Desktop]\nWallpaper=$PICS/forest.bmp\nTileWallpaper=0\nWallpaperStyle=0\n",
                  StoredTiled, Answer::Restore, true, false, "$PICS/forest.bmp", true, false},
        StartCase{"tile changed, cancel",
                  "[Desktop]\nWallpaper=$PICS/forest.bmp\nTileWallpaper=0\nWallpaperStyle=0\n",
                  StoredTiled, Answer::Cancel, true, false, "$PICS/forest.bmp", true, false},
        StartCase{"tile changed, close box",
                  "[Desktop]\nWallpaper=$PICS/forest.bmp\nTileWallpaper=0\nWallpaperStyle=0\n",
                  StoredTiled, Answer::CloseBox, true, false, "$PICS/forest.bmp", true, false},
        StartCase{"stretch changed with a style value, keep",
                  "[Desktop]\nWallpaper=$PICS/forest.bmp\nTileWallpaper=1\nWallpaperStyle=2\n",
                  StoredTiled, Answer::Keep, true, true, "$PICS/forest.bmp", true, true},
        StartCase{"style 1 reads as stretched",
                  "[Desktop]\nWallpaper=$PICS/forest.bmp\nTileWallpaper=0\nWallpaperStyle=1\n",
                  StoredStretched, Answer::None, false, false, "$PICS/forest.bmp", false, true},
        StartCase{"stretch stored, no style value, keep",
                  "[Desktop]\nWallpaper=$PICS/forest.bmp\nTileWallpaper=0\n", StoredStretched,
                  Answer::Keep, true, false, "$PICS/forest.bmp", false, true},
        StartCase{"stretch stored, no style value, restore",
                  "[Desktop]\nWallpaper=$PICS/forest.bmp\nTileWallpaper=0\n", StoredStretched,
                  Answer::Restore, true, false, "$PICS/forest.bmp", false, true},
        StartCase{"nothing changed",
                  "[Desktop]\nWallpaper=$PICS/forest.bmp\nTileWallpaper=1\nWallpaperStyle=0\n",
                  StoredTiled, Answer::None, false, false, "$PICS/forest.bmp", true, false},
        StartCase{"no wallpaper and no settings", "[Desktop]\n", nullptr, Answer::None, false,
                  false, "", false, false}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// The desktop's whole state behind the dialog: the user has made forest.bmp centred in the
// desktop's settings since the snapshot of it tiled was taken.
class StartupSnapshotTest : public AppTest, public ::testing::WithParamInterface<Answer> {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    const std::string pics = services_->Root() + "/pics";
    ASSERT_TRUE(MakeFolders(pics));
    forest_ = pics + "/forest.bmp";
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(forest_), "BMP"));
    PutConfig("Desktop.ini", "[Desktop]\nWallpaper=" + forest_ + "\nTileWallpaper=1\nWallpaperStyle=0\n");
    PutConfig("Tavrel.ini", "[Prefs]\nDefaultPaper=" + forest_ + "\nDefaultBMP=" + forest_ +
                                "\nDefaultCaption=forest.bmp (Default)\nDefaultTile=1\nDefaultStretch=0\n");
    before_ = DesktopSnapshot{"fake", {{"picture", forest_}, {"options", "wallpaper"}, {"dark", std::nullopt}}};
    after_ = DesktopSnapshot{"fake", {{"picture", forest_}, {"options", "centered"}, {"dark", forest_}}};
    ASSERT_TRUE(SaveSnapshots(SnapshotPath(), SavedSnapshots{before_, forest_, std::nullopt}));
    services_->Paper.CurrentWallpaper = DesktopWallpaper{forest_, WallpaperStyle::Centred};
    services_->Paper.DesktopState = after_;
  }
  std::string SnapshotPath() const { return services_->DataDir() + "/Desktop.snapshot"; }
  std::string forest_;
  DesktopSnapshot before_, after_;
};

// Behind the dialog the user has made forest.bmp centred in the desktop's own settings since the
// snapshot of it tiled was taken.
TEST_P(StartupSnapshotTest, TheDialogsAnswerTakesKeepsOrWritesBackTheSnapshot) {
  const Answer answer = GetParam();
  FakeWallpaper& paper = services_->Paper;
  TMainForm form;
  DialogAnswerer answerer(answer);
  form.FormCreate();
  ASSERT_TRUE(answerer.Shown());
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
  // "Keep Changes" takes the new state; "Restore Default" writes the one before back, whole and
  // only that; "Cancel" keeps the one before without writing it.
  EXPECT_EQ(LoadSnapshots(SnapshotPath()).User, answer == Answer::Keep ? after_ : before_);
  EXPECT_EQ(paper.Written,
            answer == Answer::Restore ? std::vector{before_} : std::vector<DesktopSnapshot>{});
  EXPECT_TRUE(paper.Calls.empty());
  // "Restore on exit" gives back what is now the user's own state.
  ASSERT_TRUE(form.ExitRestoreBox->isChecked());
  paper.Written.clear();
  form.FormDestroy();
  EXPECT_EQ(paper.Written, std::vector{answer == Answer::Keep ? after_ : before_});
  EXPECT_TRUE(paper.Calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, StartupSnapshotTest,
                         ::testing::Values(Answer::Keep, Answer::Restore, Answer::Cancel));

TEST_F(AppTest, FirstRunTakesTheDesktopWallpaperAsTheUsersOwn) {
  PutConfig("Desktop.ini", "[Desktop]\nWallpaper=/pics/forest.bmp\nTileWallpaper=1\n");
  TMainForm form;
  form.FormCreate();

  const std::string ini = ConfigFile("Tavrel.ini");
  EXPECT_EQ(GetPrivateProfileString(ini, "Prefs", "DefaultPaper", "?"), "/pics/forest.bmp");
  EXPECT_EQ(GetPrivateProfileString(ini, "Prefs", "DefaultCaption", "?"), "forest.bmp (Default)");
  EXPECT_EQ(GetPrivateProfileString(ini, "Prefs", "Folder", "?"), "/pics");
  EXPECT_EQ(form.TrayIcon()->toolTip(), "forest.bmp (Default)");
  EXPECT_EQ(form.InstalledLabel->text(), "forest.bmp");
  EXPECT_EQ(form.FolderText(), "/pics");
  EXPECT_FALSE(State.HasWallpaperStyle);
}

TEST_F(AppTest, EmptyWallpaperGivesAnEmptyFolderAndTheBareCaption) {
  PutConfig("Desktop.ini", "[Desktop]\nWallpaper=\nTileWallpaper=0\n");
  PutConfig("Tavrel.ini", StoredTiled);
  TMainForm form;
  form.FormCreate();
  EXPECT_EQ(State.DefaultPaper.Caption, " (Default)");
  EXPECT_EQ(State.PaperFolder, "");
}

// The desktop shows a picture that Tavrel made of it (a root window's picture): its folder holds
// nothing of the user's, so the first folder is the user's pictures folder.
TEST_F(AppTest, AWallpaperInTavrelsDataFolderGivesThePicturesFolderFirst) {
  const std::string captured = services_->DataDir() + "/Wallpapers/RootWallpaper-1.bmp";
  const std::string pictures = services_->HomeDir() + "/Bilder";
  MakeFolders(pictures);
  PutConfig("Desktop.ini", "[Desktop]\nWallpaper=" + captured + "\nTileWallpaper=0\n");
  const std::string configHome = FolderPart(services_->ConfigDir());
  ASSERT_TRUE(WriteFileAtomic(configHome + "/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"));
  {
    TMainForm form;
    form.FormCreate();
    EXPECT_EQ(State.PaperFolder, pictures);
    EXPECT_EQ(form.FolderHistory(), (std::vector<std::string>{pictures}));
  }
  // Without a pictures folder, the home folder (the first start saved its folder: gone).
  ASSERT_TRUE(WriteFileAtomic(configHome + "/user-dirs.dirs", "# none\n"));
  DeleteFileQuiet(ConfigFile("Tavrel.ini"));
  TMainForm form;
  form.FormCreate();
  EXPECT_EQ(State.PaperFolder, services_->HomeDir());
}

TEST_F(AppTest, StartupCreatesAMissingDesktopStoreFromTheDesktop) {
  services_->Paper.CurrentWallpaper = DesktopWallpaper{"/usr/share/backgrounds/sea.bmp", WallpaperStyle::Centred};
  TMainForm form;
  form.FormCreate();
  EXPECT_EQ(State.DefaultPaper.BMP, "/usr/share/backgrounds/sea.bmp");
  EXPECT_TRUE(State.HasWallpaperStyle);
  EXPECT_EQ(GetPrivateProfileString(ConfigFile("Desktop.ini"), "Desktop", "WallpaperStyle", "?"),
            "0");
}

TEST_F(AppTest, AWallpaperChosenInTheDesktopsSettingsBecomesTheUsersOwnAndComesBackAtExit) {
  // Seeded from the desktop at an earlier run; since then the user chose another picture in the
  // desktop's own settings.
  PutConfig("Desktop.ini", "[Desktop]\nWallpaper=/pics/forest.bmp\nTileWallpaper=1\nWallpaperStyle=0\n");
  PutConfig("Tavrel.ini", "[Prefs]\nDefaultPaper=/pics/forest.bmp\nDefaultBMP=/pics/forest.bmp\n"
                          "DefaultCaption=forest.bmp (Default)\nDefaultTile=1\nDefaultStretch=0\n");
  services_->Paper.CurrentWallpaper = DesktopWallpaper{"/usr/share/backgrounds/sea.jpg", WallpaperStyle::Centred};
  TMainForm form;
  form.FormCreate();
  EXPECT_EQ(State.DefaultPaper.BMP, "/usr/share/backgrounds/sea.jpg");
  EXPECT_FALSE(State.DefaultPaper.Tile);
  EXPECT_EQ(GetPrivateProfileString(ConfigFile("Tavrel.ini"), "Prefs", "DefaultPaper", "?"),
            "/usr/share/backgrounds/sea.jpg");
  form.FormDestroy();
  ASSERT_FALSE(services_->Paper.Calls.empty());
  EXPECT_EQ(services_->Paper.Calls.back().File, "/usr/share/backgrounds/sea.jpg");
  EXPECT_EQ(services_->Paper.Calls.back().Style, WallpaperStyle::Centred);
}

TEST_F(AppTest, AFailingStepEndsTheStartupSequenceWithAnErrorBox) {
  PutConfig("Desktop.ini", "[Desktop]\nWallpaper=/pics/forest.bmp\nTileWallpaper=1\n");
  // A folder in place of the settings file: every write of it fails.
  ASSERT_TRUE(MakeFolders(ConfigFile("Tavrel.ini")));
  TMainForm form;
  form.FormCreate();
  EXPECT_EQ(errors_, QStringList{"Unable to write to Tavrel.ini."});
  // The steps after the failing save did not run; the tray icon, added first, is there.
  EXPECT_EQ(form.InstalledLabel->text(), "No Paper");
  EXPECT_EQ(State.InstalledFile, "");
  EXPECT_NE(form.TrayIcon(), nullptr);
}

TEST_F(AppTest, ExitSavesTheSettingsAndRemovesTheTrayIcon) {
  PutConfig("Desktop.ini", "[Desktop]\nWallpaper=/pics/forest.bmp\nTileWallpaper=1\n");
  TMainForm form;
  form.FormCreate();
  form.AutoStartBox->setChecked(true);
  form.FormDestroy();
  EXPECT_EQ(GetPrivateProfileString(ConfigFile("Tavrel.ini"), "Prefs", "AutoStart", "?"), "1");
  EXPECT_EQ(form.TrayIcon(), nullptr);
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(AppTest, AFailedSaveAtExitStopsTheExitSequence) {
  TMainForm form;
  form.AddTrayIcon();
  ASSERT_TRUE(MakeFolders(ConfigFile("Tavrel.ini")));
  form.FormDestroy();
  EXPECT_EQ(errors_, QStringList{"Unable to write to Tavrel.ini."});
  EXPECT_NE(form.TrayIcon(), nullptr);
}

}  // namespace
}  // namespace tavrel
