// The tuning window with the real plug-in, driven by input events under
// SDL's dummy video driver: what is in force in the game process, the
// pixels read back from the window, and the files it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "pictureformats.h"
#include "temp_dir.h"
#include "testbed_game.h"
#include "window_driver.h"

namespace {

// Drives a TuningWindow in this process through WindowDriver and checks the figures its game
// process reports, the pixels read back and the files written. The usual path is to open the
// window, run to its paused frame, push events and step a frame, since LastFrame shows a changed
// knob once a frame has run with it. ViewPixels, AsRgb and PngPixels bring pictures to the same
// RGB bytes, so they compare directly. The environment registered here sets up SDL before the
// first test, and googletest owns it.
const ::testing::Environment* const video = ::testing::AddGlobalTestEnvironment(new DummyVideo);

// ViewPixels and PngPixels work at this size alone, and the preview's --size 320x180 below has to
// agree with it.
constexpr int kWidth = 320, kHeight = 180;

// A missing file reads as empty text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Compares bits, not values: 0.0 and -0.0 count as different, which is what "bit for bit" asks
// for.
bool SameLook(const VardSnowLook& a, const VardSnowLook& b) { return memcmp(&a, &b, sizeof a) == 0; }

// The window's game area, read back from what it drew, as RGB bytes.
std::vector<unsigned char> ViewPixels(const TuningWindow& w) {
    int width = 0, height = 0;
    const std::vector<uint32_t> all = w.WindowPixels(width, height);
    std::vector<unsigned char> rgb;
    // An empty read-back gives an empty result, which then fails the comparison with a real
    // picture.
    for (int y = 0; y < kHeight && !all.empty(); ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The row length is the whole window's, panel included, not kWidth: pixel (5, 2) lies
            // at 2 * width + 5.
            const uint32_t p = all[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            // Red is the lowest byte and the top byte is dropped: 0xFF332211 becomes 0x11, 0x22,
            // 0x33.
            rgb.push_back(static_cast<unsigned char>(p));
            rgb.push_back(static_cast<unsigned char>(p >> 8));
            rgb.push_back(static_cast<unsigned char>(p >> 16));
        }
    }
    return rgb;
}

// Takes the bytes in the same order as ViewPixels, without rows or a panel to skip, since a frame
// holds the game's picture and nothing else.
std::vector<unsigned char> AsRgb(const std::vector<uint32_t>& pixels) {
    std::vector<unsigned char> rgb;
    for (uint32_t p : pixels) {
        rgb.push_back(static_cast<unsigned char>(p));
        rgb.push_back(static_cast<unsigned char>(p >> 8));
        rgb.push_back(static_cast<unsigned char>(p >> 16));
    }
    return rgb;
}

std::vector<unsigned char> PngPixels(const std::string& path) {
    int w = 0, h = 0, channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 3);
    std::vector<unsigned char> rgb;
    // A picture of another size is treated like one that can't be read: the result is empty, and
    // the caller's check for that fails.
    if (data != nullptr && w == kWidth && h == kHeight) rgb.assign(data, data + static_cast<size_t>(w) * h * 3);
    stbi_image_free(data);
    return rgb;
}

