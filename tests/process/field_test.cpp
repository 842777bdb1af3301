// The flake field's box on the real plug-in in the testbed: the look's field
// knobs place and scale it as the model does, bit for bit; flakes are seeded,
// moved and wrapped in the scaled box; a frame whose box is far out moves no
// flake and sets nothing; and no bad time step stops the gust's wind.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "flake_model.h"
#include "look_process.h"
#include "testbed_process.h"

namespace {

using testing_support::ExpectStoreIsModel;
using testing_support::FlakeModel;
using testing_support::InFreshProcess;
using testing_support::LookApi;
using testing_support::ModelBox;
using testing_support::ModelGust;
using testing_support::PluginInTestbed;
using testing_support::SameBits;
using testing_support::SnowFlakeRecord;
using testing_support::StartSnow;

void Frame() {
    TestbedGameClearCalls();
    TestbedGameFrame();
}

size_t CallsInFrame() {
    size_t n = 0;
    TestbedGameCalls(&n);
    return n;
}

void SetField(const PluginInTestbed& plugin, float scale, float ahead, float lift) {
    VardSnowLook look{};
    look.size = sizeof look;
    look.fieldScale = scale;
    look.fieldAhead = ahead;
    look.fieldLift = lift;
    ASSERT_EQ(LookApi::Of(plugin).set(&look), 0);
}

void ExpectBox(const PluginInTestbed& plugin, const ModelBox& want, const std::string& where) {
    for (int a = 0; a < 6; ++a) {
        EXPECT_TRUE(SameBits(plugin.Box()[a], want.face[a]))
            << where << " face " << a << ": " << plugin.Box()[a] << ", model " << want.face[a];
    }
}

// Where the camera stands and looks for one case of the box.
enum class Camera { Tilted, StraightDown, Unnormalised, NoMatrix, Jump };

struct BoxCase {
    const char* name;
    float scale, ahead, lift;
    Camera camera;
};
void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }
class FieldBoxes : public ::testing::TestWithParam<BoxCase> {};

