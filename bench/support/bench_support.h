// What the benchmarks share: the plain read() that file benchmarks are measured against, and a
// reporter that prints every benchmark's time as a multiple of such a floor.
#ifndef TARVIX_BENCH_SUPPORT_H
#define TARVIX_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tarvix_bench {

// Reads `path` with read() in 64 KiB blocks and counts its line feeds, so that every byte is
// looked at. Returns the bytes read.
inline std::size_t PlainReadFile(const char* path) {
    static char block[64 * 1024];
    int fd = ::open(path, O_RDONLY);
    std::size_t bytes = 0, lines = 0;
    ssize_t got;
    while (fd >= 0 && (got = ::read(fd, block, sizeof block)) > 0) {
        for (ssize_t i = 0; i < got; ++i) lines += block[i] == '\n';
        bytes += static_cast<std::size_t>(got);
    }
    if (fd >= 0) ::close(fd);
    benchmark::DoNotOptimize(lines);
    return bytes;
}

// Prints, once all have run, each benchmark's time as a multiple of the benchmark `floor`.
// With repetitions the fastest run stands for a benchmark (register a "min" statistic).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(std::string floor) : floor_(std::move(floor)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "min")
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto floor = times_.find(floor_);
        if (floor == times_.end()) return;
        for (const auto& [name, time] : times_)
            std::printf("%-24s %8.2fx %s\n", name.c_str(), time / floor->second, floor_.c_str());
    }

  private:
    std::string floor_;
    std::map<std::string, double> times_;
};

} // namespace tarvix_bench

#endif
