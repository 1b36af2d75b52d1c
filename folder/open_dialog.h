#pragma once
// The open-file dialog of "Choose...": one object for the main window's whole life, so that the
// chosen file name and filter carry over from one use to the next.
#include <QFileDialog>

#include <string>

namespace tavrel {

class TOpenDialog : public QFileDialog {
  Q_OBJECT
 public:
  explicit TOpenDialog(QWidget* owner);

  // Runs the dialog modally to its owner, in InitialDir (or, once a file has been chosen, in
  // that file's folder, as the dialog's own rule for a remembered name with a folder). True when
  // the user confirmed a name; FileName and FilterIndex then hold the choice.
  bool Execute();

  std::string InitialDir;
  std::string FileName;  // absolute; a typed name is taken relative to the dialog's folder
  int FilterIndex;       // the entry of the filter, counted from 1
};

}  // namespace tavrel
