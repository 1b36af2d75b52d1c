#include "app/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>
#include <utility>

#include "app/about_form.h"
#include "app/change_timer.h"
#include "platform/display.h"
#include "app/error_box.h"
#include "app/exit.h"
#include "app/settings.h"
#include "app/spin_edit.h"
#include "app/thumbnail.h"
#include "folder/open_dialog.h"
#include "engine/preview.h"
#include "engine/state.h"
#include "platform/services.h"
#include "platform/x11/x11_window.h"

namespace tavrel {

namespace {

// A focused button takes Enter itself; "OK" takes it when no button has the focus.
QPushButton* Button(const char* caption, const char* hint) {
  auto* button = new QPushButton(QString::fromLatin1(caption));
  button->setToolTip(QString::fromLatin1(hint));
  button->setAutoDefault(true);
  return button;
}

QCheckBox* CheckBox(const char* caption, const char* hint, bool checked) {
  auto* box = new QCheckBox(QString::fromLatin1(caption));
  box->setToolTip(QString::fromLatin1(hint));
  box->setChecked(checked);
  return box;
}

QLabel* BoldLabel(const char* text) {
  auto* label = new QLabel(QString::fromLatin1(text));
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// One of Tavrel's own PNG icons, read by Qt's built-in reader only: left to guess, Qt would load
// its picture format plugins (WebP, SVG, GIF, JPEG and their libraries) before the tray icon.
QPixmap PngPixmap(const QString& path) {
  QImageReader reader(path, "png");
  reader.setAutoDetectImageFormat(false);
  return QPixmap::fromImage(reader.read());
}

}  // namespace

TMainForm::TMainForm(QWidget* parent, Widgets widgets)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Tavrel"));
  // Icons made from pixmaps: a file name would have Qt look for an icon engine by its suffix,
  // loading the SVG icon plugin and its libraries at every start.
  ApplicationIcon = QIcon(PngPixmap(QStringLiteral(":/icons/tavrel.png")));
  ApplicationIcon.addPixmap(PngPixmap(QStringLiteral(":/icons/tavrel-128.png")));
  PreviewIcon = QIcon(PngPixmap(QStringLiteral(":/icons/tavrel-preview.png")));
  SystemIcon = QIcon(PngPixmap(QStringLiteral(":/icons/tavrel-system.png")));
  setWindowIcon(ApplicationIcon);

  Timer = new TChangeTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  connect(Timer, &TChangeTimer::Tick, this, Handler(this, &TMainForm::TimerTimer));

