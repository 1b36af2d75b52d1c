#pragma once
// A preview page and operating-system services for benchmarks that run the engine without a
// window: a temporary home, a 1920x1080 screen and the wallpaper backend the benchmark gives.
#include <QColor>
#include <QImage>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/preview.h"
#include "platform/files.h"
#include "platform/services.h"

namespace tavrel::bench {

class BenchServices : public Services {
 public:
  BenchServices(const std::string& root, std::unique_ptr<WallpaperBackend> wallpaper)
      : root_(root), wallpaper_(std::move(wallpaper)) {
    MakeFolders(ConfigDir());
    MakeFolders(DataDir());
  }
  std::string ConfigDir() override { return root_ + "/config"; }
  std::string DataDir() override { return root_ + "/data"; }
  ScreenSize PrimaryScreenSize() override { return {1920, 1080}; }
  WallpaperBackend& Wallpaper() override { return *wallpaper_; }
  std::string HomeDir() override { return root_; }
  std::vector<std::string> MountedVolumes() override { return {}; }
  ShellOpener& Shell() override { return shell_; }

 private:
  class NoShell : public ShellOpener {
    void Open(const std::string&) override {}
    void Explore(const std::string&) override {}
  };
  std::string root_;
  std::unique_ptr<WallpaperBackend> wallpaper_;
  NoShell shell_;
};

// The Preview page's controls as a preview reads and sets them, at the default settings.
class BenchPage : public PreviewPage {
 public:
  explicit BenchPage(bool allPictureTypes = false)
      : canvas_(152, 114, QImage::Format_ARGB32_Premultiplied), allTypes_(allPictureTypes) {}
  int MarginValue() const override { return 50; }
  int StretchAllowValue() const override { return 10; }
  CheckState SmartStretch() const override { return CheckState::Checked; }
  bool ViewAsPaper() const override { return true; }
  bool AllPictureTypes() const override { return allTypes_; }
  void SetPreviewLabel(const std::string&) override {}
  void SetDimensionsLabel(const std::string& text) override { dimensions_ = text; }
  std::string DimensionsText() const override { return dimensions_; }
  void ShowPlacement(const TPaper&) override {}
  QImage& ThumbnailCanvas() override { return canvas_; }
  QColor ThumbnailBrush() const override { return QColor(0, 128, 128); }
  void ThumbnailChanged() override {}
  void SetInstalledLabel(const std::string&) override {}
  std::string InstalledLabelText() const override { return {}; }
  void SetTrayPicture(TrayPicture) override {}
  void SetTrayTip(const std::string&) override {}
  std::string TrayTipText() const override { return {}; }
  void SaveSettings() override {}
  bool TimerEnabled() const override { return false; }
  void GoButtonClick() override {}

 private:
  QImage canvas_;
  bool allTypes_;
  std::string dimensions_;
};

}  // namespace tavrel::bench
