#include "summary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "figures.h"
#include "testbed_game.h"
#include "tolvane_testbed.h"
#include "zorv_testbed.h"

namespace {

// The engine refused transforms in the run and took none in the last frame,
// which sent nothing.
bool EngineStopped(const RunFigures& f, int64_t sent) {
    return sent == 0 && f.refusedTransforms > 0 && TestbedGame()->hookLargestTransform == 0;
}

// `v` with two decimals, or as many more as it takes to read back as the
// same float: 0.999 is not printed as 1.00, nor 0.000001 as 0.00.
std::string Digits(float v) {
    char text[64];
    for (int decimals = 2; decimals <= 12; ++decimals) {
        snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(v));
        if (strtof(text, nullptr) == v) return text;
    }
    snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

std::string FlakesText(void* plugin, const FlakeStore& store) {
    const int32_t raw = Read<int32_t>(plugin, "CurrentSnowFlakes", 0);
    const int32_t used = FlakesInUse(store, raw);
    std::string text = std::to_string(used) + " flakes";
    if (used != raw) {
        text += " (CurrentSnowFlakes is " + std::to_string(raw) + "; the plug-in draws at most the store's " +
                std::to_string(store.size) + " and never fewer than 0)";
    }
    return text;
}

// What stopped the snow when the last frame drew none: the first of the
// plug-in's own gates that holds, then the flakes in use, then the
// intensity and what set it.
std::string WhyNoSnow(void* plugin, const PreviewOptions& o, const FlakeStore& store, const RunFigures& f) {
    char text[200];
    if (Read<uint8_t>(plugin, "SnowVisible", 1) == 0) {
        return "SnowVisible is off (\"Draw Snow\" = Off, or a module wrote it): the plug-in neither updates nor draws snow";
    }
    if (store.size == 0) return "the plug-in has no flake store";
    if (o.noRain) return "the camera is in a no-rain zone (--no-rain)";
    if (o.underWater > 0.0f) return "the camera is under water (--under-water)";
    if (FlakesInUse(store, Read<int32_t>(plugin, "CurrentSnowFlakes", 0)) == 0) return "no flakes are in use (CurrentSnowFlakes)";
    const float intensity = Read<float>(plugin, "Snow", 0.0f);
    if (Read<float>(plugin, "TargetSnow", 1.0f) == 0.0f) {
        snprintf(text, sizeof text, "intensity %g: TargetSnow is 0 (a module wrote it, e.g. the tuner's "
                 "IntensityCeiling = 0), which selects the fade-out rule, here with TurnOffTime %g",
                 static_cast<double>(intensity), static_cast<double>(Read<float>(plugin, "TurnOffTime", 0.0f)));
        return text;
    }
    if (intensity == 0.0f) {
        snprintf(text, sizeof text, "intensity 0 at weather %s: snow falls only while the weather is above 0 and "
                 "below 1, in full from 0.25 to 0.75", Digits(o.weather).c_str());
        return text;
    }
    if (EngineStopped(f, 0)) {
        snprintf(text, sizeof text, "the engine refused every flake: %lld flakes in %lld transforms refused in "
                 "the run, none taken in the last frame", static_cast<long long>(f.refusedFlakes),
                 static_cast<long long>(f.refusedTransforms));
        return text;
    }
    return "no flake of the field was in view";
}

}  // namespace

