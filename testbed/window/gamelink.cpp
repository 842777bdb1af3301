/*
 * Runs the game in a forked child and exchanges frames with it over two pipes, one for requests
 * and one for replies. Start forks; the child goes into ServeFrames, which loads, sends its list
 * of mapped files and then loops on requests, while the parent reads that list before it returns.
 * RunFrame sends one request and reads one reply in the order ServeFrames writes it: header,
 * screen text, pixels. The pipes carry no markers between records, so both sides must agree on
 * every size, and a failed exchange ends the child through Ended. Stop is the orderly end: it
 * closes the request pipe, which ServeFrames takes as the end of the run.
 */
#include "gamelink.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "gameprocess.h"
#include "run.h"
#include "tolvane_testbed.h"
#include "writeall.h"

namespace {

static_assert(std::is_trivially_copyable_v<FrameRequest> && std::is_trivially_copyable_v<FrameFigures>,
              "records cross the pipe as their bytes");

// Loading under the sanitizers, and a first frame that builds the flake
// texture, take seconds; a game process silent for this long is stuck.
constexpr int kDeadlineMs = 30000;

// The fixed-size start of a reply. Its last three fields tell the reader how much follows:
// screenBytes of text, then width * height pixels of four bytes each.
struct ReplyHead {
    FrameFigures figures;
    int32_t width, height;
    uint32_t screenBytes;
};

// Loops until `size` bytes have arrived, since a pipe may deliver a record in pieces. The deadline
// covers the whole call, not each piece; a negative one waits for ever. False means end of file,
// an error or the deadline passed, and part of the record may already have been consumed.
bool ReadAll(int fd, void* into, size_t size, int deadlineMs) {
    auto* at = static_cast<char*>(into);
    size_t done = 0;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (done < size) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond difference may be negative and still come out right: from 10.9 s to 12.1
        // s gives 2000 - 800 = 1200 ms.
        const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (deadlineMs >= 0 && spent > deadlineMs) return false;
        if (deadlineMs >= 0) {
            pollfd p{fd, POLLIN, 0};
            // Waiting in slices of 100 ms brings the loop back to the deadline check even when
            // nothing arrives.
            const int ready = poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR) return false;
            if (ready <= 0) continue;
        }
        const ssize_t n = read(fd, at + done, size - done);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A read of 0 bytes means that every write end of the pipe is closed, so the rest can't
        // come.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteBytes(int fd, const void* bytes, size_t size) {
    return WriteAll(fd, std::string(static_cast<const char*>(bytes), size));
}

// The settings screen, one entry a line: title, value, minimum, maximum,
// then each value's text, separated by tabs (no title or text holds one).
std::string ScreenText() {
    // The first call only asks for the number of entries, to size the vector that the second call
    // fills.
    std::vector<TolvaneEntry> all(static_cast<size_t>(TolvaneAllEntries(nullptr, 0)));
    TolvaneAllEntries(all.data(), static_cast<int>(all.size()));
    std::string text;
    for (const TolvaneEntry& e : all) {
        text += std::string(e.title) + "\t" + std::to_string(e.value) + "\t" + std::to_string(e.minimum) + "\t" +
                std::to_string(e.maximum);
        for (int v = e.minimum; v <= e.maximum; ++v) {
            // A value without text still gets a field, so that label k stays the text of value
            // minimum + k. An entry from 0 to 2 makes a line of 4 + 3 = 7 fields.
            const char* label = TolvaneValueText(&e, v);
            text += std::string("\t") + (label != nullptr ? label : "?");
        }
        text += "\n";
    }
    return text;
}

