/*
 * A dialog that hooks its show event for placement and its close event for the answer.
 */
#pragma once
#include <QDialog>

class QPushButton;

namespace tavrel {

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget* parent = nullptr);
  QPushButton* OkButton;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace tavrel
