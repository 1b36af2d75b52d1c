#pragma once
#include <QDialog>
#include <QIcon>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/paper.h"
#include "engine/placement/check_state.h"
#include "platform/tray/status_notifier_item.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace tavrel {

class TAboutForm;
class TChangeTimer;
class TOpenDialog;
class TSpinEdit;
class TrayManagerWatch;
class TThumbFrame;
class TThumbnail;
struct InstallResult;
struct PreviewInput;
struct PreviewResult;
struct SettingsValues;

// Mouse message numbers that the tray icon's activations are turned into.
constexpr int WM_LBUTTONUP = 514;
constexpr int WM_RBUTTONUP = 517;
constexpr int WM_MBUTTONUP = 520;

// The main window: a property sheet with the pages "Preview" and "Settings", hidden at start and
// shown from the tray menu. It owns the tray icon and its menu, the context menus and the timer.
class TMainForm : public QDialog {
  Q_OBJECT
 public:
  // Later: the window's widgets wait for the start-up (FormCreate), after the tray icon.
  enum class Widgets { Now, Later };
  explicit TMainForm(QWidget* parent = nullptr, Widgets widgets = Widgets::Now);
  ~TMainForm() override;

  // The start-up sequence; the program entry runs it right after creating the window.
  void FormCreate();
  // The exit sequence; the program entry runs it once the message loop has ended.
  void FormDestroy();

  void SetAboutForm(TAboutForm* about) { AboutForm = about; }

  // Handlers.
  void PropertiesItemClick();
  void AboutItemClick();
  void OkButtonClick();
  void CancelButtonClick();
  void QuitButtonClick();

  // Settings file.
  void LoadSettings();

  // Tray icon.
  void AddTrayIcon();
  void SetTrayIcon(const QIcon* icon);  // nullptr: the application icon
  void RemoveTrayIcon();
  void WMTrayIcon(int lParam);
  // The switching click: the next picture with "Click icon for next", otherwise between the
  // user's own wallpaper and the preview.
  void TrayIconSwitch();
  void PopupMenuPopup();
  // Whether a tray shows the icon now: a StatusNotifierItem watcher or an XEmbed tray manager.
  bool TrayAvailable() const;
  // The main window after the tray wait, when there is no tray and no modal window is open.
  void ShowWithoutTray();
  // Turns an activation of the tray icon, or a button released over it, into the button-release
  // code WMTrayIcon takes.
  static int TrayMessageFor(QSystemTrayIcon::ActivationReason reason);
  static int TrayMessageFor(Qt::MouseButton released);
  // How long after the icon is added a tray must be there; without one the main window shows.
  static constexpr int NoTrayWaitMs = 3000;
  // How often, after the tray wait, Tavrel looks again whether the modal window that holds the
  // main window back has closed.
  static constexpr int ModalRecheckMs = 200;

  // Change timer.
  void DelayChange();
  void TimerTimer();

  // Preview page: previews the picture with busy feedback and shows what the preview did; paper
  // is PreviewPaper afterwards.
  // installNext: the preview is installed right after, so the desktop may draw it meanwhile.
  void PreviewFile(const std::string& fileName, TPaper& paper, bool installNext = false);
  void TileCenterStretchClick();
  void ViewAsPaperBoxClick();
  void ViewAsPaperItemClick();
  void ReloadItemClick();
  void ViewDefaultItemClick();

  // Installing and restoring. InstallPreview installs PreviewPaper with busy feedback;
  // GiveBackDefault gives the user's own wallpaper back (at exit with "Restore on exit").
  void InstallPreview();
  void InstallDefaultItemClick();
  void GiveBackDefault();
  void RestoreButtonClick();

  // Settings, tray and timer, as the handlers use them.
  void SaveSettings();
  void SetInstalledLabel(const std::string& text);
  void SetTrayTip(const std::string& text);
  std::string TrayTipText() const;  // as last set
  enum class TrayPicture { Application, Preview, System };
  void SetTrayPicture(TrayPicture picture);
  bool TimerEnabled() const;
  void GoButtonClick();

  // Picture selection and folder choice.
  void SelectNextPaper(bool installNext = false);
  void NextButtonClick();
  void NextItemClick();
  void PreviousButtonClick();
  void FolderComboChange();
  void FolderItemClick(QAction* item);
  void BrowseButtonClick();
  void ChooseButtonClick();
  void ChooseItemClick();
  void OpenItemClick();
  void ExploreItemClick();
  void OpenPreviewItemClick();
  void ThumbPopupPopup();
  // The two options of the picture list: the folder is listed again as after a folder change.
  void PictureOptionItemClick();

  // The folder history, most recent first, as byte-string paths; the combo box's list is built
  // from it.
  std::vector<std::string> FolderHistory() const;
  void SetFolderHistory(const std::vector<std::string>& folders);
  // The combo box's edit text as a byte-string path: the bytes of the entry picked or of the text
  // that code put there, else the typed text's own.
  std::string FolderText() const;
  void SetFolderText(const std::string& text);