// Returns the preview's exit code, or -1 when a signal ended it, so a crash can't pass for 0. Its
// standard output is thrown away, but its error output still reaches the test's.
int RunPreview(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(PREVIEW)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
        execv(PREVIEW, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Window : public ::testing::Test {
protected:
    // Options as a user gives them: here, small pictures, a state folder
    // and the tuner's file of the test's own.
    WindowOptions Options(long frames) const {
        WindowOptions o;
        o.preview.plugin = VARDSNOW_PLUGIN;
        o.preview.width = kWidth;
        o.preview.height = kHeight;
        o.preview.frames = frames;
        // Makes the window pause once it has run `frames` frames, which RunTo waits for. Tests
        // that need the game to run on set it back to false.
        o.framesGiven = true;
        o.preview.png = temp_.path() + "/snow.png";
        o.preview.stateDir = temp_.path() + "/state";
        o.stateDir = o.preview.stateDir;
        o.tunerIni = Ini();
        return o;
    }
    // Inside the test's own folder, where no such file exists until a test writes or saves it.
    std::string Ini() const { return temp_.path() + "/VardSnowTuner.ini"; }

    testing_support::TempDir temp_;
};

TEST_F(Window, ShowsTheLiveGameAt1To1AndPausesAndSteps) {
    TuningWindow w;
    std::string error;
    ASSERT_TRUE(w.Open(Options(3), error)) << error;
    WindowDriver d(w);
    ASSERT_TRUE(d.RunTo(3)) << w.GameEnd();
    EXPECT_EQ(w.LastFrame().figures.frame, 3);
    EXPECT_EQ(w.LastFrame().figures.sent, 1500) << "the plug-in's first-run density, drawn";
    d.Pass(5);
    EXPECT_EQ(w.LastFrame().figures.frame, 3) << "paused: no frame runs";
    EXPECT_EQ(ViewPixels(w), AsRgb(w.LastFrame().pixels)) << "the game area holds the frame's pixels, 1:1";

    // The press and the release are sent with a pass between them, and the passes after them leave
    // time for the requested frame to come back.
    d.Key(SDLK_n, SDL_SCANCODE_N, true);
    d.Pass();
    d.Key(SDLK_n, SDL_SCANCODE_N, false);
    d.Pass(3);
    EXPECT_EQ(w.LastFrame().figures.frame, 4) << "N runs one frame";
    ASSERT_TRUE(d.Click("Step"));
    EXPECT_EQ(w.LastFrame().figures.frame, 5);
    ASSERT_TRUE(d.Click("Pause"));  // its label says Run while paused
    d.Pass(3);
    // From frame 5, anything above 6 means at least two more frames, which a single step could not
    // give.
    EXPECT_GT(w.LastFrame().figures.frame, 6) << "running again";
}

TEST_F(Window, AFreeCameraLooksAndWalksAndHomeGoesBackToThePath) {
    TuningWindow w;
    std::string error;
    ASSERT_TRUE(w.Open(Options(2), error)) << error;
    WindowDriver d(w);
    ASSERT_TRUE(d.RunTo(2)) << w.GameEnd();
    // Kept as a copy, since the frames run below replace the last frame.
    const FrameFigures onPath = w.LastFrame().figures;
    auto press = [&](SDL_Keycode key, SDL_Scancode code, int passes) {
        d.Key(key, code, true);
        d.Pass(passes);
        d.Key(key, code, false);
        d.Pass();
    };
    // F frees the camera and W, held for ten passes, moves it. The window is paused, so N has to
    // run a frame before the figures show where the camera went.
    press(SDLK_f, SDL_SCANCODE_F, 1);
    press(SDLK_w, SDL_SCANCODE_W, 10);
    press(SDLK_n, SDL_SCANCODE_N, 1);
    const FrameFigures walked = w.LastFrame().figures;
    const float dx = walked.camera[0] - onPath.camera[0], dy = walked.camera[1] - onPath.camera[1];
    // The move multiplied by the old view direction counts the way ahead: with a view of (1, 0), a
    // move of (2, 0) gives 2, while a sideways move of (0, 2) gives 0 and fails.
    EXPECT_GT(dx * onPath.view[0] + dy * onPath.view[1], 1.0f) << "W walks ahead, where the camera looked";

    // A drag in the game view turns the camera.
    d.Motion(100, 90, false);
    d.Button(100, 90, true);
    d.Pass();
    // 60 pixels to the right at the same height, so the heading is what should change.
    d.Motion(160, 90, true);
    d.Pass();
    d.Button(160, 90, false);
    d.Pass();
    press(SDLK_n, SDL_SCANCODE_N, 1);
    const FrameFigures turned = w.LastFrame().figures;
    // Compares headings in the ground plane; 0.2 radians is about 11 degrees. Which way the camera
    // turned is left open.
    EXPECT_GT(std::fabs(std::atan2(turned.view[1], turned.view[0]) - std::atan2(walked.view[1], walked.view[0])), 0.2f);

    press(SDLK_HOME, SDL_SCANCODE_HOME, 1);
    press(SDLK_n, SDL_SCANCODE_N, 1);
    // Moves this process's own camera to the place the game's should have. The path is asked for
    // one less than the frame number, so frame 5 stands at 4. Equality is exact, as both come from
    // the same path.
    TestbedGameCameraOnPath(static_cast<float>(w.LastFrame().figures.frame - 1));
    const RwMatrixTag& m = TestbedGameCameraMatrix()->m;
    EXPECT_EQ(w.LastFrame().figures.camera[0], m.pos.x) << "back on the game's path, where it is by now";
    EXPECT_EQ(w.LastFrame().figures.camera[1], m.pos.y);
}

TEST_F(Window, PixelsAtFrameNAreThoseOfThePreviewsPngAndSavePictureWritesThem) {
    // These options and the arguments given to RunPreview below describe the same run twice; a
    // change to one needs the same change to the other.
    WindowOptions o = Options(7);
    o.preview.lookPreset = "blizzard";
    o.preview.weather = 0.8f;
    o.preview.choices = {{"Snow Density", "Very high"}};
    TuningWindow w;
    std::string error;
    ASSERT_TRUE(w.Open(o, error)) << error;
    WindowDriver d(w);
    ASSERT_TRUE(d.RunTo(7)) << w.GameEnd();
    const std::string preview = temp_.path() + "/preview.png";
    ASSERT_EQ(RunPreview({"--frames", "7", "--size", "320x180", "--look-preset", "blizzard", "--weather", "0.8",
                          "--set", "Snow Density=Very high", "--png", preview}), 0);
    const std::vector<unsigned char> expected = PngPixels(preview);
    // Catches a preview picture that is missing or of the wrong size before it is compared with
    // anything.
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(ViewPixels(w) == expected) << "the window's game area at frame 7 is the preview's --frames 7 PNG";

    // Ctrl goes in both as a key of its own and as the modifier on the P events, as a keyboard
    // would report it; it is let go last.
    d.Key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    d.Key(SDLK_p, SDL_SCANCODE_P, true, KMOD_LCTRL);
    d.Pass();
    d.Key(SDLK_p, SDL_SCANCODE_P, false, KMOD_LCTRL);
    d.Key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false);
    d.Pass();
    EXPECT_TRUE(PngPixels(o.preview.png) == expected) << w.Message();
}

TEST_F(Window, SlidersPresetsAndTypedValuesPutTheLookInForceWithinEachRowsRange) {
    TuningWindow w;
    std::string error;
    ASSERT_TRUE(w.Open(Options(2), error)) << error;
    WindowDriver d(w);
    ASSERT_TRUE(d.RunTo(2)) << w.GameEnd();
    float x, y;
    // The mark is a widget that exists while its knob differs from the preset, so failing to find
    // it is the check.
    EXPECT_FALSE(d.Centre("differs:WindX", x, y)) << "none: nothing differs";

    ASSERT_TRUE(d.Click("blizzard"));
    // The click changes the panel's knob; the look in LastFrame follows when a frame runs with it.
    ASSERT_TRUE(d.Click("Step"));
    EXPECT_TRUE(SameLook(w.LastFrame().figures.look, kVardSnowLookBlizzard)) << "the preset, in force";
    EXPECT_FALSE(d.Centre("differs:WindX", x, y));

    // A slider dragged to its right end: its row's top, in force.
    ASSERT_TRUE(d.Drag("WindX", 0.5f, 1.2f));
    ASSERT_TRUE(d.Click("Step"));
    EXPECT_EQ(w.LastFrame().figures.look.windX, 1.0f);
    EXPECT_EQ(w.LastFrame().figures.look.gust, kVardSnowLookBlizzard.gust) << "the other knobs stay";
    EXPECT_TRUE(d.Centre("differs:WindX", x, y)) << "the mark on the knob that differs from the preset";
    EXPECT_FALSE(d.Centre("differs:Gust", x, y));
    EXPECT_EQ(ViewPixels(w), AsRgb(w.LastFrame().pixels));

    // A whole drag that comes in during one pass, as when a frame is slow:
    // the press is where it was made, not a click where the drag ended.
    float g0, gy, g1;
    ASSERT_TRUE(d.Centre("Gust", g0, gy, 0.5f));
    ASSERT_TRUE(d.Centre("Gust", g1, gy, 1.3f));
    // No pass runs until all of these are queued, unlike in Drag, which lets one run after each
    // step. The window has to replay press, moves and release in their order.
    d.Motion(g0, gy, false);
    d.Button(g0, gy, true);
    for (int k = 1; k <= 4; ++k) d.Motion(g0 + (g1 - g0) * static_cast<float>(k) / 4.0f, gy, true);
    d.Button(g1, gy, false);
    d.Pass(4);
    ASSERT_TRUE(d.Click("Step"));
    EXPECT_EQ(w.LastFrame().figures.look.gust, 1.0f);

    // Typed (Ctrl+click, then text): clamped to the row's range, never sent out of it.
    const struct {
        const char* knob;
        const char* typed;
        float inForce;
    } typed[] = {{"NearFade", "99", 40.0f}, {"FieldScale", "0.01", 0.2f}, {"FieldLift", "-7", -1.0f}};
    // 99 comes down to 40 and -7 up to -1. 0.01 goes to the low end, 0.2, and not to 0, although
    // FieldScale takes 0 itself.
    for (const auto& t : typed) {
        ASSERT_TRUE(d.Centre(t.knob, x, y));
        // Ctrl is held from before the press until after the release, so that the click opens the
        // row for typing and doesn't move the slider to the pointer.
        d.Key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
        d.Motion(x, y, false);
        d.Button(x, y, true);
        d.Pass();
        d.Button(x, y, false);
        d.Key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false);
        d.Pass();
        d.Text(t.typed);
        d.Pass();
        // Return ends the typing, and the value is looked at after that.
        d.Key(SDLK_RETURN, SDL_SCANCODE_RETURN, true);
        d.Pass();
        d.Key(SDLK_RETURN, SDL_SCANCODE_RETURN, false);
        d.Pass();
        ASSERT_TRUE(d.Click("Step"));
        const int k = VardSnowLookKnobOf(t.knob);
        EXPECT_EQ(VardSnowLookGet(w.LastFrame().figures.look, k), t.inForce) << t.knob << " typed " << t.typed;
    }
    // An empty text means that the game process is still running.
    EXPECT_EQ(w.GameEnd(), "") << "no refused look ended anything";
}

