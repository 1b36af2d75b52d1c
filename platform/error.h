#pragma once
#include <stdexcept>
#include <string>

namespace tavrel {

// An error that reaches the user in the program's one error box: its text, then ".".
class TavrelError : public std::runtime_error {
 public:
  explicit TavrelError(const std::string& text) : std::runtime_error(text) {}
};

// The desktop did not take a wallpaper: nothing changed on the screen. Reported (Report) only
// when the desktop offers no way at all, and then once a run: a timer would otherwise show the
// same box at every tick. Other refusals end the operation just the same, silently.
class WallpaperRefused : public TavrelError {
 public:
  explicit WallpaperRefused(bool report)
      : TavrelError("This desktop offers Tavrel no way to change its wallpaper"), Report(report) {}
  bool Report;
};

}  // namespace tavrel
