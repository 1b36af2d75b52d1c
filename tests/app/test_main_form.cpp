// The main window's controls, the spin edits, OK/Cancel, the tray icon's clicks and menu, and the
// error box that every handler's exception reaches.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include "app/about_form.h"
#include "app/main_form.h"
#include "app/popup.h"
#include "app/restore_form.h"
#include "app/spin_edit.h"
#include "app/thumbnail.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/services.h"
#include "tests/app/app_fixture.h"

namespace tavrel {
namespace {

// The name only labels a failure message and is compared with nothing; caption must equal the
// button's text() and hint its toolTip().
struct ControlText {
  const char* name;
  QString caption;
  QString hint;
};

// Two tables, because the first kind of control has a caption and a hint while the second is
// checked for its hint alone. Everything is read from a form that has just been built, without
// FormCreate.
TEST_F(AppTest, ControlsCarryTheirCaptionsAndHints) {
  TMainForm form;
  const std::vector<std::pair<QWidget*, ControlText>> controls = {
      {form.TileButton, {"Tile", "Tile", "Show wallpaper as repeating pattern"}},
      {form.CenterButton, {"Center", "Center", "Center wallpaper on screen"}},
      {form.StretchButton, {"Stretch", "Stretch", "Fit image to screen"}},
      {form.SetWallpaperButton,
       {"SetWallpaper", "Set Wallpaper", "Install preview image as wallpaper"}},
      {form.NextButton, {"Next", "Next", "Preview next image"}},
      {form.PreviousButton, {"Previous", "Previous", "Preview previous image"}},
      {form.ChooseButton, {"Choose", "Choose...", "Select preview file from list"}},
      {form.RestoreButton, {"Restore", "Restore Default", "Restore default wallpaper"}},
      {form.GoButton, {"Go", "Start Timer", "Start or Stop Timer"}},
      {form.BrowseButton, {"Browse", "Browse...", "Choose directory"}},
      {form.OkButton, {"Ok", "OK", "Close this window"}},
      {form.CancelButton, {"Cancel", "Cancel", "Undo settings changes"}},
      {form.QuitButton, {"Quit", "Exit Tavrel", "Exit application"}},
      {form.RandomizeBox, {"Randomize", "Randomize", "Show wallpaper in random order"}},
      {form.StretchBox,
       {"StretchBox", "Smart stretching", "Stretch image to screen if proper aspect ratio"}},
      {form.ViewAsPaperBox,
       {"ViewAsPaper", "Preview as Wallpaper", "Use tile, center, or stretch on preview"}},
      {form.ExitRestoreBox,
       {"ExitRestore", "Restore on exit", "Restore default wallpaper when Tavrel exits"}},
      {form.AutoStartBox, {"AutoStart", "New paper on startup", "New wallpaper when Tavrel opens"}},
      {form.AutoTimerBox, {"AutoTimer", "Timer on at startup", "Start timer when Tavrel opens"}},
      {form.LeftClickNextBox,
       {"LeftClickNext", "Click icon for next", "Left click tray icon for next wallpaper"}},
      {form.SwapClicksBox,
       {"SwapClicks", "Swap icon clicks",
        "Use left mouse button for context menu (not on trays that show the menu themselves)"}},
  };
  for (const auto& [widget, text] : controls) {
    // Both tables hold plain QWidget pointers, and text() exists only from QAbstractButton on. A
    // row with another kind of widget gives null here, and the assertion stops the test before the
    // pointer is used.
    auto* button = qobject_cast<QAbstractButton*>(widget);
    ASSERT_NE(button, nullptr) << text.name;
    EXPECT_EQ(button->text(), text.caption) << text.name;
    EXPECT_EQ(button->toolTip(), text.hint) << text.name;
  }
  const std::vector<std::pair<QWidget*, QString>> hints = {
      {form.Thumbnail, "Click to set wallpaper"},
      {form.FolderCombo, "Where to find *.JPG, *.BMP. Right click to explore."},
      {form.HoursSpin, "Hours"},
      {form.MinutesSpin, "Minutes"},
      {form.SecondsSpin, "Seconds"},
      {form.MarginSpin, "% of another image visible before auto tiling"},
      {form.StretchAllowSpin, "Stretch if this close to screen aspect ratio"},
  };
  for (const auto& [widget, hint] : hints) EXPECT_EQ(widget->toolTip(), hint);

  EXPECT_EQ(form.windowTitle(), "Tavrel");
  EXPECT_EQ(form.PageControl->tabText(0), "Preview");
  EXPECT_EQ(form.PageControl->tabText(1), "Settings");
  // The window opens on the preview page, not on the settings.
  EXPECT_EQ(form.PageControl->currentWidget(), form.PreviewSheet);
  EXPECT_EQ(form.PreviewLabel->text(), "No Preview");
  EXPECT_EQ(form.DimensionsLabel->text(), "0x0");
  EXPECT_EQ(form.InstalledLabel->text(), "No Paper");
  EXPECT_EQ(form.Label8->text(), "Current wallpaper: ");
  EXPECT_TRUE(form.TileButton->isChecked());
  EXPECT_EQ(form.Thumbnail->size(), QSize(152, 114));
  EXPECT_TRUE(form.OkButton->isDefault());
  EXPECT_EQ(form.FolderGroup->title(), "Find wallpaper in:");
  EXPECT_EQ(form.OptionsGroup->title(), "Options");
  EXPECT_EQ(form.TimerGroup->title(), "Timer");
  EXPECT_EQ(form.AllowGroup->title(), "Allow");
  // Equal minimum and maximum sizes leave the user nothing to resize.
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the window has a fixed size";
  // The hints are combined into one mask, so a single one of them left set makes the result
  // non-zero and fails the check.
  EXPECT_FALSE(form.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint |
                                     Qt::WindowSystemMenuHint));
}

// Only the constructor has run here, so these are the states a form has before FormCreate or a
// Cancel changes them.
TEST_F(AppTest, OptionsStartInTheirFirstStartStates) {
  TMainForm form;
  EXPECT_FALSE(form.AutoStartBox->isChecked());
  EXPECT_FALSE(form.AutoTimerBox->isChecked());
  EXPECT_TRUE(form.RandomizeBox->isChecked());
  EXPECT_TRUE(form.ExitRestoreBox->isChecked());
  EXPECT_FALSE(form.LeftClickNextBox->isChecked());
  EXPECT_TRUE(form.ViewAsPaperBox->isChecked());
  EXPECT_TRUE(form.SwapClicksBox->isChecked());
  // checkState() is compared because isChecked() is also true for a partially checked box, and
  // this box has three states.
  EXPECT_EQ(form.StretchBox->checkState(), Qt::Checked);
  EXPECT_TRUE(form.StretchBox->isTristate());
  EXPECT_EQ(form.HoursSpin->Value(), 0);
  EXPECT_EQ(form.MinutesSpin->Value(), 10);
  EXPECT_EQ(form.SecondsSpin->Value(), 0);
  EXPECT_EQ(form.MarginSpin->Value(), 50);
  EXPECT_EQ(form.StretchAllowSpin->Value(), 10);
}

// The spin edit runs from 0 to 59. While the user types, an out-of-range number is reported as it
// stands; it is pulled into the range when the focus leaves, when an arrow steps it, or when
// SetValue sets it.
TEST_F(AppTest, SpinEditTakesTypedValuesAndPullsThemInOnLeaving) {
  TSpinEdit minutes(0, 59, 10);
  QLineEdit* edit = minutes.findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);

