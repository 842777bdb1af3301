// The game process of vardsnow-preview: the game, the host, the settings
// component, the plug-in and the modules, loaded as a phone loads them, the
// frames, and the pictures encoded for the report (report.h). Nothing here
// writes a file of the preview's.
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

#include "figures.h"
#include "pictureformats.h"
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

// The plug-in's exported values, read from it after start-up and after
// every module's OnModLoad.
template <typename T>
T Read(void* plugin, const char* name, T otherwise) {
    const auto* p = static_cast<const T*>(dlsym(plugin, name));
    return p != nullptr ? *p : otherwise;
}

// The flake store as VardSnow made it, read right after its OnModLoad and
// before any other module's: a module may write MaxSnowFlakes or
// SnowFlakesArray later, and the summary trusts neither.
struct FlakeStore {
    const SnowFlake* flakes = nullptr;
    int32_t size = 0;  // records; 0 when there is no store
};

FlakeStore StoreOf(void* plugin) {
    FlakeStore store;
    store.flakes = Read<const SnowFlake*>(plugin, "SnowFlakesArray", nullptr);
    store.size = store.flakes != nullptr ? std::max(0, Read<int32_t>(plugin, "MaxSnowFlakes", 0)) : 0;
    return store;
}

// Flakes in use as the plug-in will draw them: CurrentSnowFlakes within 0
// and the store's size.
int32_t FlakesInUse(const FlakeStore& store, int32_t raw) { return raw < 0 ? 0 : std::min(raw, store.size); }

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

// The density in force after start-up and the choices: the entry's value,
// whether a level was stored, and the flakes the plug-in uses. With no
// level stored, or level 2 ("High") stored, start-up gives 75 % of the
// store, while "High" chosen on the screen gives 70 %; any other stored
// level gives what the screen gives.
void PrintDensity(void* plugin, const FlakeStore& store) {
    TolvaneEntry entry{};
    if (!TolvaneFindEntry(kDensityTitle, &entry)) {
        printf("setting  no settings screen entry \"%s\": %s\n", kDensityTitle, FlakesText(plugin, store).c_str());
        return;
    }
    const char* text = TolvaneValueText(&entry, entry.value);
    int32_t stored = 0;
    const bool kept = ZorvStoredInt(kDensityKey, &stored);
    printf("setting  %s = %s%s: %s\n", kDensityTitle, kept ? (text != nullptr ? text : "?") : "none stored",
           kept ? "" : (std::string(" (the entry shows ") + (text != nullptr ? text : "?") + ")").c_str(),
           FlakesText(plugin, store).c_str());
    if (!kept || stored == 2) {
        const float size = static_cast<float>(store.size);
        printf("setting  \"High\" has two densities: with no level stored, or level 2 stored, the plug-in starts "
               "at 75 %% of the store (%d of %d flakes); chosen on the screen, \"High\" is 70 %% (%d)\n",
               static_cast<int>(size * 0.75f), store.size, static_cast<int>(size * 0.7f));
    }
}