// SnowBox after each of three frames, against the model's box.
TEST_P(FieldBoxes, ArePublishedAsTheModelPlacesThem) {
    const BoxCase c = GetParam();
    InFreshProcess([c] {
        PluginInTestbed plugin = StartSnow();
        SetField(plugin, c.scale, c.ahead, c.lift);
        for (int f = 0; f < 3; ++f) {
            const float t = static_cast<float>(f);
            const RwV3d eye{10.5f + t, -3.25f, 12.0f - t};
            switch (c.camera) {
                case Camera::Tilted: TestbedGameCameraLookingAt(eye, RwV3d{40.0f, 25.0f, 0.0f}); break;
                case Camera::StraightDown: TestbedGameSetCamera(eye, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}); break;
                // A matrix whose viewing direction is not of unit length: used as it is.
                case Camera::Unnormalised: TestbedGameSetCamera(eye, {1, 0, 0}, {0.3f, 1.7f, -0.4f}, {0, 0, 1}); break;
                case Camera::NoMatrix:
                    TestbedGameCameraLookingAt(eye, RwV3d{40.0f, 25.0f, 0.0f});
                    TestbedGameDetachCameraMatrix(true);
                    break;
                case Camera::Jump:
                    TestbedGameCameraLookingAt(RwV3d{eye.x + 6.0e5f * t, eye.y - 2.5e5f * t, eye.z + 1.0e4f * t},
                                               RwV3d{6.0e5f * t, -2.5e5f * t, 1.0e4f * t});
                    break;
            }
            Frame();
            const CMatrix* m = TestbedGameCamera()->matrix;
            const RwV3d centre = m != nullptr ? m->m.pos : TestbedGameCamera()->pos;
            ExpectBox(plugin, ModelBox::Of(centre, m != nullptr ? &m->m.up : nullptr, c.scale, c.ahead, c.lift),
                      "frame " + std::to_string(f));
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldBoxes,
                         ::testing::Values(BoxCase{"AllZeroIsCentred", 0.0f, 0.0f, 0.0f, Camera::Tilted},
                                           BoxCase{"ScaleAheadLiftTilted", 0.35f, 0.6f, 0.4f, Camera::Tilted},
                                           BoxCase{"SmallestLoweredTilted", 0.2f, 1.0f, -1.0f, Camera::Tilted},
                                           BoxCase{"StraightDownIsNotAhead", 0.5f, 0.7f, 0.5f, Camera::StraightDown},
                                           BoxCase{"ViewUsedAsItIs", 0.73f, 0.45f, 0.0f, Camera::Unnormalised},
                                           BoxCase{"NoMatrixOnlyLifts", 0.35f, 0.6f, 0.4f, Camera::NoMatrix},
                                           BoxCase{"CameraJumps", 0.2f, 0.7f, 0.5f, Camera::Jump}),
                         [](const ::testing::TestParamInfo<BoxCase>& p) { return std::string(p.param.name); });

// Seeding, the motion and the wrap in the scaled box, frame by frame against
// the model, with the camera turning on its path and one jump. The field
// knobs alone change no vertex: each flake is still its own draw.
struct MotionCase {
    const char* name;
    float scale, ahead, lift;
};
void PrintTo(const MotionCase& c, std::ostream* out) { *out << c.name; }
class FieldMotion : public ::testing::TestWithParam<MotionCase> {};

TEST_P(FieldMotion, SeedsMovesAndWrapsInTheScaledBoxAsTheModel) {
    const MotionCase c = GetParam();
    InFreshProcess([c] {
        PluginInTestbed plugin = StartSnow();
        SetField(plugin, c.scale, c.ahead, c.lift);
        const long seed = 7;
        srand48(seed);
        FlakeModel model(seed);
        for (int f = 0; f < 30; ++f) {
            const float ts = f < 15 ? 1.0f : 2.0f;
            TestbedGame()->timeStep = ts;
            TestbedGameCameraOnPath(1.5f * static_cast<float>(f) + (f >= 20 ? 900.0f : 0.0f));
            Frame();
            const CMatrix* m = TestbedGameCameraMatrix();
            const ModelBox box = ModelBox::Of(m->m.pos, &m->m.up, c.scale, c.ahead, c.lift);
            model.Frame(box, ts, 1500);
            ExpectBox(plugin, box, "frame " + std::to_string(f));
            ExpectStoreIsModel(plugin, model, "frame " + std::to_string(f));
            size_t n = 0, transforms = 0;
            const RwCall* calls = TestbedGameCalls(&n);
            for (size_t k = 0; k < n; ++k) transforms += calls[k].kind == RwCallKind::Transform ? 1 : 0;
            ASSERT_EQ(transforms, 1500u) << "one transform per flake, as without the look";
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldMotion,
                         ::testing::Values(MotionCase{"Scale", 0.35f, 0.0f, 0.0f},
                                           MotionCase{"ScaleAheadLift", 0.35f, 0.6f, 0.4f},
                                           MotionCase{"Smallest", 0.2f, 0.7f, 0.5f},
                                           MotionCase{"AheadOnly", 0.0f, 1.0f, -0.5f}),
                         [](const ::testing::TestParamInfo<MotionCase>& p) { return std::string(p.param.name); });

// A box whose size changes takes the field along: after one frame at the
// new size every flake is inside the new box and the field is spread over
// it, for every change among four scales, growing or shrinking, with the
// camera still or walking its path; and for the gentle look cleared while
// walking (the box grows and moves back onto the camera at once).
struct ResizeCase {
    float from, to;  // fieldScale before and after; 0 with `look`: the gentle look, then none
    bool moving;
    bool look;
};
void PrintTo(const ResizeCase& c, std::ostream* out) { *out << c.from << " to " << c.to << (c.moving ? " moving" : ""); }
class FieldResized : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(FieldResized, SpreadsTheFieldOverTheNewBoxInOneFrame) {
    const ResizeCase c = GetParam();
    InFreshProcess([c] {
        PluginInTestbed plugin = StartSnow();
        TestbedGame()->record = false;
        plugin.CurrentSnowFlakes() = 2000;
        auto setLook = [&](bool before) {
            if (c.look) {
                VardSnowLook look = before ? kVardSnowLookGentle : kVardSnowLookNone;
                ASSERT_EQ(LookApi::Of(plugin).set(&look), 0);
            } else {
                SetField(plugin, before ? c.from : c.to, 0.0f, 0.0f);
            }
        };
        auto place = [&](int f) {
            if (c.moving) TestbedGameCameraOnPath(3.0f * static_cast<float>(f));
            else TestbedGameCameraLookingAt(RwV3d{5.0f, -7.0f, 12.0f}, RwV3d{45.0f, 20.0f, 2.0f});
        };
        setLook(true);
        for (int f = 0; f < 5; ++f) {
            place(f);
            Frame();
        }
        setLook(false);
        place(5);
        Frame();
        const float* box = plugin.Box();
        int cells[25] = {}, fifths[3][5] = {};
        for (int k = 0; k < 2000; ++k) {
            const float p[3] = {plugin.Flakes()[k].x, plugin.Flakes()[k].y, plugin.Flakes()[k].z};
            int at[3];
            for (int a = 0; a < 3; ++a) {
                ASSERT_TRUE(p[a] >= box[a] && p[a] <= box[a + 3]) << "flake " << k << " axis " << a << ": " << p[a];
                const float u = (p[a] - box[a]) / (box[a + 3] - box[a]);
                at[a] = std::min(4, static_cast<int>(u * 5.0f));
                ++fifths[a][at[a]];
            }
            ++cells[at[0] * 5 + at[1]];
        }
        for (int cell = 0; cell < 25; ++cell) EXPECT_GT(cells[cell], 0) << "xy cell " << cell << " is empty";
        for (int a = 0; a < 3; ++a) {
            for (int q = 0; q < 5; ++q) {
                EXPECT_GE(fifths[a][q], 300) << "axis " << a << ", fifth " << q;
                EXPECT_LE(fifths[a][q], 500) << "axis " << a << ", fifth " << q;
            }
        }
    });
}

std::vector<ResizeCase> ResizeCases() {
    const float scales[] = {0.2f, 0.35f, 0.5f, 1.0f};
    std::vector<ResizeCase> cases;
    for (const float from : scales) {
        for (const float to : scales) {
            if (from == to) continue;
            cases.push_back(ResizeCase{from, to, false, false});
            cases.push_back(ResizeCase{from, to, true, false});
        }
    }
    cases.push_back(ResizeCase{0.0f, 0.0f, true, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldResized, ::testing::ValuesIn(ResizeCases()),
                         [](const ::testing::TestParamInfo<ResizeCase>& p) {
                             const ResizeCase& c = p.param;
                             if (c.look) return std::string("GentleToNoneMoving");
                             auto hundredths = [](float s) { return std::to_string(static_cast<int>(s * 100.0f + 0.5f)); };
                             return "From" + hundredths(c.from) + "To" + hundredths(c.to) + (c.moving ? "Moving" : "Still");
                         });

// A camera frame whose box is 2^20 or more out, or not finite, among
// ordinary frames: it publishes its box and does nothing else (no render
// state, no draw, no flake moved), so the ordinary frames before and after
// it are the model's without it, bit for bit. Every `every` frames the
// camera is put at `far` on one axis for one frame.
struct FarCase {
    const char* name;
    int axis;  // 0: x, 2: z
    float far;
    int every;  // 0: once, at frame 3
};
void PrintTo(const FarCase& c, std::ostream* out) { *out << c.name; }
class FarBox : public ::testing::TestWithParam<FarCase> {};

TEST_P(FarBox, MovesNoFlakeAndTheFieldGoesOnAsIfItNeverCame) {
    const FarCase c = GetParam();
    InFreshProcess([c] {
        PluginInTestbed plugin = StartSnow();
        const long seed = 11;
        srand48(seed);
        FlakeModel model(seed);
        for (int f = 0; f < 40; ++f) {
            TestbedGameCameraLookingAt(RwV3d{0.5f * static_cast<float>(f), 0.0f, 10.0f},
                                       RwV3d{0.5f * static_cast<float>(f), 50.0f, 10.0f});
            const bool far = c.every == 0 ? f == 3 : (f >= 3 && f % c.every == 0);
            if (far) {
                RwV3d& pos = TestbedGameCameraMatrix()->m.pos;
                (c.axis == 0 ? pos.x : pos.z) = c.far;
            }
            Frame();
            const RwV3d at = TestbedGameCameraMatrix()->m.pos;
            if (far) {
                EXPECT_EQ(CallsInFrame(), 0u) << "frame " << f << ": no render state and no draw";
                const ModelBox box = ModelBox::Of(at, nullptr);
                for (int a = 0; a < 6; ++a) {
                    const float face = plugin.Box()[a];
                    EXPECT_TRUE(SameBits(face, box.face[a]) || (std::isnan(face) && std::isnan(box.face[a])))
                        << "frame " << f << ": SnowBox is still written";
                }
            } else {
                model.Frame(at, 1.0f, 1500);
            }
            ExpectStoreIsModel(plugin, model, "frame " + std::to_string(f));
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FarBox,
    ::testing::Values(FarCase{"XOnce", 0, 1.0e9f, 0}, FarCase{"XMinusAlternating", 0, -3.0e8f, 2},
                      FarCase{"ZOnce", 2, 3.0e8f, 0}, FarCase{"JustAtTheBound", 0, 1048576.0f + 40.0f, 0},
                      FarCase{"NaN", 0, std::numeric_limits<float>::quiet_NaN(), 0},
                      FarCase{"Infinite", 2, -std::numeric_limits<float>::infinity(), 5}),
    [](const ::testing::TestParamInfo<FarCase>& p) { return std::string(p.param.name); });

// A camera 10^6 units up, below the bound: the loops run, and every flake
// ends where they leave it, on the floats' grid there, and again when the
// camera is back.
TEST(FarBox, BelowTheBoundTheLoopsResultStands) {
    InFreshProcess([] {
        PluginInTestbed plugin = StartSnow();
        const long seed = 13;
        srand48(seed);
        FlakeModel model(seed);
        for (int f = 0; f < 6; ++f) {
            const float z = f == 2 ? 1.0e6f : 10.0f;
            TestbedGameCameraLookingAt(RwV3d{1.0f, 2.0f, z}, RwV3d{1.0f, 52.0f, z});
            Frame();
            EXPECT_GT(CallsInFrame(), 0u);
            model.Frame(TestbedGameCameraMatrix()->m.pos, 1.0f, 1500);
            ExpectStoreIsModel(plugin, model, "frame " + std::to_string(f));
        }
    });
}

// One bad camera frame (x not a number, infinite, 5e9 or 1e9), then 500
// ordinary ones: the field is as spread over the box as it was. Counted in
// eight 10-unit bins of x around the camera, each bin holds 1500 / 8 flakes
// within a third.
class BadCameraFrame : public ::testing::TestWithParam<float> {};

TEST_P(BadCameraFrame, LeavesTheFieldSpreadOnceTheCameraIsBack) {
    const float bad = GetParam();
    InFreshProcess([bad] {
        PluginInTestbed plugin = StartSnow();
        TestbedGame()->record = false;
        TestbedGameCameraLookingAt(RwV3d{0.0f, 0.0f, 10.0f}, RwV3d{0.0f, 50.0f, 10.0f});
        Frame();
        CMatrix saved = *TestbedGameCameraMatrix();
        TestbedGameCameraMatrix()->m.pos.x = bad;
        Frame();
        *TestbedGameCameraMatrix() = saved;
        for (int f = 0; f < 500; ++f) Frame();
        int bins[8] = {};
        for (int k = 0; k < 1500; ++k) {
            const float x = plugin.Flakes()[k].x;
            ASSERT_TRUE(x >= -40.0f && x <= 40.0f) << k << ": " << x;
            ++bins[std::min(7, static_cast<int>((x + 40.0f) / 10.0f))];
        }
        for (int b = 0; b < 8; ++b) {
            EXPECT_GE(bins[b], 125) << "bin " << b;
            EXPECT_LE(bins[b], 250) << "bin " << b;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, BadCameraFrame,
                         ::testing::Values(std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity(), 5.0e9f, 1.0e9f),
                         [](const ::testing::TestParamInfo<float>& p) {
                             if (std::isnan(p.param)) return std::string("NaN");
                             if (std::isinf(p.param)) return std::string("Inf");
                             return std::string(p.param > 2.0e9f ? "Far5e9" : "Far1e9");
                         });

// One frame with a time step that is not finite or far too long, the gust
// on: the running time skips it, the wind blows on, and every flake is the
// model's, bit for bit (the bad frame's own flakes placed by their index).
class GustAfter : public ::testing::TestWithParam<float> {};

TEST_P(GustAfter, ABadTimeStepLeavesTheWindBlowing) {
    const float bad = GetParam();
    InFreshProcess([bad] {
        PluginInTestbed plugin = StartSnow();
        VardSnowLook look{};
        look.size = sizeof look;
        look.windX = 0.05f;
        look.gust = 0.8f;
        ASSERT_EQ(LookApi::Of(plugin).set(&look), 0);
        const long seed = 5;
        srand48(seed);
        FlakeModel model(seed);
        double time = 0.0;
        TestbedGameCameraLookingAt(RwV3d{0.0f, 0.0f, 10.0f}, RwV3d{0.0f, 50.0f, 10.0f});
        const RwV3d cam = TestbedGameCameraMatrix()->m.pos;
        for (int f = 0; f < 30; ++f) {
            const float ts = f == 8 ? bad : 1.0f;
            TestbedGame()->timeStep = ts;
            Frame();
            if (ts > 0.0f && ts <= 1000.0f) time += static_cast<double>(ts);
            const float g = ModelGust(time, look.gust);
            ASSERT_TRUE(std::isfinite(g)) << f;
            model.windX = look.windX * g;
            model.Frame(cam, ts, 1500);
            ExpectStoreIsModel(plugin, model, "frame " + std::to_string(f));
        }
        // The camera stands still, and the wind still moves the flakes sideways.
        const float before = plugin.Flakes()[100].x;
        Frame();
        EXPECT_NE(before, plugin.Flakes()[100].x);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, GustAfter,
                         ::testing::Values(std::numeric_limits<float>::infinity(), 1.0e22f, 1.0e30f, 1001.0f,
                                           std::numeric_limits<float>::quiet_NaN()),
                         [](const ::testing::TestParamInfo<float>& p) {
                             if (std::isnan(p.param)) return std::string("NaN");
                             if (std::isinf(p.param)) return std::string("Inf");
                             return "Step" + std::to_string(static_cast<int>(std::log10(p.param)));
                         });

}  // namespace
