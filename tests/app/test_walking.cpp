// Walking the folder from the window: the timer's button, fields and ticks, the tray's four click
// rows and its "Next", and the start-up options that select, install and start the timer.
#include <QAction>
#include <QCheckBox>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "app/change_timer.h"
#include "app/main_form.h"
#include "app/spin_edit.h"
#include "tests/app/app_fixture.h"

namespace tavrel {
namespace {

class WalkTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    pics_ = services_->Root() + "/pics";
    own_ = services_->Root() + "/own/own.bmp";
    ASSERT_TRUE(MakeFolders(pics_));
    ASSERT_TRUE(MakeFolders(FolderPart(own_)));
    Save(own_, Qt::white);
    PutConfig("Desktop.ini", "[Desktop]\nWallpaper=" + own_ + "\nTileWallpaper=1\n");
  }

  // A 200 x 150 BMP picture in the folder (tiled on the fake 1024 x 768 screen).
  std::string Picture(const std::string& name, QColor colour = Qt::red) {
    const std::string path = pics_ + "/" + name;
    Save(path, colour);
    return path;
  }
  static void Save(const std::string& path, QColor colour) {
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(colour);
    const char* format = ExtractFileExt(path) == ".jpg" ? "JPG" : "BMP";
    ASSERT_TRUE(image.save(QString::fromStdString(path), format));
  }
  void Settings(const std::string& prefs) { PutConfig("Tavrel.ini", "[Prefs]\nFolder=" + pics_ + "\n" + prefs); }

  std::vector<FakeWallpaper::Call>& Calls() { return services_->Paper.Calls; }
  static std::string Name(const std::string& path) { return FileNamePart(path); }

  std::string pics_;
  std::string own_;
};

TEST_F(WalkTest, StartUpPreviewsTheSecondPictureInSequence) {
  Picture("b.jpg");
  Picture("A.bmp");
  Picture("c.BMP");
  Settings("Randomize=0\n");
  TMainForm form;
  form.FormCreate();
  EXPECT_EQ(State.PreviewPaper.Paper, pics_ + "/b.jpg");
  EXPECT_EQ(form.PreviewLabel->text(), "b.jpg");
  EXPECT_TRUE(Calls().empty()) << "nothing is installed without \"New paper on startup\"";
  EXPECT_FALSE(form.TimerEnabled());
  EXPECT_EQ(form.GoButton->text(), "Start Timer");
  EXPECT_EQ(form.InstalledLabel->text(), "own.bmp");
  form.NextButtonClick();
  EXPECT_EQ(Name(State.PreviewPaper.Paper), "c.BMP");
  EXPECT_TRUE(Calls().empty()) << "the Preview page's Next does not install";
  form.PreviousButtonClick();
  EXPECT_EQ(Name(State.PreviewPaper.Paper), "b.jpg");
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
}

TEST_F(WalkTest, NewPaperAndTimerOnAtStartUpTakeEffect) {
  const std::string a = Picture("a.bmp"), b = Picture("b.bmp");
  Settings("Randomize=0\nAutoStart=1\nAutoTimer=1\nHours=0\nMinutes=0\nSeconds=5\n");
  TMainForm form;
  form.FormCreate();
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].File, b) << "the picture previewed at start-up is installed";
  EXPECT_TRUE(form.TimerEnabled());
  EXPECT_EQ(form.Timer->Interval(), 5000);
  EXPECT_TRUE(form.Timer->Ticking());
  EXPECT_EQ(form.GoButton->text(), "Stop Timer");
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
}

TEST_F(WalkTest, TheGoButtonAndTheTrayItemSwitchTheTimer) {
  TMainForm form;
  form.GoButton->click();
  EXPECT_TRUE(form.TimerEnabled());
  EXPECT_EQ(form.GoButton->text(), "Stop Timer");
  form.PopupMenuPopup();
  EXPECT_EQ(form.GoItem->text(), "Stop Timer");
  form.GoItem->trigger();
  EXPECT_FALSE(form.TimerEnabled());
  EXPECT_EQ(form.GoButton->text(), "Start Timer");
  form.PopupMenuPopup();
  EXPECT_EQ(form.GoItem->text(), "Start Timer");
}

