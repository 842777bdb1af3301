// vardsnow-preview: runs the real plug-in in the testbed the way a phone
// would (game, host, settings component, then the plug-in), walks the camera
// around the game's buildings, and writes the last frame as a PNG and, when
// asked, the run as an animated GIF.
//
// Two processes. This one checks every name before any work, holds the
// state folder and the outputs (unnamed files until the end), and starts the
// game process (run.cpp), in which the game, the host, the plug-in and the
// modules run. Whatever the game process does, this one removes what the
// run made and says how it ended; only a complete run's outputs are put in
// place.
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "options.h"
#include "outputfile.h"
#include "run.h"
#include "statefolder.h"

#ifndef VARDSNOW_PLUGIN_DEFAULT
#define VARDSNOW_PLUGIN_DEFAULT "libVardSnowMobile.so"
#endif

namespace {

int Refuse(const std::string& message) {
    fprintf(stderr, "vardsnow-preview: %s\n", message.c_str());
    return 2;
}

// A file as the system knows it, links followed: the same file under any
// name has the same one.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool exists = false;
    bool operator==(const FileId& o) const { return exists && o.exists && dev == o.dev && ino == o.ino; }
};

FileId IdOf(const std::string& path) {
    struct stat st {};
    FileId id;
    if (stat(path.c_str(), &st) == 0) id = FileId{st.st_dev, st.st_ino, true};
    return id;
}

struct Output {
    std::string name, place;  // as given; resolved (ResolveOutputPlace)
    OutputFile file;
};

// No output may be an input (the plug-in, a module), lie in the state
// folder (the host's files, also those it has yet to make), or be another
// output under a second name. False with the reason.
bool OutputsAreNoInputs(const PreviewOptions& o, std::vector<Output*>& outputs, std::string& error) {
    struct Input {
        std::string what, path;
    };
    std::vector<Input> inputs{{"the plug-in", o.plugin}};
    for (const std::string& m : o.modules) inputs.push_back({"a module", m});
    const FileId state = IdOf(o.stateDir);
    for (size_t k = 0; k < outputs.size(); ++k) {
        const Output& out = *outputs[k];
        const FileId id = IdOf(out.place);
        for (const Input& in : inputs) {
            if (id == IdOf(in.path)) {
                error = out.name + " is " + in.what + " (" + in.path + "); an output never replaces an input";
                return false;
            }
        }
        if (!o.stateDir.empty() && IdOf(FolderOf(out.place)) == state) {
            error = out.name + " is in the state folder " + o.stateDir +
                    ", where the host keeps its files; an output never goes there";
            return false;
        }
        for (size_t j = 0; j < k; ++j) {
            if (out.place == outputs[j]->place || id == IdOf(outputs[j]->place)) {
                error = outputs[j]->name + " and " + out.name + " name the same file";
                return false;
            }
        }
    }
    return true;
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGABRT: return "SIGABRT";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGKILL: return "SIGKILL";
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        case SIGPIPE: return "SIGPIPE";
        default: return "a signal";
    }
}

// An interrupt for this process is passed on to the game process; this one
// ends after it, once it has removed what the run made.
volatile sig_atomic_t gameProcess = 0;
volatile sig_atomic_t interrupted = 0;

void PassOn(int signal) {
    interrupted = signal;
    if (gameProcess > 0) kill(static_cast<pid_t>(gameProcess), signal);
}

}  // namespace

int main(int argc, char** argv) {
    // Each summary line as it is known: a run that ends early keeps them.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    PreviewOptions o;
    o.plugin = VARDSNOW_PLUGIN_DEFAULT;
    const PreviewOptions defaults = o;
    std::string error;
    if (!ParsePreviewOptions(argc, argv, o, error)) {
        Refuse(error);
        fprintf(stderr, "usage: vardsnow-preview [options]; --help lists them\n");
        return 2;
    }
    if (o.help) {
        PrintPreviewUsage(stdout, defaults);
        return 0;
    }
    if (!o.stateDir.empty()) {
        struct stat st {};
        if (stat(o.stateDir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            return Refuse("--state-dir " + o.stateDir + " is not a folder");
        }
    }

    // Every output is checked before any work, creating nothing; listing
    // the settings writes nothing, so it checks none.
    Output png, gif, plot;
    png.name = o.png;
    gif.name = o.gif;
    plot.name = o.plot;
    std::vector<Output*> outputs;
    if (!o.listSettings) {
        outputs.push_back(&png);
        if (!o.gif.empty()) outputs.push_back(&gif);
        if (!o.plot.empty()) outputs.push_back(&plot);
        for (Output* out : outputs) {
            if (!ResolveOutputPlace(out->name, out->place, error)) return Refuse(error);
        }
        if (!OutputsAreNoInputs(o, outputs, error)) return Refuse(error);
    }

    StateFolder scratch;
    if (o.stateDir.empty()) {
        if (!scratch.Create()) return Refuse("cannot make a temporary state folder");
        o.stateDir = scratch.Path();
    }
    for (Output* out : outputs) {
        if (!out->file.Open(out->place, out->name)) return Refuse(out->file.Error());
        if (out->file.Named()) {
            printf("note     %s: this folder's file system has no unnamed files; a named temporary file "
                   "beside it until the end\n", out->name.c_str());
        }
    }

    auto* progress = static_cast<RunProgress*>(
        mmap(nullptr, sizeof(RunProgress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (progress == MAP_FAILED) return Refuse("cannot share the run's progress");
    progress->frame = 0;
    progress->gifFrames = 0;

    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, PassOn);
    // A reader that went away must not end this process before it has
    // cleaned up: its writes fail instead.
    signal(SIGPIPE, SIG_IGN);
    fflush(stdout);
    fflush(stderr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) return Refuse(std::string("cannot start the game process: ") + strerror(errno));
    if (child == 0) {
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
        // Never outlive the process that holds the outputs (its SIGKILL).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(3);
        RunOutputs fds;
        fds.png = png.file.Descriptor();
        fds.gif = o.gif.empty() ? -1 : gif.file.Descriptor();
        fds.plot = o.plot.empty() ? -1 : plot.file.Descriptor();
        const int status = RunPreview(o, fds, *progress);
        fflush(stdout);
        fflush(stderr);
        _exit(status);
    }
    gameProcess = child;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const long frame = progress->frame;
    const int gifFrames = progress->gifFrames;

    int result = 0;
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (interrupted == 0 || sig != interrupted) {
            fprintf(stderr, "vardsnow-preview: the game process ended on signal %d (%s) %s\n", sig, SignalName(sig),
                    frame > 0 ? ("in frame " + std::to_string(frame)).c_str() : "before the first frame");
        }
        result = 3;
    } else if (WEXITSTATUS(status) != 0) {
        result = WEXITSTATUS(status);
    } else if (!o.listSettings) {
        std::vector<OutputFile*> files;
        for (Output* out : outputs) {
            if (!out->file.Complete()) return Refuse(out->file.Error());
            files.push_back(&out->file);
        }
        if (!PutAllInPlace(files, error)) return Refuse(error);
        printf("wrote    %s", o.png.c_str());
        if (!o.gif.empty()) printf(", %s (%d frame%s)", o.gif.c_str(), gifFrames, gifFrames == 1 ? "" : "s");
        if (!o.plot.empty()) printf(", %s", o.plot.c_str());
        printf("\n");
    }
    for (Output* out : outputs) out->file.Abandon();
    scratch.Remove();
    if (interrupted != 0) {
        // Ended as the interrupt asked, now that nothing is left behind.
        signal(interrupted, SIG_DFL);
        raise(interrupted);
    }
    return result;
}
