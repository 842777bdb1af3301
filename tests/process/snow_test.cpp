// The snow effect of the real plug-in, as the stand-in game receives it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flake_model.h"
#include "flag_bytes.h"
#include "testbed_process.h"

namespace {

using testing_support::CountCalls;
using testing_support::CountLines;
using testing_support::InFreshProcess;
using testing_support::PluginInTestbed;
using testing_support::SameBits;
using testing_support::SnowFlakeRecord;
using testing_support::StderrCapture;

// Returns a copy, so a frame's calls can still be examined after the next Frame() has cleared the
// testbed's record.
std::vector<RwCall> Calls() {
    size_t n = 0;
    const RwCall* calls = TestbedGameCalls(&n);
    return std::vector<RwCall>(calls, calls + n);
}

// Keeps the order of the calls. A frame that passes the gates gives 13 of them: 7 before the
// flakes and 6 after.
std::vector<RwCall> StateCalls() {
    std::vector<RwCall> states;
    for (const RwCall& c : Calls()) {
        if (c.kind == RwCallKind::RenderStateSet) states.push_back(c);
    }
    return states;
}

// Start-up as on a phone, then the game's own initialisation.
PluginInTestbed SnowingTestbed() {
    PluginInTestbed plugin = PluginInTestbed::Start();
    TestbedGameInit();
    // Drops the calls made during initialisation, among them the texture read, so a test counts
    // from zero.
    TestbedGameClearCalls();
    return plugin;
}

// One frame; what the game received in it.
std::vector<RwCall> Frame() {
    // Clearing first means the result, and the later CountCalls, cover this one frame and nothing
    // before it.
    TestbedGameClearCalls();
    TestbedGameFrame();
    return Calls();
}

// Counts attempted transforms, one for each flake processed. A transform that fails is counted
// too, so this can exceed the number of flakes rendered.
size_t Drawn() { return CountCalls(RwCallKind::Transform); }

// RenderWare's numbers as the game receives them, written out here from
// RenderWare's own lists, apart from the plug-in's headers.
constexpr int32_t kTextureRaster = 1, kZTestEnable = 6, kZWriteEnable = 8, kSrcBlend = 10, kDestBlend = 11,
                  kVertexAlphaEnable = 12, kFogEnable = 14;
constexpr uintptr_t kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6;
constexpr int32_t kTriangleList = 3;

// All rows run in one process, so each starts from the intensity the row before left. From 0.8 to
// 1.0 the intensity must go straight to 0, without a fade.
TEST(SnowIntensity, FollowsTheWeatherAndGivesTheDrawnCount) {
    struct Row {
        float weather;
        int32_t inUse;
        uint32_t snowBits;
        size_t drawn;
    };
    // At low values the intensity is four times the weather: 0.1 gives 0.4, and 0.4 x 1500 is 600
    // flakes. Near 1 it matches four times the distance to 1: in float (1 - 0.8) x 4 is
    // 0.79999995, and 1500 times that stays just below 1200, so the count is cut to 1199.
    const Row rows[] = {
        {0.0f, 1500, std::bit_cast<uint32_t>(0.0f), 0},
        {0.1f, 1500, std::bit_cast<uint32_t>(0.4f), 600},
        {0.25f, 1500, std::bit_cast<uint32_t>(1.0f), 1500},
        {0.5f, 1500, std::bit_cast<uint32_t>(1.0f), 1500},
        {0.8f, 1500, 0x3F4CCCCCu /* 0.79999995 */, 1199},
        {1.0f, 1500, std::bit_cast<uint32_t>(0.0f), 0},
        {1.2f, 1500, std::bit_cast<uint32_t>(0.0f), 0},
        {0.1f, 1400, std::bit_cast<uint32_t>(0.4f), 560},
        {0.1f, 2000, std::bit_cast<uint32_t>(0.4f), 800},
    };
    InFreshProcess([&] {
        PluginInTestbed plugin = SnowingTestbed();
        for (const Row& row : rows) {
            plugin.CurrentSnowFlakes() = row.inUse;
            TestbedGame()->weather = row.weather;
            Frame();
            // Compared as bits because the last one matters: 0.79999995 and 0.8 would give
            // different counts.
            EXPECT_EQ(std::bit_cast<uint32_t>(plugin.Snow()), row.snowBits) << "weather " << row.weather;
            EXPECT_EQ(Drawn(), row.drawn) << "weather " << row.weather << ", " << row.inUse << " in use";
        }
    });
}

TEST(SnowIntensity, TargetCapsTheIntensityButNeverTheCount) {
    InFreshProcess([] {
        PluginInTestbed plugin = SnowingTestbed();
        TestbedGame()->weather = 0.5f;
        // Weather 0.5 allows more than this, so the target decides: intensity 0.5, and half of
        // 1500 is 750 flakes.
        plugin.TargetSnow() = 0.5f;
        Frame();
        EXPECT_EQ(plugin.Snow(), 0.5f);
        EXPECT_EQ(Drawn(), 750u);
        // Four times the weather is 2.0, which this target lets through whole. The count would
        // then be 3000 but stops at the 1500 in use.
        plugin.TargetSnow() = 2.0f;
        Frame();
        EXPECT_EQ(plugin.Snow(), 2.0f);
        EXPECT_EQ(Drawn(), 1500u);
    });
}

TEST(SnowIntensity, FadesOutByAQuarterOfTheWeatherPerFrame) {
    InFreshProcess([] {
        PluginInTestbed plugin = SnowingTestbed();
        TestbedGame()->weather = 0.5f;
        plugin.TargetSnow() = 0.0f;
        // Set by hand to give the fade a full start. Each frame takes off 0.5 / 4 = 0.125, so the
        // eighth frame reaches 0 and the later ones stay there. These values are exact in binary,
        // which is why plain equality holds.
        plugin.Snow() = 1.0f;
        const float expected[] = {0.875f, 0.75f, 0.625f, 0.5f, 0.375f, 0.25f, 0.125f, 0.0f, 0.0f, 0.0f};
        for (const float snow : expected) {
            Frame();
            EXPECT_EQ(plugin.Snow(), snow);
        }
        // If it were still read, a quarter of it would be subtracted as -0.75 and the intensity
        // would rise again.
        TestbedGame()->weather = -3.0f;  // no longer read once at 0
        Frame();
        EXPECT_EQ(plugin.Snow(), 0.0f);
    });
}

TEST(SnowGates, EndTheFrameBeforeAnyRenderStateInTheirOrder) {
    InFreshProcess([] {
        PluginInTestbed plugin = SnowingTestbed();
        TestbedGameState& game = *TestbedGame();
        // Would draw 0.4 x 1500 = 600 flakes, so an empty frame below is the work of a gate and
        // not of the weather.
        game.weather = 0.1f;

        game.camNoRain = true;
        const int playerAsks = game.playerNoRainCalls;
        EXPECT_TRUE(Frame().empty());
        EXPECT_EQ(game.playerNoRainCalls, playerAsks) << "PlayerNoRain asked although CamNoRain held";
        EXPECT_EQ(plugin.Snow(), 0.4f) << "the intensity is updated before the gates";
        // Seeding comes after the gates: a frame that ends early leaves the flakes unseeded for a
        // later one.
        EXPECT_FALSE(plugin.Var<bool>("SnowFlakesInitialised"));

        game.camNoRain = false;
        game.playerNoRain = true;
        EXPECT_TRUE(Frame().empty());

        game.playerNoRain = false;
        // Any amount above 0 is enough to end the frame, however small.
        game.underWater = 0.001f;
        EXPECT_TRUE(Frame().empty());
        // Still 0 from start-up: none of the three gated frames has reached the step that places
        // the box.
        EXPECT_EQ(plugin.Box()[3], 0.0f) << "the box is left alone";

        game.underWater = 0.0f;
        Frame();
        EXPECT_EQ(Drawn(), 600u);
        // Three gated frames and the drawn one make four runs.
        EXPECT_EQ(game.renderRainStreaksRuns, 4) << "the game's own routine runs every frame";
    });
}

TEST(SnowHooks, HiddenSnowRunsOnlyTheGamesRoutine) {
    InFreshProcess([] {
        PluginInTestbed plugin = SnowingTestbed();
        plugin.SnowVisible() = false;
        // Unlike the gates, which let the intensity update through, hidden snow skips that as
        // well, so this value has to survive the frame.
        plugin.Snow() = 0.3f;
        EXPECT_TRUE(Frame().empty());
        EXPECT_EQ(plugin.Snow(), 0.3f);
        EXPECT_EQ(TestbedGame()->renderRainStreaksRuns, 1);
    });
}

TEST(SnowDrawing, SetsTheStatesDrawsEveryFlakeAndSetsTheStatesAfter) {
    InFreshProcess([] {
        PluginInTestbed plugin = SnowingTestbed();
        TestbedGame()->weather = 0.5f;
        // Weather 0.5 gives intensity 1, so all three flakes are drawn; three are enough to check
        // the spacing of the calls from one flake to the next.
        plugin.CurrentSnowFlakes() = 3;
        const std::vector<RwCall> calls = Frame();
        // Each flake makes three calls: transform, indexed render and end. That gives 7 + 9 + 6 =
        // 22, and the fixed indices below rely on it, so the check is fatal.
        ASSERT_EQ(calls.size(), 7u + 3 * 3 + 6);

        const uintptr_t raster = reinterpret_cast<uintptr_t>(TestbedGameFlakeTexture()->raster);
        // The order is part of the check, as calls[k] is compared with before[k] one by one.
        const std::pair<int32_t, uintptr_t> before[7] = {
            {kFogEnable, 0},         {kTextureRaster, raster}, {kZTestEnable, 1},     {kZWriteEnable, 0},
            {kVertexAlphaEnable, 1}, {kSrcBlend, kBlendOne},   {kDestBlend, kBlendOne}};
        const std::pair<int32_t, uintptr_t> after[6] = {{kZTestEnable, 1},          {kZWriteEnable, 1},
                                                        {kSrcBlend, kBlendSrcAlpha}, {kDestBlend, kBlendInvSrcAlpha},
                                                        {kFogEnable, 0},            {kVertexAlphaEnable, 0}};
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(calls[k].kind, RwCallKind::RenderStateSet);
            EXPECT_EQ(calls[k].state, before[k].first) << k;
            EXPECT_EQ(calls[k].value, before[k].second) << k;
        }
        for (int k = 0; k < 6; ++k) {
            // The states after the flakes start at index 16, past the 7 first states and the 9
            // flake calls.
            const RwCall& c = calls[7 + 9 + k];
            EXPECT_EQ(c.kind, RwCallKind::RenderStateSet);
            EXPECT_EQ(c.state, after[k].first) << k;
            EXPECT_EQ(c.value, after[k].second) << k;
        }

        const CMatrix& camera = *TestbedGameCameraMatrix();
        const SnowFlakeRecord* flakes = plugin.Flakes();
        // Given by its bits so that the corners are compared with the exact float.
        const float h = std::bit_cast<float>(0x3D8F5C29u);
        // Each row is x, z, u, v. The two triangles share the corners (h, h) and (-h, -h); u is 1
        // where x is h, and v is 1 where z is h. The y is 0 throughout, so the quad lies in the
        // plane of the matrix's right and at axes.
        const float corners[6][4] = {{h, h, 1, 1}, {-h, h, 0, 1}, {-h, -h, 0, 0},
                                     {h, h, 1, 1}, {h, -h, 1, 0}, {-h, -h, 0, 0}};
        for (int f = 0; f < 3; ++f) {
            // Flake f has its transform at 7 + 3f, its render at 8 + 3f and its end at 9 + 3f; for
            // f = 2 these are 13, 14 and 15.
            const RwCall& t = calls[7 + 3 * f];
            ASSERT_EQ(t.kind, RwCallKind::Transform);
            EXPECT_EQ(t.count, 6u);
            EXPECT_EQ(t.flags, 1u);
            EXPECT_EQ(t.pointer, calls[7].pointer) << "one vertex template";
            // The three axes are taken from the camera unchanged, so the quad turns with the view;
            // only the position below is the flake's own. The vectors are compared one at a time
            // because the positions differ.
            EXPECT_EQ(memcmp(&t.matrix.right, &camera.m.right, sizeof(RwV3d)), 0);
            EXPECT_EQ(memcmp(&t.matrix.up, &camera.m.up, sizeof(RwV3d)), 0);
            EXPECT_EQ(memcmp(&t.matrix.at, &camera.m.at, sizeof(RwV3d)), 0);
            EXPECT_EQ(t.matrix.pos.x, flakes[f].x);
            EXPECT_EQ(t.matrix.pos.y, flakes[f].y);
            EXPECT_EQ(t.matrix.pos.z, flakes[f].z);
            for (int v = 0; v < 6; ++v) {
                const RxObjSpace3DVertex& vx = t.vertices[v];
                EXPECT_EQ(vx.objVertex.x, corners[v][0]) << v;
                EXPECT_EQ(vx.objVertex.y, 0.0f) << v;
                EXPECT_EQ(vx.objVertex.z, corners[v][1]) << v;
                EXPECT_EQ(vx.u, corners[v][2]) << v;
                EXPECT_EQ(vx.v, corners[v][3]) << v;
                EXPECT_EQ(vx.color, 0xFFFFFFFFu) << v;
                EXPECT_EQ(vx.objNormal.x + vx.objNormal.y + vx.objNormal.z, 0.0f) << v;
            }
            const RwCall& r = calls[8 + 3 * f];
            ASSERT_EQ(r.kind, RwCallKind::RenderIndexed);
            EXPECT_EQ(r.state, kTriangleList);
            EXPECT_EQ(r.count, 6u);
            for (uint16_t i = 0; i < 6; ++i) EXPECT_EQ(r.indices[i], i);
            EXPECT_EQ(calls[9 + 3 * f].kind, RwCallKind::End);
        }
    });
}

