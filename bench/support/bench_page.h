#pragma once
// A preview page and operating-system services for benchmarks that run the engine without a
// window: a temporary home, a 1920x1080 screen and the wallpaper backend the benchmark gives.
#include <QColor>
#include <QImage>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/install.h"
#include "engine/preview.h"
#include "folder/selection.h"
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

// The Preview page as a preview reads it, at the default settings, and the thumbnail it draws.
class BenchPage {
 public:
  explicit BenchPage(bool allPictureTypes = false)
      : canvas_(152, 114, QImage::Format_ARGB32_Premultiplied), allTypes_(allPictureTypes) {}
  PreviewInput Input() const {
    PreviewInput input;
    input.AllPictureTypes = allTypes_;
    input.Screen = Os().PrimaryScreenSize();
    input.Canvas = canvas_;
    input.Brush = QColor(0, 128, 128);
    return input;
  }
  // Keeps the thumbnail of a finished preview, as the window does.
  void Show(const PreviewResult& result) {
    if (result.Reached == PreviewResult::Step::Drawn) canvas_ = result.Canvas;
  }
  QImage& Canvas() { return canvas_; }

 private:
  QImage canvas_;
  bool allTypes_;
};

}  // namespace tavrel::bench

namespace tavrel {

// The window's three operations on the bench page, without its busy feedback.
inline void PreviewFile(bench::BenchPage& page, const std::string& file, TPaper& paper,
                        bool installNext = false) {
  PreviewInput input = page.Input();
  input.InstallNext = installNext;
  const PreviewResult result = PreviewFile(input, file);
  page.Show(result);
  paper = result.Paper;
}
inline void DrawThumbnail(bench::BenchPage& page, const TPaper& paper, const QImage* B) {
  DrawThumbnail(page.Canvas(), QColor(0, 128, 128), Os().PrimaryScreenSize(), true, paper, B);
}
inline void InstallPreview(bench::BenchPage&) {
  InstallPreview(Os().PrimaryScreenSize()).RaiseError();
}
// installNext: as the tray's Next, which installs the picture right after.
inline void SelectNextPaper(bench::BenchPage& page, bool Randomize, bool installNext = false) {
  std::string path;
  if (!ChooseNextPaper(Randomize, path, {page.Input().AllPictureTypes, false})) return;
  TPaper paper;
  PreviewFile(page, path, paper, installNext);
}

}  // namespace tavrel
