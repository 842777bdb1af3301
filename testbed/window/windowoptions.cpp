/*
 * Sorts the window's command line into what it handles itself and what it hands on. The tuner's
 * file is taken here, options that only suit the preview are refused, and the remaining arguments
 * go to ParsePreviewOptions in their first order, so their errors come from there. The usage text
 * is joined the same way, and a display check returns its message as a string.
 */
#include "windowoptions.h"

#include <cstdlib>
#include <cstring>
#include <vector>

bool ParseWindowOptions(int argc, const char* const* argv, WindowOptions& out, std::string& error) {
    // The program name stays at index 0, so the preview's parser gets an ordinary argument vector
    // even when argc is 0.
    std::vector<const char*> rest{argc > 0 ? argv[0] : "vardsnow-window"};
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        // Without '=' find gives npos and the whole argument is the name; "--tuner-ini=a.ini"
        // gives "--tuner-ini".
        const std::string name = arg.substr(0, arg.find('='));
        if (name == "--tuner-ini") {
            const bool joined = arg.size() > name.size();
            if (!joined && k + 1 >= argc) {
                error = "--tuner-ini needs a value (see --help)";
                return false;
            }
            // ++k steps over the separate value, so it is not passed on to the preview's parser.
            out.tunerIni = joined ? arg.substr(name.size() + 1) : argv[++k];
            if (out.tunerIni.empty()) {
                error = "--tuner-ini needs a file name";
                return false;
            }
            continue;
        }
        if (name == "--gif" || name == "--gif-every" || name == "--plot" || name == "--list-settings") {
            error = name + " is the preview's: the window saves one picture at a time (Save picture, --png)";
            return false;
        }
        // Only noted here: the option and its number still go on to the preview's parser.
        if (name == "--frames") out.framesGiven = true;
        rest.push_back(argv[k]);
    }
    return ParsePreviewOptions(static_cast<int>(rest.size()), rest.data(), out.preview, error);
}

void PrintWindowUsage(FILE* out, const WindowOptions& d) {
    fprintf(out,
            "usage: vardsnow-window [options]\n"
            "A live window on the real libVardSnowMobile.so in the testbed game, with a panel\n"
            "of every look knob, the settings screen and the figures of each frame.\n"
            "\n"
            "  --tuner-ini PATH   the tuner's file: read at start, written by Save\n"
            "                     (default %s in the current folder)\n"
            "  --frames N         run N frames, then pause (default: run until paused)\n"
            "  --png PATH         the file \"Save picture\" writes (default %s)\n"
            "Keys: Space pause, N one frame, F free camera (drag to look, W A S D to move),\n"
            "Home back to the path, Ctrl+S save, Ctrl+P save the picture, Ctrl+Q close.\n"
            "\n"
            "The preview's other options, as it takes them:\n\n",
            d.tunerIni.c_str(), d.preview.png.c_str());
    PrintPreviewUsage(out, d.preview);
}

std::string NoDisplay() {
    const auto set = [](const char* name) {
        const char* v = getenv(name);
        return v != nullptr && *v != '\0';
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || getenv("SDL_VIDEODRIVER") != nullptr) return "";
    return "no display (DISPLAY and WAYLAND_DISPLAY are unset): use --png, or run it under xvfb-run";
}
