#pragma once
#include <QDialog>

class QPushButton;

namespace tavrel {

// "Default Settings Changed": asked at start-up when the user's own wallpaper kept its file but
// changed its tiling or stretching.
class TRestoreForm : public QDialog {
  Q_OBJECT
 public:
  // Modal results of the three buttons.
  enum Result { ResultRestore = 6, ResultKeep = 1, ResultCancel = 2 };

  explicit TRestoreForm(QWidget* parent = nullptr);

  QPushButton* RestoreButton;
  QPushButton* KeepButton;
  QPushButton* CancelButton;

 protected:
  void showEvent(QShowEvent* event) override;
  // Esc, the close box and Cancel all answer Cancel.
  void reject() override;
};

}  // namespace tavrel