TEST(SnowDrawing, NoFlakeInUseStillSetsTheStatesAndCopiesTheCamera) {
    InFreshProcess([] {
        PluginInTestbed plugin = SnowingTestbed();
        // Intensity 0 makes the count 0 with 1500 flakes in use, a different way to no flakes than
        // passing a gate's early end: the frame runs to its last step.
        TestbedGame()->weather = 0.0f;
        Frame();
        EXPECT_EQ(StateCalls().size(), 13u);
        EXPECT_EQ(Drawn(), 0u);
        EXPECT_TRUE(plugin.Var<bool>("SnowFlakesInitialised")) << "seeded whatever the count";
        EXPECT_EQ(memcmp(&plugin.Var<CMatrix>("SnowMat"), TestbedGameCameraMatrix(), sizeof(CMatrix)), 0);
    });
}

TEST(SnowDrawing, AFailedTransformSkipsOnlyThatFlake) {
    InFreshProcess([] {
        PluginInTestbed plugin = SnowingTestbed();
        TestbedGame()->weather = 0.5f;
        plugin.CurrentSnowFlakes() = 10;
        // Set relative to the transforms made so far, which makes it the fifth of the coming
        // frame: with 4 already counted from the frame's start, the next one fails.
        TestbedGame()->failTransformAt = TestbedGame()->transforms + 4;
        const std::vector<RwCall> calls = Frame();
        EXPECT_EQ(CountCalls(RwCallKind::Transform), 10u);
        EXPECT_EQ(CountCalls(RwCallKind::RenderIndexed), 9u);
        // One fewer than the transforms, because a failed transform is not followed by a render or
        // an end.
        EXPECT_EQ(CountCalls(RwCallKind::End), 9u);
        // the fifth transform is followed straight by the sixth
        size_t transforms = 0;
        for (size_t k = 0; k < calls.size(); ++k) {
            // The counter goes up only for transforms, since the first half of the condition skips
            // other calls before it is reached. Everything but the fifth transform is passed over.
            if (calls[k].kind != RwCallKind::Transform || ++transforms != 5) continue;
            ASSERT_LT(k + 1, calls.size());
            EXPECT_EQ(calls[k + 1].kind, RwCallKind::Transform);
        }
    });
}