  // The XEmbed icon; none while a StatusNotifierItem tray shows the item.
  QSystemTrayIcon* TrayIcon() const { return trayIcon_; }
  StatusNotifierItem* StatusItem() const { return statusItem_; }
  // The tray menu's entries as the StatusNotifierItem's D-Bus menu exports them.
  QList<StatusMenuEntry> StatusMenuEntries() const;

  // Controls, named as their roles.
  QTabWidget* PageControl = nullptr;
  QWidget* PreviewSheet;
  QWidget* SettingsSheet;

  QWidget* Panel1;
  QLabel* PreviewLabel;
  QLabel* DimensionsLabel;
  TThumbFrame* ThumbFrame;
  TThumbnail* Thumbnail;
  QRadioButton* TileButton;
  QRadioButton* CenterButton;
  QRadioButton* StretchButton;
  QPushButton* SetWallpaperButton;
  QPushButton* NextButton;
  QPushButton* PreviousButton;
  QPushButton* ChooseButton;
  QPushButton* RestoreButton;
  QPushButton* GoButton;
  QLabel* Label8;
  QLabel* InstalledLabel;

  QGroupBox* FolderGroup;
  QComboBox* FolderCombo;
  QPushButton* BrowseButton;
  QGroupBox* OptionsGroup;
  QCheckBox* RandomizeBox;
  QCheckBox* StretchBox;
  QCheckBox* ViewAsPaperBox;
  QCheckBox* ExitRestoreBox;
  QCheckBox* AutoStartBox;
  QCheckBox* AutoTimerBox;
  QCheckBox* LeftClickNextBox;
  QCheckBox* SwapClicksBox;
  QGroupBox* TimerGroup;
  TSpinEdit* HoursSpin;
  TSpinEdit* MinutesSpin;
  TSpinEdit* SecondsSpin;
  QGroupBox* AllowGroup;
  TSpinEdit* MarginSpin;
  TSpinEdit* StretchAllowSpin;

  QPushButton* OkButton;
  QPushButton* CancelButton;
  QPushButton* QuitButton;

  QIcon ApplicationIcon;
  QIcon PreviewIcon;
  QIcon SystemIcon;

  QMenu* PopupMenu;
  QAction* NextItem;
  QAction* GoItem;
  QAction* ChooseItem;
  QAction* RestoreItem;
  QAction* PropertiesItem;
  QAction* AboutItem;
  QAction* ExitItem;

  QMenu* ThumbPopup;
  QAction* ViewAsPaperItem;
  QAction* ViewDefaultItem;
  QAction* InstallDefaultItem;
  QAction* ReloadItem;
  QAction* OpenPreviewItem;
  QAction* ExploreCurrentFolderItem;
  QAction* N3;  // the separator after which the folder entries come

  QMenu* FolderPopup;
  QAction* OpenItem;
  QAction* ExploreItem;
  QAction* Browse1;
  QAction* AllTypesItem;    // "All Picture Types", a check item
  QAction* SubfoldersItem;  // "Include Subfolders", a check item

  TChangeTimer* Timer;
  TAboutForm* AboutForm = nullptr;
  std::unique_ptr<TOpenDialog> OpenDialog;

 protected:
  void reject() override;  // Esc
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildWindow();
  void BuildPreviewSheet();
  void BuildSettingsSheet();
  void BuildMenus();
  // The settings and the thumbnail as a preview reads them now.
  PreviewInput PreviewInputNow() const;
  CheckState SmartStretch() const;
  bool AllPictureTypes() const;
  void ShowPreview(const PreviewResult& result);
  void ShowPlacement(const TPaper& paper);
  // Draws PreviewPaper into the thumbnail anew.
  void DrawPreviewPaper();
  // Shows the texts of an install as far as it got, then raises its error.
  void ShowInstalled(const InstallResult& result);
  // Shows a window that may be minimised again, on top and active.
  static void BringBack(QWidget* window);
  SettingsValues ReadSettingControls() const;
  void ApplySettingControls(const SettingsValues& values);
  std::string SettingsPath() const;

  // The kind of icon that suits the trays there now: the StatusNotifierItem when a watcher is
  // on the session bus, else Qt's XEmbed icon.
  void ChooseTray();
  void UpdateStatusMenu();

  bool trayAdded_ = false;
  const QIcon* trayPicture_ = nullptr;
  QSystemTrayIcon* trayIcon_ = nullptr;
  StatusNotifierItem* statusItem_ = nullptr;
  TrayManagerWatch* trayManager_ = nullptr;
  // The tip as handed over (a byte string: the tray shows it decoded); the window title before.
  std::optional<std::string> trayTip_;
  bool shownOnce_ = false;
  bool tickErrorOpen_ = false;  // the error box of a tick is open
  std::vector<std::string> folderHistory_;
  std::string folderText_;  // the bytes behind the combo box's edit text
};

}  // namespace tavrel
