#pragma once
// The folder box's text and the previewed picture handed to the desktop's programs. Each action
// hands one whole path, made absolute, to the desktop (Os().Shell()); nothing is cut, quoted or
// read as a command line. An empty text hands nothing.
#include <string>

namespace tavrel {

// "Open Folder": the folder that the folder box's text names, in the desktop's default program.
void OpenFolderInShell(const std::string& folderText);
// "Explore Folder", "Explore Current Folder": the same folder in the desktop's file manager.
void ExploreFolderInShell(const std::string& folderText);
// "Open Image in Shell": the picture file itself in the program associated with its type.
void OpenFileInShell(const std::string& path);

}  // namespace tavrel
