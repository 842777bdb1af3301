// The opt-in look (vardsnow/look.h) on the real plug-in in the testbed: the
// default is today's drawing to the bit, a refused record changes nothing,
// each formula matches a model bit for bit, and old and new callers work.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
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
using testing_support::ModelFlake;
using testing_support::PluginInTestbed;
using testing_support::ReadDigests;
using testing_support::SnowFlakeRecord;
using testing_support::StderrCapture;
using testing_support::TempDir;
using testing_support::WriteDigests;

PluginInTestbed StartSnow() {
    PluginInTestbed plugin = PluginInTestbed::Start();
    TestbedGameInit();
    TestbedGame()->weather = 0.5f;
    return plugin;
}

void Frame() {
    TestbedGameClearCalls();
    TestbedGameFrame();
}

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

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

// Each way a record is refused: the call says -1, one log line names the
// fault, and the frames are today's.
TEST(Look, ARefusedRecordChangesNothing) {
    TempDir dir;
    const std::vector<uint64_t> today = TodaysDigests(dir.path() + "/today");
    InFreshProcess([&] {
        PluginInTestbed plugin = StartSnow();
        const LookApi api = LookApi::Of(plugin);
        StderrCapture log;
        WriteDigests(dir.path() + "/refused", Scenario(plugin, [&](int f) {
                         if (f % 4 != 1) return;
                         VardSnowLook bad = Look();
                         const float nan = std::numeric_limits<float>::quiet_NaN();
                         switch (f / 4) {
                             case 0: EXPECT_EQ(api.set(nullptr), -1); return;
                             case 1: bad.size = 6; break;
                             case 2: bad.size = 0; break;
                             case 3: bad.windX = nan; break;
                             case 4: bad.windY = std::numeric_limits<float>::infinity(); break;
                             case 5: bad.windX = 1.5f; break;
                             case 6: bad.gust = -0.1f; break;
                             case 7: bad.fallSpread = 0.95f; break;
                             case 8: bad.flakeSize = 0.1f; break;
                             case 9: bad.sizeSpread = 1.0f; break;
                             case 10: bad.nearFade = 41.0f; break;
                             default: bad.coverFade = 1001.0f; bad.windX = 0.2f; break;
                         }
                         EXPECT_EQ(api.set(&bad), -1) << f;
                     }));
        const std::string text = log.Text();
        EXPECT_EQ(CountLines(text, "VardSnowSetLook"), 12) << text;
        for (const char* named : {"null", "size 6", "size 0", "windX = nan", "windY = inf", "windX = 1.5", "gust = -0.1",
                                  "fallSpread = 0.95", "flakeSize = 0.1", "sizeSpread = 1", "nearFade = 41",
                                  "coverFade = 1001"}) {
            EXPECT_EQ(CountLines(text, named), 1) << named << "\n" << text;
        }
        VardSnowLook now = Look();
        now.windX = 9.0f;
        EXPECT_EQ(api.get(&now), 0);
        EXPECT_EQ(now.windX, 0.0f) << "the look in force is still the default";
    });
    EXPECT_EQ(ReadDigests(dir.path() + "/refused"), today);
}

// Callers built against a record 8 bytes longer (two knobs this plug-in does
// not know) and 8 bytes shorter (without nearFade and coverFade).
struct LongerLook {
    VardSnowLook known;
    float future1, future2;
};
struct ShorterLook {
    uint32_t size;
    float knobs[7];
};

TEST(Look, CallersWithALongerOrShorterRecordWork) {
    InFreshProcess([] {
        PluginInTestbed plugin = StartSnow();
        const LookApi api = LookApi::Of(plugin);
        LongerLook longer{};
        longer.known = kVardSnowLookGentle;
        longer.known.size = sizeof longer;
        longer.future1 = 1.0e30f;  // not read: out of any range, yet taken
        longer.future2 = -7.0f;
        EXPECT_EQ(api.set(&longer), 0);
        LongerLook back{};
        back.known.size = sizeof back;
        back.future1 = back.future2 = 5.0f;
        EXPECT_EQ(api.get(&back), 0);
        EXPECT_EQ(back.known.size, sizeof back) << "size left as the caller set it";
        EXPECT_EQ(std::memcmp(&back.known.windX, &kVardSnowLookGentle.windX, 36), 0);
        EXPECT_EQ(back.future1, 0.0f);
        EXPECT_EQ(back.future2, 0.0f);

        // The shorter caller sends seven knobs; nearFade and coverFade count as 0.
        ShorterLook shorter{};
        shorter.size = sizeof shorter;
        std::memcpy(shorter.knobs, &kVardSnowLookGentle.windX, sizeof shorter.knobs);
        EXPECT_EQ(api.set(&shorter), 0);
        VardSnowLook now = Look();
        EXPECT_EQ(api.get(&now), 0);
        EXPECT_EQ(now.edgeFade, kVardSnowLookGentle.edgeFade);
        EXPECT_EQ(now.nearFade, 0.0f);
        EXPECT_EQ(now.coverFade, 0.0f);
        // Its Get writes 32 bytes, nothing past them.
        struct {
            ShorterLook look;
            uint32_t canary;
        } guarded{};
        guarded.look.size = sizeof(ShorterLook);
        guarded.canary = 0xC0FFEEu;
        EXPECT_EQ(api.get(&guarded.look), 0);
        EXPECT_EQ(guarded.canary, 0xC0FFEEu);
        EXPECT_EQ(guarded.look.knobs[6], kVardSnowLookGentle.edgeFade);
        // A record of its size word only: the default again.
        const uint32_t four = 4;
        EXPECT_EQ(api.set(&four), 0);
        EXPECT_EQ(api.get(&now), 0);
        EXPECT_EQ(now.windX, 0.0f);
        EXPECT_EQ(now.edgeFade, 0.0f);
    });
}