TEST_F(Window, TheSettingsScreenCallsThePluginsOwnCallbacks) {
    TuningWindow w;
    std::string error;
    ASSERT_TRUE(w.Open(Options(2), error)) << error;
    WindowDriver d(w);
    ASSERT_TRUE(d.RunTo(2)) << w.GameEnd();
    // The order counts, because each case starts from what the one before left: Off sends 0, and
    // On comes back to 2000 because the density is still Very high.
    const struct {
        const char* choice;
        int64_t sent;
    } cases[] = {{"Snow Density=Very high", 2000}, {"Draw Snow=Off", 0}, {"Draw Snow=On", 2000}, {"Snow Density=Low", 400}};
    for (const auto& c : cases) {
        ASSERT_TRUE(d.Click(c.choice)) << c.choice;
        // No Step is clicked here: the count is expected to follow the choice while the window is
        // paused.
        d.Pass(2);
        EXPECT_EQ(w.LastFrame().figures.sent, c.sent) << c.choice;
    }
}

TEST_F(Window, SaveWritesWhatTheTunerPutsInForceBitForBitAndKeepsTheFilesLines) {
    // The players' file, with CR LF line ends, as a Windows editor leaves it.
    std::string players = ReadFile(VARDSNOW_PLAYERS_INI), crlf;
    // Turns "a\nb" into "a\r\nb"; the plain text stays in `players` for the search through its
    // comments further down.
    for (char c : players) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    { std::ofstream(Ini(), std::ios::binary) << crlf; }
    WindowOptions o = Options(2);
    TuningWindow w;
    std::string error;
    ASSERT_TRUE(w.Open(o, error)) << error;
    WindowDriver d(w);
    ASSERT_TRUE(d.RunTo(2)) << w.GameEnd();
    ASSERT_TRUE(d.Click("gentle"));
    ASSERT_TRUE(d.Drag("Gust", 0.5f, 0.9f));
    ASSERT_TRUE(d.Drag("flakes per batch", 0.5f, 0.25f));
    ASSERT_TRUE(d.Click("Step"));
    EXPECT_TRUE(w.Unsaved());
    d.Key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    d.Key(SDLK_s, SDL_SCANCODE_S, true, KMOD_LCTRL);
    d.Pass();
    d.Key(SDLK_s, SDL_SCANCODE_S, false, KMOD_LCTRL);
    d.Key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false);
    d.Pass();
    EXPECT_FALSE(w.Unsaved()) << w.Message();
    // Taken from the frame the game process drew, not from the panel, so the file is measured
    // against what was really in force.
    const VardSnowLook inForce = w.LastFrame().figures.look;
    const int32_t batch = w.LastFrame().figures.perBatch;
    // Both drags must have had an effect, or the checks on the saved file would prove little.
    EXPECT_NE(inForce.gust, kVardSnowLookGentle.gust);
    EXPECT_NE(batch, 256);

    const std::string saved = ReadFile(Ini());
    // With line ends on both sides the search finds whole lines, so a commented "; Preset =
    // gentle" does not count.
    EXPECT_NE(saved.find("\r\nPreset = gentle\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\nGust = "), std::string::npos) << "a knob that differs from the preset";
    EXPECT_EQ(saved.find("\r\nWindX = "), std::string::npos) << "a knob equal to the preset's is not written";
    EXPECT_NE(saved.find("\r\nFlakesPerBatch = " + std::to_string(batch) + "\r\n"), std::string::npos);
    size_t lf = 0, crlfCount = 0;
    for (size_t k = 0; k < saved.size(); ++k) {
        // Counts line feeds, and those with a carriage return just before them: "a\r\nb\n" would
        // give 2 and 1 and fail. The k > 0 test keeps the look back inside the text.
        lf += saved[k] == '\n';
        crlfCount += saved[k] == '\n' && k > 0 && saved[k - 1] == '\r';
    }
    EXPECT_EQ(lf, crlfCount) << "every line keeps its CR LF";
    // Every comment of the players' file, in its order.
    size_t at = 0;
    std::istringstream lines(players);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != ';') continue;
        // The search starts where the last comment was found, so one that moved up past it is
        // reported as lost. getline took off the line feed, and the saved text has CR LF in its
        // place.
        at = saved.find(line + "\r\n", at);
        ASSERT_NE(at, std::string::npos) << "lost or moved: " << line;
    }

    // Where the stand-in host keeps the tuner's store, and the tuner loaded.
    const std::string state = temp_.path() + "/tuner-state";
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    { std::ofstream(state + "/VardSnowTuner.ini", std::ios::binary) << saved; }
    // A game process without a window, with the tuner as its module. The request below is left at
    // its defaults, so the look it reports has to come from the saved file through the tuner.
    PreviewOptions t;
    t.plugin = VARDSNOW_PLUGIN;
    t.width = kWidth;
    t.height = kHeight;
    t.stateDir = state;
    t.modules = {VARDSNOW_TUNER};
    GameLink tuner;
    ASSERT_TRUE(tuner.Start(t, error)) << error;
    FrameRequest r;
    FrameReply reply;
    ASSERT_TRUE(tuner.RunFrame(r, reply)) << tuner.EndText();
    EXPECT_TRUE(SameLook(reply.figures.look, inForce)) << "the tuner's look is the window's, bit for bit";
    EXPECT_EQ(reply.figures.perBatch, batch);

    // And a window opened on the saved file starts where this one was left.
    w.Close();
    TuningWindow again;
    ASSERT_TRUE(again.Open(o, error)) << error;
    // Checked straight after Open, before a frame has run: the values come from the file alone.
    EXPECT_TRUE(SameLook(again.Values().look, inForce));
    EXPECT_EQ(again.Values().preset, 1);
    EXPECT_FALSE(again.Unsaved());
}

