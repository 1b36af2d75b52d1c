// ConvertJpegToBmp against the floor (bare libjpeg decoding the same file to memory), on
// 12- and 24-megapixel photographs with 4:2:0 and 4:4:4 chroma. Prints the time ratio and the
// peak memory of one conversion against the picture's stored rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/jpeg_samples.h"
#include "bench/support/peak_memory.h"
#include "bench/support/reporter.h"
#include "jpegconv/convert.h"

namespace {

using tavrel::bench::Subsampling;

struct Sample {
    std::string Label;
    int Width;
    int Height;
    Subsampling Sampling;
    std::string Jpeg;
    std::string Bmp;
};

constexpr double TimeTarget = 1.15;
constexpr long long MemoryAllowance = 30LL * 1000 * 1000;

long long StoredRows(const Sample& S) {
    const long long rowWidth = (static_cast<long long>(S.Width) * 3 + 3) / 4 * 4;
    return rowWidth * S.Height;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    tavrel::bench::ScratchFolder folder;
    std::vector<Sample> samples = {
        {"12MP_420", 4000, 3000, Subsampling::Chroma420, "", ""},
        {"12MP_444", 4000, 3000, Subsampling::Chroma444, "", ""},
        {"24MP_420", 6000, 4000, Subsampling::Chroma420, "", ""},
        {"24MP_444", 6000, 4000, Subsampling::Chroma444, "", ""},
    };
    for (Sample& s : samples) {
        s.Jpeg = folder.File(s.Label + ".jpg");
        s.Bmp = folder.File(s.Label + ".bmp");
        tavrel::bench::MakePhotoJpeg(s.Jpeg, s.Width, s.Height, s.Sampling);
    }

    for (const Sample& s : samples) {
        benchmark::RegisterBenchmark(("Floor/" + s.Label).c_str(), [s](benchmark::State& state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(tavrel::bench::DecodeToMemory(s.Jpeg));
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        // Into a new file: the previous output is removed outside the timed part.
        benchmark::RegisterBenchmark(("Convert/" + s.Label).c_str(), [s](benchmark::State& state) {
            for (auto _ : state) {
                state.PauseTiming();
                std::remove(s.Bmp.c_str());
                state.ResumeTiming();
                tavrel::ConvertJpegToBmp(s.Jpeg, s.Bmp);
            }
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        // Over the previous output, as a preview replaces the last one: the file system's cost
        // of emptying the old file is part of the time.
        benchmark::RegisterBenchmark(("ConvertReplacing/" + s.Label).c_str(), [s](benchmark::State& state) {
            for (auto _ : state)
                tavrel::ConvertJpegToBmp(s.Jpeg, s.Bmp);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    }

    tavrel::bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nTime: conversion against the floor (target %.2fx). Peak memory of one conversion\n"
                "against the picture's stored rows + %lld MB.\n\n",
                TimeTarget, MemoryAllowance / 1000000);
    std::printf("%-9s %9s %9s %7s %9s %7s %9s %9s %9s\n", "picture", "floor ms", "new ms",
                "ratio", "repl. ms", "ratio", "peak MB", "rows MB", "limit MB");
    for (const Sample& s : samples) {
        const auto best = [&](const std::string& Name) { return reporter.Best(Name + "/" + s.Label); };
        const double floor = best("Floor"), fresh = best("Convert"), replacing = best("ConvertReplacing");
        if (floor <= 0 || fresh <= 0 || replacing <= 0)
            continue; // filtered out on the command line
        const long long peak =
            tavrel::bench::PeakMemoryGrowth([&s] { tavrel::ConvertJpegToBmp(s.Jpeg, s.Bmp); });
        const long long rows = StoredRows(s);
        const long long limit = rows + MemoryAllowance;
        const auto mark = [](bool Met) { return Met ? ' ' : '!'; };
        std::printf("%-9s %9.1f %9.1f %6.3f%c %9.1f %6.3f%c %9.1f %9.1f %8.1f%c\n", s.Label.c_str(),
                    floor, fresh, fresh / floor, mark(fresh / floor <= TimeTarget), replacing,
                    replacing / floor, mark(replacing / floor <= TimeTarget), peak / 1e6, rows / 1e6,
                    limit / 1e6, mark(peak <= limit));
    }
    std::printf("(! = target missed)\n");
    benchmark::Shutdown();
    return 0;
}