// The batch size in force, said once, and where it comes from: the option,
// a module, or the look, whose sizes and fades need each flake's own
// vertices. Nothing is said for the default, one flake per batch.
void PrintBatches(const PreviewOptions& o, int32_t fromModules, int32_t inForce, bool lookNeedsVertices) {
    int32_t size = std::min(inForce, kMaxFlakesPerBatch);
    std::string why;
    if (o.flakesPerBatch >= 0) {
        why = "--flakes-per-batch " + std::to_string(o.flakesPerBatch);
        if (fromModules != 0) why += " (a module had set " + std::to_string(fromModules) + "; the option overrides it)";
    } else if (fromModules != 0) {
        why = "a module set SnowFlakesPerBatch = " + std::to_string(fromModules);
    }
    if (size < 1 && lookNeedsVertices) {
        size = kMaxFlakesPerBatch;
        why = "the look's sizes and fades need each flake's own vertices" +
              (why.empty() ? std::string() : ", though " + why);
    }
    if (why.empty()) return;
    const std::string what = size >= 1 ? "up to " + std::to_string(size) + " flakes per game batch" : "one flake per game batch";
    printf("batches  %s: %s%s\n", what.c_str(), why.c_str(),
           inForce > kMaxFlakesPerBatch ? (" (the plug-in takes at most " + std::to_string(kMaxFlakesPerBatch) + ")").c_str() : "");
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

// The look in force, knob by knob, as the plug-in gave it back; true when
// it needs each flake's own vertices.
bool PrintLook(const VardSnowLook& look, const PreviewOptions& o) {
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
    return perVertex;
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

// The flakes the plug-in moved in the frame just run, as the store shows
// it: records that changed since `before`; and of those the ones whose
// centre is not in front of the camera.
void CountMoved(const FlakeStore& store, const std::vector<SnowFlake>& before, int64_t& moved, int64_t& notInFront) {
    moved = 0;
    notInFront = 0;
    const RwMatrixTag& m = TestbedGameCameraMatrix()->m;
    for (size_t k = 0; k < before.size(); ++k) {
        const SnowFlake& f = store.flakes[k];
        if (memcmp(&f, &before[k], sizeof f) == 0) continue;
        ++moved;
        const float ahead = ((f.x - m.pos.x) * m.up.x + (f.y - m.pos.y) * m.up.y) + (f.z - m.pos.z) * m.up.z;
        notInFront += ahead <= 0.0f ? 1 : 0;
    }
}

// The frames at the end of a run that the figures of what is seen take.
constexpr long kFiguresFrames = 30;

// What stopped the snow when the last frame drew none: the first of the
// plug-in's own gates that holds, then the flakes in use, then the
// intensity and what set it.
std::string WhyNoSnow(void* plugin, const PreviewOptions& o, const FlakeStore& store) {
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
        snprintf(text, sizeof text, "intensity 0 at weather %.2f: snow falls only while the weather is above 0 and "
                 "below 1, in full from 0.25 to 0.75", static_cast<double>(o.weather));
        return text;
    }
    return "no flake of the field was in view";
}

// The figures a run gathers frame by frame, for the summary and the plot.
struct RunFigures {
    std::vector<double> hookMicros, flakes, transforms, draws, ends, bright;
    int64_t largestFlake = 0, mostLit = 0, refusedTransforms = 0;
    int64_t moved = 0, notInFront = 0;
    double frameSeconds = 0.0;
};

void SetUpGame(const PreviewOptions& o) {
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
}

// The plug-in, then each module, as the host loads them; the store is read
// between the two. False when one could not be loaded (the host said why,
// on stderr).
bool LoadAll(const PreviewOptions& o, ZorvPlugin& loaded, FlakeStore& store) {
    if (!ZorvLoadPlugin(AsFilePath(o.plugin).c_str(), &loaded)) return false;
    store = StoreOf(loaded.handle);
    const ModInfo& info = *loaded.info;
    printf("loaded   %s %s by %s\n", info.name, info.version, info.author);
    printf("record   id %s, version %u.%u.%u.%u, for %s\n", info.id, info.major, info.minor, info.patch, info.build,
           loaded.game != nullptr ? loaded.game : "any game");
    for (const std::string& path : o.modules) {
        ZorvPlugin module{};
        if (!ZorvLoadPlugin(AsFilePath(path).c_str(), &module)) return false;
        printf("module   %s %s by %s\n", module.info->name, module.info->version, module.info->author);
    }
    return true;
}

// The settings, the look and the batch size asked for, each said as it is
// in force. The exit status when one is refused, else 0.
int ChooseAll(const PreviewOptions& o, void* plugin, const FlakeStore& store) {
    if (!ApplyChoices(o)) return 2;
    VardSnowLook look{};
    if (!ApplyLook(plugin, o, look)) return 2;
    const bool lookNeedsVertices = PrintLook(look, o);
    PrintDensity(plugin, store);
    auto* perBatch = static_cast<int32_t*>(dlsym(plugin, "SnowFlakesPerBatch"));
    const int32_t fromModules = perBatch != nullptr ? *perBatch : 0;
    if (o.flakesPerBatch >= 0) {
        if (perBatch == nullptr) return Refuse("--flakes-per-batch: this plug-in has no SnowFlakesPerBatch");
        *perBatch = static_cast<int32_t>(o.flakesPerBatch);
    }
    PrintBatches(o, fromModules, perBatch != nullptr ? *perBatch : 0, lookNeedsVertices);
    const uint32_t colour = Read<uint32_t>(plugin, "rwRgbaWhite", 0xFFFFFFFFu);
    if (colour != 0xFFFFFFFFu) {
        printf("colour   rwRgbaWhite 0x%08x: red %u, green %u, blue %u (alpha %u changes nothing under the flakes' "
               "one/one blending)\n", colour, colour & 0xFFu, (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu, colour >> 24);
    }
    return 0;
}

// Every frame, with the GIF's frames as they come. False when the GIF
// could not be encoded.
bool RunFrames(const PreviewOptions& o, const FlakeStore& store, GifWriter& gif, RunFigures& f, RunProgress& progress) {
    TestbedGameState& game = *TestbedGame();
    TestbedGameInit();
    const bool showProgress = isatty(fileno(stderr)) != 0;
    std::vector<SnowFlake> before;
    for (long k = 0; k < o.frames; ++k) {
        progress.frame = k + 1;
        const bool last = k + 1 == o.frames;
        if (last && store.size > 0) before.assign(store.flakes, store.flakes + store.size);
        TestbedGameCameraOnPath(static_cast<float>(k) * o.timeStep);
        const auto start = std::chrono::steady_clock::now();
        TestbedGameFrame();
        f.frameSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        f.hookMicros.push_back(static_cast<double>(game.hookNanoseconds) / 1000.0);
        f.flakes.push_back(static_cast<double>(game.hookFlakes));
        f.transforms.push_back(static_cast<double>(game.hookTransforms));
        f.draws.push_back(static_cast<double>(game.hookDraws));
        f.ends.push_back(static_cast<double>(game.hookEnds));
        f.refusedTransforms += game.hookRefused;
        if (last) CountMoved(store, before, f.moved, f.notInFront);
        if (k + kFiguresFrames >= o.frames) {
            f.bright.push_back(static_cast<double>(game.hookFlakesBright));
            f.largestFlake = std::max(f.largestFlake, game.hookLargestFlake);
            f.mostLit = std::max(f.mostLit, game.hookLitPixels);
        }
        if (!o.gif.empty() && k % o.gifEvery == 0) {
            int w = 0, h = 0;
            if (!gif.AddFrame(TestbedGamePicture(&w, &h))) return false;
        }
        if (showProgress && (k % 5 == 0 || last)) {
            fprintf(stderr, "\rframe %ld/%ld, %.0f flakes", k + 1, o.frames, f.flakes.back());
            if (last) fprintf(stderr, "\r\033[K");
        }
    }
    return true;
}

void PrintSummary(const PreviewOptions& o, void* plugin, const FlakeStore& store, const RunFigures& f) {
    const TestbedGameState& game = *TestbedGame();
    int w = 0, h = 0;
    TestbedGamePicture(&w, &h);
    const Spread drawn = SpreadOf(f.flakes), hook = SpreadOf(f.hookMicros);
    printf("frames   %ld at %dx%d, weather %.2f, time step %.2f%s%s\n", o.frames, w, h,
           static_cast<double>(o.weather), static_cast<double>(o.timeStep), o.noRain ? ", in a no-rain zone" : "",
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
    // Counted from what the game received (sent) and from the store's
    // records that changed in the last frame (moved).
    const auto sent = static_cast<int64_t>(f.flakes.back());
    if (game.hookTransforms < f.moved) {
        // Batches: only flakes in front of the camera, and not faded out, are
        // sent. An engine that refused even one flake took none: those in
        // front were skipped, not faded out.
        const bool skipped = f.refusedTransforms > 0 && game.hookLargestTransform == 0;
        printf("flakes   last frame: moved %lld, sent %lld (%lld not in front, %lld %s)\n",
               static_cast<long long>(f.moved), static_cast<long long>(sent), static_cast<long long>(f.notInFront),
               static_cast<long long>(f.moved - sent - f.notInFront),
               skipped ? "skipped: the engine refused even one flake" : "faded out");
    } else {
        printf("flakes   last frame: moved %lld, sent %lld\n", static_cast<long long>(f.moved), static_cast<long long>(sent));
    }
    if (sent == 0) printf("snow     none drawn in the last frame: %s\n", WhyNoSnow(plugin, o, store).c_str());
    printf("calls    game calls per frame from the plug-in, median: %.0f transforms, %.0f indexed draws, %.0f ends\n",
           SpreadOf(f.transforms).median, SpreadOf(f.draws).median, SpreadOf(f.ends).median);
    printf("plug-in  time per frame in its RenderRainStreaks hook, the game's calls included: median %.1f us, max %.1f us\n",
           hook.median, hook.maximum);
    printf("speed    %.1f frames per second (world, plug-in and rasterising; files not counted)\n",
           f.frameSeconds > 0.0 ? static_cast<double>(o.frames) / f.frameSeconds : 0.0);
}

// The last frame, the GIF and the plot as bytes for the report. False,
// said, when one could not be encoded.
bool EncodePictures(const PreviewOptions& o, GifWriter& gif, const RunFigures& f, RunReport& report) {
    int w = 0, h = 0;
    const uint32_t* picture = TestbedGamePicture(&w, &h);
    if (!EncodePng(picture, w, h, report.pictures[static_cast<int>(PictureKind::Png)])) {
        return Refuse(o.png + ": the PNG could not be encoded") == 0;
    }
    if (!o.gif.empty()) {
        if (!gif.Finish()) return Refuse(o.gif + ": the GIF could not be finished") == 0;
        report.pictures[static_cast<int>(PictureKind::Gif)] = gif.Bytes();
        report.gifFrames = gif.Frames();
    }
    if (!o.plot.empty()) {
        const int pw = 800, ph = 300;
        const Spread times = SpreadOf(f.hookMicros);
        if (!EncodePng(PlotTimes(f.hookMicros, times, pw, ph).data(), pw, ph, report.pictures[static_cast<int>(PictureKind::Plot)])) {
            return Refuse(o.plot + ": the plot could not be encoded") == 0;
        }
        printf("plot     %s: hook time per frame, frames 1 to %ld along x, 0 to %.1f us up y; median %.1f us "
               "(green), 99th percentile %.1f us (red)\n", o.plot.c_str(), o.frames, PlotTop(times), times.median, times.p99);
    }
    return true;
}

}  // namespace

int RunPreview(const PreviewOptions& o, RunReport& report, RunProgress& progress) {
    SetUpGame(o);
    ZorvPlugin loaded{};
    FlakeStore store;
    if (!LoadAll(o, loaded, store)) return 1;
    AddMappedFiles(report.mapped);
    if (o.listSettings) {
        ListSettings();
        PrintLookKeys(stdout);
        return 0;
    }
    if (const int refused = ChooseAll(o, loaded.handle, store)) return refused;

    GifWriter gif;
    const int delay = std::max(2, static_cast<int>(static_cast<float>(o.gifEvery) * o.timeStep * 2.0f + 0.5f));
    if (!o.gif.empty() && !gif.Begin(o.width, o.height, delay)) return Refuse(o.gif + ": the GIF could not be started");
    RunFigures figures;
    if (!RunFrames(o, store, gif, figures, progress)) return Refuse(o.gif + ": encoding the GIF failed");
    AddMappedFiles(report.mapped);
    if (!EncodePictures(o, gif, figures, report)) return 2;
    PrintSummary(o, loaded.handle, store, figures);
    return 0;
}