  BuildMenus();
  OpenDialog = std::make_unique<TOpenDialog>();
  if (widgets == Widgets::Now) BuildWindow();
}

// The window's widgets, built once the tray icon is on its way: the icon needs none of them, and
// building them (the fonts, the sizes) took a third of the start-up.
void TMainForm::BuildWindow() {
  if (PageControl) return;
  PageControl = new QTabWidget;
  PageControl->setObjectName(QStringLiteral("PageControl"));
  BuildPreviewSheet();
  BuildSettingsSheet();
  PageControl->addTab(PreviewSheet, QStringLiteral("Preview"));
  PageControl->addTab(SettingsSheet, QStringLiteral("Settings"));
  PageControl->setCurrentWidget(PreviewSheet);

  OkButton = Button("OK", "Close this window");
  CancelButton = Button("Cancel", "Undo settings changes");
  QuitButton = Button("Exit Tavrel", "Exit application");
  OkButton->setDefault(true);
  connect(OkButton, &QPushButton::clicked, this, Handler(this, &TMainForm::OkButtonClick));
  connect(CancelButton, &QPushButton::clicked, this, Handler(this, &TMainForm::CancelButtonClick));
  connect(QuitButton, &QPushButton::clicked, this, Handler(this, &TMainForm::QuitButtonClick));

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(OkButton);
  bottom->addWidget(CancelButton);
  bottom->addWidget(QuitButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(PageControl);
  layout->addLayout(bottom);

  auto popupOn = [this](QWidget* widget, QMenu* menu) {
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(widget, &QWidget::customContextMenuRequested, this,
            [widget, menu](const QPoint& at) { menu->popup(widget->mapToGlobal(at)); });
  };
  for (QWidget* w : {static_cast<QWidget*>(PreviewSheet), Panel1, static_cast<QWidget*>(TileButton),
                     static_cast<QWidget*>(CenterButton), static_cast<QWidget*>(StretchButton)}) {
    popupOn(w, ThumbPopup);
  }
  for (QWidget* w : {static_cast<QWidget*>(FolderGroup), static_cast<QWidget*>(FolderCombo),
                     static_cast<QWidget*>(BrowseButton)}) {
    popupOn(w, FolderPopup);
  }
  // The combo's own line edit would otherwise offer its text-editing menu instead.
  popupOn(FolderCombo->lineEdit(), FolderPopup);

  setFixedSize(sizeHint().expandedTo(QSize(300, 279)));
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildPreviewSheet() {
  PreviewSheet = new QWidget;
  PreviewSheet->setObjectName(QStringLiteral("PreviewSheet"));

  Panel1 = new QWidget;
  Panel1->setObjectName(QStringLiteral("Panel1"));
  PreviewLabel = new QLabel(QStringLiteral("No Preview"));
  PreviewLabel->setObjectName(QStringLiteral("PreviewLabel"));
  DimensionsLabel = new QLabel(QStringLiteral("0x0"));
  DimensionsLabel->setObjectName(QStringLiteral("DimensionsLabel"));
  DimensionsLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ThumbFrame = new TThumbFrame;
  ThumbFrame->setObjectName(QStringLiteral("ThumbFrame"));
  Thumbnail = new TThumbnail(ThumbFrame);
  Thumbnail->setObjectName(QStringLiteral("Thumbnail"));
  Thumbnail->move(1, 1);
  Thumbnail->setToolTip(QStringLiteral("Click to set wallpaper"));
  TileButton = new QRadioButton(QStringLiteral("Tile"));
  TileButton->setToolTip(QStringLiteral("Show wallpaper as repeating pattern"));
  CenterButton = new QRadioButton(QStringLiteral("Center"));
  CenterButton->setToolTip(QStringLiteral("Center wallpaper on screen"));
  StretchButton = new QRadioButton(QStringLiteral("Stretch"));
  StretchButton->setToolTip(QStringLiteral("Fit image to screen"));
  TileButton->setChecked(true);

  auto* labels = new QHBoxLayout;
  labels->addWidget(PreviewLabel, 1);
  labels->addWidget(DimensionsLabel);
  auto* radios = new QHBoxLayout;
  radios->addWidget(TileButton);
  radios->addWidget(CenterButton);
  radios->addWidget(StretchButton);
  auto* panel = new QVBoxLayout(Panel1);
  panel->setContentsMargins(4, 4, 4, 4);
  panel->addLayout(labels);
  panel->addWidget(ThumbFrame, 0, Qt::AlignHCenter);
  panel->addLayout(radios);
  panel->addStretch(1);

  SetWallpaperButton = Button("Set Wallpaper", "Install preview image as wallpaper");
  NextButton = Button("Next", "Preview next image");
  PreviousButton = Button("Previous", "Preview previous image");
  ChooseButton = Button("Choose...", "Select preview file from list");
  RestoreButton = Button("Restore Default", "Restore default wallpaper");
  GoButton = Button("Start Timer", "Start or Stop Timer");
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b :
       {SetWallpaperButton, NextButton, PreviousButton, ChooseButton, RestoreButton, GoButton}) {
    buttons->addWidget(b);
  }
  buttons->addStretch(1);

  Label8 = new QLabel(QStringLiteral("Current wallpaper: "));
  InstalledLabel = new QLabel(QStringLiteral("No Paper"));
  InstalledLabel->setObjectName(QStringLiteral("InstalledLabel"));
  auto* installed = new QHBoxLayout;
  installed->addWidget(Label8);
  installed->addWidget(InstalledLabel, 1);

  auto* top = new QHBoxLayout;
  top->addWidget(Panel1);
  top->addLayout(buttons);
  auto* page = new QVBoxLayout(PreviewSheet);
  page->addLayout(top);
  page->addStretch(1);
  page->addLayout(installed);

  connect(Thumbnail, &TThumbnail::Clicked, this, Handler(this, &TMainForm::InstallPreview));
  // The handler runs when the user checks a button: a click that checked one (it toggled on
  // the way). Clicking the button already checked toggles nothing and changes nothing;
  // ShowPlacement checks them with their signals blocked.
  auto checkedByClick = std::make_shared<bool>(false);
  for (QRadioButton* radio : {TileButton, CenterButton, StretchButton}) {
    connect(radio, &QRadioButton::toggled, this, [checkedByClick](bool checked) {
      if (checked) *checkedByClick = true;
    });
    connect(radio, &QRadioButton::clicked, this, [this, checkedByClick] {
      if (std::exchange(*checkedByClick, false)) RunHandler([this] { TileCenterStretchClick(); });
    });
  }
  connect(SetWallpaperButton, &QPushButton::clicked, this,
          Handler(this, &TMainForm::InstallPreview));
  connect(NextButton, &QPushButton::clicked, this, Handler(this, &TMainForm::NextButtonClick));
  connect(PreviousButton, &QPushButton::clicked, this,
          Handler(this, &TMainForm::PreviousButtonClick));
  connect(ChooseButton, &QPushButton::clicked, this, Handler(this, &TMainForm::ChooseButtonClick));
  connect(RestoreButton, &QPushButton::clicked, this,
          Handler(this, &TMainForm::RestoreButtonClick));
  connect(GoButton, &QPushButton::clicked, this, Handler(this, &TMainForm::GoButtonClick));
}

void TMainForm::BuildSettingsSheet() {
  SettingsSheet = new QWidget;
  SettingsSheet->setObjectName(QStringLiteral("SettingsSheet"));

  FolderGroup = new QGroupBox(QStringLiteral("Find wallpaper in:"));
  FolderCombo = new QComboBox;
  FolderCombo->setObjectName(QStringLiteral("FolderCombo"));
  FolderCombo->setEditable(true);
  FolderCombo->setInsertPolicy(QComboBox::NoInsert);
  FolderCombo->setToolTip(QStringLiteral("Where to find *.JPG, *.BMP. Right click to explore."));
  FolderCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  FolderCombo->setMinimumContentsLength(16);
  // Every edit is taken as a folder text; a completion would put in text the user did not type.
  FolderCombo->setCompleter(nullptr);
  BrowseButton = Button("Browse...", "Choose directory");
  auto* folder = new QHBoxLayout(FolderGroup);
  folder->addWidget(FolderCombo, 1);
  folder->addWidget(BrowseButton);

  OptionsGroup = new QGroupBox(QStringLiteral("Options"));
  RandomizeBox = CheckBox("Randomize", "Show wallpaper in random order", true);
  StretchBox = CheckBox("Smart stretching", "Stretch image to screen if proper aspect ratio", true);
  StretchBox->setTristate(true);
  ViewAsPaperBox = CheckBox("Preview as Wallpaper", "Use tile, center, or stretch on preview", true);
  ExitRestoreBox = CheckBox("Restore on exit", "Restore default wallpaper when Tavrel exits", true);
  AutoStartBox = CheckBox("New paper on startup", "New wallpaper when Tavrel opens", false);
  AutoTimerBox = CheckBox("Timer on at startup", "Start timer when Tavrel opens", false);
  LeftClickNextBox =
      CheckBox("Click icon for next", "Left click tray icon for next wallpaper", false);
  SwapClicksBox = CheckBox("Swap icon clicks", 
                           "Use left mouse button for context menu (not on trays that show the "
                           "menu themselves)",
                           true);
  auto* options = new QGridLayout(OptionsGroup);
  QCheckBox* left[] = {RandomizeBox, StretchBox, ViewAsPaperBox, ExitRestoreBox};
  QCheckBox* right[] = {AutoStartBox, AutoTimerBox, LeftClickNextBox, SwapClicksBox};
  for (int row = 0; row < 4; ++row) {
    options->addWidget(left[row], row, 0);
    options->addWidget(right[row], row, 1);
  }

  TimerGroup = new QGroupBox(QStringLiteral("Timer"));
  HoursSpin = new TSpinEdit(0, 24, 0);
  HoursSpin->setToolTip(QStringLiteral("Hours"));
  MinutesSpin = new TSpinEdit(0, 59, 10);
  MinutesSpin->setToolTip(QStringLiteral("Minutes"));
  SecondsSpin = new TSpinEdit(0, 59, 0);
  SecondsSpin->setToolTip(QStringLiteral("Seconds"));
  auto* period = new QHBoxLayout;
  period->addWidget(HoursSpin);
  period->addWidget(BoldLabel(":"));
  period->addWidget(MinutesSpin);
  period->addWidget(BoldLabel(":"));
  period->addWidget(SecondsSpin);
  period->addStretch(1);
  auto* timer = new QVBoxLayout(TimerGroup);
  timer->addWidget(new QLabel(QStringLiteral("Change wallpaper every:")));
  timer->addLayout(period);

  AllowGroup = new QGroupBox(QStringLiteral("Allow"));
  MarginSpin = new TSpinEdit(0, 1000, 50);
  MarginSpin->setToolTip(QStringLiteral("% of another image visible before auto tiling"));
  StretchAllowSpin = new TSpinEdit(0, 100, 10);
  StretchAllowSpin->setToolTip(QStringLiteral("Stretch if this close to screen aspect ratio"));
  auto* allow = new QGridLayout(AllowGroup);
  allow->addWidget(new QLabel(QStringLiteral("Tile if margin:")), 0, 0);
  allow->addWidget(MarginSpin, 0, 1);
  allow->addWidget(new QLabel(QStringLiteral("%")), 0, 2);
  allow->addWidget(new QLabel(QStringLiteral("Stretch if within:")), 1, 0);
  allow->addWidget(StretchAllowSpin, 1, 1);
  allow->addWidget(new QLabel(QStringLiteral("%")), 1, 2);

  auto* lower = new QHBoxLayout;
  lower->addWidget(TimerGroup);
  lower->addWidget(AllowGroup);
  auto* page = new QVBoxLayout(SettingsSheet);
  page->addWidget(FolderGroup);
  page->addWidget(OptionsGroup);
  page->addLayout(lower);
  page->addStretch(1);

  // The user's own edits and picks, each with the bytes behind it. A pick of the entry the box
  // already shows changes no text, so it is taken from the pick itself; an entry is known by its
  // position, never by the text it shows (two names that are not UTF-8 can show alike).
  connect(FolderCombo->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    folderText_ = QFile::encodeName(text).toStdString();
    RunHandler([this] { FolderComboChange(); });
  });
  connect(FolderCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < folderHistory_.size())
      folderText_ = folderHistory_[index];
  });
  connect(FolderCombo, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= folderHistory_.size()) return;
    folderText_ = folderHistory_[index];
    RunHandler([this] { FolderComboChange(); });
  });
  connect(BrowseButton, &QPushButton::clicked, this, Handler(this, &TMainForm::BrowseButtonClick));
  connect(ViewAsPaperBox, &QCheckBox::toggled, this,
          Handler(this, &TMainForm::ViewAsPaperBoxClick));
  for (TSpinEdit* spin : {HoursSpin, MinutesSpin, SecondsSpin}) {
    connect(spin, &TSpinEdit::Changed, this, Handler(this, &TMainForm::DelayChange));
  }
}