// The reverse of ScreenText, run in the window's process. A last line without a newline is still
// parsed.
std::vector<ScreenEntry> ParseScreen(const std::string& text) {
    std::vector<ScreenEntry> entries;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        std::vector<std::string> parts;
        // Empty fields are kept, so later ones don't shift: two tabs in a row give an empty part
        // between them.
        for (size_t from = 0;;) {
            const size_t tab = line.find('\t', from);
            parts.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        // From here on the four fixed fields exist; with exactly four, the entry has no labels.
        if (parts.size() < 4) continue;
        ScreenEntry e;
        e.title = parts[0];
        e.value = atoi(parts[1].c_str());
        e.minimum = atoi(parts[2].c_str());
        e.maximum = atoi(parts[3].c_str());
        e.labels.assign(parts.begin() + 4, parts.end());
        entries.push_back(e);
    }
    return entries;
}

// The mapped files as the window reads them: count, then per file its
// device, inode, path length and path.
std::string MappedText(const std::vector<MappedFile>& files) {
    std::string bytes;
    auto put = [&](uint64_t v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(files.size());
    for (const MappedFile& f : files) {
        put(f.dev);
        put(f.ino);
        put(f.path.size());
        bytes += f.path;
    }
    return bytes;
}

}  // namespace

// Returns 1 when loading fails, ChooseAll's own status when that isn't 0, 3 when a reply can't be
// written, and 0 when the requests end. The mapped files must go out once, before the first reply,
// because Start reads them first.
int ServeFrames(const PreviewOptions& o, int requests, int replies) {
    SetUpGame(o);
    ZorvPlugin loaded{};
    FlakeStore store;
    if (!LoadAll(o, loaded, store)) return 1;
    RunReport chosen;  // the window says nothing of "not kept": its own Save writes the tuner's file
    RunFigures figures;
    if (const int refused = ChooseAll(o, loaded.handle, store, chosen, figures)) return refused;
    TestbedGameInit();
    std::vector<MappedFile> mapped;
    AddMappedFiles(mapped);
    if (!WriteAll(replies, MappedText(mapped))) return 3;

    using SetFn = int (*)(const VardSnowLook*);
    using GetFn = int (*)(VardSnowLook*);
    // These three symbols are optional: dlsym gives null for one the plug-in doesn't export, and
    // each use below checks for that.
    const auto setLook = reinterpret_cast<SetFn>(dlsym(loaded.handle, "VardSnowSetLook"));
    const auto getLook = reinterpret_cast<GetFn>(dlsym(loaded.handle, "VardSnowGetLook"));
    auto* perBatch = static_cast<int32_t*>(dlsym(loaded.handle, "SnowFlakesPerBatch"));
    TestbedGameState& game = *TestbedGame();
    std::vector<SnowFlake> before;
    for (int64_t frame = 1;; ++frame) {
        FrameRequest r;
        if (!ReadAll(requests, &r, sizeof r, -1)) return 0;  // the window closed its end: the run is over
        game.weather = r.weather;
        game.timeStep = r.timeStep;
        game.underWater = r.underWater;
        game.camNoRain = r.noRain;
        game.vertexLimit = static_cast<unsigned>(r.vertexLimit);
        // A negative request leaves the variable alone, so a size written for an earlier frame
        // isn't undone here.
        if (r.flakesPerBatch >= 0 && perBatch != nullptr) *perBatch = r.flakesPerBatch;
        if (r.lookChanged && setLook != nullptr) setLook(&r.look);
        // Ends the title within its array whatever bytes came through the pipe, before it is used
        // as a string.
        r.chooseTitle[sizeof r.chooseTitle - 1] = '\0';
        if (r.chooseTitle[0] != '\0') TolvaneChoose(r.chooseTitle, r.chooseValue);
        if (r.onPath) {
            TestbedGameCameraOnPath(r.pathT);
        } else {
            TestbedGameCameraLookingAt(RwV3d{r.eye[0], r.eye[1], r.eye[2]}, RwV3d{r.target[0], r.target[1], r.target[2]});
        }
        // The copy must be taken before the frame runs: CountLastFrame gets it along with the
        // store as the frame left it.
        if (store.size > 0) before.assign(store.flakes, store.flakes + store.size);
        TestbedGameFrame();

        ReplyHead head{};
        FrameFigures& f = head.figures;
        f.frame = frame;
        f.seen = game.hookFlakesBright;
        f.lit = game.hookFlakesSeen;
        f.sent = game.hookFlakes;
        CountLastFrame(loaded.handle, store, before, figures);
        f.moved = figures.moved;
        f.transforms = game.hookTransforms;
        f.draws = game.hookDraws;
        f.ends = game.hookEnds;
        f.refused = game.hookRefused;
        f.largestTransform = game.hookLargestTransform;
        f.perBatch = perBatch != nullptr ? *perBatch : 0;
        f.hookMicros = static_cast<double>(game.hookNanoseconds) / 1000.0;
        f.hasLook = getLook != nullptr;
        f.look = kVardSnowLookNone;
        if (getLook != nullptr) getLook(&f.look);
        f.lookNeedsVertices = VardSnowLookNeedsEachFlakesVertices(f.look);
        const RwMatrixTag& m = TestbedGameCameraMatrix()->m;
        const float camera[3] = {m.pos.x, m.pos.y, m.pos.z}, view[3] = {m.up.x, m.up.y, m.up.z};
        memcpy(f.camera, camera, sizeof camera);
        memcpy(f.view, view, sizeof view);
        const std::string screen = ScreenText();
        int w = 0, h = 0;
        const uint32_t* picture = TestbedGamePicture(&w, &h);
        // Without a picture both sizes are 0, and the window then reads no pixels.
        head.width = picture != nullptr ? w : 0;
        head.height = picture != nullptr ? h : 0;
        head.screenBytes = static_cast<uint32_t>(screen.size());
        if (!WriteBytes(replies, &head, sizeof head) || !WriteAll(replies, screen) ||
            !WriteBytes(replies, picture, sizeof(uint32_t) * static_cast<size_t>(head.width) * static_cast<size_t>(head.height))) {
            return 3;
        }
    }
}