// The look's motion as the header states it, written apart from the
// plug-in: wind (times g), then the fall spread, then today's wrap.
struct LookModel : FlakeModel {
    using FlakeModel::FlakeModel;
    float windX = 0, windY = 0, fallSpread = 0;
    void Frame(const RwV3d& c, float ts, int n) {
        const float box[6] = {c.x - 40.0f, c.y - 40.0f, c.z - 15.0f, c.x + 40.0f, c.y + 40.0f, c.z + 15.0f};
        for (int k = 0; k < n; ++k) {
            ModelFlake& f = flakes[static_cast<size_t>(k)];
            ++processed;
            const float lo = ts * -0.03f, hi = ts * 0.03f;
            if (processed % 64 == 0) {
                const float s = std::bit_cast<float>(0x2DF5C28Fu);
                ran1 = (ts * s) * Draw() + lo;
                ran2 = (ts * s) * Draw() + lo;
            }
            if (fallSpread != 0.0f) {
                const float h = static_cast<float>((static_cast<uint32_t>(k) * 2654435761u) >> 8) * 0x1p-24f;
                f.z = f.z - hi * (1.0f + fallSpread * (2.0f * h - 1.0f));
            } else {
                f.z = f.z - hi;
            }
            f.dx = f.dx + ran1;
            f.dy = f.dy + ran2;
            if (f.dx > hi) f.dx = hi;
            else if (!(f.dx >= lo)) f.dx = lo;
            if (f.dy > hi) f.dy = hi;
            else if (!(f.dy >= lo)) f.dy = lo;
            f.x = f.x + f.dx;
            f.y = f.y + f.dy;
            if (windX != 0.0f) f.x = f.x + ts * windX;
            if (windY != 0.0f) f.y = f.y + ts * windY;
            f.z = Wrap(f.z, box[2], box[5], 30.0f);
            f.x = Wrap(f.x, box[0], box[3], 80.0f);
            f.y = Wrap(f.y, box[1], box[4], 80.0f);
        }
    }
};

// g as the header defines it: 1 + gust (0.6 w(T / 613) + 0.4 w(T / 241)).
float ModelWave(double t) {
    const float phase = static_cast<float>(t - std::floor(t));
    const float tri = std::fabs(2.0f * phase - 1.0f);
    const float x = 1.0f - tri;
    return 1.0f - 2.0f * ((x * x) * (3.0f - 2.0f * x));
}
float ModelGust(double t, float gust) { return 1.0f + gust * (0.6f * ModelWave(t / 613.0) + 0.4f * ModelWave(t / 241.0)); }

struct MotionCase {
    const char* name;
    float windX, windY, gust, fallSpread;
    int32_t perBatch;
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
        VardSnowLook look = Look();
        look.windX = c.windX;
        look.windY = c.windY;
        look.gust = c.gust;
        look.fallSpread = c.fallSpread;
        ASSERT_EQ(LookApi::Of(plugin).set(&look), 0);
        const long seed = 99;
        srand48(seed);
        LookModel model(seed);
        double time = 0.0;
        for (int f = 0; f < 40; ++f) {
            const float ts = f < 20 ? 1.0f : 0.5f;
            TestbedGame()->timeStep = ts;
            TestbedGameCameraOnPath(0.3f * static_cast<float>(f));
            const RwV3d cam = TestbedGameCameraMatrix()->m.pos;
            Frame();
            time += static_cast<double>(ts);
            const float g = c.gust != 0.0f ? ModelGust(time, c.gust) : 1.0f;
            model.windX = c.windX * g;
            model.windY = c.windY * g;
            model.fallSpread = c.fallSpread;
            if (f == 0) model.FlakeModel::Frame(cam, 0.0f, 0);  // seeding, with this frame's box
            model.Frame(cam, ts, 1500);
            const SnowFlakeRecord* got = plugin.Flakes();
            for (int k = 0; k < 2000; ++k) {
                const ModelFlake& want = model.flakes[static_cast<size_t>(k)];
                ASSERT_TRUE(SameBits(got[k].x, want.x) && SameBits(got[k].y, want.y) && SameBits(got[k].z, want.z) &&
                            SameBits(got[k].dx, want.dx) && SameBits(got[k].dy, want.dy))
                    << "frame " << f << " flake " << k << ": " << got[k].x << " " << got[k].y << " " << got[k].z
                    << " want " << want.x << " " << want.y << " " << want.z;
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, LookMotion,
                         ::testing::Values(MotionCase{"Wind", 0.02f, -0.01f, 0.0f, 0.0f, 0},
                                           MotionCase{"WindYOnly", 0.0f, 0.015f, 0.0f, 0.0f, 0},
                                           MotionCase{"Gust", 0.03f, 0.01f, 0.5f, 0.0f, 0},
                                           MotionCase{"FallSpread", 0.0f, 0.0f, 0.0f, 0.9f, 0},
                                           MotionCase{"AllBatched", 0.02f, 0.01f, 0.5f, 0.5f, 256}),
                         [](const ::testing::TestParamInfo<MotionCase>& p) { return std::string(p.param.name); });

}  // namespace
