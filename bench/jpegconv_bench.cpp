// ConvertJpegToBmp against the floor (bare libjpeg decoding the same file to memory), on
// 12- and 24-megapixel photographs with 4:2:0 and 4:4:4 chroma. Prints the time ratio and the
// peak memory of one conversion against the picture's stored rows. Then, as a user meets them,
// in turns with the floor: the first conversion of a fresh process, and conversions 1.5 s apart
// in one process (no memory still warm from the one before).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "bench/support/jpeg_samples.h"
#include "bench/support/peak_memory.h"
#include "bench/support/reporter.h"
#include "jpegconv/convert.h"

namespace {

using tavrel::bench::Subsampling;

// One conversion of a run of its own, without switches.
void Convert(const std::string& Jpeg, const std::string& Bmp) {
    tavrel::ConversionRun run;
    tavrel::ConvertJpegToBmp(Jpeg, Bmp, run);
}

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

template <typename Work>
double Milliseconds(Work W) {
    const auto start = std::chrono::steady_clock::now();
    W();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs this program afresh for one piece of work ("--first convert IN OUT" or "--first floor
// IN") and returns the milliseconds it took inside that process.
double FirstInAProcess(const std::vector<std::string>& Args) {
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        std::vector<char*> argv{const_cast<char*>("/proc/self/exe"), const_cast<char*>("--first")};
        for (const std::string& a : Args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char text[64] = {};
    const ssize_t n = ::read(out[0], text, sizeof text - 1);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::atof(text) : -1;
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0 : Values[Values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--first") == 0) {
        const std::string what = argv[2];
        double ms = -1;
        if (what == "convert" && argc == 5) {
            std::remove(argv[4]);
            ms = Milliseconds([&] { Convert(argv[3], argv[4]); });
        } else if (what == "floor") {
            ms = Milliseconds([&] { benchmark::DoNotOptimize(tavrel::bench::DecodeToMemory(argv[3])); });
        }
        std::printf("%.3f\n", ms);
        return ms < 0 ? 1 : 0;
    }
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
                Convert(s.Jpeg, s.Bmp);
            }
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        // Over the previous output, as a preview replaces the last one: the file system's cost
        // of emptying the old file is part of the time.
        benchmark::RegisterBenchmark(("ConvertReplacing/" + s.Label).c_str(), [s](benchmark::State& state) {
            for (auto _ : state)
                Convert(s.Jpeg, s.Bmp);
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
            tavrel::bench::PeakMemoryGrowth([&s] { Convert(s.Jpeg, s.Bmp); });
        const long long rows = StoredRows(s);
        const long long limit = rows + MemoryAllowance;
        const auto mark = [](bool Met) { return Met ? ' ' : '!'; };
        std::printf("%-9s %9.1f %9.1f %6.3f%c %9.1f %6.3f%c %9.1f %9.1f %8.1f%c\n", s.Label.c_str(),
                    floor, fresh, fresh / floor, mark(fresh / floor <= TimeTarget), replacing,
                    replacing / floor, mark(replacing / floor <= TimeTarget), peak / 1e6, rows / 1e6,
                    limit / 1e6, mark(peak <= limit));
    }
    std::printf("(! = target missed)\n");

    // As a user meets them: each turn a fresh process converts once and another decodes once,
    // then in this process a conversion and a decode, each after 1.5 s of nothing.
    constexpr int Turns = 7;
    constexpr double FirstTarget = 1.1;
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); };
    std::printf("\nFirst in a process (target %.2fx) and 1.5 s apart in one process, medians of %d turns:\n",
                FirstTarget, Turns);
    std::printf("%-9s %9s %9s %7s %9s %9s %7s\n", "picture", "floor ms", "first ms", "ratio",
                "floor ms", "spaced ms", "ratio");
    for (const Sample& s : samples) {
        if (s.Sampling != Subsampling::Chroma420)
            continue;
        std::vector<double> firstFloor, first, firstRatio, spacedFloor, spaced, spacedRatio;
        for (int turn = 0; turn < Turns; ++turn) {
            firstFloor.push_back(FirstInAProcess({"floor", s.Jpeg}));
            first.push_back(FirstInAProcess({"convert", s.Jpeg, s.Bmp}));
            firstRatio.push_back(first.back() / firstFloor.back());
            pause();
            spacedFloor.push_back(Milliseconds([&] { benchmark::DoNotOptimize(tavrel::bench::DecodeToMemory(s.Jpeg)); }));
            pause();
            std::remove(s.Bmp.c_str());
            spaced.push_back(Milliseconds([&] { Convert(s.Jpeg, s.Bmp); }));
            spacedRatio.push_back(spaced.back() / spacedFloor.back());
        }
        const double ratio = Median(firstRatio);
        std::printf("%-9s %9.1f %9.1f %6.3f%c %9.1f %9.1f %6.3f\n", s.Label.c_str(), Median(firstFloor),
                    Median(first), ratio, ratio <= FirstTarget ? ' ' : '!', Median(spacedFloor),
                    Median(spaced), Median(spacedRatio));
    }
    benchmark::Shutdown();
    return 0;
}
