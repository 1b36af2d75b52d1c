#pragma once
// Choosing where the pictures come from, without widgets: the folder history's rule, the folder
// that a typed text names, the folder chooser's Select caption and the open dialog's filter.
#include <cstddef>
#include <string>
#include <vector>

namespace tavrel {

// Accepting folders keeps at most this many entries in the history (a history read from the
// settings file may hold one more, and then keeps that length).
inline constexpr std::size_t AcceptedHistoryLength = 12;

// Puts an accepted folder at the front of the history. Found (compared exactly: folder names that
// differ in case are different folders), the entry moves to the front and the entries before it
// move down; not found, the folder is inserted at the front and, when the history then holds more
// than AcceptedHistoryLength entries, the last one is dropped. Returns the position it was found
// at, or -1.
int AcceptIntoHistory(std::vector<std::string>& history, const std::string& folder);

// The folder that a text of the folder box names: "~" and a leading "~/" stand for the home
// folder; any other relative text is made absolute against the working directory, so that it
// keeps naming the same place. Nothing else is changed.
std::string FolderFromText(const std::string& text, const std::string& home);

// The user's pictures folder, as `xdg-user-dir PICTURES` gives it: XDG_PICTURES_DIR of
// user-dirs.dirs in the configuration folder configHome ("$HOME/..." or an absolute path in
// double quotes), read, not run; the home folder when it is not set there or names no folder.
std::string UserPicturesFolder(const std::string& home, const std::string& configHome);

// The picture folder before the settings are read: the folder of the user's own wallpaper, or,
// when that lies in Tavrel's data folder (a picture Tavrel made of the desktop), the user's
// pictures folder. Empty without a wallpaper.
std::string FirstPictureFolder(const std::string& wallpaper, const std::string& dataDir,
                               const std::string& home, const std::string& configHome);

// The folder chooser's Select button for a directory: Select "name" with the directory's last
// component in double quotes; the root "/" gives Select "".
std::string SelectCaption(const std::string& directory);

// The folder chooser's volume box: "/", the home folder, then the other mount points, each once.
std::vector<std::string> VolumeList(const std::string& home, const std::vector<std::string>& mounts);
// The entry of the volume list that holds an absolute directory: the longest one it lies in.
std::size_t VolumeOf(const std::vector<std::string>& volumes, const std::string& directory);

// The open dialog's filter, "description|patterns|description|patterns|...", patterns separated
// by ";" (blanks around them ignored).
inline constexpr const char* PictureFileFilter =
    "Bitmap files (*.bmp)|*.bmp|JPEG files (*.jpg)|*.jpg|Image files (*.bmp, *.jpg)|*.bmp; *.jpg";
// The same with "All Picture Types": its third entry offers every kind of picture Tavrel shows.
inline constexpr const char* AllPicturesFileFilter =
    "Bitmap files (*.bmp)|*.bmp|JPEG files (*.jpg)|*.jpg|"
    "Image files (*.bmp, *.jpg, *.jpeg, *.jpe, *.jfif, *.png, *.webp, *.gif, *.tif, *.tiff, *.svg)|"
    "*.bmp; *.jpg; *.jpeg; *.jpe; *.jfif; *.png; *.webp; *.gif; *.tif; *.tiff; *.svg";
// The filter entry the dialog starts with at its first use, counted from 1.
inline constexpr int FirstFilterIndex = 3;

struct FileFilter {
  std::string Description;
  std::vector<std::string> Patterns;
  bool operator==(const FileFilter&) const = default;
};
std::vector<FileFilter> ParseFileFilter(const std::string& filter);

}  // namespace tavrel
