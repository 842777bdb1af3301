// vardsnow-preview's command line.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct PreviewOptions {
    std::string plugin;
    long frames = 150;
    int width = 960;
    int height = 540;
    std::string png = "snow.png";
    std::string gif;  // none unless asked for
    std::string plot;  // --plot: the hook time per frame as a PNG; none unless asked for
    int gifEvery = 3;
    std::vector<std::pair<std::string, std::string>> choices;  // --set title=value, in order
    float weather = 0.5f;
    float timeStep = 1.0f;
    float underWater = 0.0f;
    bool noRain = false;
    long flakesPerBatch = -1;  // written into the plug-in's SnowFlakesPerBatch after loading; -1: not given
    long drawCallCostUs = 0;  // µs of CPU the stand-in game spends in each indexed draw
    long engineVertexLimit = 0;  // vertices per transform the stand-in game takes; 0: its own 4096
    std::vector<std::string> modules;  // --module, loaded after the plug-in in this order
    std::string lookPreset;            // --look-preset: none, gentle or blizzard; empty: not given
    std::vector<std::pair<int, float>> look;  // --look KEY=VALUE: knob index (vardsnow/look.h) and value, in order
    std::string stateDir;  // empty: a fresh folder, removed at the end
    bool help = false;
    bool listSettings = false;  // print the settings screen's entries and stop
    // Not options: each output's name and its place, as the preview checked
    // them, for the game process to check against the files it has mapped
    // once everything is loaded, before the first frame.
    std::vector<std::pair<std::string, std::string>> outputPlaces;
};

// Fills `out` from argv; false with a message in `error` on a bad argument.
bool ParsePreviewOptions(int argc, const char* const* argv, PreviewOptions& out, std::string& error);
void PrintPreviewUsage(FILE* out, const PreviewOptions& defaults);
// The look's keys with their ranges, and the presets with their values.
void PrintLookKeys(FILE* out);