  // One typed text: the value reported before the focus leaves, then the value and the text after
  // it has left.
  struct Case {
    QString typed;
    int whileTyping;
    int afterLeaving;
    QString textAfterLeaving;
  };
  // Numbers outside the range are corrected on leaving, so 75 becomes 59 and -5 becomes 0, in the
  // text as well. Text that gives no int (empty, a lone minus, or eleven digits, more than
  // 2147483647) reads as 0 and stays as typed: leaving must not overwrite it.
  const std::vector<Case> cases = {
      {"75", 75, 59, "59"}, {"-5", -5, 0, "0"}, {"30", 30, 30, "30"},
      {"", 0, 0, ""},       {"-", 0, 0, "-"},   {"99999999999", 0, 0, "99999999999"},
  };
  for (const Case& c : cases) {
    edit->setText(c.typed);
    EXPECT_EQ(minutes.Value(), c.whileTyping) << c.typed.toStdString();
    // The event goes straight to the spin edit, so the test needs no shown window and no real
    // focus. sendEvent returns after the event is handled, and the result can be read on the next
    // line.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&minutes, &leave);
    EXPECT_EQ(minutes.Value(), c.afterLeaving) << c.typed.toStdString();
    EXPECT_EQ(edit->text(), c.textAfterLeaving) << c.typed.toStdString();
  }

  // One step up from 75 would be 76, which is cut to 59; the step down then starts from the
  // corrected 59 and gives 58.
  edit->setText("75");
  minutes.stepBy(1);
  EXPECT_EQ(minutes.Value(), 59) << "an arrow pulls an out-of-range value in";
  minutes.stepBy(-1);
  EXPECT_EQ(minutes.Value(), 58);
  minutes.SetValue(99);
  EXPECT_EQ(minutes.Value(), 59);

  // The connection is made this late so that the edits above are not counted. The box holds 59 at
  // this point, so typing 7 is a real change, and the step from 7 to 8 is the second.
  int changes = 0;
  QObject::connect(&minutes, &TSpinEdit::Changed, [&] { ++changes; });
  edit->setText("7");
  minutes.stepBy(1);
  EXPECT_EQ(changes, 2);
}

// The two halves depend on each other: OK writes Randomize=0 and Margin=70, and Cancel then has to
// bring back exactly those values, not the ones the form started with.
TEST_F(AppTest, OkSavesAndCancelRestoresWhatTheFileHolds) {
  TMainForm form;
  form.PropertiesItemClick();
  EXPECT_TRUE(form.isVisible());
  form.RandomizeBox->setChecked(false);
  form.MarginSpin->SetValue(70);
  form.OkButtonClick();
  EXPECT_FALSE(form.isVisible());
  const std::string ini = ConfigFile("Tavrel.ini");
  // The fallback "?" is no value the settings would hold, so a key that was not written fails the
  // comparison instead of passing as 0.
  EXPECT_EQ(GetPrivateProfileString(ini, "Prefs", "Randomize", "?"), "0");
  EXPECT_EQ(GetPrivateProfileString(ini, "Prefs", "Margin", "?"), "70");

  form.PropertiesItemClick();
  form.RandomizeBox->setChecked(true);
  form.MarginSpin->SetValue(5);
  // The first half left this box alone, so OK saved it as fully checked. Cancel must bring back
  // that third state too, not just on or off.
  form.StretchBox->setCheckState(Qt::PartiallyChecked);
  form.CancelButtonClick();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.RandomizeBox->isChecked());
  EXPECT_EQ(form.MarginSpin->Value(), 70);
  EXPECT_EQ(form.StretchBox->checkState(), Qt::Checked);
}