TEST_F(Window, AGameProcessThatCrashesIsSaidAndRestartsWithTheSameKnobs) {
    WindowOptions o = Options(1);
    // The game has to run on by itself until the module crashes it, so it must not pause at frame
    // 1.
    o.framesGiven = false;
    o.preview.modules = {std::string(TEST_MODULES) + "/libtest_crash_module.so"};
    TuningWindow w;
    std::string error;
    ASSERT_TRUE(w.Open(o, error)) << error;
    WindowDriver d(w);
    // One pass lays out the panel; before that there is no place known for the widget to click.
    d.Pass();
    ASSERT_TRUE(d.Click("blizzard"));
    // The frame of the crash isn't fixed here, so the test allows up to 50 passes, and the text
    // checked below stops short of the number.
    for (int k = 0; k < 50 && w.GameRunning(); ++k) d.Pass();
    ASSERT_FALSE(w.GameRunning());
    EXPECT_NE(w.GameEnd().find("the game process ended on signal 11 (Segmentation fault) in frame "), std::string::npos)
        << w.GameEnd();
    // Pass answers whether the window is still open, which has to hold without a game process.
    EXPECT_TRUE(d.Pass(3)) << "the window stays";
    const int64_t before = w.LastFrame().figures.frame;
    EXPECT_GE(before, 1);

    ASSERT_TRUE(d.Click("Restart"));
    ASSERT_TRUE(w.GameRunning()) << w.GameEnd();
    d.Pass();
    EXPECT_LE(w.LastFrame().figures.frame, 2) << "a new game process, from its first frame";
    // The knobs are the window's and not the game process's, so they outlive it and are in force
    // in the new one's first frames.
    EXPECT_TRUE(SameLook(w.LastFrame().figures.look, kVardSnowLookBlizzard)) << "with the same knobs";
}

