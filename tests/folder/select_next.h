#pragma once
// The selection as the window runs it, on the Preview page without widgets.
#include <string>

#include "folder/selection.h"
#include "tests/engine/preview_fixture.h"

namespace tavrel {

// The selection: the next picture of PaperFolder, previewed when there is one.
inline void SelectNextPaper(FakePage& page, bool Randomize, bool Subfolders = false) {
  std::string path;
  if (!ChooseNextPaper(Randomize, path, {page.AllTypes, Subfolders})) return;
  TPaper paper;
  PreviewFile(page, path, paper);
}
// "Previous": the picture of PreviousPaper again.
inline void PreviewPreviousPaper(FakePage& page) {
  TPaper paper;
  PreviewFile(page, State.PreviousPaper.Paper, paper);
}

}  // namespace tavrel
