#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace tavrel {

std::string FileNamePart(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string FolderPart(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FullPathName(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::vector<char> buf(PATH_MAX);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return path;
    buf.resize(buf.size() * 2);
  }
  std::string cwd(buf.data());
  return cwd == "/" ? "/" + path : cwd + "/" + path;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int OpenRegularFile(const std::string& path) {
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

std::shared_ptr<const unsigned char> MapFileReadOnly(int fd, std::size_t Bytes) {
  void* mapped = Bytes == 0 ? MAP_FAILED : mmap(nullptr, Bytes, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return nullptr;
  return std::shared_ptr<const unsigned char>(
      static_cast<const unsigned char*>(mapped),
      [Bytes](const unsigned char* at) { munmap(const_cast<unsigned char*>(at), Bytes); });
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

bool NoName(std::string_view) { return false; }

}  // namespace

bool ListFiles(const std::string& folder, bool (*Wanted)(std::string_view name),
               std::vector<std::string>& names) {
  FolderListing listing;
  const bool ok = ReadFolder(folder, Wanted, NoName, listing);
  names = std::move(listing.Files);
  return ok;
}

bool ListFolders(const std::string& folder, bool (*Wanted)(std::string_view name),
                 std::vector<std::string>& names) {
  FolderListing listing;
  const bool ok = ReadFolder(folder, NoName, Wanted, listing);
  names = std::move(listing.Folders);
  return ok;
}

bool ReadFolder(const std::string& folder, bool (*WantedFile)(std::string_view name),
                bool (*WantedFolder)(std::string_view name), FolderListing& listing) {
  listing.Files.clear();
  listing.Folders.clear();
  listing.Id = {};
  const int fd = folder.empty() ? -1 : open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat self;
  DIR* dir = fstat(fd, &self) == 0 ? fdopendir(fd) : nullptr;
  if (!dir) {
    close(fd);
    return false;
  }
  listing.Id = {static_cast<unsigned long long>(self.st_dev),
                static_cast<unsigned long long>(self.st_ino)};
  bool ok = true;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) {
      ok = errno == 0;
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    unsigned char type = entry->d_type;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      // Only a name that is wanted as either costs a look at what it is.
      if (!WantedFile(name) && !WantedFolder(name)) continue;
      struct stat st;
      type = fstatat(fd, name, &st, 0) != 0 ? DT_UNKNOWN
             : S_ISREG(st.st_mode)          ? DT_REG
             : S_ISDIR(st.st_mode)          ? DT_DIR
                                            : DT_UNKNOWN;
    }
    if (type == DT_REG) {
      if (WantedFile(name)) listing.Files.emplace_back(name);
    } else if (type == DT_DIR) {
      if (WantedFolder(name)) listing.Folders.emplace_back(name);
    }
  }
  closedir(dir);
  if (!ok) {
    listing.Files.clear();
    listing.Folders.clear();
  }
  return ok;
}

namespace {

// Descriptors that close on one background thread.
void CloseInBackground(std::vector<int> fds) {
  if (fds.empty()) return;
  try {
    std::thread([fds] {
      for (int fd : fds) close(fd);
    }).detach();
  } catch (...) {
    for (int fd : fds) close(fd);  // no thread to be had: freed here, as without the hold
  }
}

// The files held for the innermost FreeFilesLater, on the thread that made it.
thread_local std::vector<int>* heldForLater = nullptr;

// A file's blocks are freed by whoever drops its last name and last descriptor, and for a working
// bitmap of tens of megabytes that takes the file system tens of milliseconds. Held open while
// its name goes, such a file is freed by a close on a thread of its own instead, so that the
// install that replaces it does not wait. The name itself goes at once, as before. Only a regular
// file of one name is held, never through a link (an unlink or a rename drops the link itself).
class LargeFileHold {
 public:
  explicit LargeFileHold(const std::string& path) {
    if (path.empty()) return;
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
                     st.st_size < (off_t(4) << 20))) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~LargeFileHold() {
    if (fd_ < 0) return;
    if (heldForLater) {
      try {
        heldForLater->push_back(fd_);
        return;
      } catch (...) {
      }
    }
    CloseInBackground({fd_});
  }
  LargeFileHold(const LargeFileHold&) = delete;
  LargeFileHold& operator=(const LargeFileHold&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

FreeFilesLater::FreeFilesLater() : outer_(heldForLater) { heldForLater = &held_; }

FreeFilesLater::~FreeFilesLater() {
  heldForLater = outer_;
  CloseInBackground(std::move(held_));
}

void DeleteFileQuiet(const std::string& path) {
  if (path.empty()) return;
  LargeFileHold hold(path);
  unlink(path.c_str());
}

bool MoveFileTo(const std::string& from, const std::string& to) {
  LargeFileHold hold(to);
  return rename(from.c_str(), to.c_str()) == 0;
}

bool MoveTempFileOver(const std::string& temp, const std::string& to) {
  LargeFileHold hold(to);
  // Over any regular file, whatever other names it has (a working bitmap that is also its own
  // stretched copy keeps its second name); a link or anything else is renamed over as ever, so
  // that only the link goes.
  struct stat st;
  if (lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    unlink(temp.c_str());
    return true;
  }
  return rename(temp.c_str(), to.c_str()) == 0;
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  if (IsDirectory(path)) return true;
  std::string parent = FolderPart(path);
  if (!parent.empty() && parent != path && !MakeFolders(parent)) return false;
  return mkdir(path.c_str(), 0700) == 0 || IsDirectory(path);
}

bool WriteAll(int fd, const void* bytes, size_t size) {
  const char* data = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {  // as many as the kernel follows
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = readlink(current.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return current;
    const std::string link(target.data(), static_cast<size_t>(n));
    const std::string folder = FolderPart(current);
    current = link[0] == '/' || folder.empty() ? link : folder + "/" + link;
  }
  return current;
}

namespace {

constexpr char TempMark[] = ".new-";
constexpr size_t TempMarkLength = sizeof TempMark - 1;
constexpr size_t TempUniqueLength = 6;  // what mkstemp puts in place of XXXXXX

// Whether the name is that of a temporary file of CreateTempBeside, of the file named base
// (of any file when base is empty).
bool IsTempName(const std::string& name, const std::string& base) {
  const size_t suffix = TempMarkLength + TempUniqueLength;
  if (name.size() <= suffix || (!base.empty() && name.size() != base.size() + suffix)) return false;
  const size_t mark = name.size() - suffix;
  if (name.compare(mark, TempMarkLength, TempMark) != 0) return false;
  if (!base.empty() && name.compare(0, mark, base) != 0) return false;
  return std::all_of(name.end() - TempUniqueLength, name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

void RemoveStaleTempFiles(const std::string& folder, const std::string& base) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsTempName(name, base)) continue;
    const std::string path = folder + "/" + name;
    // Only a regular file that no writer holds locked; never through a link.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlink(path.c_str());
    }
    close(fd);
  }
  closedir(dir);
}

}  // namespace

int CreateTempBeside(const std::string& path, std::string& tempPath) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = path + TempMark + std::string(TempUniqueLength, 'X');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // A sweep may have taken the file between its creation and the lock: then it is no longer
    // the one of that name, and another is made. Where locks are not supported, write anyway.
    struct stat mine, named;
    const bool locked = flock(fd, LOCK_EX) == 0;
    if (!locked || (fstat(fd, &mine) == 0 && lstat(name.c_str(), &named) == 0 &&
                    mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)) {
      tempPath = std::move(name);
      return fd;
    }
    close(fd);
  }
  return -1;
}

void RemoveStaleTempFilesOf(const std::string& path) {
  const std::string target = FollowLinks(path);
  RemoveStaleTempFiles(FolderPart(target), FileNamePart(target));
}

void RemoveStaleTempFilesIn(const std::string& folder) { RemoveStaleTempFiles(folder, {}); }

namespace {

// Writes a temporary file beside target and renames it over target.
bool ReplaceAt(const std::string& target, const std::string& bytes) {
  std::string temp;
  int fd = CreateTempBeside(target, temp);
  if (fd < 0) return false;
  // Keep the permissions a file there had; a new one is private to the user. What stands at the
  // name is asked about itself: the target is never a link by now, or is replaced as one.
  struct stat st;
  fchmod(fd, lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0600);
  // Renamed while still open, so that the sweep never sees it unlocked.
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0 &&
            rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  close(fd);  // after fsync, closing loses nothing
  return ok;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const std::string& bytes) {
  return ReplaceAt(FollowLinks(path), bytes);
}

bool ReplaceFileAtomic(const std::string& path, const std::string& bytes) {
  return ReplaceAt(path, bytes);
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

}  // namespace tavrel
