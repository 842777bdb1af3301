// The opt-in look (vardsnow/look.h) on the real plug-in in the testbed: the
// default is today's drawing to the bit, a refused record changes nothing,
// each formula matches a model bit for bit, and old and new callers work.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "flake_model.h"
#include "look_process.h"
#include "temp_dir.h"
#include "testbed_process.h"

namespace {

using testing_support::CountLines;
using testing_support::FlakeModel;
using testing_support::FrameDigest;
using testing_support::InFreshProcess;
using testing_support::LookApi;
using testing_support::PluginInTestbed;
using testing_support::ReadDigests;
using testing_support::SameBits;
using testing_support::SnowFlakeRecord;
using testing_support::StartSnow;
using testing_support::StderrCapture;
using testing_support::TempDir;
using testing_support::WriteDigests;

void Frame() {
    TestbedGameClearCalls();
    TestbedGameFrame();
}

VardSnowLook Look() {
    VardSnowLook look{};
    look.size = sizeof look;
    return look;
}

// Many frames: a moving camera, a camera cut, two time steps, changing
// counts, both drawing modes. `between(frame)` runs before each frame.
template <typename Between>
std::vector<uint64_t> Scenario(const PluginInTestbed& plugin, Between between) {
    std::vector<uint64_t> digests;
    srand48(4242);
    for (int f = 0; f < 48; ++f) {
        between(f);
        TestbedGameCameraOnPath(0.5f * static_cast<float>(f) + (f >= 20 ? 300.0f : 0.0f));
        TestbedGame()->timeStep = f < 30 ? 1.0f : 2.5f;
        plugin.CurrentSnowFlakes() = f < 10 ? 1500 : (f < 25 ? 700 : 2000);
        plugin.Var<int32_t>("SnowFlakesPerBatch") = f < 36 ? 0 : 64;
        Frame();
        digests.push_back(FrameDigest(plugin));
    }
    return digests;
}

// What today's drawing gives, with no look ever set.
std::vector<uint64_t> TodaysDigests(const std::string& file) {
    InFreshProcess([&] {
        PluginInTestbed plugin = StartSnow();
        WriteDigests(file, Scenario(plugin, [](int) {}));
    });
    return ReadDigests(file);
}

TEST(Look, AllZeroIsTodaysDrawingToTheBitSetOrNeverSet) {
    TempDir dir;
    const std::vector<uint64_t> today = TodaysDigests(dir.path() + "/today");
    ASSERT_EQ(today.size(), 48u);
    InFreshProcess([&] {
        PluginInTestbed plugin = StartSnow();
        const LookApi api = LookApi::Of(plugin);
        WriteDigests(dir.path() + "/zero", Scenario(plugin, [&](int f) {
                         VardSnowLook zero = Look();
                         if (f == 0) {
                             EXPECT_EQ(api.set(&zero), 0);
                         }
                         // A record of only its size word, and a knob set and set back.
                         if (f == 12) {
                             zero.size = 4;
                             EXPECT_EQ(api.set(&zero), 0);
                         }
                         if (f == 30) {
                             VardSnowLook some = Look();
                             some.windX = 0.5f;
                             EXPECT_EQ(api.set(&some), 0);
                             EXPECT_EQ(api.set(&zero), 0);
                         }
                     }));
    });
    EXPECT_EQ(ReadDigests(dir.path() + "/zero"), today);
}

// A value just outside knob k's range, below it (`below`) or above it.
float OutsideOf(int k, bool below) {
    const VardSnowLookKnob& r = kVardSnowLookKnobs[k];
    const float width = r.hi - r.lo;
    if (!below) return r.hi + 0.25f * width;
    // Where 0 is taken too, between 0 and the range; else under it.
    return r.zeroAllowed ? 0.5f * r.lo : r.lo - 0.25f * width;
}

// Each way a record is refused: the call says -1, one log line names the
// fault, and the frames are today's. Every knob of the table is tried
// below its range, above it and as NaN.
TEST(Look, ARefusedRecordChangesNothing) {
    TempDir dir;
    const std::vector<uint64_t> today = TodaysDigests(dir.path() + "/today");
    InFreshProcess([&] {
        PluginInTestbed plugin = StartSnow();
        const LookApi api = LookApi::Of(plugin);
        StderrCapture log;
        std::vector<std::string> named;
        WriteDigests(dir.path() + "/refused", Scenario(plugin, [&](int f) {
                         if (f != 1 && f != 33) return;
                         EXPECT_EQ(api.set(nullptr), -1);
                         for (const uint32_t size : {6u, 0u, 4100u, 0xFFFFFFF0u}) {
                             VardSnowLook bad = Look();
                             bad.size = size;
                             EXPECT_EQ(api.set(&bad), -1) << size;
                             VardSnowLook out = Look();
                             out.size = size;
                             EXPECT_EQ(api.get(&out), -1) << size;
                         }
                         for (int k = 0; k < kVardSnowLookKnobCount; ++k) {
                             const float values[3] = {OutsideOf(k, true), OutsideOf(k, false),
                                                      std::numeric_limits<float>::quiet_NaN()};
                             for (const float v : values) {
                                 VardSnowLook bad = Look();
                                 bad.windX = 0.2f;  // a good knob beside the bad one is not taken either
                                 VardSnowLookSet(bad, k, v);
                                 EXPECT_EQ(api.set(&bad), -1) << kVardSnowLookKnobs[k].field << " " << v;
                                 char line[64];
                                 snprintf(line, sizeof line, "%s = %g is outside", kVardSnowLookKnobs[k].field,
                                          static_cast<double>(v));
                                 if (f == 1) named.emplace_back(line);
                             }
                         }
                     }));
        const std::string text = log.Text();
        EXPECT_EQ(CountLines(text, "VardSnowSetLook"), 2 * (1 + 4 + 3 * kVardSnowLookKnobCount)) << text;
        EXPECT_EQ(CountLines(text, "null"), 2) << text;
        for (const char* size : {"size 6 ", "size 0 ", "size 4100 ", "size 4294967280 "}) {
            EXPECT_EQ(CountLines(text, size), 2) << size << "\n" << text;
        }
        for (const std::string& line : named) EXPECT_EQ(CountLines(text, line.c_str()), 2) << line << "\n" << text;
        VardSnowLook now = Look();
        now.windX = 9.0f;
        EXPECT_EQ(api.get(&now), 0);
        EXPECT_EQ(now.windX, 0.0f) << "the look in force is still the default";
    });
    EXPECT_EQ(ReadDigests(dir.path() + "/refused"), today);
}

// Callers built against older records (40 bytes: VardSnow 1.2; 44 bytes:
// up to fieldScale) and one 8 bytes longer, with two knobs this plug-in
// does not know, out of any range and yet not read.
struct LongerLook {
    VardSnowLook known;
    float future1, future2;
};
struct OlderLook {
    uint32_t size;
    float knobs[10];  // a 1.2 caller uses the first nine: 40 bytes
};

TEST(Look, CallersWithALongerOrShorterRecordWork) {
    InFreshProcess([] {
        PluginInTestbed plugin = StartSnow();
        const LookApi api = LookApi::Of(plugin);
        LongerLook longer{};
        longer.known = kVardSnowLookBlizzard;
        longer.known.size = sizeof longer;
        longer.future1 = 1.0e30f;
        longer.future2 = -7.0f;
        EXPECT_EQ(api.set(&longer), 0);
        LongerLook back{};
        back.known.size = sizeof back;
        back.future1 = back.future2 = 5.0f;
        EXPECT_EQ(api.get(&back), 0);
        EXPECT_EQ(back.known.size, sizeof back) << "size left as the caller set it";
        EXPECT_EQ(std::memcmp(&back.known.windX, &kVardSnowLookBlizzard.windX, sizeof(VardSnowLook) - 4), 0);
        EXPECT_EQ(back.future1, 0.0f);
        EXPECT_EQ(back.future2, 0.0f);

        // 40 and 44 bytes: what the caller did not send counts as 0, and its
        // Get writes its own size and nothing past it.
        for (const uint32_t size : {40u, 44u}) {
            OlderLook older{};
            older.size = size;
            std::memcpy(older.knobs, &kVardSnowLookGentle.windX, size - 4);
            EXPECT_EQ(api.set(&older), 0) << size;
            VardSnowLook now = Look();
            EXPECT_EQ(api.get(&now), 0);
            EXPECT_EQ(now.coverFade, kVardSnowLookGentle.coverFade) << size;
            EXPECT_EQ(now.fieldScale, size >= 44 ? kVardSnowLookGentle.fieldScale : 0.0f) << size;
            EXPECT_EQ(now.fieldAhead, 0.0f) << size;
            EXPECT_EQ(now.fieldLift, 0.0f) << size;
            struct {
                uint32_t size;
                float knobs[10];
                uint32_t canary;
            } guarded{};
            guarded.size = size;
            std::fill(std::begin(guarded.knobs), std::end(guarded.knobs), 3.0f);
            guarded.canary = 0xC0FFEEu;
            EXPECT_EQ(api.get(&guarded), 0);
            EXPECT_EQ(guarded.knobs[8], kVardSnowLookGentle.coverFade);
            EXPECT_EQ(guarded.knobs[9], size >= 44 ? kVardSnowLookGentle.fieldScale : 3.0f) << size;
            EXPECT_EQ(guarded.canary, 0xC0FFEEu);
        }
        // A record of its size word only: the default again.
        const uint32_t four = 4;
        EXPECT_EQ(api.set(&four), 0);
        VardSnowLook now = Look();
        EXPECT_EQ(api.get(&now), 0);
        EXPECT_EQ(now.windX, 0.0f);
        EXPECT_EQ(now.fieldScale, 0.0f);
    });
}

struct MotionCase {
    const char* name;
    float windX, windY, gust, fallSpread;
    int32_t perBatch;
    bool shapesToo = false;  // sizes and every fade on as well: the presets' drawing
};
void PrintTo(const MotionCase& c, std::ostream* out) { *out << c.name; }
class LookMotion : public ::testing::TestWithParam<MotionCase> {};

// Bit for bit against the model, frame by frame, with the camera moving and
// two time steps; the x step is skipped where windX is 0 (a -0 stays -0).
TEST_P(LookMotion, MovesEachFlakeAsTheModel) {
    const MotionCase c = GetParam();
    InFreshProcess([c] {
        PluginInTestbed plugin = StartSnow();
        plugin.Var<int32_t>("SnowFlakesPerBatch") = c.perBatch;
        VardSnowLook look = c.shapesToo ? testing_support::EveryKnobLook() : Look();
        look.windX = c.windX;
        look.windY = c.windY;
        look.gust = c.gust;
        look.fallSpread = c.fallSpread;
        ASSERT_EQ(LookApi::Of(plugin).set(&look), 0);
        const long seed = 99;
        srand48(seed);
        FlakeModel model(seed);
        double time = 0.0;
        for (int f = 0; f < 40; ++f) {
            const float ts = f < 20 ? 1.0f : 0.5f;
            TestbedGame()->timeStep = ts;
            TestbedGameCameraOnPath(0.3f * static_cast<float>(f));
            const RwV3d cam = TestbedGameCameraMatrix()->m.pos;
            Frame();
            time += static_cast<double>(ts);
            const float g = c.gust != 0.0f ? testing_support::ModelGust(time, c.gust) : 1.0f;
            model.windX = c.windX * g;
            model.windY = c.windY * g;
            model.fallSpread = c.fallSpread;
            model.Frame(cam, ts, 1500);
            testing_support::ExpectStoreIsModel(plugin, model, "frame " + std::to_string(f));
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, LookMotion,
                         ::testing::Values(MotionCase{"Wind", 0.02f, -0.01f, 0.0f, 0.0f, 0},
                                           MotionCase{"WindYOnly", 0.0f, 0.015f, 0.0f, 0.0f, 0},
                                           MotionCase{"Gust", 0.03f, 0.01f, 0.5f, 0.0f, 0},
                                           MotionCase{"FallSpread", 0.0f, 0.0f, 0.0f, 0.9f, 0},
                                           MotionCase{"AllBatched", 0.02f, 0.01f, 0.5f, 0.5f, 256},
                                           MotionCase{"EveryKnob", 0.02f, 0.01f, 0.5f, 0.5f, 0, true}),
                         [](const ::testing::TestParamInfo<MotionCase>& p) { return std::string(p.param.name); });

// The vertices each sent flake gets under the look's size and fades, from
// the flakes as they stand after the frame and the camera's matrix.
struct SentFlake {
    int k;
    float b;  // brightness
    float s;  // scale
};

float Hash(uint32_t k, uint32_t multiplier) { return static_cast<float>((k * multiplier) >> 8) * 0x1p-24f; }
float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

std::vector<SentFlake> ExpectedSent(const PluginInTestbed& plugin, const VardSnowLook& look, int n, float cover) {
    const RwMatrixTag& m = TestbedGameCameraMatrix()->m;
    const float* box = plugin.Box();
    const SnowFlakeRecord* flakes = plugin.Flakes();
    std::vector<SentFlake> sent;
    for (int k = 0; k < n; ++k) {
        const SnowFlakeRecord& f = flakes[k];
        const float ahead = ((f.x - m.pos.x) * m.up.x + (f.y - m.pos.y) * m.up.y) + (f.z - m.pos.z) * m.up.z;
        if (ahead <= 0.0f) continue;
        float e = 1.0f;
        if (look.edgeFade != 0.0f) {
            const float half[3] = {40.0f, 40.0f, 15.0f};
            const float v[3] = {f.x, f.y, f.z};
            for (int a = 0; a < 3; ++a) {
                const float d = std::min(v[a] - box[a], box[a + 3] - v[a]);
                e = a == 0 ? Clamp01(d / (look.edgeFade * half[a])) : e * Clamp01(d / (look.edgeFade * half[a]));
            }
        }
        const float nearF = look.nearFade != 0.0f ? Clamp01(ahead / look.nearFade) : 1.0f;
        const float b = (e * nearF) * cover;
        if (!(b > 0.0f)) continue;
        float s = look.flakeSize != 0.0f ? look.flakeSize : 1.0f;
        if (look.sizeSpread != 0.0f) s = s * (1.0f + look.sizeSpread * (2.0f * Hash(static_cast<uint32_t>(k), 0x85EBCA6Bu) - 1.0f));
        sent.push_back(SentFlake{k, b, s});
    }
    return sent;
}

// Every vertex of every batch, against ((x right + y up) + z at) * s + p and
// (uint8)(channel * b + 0.5f), bit for bit; alpha as the template's.
void ExpectVertices(const PluginInTestbed& plugin, const std::vector<SentFlake>& sent) {
    const RwMatrixTag& m = TestbedGameCameraMatrix()->m;
    const SnowFlakeRecord* flakes = plugin.Flakes();
    std::vector<RxObjSpace3DVertex> got;
    size_t n = 0;
    const RwCall* calls = TestbedGameCalls(&n);
    for (size_t c = 0; c < n; ++c) {
        if (calls[c].kind != RwCallKind::Transform) continue;
        const RxObjSpace3DVertex* v = TestbedGameCallVertices(&calls[c]);
        got.insert(got.end(), v, v + calls[c].count);
    }
    ASSERT_EQ(got.size(), sent.size() * 6);
    const float h = std::bit_cast<float>(0x3D8F5C29u);
    const float corner[6][2] = {{h, h}, {-h, h}, {-h, -h}, {h, h}, {h, -h}, {-h, -h}};
    for (size_t i = 0; i < sent.size(); ++i) {
        const SnowFlakeRecord& f = flakes[sent[i].k];
        const float s = sent[i].s, b = sent[i].b;
        const auto channel = [b](uint32_t c) { return static_cast<uint32_t>(static_cast<uint8_t>(static_cast<float>(c) * b + 0.5f)); };
        const uint32_t colour = b == 1.0f ? 0xFFFFFFFFu : (channel(255) | channel(255) << 8 | channel(255) << 16 | 0xFF000000u);
        for (int v = 0; v < 6; ++v) {
            const float x = corner[v][0], z = corner[v][1];
            float o[3] = {(x * m.right.x + 0.0f * m.up.x) + z * m.at.x, (x * m.right.y + 0.0f * m.up.y) + z * m.at.y,
                          (x * m.right.z + 0.0f * m.up.z) + z * m.at.z};
            if (s != 1.0f) {
                for (float& c : o) c = c * s;
            }
            const RxObjSpace3DVertex& g = got[i * 6 + static_cast<size_t>(v)];
            ASSERT_TRUE(SameBits(g.objVertex.x, o[0] + f.x) && SameBits(g.objVertex.y, o[1] + f.y) &&
                        SameBits(g.objVertex.z, o[2] + f.z))
                << "flake " << sent[i].k << " vertex " << v;
            ASSERT_EQ(g.color, colour) << "flake " << sent[i].k << " b " << b;
        }
    }
}

// Where the frames are drawn: on the camera's path; on it and then two
// frames under cover; or with the camera on the world's axes, whose zero
// components give the corner offsets zeros of both signs.
enum class Scene { Path, UnderCover, AxisCamera };

struct ShapeCase {
    const char* name;
    float flakeSize, sizeSpread, edgeFade, nearFade;
    int32_t perBatch;
    bool everyKnob = false;  // the motion and the cover fade on too, as the presets have them
    Scene scene = Scene::Path;
};
void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }
class LookShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(LookShape, GivesEachSentFlakeItsVerticesAndBrightness) {
    const ShapeCase c = GetParam();
    InFreshProcess([c] {
        PluginInTestbed plugin = StartSnow();
        plugin.Var<int32_t>("SnowFlakesPerBatch") = c.perBatch;
        VardSnowLook look = c.everyKnob ? testing_support::EveryKnobLook() : Look();
        look.flakeSize = c.flakeSize;
        look.sizeSpread = c.sizeSpread;
        look.edgeFade = c.edgeFade;
        look.nearFade = c.nearFade;
        ASSERT_EQ(LookApi::Of(plugin).set(&look), 0);
        for (int f = 0; f < 3; ++f) {
            if (c.scene == Scene::AxisCamera) {
                TestbedGameSetCamera({3.0f * static_cast<float>(f), 1.0f, 2.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
            } else {
                TestbedGameCameraOnPath(2.0f * static_cast<float>(f));
            }
            Frame();
        }
        float cover = 1.0f;
        if (c.scene == Scene::UnderCover) {
            TestbedGame()->camNoRain = true;
            for (int f = 0; f < 2; ++f) {
                Frame();
                cover = cover - 1.0f / look.coverFade;  // a time step of 1
            }
        }
        const std::vector<SentFlake> sent = ExpectedSent(plugin, look, 1500, cover);
        ExpectVertices(plugin, sent);
        EXPECT_GT(sent.size(), 300u);
        // Per-flake drawing is asked for, yet the look draws in full batches.
        size_t n = 0, transforms = 0;
        const RwCall* calls = TestbedGameCalls(&n);
        for (size_t k = 0; k < n; ++k) transforms += calls[k].kind == RwCallKind::Transform ? 1 : 0;
        const size_t perBatch = c.perBatch >= 1 ? static_cast<size_t>(c.perBatch) : 256u;
        EXPECT_EQ(transforms, (sent.size() + perBatch - 1) / perBatch);

        // Back to the default: the template's colour again in every slot.
        TestbedGame()->camNoRain = false;
        VardSnowLook zero = Look();
        ASSERT_EQ(LookApi::Of(plugin).set(&zero), 0);
        plugin.Var<int32_t>("SnowFlakesPerBatch") = 256;
        Frame();
        calls = TestbedGameCalls(&n);
        for (size_t k = 0; k < n; ++k) {
            if (calls[k].kind != RwCallKind::Transform) continue;
            const RxObjSpace3DVertex* v = TestbedGameCallVertices(&calls[k]);
            for (uint32_t i = 0; i < calls[k].count; ++i) ASSERT_EQ(v[i].color, 0xFFFFFFFFu) << i;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, LookShape,
                         ::testing::Values(ShapeCase{"Size", 2.5f, 0.0f, 0.0f, 0.0f, 0},
                                           ShapeCase{"SizeSpread", 0.0f, 0.9f, 0.0f, 0.0f, 0},
                                           ShapeCase{"EdgeFade", 0.0f, 0.0f, 0.5f, 0.0f, 0},
                                           ShapeCase{"NearFade", 0.0f, 0.0f, 0.0f, 30.0f, 100},
                                           ShapeCase{"All", 1.5f, 0.5f, 0.3f, 2.0f, 0},
                                           ShapeCase{"EveryKnob", 1.5f, 0.5f, 0.3f, 2.0f, 0, true},
                                           ShapeCase{"EveryKnobUnderCover", 1.5f, 0.5f, 0.3f, 2.0f, 0, true, Scene::UnderCover},
                                           ShapeCase{"EveryKnobAxisCamera", 1.5f, 0.5f, 0.3f, 2.0f, 0, true, Scene::AxisCamera}),
                         [](const ::testing::TestParamInfo<ShapeCase>& p) { return std::string(p.param.name); });

// A flake at y = -0 before a camera on the world's axes, whose corner
// offsets have +0 in y: every vertex's y is +0 * s + -0 = +0, as the formula
// gives it, although corner 2 is corner 0 negated but for that zero's sign.
TEST(Look, AZeroOffsetGivesTheFormulasSignOfZero) {
    InFreshProcess([] {
        PluginInTestbed plugin = StartSnow();
        VardSnowLook look = testing_support::EveryKnobLook();
        look.windY = 0.0f;  // y + 0 would be +0 before the drawing sees it
        ASSERT_EQ(LookApi::Of(plugin).set(&look), 0);
        TestbedGameSetCamera({0.0f, -5.0f, 0.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
        Frame();
        // No time passes, and the drift pulls the flake to -0: y stays -0.
        plugin.Flakes()[0] = SnowFlakeRecord{1.0f, -0.0f, 0.5f, 0.0f, -1.0f};
        TestbedGame()->timeStep = 0.0f;
        Frame();
        ASSERT_EQ(std::bit_cast<uint32_t>(plugin.Flakes()[0].y), 0x80000000u);
        const std::vector<SentFlake> sent = ExpectedSent(plugin, look, 1500, 1.0f);
        ASSERT_FALSE(sent.empty());
        ASSERT_EQ(sent[0].k, 0);
        ExpectVertices(plugin, sent);
    });
}

// Under a roof (CamNoRain), the snow fades out over coverFade units of time
// step, each frame still drawn at brightness c, and ends like today's gate
// once c is 0; out from under it, it fades back in.
TEST(Look, CoverFadesTheSnowOutAndBackIn) {
    InFreshProcess([] {
        PluginInTestbed plugin = StartSnow();
        VardSnowLook look = Look();
        look.coverFade = 4.0f;
        ASSERT_EQ(LookApi::Of(plugin).set(&look), 0);
        TestbedGameCameraOnPath(1.0f);
        Frame();
        TestbedGame()->camNoRain = true;
        const float ramp[] = {0.75f, 0.5f, 0.25f, 0.0f, 0.0f};
        for (const float c : ramp) {
            Frame();
            if (c > 0.0f) {
                ExpectVertices(plugin, ExpectedSent(plugin, look, 1500, c));
            } else {
                size_t n = 0;
                TestbedGameCalls(&n);
                EXPECT_EQ(n, 0u) << "gone: the gate ends the frame as today";
            }
        }
        TestbedGame()->camNoRain = false;
        TestbedGame()->timeStep = 2.0f;
        Frame();
        ExpectVertices(plugin, ExpectedSent(plugin, look, 1500, 0.5f));
        Frame();
        ExpectVertices(plugin, ExpectedSent(plugin, look, 1500, 1.0f));
        TestbedGame()->playerNoRain = true;  // the player's zone counts as cover too
        TestbedGame()->timeStep = 0.0f;      // no time: c stays
        Frame();
        ExpectVertices(plugin, ExpectedSent(plugin, look, 1500, 1.0f));
        TestbedGame()->underWater = 1.0f;  // under water still ends the frame at once
        Frame();
        size_t n = 0;
        TestbedGameCalls(&n);
        EXPECT_EQ(n, 0u);
    });
}

// Writers on another thread while frames run and another thread reads: no
// frame and no reader ever sees half of one record (ThreadSanitizer lane).
TEST(Look, IsNeverSeenTornAcrossThreads) {
    testing_support::InFreshProcessWithThreads([] {
        PluginInTestbed plugin = StartSnow();
        const LookApi api = LookApi::Of(plugin);
        std::atomic<bool> stop{false};
        std::atomic<int> torn{0};
        std::thread writer([&] {
            for (int i = 0; !stop.load(); ++i) {
                VardSnowLook look = Look();
                const float v = (i & 1) != 0 ? 0.25f : 0.5f;
                look.windX = look.windY = look.gust = look.fallSpread = look.sizeSpread = look.edgeFade = v;
                look.flakeSize = look.nearFade = look.coverFade = 2.0f * v + 0.5f;
                api.set(&look);
            }
        });
        std::thread reader([&] {
            while (!stop.load()) {
                VardSnowLook look = Look();
                api.get(&look);
                if (look.windX == 0.0f && look.coverFade == 0.0f) continue;  // before the first write
                if (look.windX != look.edgeFade || look.windX != look.windY || look.coverFade != 2.0f * look.windX + 0.5f) ++torn;
            }
        });
        for (int f = 0; f < 200; ++f) Frame();
        stop = true;
        writer.join();
        reader.join();
        EXPECT_EQ(torn.load(), 0);
    });
}

// Two writers that never pause, each its own records: writer A's fieldLift
// is +n / 2^20 and writer B's -n / 2^20 for its nth record, and each says
// when a record's VardSnowSetLook has returned. With the camera at z = 0,
// SnowBox's top face is lift * 15 + 15, which grows with n for A and falls
// with it for B. Each frame draws with a record no older than the last one
// returned before it began: if the frame's is A's, it is at least A's last
// returned, and the same for B's; and once a record has returned the frame
// never has the load-time look (the ThreadSanitizer lane runs it too).
TEST(Look, EachFrameTakesTheNewestRecordHoweverBusyTheWriters) {
    testing_support::InFreshProcessWithThreads([] {
        PluginInTestbed plugin = StartSnow();
        TestbedGame()->record = false;
        TestbedGameCameraLookingAt(RwV3d{0.0f, 0.0f, 0.0f}, RwV3d{0.0f, 50.0f, 0.0f});
        const LookApi api = LookApi::Of(plugin);
        constexpr int kMost = (1 << 20) - 1;
        std::atomic<bool> stop{false};
        std::atomic<int> returned[2] = {0, 0};
        auto lift = [](int writer, int n) { return (writer == 0 ? 1.0f : -1.0f) * (static_cast<float>(n) * 0x1p-20f); };
        auto top = [](float l) { return (0.0f + l * 15.0f) + 15.0f; };
        auto write = [&](int writer) {
            for (int n = 1; n <= kMost && !stop.load(); ++n) {
                VardSnowLook look = Look();
                look.fieldLift = lift(writer, n);
                ASSERT_EQ(api.set(&look), 0);
                returned[writer].store(n);
            }
        };
        std::thread a(write, 0), b(write, 1);
        int stale = 0, checked = 0;
        for (int f = 0; f < 300; ++f) {
            const int lastA = returned[0].load(), lastB = returned[1].load();
            Frame();
            const float got = plugin.Box()[5];
            if (got > 15.0f) stale += got < top(lift(0, lastA)) ? 1 : 0;
            else if (got < 15.0f) stale += got > top(lift(1, lastB)) ? 1 : 0;
            else stale += lastA > 0 || lastB > 0 ? 1 : 0;
            checked += lastA > 0 || lastB > 0 ? 1 : 0;
        }
        stop = true;
        a.join();
        b.join();
        EXPECT_EQ(stale, 0) << "frames drawn with a look older than the last one set";
        EXPECT_GT(checked, 200);
    });
}

// What a player sees: the same walk at 320 x 180, once as today and once
// with the gentle preset. Measured on the picture: the pixels the snow
// changed (against the same frame without snow). Gentle's flakes are 1.6
// times larger on average and faded near the camera and the box's faces, so
// the snow covers more of the picture: at least 1.3 times as many pixels
// (997 against 2686 pixels, 2.7 times, on the PC lane when written).
int64_t SnowPixels(const VardSnowLook* look) {
    TempDir dir;
    const std::string file = dir.path() + "/pixels";
    InFreshProcess([&] {
        PluginInTestbed plugin = StartSnow();
        TestbedGame()->record = false;
        if (look != nullptr) {
            ASSERT_EQ(LookApi::Of(plugin).set(look), 0);
        }
        plugin.CurrentSnowFlakes() = 2000;
        TestbedGameSetPictureSize(320, 180);
        int64_t changed = 0;
        for (int f = 0; f < 40; ++f) {
            TestbedGameCameraOnPath(0.25f * static_cast<float>(f));
            plugin.SnowVisible() = true;
            TestbedGameFrame();
            int w = 0, h = 0;
            const uint32_t* p = TestbedGamePicture(&w, &h);
            if (f % 10 != 9) continue;
            const std::vector<uint32_t> with(p, p + w * h);
            plugin.SnowVisible() = false;
            TestbedGameFrame();
            p = TestbedGamePicture(&w, &h);
            for (int k = 0; k < w * h; ++k) changed += with[static_cast<size_t>(k)] != p[k] ? 1 : 0;
        }
        TestbedGameSetPictureSize(0, 0);
        WriteDigests(file, {static_cast<uint64_t>(changed)});
    });
    const std::vector<uint64_t> got = ReadDigests(file);
    return got.empty() ? -1 : static_cast<int64_t>(got[0]);
}

TEST(Look, TheGentlePresetChangesWhatAPlayerSees) {
    const int64_t today = SnowPixels(nullptr);
    const int64_t gentle = SnowPixels(&kVardSnowLookGentle);
    std::printf("snow pixels in four frames: today %lld, gentle %lld\n", static_cast<long long>(today),
                static_cast<long long>(gentle));
    EXPECT_GT(today, 100);
    EXPECT_GE(static_cast<double>(gentle), 1.3 * static_cast<double>(today));
}

}  // namespace
