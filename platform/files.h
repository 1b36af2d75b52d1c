#pragma once
// Paths are byte strings with "/" as the separator; nothing here goes through QString.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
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
// Opens a regular file (or a link to one) for reading, without waiting on anything else such as
// a named pipe; the descriptor, or -1.
int OpenRegularFile(const std::string& path);
// The first Bytes bytes of an open file mapped read-only; null when they cannot be. The mapping
// lives as long as the pointer, also after the descriptor is closed.
std::shared_ptr<const unsigned char> MapFileReadOnly(int fd, std::size_t Bytes);
bool IsDirectory(const std::string& path);  // follows symbolic links

// The names of a folder's entries that are regular files (a symbolic link counts as what it
// points to) and whose name Wanted accepts, in the folder's own order. Wanted sees each name
// before anything else is looked up, so that unwanted entries cost nothing more. False when the
// folder cannot be opened or read; names then holds nothing.
bool ListFiles(const std::string& folder, bool (*Wanted)(std::string_view name),
               std::vector<std::string>& names);
// The same for the folder's subfolders (a symbolic link to a folder counts as one).
bool ListFolders(const std::string& folder, bool (*Wanted)(std::string_view name),
                 std::vector<std::string>& names);

// A folder's identity, whichever path reaches it: its device and inode.
struct FolderId {
  unsigned long long Device = 0;
  unsigned long long Inode = 0;
  bool operator==(const FolderId&) const = default;
};
// One folder's entries for a walk through a tree of folders, in the folder's own order: the
// regular files whose name WantedFile accepts and the subfolders whose name WantedFolder accepts
// (a symbolic link counts as what it points to; "." and ".." are never taken), and the folder's
// identity. False when the folder cannot be opened or read; the listing then holds nothing.
struct FolderListing {
  std::vector<std::string> Files;
  std::vector<std::string> Folders;
  FolderId Id;
};
bool ReadFolder(const std::string& folder, bool (*WantedFile)(std::string_view name),
                bool (*WantedFolder)(std::string_view name), FolderListing& listing);

// Deletes a file; a missing file is no error and failures are not reported. The name goes at
// once; the blocks of a large file are freed on a background thread just after.
void DeleteFileQuiet(const std::string& path);
// rename(2); returns whether it worked. A large file that the move replaces is freed as by
// DeleteFileQuiet.
bool MoveFileTo(const std::string& from, const std::string& to);
// As MoveFileTo, for a temporary file (CreateTempBeside's, which nothing else reads) that
// replaces a working file: the two names are exchanged and the old file's name then deleted
// under the temporary name. ext4 writes out a file's new blocks before a rename replaces
// another with it, which for tens of megabytes holds the caller up for milliseconds.
bool MoveTempFileOver(const std::string& temp, const std::string& to);

// While one lives, the large files that DeleteFileQuiet and MoveFileTo drop on this thread are
// held until it ends and only then freed (still in the background): the freeing of an old
// bitmap, which slows the machine's file system and memory for a while, then waits until the new
// one shows.
class FreeFilesLater {
 public:
  FreeFilesLater();
  ~FreeFilesLater();
  FreeFilesLater(const FreeFilesLater&) = delete;
  FreeFilesLater& operator=(const FreeFilesLater&) = delete;

 private:
  std::vector<int> held_;
  std::vector<int>* outer_;
};

// Creates the folder and its missing parents with mode 0700; returns whether it exists afterwards.
bool MakeFolders(const std::string& path);

// The path with the symbolic links that it names followed to their final target (which need
// not exist yet); the path itself when it names no link.
std::string FollowLinks(const std::string& path);

// Creates a temporary file beside path, named path + ".new-" and six letters or digits, with
// mode 0600, and returns its descriptor (-1 when it cannot) and name. The file is locked for as
// long as the descriptor is open, which tells the start-up sweep below that its writer is still
// at work: close it only after the file has been renamed or deleted.
int CreateTempBeside(const std::string& path, std::string& tempPath);
// The start-up sweep: deletes the temporary files of CreateTempBeside that no running process
// holds any more (their writer was killed), those of the one file (beside its link target, when
// it is a link) or those of every file in a folder. Nothing else is touched.
void RemoveStaleTempFilesOf(const std::string& path);
void RemoveStaleTempFilesIn(const std::string& folder);

// Replaces the file with the given bytes so that a crash leaves either the old or the new file:
// a temporary file beside it is written, flushed to disk and renamed over it. A path that is a
// symbolic link (a dotfile manager's) stays one: the file is replaced at the link's target.
bool WriteFileAtomic(const std::string& path, const std::string& bytes);
// The same for the files of Tavrel's data folder, which are Tavrel's alone: whatever stands at
// the name (a symbolic link someone planted included) is replaced by the file itself, and
// nothing it points to is touched. The working bitmaps are replaced the same way.
bool ReplaceFileAtomic(const std::string& path, const std::string& bytes);
// Writes all the bytes to the descriptor at its offset, going on after an interrupted write;
// false when a write fails.
bool WriteAll(int fd, const void* bytes, std::size_t size);
// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace tavrel