// The period fields set the interval as typed, also beyond their range, without overflow; leaving
// a field pulls its value in and the interval with it.
TEST_F(WalkTest, ThePeriodFieldsSetTheInterval) {
  TMainForm form;
  auto type = [](TSpinEdit* spin, const QString& text) { spin->findChild<QLineEdit*>()->setText(text); };
  auto leave = [](TSpinEdit* spin) {
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(spin, &event);
  };
  struct Case {
    QString hours, minutes, seconds;
    int interval;
  };
  const std::vector<Case> cases = {
      {"0", "0", "30", 30000},           {"1", "30", "0", 5400000},
      {"24", "59", "59", 89999000},      {"0", "75", "0", 4500000},
      {"0", "x", "0", 0},                {"9999999", "0", "0", TChangeTimer::MaxInterval},
      {"0", "-9999", "30", 0},           {"2147483647", "2147483647", "0", TChangeTimer::MaxInterval},
  };
  for (const Case& c : cases) {
    type(form.HoursSpin, c.hours);
    type(form.MinutesSpin, c.minutes);
    type(form.SecondsSpin, c.seconds);
    EXPECT_EQ(form.Timer->Interval(), c.interval)
        << (c.hours + ":" + c.minutes + ":" + c.seconds).toStdString();
  }
  type(form.HoursSpin, "0");
  type(form.SecondsSpin, "0");
  type(form.MinutesSpin, "75");
  leave(form.MinutesSpin);
  EXPECT_EQ(form.MinutesSpin->Value(), 59);
  EXPECT_EQ(form.Timer->Interval(), 59 * 60000);
  type(form.HoursSpin, "9999999");
  leave(form.HoursSpin);
  EXPECT_EQ(form.Timer->Interval(), (24 * 60 + 59) * 60000);
}

TEST_F(WalkTest, ATickInstallsThePreviewAndThenPreviewsTheNext) {
  const std::string a = Picture("a.bmp"), b = Picture("b.bmp");
  Settings("Randomize=0\n");
  TMainForm form;
  form.FormCreate();  // previews b.bmp (position 1)
  form.GoButtonClick();
  form.TimerTimer();
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].File, b);
  EXPECT_EQ(State.PreviewPaper.Paper, a) << "the thumbnail shows the wallpaper to come";
  form.TimerTimer();
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[1].File, a);
  EXPECT_EQ(State.PreviewPaper.Paper, b);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
}

// An install that fails ends its tick with an error box, and the timer goes on. A tick that falls
// due while that box is open does nothing, so boxes do not pile up.
TEST_F(WalkTest, ATicksInstallErrorIsShownOnceAndTheTimerGoesOn) {
  Picture("a.bmp");
  Picture("b.bmp");
  Settings("Randomize=0\n");
  TMainForm form;
  form.FormCreate();
  form.GoButtonClick();
  // A stretched paper whose bitmap is gone cannot be installed.
  const TPaper broken{pics_ + "/gone.bmp", pics_ + "/gone.bmp", "gone", false, true};
  State.PreviewPaper = broken;
  int nested = 0;
  {
    const ErrorBoxRecorder ticking([&](const QString& text) {
      errors_ << text;
      if (++nested > 1) return;
      form.TimerTimer();  // ticks inside the box's own event loop
      form.TimerTimer();
    });
    form.TimerTimer();
  }
  EXPECT_EQ(errors_, QStringList{"Cannot open file " + QString::fromStdString(pics_) + "/gone.bmp."});
  EXPECT_EQ(nested, 1);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(State.PreviewPaper.Paper, broken.Paper) << "the next picture is not selected";
  EXPECT_TRUE(form.TimerEnabled());
  // Once the box is closed, the next tick comes as usual.
  form.TimerTimer();
  EXPECT_EQ(errors_.size(), 2);
}

TEST_F(WalkTest, RestoringTheUsersOwnWallpaperStopsTheTimer) {
  TMainForm form;
  form.FormCreate();
  form.GoButtonClick();
  form.RestoreButtonClick();
  EXPECT_FALSE(form.TimerEnabled());
  EXPECT_EQ(form.GoButton->text(), "Start Timer");
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].File, own_);
  form.RestoreButtonClick();
  EXPECT_FALSE(form.TimerEnabled()) << "a stopped timer stays stopped";
}

