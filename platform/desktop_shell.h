#pragma once
// Handing files and folders to the desktop: "open" through the desktop's default handler
// (QDesktopServices, which on Linux runs xdg-open or the desktop's own opener with a URL),
// "explore" through the freedesktop file manager interface on the session bus.
#include <QByteArray>

#include <string>

#include "platform/services.h"

namespace tavrel {

// An absolute path as a "file://" URL with every byte percent-encoded except letters, digits,
// "-._~" and "/": the bytes of a name that is not UTF-8 survive, and the URL holds no blank,
// quote or newline and never begins with "-".
QByteArray FileUrl(const std::string& path);

// The D-Bus name of the file manager interface.
inline constexpr const char* FileManagerService = "org.freedesktop.FileManager1";

class DesktopShell : public ShellOpener {
 public:
  void Open(const std::string& path) override;
  // ShowFolders for a folder (ShowItems for a file, which shows it in its folder) when a file
  // manager owns the name on the session bus or can be started for it; otherwise, or when it
  // fails to start, Open.
  void Explore(const std::string& path) override;
};

}  // namespace tavrel