TEST(SnowDrawing, TemplateKeepsTheColourItWasBuiltWith) {
    InFreshProcess([] {
        PluginInTestbed plugin = SnowingTestbed();
        TestbedGame()->weather = 0.5f;
        // With no flake to draw, this frame runs the render states before the first flake is ever
        // drawn; the colour is already changed by then.
        plugin.CurrentSnowFlakes() = 0;
        plugin.Var<uint32_t>("rwRgbaWhite") = 0x11223344u;  // before any flake: the template takes it
        Frame();
        plugin.CurrentSnowFlakes() = 1;
        Frame();
        plugin.Var<uint32_t>("rwRgbaWhite") = 0x55667788u;  // after: ignored
        Frame();
        // Holds the last frame alone, as Frame() clears the record first: the one drawn after the
        // second colour change.
        for (const RwCall& c : Calls()) {
            if (c.kind == RwCallKind::Transform) {
                EXPECT_EQ(c.vertices[0].color, 0x11223344u);
            }
        }
    });
}

TEST(SnowHooks, GameInit2RunTwiceReadsTheTextureTwice) {
    InFreshProcess([] {
        PluginInTestbed plugin = SnowingTestbed();
        TestbedGameInit();
        // The first read was cleared by SnowingTestbed, so this is the one made by the second
        // initialisation.
        EXPECT_EQ(CountCalls(RwCallKind::TextureRead), 1u);
        EXPECT_EQ(Calls()[0].value, 0u) << "no mask";
        EXPECT_EQ(TestbedGame()->gameInit2Runs, 2);
        EXPECT_EQ(plugin.Var<RwTexture*>("SnowFlakeTexture"), TestbedGameFlakeTexture());

    });
}