TEST_F(WalkTest, TheTraysNextInstallsTheNextPictureOrThePreviewAlreadyShown) {
  const std::string a = Picture("a.bmp");
  Picture("b.bmp");
  Settings("Randomize=0\n");
  TMainForm form;
  form.FormCreate();  // b.bmp
  form.NextItem->trigger();
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].File, a);
  EXPECT_EQ(form.TrayIcon()->toolTip(), QString::fromStdString(a + " (200 x 150)"));
  // With the folder emptied, "Next" installs the preview that is shown.
  ASSERT_EQ(unlink(a.c_str()), 0);
  ASSERT_EQ(unlink((pics_ + "/b.bmp").c_str()), 0);
  form.NextItem->trigger();
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[1].File, a);
}

// The four rows of the tray's button table, both buttons each: the menu, the next picture
// installed, or the switch between the user's own wallpaper and the preview (which starts the
// timer when "Timer on at startup" is checked and stops it on the way back).
TEST_F(WalkTest, TheTraysFourClickRows) {
  enum Action { Menu, Next, Switch };
  struct Row {
    bool swap, leftNext;
    Action left, right;
  };
  const std::vector<Row> rows = {
      {false, false, Switch, Menu},
      {false, true, Next, Menu},
      {true, false, Menu, Switch},
      {true, true, Menu, Next},
  };
  const std::string a = Picture("a.bmp"), b = Picture("b.bmp"), c = Picture("c.bmp");
  for (const Row& row : rows) {
    for (int button : {WM_LBUTTONUP, WM_RBUTTONUP}) {
      const Action action = button == WM_LBUTTONUP ? row.left : row.right;
      SCOPED_TRACE(testing::Message() << "swap " << row.swap << ", next " << row.leftNext
                                      << ", button " << button);
      Settings(std::string("Randomize=0\nAutoTimer=0\n") + "SwapClicks=" + (row.swap ? "1" : "0") +
               "\nLeftClickNext=" + (row.leftNext ? "1" : "0") + "\n");
      Calls().clear();
      TMainForm form;
      form.FormCreate();  // previews b.bmp
      form.AutoTimerBox->setChecked(true);
      form.WMTrayIcon(button);
      const bool menu = form.PopupMenu->isVisible();
      form.PopupMenu->hide();
      switch (action) {
        case Menu:
          EXPECT_TRUE(menu);
          EXPECT_TRUE(Calls().empty());
          break;
        case Next:
          EXPECT_FALSE(menu);
          ASSERT_EQ(Calls().size(), 1u);
          EXPECT_EQ(Calls()[0].File, c);
          EXPECT_EQ(State.PreviewPaper.Paper, c);
          EXPECT_FALSE(form.TimerEnabled());
          form.WMTrayIcon(button);
          ASSERT_EQ(Calls().size(), 2u);
          EXPECT_EQ(Calls()[1].File, a);
          break;
        case Switch:
          EXPECT_FALSE(menu);
          ASSERT_EQ(Calls().size(), 1u);
          EXPECT_EQ(Calls()[0].File, b) << "the preview goes on the desktop";
          EXPECT_TRUE(form.TimerEnabled());
          EXPECT_EQ(form.GoButton->text(), "Stop Timer");
          form.WMTrayIcon(button);
          ASSERT_EQ(Calls().size(), 2u);
          EXPECT_EQ(Calls()[1].File, own_) << "the user's own wallpaper comes back";
          EXPECT_FALSE(form.TimerEnabled());
          EXPECT_EQ(form.GoButton->text(), "Start Timer");
          form.AutoTimerBox->setChecked(false);
          form.WMTrayIcon(button);
          ASSERT_EQ(Calls().size(), 3u);
          EXPECT_EQ(Calls()[2].File, b);
          EXPECT_FALSE(form.TimerEnabled()) << "without \"Timer on at startup\" it stays off";
          break;
      }
    }
  }
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
}

}  // namespace
}  // namespace tavrel
