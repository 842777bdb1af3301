// The same bits on every lane: the real plug-in in the testbed, driven with
// denormal knobs, denormal and huge camera matrices, and the field, gust and
// fades together, gives digests that are constants of this file, whether
// g++ built it for the PC or for 32-bit ARM, or clang built it as the NDK
// does. A build that flushes denormals to zero (NEON's vector float
// instructions do), fuses a multiply-add or reorders a sum gives others.
//
// Nothing here depends on the lane: the cameras are written out (no libm),
// lrand48 is seeded, and the digest takes no pointer and no word whose size
// differs: each transform's vertex count, its matrix and its vertices, then
// the store and SnowBox, frame after frame.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "look_process.h"
#include "temp_dir.h"
#include "testbed_process.h"

namespace {

using testing_support::InFreshProcess;
using testing_support::LookApi;
using testing_support::PluginInTestbed;
using testing_support::SnowFlakeRecord;
using testing_support::StartSnow;

struct LaneCase {
    const char* name;
    VardSnowLook look;
    int32_t perBatch;  // SnowFlakesPerBatch
    uint64_t digest;   // the same on every lane
};
void PrintTo(const LaneCase& c, std::ostream* out) { *out << c.name; }

VardSnowLook DenormalKnobs() {
    VardSnowLook look{};
    look.size = sizeof look;
    look.windX = 1e-40f;
    look.fieldAhead = 1e-40f;
    return look;
}

VardSnowLook EverythingAtOnce() {
    VardSnowLook look = testing_support::EveryKnobLook();
    look.gust = 0.8f;
    look.fieldScale = 0.35f;
    look.fieldAhead = 0.6f;
    look.fieldLift = 0.4f;
    return look;
}

// Frame f's camera: an ordinary walk, a matrix of denormals, and the view
// of the far case, huge (3e38, -2e38, 0), in turn.
void PlaceCamera(int f) {
    const float t = static_cast<float>(f);
    switch (f % 4) {
        case 0:
        case 1:
            TestbedGameSetCamera({4.0f + 0.75f * t, -3.0f + 0.5f * t, 10.0f}, {0.8f, -0.6f, 0.0f}, {0.6f, 0.8f, 0.0f},
                                 {0.0f, 0.0f, 1.0f});
            break;
        case 2:
            TestbedGameSetCamera({0.5f, 0.25f + t, 3.0f}, {1.0f, 1e-39f, 0.0f}, {1e-39f, 1.0f, 1e-40f},
                                 {0.0f, -1e-39f, 1.0f});
            break;
        default:
            TestbedGameSetCamera({5.0f, -3.0f, 10.0f}, {1.0f, 0.0f, 0.0f}, {3e38f, -2e38f, 0.0f}, {0.0f, 0.0f, 1.0f});
            break;
    }
}

uint64_t RunLane(const LaneCase& c, const std::string& file) {
    InFreshProcess([&] {
        PluginInTestbed plugin = StartSnow();
        ASSERT_EQ(LookApi::Of(plugin).set(&c.look), 0);
        plugin.Var<int32_t>("SnowFlakesPerBatch") = c.perBatch;
        plugin.CurrentSnowFlakes() = 2000;
        srand48(29);
        testing_support::Digest d;
        for (int f = 0; f < 24; ++f) {
            PlaceCamera(f);
            TestbedGame()->timeStep = f % 3 == 0 ? 1.5f : 0.75f;
            TestbedGame()->camNoRain = f >= 9 && f < 12;  // the cover fade goes down and back
            TestbedGameClearCalls();
            TestbedGameFrame();
            size_t n = 0;
            const RwCall* calls = TestbedGameCalls(&n);
            for (size_t k = 0; k < n; ++k) {
                if (calls[k].kind != RwCallKind::Transform) continue;
                d.AddValue(calls[k].count);
                d.AddValue(calls[k].matrix);
                d.Add(TestbedGameCallVertices(&calls[k]), sizeof(RxObjSpace3DVertex) * calls[k].count);
            }
            d.Add(plugin.Flakes(), sizeof(SnowFlakeRecord) * 2000);
            d.Add(plugin.Box(), 6 * sizeof(float));
        }
        testing_support::WriteDigests(file, {d.h});
    });
    const std::vector<uint64_t> got = testing_support::ReadDigests(file);
    return got.empty() ? 0 : got[0];
}

class SameBitsOnEveryLane : public ::testing::TestWithParam<LaneCase> {};

TEST_P(SameBitsOnEveryLane, TheStoreTheBoxAndEveryVertexSent) {
    const LaneCase c = GetParam();
    testing_support::TempDir dir;
    const uint64_t got = RunLane(c, dir.path() + "/digest");
    EXPECT_EQ(got, c.digest) << c.name << ": 0x" << std::hex << got;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameBitsOnEveryLane,
    ::testing::Values(LaneCase{"DenormalKnobsPerFlake", DenormalKnobs(), 0, 0x6e145a1f69aaccb9ull},
                      LaneCase{"DenormalKnobsBatched", DenormalKnobs(), 256, 0x1fba223866d4fa72ull},
                      LaneCase{"EverythingAtOnce", EverythingAtOnce(), 0, 0x291b7737180ecca1ull},
                      LaneCase{"BlizzardInBatchesOf64", kVardSnowLookBlizzard, 64, 0x0105cdf01a163f63ull}),
    [](const ::testing::TestParamInfo<LaneCase>& p) { return std::string(p.param.name); });

}  // namespace
