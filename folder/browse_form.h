#pragma once
// The folder chooser "Choose Wallpaper Directory": a volume box, the directory list of the
// current path and its subfolders, the greyed list of the pictures there, and the buttons
// Select "name" and Cancel.
#include <QDialog>
#include <QListWidget>

#include <string>
#include <vector>

class QComboBox;
class QPushButton;

namespace tavrel {

// The path of the current directory, one entry per component from "/" down, then its subfolders
// (hidden ones left out). Opening an entry (a double click, Enter) makes it the current directory.
class TDirectoryListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit TDirectoryListBox(QWidget* parent = nullptr);
  // Absolute, without a trailing "/" except for the root "/".
  const std::string& Directory() const { return directory_; }
  // Shows an absolute directory (repeated and trailing "/" dropped) and signals Changed.
  void SetDirectory(const std::string& directory);
  // The path an entry stands for.
  static std::string EntryPath(const QListWidgetItem* item);

 signals:
  void Changed();

 protected:
  // Enter opens the current entry; it does not press the dialog's default button.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string directory_;
};

class TBrowseForm : public QDialog {
  Q_OBJECT
 public:
  // Starts in startDirectory (absolute); volumes are offered in the volume box. The picture list
  // shows the kinds of "All Picture Types" when allTypes is set, else ".bmp" and ".jpg" files.
  TBrowseForm(QWidget* owner, const std::string& startDirectory,
              const std::vector<std::string>& volumes, bool allTypes = false);

  void FormCreate();
  void DirectoryListBoxChange();
  void SelectButtonClick();

  // The directory taken by the Select button: the dialog's result.
  std::string SelectedDirectory;

  QComboBox* DriveComboBox;
  TDirectoryListBox* DirectoryListBox;
  QListWidget* FileListBox1;
  QPushButton* SelectButton;
  QPushButton* CancelButton;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowDirectoryContents();
  bool allTypes_;
};

}  // namespace tavrel
