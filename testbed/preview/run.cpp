// The game process of vardsnow-preview: the game, the host, the settings
// component, the plug-in and the modules, loaded as a phone loads them, the
// frames, and the pictures written into descriptors the parent holds.
#include "run.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "outputfile.h"
#include "plot.h"
#include "testbed_game.h"
#include "tolvane_testbed.h"
#include "vardsnow/look.h"
#include "vardsnow/snow.h"
#include "zorv_testbed.h"

namespace {

int Refuse(const std::string& message) {
    fprintf(stderr, "vardsnow-preview: %s\n", message.c_str());
    return 2;
}

std::string ValueList(const TolvaneEntry& entry) {
    std::string list;
    for (int v = entry.minimum; v <= entry.maximum; ++v) {
        const char* text = TolvaneValueText(&entry, v);
        if (!list.empty()) list += ", ";
        list += std::string("\"") + (text != nullptr ? text : "?") + "\"";
    }
    return list;
}

// The plug-in's density entry and the key under which the host keeps its
// level: the plug-in's published names.
const char* const kDensityTitle = "Snow Density";
const char* const kDensityKey = "SNWDNS";

// Every entry of the settings screen, page by page, in the order added.
std::vector<TolvaneEntry> AllEntries() {
    std::vector<TolvaneEntry> all(static_cast<size_t>(TolvaneAllEntries(nullptr, 0)));
    TolvaneAllEntries(all.data(), static_cast<int>(all.size()));
    return all;
}

// Every entry of the settings screen with its values, as registered.
void ListSettings() {
    const std::vector<TolvaneEntry> all = AllEntries();
    printf("settings %zu on the settings screen; choose with --set \"TITLE=VALUE\":\n", all.size());
    for (const TolvaneEntry& e : all) {
        const char* now = TolvaneValueText(&e, e.value);
        printf("  %-14s %s (now %s)\n", e.title, ValueList(e).c_str(), now != nullptr ? now : "?");
    }
}

// The density in force after start-up and the choices: the entry's value,
// whether a level was stored, and the flakes the plug-in uses. A stored or
// unstored start keeps 75 % of the store (1500), whatever the entry shows.
// The plug-in's exported values, read from it after start-up and after
// every module's OnModLoad.
template <typename T>
T Read(void* plugin, const char* name, T otherwise) {
    const auto* p = static_cast<const T*>(dlsym(plugin, name));
    return p != nullptr ? *p : otherwise;
}

// Flakes in use as the plug-in will draw them: CurrentSnowFlakes within 0
// and the store's size.
int32_t FlakesInUse(void* plugin, int32_t raw) {
    const int32_t store = Read<void*>(plugin, "SnowFlakesArray", nullptr) != nullptr ? Read<int32_t>(plugin, "MaxSnowFlakes", 0) : 0;
    return raw < 0 ? 0 : (raw > store ? store : raw);
}

std::string FlakesText(void* plugin) {
    const int32_t raw = Read<int32_t>(plugin, "CurrentSnowFlakes", 0);
    const int32_t used = FlakesInUse(plugin, raw);
    std::string text = std::to_string(used) + " flakes";
    if (used != raw) {
        text += " (CurrentSnowFlakes is " + std::to_string(raw) + "; the plug-in draws at most the store's " +
                std::to_string(Read<int32_t>(plugin, "MaxSnowFlakes", 0)) + " and never fewer than 0)";
    }
    return text;
}

void PrintDensity(void* plugin) {
    TolvaneEntry entry{};
    if (!TolvaneFindEntry(kDensityTitle, &entry)) {
        printf("setting  no settings screen entry \"%s\": %s\n", kDensityTitle, FlakesText(plugin).c_str());
        return;
    }
    const char* text = TolvaneValueText(&entry, entry.value);
    int32_t stored = 0;
    const bool kept = ZorvStoredInt(kDensityKey, &stored);
    printf("setting  %s = %s%s: %s\n", kDensityTitle, kept ? (text != nullptr ? text : "?") : "none stored",
           kept ? "" : (std::string(" (the entry shows ") + (text != nullptr ? text : "?") + ")").c_str(),
           FlakesText(plugin).c_str());
    if (!kept || stored == 2) {
        printf("setting  \"High\" has two densities: with no level stored, or level 2 stored, the plug-in starts "
               "at 75 %% of the store (1500 of 2000 flakes); chosen on the screen, \"High\" is 70 %% (1400)\n");
    }
}

// The batch size in force and where it comes from.
void PrintBatches(const PreviewOptions& o, int32_t fromModules) {
    const int32_t largest = kMaxFlakesPerBatch;
    if (o.flakesPerBatch != 0) {
        std::string text = "batches  --flakes-per-batch " + std::to_string(o.flakesPerBatch) + ": ";
        text += o.flakesPerBatch > largest ? "the plug-in takes " + std::to_string(largest) : "up to " + std::to_string(o.flakesPerBatch);
        text += " flakes per game batch";
        if (fromModules != 0) text += " (a module had set " + std::to_string(fromModules) + "; the option overrides it)";
        printf("%s\n", text.c_str());
    } else if (fromModules != 0) {
        const int32_t inForce = fromModules > largest ? largest : fromModules;
        printf("batches  %s, as a module set SnowFlakesPerBatch = %d\n",
               inForce >= 1 ? ("up to " + std::to_string(inForce) + " flakes per game batch").c_str()
                            : "one flake per game batch",
               fromModules);
    }
}

// The look asked for (--look-preset, then each --look over it; with keys
// only, over the look in force), set through the plug-in's VardSnowSetLook;
// then the look in force as the plug-in gives it back. False when the
// plug-in refused it or has no look while one was asked for.
bool ApplyLook(void* plugin, const PreviewOptions& o, VardSnowLook& inForce) {
    using SetFn = int (*)(const VardSnowLook*);
    using GetFn = int (*)(VardSnowLook*);
    const auto set = reinterpret_cast<SetFn>(dlsym(plugin, "VardSnowSetLook"));
    const auto get = reinterpret_cast<GetFn>(dlsym(plugin, "VardSnowGetLook"));
    const bool asked = !o.lookPreset.empty() || !o.look.empty();
    inForce = kVardSnowLookNone;
    if (set == nullptr || get == nullptr) {
        if (asked) Refuse("--look: this plug-in has no look (VardSnowSetLook came with VardSnow 1.2)");
        return !asked;
    }
    get(&inForce);
    if (!asked) return true;
    VardSnowLook look = inForce;
    for (const VardSnowLookPreset& p : kVardSnowLookPresets) {
        if (o.lookPreset == p.name) look = *p.look;  // the options give the preset's own spelling
    }
    for (const auto& [k, v] : o.look) VardSnowLookSet(look, k, v);
    if (set(&look) != 0) {
        Refuse("--look: the plug-in refused the look (its log line above says why)");
        return false;
    }
    get(&inForce);
    return true;
}

// The look in force, knob by knob, as the plug-in gave it back.
void PrintLook(const VardSnowLook& look, const PreviewOptions& o) {
    std::string knobs;
    bool perVertex = false;
    for (int k = 0; k < kVardSnowLookKnobCount; ++k) {
        const float v = VardSnowLookGet(look, k);
        if (v == 0.0f) continue;
        char part[48];
        snprintf(part, sizeof part, "%s%s %g", knobs.empty() ? "" : ", ", kVardSnowLookKnobs[k].key, static_cast<double>(v));
        knobs += part;
        perVertex = perVertex || VardSnowLookNeedsVertices(k, v);
    }
    const std::string preset = o.lookPreset.empty() ? "" : " (preset " + o.lookPreset + (o.look.empty() ? ")" : ", keys over it)");
    printf("look     %s%s\n", knobs.empty() ? "none: VardSnow's own drawing" : knobs.c_str(), preset.c_str());
    if (perVertex) {
        printf("look     its sizes and fades need each flake's own vertices: batches of %d flakes, "
               "also where SnowFlakesPerBatch is below 1\n", kMaxFlakesPerBatch);
    }
}

// Chooses each value on the settings screen; a title or value the screen
// does not offer is refused with what it does offer.
bool ApplyChoices(const PreviewOptions& o) {
    for (const auto& [title, value] : o.choices) {
        TolvaneEntry entry{};
        if (!TolvaneFindEntry(title.c_str(), &entry)) {
            std::string titles;
            for (const TolvaneEntry& e : AllEntries()) titles += (titles.empty() ? "\"" : ", \"") + std::string(e.title) + "\"";
            Refuse("--set: the settings screen has no entry \"" + title + "\"; it has " +
                   (titles.empty() ? std::string("none") : titles));
            return false;
        }
        bool offered = false;
        for (int v = entry.minimum; v <= entry.maximum; ++v) {
            const char* text = TolvaneValueText(&entry, v);
            offered = offered || (text != nullptr && strcasecmp(text, value.c_str()) == 0);
        }
        if (!offered) {
            Refuse("--set: \"" + title + "\" has no value \"" + value + "\"; it takes " + ValueList(entry));
            return false;
        }
        if (!TolvaneChooseText(title.c_str(), value.c_str())) return false;
        if (title != kDensityTitle) printf("setting  %s = %s\n", title.c_str(), value.c_str());
    }
    return true;
}

// dlopen searches the library path for a name without a slash; a user who
// names a file in the current folder means that file.
std::string AsFilePath(const std::string& path) { return path.find('/') == std::string::npos ? "./" + path : path; }

// The flakes the plug-in moved in the frame just run (Snow x the flakes in
// use, as it counts them), and of those the ones whose centre is not in
// front of the camera.
void CountMoved(void* plugin, int64_t& moved, int64_t& notInFront) {
    const float intensity = Read<float>(plugin, "Snow", 0.0f);
    const int32_t inUse = FlakesInUse(plugin, Read<int32_t>(plugin, "CurrentSnowFlakes", 0));
    const float p = intensity * static_cast<float>(inUse);
    const double n = (static_cast<double>(inUse) < static_cast<double>(p) || p != p) ? inUse : static_cast<double>(p);
    moved = n > 0.0 ? static_cast<int64_t>(n) : 0;
    notInFront = 0;
    const auto* flakes = Read<const float*>(plugin, "SnowFlakesArray", nullptr);
    const RwMatrixTag& m = TestbedGameCameraMatrix()->m;
    for (int64_t k = 0; flakes != nullptr && k < moved; ++k) {
        const float* f = flakes + 5 * k;
        const float ahead = ((f[0] - m.pos.x) * m.up.x + (f[1] - m.pos.y) * m.up.y) + (f[2] - m.pos.z) * m.up.z;
        notInFront += ahead <= 0.0f ? 1 : 0;
    }
}

// The frames at the end of a run that the figures of what is seen take.
constexpr long kFiguresFrames = 30;

struct Spread {
    double median, maximum;
};

Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) return Spread{0.0, 0.0};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    return Spread{median, values.back()};
}

}  // namespace

