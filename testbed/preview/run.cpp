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
#include "outputs.h"
#include "pictureformats.h"
#include "plot.h"
#include "pluginvalues.h"
#include "summary.h"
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

// A picture that could not be encoded after the frames: an output that
// could not be made (the preview's own status for that).
constexpr int kPictureFailed = 5;

std::string ValueList(const TolvaneEntry& entry) {
    std::string list;
    for (int v = entry.minimum; v <= entry.maximum; ++v) {
        const char* text = TolvaneValueText(&entry, v);
        if (!list.empty()) list += ", ";
        list += std::string("\"") + (text != nullptr ? text : "?") + "\"";
    }
    return list;
}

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
        if (title != kVardSnowDensityTitle) printf("setting  %s = %s\n", title.c_str(), value.c_str());
    }
    return true;
}

// dlopen searches the library path for a name without a slash; a user who
// names a file in the current folder means that file.
std::string AsFilePath(const std::string& path) { return path.find('/') == std::string::npos ? "./" + path : path; }

}  // namespace

// The last frame's flakes as the store shows them: the records that
// changed since `before` (moved); the flakes the plug-in handled, by
// vardsnow/snow.h's rule (drawn), none when it set no render state (it
// stops before its flakes at a gate, or with a box far out); and of those
// the ones whose centre is not in front of the camera, by its rule too.
void CountLastFrame(void* plugin, const FlakeStore& store, const std::vector<SnowFlake>& before, RunFigures& f) {
    f.moved = 0;
    f.notInFront = 0;
    for (size_t k = 0; k < before.size(); ++k) {
        if (memcmp(&store.flakes[k], &before[k], sizeof(SnowFlake)) != 0) ++f.moved;
    }
    f.drawn = TestbedGame()->hookStateSets == 0
                  ? 0
                  : VardSnowDrawnFlakes(Read<float>(plugin, "Snow", 0.0f),
                                        Read<int32_t>(plugin, "CurrentSnowFlakes", 0), store.size);
    const RwMatrixTag& m = TestbedGameCameraMatrix()->m;
    for (int32_t k = 0; k < f.drawn; ++k) {
        const SnowFlake& fl = store.flakes[k];
        f.notInFront += VardSnowFlakeInFront(VardSnowFlakeAhead(fl.x, fl.y, fl.z, m.pos, m.up)) ? 0 : 1;
    }
}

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
int ChooseAll(const PreviewOptions& o, void* plugin, const FlakeStore& store, RunReport& report, RunFigures& f) {
    if (!ApplyChoices(o)) return 2;
    VardSnowLook look{};
    if (!ApplyLook(plugin, o, look)) return 2;
    f.fades = VardSnowLookFades(look);
    const bool lookNeedsVertices = PrintLook(look, o);
    bool densityChosen = false;
    for (const auto& choice : o.choices) densityChosen = densityChosen || choice.first == kVardSnowDensityTitle;
    report.notKept = !PrintDensity(plugin, store, densityChosen);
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

namespace {

// The frames at the end of a run that the figures of what is seen take.
constexpr long kFiguresFrames = 30;

// Every frame, with the GIF's frames as they come. False when the GIF
// could not be encoded.
bool RunFrames(const PreviewOptions& o, void* plugin, const FlakeStore& store, GifWriter& gif, RunFigures& f,
               RunProgress& progress) {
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
        f.refusedFlakes += game.hookRefusedSingles;
        if (last) CountLastFrame(plugin, store, before, f);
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

// Says why a picture could not be encoded; false, for EncodePictures.
bool NotEncoded(const std::string& why) {
    fprintf(stderr, "vardsnow-preview: %s\n", why.c_str());
    return false;
}

// The last frame, the GIF and the plot as bytes for the report. False,
// said, when one could not be encoded.
bool EncodePictures(const PreviewOptions& o, GifWriter& gif, const RunFigures& f, RunReport& report) {
    int w = 0, h = 0;
    const uint32_t* picture = TestbedGamePicture(&w, &h);
    if (!EncodePng(picture, w, h, report.pictures[static_cast<int>(PictureKind::Png)])) {
        return NotEncoded(o.png + ": the PNG could not be encoded");
    }
    if (!o.gif.empty()) {
        if (!gif.Finish()) return NotEncoded(o.gif + ": the GIF could not be finished");
        report.pictures[static_cast<int>(PictureKind::Gif)] = gif.Bytes();
        report.gifFrames = gif.Frames();
    }
    if (!o.plot.empty()) {
        const int pw = kPlotWidth, ph = kPlotHeight;
        const Spread times = SpreadOf(f.hookMicros);
        if (!EncodePng(PlotTimes(f.hookMicros, times, pw, ph).data(), pw, ph, report.pictures[static_cast<int>(PictureKind::Plot)])) {
            return NotEncoded(o.plot + ": the plot could not be encoded");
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
    // What a module loaded is known now: an output that is one of those
    // files is refused before the first frame (the preview checks again
    // after the run, against what was mapped by then).
    std::vector<Output> outputs;
    for (const auto& [name, place] : o.outputPlaces) outputs.push_back(Output{nullptr, name, place});
    std::string mappedError;
    if (!OutputsAreNotMapped(outputs, report.mapped, mappedError)) return Refuse(mappedError);
    if (o.listSettings) {
        ListSettings();
        PrintLookKeys(stdout);
        return 0;
    }
    RunFigures figures;
    if (const int refused = ChooseAll(o, loaded.handle, store, report, figures)) return refused;

    GifWriter gif;
    const int delay = std::max(2, static_cast<int>(static_cast<float>(o.gifEvery) * o.timeStep * 2.0f + 0.5f));
    if (!o.gif.empty() && !gif.Begin(o.width, o.height, delay)) return Refuse(o.gif + ": the GIF could not be started");
    if (!RunFrames(o, loaded.handle, store, gif, figures, progress)) {
        Refuse(o.gif + ": encoding the GIF failed");
        return kPictureFailed;
    }
    AddMappedFiles(report.mapped);
    if (!EncodePictures(o, gif, figures, report)) return kPictureFailed;
    PrintSummary(o, loaded.handle, store, figures);
    return 0;
}
