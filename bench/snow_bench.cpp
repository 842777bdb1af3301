// Per-frame cost of the snow effect: the real plug-in in the testbed with the
// game's RenderWare calls recording nothing, in ordinary frames and after
// camera cuts; the bare motion of the same flakes, with the plug-in's wrap
// and with the plain one-extent-per-turn loops side by side; and the cost of a whole preview frame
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
    int32_t* perBatch = nullptr;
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
        l.perBatch = static_cast<int32_t*>(dlsym(p.handle, "SnowFlakesPerBatch"));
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

// The plug-in's own cost: the game's calls record nothing and draw nothing.
// range(0) is SnowFlakesPerBatch (0: per flake, 256: batched).
void BM_AddSnowFrame(benchmark::State& state) {
    *Plugin().perBatch = static_cast<int32_t>(state.range(0));
    PlaceCamera(0);
    const long before = allocations.load();
    for (auto _ : state) TestbedGameFrame();
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
    state.counters["ns_per_flake"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFlakes,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddSnowFrame)->Arg(0)->Arg(256);

// Every frame a camera cut of range(0) units along x, there and back.
void BM_FrameAfterCameraJump(benchmark::State& state) {
    *Plugin().perBatch = 0;
    const auto jump = static_cast<float>(state.range(0));
    float x = 0;
    for (auto _ : state) {
        state.PauseTiming();
        x = x == 0 ? jump : 0.0f;
        PlaceCamera(x);
        state.ResumeTiming();
        TestbedGameFrame();
    }
    PlaceCamera(0);
}
BENCHMARK(BM_FrameAfterCameraJump)->Arg(10000)->Arg(1000000);

// The rule as written, one turn per box extent: what a jump frame would cost
// without WrapAxis's binade steps.
float PlainLoopWrap(float v, float lo, float hi, float step, uint32_t, uint32_t) {
    while (!(v >= lo)) v = v + step;
    while (v > hi) v = v - step;
    return v;
}

// The motion of 2000 flakes alone, with the plug-in's wrap or the plain
// loops, after a camera cut of range(0) units along x (0: an ordinary frame).
template <WrapFn Wrap>
void BM_MotionAfterJump(benchmark::State& state) {
    std::vector<SnowFlake> flakes(kFlakes);
    const FieldBox box = ComputeFieldBox({0, 0, 0}, nullptr, 0.0f, 0.0f, 0.0f);
    const FieldBox there = ComputeFieldBox({static_cast<float>(state.range(0)), 0, 0}, nullptr, 0.0f, 0.0f, 0.0f);
    SeedFlakes(flakes.data(), kFlakes, box.face);
    FlakeDrift drift;
    bool away = false;
    for (auto _ : state) {
        away = !away;
        for (uint32_t k = 0; k < kFlakes; ++k) MoveFlake<Wrap>(flakes[k], 1.0f, drift, away ? there : box, k);
        benchmark::DoNotOptimize(flakes.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_flake"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFlakes,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_TEMPLATE(BM_MotionAfterJump, WrapAxis)->Arg(0)->Arg(10000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_MotionAfterJump, PlainLoopWrap)->Arg(0)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// What vardsnow-preview does per frame at 1280 x 720 with 2000 flakes, the
// camera walking its path; "fps" is the figure to compare with 100. With
// range(0) as SnowFlakesPerBatch: "hook_us" is the time in the plug-in's
// hook with the stand-in game's transforms (clipping, projecting), "calls"
// the game calls it made per frame.
void BM_PreviewFrame1280x720(benchmark::State& state) {
    *Plugin().perBatch = static_cast<int32_t>(state.range(0));
    TestbedGameSetPictureSize(1280, 720);
    float t = 0.0f;
    double hookNanoseconds = 0.0, calls = 0.0;
    for (auto _ : state) {
        TestbedGameCameraOnPath(t);
        t += 1.0f;
        TestbedGameFrame();
        const TestbedGameState& game = *TestbedGame();
        hookNanoseconds += static_cast<double>(game.hookNanoseconds);
        calls += static_cast<double>(game.hookTransforms + game.hookDraws + game.hookEnds);
    }
    TestbedGameSetPictureSize(0, 0);
    PlaceCamera(0);
    const auto frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["hook_us"] = benchmark::Counter(hookNanoseconds / frames / 1000.0);
    state.counters["flakes"] = benchmark::Counter(static_cast<double>(TestbedGame()->hookFlakes));
    state.counters["calls"] = benchmark::Counter(calls / frames);
    *Plugin().perBatch = 0;
}
BENCHMARK(BM_PreviewFrame1280x720)->Arg(0)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
