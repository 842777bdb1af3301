// Many flakes per batch (SnowFlakesPerBatch), on the real plug-in in the
// testbed: the same field as per-flake drawing, fewer game calls.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "temp_dir.h"

#include "flake_model.h"
#include "look_process.h"
#include "testbed_process.h"

namespace {

using testing_support::FlakeModel;
using testing_support::InFreshProcess;
using testing_support::ModelFlake;
using testing_support::PluginInTestbed;
using testing_support::SameBits;
using testing_support::SnowFlakeRecord;
using testing_support::StartSnow;

constexpr int32_t kTriangleList = 3;
constexpr uint32_t kVertexUV = 1;

std::vector<RwCall> Frame() {
    TestbedGameClearCalls();
    TestbedGameFrame();
    size_t n = 0;
    const RwCall* calls = TestbedGameCalls(&n);
    return std::vector<RwCall>(calls, calls + n);
}

int32_t& PerBatch(const PluginInTestbed& plugin) { return plugin.Var<int32_t>("SnowFlakesPerBatch"); }

// The flakes' draw calls of one frame: the calls between the seven render
// states before and the six after.
std::vector<RwCall> DrawCalls(const std::vector<RwCall>& frame) {
    std::vector<RwCall> draws;
    for (const RwCall& c : frame) {
        if (c.kind != RwCallKind::RenderStateSet) draws.push_back(c);
    }
    return draws;
}

TEST(FlakeBatches, StartPerFlakeAndLeaveTheFieldAsPerFlakeDrawingDoes) {
    InFreshProcess([] {
        PluginInTestbed plugin = StartSnow();
        EXPECT_EQ(PerBatch(plugin), 0);
        PerBatch(plugin) = 256;
        const long seed = 777;
        srand48(seed);
        FlakeModel model(seed);
        const struct {
            RwV3d camera;
            float ts;
            int32_t inUse;
        } steps[] = {{{0, 0, 0}, 1.0f, 1500},  {{0.5f, 1.25f, 0}, 1.0f, 1500}, {{3, 2, 0.5f}, 0.8f, 400},
                     {{10, -5, 1}, 1.0f, 2000}, {{5000, -3000, 700}, 0.8f, 2000}, {{5001, -3000, 700}, 1.0f, 900}};
        for (const auto& step : steps) {
            TestbedGameSetCamera(step.camera, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
            TestbedGame()->timeStep = step.ts;
            plugin.CurrentSnowFlakes() = step.inUse;
            Frame();
            model.Frame(step.camera, step.ts, step.inUse);
            const SnowFlakeRecord* store = plugin.Flakes();
            for (size_t k = 0; k < model.flakes.size(); ++k) {
                ASSERT_EQ(memcmp(&store[k], &model.flakes[k], sizeof(ModelFlake)), 0) << "record " << k;
            }
            const RwV3d last{model.flakes[step.inUse - 1].x, model.flakes[step.inUse - 1].y,
                             model.flakes[step.inUse - 1].z};
            const CMatrix mat = plugin.Var<CMatrix>("SnowMat");
            EXPECT_TRUE(SameBits(mat.m.pos.x, last.x) && SameBits(mat.m.pos.y, last.y) && SameBits(mat.m.pos.z, last.z))
                << "SnowMat's pos is the last flake's, as per flake";
        }
    });
}

// A camera at an angle, so that the placement formula meets every component.
void TiltedCamera() {
    const float c = std::cos(0.6f), s = std::sin(0.6f);
    const RwV3d forward{s * 0.8f, c * 0.8f, 0.6f};
    const RwV3d right{c, -s, 0.0f};
    const RwV3d up{-s * 0.6f, -c * 0.6f, 0.8f};
    TestbedGameSetCamera({12.5f, -3.25f, 2.0f}, right, forward, up);
}

TEST(FlakeBatches, SendUpToKFlakesInFrontOfTheCameraPlacedByTheFormula) {
    InFreshProcess([] {
        PluginInTestbed plugin = StartSnow();
        TiltedCamera();
        Frame();  // seeds
        PerBatch(plugin) = 100;
        plugin.CurrentSnowFlakes() = 1500;
        const std::vector<RwCall> draws = DrawCalls(Frame());

        const CMatrix& camera = *TestbedGameCameraMatrix();
        const RwMatrixTag& m = camera.m;
        const SnowFlakeRecord* flakes = plugin.Flakes();
        std::vector<int> inFront;
        for (int k = 0; k < 1500; ++k) {
            const SnowFlakeRecord& f = flakes[k];
            const float d = ((f.x - m.pos.x) * m.up.x + (f.y - m.pos.y) * m.up.y) + (f.z - m.pos.z) * m.up.z;
            if (d > 0.0f) inFront.push_back(k);
        }
        ASSERT_GT(inFront.size(), 300u);
        ASSERT_LT(inFront.size(), 1400u) << "the camera sees part of the field";
        const size_t batches = (inFront.size() + 99) / 100;
        ASSERT_EQ(draws.size(), 3 * batches);

        const float h = std::bit_cast<float>(0x3D8F5C29u);
        const float corners[6][4] = {{h, h, 1, 1}, {-h, h, 0, 1}, {-h, -h, 0, 0},
                                     {h, h, 1, 1}, {h, -h, 1, 0}, {-h, -h, 0, 0}};
        size_t next = 0;
        for (size_t b = 0; b < batches; ++b) {
            const RwCall& t = draws[3 * b];
            const RwCall& r = draws[3 * b + 1];
            ASSERT_EQ(t.kind, RwCallKind::Transform);
            ASSERT_EQ(r.kind, RwCallKind::RenderIndexed);
            ASSERT_EQ(draws[3 * b + 2].kind, RwCallKind::End);
            const uint32_t flakesHere = b + 1 < batches ? 100u : static_cast<uint32_t>(inFront.size() - 100 * b);
            ASSERT_EQ(t.count, 6 * flakesHere);
            EXPECT_EQ(t.flags, kVertexUV);
            // The plug-in's identity: unit axes, zero position, zero words.
            const RwMatrixTag identity{{1, 0, 0}, 0, {0, 1, 0}, 0, {0, 0, 1}, 0, {0, 0, 0}, 0};
            EXPECT_EQ(memcmp(&t.matrix, &identity, sizeof identity), 0);
            EXPECT_EQ(r.state, kTriangleList);
            ASSERT_EQ(r.count, 6 * flakesHere);
            const uint16_t* order = TestbedGameCallIndices(&r);
            for (uint32_t i = 0; i < r.count; ++i) ASSERT_EQ(order[i], i);

            const RxObjSpace3DVertex* v = TestbedGameCallVertices(&t);
            for (uint32_t f = 0; f < flakesHere; ++f, ++next) {
                const SnowFlakeRecord& flake = flakes[inFront[next]];
                for (int c = 0; c < 6; ++c) {
                    const float x = corners[c][0], y = 0.0f, z = corners[c][1];
                    const RxObjSpace3DVertex& got = v[6 * f + static_cast<uint32_t>(c)];
                    const float px = ((x * m.right.x + y * m.up.x) + z * m.at.x) + flake.x;
                    const float py = ((x * m.right.y + y * m.up.y) + z * m.at.y) + flake.y;
                    const float pz = ((x * m.right.z + y * m.up.z) + z * m.at.z) + flake.z;
                    ASSERT_TRUE(SameBits(got.objVertex.x, px) && SameBits(got.objVertex.y, py) &&
                                SameBits(got.objVertex.z, pz))
                        << "flake " << inFront[next] << " corner " << c;
                    EXPECT_EQ(got.u, corners[c][2]);
                    EXPECT_EQ(got.v, corners[c][3]);
                    EXPECT_EQ(got.color, 0xFFFFFFFFu);
                    EXPECT_EQ(got.objNormal.x + got.objNormal.y + got.objNormal.z, 0.0f);
                }
            }
        }
        EXPECT_EQ(next, inFront.size());
        EXPECT_EQ(TestbedGame()->hookFlakes, static_cast<int64_t>(inFront.size()));
    });
}

// The store as the game could see it at each transform.
struct StoreAtTransforms {
    const SnowFlakeRecord* store;
    int32_t count;
    std::vector<std::vector<SnowFlakeRecord>> seen;
    static void Take(void* context) {
        auto* self = static_cast<StoreAtTransforms*>(context);
        self->seen.emplace_back(self->store, self->store + self->count);
    }
};

// Each batch goes to the game once its last flake has moved and before the
// next one moves, as when every flake is moved and drawn in turn: at each
// transform, the flakes up to the batch's last hold this frame's positions
// and the others last frame's. Without the look and with every knob on.
class BatchOrder : public ::testing::TestWithParam<bool> {};  // true: every knob of the look on

TEST_P(BatchOrder, EachBatchGoesOutAfterItsLastFlakeMovedAndBeforeTheNext) {
    const bool everyKnob = GetParam();
    {
        InFreshProcess([everyKnob] {
            PluginInTestbed plugin = StartSnow();
            TiltedCamera();
            PerBatch(plugin) = everyKnob ? 0 : 100;  // the look draws in batches of 256
            if (everyKnob) {
                const VardSnowLook look = testing_support::EveryKnobLook();
                ASSERT_EQ(testing_support::LookApi::Of(plugin).set(&look), 0);
            }
            constexpr int32_t kCount = 1500;
            plugin.CurrentSnowFlakes() = kCount;
            Frame();
            const std::vector<SnowFlakeRecord> before(plugin.Flakes(), plugin.Flakes() + kCount);
            StoreAtTransforms watch{plugin.Flakes(), kCount, {}};
            TestbedGame()->onTransform = StoreAtTransforms::Take;
            TestbedGame()->onTransformContext = &watch;
            const std::vector<RwCall> draws = DrawCalls(Frame());
            TestbedGame()->onTransform = nullptr;
            const SnowFlakeRecord* after = plugin.Flakes();

            std::vector<const RwCall*> transforms;
            for (const RwCall& c : draws) {
                if (c.kind == RwCallKind::Transform) transforms.push_back(&c);
            }
            ASSERT_EQ(watch.seen.size(), transforms.size());
            ASSERT_GE(transforms.size(), 3u);
            for (size_t t = 0; t < transforms.size(); ++t) {
                const std::vector<SnowFlakeRecord>& seen = watch.seen[t];
                int32_t moved = 0;
                while (moved < kCount && memcmp(&seen[moved], &after[moved], sizeof(SnowFlakeRecord)) == 0) ++moved;
                for (int32_t k = moved; k < kCount; ++k) {
                    ASSERT_EQ(memcmp(&seen[k], &before[k], sizeof(SnowFlakeRecord)), 0)
                        << "transform " << t << ": flake " << k << " moved out of turn";
                }
                if (t + 1 == transforms.size()) {
                    EXPECT_EQ(moved, kCount) << "the last batch goes out after every flake moved";
                    continue;
                }
                // The batch's last square has its centre on the last flake moved.
                const RxObjSpace3DVertex* v = TestbedGameCallVertices(transforms[t]) + transforms[t]->count - 6;
                const SnowFlakeRecord& last = after[moved - 1];
                EXPECT_NEAR((v[0].objVertex.x + v[2].objVertex.x) / 2, last.x, 1e-3f) << "transform " << t;
                EXPECT_NEAR((v[0].objVertex.y + v[2].objVertex.y) / 2, last.y, 1e-3f) << "transform " << t;
                EXPECT_NEAR((v[0].objVertex.z + v[2].objVertex.z) / 2, last.z, 1e-3f) << "transform " << t;
            }
        });
    }
}

INSTANTIATE_TEST_SUITE_P(FlakeBatches, BatchOrder, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "EveryKnob" : "WithoutTheLook"; });

// A transform the game refuses is never drawn or ended, and its flakes go
// again at once in halves: here the game refuses the second batch once.
TEST(FlakeBatches, ARefusedBatchGoesAgainInHalves) {
    InFreshProcess([] {
        PluginInTestbed plugin = StartSnow();
        Frame();
        PerBatch(plugin) = 200;
        plugin.CurrentSnowFlakes() = 2000;
        TestbedGame()->failTransformAt = TestbedGame()->transforms + 1;  // this frame's second batch
        const std::vector<RwCall> draws = DrawCalls(Frame());
        ASSERT_GE(draws.size(), 9u);
        EXPECT_EQ(draws[0].kind, RwCallKind::Transform);
        EXPECT_EQ(draws[0].count, 6u * 200);
        EXPECT_EQ(draws[3].kind, RwCallKind::Transform) << "the refused one: no draw, no end";
        EXPECT_EQ(draws[3].count, 6u * 200);
        for (const size_t k : {4u, 7u}) {
            EXPECT_EQ(draws[k].kind, RwCallKind::Transform) << k;
            EXPECT_EQ(draws[k].count, 6u * 100) << "the same flakes again, in halves";
            EXPECT_EQ(draws[k + 1].kind, RwCallKind::RenderIndexed) << k;
            EXPECT_EQ(draws[k + 2].kind, RwCallKind::End) << k;
        }
        EXPECT_EQ(TestbedGameCallVertices(&draws[4])[0].objVertex.x, TestbedGameCallVertices(&draws[3])[0].objVertex.x);
        // The rest of the frame, and the next, at the size that was taken.
        for (size_t k = 10; k < draws.size(); ++k) {
            if (draws[k].kind == RwCallKind::Transform) {
                EXPECT_LE(draws[k].count, 6u * 100) << k;
            }
        }
        // A new size in force is tried afresh, and so is the old one after it.
        PerBatch(plugin) = 128;
        EXPECT_EQ(DrawCalls(Frame())[0].count, 6u * 128);
        PerBatch(plugin) = 200;
        EXPECT_EQ(DrawCalls(Frame())[0].count, 6u * 200);
    });
}

// Engines that take fewer vertices per transform, against each batch size in
// force. Per frame, a digest of the flakes the game drew (the vertices of
// every transform it took) and of the store; with a limit, every frame's
// digest is the one without a limit, so every flake in front is drawn
// once, in order, and the store is the same.
struct LimitCase {
    unsigned limit;  // vertices; 0: the stand-in's own 4096
    int32_t perBatch;
    bool look;       // the look's sizes forcing batches of 256, with SnowFlakesPerBatch 0
};

struct LimitRun {
    std::vector<uint64_t> digests;
    std::vector<int64_t> refused, largest;
    std::string log;
};

LimitRun RunWithLimit(const LimitCase& c, const std::string& file) {
    InFreshProcess([&] {
        PluginInTestbed plugin = StartSnow();
        TestbedGame()->vertexLimit = c.limit;
        PerBatch(plugin) = c.perBatch;
        if (c.look) {
            VardSnowLook look = testing_support::EveryKnobLook();
            ASSERT_EQ(testing_support::LookApi::Of(plugin).set(&look), 0);
        }
        plugin.CurrentSnowFlakes() = 1500;
        testing_support::StderrCapture log;
        std::vector<uint64_t> out;
        for (int f = 0; f < 4; ++f) {
            TestbedGameCameraOnPath(2.0f * static_cast<float>(f));
            const std::vector<RwCall> calls = Frame();
            testing_support::Digest d;
            int64_t largest = 0;
            for (size_t k = 0; k < calls.size(); ++k) {
                if (calls[k].kind != RwCallKind::Transform) continue;
                const bool taken = k + 1 < calls.size() && calls[k + 1].kind == RwCallKind::RenderIndexed;
                if (!taken) {
                    EXPECT_TRUE(k + 1 == calls.size() || calls[k + 1].kind != RwCallKind::End) << "no end after a refusal";
                    continue;
                }
                d.Add(TestbedGameCallVertices(&calls[k]), sizeof(RxObjSpace3DVertex) * calls[k].count);
                largest = std::max<int64_t>(largest, calls[k].count);
            }
            d.Add(plugin.Flakes(), sizeof(SnowFlakeRecord) * 2000);
            out.push_back(d.h);
            out.push_back(static_cast<uint64_t>(TestbedGame()->hookRefused));
            out.push_back(static_cast<uint64_t>(largest));
        }
        out.push_back(static_cast<uint64_t>(testing_support::CountLines(log.Text(), "the game refused batches of")));
        testing_support::WriteDigests(file, out);
    });
    const std::vector<uint64_t> got = testing_support::ReadDigests(file);
    LimitRun run;
    for (size_t k = 0; k + 3 <= got.size(); k += 3) {
        run.digests.push_back(got[k]);
        run.refused.push_back(static_cast<int64_t>(got[k + 1]));
        run.largest.push_back(static_cast<int64_t>(got[k + 2]));
    }
    run.log = got.empty() ? "" : std::to_string(got.back());
    return run;
}

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.limit << " vertices, k " << c.perBatch << (c.look ? ", look" : ""); }
class EngineLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(EngineLimit, DrawsEveryFlakeOnceInBatchesItTakes) {
    const LimitCase c = GetParam();
    testing_support::TempDir dir;
    const LimitRun free = RunWithLimit(LimitCase{0, c.perBatch, c.look}, dir.path() + "/free");
    const LimitRun limited = RunWithLimit(c, dir.path() + "/limited");
    ASSERT_EQ(free.digests.size(), 4u);
    ASSERT_EQ(limited.digests.size(), 4u);
    const int32_t inForce = c.perBatch > 0 ? c.perBatch : 256;
    // The size it settles on: halvings of the size in force until 6 per flake fit.
    int32_t settled = inForce;
    int halvings = 0;
    const unsigned limit = c.limit > 0 ? c.limit : 4096u;
    while (settled > 1 && static_cast<unsigned>(settled) * 6 > limit) {
        settled /= 2;
        ++halvings;
    }
    const bool none = static_cast<unsigned>(settled) * 6 > limit;  // not even one flake
    if (none) ++halvings;
    EXPECT_EQ(limited.refused[0], halvings) << "refusals in the first frame";
    EXPECT_EQ(limited.log, halvings > 0 ? "1" : "0") << "one log line";
    for (int f = 1; f < 4; ++f) {
        EXPECT_EQ(limited.refused[static_cast<size_t>(f)], 0) << "frame " << f;
        EXPECT_EQ(limited.largest[static_cast<size_t>(f)], none ? 0 : 6 * settled) << "frame " << f;
    }
    if (none) return;
    EXPECT_EQ(limited.digests, free.digests) << "the same flakes drawn, in order, and the same store";
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineLimit,
                         ::testing::Values(LimitCase{0, 256, false}, LimitCase{1536, 256, false},
                                           LimitCase{1535, 256, false}, LimitCase{700, 256, false},
                                           LimitCase{60, 256, false}, LimitCase{6, 256, false},
                                           LimitCase{5, 256, false}, LimitCase{700, 64, false},
                                           LimitCase{60, 64, false}, LimitCase{6, 64, false},
                                           LimitCase{1535, 0, true}, LimitCase{700, 0, true},
                                           LimitCase{6, 0, true}),
                         [](const ::testing::TestParamInfo<LimitCase>& p) {
                             return "Limit" + std::to_string(p.param.limit) + "K" + std::to_string(p.param.perBatch) +
                                    (p.param.look ? "Look" : "");
                         });

