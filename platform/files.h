#pragma once
// Paths are byte strings with "/" as the separator; nothing here goes through QString.
#include <string>
#include <vector>

namespace tavrel {

// The text after the last "/".
std::string FileNamePart(const std::string& path);
// The text from the last "." that follows the last "/", the dot included; empty without one.
std::string ExtractFileExt(const std::string& path);
// The text before the last "/", without a trailing "/" except for the root "/"; empty without one.
std::string FolderPart(const std::string& path);
// The path made absolute against the current directory, not otherwise normalised.
std::string FullPathName(const std::string& path);

bool FileExists(const std::string& path);   // any non-directory entry that can be stat'ed
bool IsDirectory(const std::string& path);  // follows symbolic links

// The names of a folder's subfolders (a symbolic link to a folder counts as one), "." and ".."
// left out, in the folder's own order. False when the folder cannot be opened or read.
bool ListFolders(const std::string& folder, std::vector<std::string>& names);

// Deletes a file; a missing file is no error and failures are not reported.
void DeleteFileQuiet(const std::string& path);
// rename(2); returns whether it worked.
bool MoveFileTo(const std::string& from, const std::string& to);

// Creates the folder and its missing parents with mode 0700; returns whether it exists afterwards.
bool MakeFolders(const std::string& path);

// Replaces the file with the given bytes so that a crash leaves either the old or the new file:
// a temporary file beside it is written, flushed to disk and renamed over it.
bool WriteFileAtomic(const std::string& path, const std::string& bytes);
// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace tavrel
