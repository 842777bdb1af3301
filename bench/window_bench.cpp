// The tuning window's pace: whole passes (input, a game frame in the game
// process, the game view, the panel) at 960 x 540 with the blizzard look
// at "Very high", panel shown, under SDL's dummy video driver; and the
// panel's own part of each pass (built and drawn), as a counter.
//
//   cmake --preset release && cmake --build --preset release --target window_bench
//   taskset -c 0 build/release/bin/window_bench      one core for both processes
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "tuningwindow.h"

namespace {

void BM_WindowPass(benchmark::State& state) {
    char folder[] = "/tmp/vardsnow-window-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    WindowOptions o;
    o.preview.plugin = VARDSNOW_PLUGIN;
    o.preview.lookPreset = "blizzard";
    o.preview.choices = {{"Snow Density", "Very high"}};
    o.preview.stateDir = std::string(folder) + "/state";
    o.stateDir = o.preview.stateDir;
    o.tunerIni = std::string(folder) + "/VardSnowTuner.ini";
    TuningWindow w;
    std::string error;
    if (!w.Open(o, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int k = 0; k < 30; ++k) w.Frame();  // the first frames build textures
    double panel = 0.0;
    for (auto _ : state) {
        w.Frame();
        panel += w.PanelMilliseconds();
    }
    const double passes = static_cast<double>(state.iterations());
    state.counters["frames_per_s"] = benchmark::Counter(passes, benchmark::Counter::kIsRate);
    state.counters["panel_ms"] = panel / passes;
    state.counters["seen"] = static_cast<double>(w.LastFrame().figures.seen);
    w.Close();
    std::string remove = std::string("rm -rf ") + folder;
    if (system(remove.c_str()) != 0) state.SkipWithError("could not remove the folder");
}
BENCHMARK(BM_WindowPass)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SDL_Quit();
    return 0;
}
