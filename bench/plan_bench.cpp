// Generating a large plan (360 columns x 180 rows, five exposures a tile, two passes) and a
// small one (about a thousand ops, as most hosts make), each beside the floor of allocating and
// linking as many op records with plain new; and how long the refusal of a plan too large for
// the machine takes.
#include <TARVIXsettings.h>

#include "bench_support.h"
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

using Op = CTarvixScript::op;

void LargePlan(CTarvixConfig& c) {
    c.assembly.horizontal_drive = 0;
    c.assembly.vertical_drive = 1;
    c.h_angle = 360;
    c.h_stopover_cnt = 360;
    c.v_l_angle = -89.5;
    c.v_h_angle = 89.5;
    c.v_stopover_cnt = 180;
    c.bracketing = 5;
    c.trigger_time = 0.5;
    c.repetitions = 1;
}

std::uint32_t LargePlanOps() {
    static const std::uint32_t ops = [] {
        CTarvixConfig c;
        LargePlan(c);
        c.ComputeOps(c.script);
        return c.script.GetOpCnt();
    }();
    return ops;
}

// Heap bytes in use, as the allocator counts them.
std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

void Generate(CTarvixConfig& c) {
    c.untouched = true;
    c.ComputeOps(c.script);
}

// Heap bytes per op that `build` leaves in use, measured once outside the timed loop.
template <class Build> double BytesPerOp(Build build, std::uint32_t ops) {
    std::size_t before = HeapInUse();
    auto undo = build();
    double bytes = static_cast<double>(HeapInUse() - before) / ops;
    undo();
    return bytes;
}

// Each run in a fresh process: a host that generates a plan this large pays for the pages its
// ops land on, and so does the floor.
void ComputeOps(benchmark::State& state) {
    CTarvixConfig c;
    LargePlan(c);
    std::uint32_t ops = LargePlanOps();
    tarvix_bench::TimeInFreshProcess(
        state, [&c] { Generate(c); }, [&c, ops] { return c.script.GetOpCnt() == ops; });
    state.counters["ops"] = ops;
    state.counters["bytes_per_op"] = BytesPerOp(
        [&c] {
            Generate(c);
            return [&c] { c.script.ClearOps(); };
        },
        ops);
}

// The floor: as many op records allocated with plain new and linked.
void PlainNewFloor(benchmark::State& state) {
    std::uint32_t ops = LargePlanOps();
    tarvix_bench::TimeInFreshProcess(
        state, [ops] { benchmark::DoNotOptimize(tarvix_bench::AllocateAndLink(ops)); });
    state.counters["ops"] = ops;
    state.counters["bytes_per_op"] = BytesPerOp(
        [ops] {
            Op* first = tarvix_bench::AllocateAndLink(ops);
            return [first] { tarvix_bench::Release(first); };
        },
        ops);
}

// 20 columns x 5 rows of ten ops a tile.
void SmallPlan(CTarvixConfig& c) {
    c.assembly.horizontal_drive = 0;
    c.assembly.vertical_drive = 1;
    c.h_stopover_cnt = 20;
    c.v_l_angle = -40;
    c.v_h_angle = 40;
    c.v_stopover_cnt = 5;
}

// In a loop, as a host regenerates: what a call costs beside its ops, such as asking the
// system for the memory left, shows against the floor.
void ComputeSmallPlan(benchmark::State& state) {
    CTarvixConfig c;
    SmallPlan(c);
    for (auto _ : state) Generate(c);
    state.counters["ops"] = c.script.GetOpCnt();
}

void PlainNewSmallFloor(benchmark::State& state) {
    CTarvixConfig c;
    SmallPlan(c);
    c.ComputeOps(c.script);
    const std::uint32_t ops = c.script.GetOpCnt();
    for (auto _ : state) tarvix_bench::Release(tarvix_bench::AllocateAndLink(ops));
    state.counters["ops"] = ops;
}

void Refusal(benchmark::State& state, bool columns) {
    CTarvixConfig c;
    c.assembly.horizontal_drive = 0;
    c.assembly.vertical_drive = 1;
    (columns ? c.h_stopover_cnt : c.v_stopover_cnt) = 0xFFFFFFFF;
    for (auto _ : state) {
        try {
            c.ComputeOps(c.script);
            state.SkipWithError("the plan was not refused");
        } catch (const std::bad_alloc&) {
        }
    }
}

void RefuseColumns(benchmark::State& state) {
    Refusal(state, true);
}
void RefuseRows(benchmark::State& state) {
    Refusal(state, false);
}

// The slowest refusal of rows: quickshot rows take eleven ops each, so the count visits
// the most rows before it passes the budget.
void RefuseQuickshotRows(benchmark::State& state) {
    CTarvixConfig c;
    c.assembly.horizontal_drive = 0;
    c.assembly.vertical_drive = 1;
    c.quickshot = true;
    c.v_stopover_cnt = 0xFFFFFFFF;
    for (auto _ : state) {
        try {
            c.ComputeOps(c.script);
            state.SkipWithError("the plan was not refused");
        } catch (const std::bad_alloc&) {
        }
    }
}

// A series of 2^32 - 1 exposures, counted exposure by exposure up to the budget.
void RefuseHugeSeries(benchmark::State& state) {
    CTarvixConfig c;
    c.assembly.horizontal_drive = 0;
    c.assembly.vertical_drive = 1;
    c.bracketing = 0xFFFFFFFF;
    for (auto _ : state) {
        try {
            c.ComputeOps(c.script);
            state.SkipWithError("the plan was not refused");
        } catch (const std::bad_alloc&) {
        }
    }
}

BENCHMARK(ComputeOps)->Apply(tarvix_bench::FiveRuns);
BENCHMARK(PlainNewFloor)->Apply(tarvix_bench::FiveRuns);
// Five repetitions each: the fastest is the figure (the reporter's ratios are for the figures
// in milliseconds).
BENCHMARK(ComputeSmallPlan)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainNewSmallFloor)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(RefuseColumns)->Unit(benchmark::kMicrosecond);
BENCHMARK(RefuseRows)->Unit(benchmark::kMillisecond);
BENCHMARK(RefuseQuickshotRows)->Unit(benchmark::kMillisecond);
BENCHMARK(RefuseHugeSeries)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tarvix_bench::RatioReporter reporter({{"ComputeOps", "PlainNewFloor"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
