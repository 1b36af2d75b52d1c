#include "tests/support/fake_services.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "platform/files.h"

namespace tavrel {

bool FakeWallpaper::Apply(const std::string& bmpFile, WallpaperStyle style) {
  Call call;
  call.File = bmpFile;
  call.Style = style;
  call.Existed = FileExists(bmpFile) && ReadWholeFile(bmpFile, call.Bytes);
  Calls.push_back(std::move(call));
  if (Result && DesktopState) {
    const char* options = style == WallpaperStyle::Tiled      ? "tiled"
                          : style == WallpaperStyle::Stretched ? "stretched"
                                                               : "centred";
    DesktopState = DesktopSnapshot{Backend, {{"picture", bmpFile}, {"options", options}}};
  }
  return Result;
}

bool FakeWallpaper::WriteSnapshot(const DesktopSnapshot& snapshot) {
  Written.push_back(snapshot);
  if (snapshot.Backend != Backend || !WriteResult) return false;
  DesktopState = snapshot;
  return true;
}

FakeServices::FakeServices() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/tavrel-test.XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  root_ = pattern;
  previous_ = InstallServices(this);
}

FakeServices::~FakeServices() {
  InstallServices(previous_);
  std::error_code error;
  std::filesystem::remove_all(root_, error);
}

std::string FakeServices::ConfigDir() {
  std::string folder = root_ + "/config/tavrel";
  MakeFolders(folder);
  return folder;
}

std::string FakeServices::DataDir() {
  std::string folder = root_ + "/data/tavrel";
  MakeFolders(folder);
  return folder;
}

std::string FakeServices::HomeDir() {
  std::string folder = root_ + "/home";
  MakeFolders(folder);
  return folder;
}

}  // namespace tavrel
