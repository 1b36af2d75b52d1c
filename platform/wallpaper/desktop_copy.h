#pragma once
// A desktop that caches its picture by path shows a changed picture only under a new name, and
// Tavrel's working bitmaps in its data folder are rewritten, renamed and deleted while the desktop
// must keep its picture after Tavrel exits. Such a bitmap is therefore handed to the desktop as
// one of two alternating copies in the data folder: the one the desktop does not name now and,
// while it shows another picture, not the one it named a moment ago.
#include <string>

namespace tavrel {

// Whether a path survives a trip through text (QString, D-Bus, xfconf): it is UTF-8.
bool NameIsText(const std::string& path);

class DesktopCopies {
 public:
  explicit DesktopCopies(std::string dataDir);

  // The file to name to the desktop for `file` (made absolute), given the file the desktop names
  // now. A file in the data folder must be a valid bitmap and becomes a copy; any other file is
  // named where it lies and only has to be readable, unless the desktop cannot hold its name
  // (`unnameable`: a name that is not UTF-8 for a setting that holds text), when it is copied as
  // it is. Empty when that fails.
  std::string Prepare(const std::string& file, const std::string& shownNow, bool unnameable = false);
  // Once the desktop names `handedOver` (ok; empty for no picture): removes the copies it does not
  // name. Once it has refused it: removes the copy that Prepare made for it, if any.
  void Finish(const std::string& handedOver, bool ok);
  // Whether the file is one of the two copies.
  bool IsCopy(const std::string& file) const;

  static constexpr const char* Names[2] = {"Wallpaper-1.bmp", "Wallpaper-2.bmp"};

 private:
  std::string Copy(int index) const { return dataDir_ + "/" + Names[index]; }
  std::string dataDir_;
  std::string made_;  // the copy the last Prepare made
  std::string last_;  // the copy the desktop took last
};

}  // namespace tavrel
