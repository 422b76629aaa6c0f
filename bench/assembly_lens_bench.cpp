// Loading the example assembly and lens files, and the table queries hosts call per move.
#include <benchmark/benchmark.h>

#include <TARVIXsettings.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "memory_stream.h"

namespace {

std::string ExamplePath(const char* name) {
    return std::string(TARVIX_SOURCE_DIR) + "/examples/" + name;
}

std::string ReadExample(const char* name) {
    std::ifstream in(ExamplePath(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void BM_AssemblyLoadFile(benchmark::State& state) {
    const std::string path = ExamplePath("head.asm");
    CTarvixAssembly a;
    for (auto _ : state) {
        void* file = dyn_fopen(path.c_str(), "rb");
        a.Load(file);
        dyn_fclose(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(ReadExample("head.asm").size()));
}
BENCHMARK(BM_AssemblyLoadFile);

void BM_AssemblyLoadCallbacks(benchmark::State& state) {
    tarvix_test::MemoryStream stream(ReadExample("head.asm"));
    CTarvixAssembly a;
    for (auto _ : state) {
        stream.Rewind();
        a.Load(stream.handle());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(stream.data().size()));
}
BENCHMARK(BM_AssemblyLoadCallbacks);

void BM_LensLoadFile(benchmark::State& state) {
    const std::string path = ExamplePath("zoom-24-70.lens");
    CTarvixLens lens;
    for (auto _ : state) {
        void* file = dyn_fopen(path.c_str(), "rb");
        lens.Load(static_cast<FILE*>(file));
        dyn_fclose(file);
    }
}
BENCHMARK(BM_LensLoadFile);

// The queries walk their unsorted list; the argument is the list's length.
void BM_Value2FStop(benchmark::State& state) {
    std::string text;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        text += "iris_value=" + std::to_string(i * 10) + "," + std::to_string(1.4 + i) + "\n";
    tarvix_test::MemoryStream stream(text);
    CTarvixAssembly a;
    a.Load(stream.handle());
    double x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.Value2FStop(x));
        x = x > 10.0 * static_cast<double>(state.range(0)) ? 0 : x + 3.7;
    }
}
BENCHMARK(BM_Value2FStop)->Arg(7)->Arg(64);

void BM_GetDriveAngle(benchmark::State& state) {
    CTarvixLens::ZoomDrive zoom;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        zoom.AddMarker(24.0 + static_cast<double>(i), 2.0 * static_cast<double>(i));
    double f = 24;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zoom.GetDriveAngle(f));
        f = f > 24.0 + static_cast<double>(state.range(0)) ? 24 : f + 0.9;
    }
}
BENCHMARK(BM_GetDriveAngle)->Arg(5)->Arg(64);

} // namespace

BENCHMARK_MAIN();
