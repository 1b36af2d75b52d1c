// The two picture options against their floors:
// - listing with "All Picture Types" and "Include Subfolders" for one selection, 100,000 pictures
//   in 1,000 folders: at most 1.5 times a bare recursive readdir of the same tree;
// - the preview of a 24-megapixel PNG and of a 24-megapixel WebP picture (a photograph's
//   content): at most 1.2 times decoding the same file to memory with Qt's reader alone.
// Each target is measured in turns with its floor, so that a machine busy with other work slows
// both alike; the median of the turns' ratios is held against the target.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/bench_page.h"
#include "bench/support/jpeg_samples.h"
#include "bench/support/reporter.h"
#include "engine/image.h"
#include "engine/preview.h"
#include "engine/state.h"
#include "folder/selection.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/services.h"

namespace {

using namespace tavrel;
using tavrel::bench::BenchPage;
using tavrel::bench::BenchServices;

class NoWallpaper : public WallpaperBackend {
 public:
  bool Apply(const std::string&, WallpaperStyle) override { return true; }
  std::optional<DesktopWallpaper> Current() override { return std::nullopt; }
};


void Touch(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  close(fd);
}

// 10 folders of 100 folders of 100 pictures each (of every kind, in mixed case), a sidecar file
// for every tenth picture and a hidden folder in each of the 1,000.
void FillTree(const std::string& top) {
  const char* kinds[] = {"IMG_%04d.JPG", "dsc%04d.jpg", "Scan %d.png", "shot-%d.WebP", "art%d.svg"};
  char name[64];
  for (int a = 0; a < 10; ++a) {
    for (int b = 0; b < 100; ++b) {
      const std::string folder = top + "/Album " + std::to_string(a) + "/day" + std::to_string(b);
      MakeFolders(folder + "/.thumbnails");
      for (int i = 0; i < 100; ++i) {
        std::snprintf(name, sizeof name, kinds[i % 5], i);
        Touch(folder + "/" + name);
        if (i % 10 == 0) Touch(folder + "/" + name + ".xmp");
      }
    }
  }
}

// The floor: every entry of every folder below top read once, nothing kept.
std::size_t BareReaddir(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  std::size_t entries = 0;
  while (const dirent* entry = readdir(dir)) {
    ++entries;
    if (entry->d_type == DT_DIR && entry->d_name[0] != '.')
      entries += BareReaddir(folder + "/" + entry->d_name);
  }
  closedir(dir);
  return entries;
}

// A photograph's content as a 24-megapixel PNG and WebP file.
void MakePictures(const std::string& jpeg, const std::string& png, const std::string& webp) {
  bench::MakePhotoJpeg(jpeg, 6000, 4000, bench::Subsampling::Chroma420);
  QImage photo(QString::fromStdString(jpeg));
  if (photo.isNull() || !photo.save(QString::fromStdString(png), "PNG") ||
      !photo.save(QString::fromStdString(webp), "WEBP", 80)) {
    std::fprintf(stderr, "cannot write the test pictures\n");
    std::exit(1);
  }
}

QImage ReadWithQt(const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  QImage image = reader.read();
  if (image.isNull()) std::exit(1);
  return image;
}

template <typename Work>
double Milliseconds(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Turns {
  double bestFloor, bestWork, medianRatio;
};
Turns InTurns(int count, const std::function<void()>& floor, const std::function<void()>& work) {
  std::vector<double> floors, works, ratios;
  for (int i = 0; i < count; ++i) {
    floors.push_back(Milliseconds(floor));
    works.push_back(Milliseconds(work));
    ratios.push_back(works.back() / floors.back());
  }
  std::sort(ratios.begin(), ratios.end());
  return {*std::min_element(floors.begin(), floors.end()),
          *std::min_element(works.begin(), works.end()), ratios[ratios.size() / 2]};
}

void Report(const char* what, Turns turns, double target) {
  std::printf("  %-34s %8.1f ms against %8.1f ms: best %.2fx, median of the turns %.2fx "
              "(target %.1fx)%s\n",
              what, turns.bestWork, turns.bestFloor, turns.bestWork / turns.bestFloor,
              turns.medianRatio, target, turns.medianRatio <= target ? "" : "  MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  KeepLargeBlocksOffTheHeap();  // as Tavrel itself does at start
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  SetPictureAllocationLimit();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  bench::ScratchFolder scratch;
  BenchServices services(scratch.Path(), std::make_unique<NoWallpaper>());
  InstallServices(&services);
  SetWorkingPaths(State, services.DataDir());
  BenchPage page(true);

  const std::string top = scratch.File("tree");
  FillTree(top);
  const std::string jpeg = scratch.File("photo.jpg"), png = scratch.File("photo.png"),
                    webp = scratch.File("photo.webp");
  MakePictures(jpeg, png, webp);

  const auto list = [&] {
    State.PaperFolder = top;
    std::string path;
    if (!ChooseNextPaper(true, path, {true, true})) std::exit(1);
  };
  const auto preview = [&](const std::string& file) {
    return [&page, file] {
      TPaper paper;
      PreviewFile(page, file, paper);
      if (State.PreviewPaper.Paper != file) {
        std::fprintf(stderr, "the preview of %s failed\n", file.c_str());
        std::exit(1);
      }
    };
  };
  std::vector<std::string> names;
  ListPictures(top, names, {true, true});
  if (names.size() != 100000) {
    std::fprintf(stderr, "listed %zu pictures, not 100,000\n", names.size());
    return 1;
  }

  benchmark::RegisterBenchmark("List/BareReaddir", [&](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(BareReaddir(top));
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("List/Select", [&](benchmark::State& state) {
    for (auto _ : state) list();
  })->Unit(benchmark::kMillisecond)->UseRealTime();
  for (const std::string* file : {&png, &webp}) {
    const std::string kind = file == &png ? "PNG" : "WebP";
    benchmark::RegisterBenchmark(("Decode/" + kind).c_str(), [file](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(ReadWithQt(*file));
    })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark(("Preview/" + kind).c_str(), [&, file](benchmark::State& state) {
      const auto work = preview(*file);
      for (auto _ : state) work();
    })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  }
  bench::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nThe two picture options against their floors:\n");
  Report("listing 100,000 in 1,000 folders", InTurns(15, [&] { BareReaddir(top); }, list), 1.5);
  Report("preview of a 24 MP PNG", InTurns(5, [&] { ReadWithQt(png); }, preview(png)), 1.2);
  Report("preview of a 24 MP WebP", InTurns(5, [&] { ReadWithQt(webp); }, preview(webp)), 1.2);
  benchmark::Shutdown();
  return 0;
}
