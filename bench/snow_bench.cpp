// Per-frame cost of the snow effect: the real plug-in in the testbed with the
// game's RenderWare calls recording nothing, against the bare motion
// arithmetic of the same flakes; and the cost of a whole preview frame
// (world, plug-in, software rasterising) at 1280 x 720, one thread.
//
//   cmake --preset release && cmake --build --preset release --target snow_bench
//   build/release/bin/snow_bench
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "snow/flakefield.h"
#include "testbed_game.h"
#include "zorv_testbed.h"

// Every heap allocation in the process, the plug-in's included.
namespace {
std::atomic<long> allocations{0};
}
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace {

constexpr int kFlakes = 2000;

struct Loaded {
    void* plugin = nullptr;
    int32_t* inUse = nullptr;
};

Loaded& Plugin() {
    static Loaded loaded = [] {
        Loaded l;
        ZorvPlugin p{};
        if (!ZorvLoadPlugin(VARDSNOW_PLUGIN, &p)) {
            fprintf(stderr, "snow_bench: %s\n", ZorvLastError());
            exit(1);
        }
        l.plugin = p.handle;
        l.inUse = static_cast<int32_t*>(dlsym(p.handle, "CurrentSnowFlakes"));
        TestbedGameInit();
        TestbedGame()->record = false;
        TestbedGame()->weather = 0.5f;
        *l.inUse = kFlakes;
        TestbedGameFrame();  // seeds the store and builds the template
        return l;
    }();
    return loaded;
}

void PlaceCamera(float x) { TestbedGameSetCamera({x, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}); }

void BM_AddSnowFrame(benchmark::State& state) {
    Plugin();
    PlaceCamera(0);
    const long before = allocations.load();
    for (auto _ : state) TestbedGameFrame();
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
    state.counters["ns_per_flake"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFlakes,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddSnowFrame);

void BM_FrameAfterCameraJump(benchmark::State& state) {
    Plugin();
    float x = 0;
    for (auto _ : state) {
        state.PauseTiming();
        x = x == 0 ? 10000.0f : 0.0f;
        PlaceCamera(x);
        state.ResumeTiming();
        TestbedGameFrame();
    }
}
BENCHMARK(BM_FrameAfterCameraJump);

void BM_BareMotion(benchmark::State& state) {
    std::vector<SnowFlake> flakes(kFlakes);
    float box[6];
    ComputeSnowBox({0, 0, 0}, box);
    SeedFlakes(flakes.data(), kFlakes, box);
    FlakeDrift drift;
    for (auto _ : state) {
        for (SnowFlake& f : flakes) MoveFlake(f, 1.0f, drift, box);
        benchmark::DoNotOptimize(flakes.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_flake"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFlakes,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareMotion);

// What vardsnow-preview does per frame at 1280 x 720 with 2000 flakes, the
// camera walking its path; "fps" is the figure to compare with 100.
void BM_PreviewFrame1280x720(benchmark::State& state) {
    Plugin();
    TestbedGameSetPictureSize(1280, 720);
    float t = 0.0f;
    double hookNanoseconds = 0.0;
    for (auto _ : state) {
        TestbedGameCameraOnPath(t);
        t += 1.0f;
        TestbedGameFrame();
        hookNanoseconds += static_cast<double>(TestbedGame()->hookNanoseconds);
    }
    TestbedGameSetPictureSize(0, 0);
    PlaceCamera(0);
    const auto frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["hook_us"] = benchmark::Counter(hookNanoseconds / frames / 1000.0);
    state.counters["flakes"] = benchmark::Counter(static_cast<double>(TestbedGame()->hookEnds));
}
BENCHMARK(BM_PreviewFrame1280x720)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