// Another module may write the flags' bytes directly: any non-zero byte is
// on, with every compiler (clang on ARM would test bit 0 of a bool alone).
TEST(SnowHooks, AnyNonZeroFlagByteIsOn) {
    InFreshProcess([] {
        PluginInTestbed plugin = SnowingTestbed();
        TestbedGame()->weather = 0.5f;
        for (const unsigned char byte : testing_support::kOnFlagBytes) {
            // Written through memset because assigning to a bool would turn any non-zero value
            // into 1 and the byte under test would be lost.
            memset(&plugin.SnowVisible(), byte, 1);
            Frame();
            EXPECT_EQ(Drawn(), 1500u) << "SnowVisible " << int{byte} << " is on";
            // A flake beyond those in use keeps its place unless seeded again.
            const SnowFlakeRecord unused = plugin.Flakes()[1999];
            memset(&plugin.Var<bool>("SnowFlakesInitialised"), byte, 1);
            Frame();
            EXPECT_EQ(memcmp(&unused, &plugin.Flakes()[1999], sizeof unused), 0)
                << "SnowFlakesInitialised " << int{byte} << ": not seeded again";
        }
    });
}

// A texture that cannot be read, or one without a raster: nothing is read
// through it and no flake is drawn, but the field keeps following the game
// (intensity, box, seeding, motion, render states) and the game runs on.
TEST(SnowHooks, WithoutATextureRasterEveryStepRunsButNoFlakeIsDrawn) {
    // Two separate cases: first no texture at all, then a texture whose raster is null. Each gets
    // its own process so that nothing carries over.
    for (const bool rasterOnly : {false, true}) {
        InFreshProcess([rasterOnly] {
            PluginInTestbed plugin = PluginInTestbed::Start();
            // Set between Start and TestbedGameInit, because the texture is read during the game's
            // initialisation.
            TestbedGame()->textureMissing = !rasterOnly;
            TestbedGame()->textureWithoutRaster = rasterOnly;
            // Must be open before the initialisation, which writes the one expected log line.
            StderrCapture log;
            TestbedGameInit();
            EXPECT_EQ(CountLines(log.Text(), "shad_exp"), 1) << log.Text();
            EXPECT_EQ(plugin.Var<void*>("SnowFlakeRaster"), nullptr);

            TestbedGame()->weather = 0.5f;
            TestbedGameSetCamera({100.0f, -200.0f, 5.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
            Frame();
            EXPECT_EQ(StateCalls().size(), 13u);
            EXPECT_EQ(Drawn(), 0u);
            EXPECT_EQ(CountCalls(RwCallKind::End), 0u);
            EXPECT_EQ(plugin.Snow(), 1.0f);
            EXPECT_TRUE(plugin.Var<bool>("SnowFlakesInitialised"));
            // The box reaches 40 units to either side of the camera in x: 100 - 40 = 60.
            EXPECT_EQ(plugin.Box()[0], 60.0f);
            EXPECT_EQ(TestbedGame()->renderRainStreaksRuns, 1);

            const float z = plugin.Flakes()[0].z;
            Frame();
            EXPECT_NE(plugin.Flakes()[0].z, z) << "the flakes still fall";
            // The matrix position ends at the last flake in use, number 1499, which shows that the
            // loop still places the matrix for a flake it does not draw.
            EXPECT_EQ(plugin.Var<CMatrix>("SnowMat").m.pos.x, plugin.Flakes()[plugin.CurrentSnowFlakes() - 1].x);
        });
    }
}

TEST(SnowField, ACameraWithoutMatrixGivesTheBoxButNoFlakes) {
    InFreshProcess([] {
        PluginInTestbed plugin = SnowingTestbed();
        TestbedGame()->weather = 0.5f;
        Frame();
        // Taken after a normal frame, so the comparison at the end has a real camera copy to hold
        // on to.
        const CMatrix copied = plugin.Var<CMatrix>("SnowMat");
        TestbedGameDetachCameraMatrix(true);
        // With the matrix detached the box has to come from this position instead.
        TestbedGameCamera()->pos = RwV3d{100.0f, -200.0f, 5.0f};
        Frame();
        EXPECT_EQ(StateCalls().size(), 13u);
        EXPECT_EQ(Drawn(), 0u);
        // Camera position -40 and +40 in x and y, -15 and +15 in z, lower corner first: y is -200,
        // giving -240 and -160, and z is 5, giving -10 and 20.
        const float box[6] = {60.0f, -240.0f, -10.0f, 140.0f, -160.0f, 20.0f};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(plugin.Box()[k], box[k]) << k;
        EXPECT_EQ(memcmp(&plugin.Var<CMatrix>("SnowMat"), &copied, sizeof copied), 0);
    });
}

TEST(SnowField, NeverProcessesMoreFlakesThanTheStoreHolds) {
    InFreshProcess([] {
        PluginInTestbed plugin = SnowingTestbed();
        TestbedGame()->weather = 0.5f;
        plugin.CurrentSnowFlakes() = 5000;
        Frame();
        EXPECT_EQ(Drawn(), 2000u);
        // The limit must come from the size the store was created with. Trusting the new maximum
        // would run past the 2000 records.
        plugin.MaxSnowFlakes() = 100000;  // changed after the store exists
        plugin.CurrentSnowFlakes() = 100000;
        Frame();
        EXPECT_EQ(Drawn(), 2000u);
        // A negative count is treated as none and must not turn into a huge unsigned one.
        plugin.CurrentSnowFlakes() = -7;
        Frame();
        EXPECT_EQ(Drawn(), 0u);
    });
}

// ---- the flake field against a model written from the rules ----

using testing_support::FlakeModel;
using testing_support::ModelFlake;

TEST(SnowField, MatchesTheModelBitForBitOverMovingFrames) {
    InFreshProcess([] {
        PluginInTestbed plugin = SnowingTestbed();
        const long seed = 20261221;
        // Seeds the process-wide generator after start-up but before the first frame, which seeds
        // the flakes. The model gets the same seed, so the two agree only if they draw their
        // random numbers in the same order.
        srand48(seed);
        FlakeModel model(seed);
        TestbedGame()->weather = 0.5f;

        struct Step {
            RwV3d camera;
            float ts;
            int32_t inUse;
        };
        // The count falls to 400 and then rises to 2000, so flakes that stood still while out of
        // use come back with a box that has moved on.
        const Step steps[] = {
            {{0, 0, 0}, 1.0f, 1500},      {{0.5f, 1.25f, 0}, 1.0f, 1500}, {{3, 2, 0.5f}, 0.8f, 1500},
            {{3, 2, 0.5f}, 0.8f, 400},    {{10, -5, 1}, 1.0f, 2000},      {{90, 30, -20}, 0.8f, 2000},
            {{91, 31, -20}, 1.0f, 800},   {{-30, 200, 4}, 0.8f, 1500},
            // camera cuts: every flake in use is wrapped across many box extents
            {{5000, -3000, 700}, 1.0f, 2000}, {{-25000, 12000, 3}, 1.0f, 1200},
        };
        for (const Step& step : steps) {
            TestbedGameSetCamera(step.camera, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
            TestbedGame()->timeStep = step.ts;
            plugin.CurrentSnowFlakes() = step.inUse;
            const std::vector<RwCall> calls = Frame();
            // Runs once per drawn frame with the same inputs; a missed or extra call would put the
            // random numbers and positions of the two out of step for the rest of the run.
            model.Frame(step.camera, step.ts, step.inUse);

            size_t flake = 0;
            for (const RwCall& c : calls) {
                if (c.kind != RwCallKind::Transform) continue;
                const ModelFlake& m = model.flakes[flake];
                // Compares bits, so even a different order of the float operations in the motion
                // shows up.
                ASSERT_TRUE(SameBits(c.matrix.pos.x, m.x) && SameBits(c.matrix.pos.y, m.y) &&
                            SameBits(c.matrix.pos.z, m.z))
                    << "flake " << flake << " drawn at " << c.matrix.pos.x << " " << c.matrix.pos.y << " "
                    << c.matrix.pos.z << ", model " << m.x << " " << m.y << " " << m.z;
                ++flake;
            }
            // The loop above would also pass with too few transforms, so the number is checked on
            // its own.
            EXPECT_EQ(flake, static_cast<size_t>(step.inUse));
            // Every record, those beyond the count too.
            const SnowFlakeRecord* store = plugin.Flakes();
            for (size_t k = 0; k < model.flakes.size(); ++k) {
                const ModelFlake& m = model.flakes[k];
                // The whole record is compared, drift included, so ModelFlake has to keep the same
                // layout as the store's records.
                ASSERT_EQ(memcmp(&store[k], &m, sizeof m), 0) << "store record " << k;
            }
        }
    });
}

TEST(SnowField, FirstFrameDriftsTheFirst63FlakesAtTheFullRate) {
    InFreshProcess([] {
        PluginInTestbed plugin = SnowingTestbed();
        TestbedGame()->weather = 0.5f;
        // At time step 1 the full rate is 0.03 per frame, the value expected for dx and dy below.
        TestbedGame()->timeStep = 1.0f;
        Frame();
        const SnowFlakeRecord* flakes = plugin.Flakes();
        for (int k = 0; k < 63; ++k) {
            EXPECT_EQ(flakes[k].dx, -0.03f) << k;
            EXPECT_EQ(flakes[k].dy, 0.03f) << k;
        }
        EXPECT_FALSE(flakes[63].dx == -0.03f && flakes[63].dy == 0.03f) << "the 64th draws new increments";
    });
}

// Camera cuts far beyond what the model's plain loops can follow quickly, and
// cameras no finite box follows: every frame ends, and every coordinate that
// has a finite box face to go to is inside its box.
TEST(SnowField, ACameraJumpBringsEveryFlakeIntoTheNewBoxInOneFrame) {
    InFreshProcess([] {
        PluginInTestbed plugin = SnowingTestbed();
        TestbedGame()->weather = 0.5f;
        plugin.CurrentSnowFlakes() = 2000;
        Frame();
        // The box holds the three lower faces at 0 to 2 and the upper ones at 3 to 5. A NaN fails
        // both comparisons, so it counts as outside.
        auto inside = [](float v, const float* box, int axis) { return v >= box[axis] && v <= box[axis + 3]; };
        // Jumps up to a box face short of 2^20 units out; a box further out
        // moves no flake (field_test.cpp).
        for (const RwV3d jump : {RwV3d{10000, -10000, 300}, RwV3d{1.0e6f, -1.0e6f, 0}, RwV3d{-3.0e4f, 0, 1.0e6f}}) {
            TestbedGameSetCamera(jump, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
            Frame();
            EXPECT_EQ(Drawn(), 2000u);
            const float* box = plugin.Box();
            const SnowFlakeRecord* flakes = plugin.Flakes();
            for (int k = 0; k < 2000; ++k) {
                ASSERT_TRUE(inside(flakes[k].x, box, 0)) << k << " x " << flakes[k].x << " after " << jump.x;
                ASSERT_TRUE(inside(flakes[k].y, box, 1)) << k << " y " << flakes[k].y;
                ASSERT_TRUE(inside(flakes[k].z, box, 2)) << k << " z " << flakes[k].z;
            }
        }
        // A time step that is not finite puts every coordinate back inside.
        TestbedGameSetCamera({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
        // Moving by such a step leaves no usable coordinate to wrap, so these frames check that
        // the flakes are still brought back to finite places.
        for (const float step : {INFINITY, NAN}) {
            TestbedGame()->timeStep = step;
            Frame();
            const float* box = plugin.Box();
            for (int k = 0; k < 2000; ++k) {
                const SnowFlakeRecord& f = plugin.Flakes()[k];
                ASSERT_TRUE(inside(f.x, box, 0) && inside(f.y, box, 1) && inside(f.z, box, 2))
                    << k << " at " << f.x << " " << f.y << " " << f.z << " after time step " << step;
            }
        }
    });
}

// What the motion must do, stated without restating it: each flake in use
// falls 0.03 x time step (up to the rounding of that one subtraction) plus
// whole box heights, moves sideways by its drift plus whole box widths, its
// drift stays within +-0.03 x time step, and it ends inside the box.
TEST(SnowField, EveryMovedFlakeFallsDriftsBoundedAndEndsInTheBox) {
    InFreshProcess([] {
        PluginInTestbed plugin = SnowingTestbed();
        TestbedGame()->weather = 0.5f;
        plugin.CurrentSnowFlakes() = 2000;
        Frame();
        // Takes out the nearest whole number of box lengths and checks what is left. A flake at z
        // -14.99 that falls 0.03 leaves a box of -15 to 15 and comes back at 14.98: it moved
        // 29.97, and with the fall added back that is one turn of 30 with nothing over.
        auto wholeSteps = [](float moved, float step, float within) {
            const float turns = std::round(moved / step);
            return std::fabs(moved - turns * step) <= within;
        };
        const struct {
            RwV3d camera;
            float ts;
        } frames[] = {{{0, 0, 0}, 1.0f}, {{0.7f, -0.2f, 0.1f}, 1.0f}, {{30, 10, -3}, 2.5f}, {{31, 9, -3}, 0.25f},
                      {{-200, 500, 40}, 1.0f}, {{-200.5f, 500, 40}, 0.0f}};
        for (const auto& frame : frames) {
            // Copied before the frame, because the store is updated in place.
            const std::vector<SnowFlakeRecord> before(plugin.Flakes(), plugin.Flakes() + 2000);
            TestbedGameSetCamera(frame.camera, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
            TestbedGame()->timeStep = frame.ts;
            Frame();
            // Also the bound on the drift: 0.075 at time step 2.5, and 0 in the last frame, where
            // flakes may move by whole box lengths alone.
            const float fall = frame.ts * 0.03f;
            const float* box = plugin.Box();
            for (int k = 0; k < 2000; ++k) {
                const SnowFlakeRecord& was = before[k];
                const SnowFlakeRecord& now = plugin.Flakes()[k];
                // One rounding of a value below 2^10 in magnitude, and the wrap's.
                const float grain = 0x1p-12f;
                ASSERT_TRUE(wholeSteps((now.z - was.z) + fall, 30.0f, grain)) << k << " z " << was.z << " -> " << now.z;
                // The drift subtracted is the one stored after the frame, since a flake may draw a
                // new drift in the same frame that it moves by it.
                ASSERT_TRUE(wholeSteps((now.x - was.x) - now.dx, 80.0f, grain)) << k << " x " << was.x << " -> " << now.x;
                ASSERT_TRUE(wholeSteps((now.y - was.y) - now.dy, 80.0f, grain)) << k << " y " << was.y << " -> " << now.y;
                ASSERT_TRUE(std::fabs(now.dx) <= fall && std::fabs(now.dy) <= fall) << k << " drift " << now.dx << " " << now.dy;
                ASSERT_TRUE(now.x >= box[0] && now.x <= box[3] && now.y >= box[1] && now.y <= box[4] &&
                            now.z >= box[2] && now.z <= box[5])
                    << k;
            }
        }
    });
}

}  // namespace