int RunPreview(const PreviewOptions& o, const RunOutputs& outputs, RunProgress& progress) {
    ZorvSetStateDir(o.stateDir.c_str());
    TestbedGameState& game = *TestbedGame();
    game.record = false;
    game.weather = o.weather;
    game.timeStep = o.timeStep;
    game.underWater = o.underWater;
    game.camNoRain = o.noRain;
    game.drawCallCostNs = o.drawCallCostUs * 1000;
    game.vertexLimit = static_cast<unsigned>(o.engineVertexLimit);
    TestbedGameSetPictureSize(o.width, o.height);
    TestbedGameCameraOnPath(0.0f);

    ZorvPlugin loaded{};
    // The host has written why, on stderr.
    if (!ZorvLoadPlugin(AsFilePath(o.plugin).c_str(), &loaded)) return 1;
    const ModInfo& info = *loaded.info;
    printf("loaded   %s %s by %s\n", info.name, info.version, info.author);
    printf("record   id %s, version %u.%u.%u.%u, for %s\n", info.id, info.major, info.minor, info.patch, info.build,
           loaded.game != nullptr ? loaded.game : "any game");
    for (const std::string& path : o.modules) {
        ZorvPlugin module{};
        // The host has written why, on stderr.
        if (!ZorvLoadPlugin(AsFilePath(path).c_str(), &module)) return 1;
        printf("module   %s %s by %s\n", module.info->name, module.info->version, module.info->author);
    }
    if (o.listSettings) {
        ListSettings();
        PrintLookKeys(stdout);
        return 0;
    }
    if (!ApplyChoices(o)) return 2;
    VardSnowLook look{};
    if (!ApplyLook(loaded.handle, o, look)) return 2;
    PrintLook(look, o);
    PrintDensity(loaded.handle);
    auto* perBatch = static_cast<int32_t*>(dlsym(loaded.handle, "SnowFlakesPerBatch"));
    const int32_t fromModules = perBatch != nullptr ? *perBatch : 0;
    if (o.flakesPerBatch != 0) {
        if (perBatch == nullptr) return Refuse("--flakes-per-batch: this plug-in has no SnowFlakesPerBatch");
        *perBatch = static_cast<int32_t>(o.flakesPerBatch);
    }
    PrintBatches(o, fromModules);
    const uint32_t colour = Read<uint32_t>(loaded.handle, "rwRgbaWhite", 0xFFFFFFFFu);
    if (colour != 0xFFFFFFFFu) {
        printf("colour   rwRgbaWhite 0x%08x: red %u, green %u, blue %u (alpha %u changes nothing under the flakes' "
               "one/one blending)\n", colour, colour & 0xFFu, (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu, colour >> 24);
    }

    GifWriter gif;
    const int delay = std::max(2, static_cast<int>(static_cast<float>(o.gifEvery) * o.timeStep * 2.0f + 0.5f));
    if (!o.gif.empty() && !gif.Begin(outputs.gif, o.width, o.height, delay)) {
        return Refuse(o.gif + ": the GIF could not be started");
    }

    TestbedGameInit();
    const bool showProgress = isatty(fileno(stderr)) != 0;
    std::vector<double> hookMicros, flakes, transforms, draws, ends, bright;
    int64_t largestFlake = 0, mostLit = 0, refusedTransforms = 0;
    int64_t moved = 0, notInFront = 0;
    double frameSeconds = 0.0;
    for (long f = 0; f < o.frames; ++f) {
        progress.frame = f + 1;
        TestbedGameCameraOnPath(static_cast<float>(f) * o.timeStep);
        const auto start = std::chrono::steady_clock::now();
        TestbedGameFrame();
        frameSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        hookMicros.push_back(static_cast<double>(game.hookNanoseconds) / 1000.0);
        flakes.push_back(static_cast<double>(game.hookFlakes));
        transforms.push_back(static_cast<double>(game.hookTransforms));
        draws.push_back(static_cast<double>(game.hookDraws));
        ends.push_back(static_cast<double>(game.hookEnds));
        refusedTransforms += game.hookRefused;
        if (f + 1 == o.frames) CountMoved(loaded.handle, moved, notInFront);
        if (f + kFiguresFrames >= o.frames) {
            bright.push_back(static_cast<double>(game.hookFlakesBright));
            largestFlake = std::max(largestFlake, game.hookLargestFlake);
            mostLit = std::max(mostLit, game.hookLitPixels);
        }
        if (!o.gif.empty() && f % o.gifEvery == 0) {
            int w = 0, h = 0;
            if (!gif.AddFrame(TestbedGamePicture(&w, &h))) return Refuse(o.gif + ": writing the GIF failed");
        }
        if (showProgress && (f % 5 == 0 || f + 1 == o.frames)) {
            fprintf(stderr, "\rframe %ld/%ld, %.0f flakes", f + 1, o.frames, flakes.back());
            if (f + 1 == o.frames) fprintf(stderr, "\r\033[K");
        }
    }

    int w = 0, h = 0;
    const uint32_t* picture = TestbedGamePicture(&w, &h);
    if (!WritePng(outputs.png, picture, w, h)) return Refuse(o.png + ": writing failed: " + strerror(errno));
    if (!o.gif.empty() && !gif.Finish()) return Refuse(o.gif + ": writing failed: " + strerror(errno));
    progress.gifFrames = gif.Frames();
    const PlotMarks marks = MarksOf(hookMicros);
    if (!o.plot.empty()) {
        const int pw = 800, ph = 300;
        if (!WritePng(outputs.plot, PlotTimes(hookMicros, marks, pw, ph).data(), pw, ph)) {
            return Refuse(o.plot + ": writing failed: " + strerror(errno));
        }
        printf("plot     %s: hook time per frame, frames along x, 0 to %.1f us up y; median %.1f us (green), "
               "99th percentile %.1f us (red)\n", o.plot.c_str(), marks.largest * 1.05, marks.median, marks.p99);
    }

    const Spread drawn = SpreadOf(flakes), hook = SpreadOf(hookMicros);
    printf("frames   %ld at %dx%d, weather %.2f, time step %.2f%s%s\n", o.frames, w, h,
           static_cast<double>(o.weather), static_cast<double>(o.timeStep), o.noRain ? ", in a no-rain zone" : "",
           o.underWater > 0.0f ? ", under water" : "");
    if (o.engineVertexLimit > 0 || refusedTransforms > 0) {
        printf("engine   takes at most %ld vertices per transform: %lld transforms refused in the run; the last "
               "frame's batches held up to %lld flakes\n",
               o.engineVertexLimit > 0 ? o.engineVertexLimit : static_cast<long>(kTestbedMaxTransformVertices), static_cast<long long>(refusedTransforms),
               static_cast<long long>(game.hookLargestTransform / 6));
    }
    if (o.drawCallCostUs > 0) {
        printf("driver   each indexed draw costs an assumed %ld us of CPU (--draw-call-cost-us)\n", o.drawCallCostUs);
    }
    printf("flakes   drawn per frame: median %.0f, last %.0f, most %.0f; seen in the last frame "
           "(at least one pixel lit): %lld\n",
           drawn.median, flakes.back(), drawn.maximum, static_cast<long long>(game.hookFlakesSeen));
    printf("seen     over the last %zu frames: median %.0f flakes whose brightest pixel is at least 16 levels "
           "above the picture without snow; the largest flake lit %lld pixels as much; the snow changed at most "
           "%.1f %% of the picture\n",
           bright.size(), SpreadOf(bright).median, static_cast<long long>(largestFlake),
           100.0 * static_cast<double>(mostLit) / (static_cast<double>(w) * static_cast<double>(h)));
    const auto sent = static_cast<int64_t>(flakes.back());
    if (game.hookTransforms < moved) {
        // Batches: only flakes in front of the camera, and not faded out, are sent.
        // An engine that refused even one flake took none: those in front
        // were skipped, not faded out.
        const bool skipped = refusedTransforms > 0 && game.hookLargestTransform == 0;
        printf("flakes   last frame: moved %lld, sent %lld (%lld not in front, %lld %s)\n",
               static_cast<long long>(moved), static_cast<long long>(sent), static_cast<long long>(notInFront),
               static_cast<long long>(moved - sent - notInFront),
               skipped ? "skipped: the engine refused even one flake" : "faded out");
    } else {
        printf("flakes   last frame: moved %lld, sent %lld\n", static_cast<long long>(moved), static_cast<long long>(sent));
    }
    const float intensity = Read<float>(loaded.handle, "Snow", 0.0f);
    if (intensity == 0.0f) {
        printf("snow     intensity 0 at weather %.2f: snow falls only while the weather is above 0 and below 1, "
               "in full from 0.25 to 0.75\n", static_cast<double>(o.weather));
    }
    printf("calls    game calls per frame from the plug-in, median: %.0f transforms, %.0f indexed draws, %.0f ends\n",
           SpreadOf(transforms).median, SpreadOf(draws).median, SpreadOf(ends).median);
    printf("plug-in  time per frame in its RenderRainStreaks hook, the game's calls included: median %.1f us, max %.1f us\n",
           hook.median,
           hook.maximum);
    printf("speed    %.1f frames per second (world, plug-in and rasterising; files not counted)\n",
           frameSeconds > 0.0 ? static_cast<double>(o.frames) / frameSeconds : 0.0);
    return 0;
}