void TMainForm::BuildMenus() {
  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  NextItem =
      PopupMenu->addAction(QStringLiteral("Next"), this, Handler(this, &TMainForm::NextItemClick));
  GoItem = PopupMenu->addAction(QStringLiteral("Start Timer"), this,
                                Handler(this, &TMainForm::GoButtonClick));
  ChooseItem = PopupMenu->addAction(QStringLiteral("Choose..."), this,
                                    Handler(this, &TMainForm::ChooseItemClick));
  RestoreItem = PopupMenu->addAction(QStringLiteral("Restore Default"), this,
                                     Handler(this, &TMainForm::RestoreButtonClick));
  PopupMenu->addSeparator();
  PropertiesItem = PopupMenu->addAction(QStringLiteral("Properties..."), this,
                                        Handler(this, &TMainForm::PropertiesItemClick));
  AboutItem = PopupMenu->addAction(QStringLiteral("About..."), this,
                                   Handler(this, &TMainForm::AboutItemClick));
  ExitItem = PopupMenu->addAction(QStringLiteral("Exit Tavrel"), this,
                                  Handler(this, &TMainForm::QuitButtonClick));
  QFont bold = PropertiesItem->font();
  bold.setBold(true);
  PropertiesItem->setFont(bold);
  PopupMenu->setDefaultAction(PropertiesItem);
  connect(PopupMenu, &QMenu::aboutToShow, this, Handler(this, &TMainForm::PopupMenuPopup));
  // A tray that shows the menu itself need not ask before it does: the caption follows the timer.
  connect(Timer, &TChangeTimer::EnabledChanged, this, &TMainForm::PopupMenuPopup);

  ThumbPopup = new QMenu(this);
  ThumbPopup->setObjectName(QStringLiteral("ThumbPopup"));
  ViewAsPaperItem = ThumbPopup->addAction(QStringLiteral("Preview as Wallpaper"), this,
                                          Handler(this, &TMainForm::ViewAsPaperItemClick));
  ViewAsPaperItem->setCheckable(true);
  ThumbPopup->addSeparator();
  ViewDefaultItem = ThumbPopup->addAction(QStringLiteral("Preview Windows Default"), this,
                                          Handler(this, &TMainForm::ViewDefaultItemClick));
  InstallDefaultItem = ThumbPopup->addAction(QStringLiteral("Install as Windows Default"), this,
                                             Handler(this, &TMainForm::InstallDefaultItemClick));
  ThumbPopup->addSeparator();
  ReloadItem = ThumbPopup->addAction(QStringLiteral("Reload Preview"), this,
                                     Handler(this, &TMainForm::ReloadItemClick));
  OpenPreviewItem = ThumbPopup->addAction(QStringLiteral("Open Image in Shell"), this,
                                          Handler(this, &TMainForm::OpenPreviewItemClick));
  ExploreCurrentFolderItem = ThumbPopup->addAction(QStringLiteral("Explore Current Folder"), this,
                                                   Handler(this, &TMainForm::ExploreItemClick));
  N3 = ThumbPopup->addSeparator();
  connect(ThumbPopup, &QMenu::aboutToShow, this, Handler(this, &TMainForm::ThumbPopupPopup));

  FolderPopup = new QMenu(this);
  FolderPopup->setObjectName(QStringLiteral("FolderPopup"));
  OpenItem = FolderPopup->addAction(QStringLiteral("Open Folder"), this,
                                    Handler(this, &TMainForm::OpenItemClick));
  ExploreItem = FolderPopup->addAction(QStringLiteral("Explore Folder"), this,
                                       Handler(this, &TMainForm::ExploreItemClick));
  Browse1 = FolderPopup->addAction(QStringLiteral("Browse..."), this,
                                   Handler(this, &TMainForm::BrowseButtonClick));
  FolderPopup->addSeparator();
  AllTypesItem = FolderPopup->addAction(QStringLiteral("All Picture Types"), this,
                                        Handler(this, &TMainForm::PictureOptionItemClick));
  AllTypesItem->setCheckable(true);
  SubfoldersItem = FolderPopup->addAction(QStringLiteral("Include Subfolders"), this,
                                          Handler(this, &TMainForm::PictureOptionItemClick));
  SubfoldersItem->setCheckable(true);
}

