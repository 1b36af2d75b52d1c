// Previewing and installing a 24-megapixel JPEG against the floor (bare libjpeg decoding the same
// file to memory), on a 1920 x 1080 screen: the preview, a stretched install of the previewed
// picture, and a preview followed by a centred install, which is what the tray's "Next" does.
// With DISPLAY set the install goes to the real X11 root window; without one, to a backend that
// loads the bitmap it is given, as every real backend must.
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/support/jpeg_samples.h"
#include "bench/support/reporter.h"
#include "engine/image.h"
#include "engine/preview.h"
#include "engine/state.h"
#include "jpegconv/convert.h"
#include "platform/files.h"
#include "platform/services.h"
#include "platform/x11_wallpaper.h"

namespace {

using namespace tavrel;

class LoadingWallpaper : public WallpaperBackend {
 public:
  bool Apply(const std::string& bmpFile, WallpaperStyle) override {
    return !LoadBitmap(bmpFile).isNull();
  }
  std::optional<DesktopWallpaper> Current() override { return std::nullopt; }
};

class BenchServices : public Services {
 public:
  explicit BenchServices(const std::string& root) : root_(root) {
    if (std::getenv("DISPLAY")) {
      wallpaper_ = std::make_unique<X11RootWallpaper>();
    } else {
      wallpaper_ = std::make_unique<LoadingWallpaper>();
    }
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

class BenchPage : public PreviewPage {
 public:
  BenchPage() : canvas_(152, 114, QImage::Format_ARGB32_Premultiplied) {}
  int MarginValue() const override { return 50; }
  int StretchAllowValue() const override { return 10; }
  CheckState SmartStretch() const override { return CheckState::Checked; }
  bool ViewAsPaper() const override { return true; }
  void SetPreviewLabel(const std::string&) override {}
  void SetDimensionsLabel(const std::string& text) override { dimensions_ = text; }
  std::string DimensionsText() const override { return dimensions_; }
  void ShowPlacement(const TPaper&) override {}
  QImage& ThumbnailCanvas() override { return canvas_; }
  QColor ThumbnailBrush() const override { return QColor(0, 128, 128); }
  void ThumbnailChanged() override {}
  void SetInstalledLabel(const std::string&) override {}
  void SetTrayPicture(TrayPicture) override {}
  void SetTrayTip(const std::string&) override {}
  void SaveSettings() override {}
  bool TimerEnabled() const override { return false; }
  void GoButtonClick() override {}

 private:
  QImage canvas_;
  std::string dimensions_;
};

void Preview(BenchPage& page, const std::string& jpeg) {
  TPaper paper;
  PreviewFile(page, jpeg, paper);
  if (State.PreviewPaper.Paper != jpeg) {
    std::fprintf(stderr, "the preview failed\n");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  bench::ScratchFolder folder;
  BenchServices services(folder.Path());
  InstallServices(&services);
  SetWorkingPaths(State, services.DataDir());
  const std::string jpeg = folder.File("24MP_420.jpg");
  bench::MakePhotoJpeg(jpeg, 6000, 4000, bench::Subsampling::Chroma420);
  BenchPage page;

  benchmark::RegisterBenchmark("Floor", [&](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bench::DecodeToMemory(jpeg));
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Preview", [&](benchmark::State& state) {
    for (auto _ : state) Preview(page, jpeg);
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  // Where a preview's time goes.
  benchmark::RegisterBenchmark("Part/Convert", [&](benchmark::State& state) {
    for (auto _ : state) ConvertJpegToBmp(jpeg, State.PreviewBmpPath);
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Part/LoadBitmap", [&](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LoadBitmap(State.PreviewBmpPath));
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Part/DrawThumbnail", [&](benchmark::State& state) {
    const QImage picture = LoadBitmap(State.PreviewBmpPath);
    const TPaper paper{jpeg, State.PreviewBmpPath, "", false, false};
    for (auto _ : state) DrawThumbnail(page, paper, &picture);
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("StretchedInstall", [&](benchmark::State& state) {
    Preview(page, jpeg);
    State.PreviewPaper.Stretch = true;
    for (auto _ : state) InstallPreview(page);
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("PreviewCentredInstall", [&](benchmark::State& state) {
    for (auto _ : state) {
      Preview(page, jpeg);
      InstallPreview(page);
    }
  })->Unit(benchmark::kMillisecond)->UseRealTime();

  bench::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double floor = reporter.Best("Floor");
  struct Row {
    const char* name;
    double target;
  };
  std::printf("\n24-megapixel JPEG, 1920 x 1080 screen, %s; against the floor (%.1f ms):\n",
              std::getenv("DISPLAY") ? "X11 root window" : "loading backend", floor);
  for (Row row : {Row{"Preview", 1.6}, Row{"StretchedInstall", 0.5},
                  Row{"PreviewCentredInstall", 2.0}}) {
    const double ms = reporter.Best(row.name);
    if (ms <= 0 || floor <= 0) continue;
    std::printf("  %-22s %8.1f ms %6.2fx (target %.1fx)%s\n", row.name, ms, ms / floor,
                row.target, ms / floor <= row.target ? "" : "  MISSED");
  }
  benchmark::Shutdown();
  return 0;
}
