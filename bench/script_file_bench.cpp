// Saving and loading a 50 MB script of mixed kinds through Filvora file streams beside their
// floors: Load, in a fresh process, beside a plain read() of the file and as many ops allocated
// and linked with new, and from a callback stream over the same bytes in memory beside it;
// Save, in the process that holds the script, beside a plain write() of the same bytes.
#include <benchmark/benchmark.h>

#include <TARVIXsettings.h>

#include "bench_support.h"
#include "memory_stream.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using S = CTarvixScript;

constexpr std::size_t kTargetBytes = 50u * 1000 * 1000;
const char* const kPath = "/tmp/tarvix_script_bench.txt";
const char* const kSavePath = "/tmp/tarvix_script_bench_saved.txt";

// Ops in roughly the mix that a generated panorama has, with every other kind sprinkled in.
void AddMixedOp(S& script, std::mt19937& rng, unsigned i) {
    static const std::uint32_t kinds[] = {S::op_h_angle,
                                          S::op_v_angle,
                                          S::op_wait,
                                          S::op_wait_recover,
                                          S::op_preshoot,
                                          S::op_shoot,
                                          S::op_release,
                                          S::op_message,
                                          S::op_break,
                                          S::op_save_state,
                                          S::op_load_state,
                                          S::op_zoom_angle,
                                          S::op_exit,
                                          S::op_aperture,
                                          S::op_focus_pos,
                                          S::op_h_speed,
                                          S::op_v_speed,
                                          S::op_sync_preshoot,
                                          S::op_sync_shoot,
                                          S::op_sync_h_angle,
                                          S::op_sync_v_angle,
                                          S::op_sync_zoom_angle,
                                          S::op_sync_drive_angle,
                                          S::op_sync_out_h,
                                          S::op_sync_out_v,
                                          S::op_sync_out_zoom,
                                          S::op_sync_out_drive,
                                          S::op_sync_quickshot,
                                          S::op_sync_twister,
                                          S::op_sync_quickcolumn,
                                          S::op_drive_angle,
                                          S::op_set_int,
                                          S::op_set_real,
                                          S::op_push,
                                          S::op_pop,
                                          S::op_laserscan,
                                          S::op_wait_exposure,
                                          S::op_raw_cmd};
    static const std::uint32_t common[] = {S::op_h_angle, S::op_wait,     S::op_shoot,
                                           S::op_release, S::op_preshoot, S::op_message,
                                           S::op_v_angle};
    S::op* o = script.AddOp();
    o->kind = rng() % 4 == 0 ? kinds[rng() % 38] : common[rng() % 7];
    o->device = static_cast<std::int32_t>(rng() % 32);
    o->arg1.i = static_cast<std::int32_t>(rng() % 5000);
    o->arg2.i = static_cast<std::int32_t>(rng() % 100);
    o->arg3.i = static_cast<std::int32_t>(rng() % 100);
    o->arg4.i = static_cast<std::int32_t>(rng() % 100);
    auto angle = [&] { return static_cast<double>(rng() % 36000000) / 100000.0; };
    switch (o->kind) {
    case S::op_h_angle:
    case S::op_v_angle:
    case S::op_zoom_angle:
    case S::op_aperture:
    case S::op_h_speed:
    case S::op_v_speed:
    case S::op_drive_angle:
    case S::op_set_real:
        o->arg1.d = angle();
        break;
    case S::op_load_state:
        o->arg1.d = angle();
        o->arg2.d = angle();
        break;
    case S::op_sync_h_angle:
    case S::op_sync_v_angle:
    case S::op_sync_zoom_angle:
    case S::op_sync_drive_angle:
        o->arg2.d = angle();
        break;
    case S::op_sync_quickshot:
    case S::op_sync_quickcolumn:
    case S::op_laserscan:
        o->arg3.d = angle();
        break;
    case S::op_sync_twister:
        o->arg4.d = angle();
        break;
    default:
        break;
    }
    char text[32];
    switch (o->kind) {
    case S::op_message:
        std::snprintf(text, sizeof text, "%u/%u", i, i + 1000);
        break;
    case S::op_raw_cmd:
        std::snprintf(text, sizeof text, "G0 X%u", i % 1000);
        break;
    case S::op_set_int:
    case S::op_set_real:
    case S::op_push:
    case S::op_pop:
        std::snprintf(text, sizeof text, "%s", i % 2 ? "h_speed" : "v_speed");
        break;
    default:
        return;
    }
    script.SetOpMsg(o, text);
}

struct Source {
    S script;
    std::uint32_t ops = 0;
    std::size_t bytes = 0;
    std::size_t lines = 0;
    std::string saved; // the file's bytes, for the plain write
};

