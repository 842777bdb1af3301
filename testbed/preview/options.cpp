/*
 * Turns the command line into a PreviewOptions and prints the help for it, both from one table of
 * rows. ParsePreviewOptions splits off an inline value, finds the argument's row by exact name and
 * passes the value to SetFrom, which reads it by the row's kind and stores it through the row's
 * pointer to member, or calls the row's own parse function. A failure comes back as false with a
 * message in the caller's string, and the first one ends the parsing. Knobs and presets of the
 * look are read from the tables of vardsnow/look.h, for parsing and help alike. Paths and settings
 * titles are only stored here, not looked up.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "options.h"

#include "vardsnow/look.h"

namespace {

// A number is refused with white space before it as after it; strtol and
// strtof would take the one and not the other.
bool StartsWithSpace(const char* text) { return *text == ' ' || (*text >= '\t' && *text <= '\r'); }

// Takes a whole decimal number from lo to hi, both ends included, and leaves `out` untouched on
// failure, so a caller's default survives a bad value.
bool ParseLong(const char* text, long lo, long hi, long& out) {
    if (StartsWithSpace(text)) return false;
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would otherwise refuse a good number.
    errno = 0;
    const long v = strtol(text, &end, 10);
    // Empty text needs its own test: strtol then leaves `end` at the terminator, which looks like
    // a complete read of 0. The test of *end refuses trailing text such as "12px", and errno
    // catches a number too big for a long, which strtol clamps to the nearest limit.
    if (*text == '\0' || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
    out = v;
    return true;
}

// The same contract as ParseLong for a fraction: the whole text must be the number, and `out`
// changes only on success.
bool ParseFloat(const char* text, float lo, float hi, float& out) {
    if (StartsWithSpace(text)) return false;
    char* end = nullptr;
    errno = 0;
    const float v = strtof(text, &end);
    // The isfinite test is what stops "nan": strtof accepts that word, and both range comparisons
    // are false for a NaN, so it would pass them.
    if (*text == '\0' || *end != '\0' || errno != 0 || !std::isfinite(v) || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Splits at the first "x": "960x540" gives "960" and "540". In "960x540x2" the right part is
// "540x2", which ParseLong refuses for its trailing text. An upper-case X is not a separator.
bool ParseSize(const char* text, int& width, int& height) {
    long w = 0, h = 0;
    const char* x = strchr(text, 'x');
    if (x == nullptr) return false;
    // The left number needs a string of its own, since ParseLong wants its text to end where the
    // number ends; the right one already ends with the argument.
    const std::string left(text, x);
    if (!ParseLong(left.c_str(), 16, 4096, w) || !ParseLong(x + 1, 16, 4096, h)) return false;
    // Both sides are stored only once both have passed, so a bad height cannot leave a new width
    // with the old height. The casts lose nothing, as 4096 is the upper limit.
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// Returns false so that a caller can set the message and leave in one statement. The message
// replaces whatever `error` held.
bool Fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

// --look KEY=VALUE: a key of vardsnow/look.h spelled exactly as its table
// spells it (as the tuner's [Look] reads it), a number its knob takes.
bool ParseLook(const char* text, std::pair<int, float>& out, std::string& error) {
    // Without an "=" the whole text counts as the key. A known key then gets the message with its
    // range, and an unknown one the list of keys, so the two mistakes are told apart.
    const char* eq = strchr(text, '=');
    const std::string key = eq != nullptr ? std::string(text, eq) : std::string(text);
    for (int k = 0; k < kVardSnowLookKnobCount; ++k) {
        const VardSnowLookKnob& knob = kVardSnowLookKnobs[k];
        if (key != knob.key) continue;
        float v = 0.0f;
        // The wide limits here only bound the parse; the knob's own rule is left to
        // VardSnowLookTakes. The order matters: `eq` is tested before it is used, and `v` is
        // filled before it is judged.
        if (eq == nullptr || !ParseFloat(eq + 1, -1.0e9f, 1.0e9f, v) || !VardSnowLookTakes(k, v)) {
            char range[96];
            snprintf(range, sizeof range, "%s=N with N from %g to %g%s", knob.key, static_cast<double>(knob.lo),
                     static_cast<double>(knob.hi), knob.zeroAllowed ? " (or 0)" : "");
            return Fail(error, std::string("--look: \"") + text + "\" is not " + range);
        }
        // The knob is kept as its index in kVardSnowLookKnobs, not by its key, so the index has
        // meaning only together with that table's order.
        out = {k, v};
        return true;
    }
    // Reached only when no key matched. The list is built from the table, so a new knob shows up
    // in the message by itself.
    std::string keys;
    for (const VardSnowLookKnob& knob : kVardSnowLookKnobs) keys += (keys.empty() ? "" : ", ") + std::string(knob.key);
    return Fail(error, "--look: \"" + key + "\" is no key of the look (keys are spelled exactly); the keys are " + keys);
}

// The presets' names as the help and the errors list them: "a, b or c".
std::string PresetNames() {
    // The separator goes before each name but the first, and is " or " before the last: with three
    // presets, p = 1 adds ", " and p = 2 adds " or ". With two there is only " or ".
    std::string names;
    for (int p = 0; p < kVardSnowLookPresetCount; ++p) {
        if (p > 0) names += p + 1 == kVardSnowLookPresetCount ? " or " : ", ";
        names += kVardSnowLookPresets[p].name;
    }
    return names;
}

// Two decimals for the defaults in the help: 0.5 shows as "0.50", where std::to_string would give
// "0.500000".
std::string Fixed2(float v) {
    char text[32];
    snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
    return text;
}

// ParseSize writes straight into the options, which is sound because it touches neither field
// unless both numbers are good.
bool ParseSizeOption(PreviewOptions& o, const char* value, const std::string& bad, std::string& error) {
    if (!ParseSize(value, o.width, o.height)) return Fail(error, bad + "WIDTHxHEIGHT, 16 to 4096 each");
    return true;
}

// Splits at the first "=", so a value may contain more of them but a title may not. Both parts
// must be non-empty. Repeated titles are all kept, in the order given; whether the settings screen
// has such a title is not decided here.
bool ParseChoice(PreviewOptions& o, const char* value, const std::string& bad, std::string& error) {
    const char* eq = strchr(value, '=');
    if (eq == nullptr || eq == value || eq[1] == '\0') return Fail(error, bad + "TITLE=VALUE");
    o.choices.emplace_back(std::string(value, eq), std::string(eq + 1));
    return true;
}

// The prepared start of a message goes unused, as ParseLook words its own errors. Each use
// appends, so the same knob given twice stays in the list twice, in order.
bool ParseLookOption(PreviewOptions& o, const char* value, const std::string&, std::string& error) {
    std::pair<int, float> knob;
    if (!ParseLook(value, knob, error)) return false;
    o.look.push_back(knob);
    return true;
}

bool ParsePreset(PreviewOptions& o, const char* value, const std::string& bad, std::string& error) {
    // A preset's name is a value: any case will do.
    for (const VardSnowLookPreset& p : kVardSnowLookPresets) {
        // The table's spelling is stored rather than the user's, so later code sees one form of
        // the name whatever case was typed.
        if (strcasecmp(value, p.name) == 0) {
            o.lookPreset = p.name;
            return true;
        }
    }
    return Fail(error, bad + "a preset: " + PresetNames());
}

// Builds the table behind both parsing and help. A row names its target field by pointer to
// member, so its kind and the pointer it fills must agree: SetFrom follows the pointer for that
// kind without a null test. Only kWhole has a choice, `whole` for a long or `wholeInt` for an int.
// The `shown` lambdas capture nothing, which is what lets them convert to plain function pointers.
std::vector<OptionRow> MakeRows() {
    using K = OptionKind;
    using O = PreviewOptions;
    // Fields a row leaves out keep the defaults of OptionRow: --png sets no `needs`, so an empty
    // value is answered with "a file name", while --state-dir asks for "a folder". Designated
    // initializers must follow the order in which the struct declares its members.
    return {
        {.option = "--frames", .kind = K::kWhole, .lo = 1, .hi = 100000, .whole = &O::frames,
         .help = "  --frames N         frames to run, 1 to 100000 (default {})\n",
         .shown = [](const O& d) { return std::to_string(d.frames); }},
        {.option = "--size", .kind = K::kCustom, .parse = ParseSizeOption,
         .help = "  --size WxH         picture size in pixels, 16 to 4096 a side (default {})\n",
         .shown = [](const O& d) { return std::to_string(d.width) + "x" + std::to_string(d.height); }},
        {.option = "--png", .kind = K::kOutput, .text = &O::png,
         .help = "  --png PATH         PNG of the last frame (default {})\n",
         .shown = [](const O& d) { return d.png; },
         .picture = PictureKind::Png, .extension = ".png", .what = "a PNG"},
        {.option = "--gif", .kind = K::kOutput, .text = &O::gif,
         .help = "  --gif PATH         also an animated GIF (default: none)\n"
                 "                     a PNG's name ends in .png, a GIF's in .gif (any case), or has\n"
                 "                     no extension\n",
         .picture = PictureKind::Gif, .extension = ".gif", .what = "a GIF"},
        {.option = "--gif-every", .kind = K::kWhole, .lo = 1, .hi = 1000, .wholeInt = &O::gifEvery,
         .help = "  --gif-every K      every K-th frame into the GIF, 1 to 1000 (default {})\n",
         .shown = [](const O& d) { return std::to_string(d.gifEvery); }},
        {.option = "--plot", .kind = K::kOutput, .text = &O::plot,
         .help = "  --plot PATH        a PNG of the plug-in's hook time per frame: the times in blue,\n"
                 "                     the median green, the 99th percentile red (default: none)\n",
         .picture = PictureKind::Plot, .extension = ".png", .what = "a plot (a PNG)"},
        {.option = "--set", .kind = K::kCustom, .parse = ParseChoice,
         .help = "  --set TITLE=VALUE  choose a value on the settings screen, as a player would,\n"
                 "                     e.g. --set \"Snow Density=Very high\" or --set \"Draw Snow=Off\";\n"
                 "                     --list-settings shows every title and its values;\n"
                 "                     may be given more than once (default: the stored choices)\n"},
        {.option = "--weather", .kind = K::kNumber, .lo = 0, .hi = 1, .number = &O::weather,
         .help = "  --weather F        the game's weather value, 0 to 1 (default {}; 0.25 to 0.75 is full snow)\n",
         .shown = [](const O& d) { return Fixed2(d.weather); }},
        {.option = "--time-step", .kind = K::kNumber, .lo = 0, .hi = 10, .number = &O::timeStep,
         .help = "  --time-step F      the game's time step per frame, 0 to 10 (default {}; 1 is 1/50 s)\n",
         .shown = [](const O& d) { return Fixed2(d.timeStep); }},
        {.option = "--under-water", .kind = K::kNumber, .lo = 0, .hi = 1, .number = &O::underWater,
         .help = "  --under-water F    how far under water the camera is, 0 to 1; any value above 0\n"
                 "                     stops the snow (default {})\n",
         .shown = [](const O& d) { return Fixed2(d.underWater); }},
        {.option = "--no-rain", .kind = K::kFlag, .flag = &O::noRain,
         .help = "  --no-rain          the camera stands in a no-rain zone (default: it does not)\n"},
        {.option = "--flakes-per-batch", .kind = K::kWhole, .lo = 0, .hi = 4096, .whole = &O::flakesPerBatch,
         .help = "  --flakes-per-batch K  flakes the plug-in draws per game batch, 0 to 4096; 0 draws\n"
                 "                     each flake as its own batch, above 256 the plug-in takes 256;\n"
                 "                     given, 0 too, it overrides what a module set (default: not given)\n"},
        {.option = "--engine-vertex-limit", .kind = K::kWhole, .lo = 0, .hi = 4096, .whole = &O::engineVertexLimit,
         .help = "  --engine-vertex-limit N  the stand-in game refuses transforms of more than N\n"
                 "                     vertices, 1 to 4096, as an engine with a smaller buffer would;\n"
                 "                     0 is its own 4096 (default {})\n",
         .shown = [](const O& d) { return std::to_string(d.engineVertexLimit); }},
        {.option = "--draw-call-cost-us", .kind = K::kWhole, .lo = 0, .hi = 10000, .whole = &O::drawCallCostUs,
         .help = "  --draw-call-cost-us N  microseconds of CPU each of the game's indexed draws takes,\n"
                 "                     0 to 10000: an assumed driver cost, not one measured here\n"
                 "                     (published measurements of client-array draws on ARM OpenGL ES\n"
                 "                     devices are tens of microseconds) (default {})\n",
         .shown = [](const O& d) { return std::to_string(d.drawCallCostUs); }},
        {.option = "--state-dir", .kind = K::kText, .text = &O::stateDir, .needs = "a folder",
         .help = "  --state-dir DIR    where the host keeps stored settings (default: a new\n"
                 "                     temporary folder, removed at the end, so runs repeat)\n"},
        {.option = "--plugin", .kind = K::kText, .text = &O::plugin,
         .help = "  --plugin PATH      the plug-in to load (default {})\n",
         .shown = [](const O& d) { return d.plugin; }},
        {.option = "--module", .kind = K::kList, .list = &O::modules,
         .help = "  --module PATH      another module to load after the plug-in, as the host loads\n"
                 "                     modules (its OnModLoad runs); may be given more than once\n"},
        {.option = "--look", .kind = K::kCustom, .parse = ParseLookOption,
         .help = "  --look KEY=VALUE   a knob of the opt-in look, e.g. --look WindX=0.02; may be given\n"
                 "                     more than once; the keys and their ranges are below, spelled\n"
                 "                     exactly (a misspelt key is refused here, and not seen in the .ini)\n"},
        {.option = "--look-preset", .kind = K::kCustom, .parse = ParsePreset,
         .help = "  --look-preset NAME the look's preset: {}; --look keys\n"
                 "                     override its values (default: the look in force, VardSnow's own)\n",
         .shown = [](const O&) { return PresetNames(); }},
        {.option = "--list-settings", .kind = K::kFlag, .flag = &O::listSettings,
         .help = "  --list-settings    load the plug-in, list each settings title with its values as\n"
                 "                     the plug-in registered them, and the look's keys, and stop\n"},
        {.option = "--help", .kind = K::kFlag, .flag = &O::help, .help = "  --help             this text\n"},
    };
}

// Matches the full name with its case, with no abbreviations; null means there is no such option.
// The pointer stays good after the return because the rows live in a static vector that is never
// changed.
const OptionRow* RowOf(const std::string& arg) {
    // The short form is mapped to the long name, so it needs no row and does not appear in the
    // help as one.
    if (arg == "-h") return RowOf("--help");
    for (const OptionRow& row : PreviewOptionRows()) {
        if (arg == row.option) return &row;
    }
    return nullptr;
}

// Reads `value` into the field `row` sets.
bool SetFrom(const OptionRow& row, PreviewOptions& o, const char* value, std::string& error) {
    // Made up front for all kinds, e.g. `--frames: "0" is not `, to which the range or a parse
    // function's own words are added.
    const std::string bad = std::string(row.option) + ": \"" + value + "\" is not ";
    char range[64];
    // %g keeps six significant digits: 100000 prints in full, but a bound of 1000000 would read
    // 1e+06.
    snprintf(range, sizeof range, "a number from %g to %g", row.lo, row.hi);
    switch (row.kind) {
        // Nothing is stored for a flag here; ParsePreviewOptions sets it and moves on before it
        // would call this function.
        case OptionKind::kFlag: return true;
        case OptionKind::kWhole: {
            long n = 0;
            if (!ParseLong(value, static_cast<long>(row.lo), static_cast<long>(row.hi), n)) return Fail(error, bad + range);
            // A row for an int field needs a range that fits an int, since the value is narrowed
            // after the range check and not tested again.
            if (row.whole != nullptr) o.*row.whole = n;
            else o.*row.wholeInt = static_cast<int>(n);
            return true;
        }
        case OptionKind::kNumber:
            // The field itself is the output argument; ParseFloat leaves it alone on failure, so
            // it holds either its former value or a checked one.
            if (!ParseFloat(value, static_cast<float>(row.lo), static_cast<float>(row.hi), o.*row.number)) {
                return Fail(error, bad + range);
            }
            return true;
        case OptionKind::kText:
        case OptionKind::kOutput:
        case OptionKind::kList:
            // An empty value can get this far, from --png= or from a quoted empty argument, and is
            // refused for these three kinds alike.
            if (*value == '\0') return Fail(error, std::string(row.option) + " needs " + row.needs);
            // A list grows with each use, while a text or output name is overwritten, so the last
            // one given wins. Either way the characters are copied, which the caller relies on:
            // `value` may point into a string that ends with its loop step.
            if (row.kind == OptionKind::kList) (o.*row.list).emplace_back(value);
            else o.*row.text = value;
            return true;
        case OptionKind::kCustom: return row.parse(o, value, bad, error);
    }
    return Fail(error, bad + "taken");
}

}  // namespace

// Built on the first call and shared from then on, so the row pointers that RowOf hands out stay
// valid.
const std::vector<OptionRow>& PreviewOptionRows() {
    static const std::vector<OptionRow> rows = MakeRows();
    return rows;
}

// The defaults shown are whatever `d` holds, so it should be a fresh PreviewOptions; one already
// filled from argv would show the user's values as defaults.
void PrintPreviewUsage(FILE* out, const PreviewOptions& d) {
    fprintf(out,
            "usage: vardsnow-preview [options]\n"
            "Loads the real libVardSnowMobile.so into the testbed game, as a phone would,\n"
            "walks the camera around the game's buildings and writes what it drew.\n"
            "\n");
    for (const OptionRow& row : PreviewOptionRows()) {
        std::string help = row.help;
        // Only the first "{}" of a row is replaced, so a help text can carry one. For --size it
        // becomes "960x540" with the defaults of PreviewOptions.
        const size_t at = help.find("{}");
        if (row.shown != nullptr && at != std::string::npos) help.replace(at, 2, row.shown(d));
        // fputs rather than fprintf, so a percent sign in a help text or in a default would be
        // printed as it is.
        fputs(help.c_str(), out);
    }
    fprintf(out,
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
            "  128+N  ended by interrupt N (INT, TERM or HUP), passed on; nothing replaced\n");
    fprintf(out, "\n");
    PrintLookKeys(out);
}

// Works from the look's tables alone, with no options needed, so it can be called apart from the
// full help.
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
        // Goes through the knobs by index and reads each one's value out of the preset's look, so
        // every preset line lists all knobs in the same order as the key list above it.
        for (int k = 0; k < kVardSnowLookKnobCount; ++k) {
            fprintf(out, " %s %g", kVardSnowLookKnobs[k].key, static_cast<double>(VardSnowLookGet(*p.look, k)));
        }
        fprintf(out, "\n");
    }
}

// Options are stored as they are read, so after a failure `o` still holds those that came before
// the bad argument. --help is a flag like the others and does not stop the loop: a bad argument
// after it still fails.
bool ParsePreviewOptions(int argc, const char* const* argv, PreviewOptions& o, std::string& error) {
    bool gifEveryGiven = false;
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        // --name=value is --name value, split at the first "=".
        std::string joined;
        // Only an argument that begins with "--" is split, so "-h=1" is looked up whole and
        // refused as unknown. Because the first "=" divides it, "--set=Draw Snow=Off" gives --set
        // the value "Draw Snow=Off", which ParseChoice then splits again.
        const bool hasJoined = arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos;
        if (hasJoined) {
            joined = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
        }
        // An argument without a row is refused: there is no fall-through.
        const OptionRow* row = RowOf(arg);
        if (row == nullptr) return Fail(error, "unknown argument \"" + arg + "\" (see --help)");
        if (row->kind == OptionKind::kFlag) {
            // Refused even when nothing follows the "=", since `hasJoined` records the sign itself
            // and not whether `joined` has text.
            if (hasJoined) return Fail(error, arg + " takes no value");
            o.*row->flag = true;
            continue;
        }
        if (!hasJoined && k + 1 >= argc) return Fail(error, arg + " needs a value (see --help)");
        // The increment consumes the next argument as the value, so the loop does not read it as
        // an option, even if it starts with a dash. The test before it guarantees that there is
        // one.
        const char* value = hasJoined ? joined.c_str() : argv[++k];
        if (!SetFrom(*row, o, value, error)) return false;
        // Recognises --gif-every by the field its row sets, not by name. The flag is needed
        // because the value cannot tell: "--gif-every 3" leaves the field at its default.
        gifEveryGiven = gifEveryGiven || row->wholeInt == &PreviewOptions::gifEvery;
    }
    // Checked after the loop, so --gif may come before or after --gif-every.
    if (!o.gif.empty() || !gifEveryGiven) return true;
    return Fail(error, "--gif-every needs --gif (it says which frames go into the GIF)");
}
