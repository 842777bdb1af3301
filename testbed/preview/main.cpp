// vardsnow-preview: runs the real plug-in in the testbed the way a phone
// would (game, host, settings component, then the plug-in), walks the camera
// around the game's buildings, and writes the last frame as a PNG and, when
// asked, the run as an animated GIF and the hook's time as a plot.
//
// Two processes. This one checks every name before any work, holds the
// state folder, and starts the game process (run.cpp), in which the game,
// the host, the plug-in and the modules run. That process writes no file of
// ours: it hands its pictures over in a report (report.h). Only a report
// that is whole, from a game process that ran to its end, puts outputs in
// place; this process alone writes them (outputfile.h). Interrupts and
// what a module leaves running: gameprocess.h.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gameprocess.h"
#include "options.h"
#include "outputfile.h"
#include "outputs.h"
#include "pictureformats.h"
#include "plot.h"
#include "report.h"
#include "run.h"
#include "statefolder.h"

#ifndef VARDSNOW_PLUGIN_DEFAULT
#define VARDSNOW_PLUGIN_DEFAULT "libVardSnowMobile.so"
#endif

namespace {

// The game process's status when it ran to its end but could not hand its
// report over.
constexpr int kReportLost = 97;

// The preview's exit statuses, as the README's table and --help give them.
constexpr int kExitLost = 1;           // the summary or a setting not kept (the outputs are in place); a load failed
constexpr int kExitGameEnded = 3;      // the game process did not run to its end, or its report was not whole
constexpr int kExitOutputMapped = 4;   // after the run: an output is a file the game process had mapped
constexpr int kExitOutputFailed = 5;   // after the run: an output could not be made, written or put in place

int Refuse(const std::string& message) {
    fprintf(stderr, "vardsnow-preview: %s\n", message.c_str());
    return 2;
}

int Fail(const std::string& message) {
    fprintf(stderr, "vardsnow-preview: %s\n", message.c_str());
    return kExitGameEnded;
}

int FailAs(int status, const std::string& message) {
    fprintf(stderr, "vardsnow-preview: %s\n", message.c_str());
    return status;
}

// A descriptor 0 to 2 that is closed at start would be the number the next
// file opened gets: an output would become stdout. /dev/null takes it.
void KeepStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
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

std::string InFrame(long frame) { return frame > 0 ? "in frame " + std::to_string(frame) : "before the first frame"; }

// Shared with the game process, which writes the frame it is in.
RunProgress* ShareProgress() {
    void* shared = mmap(nullptr, sizeof(RunProgress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return nullptr;
    auto* progress = static_cast<RunProgress*>(shared);
    progress->frame = 0;
    return progress;
}

// A copy of the game process that a module forks runs on as the original
// does, but its summary goes nowhere: the run prints one.
void SilenceCopy() {
    fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
}

// The game process's whole life: the run, then the report handed over.
int GameProcess(const PreviewOptions& o, RunProgress& progress, int writeEnd, pid_t holder, int holderFd) {
    pthread_atfork(nullptr, nullptr, SilenceCopy);
    ReportChannel channel;
    channel.Open(writeEnd, holderFd, holder);
    RunReport report;
    report.status = RunPreview(o, report, progress);
    report.summaryLost = fflush(stdout) != 0 || ferror(stdout) != 0;
    if (!channel.Send(report)) return kReportLost;
    return report.status;
}

// How the game process ended, as the preview's exit status: 0 when its
// report is whole and says the run is complete (`report` then holds it);
// its own status when it stopped on purpose (it said why); 3, said here,
// when it ended early in any other way. An interrupt is not judged here.
int JudgeEnd(const PreviewOptions& o, const GameEnd& end, long frame, RunReport& report) {
    if (WIFSIGNALED(end.status)) {
        const int sig = WTERMSIG(end.status);
        // A reader that stopped early is a listing's normal end.
        if (o.listSettings && sig == SIGPIPE) return 0;
        return Fail("the game process ended on signal " + std::to_string(sig) + " (" + SignalName(sig) + ") " + InFrame(frame));
    }
    const int status = WEXITSTATUS(end.status);
    if (ParseReport(end.report, report) && report.status == status) return status;
    if (status == kReportLost && end.report.empty()) {
        return Fail("the game process ran to its end " + InFrame(frame) + " but could not hand its pictures over: a "
                    "module took the pipe they go through");
    }
    return Fail("the game process ended early, with status " + std::to_string(status) + ", " + InFrame(frame));
}

// Each output made from its picture and put in place, all or none. The exit
// status, and the files put in place in `placed`.
int WriteOutputs(std::vector<Output>& outputs, const RunReport& report, std::vector<OutputFile>& files,
                 std::vector<OutputFile*>& placed) {
    std::string error;
    if (!OutputsAreNotMapped(outputs, report.mapped, error)) return FailAs(kExitOutputMapped, error + "; nothing replaced");
    files = std::vector<OutputFile>(outputs.size());
    for (size_t k = 0; k < outputs.size(); ++k) {
        const Output& out = outputs[k];
        OutputFile& file = files[k];
        if (!file.Open(out.place, out.name)) return FailAs(kExitOutputFailed, file.Error() + "; nothing replaced");
        if (file.Named()) {
            printf("note     %s: this folder's file system has no unnamed files; a named temporary file "
                   "beside it until the end\n", out.name.c_str());
        }
        if (!file.Write(report.pictures[static_cast<int>(out.row->picture)]) || !file.Complete()) {
            return FailAs(kExitOutputFailed, file.Error() + "; nothing replaced");
        }
        placed.push_back(&file);
    }
    if (!PutAllInPlace(placed, error)) {
        placed.clear();
        return FailAs(kExitOutputFailed, error);
    }
    return 0;
}

// Each picture handed over decodes as what was asked for: a PNG of the
// picture's size (the plot's for the plot), a GIF of that size with a frame
// for every K-th frame. The game process runs modules' code; a report in
// its name may hold bytes of a module's own.
bool PicturesAreWhatWasAsked(const PreviewOptions& o, const std::vector<Output>& outputs, const RunReport& report,
                             std::string& error) {
    for (const Output& out : outputs) {
        const std::string& bytes = report.pictures[static_cast<int>(out.row->picture)];
        bool fits = false;
        std::string what;
        switch (out.row->picture) {
            case PictureKind::Png:
                fits = IsPng(bytes, o.width, o.height);
                what = "a PNG of " + std::to_string(o.width) + "x" + std::to_string(o.height);
                break;
            case PictureKind::Plot:
                fits = IsPng(bytes, kPlotWidth, kPlotHeight);
                what = "a PNG of " + std::to_string(kPlotWidth) + "x" + std::to_string(kPlotHeight);
                break;
            case PictureKind::Gif: {
                const long frames = (o.frames + o.gifEvery - 1) / o.gifEvery;
                fits = report.gifFrames == frames && IsGif(bytes, o.width, o.height, static_cast<int>(frames));
                what = "a GIF of " + std::to_string(o.width) + "x" + std::to_string(o.height) + " with " +
                       std::to_string(frames) + " frames";
                break;
            }
        }
        if (!fits) {
            error = "the game process handed over, for " + out.name + ", a picture that is not " + what +
                    " (a module's doing?); nothing replaced";
            return false;
        }
    }
    return true;
}

void SayWritten(const std::vector<Output>& outputs, const RunReport& report) {
    std::string line;
    for (const Output& out : outputs) {
        line += (line.empty() ? "" : ", ") + out.name;
        if (out.row->picture == PictureKind::Gif) {
            line += " (" + std::to_string(report.gifFrames) + (report.gifFrames == 1 ? " frame)" : " frames)");
        }
    }
    printf("wrote    %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    KeepStandardDescriptors();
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
        if (fflush(stdout) != 0 || ferror(stdout) != 0) {
            return FailAs(kExitLost, std::string("the help could not be written to standard output: ") + strerror(errno));
        }
        return 0;
    }
    TakeOverSignals();

    // Every name is checked before any work, creating nothing; listing the
    // settings writes nothing, so it checks no output.
    std::string stateDir;
    if (!o.stateDir.empty() && !CheckStateDir(o.stateDir, stateDir, error)) return Refuse(error);
    std::vector<Output> outputs;
    if (!o.listSettings && !CheckOutputs(o, stateDir, outputs, error)) return Refuse(error);
    for (const Output& out : outputs) o.outputPlaces.emplace_back(out.name, out.place);
    StateFolder scratch;
    if (o.stateDir.empty()) {
        if (!scratch.Create(error)) return Refuse(error);
        o.stateDir = scratch.Path();
    }
    RunProgress* progress = ShareProgress();
    if (progress == nullptr) return Refuse("cannot share the run's progress");

    GameEnd end;
    const bool started = RunGameProcess(
        [&](int writeEnd, pid_t holder, int holderFd) { return GameProcess(o, *progress, writeEnd, holder, holderFd); },
        end, error);
    if (!started) return Refuse(error);
    const long frame = progress->frame;
    if (end.descendantsEnded > 0) {
        fprintf(stderr, "vardsnow-preview: ended %d process%s that the game process left running (a module's)\n",
                end.descendantsEnded, end.descendantsEnded == 1 ? "" : "es");
    }
    // An interrupt cancels the run until every output is in place.
    if (end.interrupt != 0) {
        if (end.killed) {
            fprintf(stderr, "vardsnow-preview: the game process did not end on %s; ended it by SIGKILL %s\n",
                    SignalName(end.interrupt), InFrame(frame).c_str());
        }
        scratch.Remove();
        EndBySignal(end.interrupt);
    }
    RunReport report;
    const int judged = JudgeEnd(o, end, frame, report);
    if (judged != 0) return judged;
    if (o.listSettings) {
        if (report.summaryLost) return FailAs(kExitLost, "the listing could not be written to standard output");
        return 0;
    }
    if (const int sig = PendingInterrupt()) {
        scratch.Remove();
        EndBySignal(sig);
    }

    if (!PicturesAreWhatWasAsked(o, outputs, report, error)) return Fail(error);

    std::vector<OutputFile> files;
    std::vector<OutputFile*> placed;
    const int written = WriteOutputs(outputs, report, files, placed);
    if (written != 0) return written;
    if (const int sig = PendingInterrupt()) {
        error.clear();
        RestoreAll(placed, error);
        if (!error.empty()) fprintf(stderr, "vardsnow-preview: %s\n", error.c_str());
        scratch.Remove();
        EndBySignal(sig);
    }
    KeepAll(placed);
    scratch.Remove();
    SayWritten(outputs, report);
    if (report.summaryLost || fflush(stdout) != 0 || ferror(stdout) != 0) {
        fprintf(stderr, "vardsnow-preview: the summary could not be written to standard output; the outputs are in "
                "place\n");
        return kExitLost;
    }
    if (report.notKept) {
        fprintf(stderr, "vardsnow-preview: a setting chosen was not kept (the summary says which); the outputs are in "
                "place\n");
        return kExitLost;
    }
    return 0;
}
