// What the benchmarks share: the floors that they are measured against (a plain read() or
// write() of a file, as many op records allocated and linked with plain new), timing in a
// process of its own, and a reporter that prints every figure beside its floor.
#ifndef TARVIX_BENCH_SUPPORT_H
#define TARVIX_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <TARVIXsettings.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/wait.h>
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

// Replaces the file at `path` by `data`, written with write() in 64 KiB blocks. Returns false
// when not all of it was written.
inline bool PlainWriteFile(const char* path, const std::string& data) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t put =
            ::write(fd, data.data() + done, std::min<std::size_t>(data.size() - done, 64 * 1024));
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    return ::close(fd) == 0 && done == data.size();
}

// The floor of every producer of ops: `ops` op records allocated with plain new and linked.
inline CTarvixScript::op* AllocateAndLink(std::uint32_t ops) {
    CTarvixScript::op* first = nullptr;
    CTarvixScript::op* last = nullptr;
    for (std::uint32_t i = 0; i < ops; ++i) {
        auto* o = new CTarvixScript::op{};
        o->kind = CTarvixScript::op_wait;
        if (last == nullptr)
            first = o;
        else
            last->next = o;
        last = o;
    }
    return first;
}

inline void Release(CTarvixScript::op* o) {
    while (o != nullptr) {
        CTarvixScript::op* next = o->next;
        delete o;
        o = next;
    }
}

// Runs `work` once in a child process and returns the seconds it took, or a negative number
// when it failed (`check`, run after the timing, returns false, or the child dies). The child's
// heap grows from pages it has never touched, as a fresh process's does: where a benchmark
// allocates as much as a large script, the page faults are part of what a host pays, and
// repetitions in one process would reuse freed memory and hide them.
template <class Work, class Check> double SecondsInFreshProcess(Work work, Check check) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
#if defined(__GLIBC__)
        ::malloc_trim(0); // what the parent has freed is not the child's to reuse
#endif
        auto start = std::chrono::steady_clock::now();
        work();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!check()) seconds = -1;
        bool sent = ::write(pipe_ends[1], &seconds, sizeof seconds) == sizeof seconds;
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    double seconds = -1;
    if (child < 0 || ::read(pipe_ends[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
    ::close(pipe_ends[0]);
    int status = 0;
    if (child > 0 &&
        (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0))
        seconds = -1;
    return seconds;
}

// One iteration per repetition, timed by SecondsInFreshProcess; register with UseManualTime().
template <class Work, class Check>
void TimeInFreshProcess(benchmark::State& state, Work work, Check check) {
    for (auto _ : state) {
        double seconds = SecondsInFreshProcess(work, check);
        if (seconds < 0) {
            state.SkipWithError("the timed child failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

template <class Work> void TimeInFreshProcess(benchmark::State& state, Work work) {
    TimeInFreshProcess(state, work, [] { return true; });
}

// One iteration per repetition in this process, `before` untimed ahead of each: for work on
// data that the process already holds, which a forked child would read through page tables
// copied at the fork (walking the 200 MB of a large script's ops that way takes three times as
// long as in the process that built them). Register with UseManualTime().
template <class Before, class Work, class Check>
void TimeInThisProcess(benchmark::State& state, Before before, Work work, Check check) {
    for (auto _ : state) {
        before();
        auto start = std::chrono::steady_clock::now();
        work();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!check()) {
            state.SkipWithError("the timed work failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// A figure timed by TimeInFreshProcess or TimeInThisProcess, five runs in milliseconds:
// BENCHMARK(name)->Apply(FiveRuns).
inline void FiveRuns(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
}

// On a shared machine the fastest of several repetitions is the fairest of each.
inline double Fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

// Prints, once all have run, each figure beside its floor: the fastest, the median and the
// slowest run of each (one per repetition), and the figure's fastest and median as multiples
// of the floor's.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    struct Pair {
        std::string figure;
        std::string floor;
    };
    RatioReporter(std::initializer_list<Pair> pairs) : pairs_(pairs) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %30s   %-26s %30s   %s\n", "figure", "fastest / median / slowest",
                    "floor", "fastest / median / slowest", "ratio of fastest, of medians");
        for (const Pair& pair : pairs_) {
            auto figure = times_.find(pair.figure);
            auto floor = times_.find(pair.floor);
            if (figure == times_.end() || floor == times_.end()) continue;
            Spread a = SpreadOf(figure->second), b = SpreadOf(floor->second);
            std::printf("%-28s %9.1f %9.1f %9.1f %s   %-26s %9.1f %9.1f %9.1f %s   %5.2fx %5.2fx\n",
                        pair.figure.c_str(), a.fastest, a.median, a.slowest, "ms",
                        pair.floor.c_str(), b.fastest, b.median, b.slowest, "ms",
                        a.fastest / b.fastest, a.median / b.median);
        }
    }

  private:
    struct Spread {
        double fastest, median, slowest;
    };
    // Times are in the unit each benchmark is registered with; all of ours use milliseconds.
    static Spread SpreadOf(std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return {times.front(), times[times.size() / 2], times.back()};
    }

    std::vector<Pair> pairs_;
    std::map<std::string, std::vector<double>> times_;
};

} // namespace tarvix_bench

#endif
