#pragma once
// The file "Desktop.snapshot" of the data folder: the desktop's own state as the user had it
// (what gives the user's wallpaper back) and the state Tavrel left the desktop in after its last
// change (what tells Tavrel's pictures from a choice the user made meanwhile). Plain text, one
// value a line, every byte that could break a line or a field escaped, so a value of any bytes
// (a path that is not UTF-8, a line break) comes back exactly.
#include <optional>
#include <string>

#include "platform/services.h"

namespace tavrel {

struct SavedSnapshots {
  // The user's own state, and the "Wallpaper" of the desktop store when it was taken: it is
  // written back only while that is still the user's default paper.
  std::optional<DesktopSnapshot> User;
  std::string UserPaper;
  // The desktop's state right after Tavrel last showed a picture.
  std::optional<DesktopSnapshot> Shown;

  bool operator==(const SavedSnapshots&) const = default;
};

// The text of the file, and back. A text that is not one this wrote gives nothing: the snapshot
// is then taken afresh rather than a damaged one written to the desktop.
std::string FormatSnapshots(const SavedSnapshots& saved);
std::optional<SavedSnapshots> ParseSnapshots(const std::string& text);

// Reads the file; a missing, unreadable or damaged one gives empty snapshots.
SavedSnapshots LoadSnapshots(const std::string& path);
// Replaces the file atomically (a link at its name included); with neither snapshot the file is removed. Returns whether it
// worked.
bool SaveSnapshots(const std::string& path, const SavedSnapshots& saved);

}  // namespace tavrel