TEST_F(Window, ClosingWithUnsavedChangesAsksToSaveDiscardOrStay) {
    // One round for each answer that closes the window. In both, the same TuningWindow is closed
    // and opened again, and the driver goes on working because it holds a reference to it.
    for (const char* answer : {"Discard", "Save and close"}) {
        TuningWindow w;
        std::string error;
        ASSERT_TRUE(w.Open(Options(1), error)) << error;
        WindowDriver d(w);
        ASSERT_TRUE(d.RunTo(1)) << w.GameEnd();
        d.Quit();
        EXPECT_FALSE(d.Pass()) << "nothing unsaved: it closes";
        w.Close();

        ASSERT_TRUE(w.Open(Options(1), error)) << error;
        ASSERT_TRUE(d.RunTo(1));
        ASSERT_TRUE(d.Click("gentle"));
        d.Quit();
        // The window stays open, and these passes lay out the question's buttons so that they can
        // be clicked.
        EXPECT_TRUE(d.Pass(3));
        EXPECT_TRUE(w.AskingToClose());
        ASSERT_TRUE(d.Click("Stay"));
        EXPECT_FALSE(w.AskingToClose());
        EXPECT_TRUE(d.Pass(2)) << "it stays";
        d.Quit();
        d.Pass(3);
        float x0, y0, x1, y1;
        ASSERT_TRUE(w.WidgetRect(answer, x0, y0, x1, y1));
        d.Click(answer);
        // The window may already have said that it closes during the passes inside Click, which
        // drops their answers; a later pass has to say so still.
        EXPECT_FALSE(d.Pass()) << answer;
        // The file must exist after "Save and close" and must not after "Discard".
        EXPECT_EQ(access(Ini().c_str(), F_OK) == 0, std::string(answer) != "Discard") << answer;
        // Takes away what a save left, so that a further round would start without a file; after
        // Discard there is nothing to remove and the failure is ignored.
        unlink(Ini().c_str());
    }
}

