#include "platform/wallpaper/desktop_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QImage>

#include "picture/bmp_file.h"
#include "platform/files.h"

namespace tavrel {

namespace {

bool Readable(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  close(fd);
  return FileExists(path);
}

// Tavrel replaces its working bitmaps by renaming and never rewrites one in place, so a second
// link keeps the picture as it is now at no cost; where links are not possible, the bytes are
// copied.
bool KeepCopy(const std::string& source, const std::string& copy) {
  DeleteFileQuiet(copy);
  if (link(source.c_str(), copy.c_str()) == 0) return true;
  std::string bytes;
  return ReadWholeFile(source, bytes) && ReplaceFileAtomic(copy, bytes);
}

}  // namespace

bool NameIsText(const std::string& path) {
  return QFile::encodeName(QFile::decodeName(QByteArray::fromStdString(path))).toStdString() == path;
}

DesktopCopies::DesktopCopies(std::string dataDir) : dataDir_(std::move(dataDir)) {}

bool DesktopCopies::IsCopy(const std::string& file) const {
  return file == Copy(0) || file == Copy(1);
}

std::string DesktopCopies::Prepare(const std::string& file, const std::string& shownNow,
                                   bool unnameable) {
  const std::string source = FullPathName(file);
  made_.clear();
  if (!Readable(source)) return {};
  const bool working = FolderPart(source) == dataDir_;
  // A copy is named as it is: remaking it from itself would delete it first.
  if ((!working && !unnameable) || IsCopy(source)) return source;
  QImage image;
  if (working && ReadBmpFile(source, image) != BmpReadResult::Ok) return {};
  // Never the name the desktop shows now, nor, while it shows another picture (the user's, given
  // back), one it showed a moment ago: a copy still lying there, or the one handed over last. The
  // desktop may still hold that name's old picture in its cache and show it again.
  std::string copy;
  if (shownNow == Copy(0) || shownNow == Copy(1)) {
    copy = shownNow == Copy(0) ? Copy(1) : Copy(0);
  } else {
    copy = FileExists(Copy(0)) || (last_ == Copy(0) && !FileExists(Copy(1))) ? Copy(1) : Copy(0);
  }
  if (!MakeFolders(dataDir_) || !KeepCopy(source, copy)) return {};
  made_ = copy;
  return copy;
}

void DesktopCopies::Finish(const std::string& handedOver, bool ok) {
  if (ok && IsCopy(handedOver)) last_ = handedOver;
  if (ok) {
    for (int i = 0; i < 2; ++i)
      if (Copy(i) != handedOver) DeleteFileQuiet(Copy(i));
  } else if (!made_.empty()) {
    DeleteFileQuiet(made_);
  }
  made_.clear();
}

}  // namespace tavrel
