#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "options.h"

#include "outputs.h"
#include "vardsnow/look.h"

namespace {

// A number is refused with white space before it as after it; strtol and
// strtof would take the one and not the other.
bool StartsWithSpace(const char* text) { return *text == ' ' || (*text >= '\t' && *text <= '\r'); }

bool ParseLong(const char* text, long lo, long hi, long& out) {
    if (StartsWithSpace(text)) return false;
    char* end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool ParseFloat(const char* text, float lo, float hi, float& out) {
    if (StartsWithSpace(text)) return false;
    char* end = nullptr;
    errno = 0;
    const float v = strtof(text, &end);
    if (*text == '\0' || *end != '\0' || errno != 0 || !std::isfinite(v) || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool ParseSize(const char* text, int& width, int& height) {
    long w = 0, h = 0;
    const char* x = strchr(text, 'x');
    if (x == nullptr) return false;
    const std::string left(text, x);
    if (!ParseLong(left.c_str(), 16, 4096, w) || !ParseLong(x + 1, 16, 4096, h)) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool Fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

// --look KEY=VALUE: a key of vardsnow/look.h spelled exactly as its table
// spells it (as the tuner's [Look] reads it), a number its knob takes.
bool ParseLook(const char* text, std::pair<int, float>& out, std::string& error) {
    const char* eq = strchr(text, '=');
    const std::string key = eq != nullptr ? std::string(text, eq) : std::string(text);
    for (int k = 0; k < kVardSnowLookKnobCount; ++k) {
        const VardSnowLookKnob& knob = kVardSnowLookKnobs[k];
        if (key != knob.key) continue;
        float v = 0.0f;
        if (eq == nullptr || !ParseFloat(eq + 1, -1.0e9f, 1.0e9f, v) || !VardSnowLookTakes(k, v)) {
            char range[96];
            snprintf(range, sizeof range, "%s=N with N from %g to %g%s", knob.key, static_cast<double>(knob.lo),
                     static_cast<double>(knob.hi), knob.zeroAllowed ? " (or 0)" : "");
            return Fail(error, std::string("--look: \"") + text + "\" is not " + range);
        }
        out = {k, v};
        return true;
    }
    std::string keys;
    for (const VardSnowLookKnob& knob : kVardSnowLookKnobs) keys += (keys.empty() ? "" : ", ") + std::string(knob.key);
    return Fail(error, "--look: \"" + key + "\" is no key of the look (keys are spelled exactly); the keys are " + keys);
}

}  // namespace

void PrintPreviewUsage(FILE* out, const PreviewOptions& d) {
    fprintf(out,
            "usage: vardsnow-preview [options]\n"
            "Loads the real libVardSnowMobile.so into the testbed game, as a phone would,\n"
            "walks the camera around the game's buildings and writes what it drew.\n"
            "\n"
            "  --frames N         frames to run, 1 to 100000 (default %ld)\n"
            "  --size WxH         picture size in pixels, 16 to 4096 a side (default %dx%d)\n"
            "  --png PATH         PNG of the last frame (default %s)\n"
            "  --gif PATH         also an animated GIF (default: none)\n"
            "                     a PNG's name ends in .png, a GIF's in .gif (any case), or has\n"
            "                     no extension\n"
            "  --gif-every K      every K-th frame into the GIF, 1 to 1000 (default %d)\n"
            "  --plot PATH        a PNG of the plug-in's hook time per frame: the times in blue,\n"
            "                     the median green, the 99th percentile red (default: none)\n"
            "  --set TITLE=VALUE  choose a value on the settings screen, as a player would,\n"
            "                     e.g. --set \"Snow Density=Very high\" or --set \"Draw Snow=Off\";\n"
            "                     --list-settings shows every title and its values;\n"
            "                     may be given more than once (default: the stored choices)\n"
            "  --weather F        the game's weather value, 0 to 1 (default %.2f; 0.25 to 0.75 is full snow)\n"
            "  --time-step F      the game's time step per frame, 0 to 10 (default %.2f; 1 is 1/50 s)\n"
            "  --under-water F    how far under water the camera is, 0 to 1; any value above 0\n"
            "                     stops the snow (default %.2f)\n"
            "  --no-rain          the camera stands in a no-rain zone (default: it does not)\n"
            "  --flakes-per-batch K  flakes the plug-in draws per game batch, 0 to 4096; 0 draws\n"
            "                     each flake as its own batch, above 256 the plug-in takes 256;\n"
            "                     given, 0 too, it overrides what a module set (default: not given)\n"
            "  --engine-vertex-limit N  the stand-in game refuses transforms of more than N\n"
            "                     vertices, 1 to 4096, as an engine with a smaller buffer would\n"
            "                     (default 0: its own 4096)\n"
            "  --draw-call-cost-us N  microseconds of CPU each of the game's indexed draws takes,\n"
            "                     0 to 10000: an assumed driver cost, not one measured here\n"
            "                     (published measurements of client-array draws on ARM OpenGL ES\n"
            "                     devices are tens of microseconds) (default 0)\n"
            "  --state-dir DIR    where the host keeps stored settings (default: a new\n"
            "                     temporary folder, removed at the end, so runs repeat)\n"
            "  --plugin PATH      the plug-in to load (default %s)\n"
            "  --module PATH      another module to load after the plug-in, as the host loads\n"
            "                     modules (its OnModLoad runs); may be given more than once\n"
            "  --look KEY=VALUE   a knob of the opt-in look, e.g. --look WindX=0.02; may be given\n"
            "                     more than once; the keys and their ranges are below, spelled\n"
            "                     exactly (a misspelt key is refused here, and not seen in the .ini)\n"
            "  --look-preset NAME the look's preset: none, gentle or blizzard; --look keys\n"
            "                     override its values (default: the look in force, VardSnow's own)\n"
            "  --list-settings    load the plug-in, list each settings title with its values as\n"
            "                     the plug-in registered them, and the look's keys, and stop\n"
            "  --help             this text\n"
            "Every option also takes the form --name=value.\n"
            "\n"
            "Exit status:\n"
            "  0    done: every output in place\n"
            "  1    the plug-in or a module could not be loaded; or the summary, the listing\n"
            "       or this text could not be written, or a setting chosen was not kept\n"
            "       (the outputs are in place)\n"
            "  2    refused before any work, before the first frame: an argument, a name, a\n"
            "       state folder, an output that is an input, a choice the screen lacks\n"
            "  3    the game process did not run to its end (a signal, a status of a\n"
            "       module's), or did not hand over a whole report; nothing replaced\n"
            "  4    after the run: an output is a file the game process had mapped by then;\n"
            "       nothing replaced\n"
            "  5    after the run: a picture could not be made, written or put in place\n"
            "       (no space, a place that changed during the run); nothing replaced\n"
            "  128+N  ended by interrupt N (INT, TERM or HUP), passed on; nothing replaced\n",
            d.frames, d.width, d.height, d.png.c_str(), d.gifEvery, static_cast<double>(d.weather),
            static_cast<double>(d.timeStep), static_cast<double>(d.underWater), d.plugin.c_str());
    fprintf(out, "\n");
    PrintLookKeys(out);
}

void PrintLookKeys(FILE* out) {
    fprintf(out, "look     keys of --look KEY=VALUE (and of the tuner's [Look] section), all 0 by default,\n"
                 "         spelled exactly as here: a misspelt key is not seen:\n");
    for (const VardSnowLookKnob& knob : kVardSnowLookKnobs) {
        fprintf(out, "  %-12s %g to %g%s\n", knob.key, static_cast<double>(knob.lo), static_cast<double>(knob.hi),
                knob.zeroAllowed ? " (or 0, meaning 1)" : "");
    }
    fprintf(out, "look     presets of --look-preset NAME:\n");
    for (const VardSnowLookPreset& p : kVardSnowLookPresets) {
        fprintf(out, "  %-9s", p.name);
        for (int k = 0; k < kVardSnowLookKnobCount; ++k) {
            fprintf(out, " %s %g", kVardSnowLookKnobs[k].key, static_cast<double>(VardSnowLookGet(*p.look, k)));
        }
        fprintf(out, "\n");
    }
}

bool ParsePreviewOptions(int argc, const char* const* argv, PreviewOptions& o, std::string& error) {
    bool gifEveryGiven = false;
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        // --name=value is --name value, split at the first "=".
        std::string joined;
        const bool hasJoined = arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos;
        if (hasJoined) {
            joined = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
        }
        const bool flag = arg == "--help" || arg == "-h" || arg == "--no-rain" || arg == "--list-settings";
        if (flag && hasJoined) return Fail(error, arg + " takes no value");
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        if (arg == "--no-rain") {
            o.noRain = true;
            continue;
        }
        if (arg == "--list-settings") {
            o.listSettings = true;
            continue;
        }
        const OutputRow* output = nullptr;  // one of the outputs' options
        for (const OutputRow& row : kOutputRows) {
            if (arg == row.option) output = &row;
        }
        static const char* const kWithValue[] = {"--frames", "--size",
                                                 "--gif-every", "--set", "--weather",  "--time-step",
                                                 "--under-water", "--state-dir", "--plugin", "--flakes-per-batch", "--module",
                                                 "--look", "--look-preset", "--draw-call-cost-us",
                                                 "--engine-vertex-limit"};
        bool known = output != nullptr;
        for (const char* name : kWithValue) known = known || arg == name;
        if (!known) {
            return Fail(error, "unknown argument \"" + arg + "\" (see --help)");
        }
        if (!hasJoined && k + 1 >= argc) {
            return Fail(error, arg + " needs a value (see --help)");
        }
        const char* value = hasJoined ? joined.c_str() : argv[++k];
        const std::string bad = arg + ": \"" + value + "\" is not ";
        long n = 0;
        if (arg == "--frames") {
            if (!ParseLong(value, 1, 100000, n)) return Fail(error, bad + "a number from 1 to 100000");
            o.frames = n;
        } else if (arg == "--size") {
            if (!ParseSize(value, o.width, o.height)) return Fail(error, bad + "WIDTHxHEIGHT, 16 to 4096 each");
        } else if (output != nullptr) {
            if (*value == '\0') return Fail(error, arg + " needs a file name");
            o.*output->name = value;
        } else if (arg == "--gif-every") {
            if (!ParseLong(value, 1, 1000, n)) return Fail(error, bad + "a number from 1 to 1000");
            o.gifEvery = static_cast<int>(n);
            gifEveryGiven = true;
        } else if (arg == "--set") {
            const char* eq = strchr(value, '=');
            if (eq == nullptr || eq == value || eq[1] == '\0') return Fail(error, bad + "TITLE=VALUE");
            o.choices.emplace_back(std::string(value, eq), std::string(eq + 1));
        } else if (arg == "--weather") {
            if (!ParseFloat(value, 0.0f, 1.0f, o.weather)) return Fail(error, bad + "a number from 0 to 1");
        } else if (arg == "--time-step") {
            if (!ParseFloat(value, 0.0f, 10.0f, o.timeStep)) return Fail(error, bad + "a number from 0 to 10");
        } else if (arg == "--under-water") {
            if (!ParseFloat(value, 0.0f, 1.0f, o.underWater)) return Fail(error, bad + "a number from 0 to 1");
        } else if (arg == "--module") {
            if (*value == '\0') return Fail(error, "--module needs a file name");
            o.modules.emplace_back(value);
        } else if (arg == "--flakes-per-batch") {
            if (!ParseLong(value, 0, 4096, n)) return Fail(error, bad + "a number from 0 to 4096");
            o.flakesPerBatch = n;
        } else if (arg == "--engine-vertex-limit") {
            if (!ParseLong(value, 0, 4096, n)) return Fail(error, bad + "a number from 0 to 4096");
            o.engineVertexLimit = n;
        } else if (arg == "--draw-call-cost-us") {
            if (!ParseLong(value, 0, 10000, n)) return Fail(error, bad + "a number from 0 to 10000");
            o.drawCallCostUs = n;
        } else if (arg == "--look") {
            std::pair<int, float> knob;
            if (!ParseLook(value, knob, error)) return false;
            o.look.push_back(knob);
        } else if (arg == "--look-preset") {
            bool found = false;
            // A preset's name is a value: any case will do.
            for (const VardSnowLookPreset& p : kVardSnowLookPresets) {
                if (strcasecmp(value, p.name) == 0) {
                    found = true;
                    o.lookPreset = p.name;
                }
            }
            if (!found) return Fail(error, bad + "a preset: none, gentle or blizzard");
        } else if (arg == "--state-dir") {
            if (*value == '\0') return Fail(error, "--state-dir needs a folder");
            o.stateDir = value;
        } else {
            if (*value == '\0') return Fail(error, "--plugin needs a file name");
            o.plugin = value;
        }
    }
    if (!o.gif.empty() || !gifEveryGiven) return true;
    return Fail(error, "--gif-every needs --gif (it says which frames go into the GIF)");
}
