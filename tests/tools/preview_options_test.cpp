// vardsnow-preview's command line: its options and their errors, the help,
// the listing of the settings, and the plug-in and modules it is told to load.
#include "preview_support.h"

namespace {

using namespace preview_testing;

// Each row is a run of its own, but they share one folder, so a file left by one row also fails
// the rows after it. Status 2 is for a command line that cannot be used; a module or plug-in that
// will not load ends with 1, as the tests below expect.
TEST_F(PreviewTool, BadArgumentsAreRefusedClearlyAndLeaveNoFile) {
    struct Case {
        // The strings behind a list live as long as `cases` itself, since each list is a member
        // initialised in place from braces. A Case copied to outlive the array would point at
        // strings that are gone.
        std::initializer_list<std::string> args;
        const char* says;
    } cases[] = {
        {{"--set", "Snow Amount=High"}, "it has \"Snow Density\", \"Draw Snow\""},
        {{"--set", "Draw Snow=Maybe"}, "it takes \"Off\", \"On\""},
        {{"--set", "Draw Snow"}, "TITLE=VALUE"},
        {{"--frames", "0"}, "a number from 1 to 100000"},
        {{"--size", "8x8"}, "WIDTHxHEIGHT"},
        {{"--weather", "1.5"}, "a number from 0 to 1"},
        {{"--time-step", "fast"}, "a number from 0 to 10"},
        {{"--png"}, "--png needs a value"},
        {{"--colour"}, "unknown argument \"--colour\""},
        {{"--png", "same", "--gif", "same"}, "name the same file"},
        {{"--png", "snow.jpg"}, "--png snow.jpg: a PNG's name ends in .png (any case) or has no extension"},
        {{"--gif", "run.png"}, "--gif run.png: a GIF's name ends in .gif (any case) or has no extension"},
        {{"--plot", "t.GIF"}, "--plot t.GIF: a plot (a PNG)'s name ends in .png"},
        {{"--png", "libGTASA.so"}, "a PNG's name ends in .png"},
        {{"--look", "WindX=2"}, "\"WindX=2\" is not WindX=N with N from -1 to 1"},
        {{"--look=FlakeSize=0.1"}, "FlakeSize=N with N from 0.25 to 8 (or 0)"},
        {{"--look", "Wind=1"}, "\"Wind\" is no key of the look (keys are spelled exactly); the keys are WindX, WindY"},
        {{"--look", "Windx=0.3"}, "\"Windx\" is no key of the look (keys are spelled exactly)"},
        {{"--look-preset", "storm"}, "a preset: none, gentle or blizzard"},
        {{"--gif-every", "2"}, "--gif-every needs --gif"},
        {{"--frames", " 5"}, "a number from 1 to 100000"},
        {{"--frames", "5 "}, "a number from 1 to 100000"},
        {{"--no-rain=yes"}, "--no-rain takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const Outcome run = Preview(dir_, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // The index is evaluated only when the expectation fails, so it does not touch an empty
        // list.
        EXPECT_TRUE(FilesIn(dir_).empty()) << FilesIn(dir_)[0];
    }
}

// The stand-in host refuses a module made for another game, and one whose
// entry points are found only in a library it needs, each with its message.
TEST_F(PreviewTool, TheHostRefusesModulesThatAreNotWhatTheySeem) {
    const Outcome other = Preview(dir_, {"--frames", "1", "--size", "32x18", "--module", OTHERGAME_MODULE});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("is made for com.example.othergame, not for this game"), std::string::npos) << other.err;
    // A lookup through a library's handle also searches the libraries it depends on, so finding
    // OnModLoad there does not show that the module defines it.
    const Outcome borrower = Preview(dir_, {"--frames", "1", "--size", "32x18", "--module", BORROWER_MODULE});
    EXPECT_EQ(borrower.status, 1);
    EXPECT_NE(borrower.err.find("does not define OnModLoad itself"), std::string::npos) << borrower.err;
    EXPECT_EQ(borrower.out.find("module   VardSnow"), std::string::npos) << borrower.out;
    EXPECT_TRUE(FilesIn(dir_).empty()) << FilesIn(dir_)[0];
}

TEST_F(PreviewTool, APluginThatFailsToLoadLeavesNoFileAndSaysSoOnce) {
    const Outcome run = Preview(dir_, {"--plugin", dir_ + "/missing.so", "--gif", "run.gif"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(CountOf(run.err, "could not be loaded"), 1) << run.err;
    // Counting line ends catches a second message in other words, which the count above would
    // miss. The namespace note is taken out first, as it depends on the kernel and not on the
    // plug-in.
    EXPECT_EQ(CountOf(WithoutNamespaceNote(run.err), "\n"), 1) << "one line: " << run.err;
    EXPECT_TRUE(FilesIn(dir_).empty()) << FilesIn(dir_)[0];
}

TEST_F(PreviewTool, APluginNamedWithoutAFolderIsTheFileHere) {
    // The loader looks up a name without a slash in its library path, not in the current folder,
    // so the run succeeds only if the preview turns the bare name into the file beside it.
    ASSERT_EQ(symlink(VARDSNOW_PLUGIN, (dir_ + "/libVardSnowMobile.so").c_str()), 0);
    const Outcome run = Preview(dir_, {"--plugin", "libVardSnowMobile.so", "--frames", "2", "--size", "32x18"});
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(PreviewTool, ListsTheSettingsAsThePluginRegisteredThem) {
    const Outcome run = Preview(dir_, {"--list-settings"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Titles are padded to a common column of 15: "Snow Density" has 12 letters and 3 spaces,
    // "Draw Snow" below has 9 and 6.
    EXPECT_NE(run.out.find("Snow Density   \"Low\", \"Medium\", \"High\", \"Very high\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Draw Snow      \"Off\", \"On\""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("frames "), std::string::npos) << "listing runs no frame";
    EXPECT_TRUE(FilesIn(dir_).empty());
}

// A module given twice, or the plug-in given again as a module: the host
// loads a file once.
TEST_F(PreviewTool, TheHostLoadsAFileOnce) {
    for (const std::string& again : {SETTER_MODULE, std::string(VARDSNOW_PLUGIN)}) {
        std::vector<std::string> args{"--frames", "1", "--size", "32x18", "--module", SETTER_MODULE};
        // For the plug-in the setter module is dropped, so the one file given twice is the
        // plug-in, loaded first by default and then named by --module.
        if (again != SETTER_MODULE) args = {"--frames", "1", "--size", "32x18"};
        args.insert(args.end(), {"--module", again});
        const Outcome run = PreviewArgs(dir_, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("is loaded already; not loaded again"), std::string::npos) << run.err;
        EXPECT_TRUE(FilesIn(dir_).empty());
    }
}

// A listing read by a reader that stops early ends quietly.
TEST_F(PreviewTool, AListingWhoseReaderStopsEndsQuietly) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fflush(stdout);
    const pid_t run = fork();
    if (run == 0) {
        dup2(fds[1], 1);
        const int err = open((dir_ + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0) _exit(127);
        dup2(err, 2);
        // If the child kept this end, the pipe would still have a reader after the parent closes
        // its own, and the listing's writes would not fail.
        close(fds[0]);
        // An ignored signal stays ignored across exec, so the default is restored to start the
        // preview alike whatever the test process had set.
        signal(SIGPIPE, SIG_DFL);
        execl(PREVIEW, PREVIEW, "--list-settings", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy open, the read below would wait for ever if the child ended without a
    // word; closed, it returns 0 and the assertion fails.
    close(fds[1]);
    char first[16];
    ASSERT_GT(read(fds[0], first, sizeof first), 0);
    close(fds[0]);  // as head does, after its lines
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    // Death by SIGPIPE is not an exit, so it fails here even though the signal's default action
    // would end the run just as silently.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(WithoutNamespaceNote(ReadFile(dir_ + "/err.txt")), "");
}

TEST_F(PreviewTool, HelpNamesEveryOptionWithItsDefault) {
    const Outcome run = Preview(dir_, {"--help"});
    EXPECT_EQ(run.status, 0);
    // Every row of the options' table, its lines as they are, its default in them.
    PreviewOptions defaults;
    defaults.plugin = VARDSNOW_PLUGIN;
    ASSERT_GE(PreviewOptionRows().size(), 20u);
    for (const OptionRow& row : PreviewOptionRows()) {
        std::string lines = row.help;
        const size_t at = lines.find("{}");
        ASSERT_EQ(row.shown != nullptr, at != std::string::npos) << row.option << ": a default, and a place for it";
        if (row.shown != nullptr) lines.replace(at, 2, row.shown(defaults));
        EXPECT_EQ(lines.rfind("  " + std::string(row.option) + " ", 0), 0u) << row.option;
        EXPECT_NE(run.out.find(lines), std::string::npos) << row.option << " as its row has it:\n" << lines;
        // And an option without a value refuses one.
        if (row.kind == OptionKind::kFlag && row.flag != &PreviewOptions::help) {
            const Outcome joined = Preview(dir_, {std::string(row.option) + "=1"});
            EXPECT_EQ(joined.status, 2) << row.option;
        }
    }
    for (const char* text : {"FallSpread", "blizzard", "(default 150)", "(default 960x540)", "(default 0.50;",
                             "0 is its own 4096 (default 0)", "none, gentle or blizzard"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
    EXPECT_NE(run.out.find("(default snow.png)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("any value above 0\n                     stops the snow"), std::string::npos) << run.out;
    EXPECT_TRUE(FilesIn(dir_).empty());
}

}  // namespace
