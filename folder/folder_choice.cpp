/*
 * Works out folder names, folder lists and filter lists as plain strings and vectors, with no
 * state kept between calls. The one argument changed in place is the history; the other functions
 * return new values. The disk is consulted just for the pictures folder: the settings file is read
 * line by line, and its result feeds the choice of a first folder. The volume list starts with
 * "/", which the search for a directory's volume relies on as its fallback.
 */
#include "folder/folder_choice.h"

#include <algorithm>

#include "platform/files.h"

namespace tavrel {

namespace {

// Empty parts are kept, so positions stay meaningful: "a||b" gives "a", "" and "b", and an empty
// text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

int AcceptIntoHistory(std::vector<std::string>& history, const std::string& folder) {
  const auto found = std::find(history.begin(), history.end(), folder);
  if (found != history.end()) {
    const int position = static_cast<int>(found - history.begin());
    // Rotating the range up to and including the found entry shifts just those before it:
    // accepting c in a, b, c, d gives c, a, b, d and returns 2.
    std::rotate(history.begin(), found, found + 1);
    return position;
  }
  history.insert(history.begin(), folder);
  if (history.size() > AcceptedHistoryLength) history.pop_back();
  return -1;
}

std::string FolderFromText(const std::string& text, const std::string& home) {
  if (text == "~") return home;
  // With home "/", "~/x" must become "/x", not "//x".
  if (text.starts_with("~/")) return (home == "/" ? "" : home) + text.substr(1);
  return FullPathName(text);
}

namespace {

// The value of a line NAME="..." of user-dirs.dirs, with $HOME at its start standing for the
// home folder and a backslash taking the next character as it is; empty when the line has
// another form.
std::string UserDirValue(const std::string& line, const std::string& name, const std::string& home) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line.compare(at, name.size(), name) != 0) return {};
  // The name must be followed by blanks or "=", so a longer name that merely begins with it is
  // rejected here.
  at = line.find_first_not_of(" \t", at + name.size());
  if (at == std::string::npos || line[at] != '=') return {};
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line[at] != '"') return {};
  ++at;
  std::string value;
  if (line.compare(at, 5, "$HOME") == 0) {
    value = home;
    at += 5;
    // Rejects a longer variable name such as $HOMEX, which is not the home folder.
    if (at < line.size() && line[at] != '/' && line[at] != '"') return {};
  } else if (at >= line.size() || line[at] != '/') {
    return {};
  }
  for (; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] == '\\' && at + 1 < line.size()) ++at;
    value += line[at];
  }
  // Without a closing quote the value is incomplete and counts as not set.
  if (at >= line.size()) return {};
  return value;
}

}  // namespace

std::string UserPicturesFolder(const std::string& home, const std::string& configHome) {
  std::string bytes, folder;
  if (ReadWholeFile(configHome + "/user-dirs.dirs", bytes)) {
    std::size_t start = 0;
    while (start < bytes.size()) {
      std::size_t end = bytes.find('\n', start);
      if (end == std::string::npos) end = bytes.size();
      // The last setting counts, as when the file is sourced.
      if (std::string value = UserDirValue(bytes.substr(start, end - start), "XDG_PICTURES_DIR", home);
          !value.empty())
        folder = value;
      start = end + 1;
    }
  }
  return !folder.empty() && IsDirectory(folder) ? folder : home;
}

std::string FirstPictureFolder(const std::string& wallpaper, const std::string& dataDir,
                               const std::string& home, const std::string& configHome) {
  if (wallpaper.empty()) return {};
  const std::string folder = FolderPart(FullPathName(wallpaper));
  // The added "/" keeps a sibling out: with dataDir "/d/app", "/d/app2" is not inside it.
  const bool ours = !dataDir.empty() && (folder == dataDir || folder.starts_with(dataDir + "/"));
  return ours ? UserPicturesFolder(home, configHome) : folder;
}

std::string SelectCaption(const std::string& directory) {
  return "Select \"" + FileNamePart(directory) + "\"";
}

std::vector<std::string> VolumeList(const std::string& home, const std::vector<std::string>& mounts) {
  std::vector<std::string> volumes{"/"};
  auto add = [&volumes](const std::string& folder) {
    if (!folder.empty() && std::find(volumes.begin(), volumes.end(), folder) == volumes.end())
      volumes.push_back(folder);
  };
  add(home);
  for (const std::string& mount : mounts) add(mount);
  return volumes;
}

std::size_t VolumeOf(const std::vector<std::string>& volumes, const std::string& directory) {
  std::size_t best = 0, bestLength = 0;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const std::string& v = volumes[i];
    // The character after the prefix must be "/", so "/home/anna" is not in "/home/ann". The root
    // is tested apart because its own "/" is already the separator.
    const bool inside = directory == v || v == "/" ||
                        (directory.starts_with(v) && directory[v.size()] == '/');
    if (inside && v.size() > bestLength) {
      best = i;
      bestLength = v.size();
    }
  }
  return best;
}

std::vector<FileFilter> ParseFileFilter(const std::string& filter) {
  const std::vector<std::string> parts = Split(filter, '|');
  std::vector<FileFilter> filters;
  // Parts are taken in pairs; a last description without patterns is dropped, so "A|*.a|B" gives
  // one entry.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    FileFilter entry{parts[i], {}};
    for (const std::string& pattern : Split(parts[i + 1], ';')) {
      if (std::string p = Trimmed(pattern); !p.empty()) entry.Patterns.push_back(p);
    }
    filters.push_back(std::move(entry));
  }
  return filters;
}

}  // namespace tavrel
