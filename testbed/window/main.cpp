// vardsnow-window: the tuning window. It shows the stand-in game with the
// real plug-in, live, beside a panel of every knob (tuningwindow.h), and
// saves what the tuner module reads (tunerini.h).
//
// Two processes, as with the preview: this one holds the state folder,
// draws and writes the files; the game process (gamelink.h) loads and runs
// the plug-in and the modules. When the game process ends, the window says
// how and offers a restart. INT, TERM and HUP end the run cleanly: the game
// process and what it started are ended, a state folder of the window's own
// is removed, and the window ends by that signal.
#include <SDL.h>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>

#include "gameprocess.h"
#include "outputs.h"
#include "statefolder.h"
#include "windowoptions.h"

#ifndef VARDSNOW_PLUGIN_DEFAULT
#define VARDSNOW_PLUGIN_DEFAULT "libVardSnowMobile.so"
#endif

namespace {

volatile sig_atomic_t interrupt = 0;

void OnInterrupt(int signal) {
    if (interrupt == 0) interrupt = signal;
}

void TakeInterrupts() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) CatchUnlessIgnored(s, OnInterrupt);
    // A game process that is gone fails the window's writes instead.
    signal(SIGPIPE, SIG_IGN);
}

int Refuse(const std::string& message) {
    fprintf(stderr, "vardsnow-window: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    WindowOptions o;
    o.preview.plugin = VARDSNOW_PLUGIN_DEFAULT;
    const WindowOptions defaults = o;
    std::string error;
    if (!ParseWindowOptions(argc, argv, o, error)) {
        Refuse(error);
        fprintf(stderr, "usage: vardsnow-window [options]; --help lists them\n");
        return 2;
    }
    if (o.preview.help) {
        PrintWindowUsage(stdout, defaults);
        return 0;
    }
    const std::string noDisplay = NoDisplay();
    if (!noDisplay.empty()) return Refuse(noDisplay);
    TakeInterrupts();
    // Whatever a module starts stays below this process, to be ended.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    if (!o.preview.stateDir.empty() && !CheckStateDir(o.preview.stateDir, o.stateDir, error)) return Refuse(error);
    std::vector<Output> outputs;
    if (!CheckOutputs(o.preview, o.stateDir, outputs, error)) return Refuse(error);
    StateFolder scratch;
    if (o.preview.stateDir.empty()) {
        if (!scratch.Create(error)) return Refuse(error);
        o.preview.stateDir = scratch.Path();
        o.stateDir = scratch.Path();
    }
    // The interrupts are this process's: SDL's own handlers would turn
    // them into a close, which may ask about unsaved changes.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return Refuse(std::string("cannot start SDL's video: ") + SDL_GetError());
    int status = 0;
    {
        TuningWindow window;
        if (window.Open(o, error)) {
            while (interrupt == 0 && window.Frame()) {
            }
        } else {
            status = Refuse(error);
        }
    }
    SDL_Quit();
    EndDescendants();
    scratch.Remove();
    if (interrupt != 0) EndBySignal(interrupt);
    return status;
}