TEST(FlakeBatches, AChangedCountTakesEffectOnTheNextFrame) {
    InFreshProcess([] {
        PluginInTestbed plugin = StartSnow();
        plugin.CurrentSnowFlakes() = 1500;
        auto largest = [](const std::vector<RwCall>& draws) {
            uint32_t most = 0;
            for (const RwCall& c : draws) {
                if (c.kind == RwCallKind::Transform) most = std::max(most, c.count);
            }
            return most;
        };
        EXPECT_EQ(DrawCalls(Frame()).size(), 3u * 1500) << "0: per flake";
        PerBatch(plugin) = 50;
        EXPECT_EQ(largest(DrawCalls(Frame())), 6u * 50);
        PerBatch(plugin) = 100000;
        EXPECT_EQ(largest(DrawCalls(Frame())), 6u * 256) << "clamped to the largest batch";
        PerBatch(plugin) = -4;
        EXPECT_EQ(DrawCalls(Frame()).size(), 3u * 1500) << "below 1: per flake";
    });
}

// The same flakes drawn both ways give the same picture to the eye. The
// testbed transforms the two paths in different orders (camera matrix per
// flake against world positions through an identity), so a flake's corners
// land a rounding apart, and a pixel on a flake's edge can take a slightly
// different share of the texture. Allowed: at most 0.5 % of the pixels
// differ, none by more than 24 of 255 in any channel.
TEST(FlakeBatches, ThePictureIsThePerFlakeOne) {
    InFreshProcess([] {
        PluginInTestbed plugin = StartSnow();
        plugin.CurrentSnowFlakes() = 2000;
        TestbedGameSetPictureSize(320, 180);
        TestbedGameCameraOnPath(40.0f);
        TestbedGame()->timeStep = 0.0f;  // the flakes hold still between the two frames
        Frame();
        int w = 0, h = 0;
        const uint32_t* p = TestbedGamePicture(&w, &h);
        const std::vector<uint32_t> perFlake(p, p + w * h);
        const int64_t seenPerFlake = TestbedGame()->hookFlakesSeen;
        PerBatch(plugin) = 256;
        Frame();
        EXPECT_EQ(TestbedGame()->hookFlakesSeen, seenPerFlake) << "the same flakes lit pixels";
        EXPECT_GT(seenPerFlake, 20);
        p = TestbedGamePicture(&w, &h);
        int differing = 0, worst = 0;
        for (int k = 0; k < w * h; ++k) {
            int most = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const int a = static_cast<int>((perFlake[static_cast<size_t>(k)] >> shift) & 0xFFu);
                const int b = static_cast<int>((p[k] >> shift) & 0xFFu);
                most = std::max(most, std::abs(a - b));
            }
            differing += most > 0 ? 1 : 0;
            worst = std::max(worst, most);
        }
        TestbedGameSetPictureSize(0, 0);
        EXPECT_LE(differing, w * h / 200) << differing << " pixels differ";
        EXPECT_LE(worst, 24);
        EXPECT_GT(TestbedGame()->hookFlakes, 200) << "flakes were drawn";
    });
}

}  // namespace
