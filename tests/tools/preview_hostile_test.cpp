// vardsnow-preview against someone out to break it: one table of hostile
// cases, each run through the real preview.
#include "preview_support.h"

namespace {

using namespace preview_testing;

// ---- The hostile cases, one table ------------------------------------
//
// Each case runs the real preview as someone out to break it would, most
// with the fixture module tests/tools/modules/hostile_module.cpp doing the
// harm from inside the game process, and says what must hold. All but
// three cases (a full stdout, a session of its own, a plain holder of the
// report's pipe, which the earlier guards already met) failed on the
// preview before the guards they test.

// What one case has: its folders (TMPDIR is `tmp`, the run's own folder
// `work`), the environment the module reads, and what the run measured.
struct HostileRun {
    std::string dir, tmp, work;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    double seconds = 0.0;  // IntoPipe: until standard output's pipe ended
    double plain = 0.0;    // IntoPipe: the same run without the harm
    std::string skip;      // why the case cannot be tried here
    void Set(const char* name, const std::string& value) { env.push_back(std::make_unique<ScopedEnv>(name, value)); }
};

// How the preview is started: as a plain run; with standard output a pipe
// read to its end (`| tail`); with standard output on /dev/full; with the
// state folder on a full file system of the case's own.
enum class Launch { Plain, IntoPipe, FullStdout, FullStateFs };

struct HostileCase {
    const char* name;
    Launch launch;
    std::vector<std::string> (*arrange)(HostileRun&);  // the preview's arguments
    void (*check)(const Outcome&, HostileRun&);
};

std::vector<std::string> Args(std::initializer_list<std::string> more) {
    std::vector<std::string> args{"--frames", "2", "--size", "32x18"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<std::string> WithHostile(HostileRun& h, const char* how, std::initializer_list<std::string> more = {}) {
    h.Set("TEST_HOSTILE", how);
    std::vector<std::string> args = Args(more);
    args.insert(args.end(), {"--module", Module("hostile")});
    return args;
}

// A run with standard output on /dev/full.
Outcome PreviewIntoFull(const std::string& folder, const std::vector<std::string>& args) {
    Outcome run;
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const int full = open("/dev/full", O_WRONLY);
        const int err = open((folder + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (full < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(127);
        dup2(full, 1);
        dup2(err, 2);
        ExecPreview(args);
    }
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.err = ReadFile(folder + ".err");
    return run;
}

// A run whose --state-dir is `dir`/small/state, on a 64 KiB tmpfs filled up
// first, in a mount namespace of its own (and a user namespace, for a plain
// user). `skip` says why when the kernel allows none.
Outcome PreviewOnFullFs(HostileRun& h, const std::vector<std::string>& args) {
    Outcome run;
    const std::string mountPoint = h.dir + "/small";
    mkdir(mountPoint.c_str(), 0700);
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        const bool root = uid == 0;
        if (unshare(root ? CLONE_NEWNS : (CLONE_NEWUSER | CLONE_NEWNS)) != 0) _exit(100);
        if (!root) {
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1\n";
            std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1\n";
        }
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(101);
        if (mount("vardsnow-test", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) _exit(102);
        mkdir((mountPoint + "/state").c_str(), 0700);
        {
            std::ofstream fill(mountPoint + "/fill");
            const std::string block(4096, 'x');
            for (int k = 0; k < 64 && fill; ++k) fill << block << std::flush;
        }
        const int out = open((h.work + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open((h.work + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || chdir(h.work.c_str()) != 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        ExecPreview(args, {"--state-dir", mountPoint + "/state"});
    }
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (run.status >= 100 && run.status <= 102) {
        h.skip = "no mount namespace with a tmpfs of the test's own here (step " + std::to_string(run.status - 100) +
                 "); the full file system is not tried";
    }
    run.out = ReadFile(h.work + ".out");
    run.err = ReadFile(h.work + ".err");
    return run;
}

// Escapers: the module's processes, whose pids it writes to `pids`. A run
// without the harm first, twice, for the time it takes; without a PID
// namespace (the first run's note) the case is skipped, since a fork
// hopper can escape the scans, unless the case asks for the scans itself.
std::vector<std::string> Escaper(HostileRun& h, const char* how, bool namespaced) {
    const std::vector<std::string> args = Args({"--module", Module("hostile")});
    const Outcome first = PreviewIntoPipe(h.work, args, h.plain);
    if (first.err.find(kNoNamespace) != std::string::npos) {
        h.skip = "the kernel allows no PID namespace here, so a fork hopper can escape: " + first.err;
    }
    PreviewIntoPipe(h.work, args, h.plain);
    h.Set("TEST_HOSTILE", how);
    h.Set("TEST_PID", h.dir + "/pids");
    h.Set("VARDSNOW_PREVIEW_NO_NAMESPACE", namespaced ? "0" : "1");
    return args;
}

void NothingOutlives(const Outcome& run, HostileRun& h, bool namespaced) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("wrote    snow.png"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("ended early"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("that the game process left running"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(kNoNamespace) == std::string::npos, namespaced) << run.err;
    EXPECT_LT(h.seconds, h.plain + 1.0) << "a run without them took " << h.plain << " s";
    const std::vector<long> live = LivePids(h.dir + "/pids");
    EXPECT_TRUE(live.empty()) << live.size() << " still run, " << live[0] << " the first";
    EXPECT_TRUE(StateFoldersIn(h.tmp).empty());
}

// Odd paths: a library the module loads from a folder so named, and the PNG
// over it.
std::vector<std::string> OddPath(HostileRun& h, const char* folder) {
    const std::string where = h.dir + "/" + folder;
    mkdir(where.c_str(), 0700);
    const std::string lib = where + "/libneed";
    std::ofstream(lib, std::ios::binary) << ReadFile(std::string(TEST_MODULES) + "/libtest_needed.so");
    h.Set("TEST_LIB", lib);
    return WithHostile(h, "dlopen", {"--png", lib});
}

void OddPathProtected(const Outcome& run, HostileRun&) {
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("a file the preview or its game process runs"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("frames   "), std::string::npos) << "frames were run: " << run.out;
    const char* lib = getenv("TEST_LIB");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(ReadFile(lib), ReadFile(std::string(TEST_MODULES) + "/libtest_needed.so")) << "the library is a picture now";
}

std::vector<std::string> LongName(HostileRun&, size_t length) {
    return Args({"--png", std::string(length - 4, 'n') + ".png"});
}

void LongNameRefused(const Outcome& run, HostileRun& h) {
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("its folder's file system takes"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("loaded"), std::string::npos) << "work began before the check";
    EXPECT_TRUE(FilesIn(h.work).empty()) << FilesIn(h.work)[0];
}

void FullSaid(const Outcome& run, const char* says) {
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
}

// The flakes line of the summary.
std::string FlakesLine(const std::string& out) {
    const size_t line = out.find("flakes   last frame:");
    return line == std::string::npos ? "" : out.substr(line, out.find('\n', line) - line);
}

const HostileCase kHostileCases[] = {
    // Only what a run made is removed.
    {"PrefixFoldersAndAStateDirWithThePrefixStay", Launch::Plain,
     [](HostileRun& h) {
         const Outcome kept = Preview(h.work, {"--frames", "1", "--size", "32x18", "--state-dir",
                                               h.tmp + "/vardsnow-preview-keep", "--set", "Snow Density=Low"});
         EXPECT_EQ(kept.status, 0) << kept.err;
         mkdir((h.tmp + "/vardsnow-preview-notes").c_str(), 0700);
         std::ofstream(h.tmp + "/vardsnow-preview-notes/todo.txt") << "mine";
         mkdir((h.tmp + "/vardsnow-preview-123-abcdef").c_str(), 0700);  // the former form
         std::ofstream(h.tmp + "/vardsnow-preview-123-abcdef/x") << "mine";
         const std::string unmarked = h.tmp + "/" + kScratchPrefix + "123-unmark";
         mkdir(unmarked.c_str(), 0700);
         std::ofstream(unmarked + "/x") << "mine";
         const std::string wrong = h.tmp + "/" + kScratchPrefix + "123-wrongm";
         mkdir(wrong.c_str(), 0700);
         std::ofstream(wrong + "/" + kMarkerName) << "my own words";
         MakeScratchFolder(h.tmp + "/" + kScratchPrefix + "123-stale1");
         if (geteuid() == 0) {
             const std::string others = h.tmp + "/" + kScratchPrefix + "123-other1";
             MakeScratchFolder(others);
             EXPECT_EQ(chown((others + "/" + kMarkerName).c_str(), 1, 1), 0);
             EXPECT_EQ(chown(others.c_str(), 1, 1), 0);
         }
         return Args({});
     },
     [](const Outcome& run, HostileRun& h) {
         EXPECT_EQ(run.status, 0) << run.err;
         EXPECT_EQ(ReadFile(h.tmp + "/vardsnow-preview-keep/zorv-settings.ini"), "[settings]\nSNWDNS = 0\n");
         EXPECT_EQ(ReadFile(h.tmp + "/vardsnow-preview-notes/todo.txt"), "mine");
         EXPECT_EQ(ReadFile(h.tmp + "/vardsnow-preview-123-abcdef/x"), "mine");
         EXPECT_EQ(ReadFile(h.tmp + "/" + kScratchPrefix + "123-unmark/x"), "mine");
         EXPECT_EQ(ReadFile(h.tmp + "/" + kScratchPrefix + "123-wrongm/" + kMarkerName), "my own words");
         EXPECT_NE(KindAt(h.tmp + "/" + kScratchPrefix + "123-stale1"), static_cast<mode_t>(S_IFDIR))
             << "a killed run's folder stays";
         if (geteuid() == 0) {
             EXPECT_EQ(KindAt(h.tmp + "/" + kScratchPrefix + "123-other1"), static_cast<mode_t>(S_IFDIR))
                 << "another user's folder went";
         }
     }},
    {"ARunsTemporaryFolderIsNoStateDir", Launch::Plain,
     [](HostileRun& h) {
         MakeScratchFolder(h.tmp + "/" + kScratchPrefix + "123-given1");
         return Args({"--state-dir", h.tmp + "/" + kScratchPrefix + "123-given1"});
     },
     [](const Outcome& run, HostileRun&) {
         EXPECT_EQ(run.status, 2);
         EXPECT_NE(run.err.find("is a temporary state folder of a preview run"), std::string::npos) << run.err;
     }},
    // The module swaps the run's temporary state folder for a link to the
    // user's folder: that folder keeps its files, and the run says it left
    // its own.
    {"AStateFolderSwappedForALinkIsLeftAlone", Launch::Plain,
     [](HostileRun& h) {
         const std::string target = h.dir + "/precious";
         mkdir(target.c_str(), 0700);
         std::ofstream(target + "/zorv-settings.ini") << "[settings]\nSNWDNS = 3\n";
         std::ofstream(target + "/notes.txt") << "mine";
         h.Set("TEST_TARGET", target);
         return WithHostile(h, "swap");
     },
     [](const Outcome& run, HostileRun& h) {
         EXPECT_EQ(run.status, 0) << run.err;
         EXPECT_NE(run.err.find("is no longer where it was made"), std::string::npos) << run.err;
         EXPECT_EQ(ReadFile(h.dir + "/precious/notes.txt"), "mine");
         EXPECT_EQ(ReadFile(h.dir + "/precious/zorv-settings.ini"), "[settings]\nSNWDNS = 3\n");
     }},
    // Mapped files by device and inode.
    {"AMappedLibraryInAFolderWithANewline", Launch::Plain, [](HostileRun& h) { return OddPath(h, "new\nline"); },
     OddPathProtected},
    {"AMappedLibraryInAFolderEndingInASpace", Launch::Plain,
     [](HostileRun& h) { return OddPath(h, "trailing space "); }, OddPathProtected},
    {"AMappedLibraryInAFolderWithATab", Launch::Plain, [](HostileRun& h) { return OddPath(h, "a\ttab"); },
     OddPathProtected},
    {"AMappedLibraryInAFolderNotUtf8", Launch::Plain, [](HostileRun& h) { return OddPath(h, "not utf-8 \xff\xfe"); },
     OddPathProtected},
    // Processes that try to outlive the run, through `| tail`.
    {"ALeaderWhoseThreadsRun", Launch::IntoPipe, [](HostileRun& h) { return Escaper(h, "zombie", true); },
     [](const Outcome& run, HostileRun& h) { NothingOutlives(run, h, true); }},
    {"ASessionOfItsOwn", Launch::IntoPipe, [](HostileRun& h) { return Escaper(h, "setsid", true); },
     [](const Outcome& run, HostileRun& h) { NothingOutlives(run, h, true); }},
    {"AForkHopper", Launch::IntoPipe, [](HostileRun& h) { return Escaper(h, "hopper", true); },
     [](const Outcome& run, HostileRun& h) { NothingOutlives(run, h, true); }},
    {"AHolderOfTheReportsPipe", Launch::IntoPipe, [](HostileRun& h) { return Escaper(h, "holder", true); },
     [](const Outcome& run, HostileRun& h) { NothingOutlives(run, h, true); }},
    {"ALeaderWhoseThreadsRunWithoutANamespace", Launch::IntoPipe,
     [](HostileRun& h) { return Escaper(h, "zombie", false); },
     [](const Outcome& run, HostileRun& h) { NothingOutlives(run, h, false); }},
    {"AHolderWithoutANamespace", Launch::IntoPipe, [](HostileRun& h) { return Escaper(h, "holder", false); },
     [](const Outcome& run, HostileRun& h) { NothingOutlives(run, h, false); }},
    // Names of 241 to 255 bytes: the .partial- name beside them is too long.
    {"AName241BytesLong", Launch::Plain, [](HostileRun& h) { return LongName(h, 241); }, LongNameRefused},
    {"AName255BytesLong", Launch::Plain, [](HostileRun& h) { return LongName(h, 255); }, LongNameRefused},
    // Standard output on /dev/full, in every mode.
    {"AFullStdoutForARun", Launch::FullStdout, [](HostileRun&) { return Args({"--png", "full.png"}); },
     [](const Outcome& run, HostileRun& h) {
         FullSaid(run, "the summary could not be written");
         EXPECT_EQ(ReadFile(h.work + "/full.png").substr(1, 3), "PNG");
     }},
    {"AFullStdoutForTheListing", Launch::FullStdout,
     [](HostileRun&) { return std::vector<std::string>{"--list-settings"}; },
     [](const Outcome& run, HostileRun&) { FullSaid(run, "the listing could not be written"); }},
    {"AFullStdoutForTheHelp", Launch::FullStdout, [](HostileRun&) { return std::vector<std::string>{"--help"}; },
     [](const Outcome& run, HostileRun&) { FullSaid(run, "the help could not be written"); }},
    // The state folder on a full file system: the density is not kept.
    {"AFullStateFileSystem", Launch::FullStateFs,
     [](HostileRun&) { return Args({"--png", "p.png", "--set", "Snow Density=Low"}); },
     [](const Outcome& run, HostileRun& h) {
         EXPECT_EQ(run.status, 1) << run.err;
         EXPECT_NE(run.out.find("setting  Snow Density = Low, not kept"), std::string::npos) << run.out;
         EXPECT_NE(run.err.find("a setting chosen was not kept"), std::string::npos) << run.err;
         EXPECT_EQ(ReadFile(h.work + "/p.png").substr(1, 3), "PNG");
     }},
    // Descriptors a module made non-blocking: a report over 64 KiB.
    {"NonBlockingDescriptors", Launch::Plain,
     [](HostileRun& h) {
         return WithHostile(h, "nonblock", {"--frames", "6", "--size", "480x270", "--png", "big.png", "--gif", "big.gif",
                                            "--gif-every", "1"});
     },
     [](const Outcome& run, HostileRun& h) {
         EXPECT_EQ(run.status, 0) << run.err;
         const std::string gif = ReadFile(h.work + "/big.gif");
         EXPECT_GT(gif.size() + ReadFile(h.work + "/big.png").size(), 65536u) << "the report was not over 64 KiB";
         EXPECT_EQ(gif.substr(0, 6), "GIF89a");
         EXPECT_EQ(gif.back(), '\x3b');
     }},
    // A report the module forged, its PNG a few bytes of text.
    {"AForgedReport", Launch::Plain,
     [](HostileRun& h) {
         std::ofstream(h.work + "/old.png") << "the old picture";
         return WithHostile(h, "forge", {"--png", "old.png"});
     },
     [](const Outcome& run, HostileRun& h) {
         EXPECT_EQ(run.status, 3) << run.err;
         EXPECT_NE(run.err.find("a picture that is not a PNG of 32x18"), std::string::npos) << run.err;
         EXPECT_EQ(ReadFile(h.work + "/old.png"), "the old picture");
     }},
    // A hard link elsewhere to the host's file in the state folder.
    {"AHardLinkToTheStateFile", Launch::Plain,
     [](HostileRun& h) {
         mkdir((h.dir + "/state").c_str(), 0700);
         std::ofstream(h.dir + "/state/zorv-settings.ini") << "[settings]\nSNWDNS = 1\n";
         EXPECT_EQ(link((h.dir + "/state/zorv-settings.ini").c_str(), (h.work + "/hard").c_str()), 0);
         return Args({"--state-dir", h.dir + "/state", "--png", "hard"});
     },
     [](const Outcome& run, HostileRun& h) {
         EXPECT_EQ(run.status, 2);
         EXPECT_NE(run.err.find("/state/zorv-settings.ini, a file in the state folder"), std::string::npos) << run.err;
         EXPECT_EQ(ReadFile(h.dir + "/state/zorv-settings.ini"), "[settings]\nSNWDNS = 1\n");
     }},
    // What the summary says.
    {"ATimeStepTooSmallToMoveARecord", Launch::Plain,
     [](HostileRun&) { return Args({"--time-step", "0.000001", "--flakes-per-batch", "256"}); },
     [](const Outcome& run, HostileRun&) {
         EXPECT_EQ(run.status, 0) << run.err;
         EXPECT_NE(run.out.find("time step 0.000001"), std::string::npos) << run.out;
         EXPECT_NE(FlakesLine(run.out), "") << run.out;
         EXPECT_EQ(FlakesLine(run.out).find('-'), std::string::npos) << FlakesLine(run.out);
     }},
    {"AnEngineThatRefusesEveryFlake", Launch::Plain,
     [](HostileRun&) { return Args({"--engine-vertex-limit", "5", "--flakes-per-batch", "256"}); },
     [](const Outcome& run, HostileRun&) {
         EXPECT_EQ(run.status, 0) << run.err;
         EXPECT_NE(run.out.find("snow     none drawn in the last frame: the engine refused every flake"), std::string::npos)
             << run.out;
         EXPECT_EQ(run.out.find("no flake of the field was in view"), std::string::npos) << run.out;
     }},
    {"AWeatherJustBelowOne", Launch::Plain, [](HostileRun&) { return Args({"--weather", "0.999"}); },
     [](const Outcome& run, HostileRun&) {
         EXPECT_EQ(run.status, 0) << run.err;
         EXPECT_NE(run.out.find("weather 0.999,"), std::string::npos) << run.out;
     }},
};

class PreviewHostile : public PreviewRun, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(PreviewHostile, Holds) {
    const HostileCase& c = GetParam();
    HostileRun h;
    h.dir = dir_;
    h.tmp = tmp_;
    h.work = work_;
    const std::vector<std::string> args = c.arrange(h);
    if (!h.skip.empty()) GTEST_SKIP() << h.skip;
    Outcome run;
    switch (c.launch) {
        case Launch::Plain: run = PreviewArgs(work_, args); break;
        case Launch::IntoPipe: run = PreviewIntoPipe(work_, args, h.seconds); break;
        case Launch::FullStdout:
            if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
            run = PreviewIntoFull(work_, args);
            break;
        case Launch::FullStateFs: run = PreviewOnFullFs(h, args); break;
    }
    if (!h.skip.empty()) GTEST_SKIP() << h.skip;
    c.check(run, h);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewHostile, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

}  // namespace