// Stop comes first so that a link can be started again; it sets the end text, which is why that is
// cleared only afterwards.
bool GameLink::Start(const PreviewOptions& options, std::string& error) {
    Stop();
    endText_.clear();
    mapped_.clear();
    frames_ = 0;
    int toGame[2], fromGame[2];
    if (pipe2(toGame, O_CLOEXEC) != 0) {
        error = std::string("cannot open the game process's pipes: ") + strerror(errno);
        return false;
    }
    if (pipe2(fromGame, O_CLOEXEC) != 0) {
        error = std::string("cannot open the game process's pipes: ") + strerror(errno);
        close(toGame[0]);
        close(toGame[1]);
        return false;
    }
    // A frame's pixels in one go where the system allows it.
    fcntl(fromGame[1], F_SETPIPE_SZ, 1 << 20);
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    fflush(stdout);
    fflush(stderr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        error = std::string("cannot start the game process: ") + strerror(errno);
        for (int fd : {toGame[0], toGame[1], fromGame[0], fromGame[1]}) close(fd);
        return false;
    }
    if (child == 0) {
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        // Never outlive the window.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before the prctl call, no death signal would follow; a changed parent
        // pid reveals that.
        if (getppid() != parent) _exit(3);
        // The child must drop its copy of the request pipe's write end, or it would never see end
        // of file when the window closes its own.
        close(toGame[1]);
        close(fromGame[0]);
        const int status = ServeFrames(options, toGame[0], fromGame[1]);
        fflush(stdout);
        fflush(stderr);
        // _exit skips the exit handlers and static destructors copied from the window, and also
        // the flushing of stdio, hence the two calls before it.
        _exit(status);
    }
    // With the parent's copy of the reply pipe's write end closed, the child's death shows up as
    // end of file instead of a wait until the deadline.
    close(toGame[0]);
    close(fromGame[1]);
    pid_ = child;
    toGame_ = toGame[1];
    fromGame_ = fromGame[0];
    uint64_t count = 0;
    bool whole = ReadAll(fromGame_, &count, sizeof count, kDeadlineMs) && count < 100000;
    for (uint64_t k = 0; whole && k < count; ++k) {
        uint64_t dev = 0, ino = 0, length = 0;
        whole = ReadAll(fromGame_, &dev, 8, kDeadlineMs) && ReadAll(fromGame_, &ino, 8, kDeadlineMs) &&
                ReadAll(fromGame_, &length, 8, kDeadlineMs) && length < 65536;
        // After a failed read or an excessive length, the string stays empty rather than being
        // sized by that length.
        std::string path(whole ? length : 0, '\0');
        whole = whole && ReadAll(fromGame_, path.data(), path.size(), kDeadlineMs);
        if (whole) mapped_.push_back(MappedFile{dev, ino, path});
    }
    if (!whole) {
        Ended("while loading");
        error = endText_;
        return false;
    }
    return true;
}