// With nothing to read back, Cancel does not fall back to the first-start states: the edited check
// box and the 3 hours stay as the user left them. The preview box is the exception, going from its
// initial checked state to unchecked.
TEST_F(AppTest, CancelWithoutASettingsFileOnlyUnchecksPreviewAsWallpaper) {
  TMainForm form;
  form.AutoStartBox->setChecked(true);
  form.HoursSpin->SetValue(3);
  form.CancelButtonClick();
  EXPECT_TRUE(form.AutoStartBox->isChecked());
  EXPECT_EQ(form.HoursSpin->Value(), 3);
  EXPECT_FALSE(form.ViewAsPaperBox->isChecked());
}

TEST_F(AppTest, CancelShowsThePreviewsPlacementAgain) {
  TMainForm form;
  // The flag is set directly in the shared State, and the next line checks a button that disagrees
  // with it. After Cancel the buttons must follow State.PreviewPaper again.
  State.PreviewPaper.Stretch = true;
  form.CenterButton->setChecked(true);
  form.CancelButtonClick();
  EXPECT_TRUE(form.StretchButton->isChecked());
}

TEST_F(AppTest, EnterPressesTheFocusedButtonAndOtherwiseOk) {
  // The control that has the focus, and the button that Enter then presses.
  const std::vector<std::pair<QString, QString>> cases = {
      {"Set Wallpaper", "Set Wallpaper"}, {"Next", "Next"}, {"Cancel", "Cancel"}, {"Tile", "OK"}};
  for (const auto& [focused, expected] : cases) {
    // Each row gets its own form, so neither the focus nor the connections of one row reach the
    // next.
    TMainForm form;
    form.PropertiesItemClick();
    // The window becomes active through events. Without this pass setFocus would only be
    // remembered by the window, and QApplication::focusWidget() would not yet name the control.
    QApplication::processEvents();
    ASSERT_TRUE(form.isActiveWindow());
    QAbstractButton* focus = nullptr;
    // The control is looked up by its caption, so the table's first column must match the button
    // texts exactly.
    for (QAbstractButton* control : form.findChildren<QAbstractButton*>()) {
      if (control->text() == focused) focus = control;
    }
    ASSERT_NE(focus, nullptr) << focused.toStdString();
    focus->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), focus);
    QStringList pressed;
    // Every push button reports its press, not just the expected one. If Enter pressed both the
    // focused button and the default one, the joined text would be "Next, OK" and the row would
    // fail.
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
      QObject::connect(button, &QPushButton::pressed, [&pressed, button] { pressed << button->text(); });
    }
    // Sent to the focused control, as the keyboard sends it.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // A key the focused control ignores travels on to its parents. That is how Enter on "Tile"
    // reaches the window and presses the default button, OK.
    QApplication::sendEvent(focus, &enter);
    EXPECT_EQ(pressed.join(", ").toStdString(), expected.toStdString())
        << "focus on " << focused.toStdString();
  }
}

TEST_F(AppTest, EscapeCancels) {
  TMainForm form;
  form.PropertiesItemClick();
  form.AutoStartBox->setChecked(true);
  // The file is written after the box has been checked, so the file and the form disagree. An
  // unchecked box at the end shows that Escape read the settings back and did not merely hide the
  // window.
  PutConfig("Tavrel.ini", "[Prefs]\nAutoStart=0\n");
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&form, &escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.AutoStartBox->isChecked());
}

// A double click counts as a left release just as a single click does. For the middle button the
// test asks only that it is taken for neither of the two releases the tray handler acts on.
TEST_F(AppTest, ActivationsBecomeButtonReleases) {
  EXPECT_EQ(TMainForm::TrayMessageFor(QSystemTrayIcon::Trigger), WM_LBUTTONUP);
  EXPECT_EQ(TMainForm::TrayMessageFor(QSystemTrayIcon::DoubleClick), WM_LBUTTONUP);
  EXPECT_EQ(TMainForm::TrayMessageFor(QSystemTrayIcon::Context), WM_RBUTTONUP);
  EXPECT_NE(TMainForm::TrayMessageFor(QSystemTrayIcon::MiddleClick), WM_LBUTTONUP);
  EXPECT_NE(TMainForm::TrayMessageFor(QSystemTrayIcon::MiddleClick), WM_RBUTTONUP);
}

TEST_F(AppTest, TheMenuButtonFollowsSwapIconClicks) {
  // One click on the tray icon: the state of "Swap icon clicks", the message that arrives, and
  // whether the menu must open.
  struct Case {
    bool swap;
    int message;
    bool menu;
  };
  // With swapping on, the left release opens the menu; with it off, the right one does. The other
  // release has another job, and messages that are neither release leave the menu closed.
  const std::vector<Case> cases = {
      {true, WM_LBUTTONUP, true},   {true, WM_RBUTTONUP, false},
      {false, WM_LBUTTONUP, false}, {false, WM_RBUTTONUP, true},
      {true, WM_MBUTTONUP, false},  {false, 0x203 /* a double click */, false},
  };
  for (const Case& c : cases) {
    TMainForm form;
    form.SwapClicksBox->setChecked(c.swap);
    form.WMTrayIcon(c.message);
    EXPECT_EQ(form.PopupMenu->isVisible(), c.menu) << c.swap << " " << c.message;
    // The menu is closed while its form still exists, so that an open popup does not stay around
    // for the next row.
    form.PopupMenu->hide();
  }
}

