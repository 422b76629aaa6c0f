// The configuration's hot calls: a parameter line, the typed setter and stack calls that a
// host makes while it executes a script, and a whole file written and read.
#include <benchmark/benchmark.h>

#include <TARVIXsettings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "memory_stream.h"

namespace {

const char* const kPath = "/tmp/tarvix_config_bench.cfg";

std::uint64_t CountBytes(void* user, const void*, std::uint64_t size) {
    *static_cast<std::uint64_t*>(user) += size;
    return size;
}

void BM_SetParameter(benchmark::State& state) {
    CTarvixConfig c;
    const char line[] = "  H-Angle = 180.5 // half a turn";
    char buffer[sizeof line];
    for (auto _ : state) {
        std::memcpy(buffer, line, sizeof line);
        benchmark::DoNotOptimize(c.SetParameter(buffer));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetParameter);

void BM_PushSetPop(benchmark::State& state) {
    CTarvixConfig c;
    for (auto _ : state) {
        c.PushParameter("h_speed");
        c.SetReal("h_speed", 0.5);
        c.PopParameter("h_speed");
    }
    benchmark::DoNotOptimize(c.h_speed);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushSetPop);

void BM_SaveToSink(benchmark::State& state) {
    CTarvixConfig c;
    std::uint64_t bytes = 0;
    dyn_callbacks cb{nullptr, &CountBytes, nullptr, nullptr};
    void* out = dyn_fopen_callbacks(&cb, &bytes);
    for (auto _ : state) c.Save(out);
    dyn_fclose(out);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SaveToSink);

std::string SavedFile() {
    CTarvixConfig c;
    tarvix_test::MemoryStream out;
    c.Save(out.handle());
    return out.data();
}

// A callback stream makes one call per byte and five per line for the end check.
void BM_LoadFromMemory(benchmark::State& state) {
    tarvix_test::MemoryStream in(SavedFile());
    for (auto _ : state) {
        in.Rewind();
        CTarvixConfig c;
        c.Load(in.handle());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.data().size()));
}
BENCHMARK(BM_LoadFromMemory);

void BM_LoadFromFile(benchmark::State& state) {
    const std::string text = SavedFile();
    void* out = dyn_fopen(kPath, "wb");
    dyn_fwrite(text.data(), text.size(), 1, out);
    dyn_fclose(out);
    for (auto _ : state) {
        void* in = dyn_fopen(kPath, "rb");
        CTarvixConfig c;
        c.Load(in);
        dyn_fclose(in);
    }
    std::remove(kPath);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadFromFile);

} // namespace

BENCHMARK_MAIN();
