// vardsnow-preview's command line.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "picturekind.h"

struct PreviewOptions {
    std::string plugin;
    long frames = 150;
    int width = 960;
    int height = 540;
    std::string png = "snow.png";
    std::string gif;  // none unless asked for
    std::string plot;  // --plot: the hook time per frame as a PNG; none unless asked for
    int gifEvery = 3;  // every K-th frame into the GIF
    std::vector<std::pair<std::string, std::string>> choices;  // --set title=value, in order
    float weather = 0.5f;
    float timeStep = 1.0f;
    float underWater = 0.0f;
    bool noRain = false;
    long flakesPerBatch = -1;  // written into the plug-in's SnowFlakesPerBatch after loading; -1: not given
    long drawCallCostUs = 0;  // µs of CPU the stand-in game spends in each indexed draw
    long engineVertexLimit = 0;  // vertices per transform the stand-in game takes; 0: its own 4096
    std::vector<std::string> modules;  // --module, loaded after the plug-in in this order
    std::string lookPreset;            // --look-preset: a name of kVardSnowLookPresets; empty: not given
    std::vector<std::pair<int, float>> look;  // --look KEY=VALUE: knob index (vardsnow/look.h) and value, in order
    std::string stateDir;  // empty: a fresh folder, removed at the end
    bool help = false;
    bool listSettings = false;  // print the settings screen's entries and stop
    // Not options: each output's name and its place, as the preview checked
    // them, for the game process to check against the files it has mapped
    // once everything is loaded, before the first frame.
    std::vector<std::pair<std::string, std::string>> outputPlaces;
};

// What an option's value is, and so how it is read.
enum class OptionKind {
    kFlag,    // no value: sets `flag`
    kWhole,   // a whole number from lo to hi: sets `whole` (or `wholeInt`)
    kNumber,  // a finite number from lo to hi: sets `number`
    kText,    // a name that is not empty: sets `text`
    kList,    // the same, kept in order: appends to `list`
    kOutput,  // an output's name: sets `text`; `picture`, `extension` and `what` say which
    kCustom,  // read by `parse`
};

// One option of the command line, one row: a new option is a row of
// MakeRows (options.cpp) and, when it sets a new field, that field
// above. The help prints the rows in their order, and an argument without a
// row is refused.
struct OptionRow {
    const char* option;  // "--frames"
    OptionKind kind;
    double lo = 0, hi = 0;  // kWhole, kNumber: the range taken
    // The field it sets, by kind.
    bool PreviewOptions::*flag = nullptr;
    long PreviewOptions::*whole = nullptr;
    int PreviewOptions::*wholeInt = nullptr;
    float PreviewOptions::*number = nullptr;
    std::string PreviewOptions::*text = nullptr;
    std::vector<std::string> PreviewOptions::*list = nullptr;
    // kCustom: reads `value` into `o`; false with the message in `error`
    // (`bad` is the start of one: `--name: "value" is not `).
    bool (*parse)(PreviewOptions& o, const char* value, const std::string& bad, std::string& error) = nullptr;
    const char* needs = "a file name";  // kText, kList, kOutput: what an empty value lacks
    // The help's lines for it, from the option's name on; "{}" stands for
    // what `shown` gives, the default (--look-preset's: the presets' names;
    // null: the text has none).
    const char* help = "";
    std::string (*shown)(const PreviewOptions& defaults) = nullptr;
    // kOutput only.
    PictureKind picture = PictureKind::Png;
    const char* extension = nullptr;  // the one a name may end in (any case), besides none
    const char* what = nullptr;       // in messages: "a PNG's name ends in ..."
};

// The rows, in the help's order.
const std::vector<OptionRow>& PreviewOptionRows();

// Fills `out` from argv; false with a message in `error` on a bad argument.
bool ParsePreviewOptions(int argc, const char* const* argv, PreviewOptions& out, std::string& error);
void PrintPreviewUsage(FILE* out, const PreviewOptions& defaults);
// The look's keys with their ranges, and the presets with their values.
void PrintLookKeys(FILE* out);
