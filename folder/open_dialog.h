#pragma once
// The open-file dialog of "Choose...": one object for the main window's whole life, so that the
// chosen file name and filter carry over from one use to the next; the window itself is made
// afresh for each use, so that a cancelled use leaves nothing behind.
#include <string>

class QWidget;

namespace tavrel {

class TOpenDialog {
 public:
  // Runs the dialog modally to owner (only), in InitialDir, or, once a file has been chosen, in
  // that file's folder, as the dialog's own rule for a remembered name with a folder; a folder
  // whose name is not UTF-8 cannot be shown, so it starts in the nearest one above that can. True
  // when the user confirmed a name; FileName and FilterIndex then hold the choice.
  bool Execute(QWidget* owner);

  std::string InitialDir;
  std::string FileName;  // absolute; a typed name is taken in the folder the dialog shows
  int FilterIndex;       // the entry of the filter, counted from 1
  bool AllTypes = false;  // "All Picture Types": the third entry offers every kind

  TOpenDialog();
};

}  // namespace tavrel