// ---- Window handlers --------------------------------------------------------------------------

void TMainForm::PropertiesItemClick() {
  // A copy started meanwhile may ask for the window before the start-up has built it.
  BuildWindow();
  if (!shownOnce_) {
    shownOnce_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      move(screen->geometry().center() - rect().center());
    }
  }
  // Also a window that the user or the window manager minimised: no taskbar brings it back.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  // A dialog open on top of it (the start-up dialog, the folder chooser, the open-file dialog,
  // the About box, an error box) blocks it; minimised, it would leave the window blocked with
  // nothing to answer. Each comes back, the innermost last, on top and active.
  QWidget* innermost = QApplication::activeModalWidget();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == this || window == innermost || !window->isVisible() || !window->isModal()) continue;
    BringBack(window);
  }
  if (innermost && innermost != this) BringBack(innermost);
}

void TMainForm::BringBack(QWidget* window) {
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

void TMainForm::AboutItemClick() {
  if (!AboutForm) return;
  AboutForm->exec();
}

void TMainForm::OkButtonClick() {
  hide();
  SaveSettings();
}

void TMainForm::CancelButtonClick() {
  hide();
  ShowPlacement(State.PreviewPaper);
  LoadSettings();
}

void TMainForm::QuitButtonClick() { RequestExit(ExitCause::User); }

void TMainForm::reject() { CancelButtonClick(); }

void TMainForm::closeEvent(QCloseEvent* event) {
  // The window manager's close (the close box, Alt+F4) is "Cancel": the window goes, the
  // settings go back to the file's, and Tavrel lives on in the tray.
  if (event->spontaneous()) {
    event->ignore();
    CancelButtonClick();
    return;
  }
  // Windows closed by the program itself, as when the session ends: the exit sequence runs, as
  // for "Exit Tavrel". Accepted, so that a session that asks its windows to close is not held up.
  event->accept();
  QuitButtonClick();
}

void TMainForm::showEvent(QShowEvent* event) {
  AskForTitleBar(windowHandle(), TitleBar::NoButtons);
  QDialog::showEvent(event);
}

// ---- Change timer ------------------------------------------------------------------------------

void TMainForm::DelayChange() {
  const int minutes = MinutesSpin->Value();
  const int hours = HoursSpin->Value();
  const int seconds = SecondsSpin->Value();
  Timer->SetInterval(TChangeTimer::IntervalFor(hours, minutes, seconds));
}

bool TMainForm::TimerEnabled() const { return Timer->Enabled(); }

void TMainForm::GoButtonClick() {
  if (Timer->Enabled()) {
    GoButton->setText(QStringLiteral("Start Timer"));
    Timer->SetEnabled(false);
  } else {
    GoButton->setText(QStringLiteral("Stop Timer"));
    Timer->SetEnabled(true);
  }
}

void TMainForm::TimerTimer() {
  // While the error box of an earlier tick is open, a tick does nothing: a failing install at a
  // short period would otherwise stack a new box every period.
  if (tickErrorOpen_) return;
  try {
    InstallPreview();
  } catch (const std::exception& error) {
    tickErrorOpen_ = true;
    struct Reopen {
      bool& open;
      ~Reopen() { open = false; }
    } reopen{tickErrorOpen_};
    ShowError(error);
    return;
  }
  SelectNextPaper();
}

// ---- Settings ---------------------------------------------------------------------------------

std::string TMainForm::SettingsPath() const { return Os().ConfigDir() + "/Tavrel.ini"; }

SettingsValues TMainForm::ReadSettingControls() const {
  SettingsValues v;
  v.AutoStart = AutoStartBox->isChecked();
  v.AutoTimer = AutoTimerBox->isChecked();
  v.Randomize = RandomizeBox->isChecked();
  v.ExitRestore = ExitRestoreBox->isChecked();
  v.LeftClickNext = LeftClickNextBox->isChecked();
  v.ViewAsPaper = ViewAsPaperBox->isChecked();
  v.SwapClicks = SwapClicksBox->isChecked();
  v.StretchBox = SmartStretch();
  v.StretchAllow = StretchAllowSpin->Value();
  v.Margin = MarginSpin->Value();
  v.Hours = HoursSpin->Value();
  v.Minutes = MinutesSpin->Value();
  v.Seconds = SecondsSpin->Value();
  v.Folder = State.PaperFolder;
  v.DefaultPaper = State.DefaultPaper;
  v.History = FolderHistory();
  v.AllTypes = AllTypesItem->isChecked();
  v.Subfolders = SubfoldersItem->isChecked();
  return v;
}

void TMainForm::ApplySettingControls(const SettingsValues& v) {
  AutoStartBox->setChecked(v.AutoStart);
  AutoTimerBox->setChecked(v.AutoTimer);
  RandomizeBox->setChecked(v.Randomize);
  ExitRestoreBox->setChecked(v.ExitRestore);
  LeftClickNextBox->setChecked(v.LeftClickNext);
  ViewAsPaperBox->setChecked(v.ViewAsPaper);
  SwapClicksBox->setChecked(v.SwapClicks);
  StretchBox->setCheckState(v.StretchBox == CheckState::Checked ? Qt::Checked : Qt::Unchecked);
  StretchAllowSpin->SetValue(v.StretchAllow);
  MarginSpin->SetValue(v.Margin);
  HoursSpin->SetValue(v.Hours);
  MinutesSpin->SetValue(v.Minutes);
  SecondsSpin->SetValue(v.Seconds);
  State.PaperFolder = v.Folder;
  State.DefaultPaper = v.DefaultPaper;
  SetFolderHistory(v.History);
  AllTypesItem->setChecked(v.AllTypes);
  SubfoldersItem->setChecked(v.Subfolders);
}

void TMainForm::LoadSettings() {
  SettingsValues values = ReadSettingControls();
  LoadSettingsInto(SettingsPath(), values);
  ApplySettingControls(values);
}

void TMainForm::SaveSettings() { SaveSettingsFrom(SettingsPath(), ReadSettingControls()); }

// ---- Folder history ---------------------------------------------------------------------------

std::vector<std::string> TMainForm::FolderHistory() const { return folderHistory_; }

void TMainForm::SetFolderHistory(const std::vector<std::string>& folders) {
  folderHistory_ = folders;
  // The box's list is built from the history. The edit text is not part of it; keep it as it
  // is, and the cursor where the user is typing.
  QSignalBlocker block(FolderCombo);
  const QString text = FolderCombo->currentText();
  const int cursor = FolderCombo->lineEdit()->cursorPosition();
  FolderCombo->clear();
  for (const std::string& folder : folderHistory_) FolderCombo->addItem(Display(folder));
  FolderCombo->setEditText(text);
  FolderCombo->lineEdit()->setCursorPosition(cursor);
}

std::string TMainForm::FolderText() const {
  // Names that are not UTF-8 do not survive the screen's text; the bytes behind it do. A text
  // changed by other means than those tracked is taken as it reads.
  const QString text = FolderCombo->currentText();
  if (text == Display(folderText_)) return folderText_;
  return QFile::encodeName(text).toStdString();
}

void TMainForm::SetFolderText(const std::string& text) {
  QSignalBlocker block(FolderCombo);
  folderText_ = text;
  FolderCombo->setEditText(Display(text));
}

}  // namespace tavrel
