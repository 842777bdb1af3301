// vardsnow-preview's summary and pictures: what it says was in force and
// drawn, and what the PNG, the GIF and the plot hold.
#include "preview_support.h"

namespace {

using namespace preview_testing;

TEST_F(PreviewTool, WithoutAFileNameWritesSnowPngHereAndSummarises) {
    const Outcome run = Preview(dir_, {"--frames", "2", "--size", "64x36"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("VardSnow 1.0 by Halvek & Tornby"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("flakes   drawn per frame: median 1500"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("in its RenderRainStreaks hook"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("frames per second"), std::string::npos) << run.out;
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"snow.png"});
    const std::string png = ReadFile(dir_ + "/snow.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(BigEndian32(png, 16), 64u);  // IHDR width
    EXPECT_EQ(BigEndian32(png, 20), 36u);  // IHDR height
}

TEST_F(PreviewTool, ChoicesGoThroughTheSettingsScreenAndTheGifHoldsEveryKthFrame) {
    const Outcome run = Preview(dir_, {"--frames", "5", "--size", "48x32", "--set", "Snow Density=Very high", "--png",
                                   "last.png", "--gif", "run.gif", "--gif-every", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("setting  Snow Density = Very high"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("median 2000"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("run.gif (3 frames)"), std::string::npos) << run.out;
    const std::string gif = ReadFile(dir_ + "/run.gif");
    ASSERT_GT(gif.size(), 13u);
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(gif.back(), '\x3b');  // the trailer: the file is complete
    EXPECT_EQ(ReadFile(dir_ + "/last.png").substr(1, 3), "PNG");
}

// The density in force is always in the summary, with the start quirk: no
// level stored, or level 2 stored, both start at 1500 flakes; "High" chosen
// on the screen is 1400.
TEST_F(PreviewTool, TheSummaryNamesTheDensityInForce) {
    const std::string state = dir_ + "/state";
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    struct Case {
        std::initializer_list<std::string> extra;
        const char* says;
    } cases[] = {
        {{}, "setting  Snow Density = none stored (the entry shows High): 1500 flakes"},
        {{"--set", "Snow Density=High"}, "setting  Snow Density = High: 1400 flakes"},
        {{}, "setting  Snow Density = High: 1500 flakes"},  // now stored as level 2
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--frames", "1", "--size", "32x18", "--png", "p.png", "--state-dir", state};
        args.insert(args.end(), c.extra);
        const Outcome run = PreviewArgs(dir_, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
}

// An engine that takes at most 600 vertices per transform: the gentle
// look's batches of 256 are refused, go again in halves, and the picture is
// the one without a limit, to the byte; the log and the summary say so once.
TEST_F(PreviewTool, AnEngineLimitGivesThePictureWithoutOne) {
    const std::vector<std::string> common = {"--frames", "6", "--size", "160x90", "--look-preset", "gentle"};
    std::vector<std::string> limited = common;
    limited.insert(limited.end(), {"--png", "limited.png", "--engine-vertex-limit", "600"});
    std::vector<std::string> free = common;
    free.insert(free.end(), {"--png", "free.png"});
    const Outcome a = PreviewArgs(dir_, limited);
    const Outcome b = PreviewArgs(dir_, free);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(ReadFile(dir_ + "/limited.png"), ReadFile(dir_ + "/free.png"));
    EXPECT_NE(a.err.find("the game refused batches of 1536 vertices; batches of at most 64 flakes until 64 frames pass "
                         "without a refusal (in force: 256 flakes, the look's, with SnowFlakesPerBatch = 0)"),
              std::string::npos)
        << a.err;
    EXPECT_NE(a.out.find("engine   takes at most 600 vertices per transform: 2 transforms refused in the run; "
                         "the last frame's batches held up to 64 flakes"),
              std::string::npos)
        << a.out;
    EXPECT_EQ(b.out.find("engine "), std::string::npos) << b.out;
}

// Flakes the engine refused for good are counted, not those of a refused
// batch that went again in halves: in the first frame under a 600-vertex
// engine the halves take every flake; under a 5-vertex one none is taken,
// and each flake of the second frame (the first moves the whole store as
// it seeds it) is refused or not in front.
TEST_F(PreviewTool, OnlyFlakesRefusedForGoodCountAsRefused) {
    const Outcome halves = Preview(dir_, {"--frames", "1", "--size", "160x90", "--look-preset", "gentle", "--png",
                                          "p.png", "--engine-vertex-limit", "600"});
    EXPECT_NE(halves.out.find("flakes   last frame: moved "), std::string::npos) << halves.out;
    EXPECT_EQ(halves.out.find("refused by the engine"), std::string::npos) << halves.out;
    const Outcome none = Preview(dir_, {"--frames", "2", "--size", "160x90", "--flakes-per-batch", "256", "--png",
                                        "p.png", "--engine-vertex-limit", "5"});
    long moved = 0, notInFront = 0, refused = 0;
    const size_t at = none.out.find("flakes   last frame: moved ");
    ASSERT_NE(at, std::string::npos) << none.out;
    ASSERT_EQ(sscanf(none.out.c_str() + at, "flakes   last frame: moved %ld, sent 0 (%ld not in front, %ld refused by the engine)",
                     &moved, &notInFront, &refused), 3)
        << none.out;
    EXPECT_EQ(notInFront + refused, moved) << none.out;
}

// The look asked for on the command line is set through the plug-in and
// read back: the summary prints the look in force and says when its sizes
// and fades draw in batches; --name=value works as --name value.
TEST_F(PreviewTool, TheLookAskedForIsTheLookInForce) {
    const Outcome gentle =
        Preview(dir_, {"--frames", "2", "--size", "64x36", "--look-preset=Gentle", "--look", "WindX=0.05"});
    EXPECT_EQ(gentle.status, 0) << gentle.err;
    EXPECT_NE(gentle.out.find("look     WindX 0.05, WindY 0.006, Gust 0.4, "), std::string::npos) << gentle.out;
    EXPECT_NE(gentle.out.find(" (preset gentle, keys over it)\n"), std::string::npos) << gentle.out;
    EXPECT_NE(gentle.out.find("batches  up to 256 flakes per game batch: the look's sizes and fades need each flake's own "
                              "vertices\n"),
              std::string::npos)
        << gentle.out;
    const Outcome wind = Preview(dir_, {"--frames", "2", "--size", "64x36", "--look=WindX=0.02"});
    EXPECT_NE(wind.out.find("look     WindX 0.02\n"), std::string::npos) << wind.out;
    EXPECT_EQ(wind.out.find("batches "), std::string::npos) << "wind alone keeps per-flake drawing";
    const Outcome field = Preview(dir_, {"--frames", "2", "--size", "64x36", "--look", "FieldScale=0.5", "--look",
                                         "FieldAhead=0.6", "--look", "FieldLift=-0.25"});
    EXPECT_NE(field.out.find("look     FieldScale 0.5, FieldAhead 0.6, FieldLift -0.25\n"), std::string::npos) << field.out;
    EXPECT_EQ(field.out.find("batches "), std::string::npos) << "the field alone keeps per-flake drawing";
    const Outcome none = Preview(dir_, {"--frames", "1", "--size", "32x18", "--gif", "one.gif"});
    EXPECT_NE(none.out.find("look     none: VardSnow's own drawing"), std::string::npos) << none.out;
    EXPECT_NE(none.out.find("one.gif (1 frame)"), std::string::npos) << none.out;
    const Outcome list = Preview(dir_, {"--list-settings"});
    EXPECT_NE(list.out.find("  CoverFade    0 to 1000"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("  gentle    WindX 0.012"), std::string::npos) << list.out;
}

// The summary gives each value as the plug-in will use it, read after the
// modules' OnModLoad, with the raw value beside it where they differ; the
// batch size in force is said once; what stopped the snow is named. Each
// case: the arguments, an environment variable for a module, and a line
// the summary must hold.
TEST_F(PreviewTool, TheSummarySaysWhatIsInForce) {
    const std::string setter = SETTER_MODULE, maxFlakes = Module("maxflakes");
    const struct Case {
        std::vector<std::string> args;
        const char* env;
        const char* value;
        const char* says;
    } cases[] = {
        {{"--module", setter}, nullptr, nullptr,
         "2000 flakes (CurrentSnowFlakes is 100000; the plug-in draws at most the store's 2000"},
        {{"--module", setter}, nullptr, nullptr, "batches  up to 64 flakes per game batch: a module set SnowFlakesPerBatch = 64\n"},
        {{"--module", setter}, nullptr, nullptr, "colour   rwRgbaWhite 0xff0080ff: red 255, green 128, blue 0"},
        {{"--module", setter}, nullptr, nullptr, " not in front)\n"},
        {{"--module", setter, "--flakes-per-batch", "4096"}, nullptr, nullptr,
         "batches  up to 256 flakes per game batch: --flakes-per-batch 4096 (a module had set 64; the option overrides "
         "it) (the plug-in takes at most 256)\n"},
        {{"--module", setter, "--flakes-per-batch", "0"}, nullptr, nullptr,
         "batches  one flake per game batch: --flakes-per-batch 0 (a module had set 64; the option overrides it)\n"},
        {{"--flakes-per-batch", "4", "--look-preset", "gentle"}, nullptr, nullptr,
         "batches  up to 4 flakes per game batch: --flakes-per-batch 4\n"},
        {{"--look-preset", "gentle"}, nullptr, nullptr,
         "batches  up to 256 flakes per game batch: the look's sizes and fades need each flake's own vertices\n"},
        {{"--weather", "1"}, nullptr, nullptr,
         "snow     none drawn in the last frame: intensity 0 at weather 1.00: snow falls only while the weather is "
         "above 0 and below 1, in full from 0.25 to 0.75"},
        {{"--set", "Draw Snow=Off"}, nullptr, nullptr,
         "snow     none drawn in the last frame: SnowVisible is off (\"Draw Snow\" = Off, or a module wrote it)"},
        {{"--module", setter}, "TEST_TARGET_SNOW", "0",
         "snow     none drawn in the last frame: intensity 0: TargetSnow is 0 (a module wrote it, e.g. the tuner's "
         "IntensityCeiling = 0)"},
        // Half the intensity of more flakes in use than the store holds is
        // still the whole store: each of its flakes is sent or not in front.
        {{"--module", setter}, "TEST_TARGET_SNOW", "0.5", "flakes   last frame: moved 2000, sent 1017 (983 not in front)\n"},
        {{"--no-rain"}, nullptr, nullptr, "snow     none drawn in the last frame: the camera is in a no-rain zone"},
        // A gate ends the frame before any flake: none is counted as handled.
        {{"--no-rain"}, nullptr, nullptr, "flakes   last frame: moved 0, sent 0\n"},
        {{"--under-water", "0.5"}, nullptr, nullptr, "flakes   last frame: moved 0, sent 0\n"},
        {{}, nullptr, nullptr, "\"High\" has two densities: with no level stored, or level 2 stored, the plug-in starts "
                               "at 75 % of the store (1500 of 2000 flakes)"},
        // A module that writes MaxSnowFlakes after start-up changes nothing
        // the summary says: the store is the one VardSnow made.
        {{"--module", maxFlakes}, "TEST_MAX_FLAKES", "50000000", "flakes   last frame: moved 1500, sent 1500\n"},
        {{"--module", maxFlakes}, "TEST_MAX_FLAKES", "10", "setting  Snow Density = none stored (the entry shows High): 1500 flakes\n"},
        {{"--module", maxFlakes}, "TEST_MAX_FLAKES", "5000", "flakes   last frame: moved 1500, sent 1500\n"},
        {{"--draw-call-cost-us=20"}, nullptr, nullptr, "driver   each indexed draw costs an assumed 20 us of CPU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args{"--frames", "2", "--size", "64x36"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (c.env != nullptr) setenv(c.env, c.value, 1);
        const Outcome run = PreviewArgs(dir_, args);
        if (c.env != nullptr) unsetenv(c.env);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        EXPECT_LE(CountOf(run.out, "\nbatches "), 1) << run.out;
    }
}

// The plot gives the summary's median, and its scales in frames and us.
TEST_F(PreviewTool, ThePlotAndTheSummaryShareTheirFigures) {
    const Outcome plot = Preview(dir_, {"--frames", "20", "--size", "32x18", "--png", "p.png", "--plot", "t.png"});
    ASSERT_EQ(plot.status, 0) << plot.err;
    EXPECT_NE(plot.out.find("plot     t.png: hook time per frame, frames 1 to 20 along x, 0 to "), std::string::npos) << plot.out;
    EXPECT_NE(plot.out.find("wrote    p.png, t.png"), std::string::npos) << plot.out;
    const size_t inPlot = plot.out.find("; median "), inSummary = plot.out.find("included: median ");
    ASSERT_NE(inPlot, std::string::npos);
    ASSERT_NE(inSummary, std::string::npos);
    const double a = atof(plot.out.c_str() + inPlot + 9), b = atof(plot.out.c_str() + inSummary + 17);
    EXPECT_EQ(a, b) << plot.out;
    const std::string picture = ReadFile(dir_ + "/t.png");
    ASSERT_GT(picture.size(), 24u);
    EXPECT_EQ(picture.substr(1, 3), "PNG");
    EXPECT_EQ(BigEndian32(picture, 16), 800u);
    EXPECT_EQ(BigEndian32(picture, 20), 300u);
}

// One frame as PNG and as GIF. The measures: how far neighbouring pixels
// of the top 60 rows (sky) differ, on average; and the flakes visible, as
// pixels at least 16 levels brighter than each of their four neighbours.
struct Picture {
    int width = 0, height = 0;
    std::vector<int> grey;  // (r + g + b) / 3
    double SkyRoughness() const {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < std::min(60, height); ++y) {
            for (int x = 1; x < width; ++x, ++n) sum += std::abs(grey[static_cast<size_t>(y * width + x)] - grey[static_cast<size_t>(y * width + x - 1)]);
        }
        return n > 0 ? sum / n : 0.0;
    }
    int Flakes() const {
        int count = 0;
        for (int y = 1; y + 1 < height; ++y) {
            for (int x = 1; x + 1 < width; ++x) {
                const int c = grey[static_cast<size_t>(y * width + x)];
                const int around[4] = {grey[static_cast<size_t>(y * width + x - 1)], grey[static_cast<size_t>(y * width + x + 1)],
                                       grey[static_cast<size_t>((y - 1) * width + x)], grey[static_cast<size_t>((y + 1) * width + x)]};
                bool bright = true;
                for (int a : around) bright = bright && c >= a + 16;
                count += bright ? 1 : 0;
            }
        }
        return count;
    }
};

Picture FromPng(const std::string& path) {
    Picture p;
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &channels, 3);
    if (data == nullptr) return p;
    for (int k = 0; k < p.width * p.height; ++k) p.grey.push_back((data[3 * k] + data[3 * k + 1] + data[3 * k + 2]) / 3);
    stbi_image_free(data);
    return p;
}

Picture FromGif(const std::string& path) {
    Picture p;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) return p;
    const ColorMapObject* map = gif->SColorMap;
    p.width = gif->SWidth;
    p.height = gif->SHeight;
    const SavedImage& frame = gif->SavedImages[gif->ImageCount - 1];
    for (int k = 0; k < p.width * p.height; ++k) {
        const GifColorType& c = map->Colors[frame.RasterBits[k]];
        p.grey.push_back((c.Red + c.Green + c.Blue) / 3);
    }
    DGifCloseFile(gif, &error);
    return p;
}

TEST_F(PreviewTool, TheGifKeepsTheSkySmoothAndTheFlakesVisible) {
    const Outcome run = Preview(dir_, {"--frames", "60", "--size", "480x270", "--set", "Snow Density=Very high", "--gif",
                                       "s.gif", "--gif-every", "59", "--png", "s.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture png = FromPng(dir_ + "/s.png"), gif = FromGif(dir_ + "/s.gif");
    ASSERT_EQ(gif.width, png.width);
    ASSERT_EQ(gif.grey.size(), png.grey.size());
    std::printf("sky roughness: png %.2f, gif %.2f; flakes visible: png %d, gif %d\n", png.SkyRoughness(),
                gif.SkyRoughness(), png.Flakes(), gif.Flakes());
    EXPECT_LE(gif.SkyRoughness(), png.SkyRoughness() + 1.0);
    EXPECT_GE(gif.Flakes(), png.Flakes() * 8 / 10);
    EXPECT_GT(png.Flakes(), 20);
}

}  // namespace