TEST_F(AppTest, TrayMenuHasItsItemsWithPropertiesAsTheBoldDefault) {
  TMainForm form;
  QStringList captions;
  // Separators are written as "-" so that one comparison covers their places as well as the
  // captions and the order.
  for (QAction* action : form.PopupMenu->actions()) {
    captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  EXPECT_EQ(captions, (QStringList{"Next", "Start Timer", "Choose...", "Restore Default", "-",
                                   "Properties...", "About...", "Exit Tavrel"}));
  EXPECT_EQ(form.PopupMenu->defaultAction(), form.PropertiesItem);
  EXPECT_TRUE(form.PropertiesItem->font().bold());

  // The caption is made wrong on purpose. Opening the menu must set it again from the timer's real
  // state, whatever it said before.
  form.GoItem->setText("Stop Timer");
  form.PopupMenuPopup();
  EXPECT_EQ(form.GoItem->text(), "Start Timer") << "the timer is off";
}

// A tray that shows the menu itself reads the captions whenever it likes: they follow the timer
// at once, without the menu opening, and its entries are the tray menu's.
TEST_F(AppTest, TrayMenuCaptionFollowsTheTimerForTheExportedMenu) {
  TMainForm form;
  // The same click handler starts a stopped timer and stops a running one, so the second call
  // further down returns the caption to "Start Timer".
  form.GoButtonClick();
  EXPECT_EQ(form.GoItem->text(), "Stop Timer");
  // This list is a snapshot and does not follow the timer, which is why the entries are asked for
  // again after the second click. The positions are those of the tray menu: 1 is the timer item, 4
  // the separator, 7 the exit.
  const QList<StatusMenuEntry> entries = form.StatusMenuEntries();
  ASSERT_EQ(entries.size(), 8);
  EXPECT_EQ(entries.at(1).label, "Stop Timer");
  EXPECT_TRUE(entries.at(4).separator);
  EXPECT_EQ(entries.at(7).label, "Exit Tavrel");
  form.GoButtonClick();
  EXPECT_EQ(form.StatusMenuEntries().at(1).label, "Start Timer");
}

TEST_F(AppTest, TrayTipIsCutAfterSixtyThreeCharacters) {
  TMainForm form;
  form.AddTrayIcon();
  EXPECT_EQ(form.TrayIcon()->toolTip(), "Tavrel");
  // Of 80 characters the first 63 remain, with no mark to show that the rest was cut.
  const std::string caption(80, 'x');
  form.SetTrayTip(caption);
  EXPECT_EQ(form.TrayIcon()->toolTip(), QString(63, QLatin1Char('x')));
  // The two accented letters take two bytes each in UTF-8, so this tip is 27 bytes but 25
  // characters. It is under the limit and must come back whole and correctly decoded.
  form.SetTrayTip("/pics/\xc3\xa9t\xc3\xa9.bmp (800 x 600)");
  EXPECT_EQ(form.TrayIcon()->toolTip(), QString::fromUtf8("/pics/\xc3\xa9t\xc3\xa9.bmp (800 x 600)"));
}

TEST_F(AppTest, TrayIconPictureReturnsToTheApplicationIcon) {
  TMainForm form;
  form.AddTrayIcon();
  form.SetTrayIcon(&form.PreviewIcon);
  // QIcon has no comparison operator. Copies of one icon share a cacheKey(), so equal keys mean
  // that the tray shows this very picture.
  EXPECT_EQ(form.TrayIcon()->icon().cacheKey(), form.PreviewIcon.cacheKey());
  // A null pointer stands for the application's own icon, not for an empty one.
  form.SetTrayIcon(nullptr);
  EXPECT_EQ(form.TrayIcon()->icon().cacheKey(), form.ApplicationIcon.cacheKey());
}

TEST_F(AppTest, ContextMenusHoldTheirItems) {
  TMainForm form;
  QStringList thumb;
  for (QAction* action : form.ThumbPopup->actions()) {
    thumb << (action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  EXPECT_EQ(thumb, (QStringList{"Preview as Wallpaper", "-", "Preview Windows Default",
                                "Install as Windows Default", "-", "Reload Preview",
                                "Open Image in Shell", "Explore Current Folder", "-"}));
  QStringList folder;
  for (QAction* action : form.FolderPopup->actions()) {
    folder << (action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  EXPECT_EQ(folder, (QStringList{"Open Folder", "Explore Folder", "Browse...", "-",
                                 "All Picture Types", "Include Subfolders"}));
  // The two options are check items, off as Tavrel starts.
  for (QAction* option : {form.AllTypesItem, form.SubfoldersItem}) {
    EXPECT_TRUE(option->isCheckable()) << qPrintable(option->text());
    EXPECT_FALSE(option->isChecked()) << qPrintable(option->text());
  }
}

// Three failures are run through a real event loop, two from the window's key handling and one
// from a plain object's event(). Each must end as one error box, in order, and the loop must still
// be running for the next.
TEST_F(AppTest, AHandlersErrorReachesTheErrorBoxAndTheProgramGoesOn) {
  // Return on the main window presses OK; the save fails, as Tavrel.ini is a folder. The error
  // stops in the handler, before Qt's key handling: the sanitizer build finds no leak of Qt's at
  // the end (unwinding through QDialog::keyPressEvent left its list of buttons behind).
  ASSERT_TRUE(MakeFolders(ConfigFile("Tavrel.ini")));
  TMainForm form;
  form.PropertiesItemClick();
  // The event is posted, not sent, so it is handled inside exec() as a real key press would be.
  // The queue takes ownership of a posted event and deletes it, which is why it is made with new.
  auto pressReturn = [&form] {
    QCoreApplication::postEvent(&form, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  };
  // An event handler's error: the application's notify() shows it.
  class Thrower : public QObject {
   public:
    // Only the User event throws. Other events, such as those of the timers, go on to QObject, so
    // this object fails just when the test asks it to.
    bool event(QEvent* event) override {
      if (event->type() != QEvent::User) return QObject::event(event);
      throw TavrelError("Failed to set data for 'TileWallpaper'");
    }
  } thrower;
  // The steps are spaced in time: Return at 0 ms, the throwing object at 50 ms, the window shown
  // again with a second Return at 100 ms, and the end at 300 ms. The order of the expected errors
  // below rests on these gaps.
  QTimer::singleShot(0, &form, pressReturn);
  QTimer::singleShot(50, &thrower, [&] { QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User)); });
  QTimer::singleShot(100, &form, [&] {
    form.PropertiesItemClick();
    pressReturn();
  });
  QTimer::singleShot(300, [] { QApplication::exit(0); });
  QApplication::exec();
  // The thrown text "Failed to set data for 'TileWallpaper'" has no full stop, but the box shows
  // one: it is added on the way to the user.
  EXPECT_EQ(errors_, (QStringList{"Unable to write to Tavrel.ini.",
                                  "Failed to set data for 'TileWallpaper'.",
                                  "Unable to write to Tavrel.ini."}));
  // OK hides the window even though its save failed.
  EXPECT_FALSE(form.isVisible());
}

TEST_F(AppTest, DialogsHaveTheirTitlesAndResults) {
  TRestoreForm restore;
  EXPECT_EQ(restore.windowTitle(), "Default Settings Changed");
  EXPECT_TRUE(restore.RestoreButton->isDefault());
  EXPECT_TRUE(restore.windowFlags() & Qt::WindowStaysOnTopHint);
  const std::vector<std::pair<QPushButton*, int>> results = {
      {restore.RestoreButton, 6}, {restore.KeepButton, 1}, {restore.CancelButton, 2}};
  for (const auto& [button, result] : results) {
    // exec() does not return until the dialog is answered, so the click has to be queued first. It
    // runs once the dialog's own event loop turns, and the same dialog is used again for each
    // button.
    QTimer::singleShot(0, button, &QPushButton::click);
    EXPECT_EQ(restore.exec(), result) << button->text().toStdString();
  }
  QTimer::singleShot(0, &restore, [&] {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&restore, &escape);
  });
  // Escape gives the same result as the Cancel button.
  EXPECT_EQ(restore.exec(), 2);

  TAboutForm about;
  EXPECT_EQ(about.windowTitle(), "About Tavrel");
  QStringList texts;
  // The labels are searched by their text, so the spaces around the name in the next check are
  // part of what the label must hold.
  for (QLabel* label : about.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(" Tavrel "));
  EXPECT_TRUE(texts.contains("1.2"));
  QTimer::singleShot(0, about.OkButton, &QPushButton::click);
  EXPECT_EQ(about.exec(), 1);
  // A close, as the window manager's close box asks for it, answers as "OK" does.
  QTimer::singleShot(0, &about, &QWidget::close);
  EXPECT_EQ(about.exec(), 1);
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

// A small picture on disk, previewed through the window.
std::string PreviewAPicture(TMainForm& form, const std::string& folder) {
  // Callers rely on this size: the dimensions label and the tray tip are expected to say 200 x
  // 150.
  QImage picture(200, 150, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const std::string path = folder + "/small.bmp";
  // An ASSERT macro returns without a value and would not compile in a function that returns a
  // string, so the helper uses EXPECT.
  EXPECT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
  TPaper paper;
  // The paper handed back is not used here; what counts for the callers is that the picture has
  // become State.PreviewPaper.
  form.PreviewFile(path, paper);
  EXPECT_EQ(State.PreviewPaper.Paper, path);
  return path;
}

TEST_F(AppTest, PlacementButtonsChangeThePreviewAndRedrawOnlyAsWallpaper) {
  TMainForm form;
  PreviewAPicture(form, services_->Root());
  EXPECT_TRUE(form.TileButton->isChecked()) << "200 x 150 leaves room for more copies";
  EXPECT_EQ(form.PreviewLabel->text(), "small.bmp");
  EXPECT_EQ(form.DimensionsLabel->text(), "200 x 150");

  // As wallpaper: centring redraws the thumbnail with the background around the picture.
  form.CenterButton->click();
  // A centred paper has no flag of its own: it is the one that is neither tiled nor stretched.
  EXPECT_FALSE(State.PreviewPaper.Tile || State.PreviewPaper.Stretch);
  // The corner pixel tells the placements apart. Centred, the picture leaves the corner to the
  // background colour; stretched, it covers the corner and the pixel turns red.
  EXPECT_EQ(form.Thumbnail->Canvas().pixelColor(0, 0), QColor(0x00, 0x80, 0x80));
  form.StretchButton->click();
  EXPECT_TRUE(State.PreviewPaper.Stretch);
  EXPECT_EQ(form.Thumbnail->Canvas().pixelColor(0, 0), QColor(Qt::red));

  // Plain preview: the buttons still change the paper but leave the thumbnail alone.
  form.ViewAsPaperBox->setChecked(false);
  // QImage shares its pixels until one side is written to, so this copy keeps the old picture if
  // the canvas is redrawn.
  const QImage before = form.Thumbnail->Canvas();
  form.CenterButton->click();
  EXPECT_FALSE(State.PreviewPaper.Stretch);
  EXPECT_EQ(form.Thumbnail->Canvas(), before);
}

// The busy cursor and the tray icon's busy picture are the window's: on while a preview or an
// install works, the application's icon back on every way out, also when the work fails.
TEST_F(AppTest, PreviewsAndInstallsShowTheBusyPicturesWhileTheyWorkAlsoWhenTheyFail) {
  TMainForm form;
  form.AddTrayIcon();
  // Each cursor as it shows, with the tray icon's picture at that moment.
  std::vector<std::pair<ScreenCursor, qint64>> busyLog;
  // The tray icon's key is read at the moment the cursor changes, so the log shows the order of
  // the two as well as their values.
  services_->OnCursor = [&](ScreenCursor cursor) {
    busyLog.emplace_back(cursor, form.TrayIcon()->icon().cacheKey());
  };
  const qint64 preview = form.PreviewIcon.cacheKey(), system = form.SystemIcon.cacheKey();
  // The arrow is logged while the tray still has the busy picture: the cursor goes back first and
  // the icon after it. The icon's return is therefore checked separately.
  const std::vector<std::pair<ScreenCursor, qint64>> whilePreview{
      {ScreenCursor::HourGlass, preview}, {ScreenCursor::Arrow, preview}};
  // The desktop's own hourglass while it takes the picture comes inside.
  const std::vector<std::pair<ScreenCursor, qint64>> whileInstall{
      {ScreenCursor::HourGlass, system}, {ScreenCursor::HourGlass, system},
      {ScreenCursor::Default, system}, {ScreenCursor::Arrow, system}};
  // An install that fails before it reaches the desktop lacks the inner hourglass and its Default,
  // but still ends with the arrow.
  const std::vector<std::pair<ScreenCursor, qint64>> whileFailedInstall{
      {ScreenCursor::HourGlass, system}, {ScreenCursor::Arrow, system}};

  const std::string path = PreviewAPicture(form, services_->Root());
  EXPECT_EQ(busyLog, whilePreview);
  busyLog.clear();
  TPaper paper;
  form.PreviewFile(services_->Root() + "/none.bmp", paper);
  EXPECT_EQ(busyLog, whilePreview) << "a failed preview";
  // The paper went in empty and comes back holding the earlier picture: a failed preview leaves
  // the current one in place and reports that.
  EXPECT_EQ(paper.Paper, path);
  EXPECT_EQ(form.TrayIcon()->icon().cacheKey(), form.ApplicationIcon.cacheKey());

  busyLog.clear();
  form.InstallPreview();
  EXPECT_EQ(busyLog, whileInstall);
  EXPECT_EQ(form.TrayIcon()->icon().cacheKey(), form.ApplicationIcon.cacheKey());

  // A store write that fails stops the install; the label and the tip set before it stay.
  form.SetInstalledLabel("No Paper");
  form.SetTrayTip("before");
  // A folder takes the place of the settings file, so writing the file must fail. The file from
  // the successful install has to go first, as a folder of that name could not be made beside it.
  DeleteFileQuiet(ConfigFile("Desktop.ini"));
  ASSERT_TRUE(MakeFolders(ConfigFile("Desktop.ini")));
  busyLog.clear();
  // The call is made directly and not through a handler, so the exception arrives here instead of
  // in the error box.
  EXPECT_THROW(form.InstallPreview(), TavrelError);
  EXPECT_EQ(busyLog, whileFailedInstall) << "an install that fails before the desktop";
  EXPECT_EQ(form.TrayIcon()->icon().cacheKey(), form.ApplicationIcon.cacheKey());
  EXPECT_EQ(form.InstalledLabel->text(), "small.bmp");
  EXPECT_EQ(form.TrayTipText(), path + " (200 x 150)");
  // The callback refers to local variables of this test, so it is taken off before they go out of
  // scope.
  services_->OnCursor = nullptr;
}

TEST_F(AppTest, RestoreDefaultStopsARunningTimerAndLeavesAStoppedOneStopped) {
  TMainForm form;
  // The third value is the text the tray tip must show after the restore.
  State.DefaultPaper = TPaper{"/own.bmp", "/own.bmp", "own.bmp (Default)", true, false};
  form.GoButtonClick();
  ASSERT_TRUE(form.TimerEnabled());
  form.RestoreButtonClick();
  EXPECT_FALSE(form.TimerEnabled());
  EXPECT_EQ(form.GoButton->text(), "Start Timer");
  // The timer is already off here. A restore that simply toggled it would start it again, so the
  // second call is the one that proves the difference; both calls still install the wallpaper.
  form.RestoreButtonClick();
  EXPECT_FALSE(form.TimerEnabled());
  EXPECT_EQ(services_->Paper.Calls.size(), 2u);
  EXPECT_EQ(form.TrayTipText(), "own.bmp (Default)");
}

// "Install as Windows Default" saves the settings with the new default before the store names
// it; one refused before anything changes saves nothing.
TEST_F(AppTest, InstallAsDefaultSavesTheNewDefaultAndARefusedOneSavesNothing) {
  TMainForm form;
  const std::string path = PreviewAPicture(form, services_->Root());
  form.InstallDefaultItemClick();
  EXPECT_EQ(ReadProfileValue(ConfigFile("Tavrel.ini"), "Prefs", "DefaultPaper").value_or(""), path);
  EXPECT_EQ(ReadProfileValue(ConfigFile("Desktop.ini"), "Desktop", "Wallpaper").value_or(""), path);

  // With the file gone, its mere presence after the next attempt would give away that something
  // was saved.
  DeleteFileQuiet(ConfigFile("Tavrel.ini"));
  // A line break is allowed in a folder name, but a value in an ini file ends with its line, so
  // the store could not hold this path.
  const std::string odd = services_->Root() + "/line\nbreak";
  ASSERT_TRUE(MakeFolders(odd));
  PreviewAPicture(form, odd);
  EXPECT_THROW(form.InstallDefaultItemClick(), TavrelError);
  EXPECT_FALSE(FileExists(ConfigFile("Tavrel.ini")));
  // After the refusal the store and the shared State still agree on the first default.
  EXPECT_EQ(ReadProfileValue(ConfigFile("Desktop.ini"), "Desktop", "Wallpaper").value_or(""), path);
  EXPECT_EQ(State.DefaultPaper.Paper, path);
}

TEST_F(AppTest, ClickingTheCheckedPlacementButtonChangesNothing) {
  TMainForm form;
  PreviewAPicture(form, services_->Root());
  form.CenterButton->click();
  // A copy by value, against which the shared paper is compared after each step below.
  const TPaper centred = State.PreviewPaper;
  ASSERT_FALSE(centred.Tile || centred.Stretch);
  // A 3 x 3 picture is decided tiled but cannot be tiled in the thumbnail: that preview fails
  // after the buttons already show its placement.
  QImage dot(3, 3, QImage::Format_RGB32);
  dot.fill(Qt::blue);
  const std::string path = services_->Root() + "/dot.bmp";
  ASSERT_TRUE(dot.save(QString::fromStdString(path), "BMP"));
  TPaper paper;
  form.PreviewFile(path, paper);
  ASSERT_TRUE(form.TileButton->isChecked());
  // The buttons and the paper now disagree: "Tile" is checked, while the paper is still the
  // centred one, because the failed preview did not replace it.
  ASSERT_EQ(State.PreviewPaper, centred);

  const QImage before = form.Thumbnail->Canvas();
  form.TileButton->click();
  EXPECT_EQ(State.PreviewPaper, centred) << "clicking the checked button checks nothing";
  EXPECT_EQ(form.Thumbnail->Canvas(), before);
  form.StretchButton->click();
  EXPECT_TRUE(State.PreviewPaper.Stretch) << "checking another button still works";
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
}

TEST_F(AppTest, TheSwitchingClickAlternatesBetweenTheUsersOwnWallpaperAndThePreview) {
  // The store is filled before FormCreate, so that the form finds a wallpaper of the user's own to
  // go back to.
  PutConfig("Desktop.ini", "[Desktop]\nWallpaper=/usr/share/own.bmp\nTileWallpaper=1\n");
  TMainForm form;
  form.FormCreate();
  const std::string picture = PreviewAPicture(form, services_->Root());
  // A reference, so it also shows the calls that the clicks below add.
  std::vector<FakeWallpaper::Call>& calls = services_->Paper.Calls;

  // Default "Swap icon clicks": the right button switches.
  form.WMTrayIcon(WM_RBUTTONUP);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls.back().File, picture);
  EXPECT_EQ(form.TrayIcon()->toolTip(), QString::fromStdString(picture + " (200 x 150)"));
  // The preview is installed now, so the same click goes back to the user's own wallpaper.
  form.WMTrayIcon(WM_RBUTTONUP);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls.back().File, "/usr/share/own.bmp");
  EXPECT_EQ(form.TrayIcon()->toolTip(), "own.bmp (Default)");

  // The user's own wallpaper with its tiling changed outside Tavrel is not "installed": the
  // click puts the stored one back instead of the preview.
  PutConfig("Desktop.ini", "[Desktop]\nWallpaper=/usr/share/own.bmp\nTileWallpaper=0\n");
  form.WMTrayIcon(WM_RBUTTONUP);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls.back().File, "/usr/share/own.bmp");
  // The style comes from the wallpaper remembered at the start, with TileWallpaper=1, and not from
  // the 0 the store holds by now.
  EXPECT_EQ(calls.back().Style, WallpaperStyle::Tiled);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
}

TEST_F(AppTest, NewPaperOnStartupInstallsThePreviewAndExitRestoresTheUsersOwn) {
  PutConfig("Desktop.ini", "[Desktop]\nWallpaper=/usr/share/own.bmp\nTileWallpaper=1\n");
  PutConfig("Tavrel.ini", "[Prefs]\nAutoStart=1\nExitRestore=1\n");
  {
    TMainForm form;
    form.FormCreate();
    form.FormDestroy();
  }
  // With no picture previewed yet, start-up installs the user's own wallpaper again.
  const std::vector<FakeWallpaper::Call>& calls = services_->Paper.Calls;
  // One call comes from the start and one from the exit. Both name the same file, so the count is
  // what shows that each of them happened.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].File, "/usr/share/own.bmp");
  EXPECT_EQ(calls[1].File, "/usr/share/own.bmp");
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
}

// A session where the desktop takes no wallpaper: one box for the whole run, whichever way the
// installs come (the switching click, "Next", the timer); the window and the tip keep showing
// the user's own wallpaper; the exit still cleans up.
TEST_F(AppTest, ADesktopThatRefusesEveryWallpaperShowsOneBoxAndKeepsTheLabels) {
  PutConfig("Desktop.ini", "[Desktop]\nWallpaper=/usr/share/own.bmp\nTileWallpaper=1\n");
  PutConfig("Tavrel.ini", "[Prefs]\nExitRestore=1\n");
  services_->Paper.Result = false;
  services_->Paper.Way = false;
  {
    TMainForm form;
    form.FormCreate();
    QImage picture(200, 150, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // A JPEG, not a bitmap, so that working on it leaves a converted BMP on disk, which the exit
    // then has to remove.
    const std::string jpeg = services_->Root() + "/small.jpg";
    ASSERT_TRUE(picture.save(QString::fromStdString(jpeg), "JPG"));
    TPaper paper;
    form.PreviewFile(jpeg, paper);
    ASSERT_EQ(State.PreviewPaper.Paper, jpeg);
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join("|").toStdString();
    // Label and tip are recorded before the first refused install and compared after the last one.
    const QString label = form.InstalledLabel->text();
    const QString tip = form.TrayIcon()->toolTip();
    ASSERT_EQ(label, "own.bmp");
    // As the tray icon's and the menu's signals run them.
    RunHandler([&] { form.WMTrayIcon(WM_RBUTTONUP); });
    RunHandler([&] { form.WMTrayIcon(WM_RBUTTONUP); });
    RunHandler([&] { form.NextItemClick(); });
    form.TimerTimer();
    EXPECT_EQ(errors_, QStringList{"This desktop offers Tavrel no way to change its wallpaper."});
    // Two clicks, "Next" and the timer each reached the desktop: the refusal silences later boxes,
    // not later attempts.
    EXPECT_EQ(services_->Paper.Calls.size(), 4u);
    EXPECT_EQ(form.InstalledLabel->text(), label);
    EXPECT_EQ(form.TrayIcon()->toolTip(), tip);
    EXPECT_EQ(State.InstalledFile, "/usr/share/own.bmp");
    // This makes the final check mean something: a converted file exists now, so its absence later
    // is the work of FormDestroy.
    ASSERT_TRUE(FileExists(State.PreviewBmpPath) || FileExists(State.InstallBmpPath));
    form.FormDestroy();
  }
  // The restore on exit is refused as well, without a second box.
  EXPECT_EQ(errors_.size(), 1);
  EXPECT_FALSE(FileExists(State.PreviewBmpPath) || FileExists(State.InstallBmpPath))
      << "the exit sequence went on past the refused restore";
}

// On Wayland a menu opens beside one of Tavrel's shown windows, or not at all: without an owner
// the compositor would make it a window of its own.
TEST_F(AppTest, AMenuThatNeedsAnOwnerOpensOnlyBesideAShownWindow) {
  TMainForm form;
  QMenu menu;
  menu.addAction(QStringLiteral("Next"));
  EXPECT_EQ(PopupOwner(), nullptr);
  // The last argument says that the menu needs an owner. With no window shown there is none, so
  // the call reports false and leaves the menu closed.
  EXPECT_FALSE(PopUpMenu(&menu, QPoint(40, 40), true));
  EXPECT_FALSE(menu.isVisible());

  form.PropertiesItemClick();
  ASSERT_TRUE(PopUpMenu(&menu, QPoint(40, 40), true));
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(menu.windowHandle()->transientParent(), form.windowHandle());
  EXPECT_EQ(PopupOwner(), form.windowHandle()) << "the open menu itself owns nothing";
  menu.hide();

  // Where any point of the screen will do (X11), the menu opens without a shown window.
  form.hide();
  EXPECT_TRUE(PopUpMenu(&menu, QPoint(40, 40), false));
  EXPECT_TRUE(menu.isVisible());
  menu.hide();
}

// Without a tray the main window shows after the tray wait, but not over a modal window still
// open then (on Wayland it would cover the dialog it waits for): once that is answered.
TEST_F(AppTest, WithoutATrayTheMainWindowWaitsForAnOpenDialog) {
  TMainForm form;
  form.AddTrayIcon();
  ASSERT_FALSE(form.TrayAvailable()) << "the offscreen platform has no tray";
  watchdog_.stop();  // this dialog is answered, later than the watchdog would wait
  QDialog dialog;
  // It starts as true so that the check below also fails if the timer's function never ran.
  bool shownWhileOpen = true;
  // The dialog is answered 600 ms after the tray wait has ended, so the moment at which the main
  // window would have shown passes while the dialog is still open.
  QTimer::singleShot(TMainForm::NoTrayWaitMs + 600, &dialog, [&] {
    shownWhileOpen = form.isVisible();
    dialog.accept();
  });
  dialog.exec();
  EXPECT_FALSE(shownWhileOpen);
  QElapsedTimer waited;
  // The window shows through an event after the dialog closes, so events are processed in short
  // waits of at most 50 ms, and the test gives up after two seconds.
  waited.start();
  while (!form.isVisible() && waited.elapsed() < 2000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_TRUE(form.isVisible()) << "the main window did not show once the dialog was answered";
  form.hide();
  // The watchdog was stopped for the long dialog and is set going again before the test ends.
  watchdog_.start(1000);
}

}  // namespace
}  // namespace tavrel
