// Previewing and installing a 24-megapixel JPEG against the floor (bare libjpeg decoding the same
// file to memory), on a 1920 x 1080 screen: the preview, a stretched install of the previewed
// picture, and the tray's "Next" (select the picture in its folder, convert, load, decide, draw
// the thumbnail, install it centred). With DISPLAY set the install goes to the real X11 root
// window, which must then be 1920 x 1080 (scripts/with-xvfb.sh --screen 1920x1080x24); without
// one, to a backend that loads the bitmap it is given.
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_page.h"
#include "bench/support/jpeg_samples.h"
#include "bench/support/reporter.h"
#include "engine/image.h"
#include "engine/preview.h"
#include "engine/state.h"
#include "folder/selection.h"
#include "jpegconv/convert.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "platform/wallpaper/x11_wallpaper.h"
#include "platform/x11/x11_session.h"

namespace {

using namespace tavrel;
using tavrel::bench::BenchPage;
using tavrel::bench::BenchServices;

class LoadingWallpaper : public WallpaperBackend {
 public:
  bool Apply(const std::string& bmpFile, WallpaperStyle) override {
    return !LoadBitmap(bmpFile).isNull();
  }
  std::optional<DesktopWallpaper> Current() override { return std::nullopt; }
};

void Preview(BenchPage& page, const std::string& jpeg) {
  TPaper paper;
  PreviewFile(page, jpeg, paper);
  if (State.PreviewPaper.Paper != jpeg) {
    std::fprintf(stderr, "the preview failed\n");
    std::exit(1);
  }
}

template <typename Work>
double Milliseconds(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  KeepLargeBlocksOffTheHeap();  // as Tavrel itself does at start
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  if (std::getenv("DISPLAY")) {
    const auto size = X11DefaultScreenSize();
    if (!size || size->Width != 1920 || size->Height != 1080) {
      std::fprintf(stderr, "the X server's screen is not 1920 x 1080\n");
      return 1;
    }
  }
  bench::ScratchFolder folder;
  BenchServices services(folder.Path(), std::getenv("DISPLAY")
                                             ? std::unique_ptr<WallpaperBackend>(
                                                   std::make_unique<X11RootWallpaper>(folder.Path() + "/data"))
                                             : std::make_unique<LoadingWallpaper>());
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
    for (auto _ : state) ConvertJpegToBmp(jpeg, State.PreviewBmpPath, State.Conversion);
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Part/LoadBitmap", [&](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LoadBitmap(State.PreviewBmpPath));
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Part/DrawThumbnail", [&](benchmark::State& state) {
    const QImage picture = LoadBitmap(State.PreviewBmpPath);
    const TPaper paper{jpeg, State.PreviewBmpPath, "", false, false};
    for (auto _ : state) DrawThumbnail(page, paper, &picture);
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Part/CentredInstall", [&](benchmark::State& state) {
    Preview(page, jpeg);
    for (auto _ : state) InstallPreview(page);
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("StretchedInstall", [&](benchmark::State& state) {
    Preview(page, jpeg);
    State.PreviewPaper.Stretch = true;
    for (auto _ : state) InstallPreview(page);
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  // The picture is the only one of its folder, so every selection takes it again.
  auto trayNext = [&] {
    State.PaperFolder = FolderPart(jpeg);
    State.PreviewPaper = TPaper{};
    SelectNextPaper(page, false, true);
    InstallPreview(page);
    if (State.PreviewPaper.Paper != jpeg || State.PreviewPaper.Tile || State.PreviewPaper.Stretch) {
      std::fprintf(stderr, "the picture was not selected or not centred\n");
      std::exit(1);
    }
  };
  benchmark::RegisterBenchmark("TrayNext", [&](benchmark::State& state) {
    for (auto _ : state) trayNext();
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
  for (Row row : {Row{"Preview", 1.6}, Row{"StretchedInstall", 0.5}, Row{"TrayNext", 1.3}}) {
    const double ms = reporter.Best(row.name);
    if (ms <= 0 || floor <= 0) continue;
    std::printf("  %-22s %8.1f ms %6.2fx (target %.1fx)%s\n", row.name, ms, ms / floor,
                row.target, ms / floor <= row.target ? "" : "  MISSED");
  }

  // The target itself, measured in turns with the floor, so that a machine busy with other work
  // slows both alike: the best of each, and the middle one of the turns' ratios.
  if (reporter.Best("TrayNext") > 0) {
    constexpr int Turns = 9;
    std::vector<double> floors, nexts, ratios;
    for (int i = 0; i < Turns; ++i) {
      floors.push_back(Milliseconds([&] { benchmark::DoNotOptimize(bench::DecodeToMemory(jpeg)); }));
      nexts.push_back(Milliseconds(trayNext));
      ratios.push_back(nexts.back() / floors.back());
    }
    std::sort(ratios.begin(), ratios.end());
    const double bestFloor = *std::min_element(floors.begin(), floors.end());
    const double bestNext = *std::min_element(nexts.begin(), nexts.end());
    std::printf("  TrayNext in %d turns with the floor: best %.1f ms against %.1f ms, %.2fx; "
                "median of the turns %.2fx (target 1.3x)%s\n",
                Turns, bestNext, bestFloor, bestNext / bestFloor, ratios[Turns / 2],
                ratios[Turns / 2] <= 1.3 ? "" : "  MISSED");

    // As a user or the timer clicks: 1.5 s of nothing before each, so no memory is still warm.
    std::vector<double> spacedFloors, spacedNexts, spacedRatios;
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); };
    for (int i = 0; i < Turns; ++i) {
      pause();
      spacedFloors.push_back(Milliseconds([&] { benchmark::DoNotOptimize(bench::DecodeToMemory(jpeg)); }));
      pause();
      spacedNexts.push_back(Milliseconds(trayNext));
      spacedRatios.push_back(spacedNexts.back() / spacedFloors.back());
    }
    std::sort(spacedRatios.begin(), spacedRatios.end());
    std::sort(spacedFloors.begin(), spacedFloors.end());
    std::sort(spacedNexts.begin(), spacedNexts.end());
    std::printf("  TrayNext 1.5 s apart, %d turns: median %.1f ms against %.1f ms; median of the "
                "turns %.2fx (target 1.3x)%s\n",
                Turns, spacedNexts[Turns / 2], spacedFloors[Turns / 2], spacedRatios[Turns / 2],
                spacedRatios[Turns / 2] <= 1.3 ? "" : "  MISSED");
  }
  benchmark::Shutdown();
  return 0;
}