std::size_t FileSize(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

void SaveTo(S& script, const char* path) {
    void* out = dyn_fopen(path, "wb");
    script.Save(out);
    dyn_fclose(out);
}

std::string ReadAll(const char* path) {
    std::string data;
    std::FILE* f = std::fopen(path, "rb");
    char block[64 * 1024];
    for (std::size_t got; f != nullptr && (got = std::fread(block, 1, sizeof block, f)) > 0;)
        data.append(block, got);
    if (f != nullptr) std::fclose(f);
    return data;
}

// Built once: a sample of ops tells the bytes per line, the script is grown to the target size
// from that, and more ops are added should the saved file still fall short.
Source& BenchSource() {
    static Source* source = [] {
        auto* s = new Source;
        std::mt19937 rng(2024);
        unsigned i = 0;
        std::size_t ops = 100000;
        for (;;) {
            while (i < ops) AddMixedOp(s->script, rng, i++);
            SaveTo(s->script, kPath);
            std::size_t size = FileSize(kPath);
            if (size >= kTargetBytes) break;
            ops = static_cast<std::size_t>(static_cast<double>(kTargetBytes) * 1.001 * ops / size) +
                  1;
        }
        s->ops = s->script.GetOpCnt();
        s->bytes = FileSize(kPath);
        s->lines = s->ops + 2;
        s->saved = ReadAll(kPath);
        return s;
    }();
    return *source;
}

void SetCounters(benchmark::State& state, std::size_t bytes, std::size_t lines) {
    double n = static_cast<double>(state.iterations());
    state.counters["MB"] =
        benchmark::Counter(static_cast<double>(bytes) * n / 1e6, benchmark::Counter::kIsRate);
    state.counters["lines"] =
        benchmark::Counter(static_cast<double>(lines) * n, benchmark::Counter::kIsRate);
}

void PlainRead(benchmark::State& state) {
    Source& source = BenchSource();
    tarvix_bench::TimeInFreshProcess(state, [] { tarvix_bench::PlainReadFile(kPath); });
    SetCounters(state, source.bytes, source.lines);
}

// Load's floor: the file read with read(), and as many ops allocated and linked with new.
void LoadFloor(benchmark::State& state) {
    Source& source = BenchSource();
    tarvix_bench::TimeInFreshProcess(state, [&source] {
        tarvix_bench::PlainReadFile(kPath);
        benchmark::DoNotOptimize(tarvix_bench::AllocateAndLink(source.ops));
    });
    SetCounters(state, source.bytes, source.lines);
}

void Load(benchmark::State& state) {
    Source& source = BenchSource();
    S* script = nullptr;
    tarvix_bench::TimeInFreshProcess(
        state,
        [&script] {
            script = new S;
            void* in = dyn_fopen(kPath, "rb");
            script->Load(in, nullptr);
            dyn_fclose(in);
        },
        [&] { return script->GetOpCnt() == source.ops; });
    SetCounters(state, source.bytes, source.lines);
}

// The same bytes loaded from a callback stream over memory, as the tool loads what it has read:
// one callback a stream call, one call a byte, and no read window to take lines from.
void LoadFromCallbacks(benchmark::State& state) {
    Source& source = BenchSource();
    tarvix_test::MemoryStream stream(source.saved);
    S* script = nullptr;
    tarvix_bench::TimeInFreshProcess(
        state,
        [&] {
            stream.Rewind();
            script = new S;
            script->Load(stream.handle(), nullptr);
        },
        [&] { return script->GetOpCnt() == source.ops; });
    SetCounters(state, source.bytes, source.lines);
}

// Both writers start from no file: truncating the last run's 50 MB gives back its cached pages,
// which takes as long as writing a good part of them and varies with the system's load.
void RemoveSaved() {
    std::remove(kSavePath);
}

// Save's floor: the same bytes written with write(). Both writers run in the process that holds
// the script, as a host saves the script that it has built or loaded.
void PlainWrite(benchmark::State& state) {
    Source& source = BenchSource();
    tarvix_bench::TimeInThisProcess(
        state, RemoveSaved, [&source] { tarvix_bench::PlainWriteFile(kSavePath, source.saved); },
        [&source] { return FileSize(kSavePath) == source.bytes; });
    SetCounters(state, source.bytes, source.lines);
}

void Save(benchmark::State& state) {
    Source& source = BenchSource();
    tarvix_bench::TimeInThisProcess(
        state, RemoveSaved, [&source] { SaveTo(source.script, kSavePath); },
        [&source] { return FileSize(kSavePath) == source.bytes; });
    SetCounters(state, source.bytes, source.lines);
}

BENCHMARK(PlainRead)->Apply(tarvix_bench::FiveRuns);
BENCHMARK(LoadFloor)->Apply(tarvix_bench::FiveRuns);
BENCHMARK(Load)->Apply(tarvix_bench::FiveRuns);
BENCHMARK(LoadFromCallbacks)->Apply(tarvix_bench::FiveRuns);
BENCHMARK(PlainWrite)->Apply(tarvix_bench::FiveRuns);
BENCHMARK(Save)->Apply(tarvix_bench::FiveRuns);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Source& source = BenchSource();
    std::printf("script file: %zu bytes, %zu lines, %u ops\n", source.bytes, source.lines,
                source.ops);
    tarvix_bench::RatioReporter reporter({{"Load", "LoadFloor"},
                                          {"LoadFromCallbacks", "Load"},
                                          {"Save", "PlainWrite"},
                                          {"LoadFloor", "PlainRead"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::remove(kPath);
    std::remove(kSavePath);
    return 0;
}