// The density in force after start-up and the choices: the entry's value,
// whether a level was stored, and the flakes the plug-in uses. With no
// level stored, or level 2 ("High") stored, start-up gives 75 % of the
// store, while "High" chosen on the screen gives 70 %; any other stored
// level gives what the screen gives.
bool PrintDensity(void* plugin, const FlakeStore& store, bool chosen) {
    TolvaneEntry entry{};
    if (!TolvaneFindEntry(kVardSnowDensityTitle, &entry)) {
        printf("setting  no settings screen entry \"%s\": %s\n", kVardSnowDensityTitle, FlakesText(plugin, store).c_str());
        return true;
    }
    const char* text = TolvaneValueText(&entry, entry.value);
    int32_t stored = 0;
    const bool kept = ZorvStoredInt(kVardSnowDensityKey, &stored);
    // A choice is kept when the host's file holds it now: a full file
    // system, say, leaves the file as it was, or without one.
    const bool lost = chosen && (!kept || stored != entry.value);
    if (lost) {
        printf("setting  %s = %s, not kept: the host could not store it (its error above); %s\n", kVardSnowDensityTitle,
               text != nullptr ? text : "?", FlakesText(plugin, store).c_str());
    } else {
        printf("setting  %s = %s%s: %s\n", kVardSnowDensityTitle, kept ? (text != nullptr ? text : "?") : "none stored",
               kept ? "" : (std::string(" (the entry shows ") + (text != nullptr ? text : "?") + ")").c_str(),
               FlakesText(plugin, store).c_str());
    }
    if (!kept || stored == 2) {
        printf("setting  \"High\" has two densities: with no level stored, or level 2 stored, the plug-in starts "
               "at 75 %% of the store (%d of %d flakes); chosen on the screen, \"High\" is 70 %% (%d)\n",
               VardSnowStartFlakes(store.size), store.size, VardSnowDensityFlakes(store.size, 2));
    }
    return !lost;
}

// The batch size in force, said once, and where it comes from: the option,
// a module, or the look, whose sizes and fades need each flake's own
// vertices. Nothing is said for the default, one flake per batch.
void PrintBatches(const PreviewOptions& o, int32_t fromModules, int32_t asSet, bool lookNeedsVertices) {
    const int32_t size = VardSnowFlakesPerBatchInForce(asSet, lookNeedsVertices);
    std::string why;
    if (o.flakesPerBatch >= 0) {
        why = "--flakes-per-batch " + std::to_string(o.flakesPerBatch);
        if (fromModules != 0) why += " (a module had set " + std::to_string(fromModules) + "; the option overrides it)";
    } else if (fromModules != 0) {
        why = "a module set SnowFlakesPerBatch = " + std::to_string(fromModules);
    }
    if (size >= 1 && asSet < 1) {  // batches where SnowFlakesPerBatch asked for none: the look's
        why = "the look's sizes and fades need each flake's own vertices" +
              (why.empty() ? std::string() : ", though " + why);
    }
    if (why.empty()) return;
    const std::string what = size >= 1 ? "up to " + std::to_string(size) + " flakes per game batch" : "one flake per game batch";
    printf("batches  %s: %s%s\n", what.c_str(), why.c_str(),
           asSet > kMaxFlakesPerBatch ? (" (the plug-in takes at most " + std::to_string(kMaxFlakesPerBatch) + ")").c_str() : "");
}

// The look in force, knob by knob, as the plug-in gave it back; true when
// it needs each flake's own vertices.
bool PrintLook(const VardSnowLook& look, const PreviewOptions& o) {
    std::string knobs;
    for (int k = 0; k < kVardSnowLookKnobCount; ++k) {
        const float v = VardSnowLookGet(look, k);
        if (v == 0.0f) continue;
        char part[48];
        snprintf(part, sizeof part, "%s%s %g", knobs.empty() ? "" : ", ", kVardSnowLookKnobs[k].key, static_cast<double>(v));
        knobs += part;
    }
    const std::string preset = o.lookPreset.empty() ? "" : " (preset " + o.lookPreset + (o.look.empty() ? ")" : ", keys over it)");
    printf("look     %s%s\n", knobs.empty() ? "none: VardSnow's own drawing" : knobs.c_str(), preset.c_str());
    return VardSnowLookNeedsEachFlakesVertices(look);
}