// Any failure ends the process, since a half-read reply would leave the next one starting at an
// unknown place. `reply` is complete only on true; its pixels may already be resized on false.
bool GameLink::RunFrame(const FrameRequest& request, FrameReply& reply) {
    if (pid_ <= 0) return false;
    const std::string when = "in frame " + std::to_string(frames_ + 1);
    ReplyHead head{};
    if (!WriteBytes(toGame_, &request, sizeof request) || !ReadAll(fromGame_, &head, sizeof head, kDeadlineMs) ||
        head.width < 0 || head.height < 0 || head.width > 4096 || head.height > 4096 || head.screenBytes > (1u << 20)) {
        Ended(when.c_str());
        return false;
    }
    std::string screen(head.screenBytes, '\0');
    reply.pixels.resize(static_cast<size_t>(head.width) * static_cast<size_t>(head.height));
    if (!ReadAll(fromGame_, screen.data(), screen.size(), kDeadlineMs) ||
        !ReadAll(fromGame_, reply.pixels.data(), reply.pixels.size() * sizeof(uint32_t), kDeadlineMs)) {
        Ended(when.c_str());
        return false;
    }
    ++frames_;
    reply.figures = head.figures;
    reply.width = head.width;
    reply.height = head.height;
    reply.screen = ParseScreen(screen);
    return true;
}

// Closes the pipes, allows 20 waits of 10 ms, about 200 ms, for the process to exit, then kills
// it. The final waitpid blocks, so the process is reaped in either case before the end text is
// composed.
void GameLink::Ended(const char* when) {
    if (pid_ <= 0) return;
    close(toGame_);
    close(fromGame_);
    toGame_ = fromGame_ = -1;
    int status = 0;
    // A process that stopped answering but runs on is ended here.
    bool reaped = false;
    for (int k = 0; k < 20 && !reaped; ++k) {
        reaped = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!reaped) usleep(10000);
    }
    bool killed = false;
    if (!reaped) {
        kill(pid_, SIGKILL);
        killed = true;
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    const int left = EndDescendants();
    // Tested before the wait status, which would otherwise report this function's own SIGKILL as a
    // signal the game process ended on.
    if (killed) {
        endText_ = std::string("the game process stopped answering ") + when + "; it was ended by SIGKILL";
    } else if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        endText_ = "the game process ended on signal " + std::to_string(sig) + " (" + strsignal(sig) + ") " + when;
    } else {
        endText_ = "the game process ended with status " + std::to_string(WEXITSTATUS(status)) + " " + when;
    }
    if (left > 0) endText_ += "; ended " + std::to_string(left) + " process(es) it left running";
}

void GameLink::Stop() {
    if (pid_ <= 0) return;
    // Its end of the requests closes: it ends its run and exits 0.
    close(toGame_);
    toGame_ = -1;
    int status = 0;
    bool reaped = false;
    // Up to 200 waits of 10 ms, about 2 s. The reply pipe stays open meanwhile, so a reply still
    // being written doesn't meet a closed pipe.
    for (int k = 0; k < 200 && !reaped; ++k) {
        reaped = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!reaped) usleep(10000);
    }
    if (!reaped) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    close(fromGame_);
    fromGame_ = -1;
    // Marks the link as not running, which makes a second Stop, or the destructor's, return at
    // once.
    pid_ = -1;
    EndDescendants();
    endText_ = "the game process was ended by the window";
}