// The README's picture and animation of the window, made from its own
// pixels as read back (written into the build folder, copied into docs/).
TEST_F(Window, TheReadmesPicturesAreTheWindowsOwnPixels) {
    WindowOptions o = Options(40);
    o.preview.width = 960;
    o.preview.height = 540;
    o.preview.lookPreset = "blizzard";
    o.preview.choices = {{"Snow Density", "Very high"}};
    TuningWindow w;
    std::string error;
    ASSERT_TRUE(w.Open(o, error)) << error;
    WindowDriver d(w);
    ASSERT_TRUE(d.RunTo(40)) << w.GameEnd();
    int width = 0, height = 0;
    std::vector<uint32_t> pixels = w.WindowPixels(width, height);
    ASSERT_EQ(width, 960 + TuningWindow::kPanelWidth);
    for (int y = 0; y < 540; ++y) {
        // Compared row by row because the strides differ: a window row is 960 pixels plus the
        // panel, a frame's row is 960.
        ASSERT_EQ(memcmp(&pixels[static_cast<size_t>(y) * static_cast<size_t>(width)], &w.LastFrame().pixels[static_cast<size_t>(y) * 960],
                         960 * sizeof(uint32_t)), 0) << "row " << y << " of the game area, 1:1";
    }
    std::string png;
    ASSERT_TRUE(EncodePng(pixels.data(), width, height, png));
    { std::ofstream(std::string(PICTURES) + "/window.png", std::ios::binary) << png; }

    // A slider dragged while the game runs: every pass a frame of the GIF.
    w.Close();
    o = Options(1);
    o.framesGiven = false;
    o.preview.width = 480;
    o.preview.height = 270;
    o.preview.lookPreset = "gentle";
    o.preview.choices = {{"Snow Density", "Very high"}};
    ASSERT_TRUE(w.Open(o, error)) << error;
    d.Pass(10);
    GifWriter gif;
    // Called for the new width and height alone, which the GIF needs before its first frame.
    w.WindowPixels(width, height);
    ASSERT_TRUE(gif.Begin(width, height, 8));
    float x0, y, x1;
    ASSERT_TRUE(d.Centre("FlakeSize", x0, y, 0.05f));
    ASSERT_TRUE(d.Centre("FlakeSize", x1, y, 0.6f));
    d.Motion(x0, y, false);
    d.Button(x0, y, true);
    // 31 passes with the button held, k from 0 to 30, each read back as one picture. The pointer
    // starts at 0.05 of the slider's width and reaches 0.6 at the last.
    for (int k = 0; k <= 30; ++k) {
        d.Motion(x0 + (x1 - x0) * static_cast<float>(k) / 30.0f, y, true);
        d.Pass();
        ASSERT_TRUE(gif.AddFrame(w.WindowPixels(width, height).data()));
    }
    d.Button(x1, y, false);
    d.Pass();
    EXPECT_GT(w.LastFrame().figures.look.flakeSize, 3.0f);
    // Finish closes the animation, so the bytes are written out after it.
    ASSERT_TRUE(gif.Finish());
    { std::ofstream(std::string(PICTURES) + "/window-drag.gif", std::ios::binary) << gif.Bytes(); }
}

}  // namespace