void PrintSummary(const PreviewOptions& o, void* plugin, const FlakeStore& store, const RunFigures& f) {
    const TestbedGameState& game = *TestbedGame();
    int w = 0, h = 0;
    TestbedGamePicture(&w, &h);
    const Spread drawn = SpreadOf(f.flakes), hook = SpreadOf(f.hookMicros);
    printf("frames   %ld at %dx%d, weather %s, time step %s%s%s\n", o.frames, w, h, Digits(o.weather).c_str(),
           Digits(o.timeStep).c_str(), o.noRain ? ", in a no-rain zone" : "",
           o.underWater > 0.0f ? ", under water" : "");
    if (o.engineVertexLimit > 0 || f.refusedTransforms > 0) {
        printf("engine   takes at most %ld vertices per transform: %lld transforms refused in the run; the last "
               "frame's batches held up to %lld flakes\n",
               o.engineVertexLimit > 0 ? o.engineVertexLimit : static_cast<long>(kTestbedMaxTransformVertices),
               static_cast<long long>(f.refusedTransforms), static_cast<long long>(game.hookLargestTransform / 6));
    }
    if (o.drawCallCostUs > 0) {
        printf("driver   each indexed draw costs an assumed %ld us of CPU (--draw-call-cost-us)\n", o.drawCallCostUs);
    }
    printf("flakes   drawn per frame: median %.0f, last %.0f, most %.0f; seen in the last frame "
           "(at least one pixel lit): %lld\n",
           drawn.median, f.flakes.back(), drawn.maximum, static_cast<long long>(game.hookFlakesSeen));
    printf("seen     over the last %zu frames: median %.0f flakes whose brightest pixel is at least 16 levels "
           "above the picture without snow; the largest flake lit %lld pixels as much; the snow changed at most "
           "%.1f %% of the picture\n",
           f.bright.size(), SpreadOf(f.bright).median, static_cast<long long>(f.largestFlake),
           100.0 * static_cast<double>(f.mostLit) / (static_cast<double>(w) * static_cast<double>(h)));
    // Counted from what the game received (sent, refused) and from the
    // store: its records that changed in the last frame (moved), and of the
    // flakes the plug-in handled, those not in front of the camera.
    const auto sent = static_cast<int64_t>(f.flakes.back());
    // A refused batch goes again in halves, so only a refused single
    // flake is one the engine refused for good.
    const int64_t refused = game.hookRefusedSingles;
    std::string parts;
    const auto part = [&parts](int64_t n, const char* what) {
        if (n > 0) parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    if (game.hookTransforms < f.drawn) {
        // Batches: only flakes in front of the camera, and not faded out,
        // are sent; a refused batch goes again in halves, and a refused
        // single flake is skipped (flakebatch.cpp).
        const int64_t unsent = std::max<int64_t>(0, f.drawn - f.notInFront - sent - refused);
        part(f.notInFront, "not in front");
        part(refused, "refused by the engine");
        part(unsent, EngineStopped(f, sent) ? "in front, not sent: the engine refused every flake"
                     : f.fades             ? "faded out"
                                           : "in front, not sent");
    } else {
        part(refused, "refused by the engine");
    }
    printf("flakes   last frame: moved %lld, sent %lld%s\n", static_cast<long long>(f.moved),
           static_cast<long long>(sent), parts.empty() ? "" : (" (" + parts + ")").c_str());
    if (sent == 0) printf("snow     none drawn in the last frame: %s\n", WhyNoSnow(plugin, o, store, f).c_str());
    printf("calls    game calls per frame from the plug-in, median: %.0f transforms, %.0f indexed draws, %.0f ends\n",
           SpreadOf(f.transforms).median, SpreadOf(f.draws).median, SpreadOf(f.ends).median);
    printf("plug-in  time per frame in its RenderRainStreaks hook, the game's calls included: median %.1f us, max %.1f us\n",
           hook.median, hook.maximum);
    printf("speed    %.1f frames per second (world, plug-in and rasterising; files not counted)\n",
           f.frameSeconds > 0.0 ? static_cast<double>(o.frames) / f.frameSeconds : 0.0);
}

