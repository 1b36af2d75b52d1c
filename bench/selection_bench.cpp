// Listing and sorting a folder of pictures for one selection (without the preview), for folders
// of 10,000 and 100,000 pictures: at most 10 ms a selection for 10,000, and a cost that grows
// linearly, so at most 100 ms for 100,000.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/support/jpeg_samples.h"
#include "bench/support/reporter.h"
#include "engine/state.h"
#include "folder/selection.h"
#include "platform/files.h"

namespace {

using namespace tavrel;

// Empty files with the names cameras and people give pictures, in mixed letter case, created in
// no particular order, and a sidecar file for every tenth picture. Accented: the people's names
// are in other scripts than Latin's ASCII, which the order folds code point by code point.
void FillFolder(const std::string& folder, int pictures, bool accented) {
  MakeFolders(folder);
  std::vector<int> order(static_cast<size_t>(pictures));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(pictures));
  char name[64];
  for (int i : order) {
    switch (i % 4) {
      case 0: std::snprintf(name, sizeof name, "IMG_%06d.JPG", i); break;
      case 1: std::snprintf(name, sizeof name, "dsc%06d.jpg", i); break;
      case 2:
        std::snprintf(name, sizeof name, accented ? "\xc3\x89t\xc3\xa9 %d.Jpg" : "Holiday %d.Jpg", i);
        break;
      default:
        std::snprintf(name, sizeof name, accented ? "\xd0\x9b\xd0\xb5\xd1\x82\xd0\xbe-%d.bmp" : "scan-%d.bmp", i);
        break;
    }
    std::string path = folder + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    close(fd);
    if (i % 10 == 0) {
      path += ".xmp";
      fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd >= 0) close(fd);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  bench::ScratchFolder scratch;
  const std::vector<int> sizes = {10000, 100000};
  for (bool accented : {false, true}) {
    for (int size : sizes) {
      const std::string label = (accented ? "SelectAccented/" : "Select/") + std::to_string(size);
      const std::string folder = scratch.File(label);
      FillFolder(folder, size, accented);
      benchmark::RegisterBenchmark(label.c_str(),
                                   [folder, size](benchmark::State& state) {
                                     State.PaperFolder = folder;
                                     std::string path;
                                     for (auto _ : state) {
                                       if (!ChooseNextPaper(true, path)) std::exit(1);
                                     }
                                     std::vector<std::string> names;
                                     ListPictures(folder, names);
                                     if (static_cast<int>(names.size()) != size) std::exit(1);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }

  bench::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double small = reporter.Best("Select/10000");
  const double large = reporter.Best("Select/100000");
  std::printf("\nOne selection's listing and sorting (random order, no preview):\n");
  if (small > 0)
    std::printf("  10,000 pictures   %8.2f ms (target 10 ms)%s\n", small, small <= 10 ? "" : "  MISSED");
  if (large > 0)
    std::printf("  100,000 pictures  %8.2f ms (target 100 ms)%s\n", large, large <= 100 ? "" : "  MISSED");
  if (small > 0 && large > 0) std::printf("  growth 10x the pictures: %.1fx the time\n", large / small);
  const double smallAccented = reporter.Best("SelectAccented/10000");
  const double largeAccented = reporter.Best("SelectAccented/100000");
  if (smallAccented > 0)
    std::printf("  10,000 accented   %8.2f ms (target 10 ms)%s\n", smallAccented,
                smallAccented <= 10 ? "" : "  MISSED");
  if (largeAccented > 0)
    std::printf("  100,000 accented  %8.2f ms (target 100 ms)%s\n", largeAccented,
                largeAccented <= 100 ? "" : "  MISSED");
  benchmark::Shutdown();
  return 0;
}
