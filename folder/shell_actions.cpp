/*
 * Turns folder text, with the home directory at hand, or a picture's path into a full path before
 * calling the shell service.
 */
#include "folder/shell_actions.h"

#include "folder/folder_choice.h"
#include "platform/files.h"
#include "platform/services.h"

namespace tavrel {

void OpenFolderInShell(const std::string& folderText) {
  if (folderText.empty()) return;
  Os().Shell().Open(FolderFromText(folderText, Os().HomeDir()));
}

void ExploreFolderInShell(const std::string& folderText) {
  if (folderText.empty()) return;
  Os().Shell().Explore(FolderFromText(folderText, Os().HomeDir()));
}

// Takes a file path rather than folder text, so no home directory is passed.
void OpenFileInShell(const std::string& path) {
  if (path.empty()) return;
  Os().Shell().Open(FullPathName(path));
}

}  // namespace tavrel
