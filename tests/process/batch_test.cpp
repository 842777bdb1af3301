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
        // The engine's ceiling holds whatever the size in force: a lower one
        // is taken at once, a higher one only up to the ceiling.
        PerBatch(plugin) = 50;
        EXPECT_EQ(DrawCalls(Frame())[0].count, 6u * 50);
        PerBatch(plugin) = 200;
        EXPECT_EQ(DrawCalls(Frame())[0].count, 6u * 100);
    });
}

// Engines that refuse transforms, against each batch size in force. Per
// frame: a digest of the flakes the game drew (the vertices of every
// transform it took, which do not depend on how they were batched) and of
// the store, the transforms refused, the largest taken and the flakes drawn.
// The same case without refusals gives the flakes in front, to compare with.
enum class Engine {
    kLimit,          // refuses transforms of more than `limit` vertices
    kLimitChanges,   // `limit` from frame `from` to frame `to` - 1, none before or after
    kOneFrame,       // refuses every transform in frame `from`, none in the others
    kEveryOther,     // refuses every other transform
    kSizeAlternates  // `limit`, and SnowFlakesPerBatch perBatch and perBatch - 1 in turn
};

struct EngineCase {
    const char* name;
    Engine engine;
    unsigned limit;    // vertices; 0: the stand-in's own 4096
    int32_t perBatch;  // SnowFlakesPerBatch; 0 with `look`: the look's 256
    bool look;         // the look's sizes and fades, which force batches
    int frames;
    int from = 0, to = 0;
};

struct FrameFigures {
    uint64_t digest;  // 0 where not taken
    int64_t refused, largest, drawn;
};

struct EngineRun {
    std::vector<FrameFigures> frames;
    int64_t logLines = 0;
    std::vector<std::vector<uint64_t>> flakes;  // frames 0 to 5: a digest of each flake drawn, in order
};

constexpr int kFlakeListFrames = 6;

// Some frames are digested; the stand-in's counters cover all of them.
bool Digested(int f, int frames) { return f < 8 || f % 50 == 0 || f >= frames - 4; }

void RefuseEveryOther(void*) {
    TestbedGameState& g = *TestbedGame();
    if (g.transforms % 2 == 1) g.failTransformAt = g.transforms;
}

void RefuseAll(void*) { TestbedGame()->failTransformAt = TestbedGame()->transforms; }

EngineRun RunEngine(const EngineCase& c, bool refusing, const std::string& file) {
    InFreshProcess([&] {
        PluginInTestbed plugin = StartSnow();
        if (c.look) {
            VardSnowLook look = testing_support::EveryKnobLook();
            ASSERT_EQ(testing_support::LookApi::Of(plugin).set(&look), 0);
        }
        plugin.CurrentSnowFlakes() = 1500;
        testing_support::StderrCapture log;
        std::vector<uint64_t> out, flakeLists;
        TestbedGameState& game = *TestbedGame();
        for (int f = 0; f < c.frames; ++f) {
            PerBatch(plugin) = c.engine == Engine::kSizeAlternates && f % 2 == 1 ? c.perBatch - 1 : c.perBatch;
            game.vertexLimit = 0;
            game.onTransform = nullptr;
            if (refusing) {
                switch (c.engine) {
                    case Engine::kLimit:
                    case Engine::kSizeAlternates: game.vertexLimit = c.limit; break;
                    case Engine::kLimitChanges: game.vertexLimit = f >= c.from && f < c.to ? c.limit : 0; break;
                    case Engine::kOneFrame: game.onTransform = f == c.from ? RefuseAll : nullptr; break;
                    case Engine::kEveryOther: game.onTransform = RefuseEveryOther; break;
                }
            }
            const bool digested = Digested(f, c.frames);
            game.record = digested;
            TestbedGameCameraOnPath(2.0f * static_cast<float>(f));
            const std::vector<RwCall> calls = Frame();
            testing_support::Digest d;
            for (size_t k = 0; k < calls.size(); ++k) {
                if (calls[k].kind != RwCallKind::Transform) continue;
                const bool taken = k + 1 < calls.size() && calls[k + 1].kind == RwCallKind::RenderIndexed;
                if (!taken) {
                    EXPECT_TRUE(k + 1 == calls.size() || calls[k + 1].kind != RwCallKind::End) << "no end after a refusal";
                    continue;
                }
                const RxObjSpace3DVertex* v = TestbedGameCallVertices(&calls[k]);
                d.Add(v, sizeof(RxObjSpace3DVertex) * calls[k].count);
                if (f >= kFlakeListFrames) continue;
                for (uint32_t at = 0; at + 6 <= calls[k].count; at += 6) {
                    testing_support::Digest one;
                    one.Add(v + at, sizeof(RxObjSpace3DVertex) * 6);
                    flakeLists.push_back(one.h);
                }
            }
            if (f < kFlakeListFrames) flakeLists.push_back(0);  // the frame's end
            d.Add(plugin.Flakes(), sizeof(SnowFlakeRecord) * 2000);
            out.push_back(digested ? d.h : 0);
            out.push_back(static_cast<uint64_t>(game.hookRefused));
            out.push_back(static_cast<uint64_t>(game.hookLargestTransform));
            out.push_back(static_cast<uint64_t>(game.hookFlakes));
        }
        game.onTransform = nullptr;
        out.push_back(static_cast<uint64_t>(testing_support::CountLines(log.Text(), "the game refused batches of")));
        testing_support::WriteDigests(file, out);
        testing_support::WriteDigests(file + ".flakes", flakeLists);
    });
    const std::vector<uint64_t> got = testing_support::ReadDigests(file);
    EngineRun run;
    run.flakes.emplace_back();
    for (const uint64_t h : testing_support::ReadDigests(file + ".flakes")) {
        if (h == 0) run.flakes.emplace_back();
        else run.flakes.back().push_back(h);
    }
    run.flakes.pop_back();
    for (size_t k = 0; k + 4 <= got.size(); k += 4) {
        run.frames.push_back(FrameFigures{got[k], static_cast<int64_t>(got[k + 1]), static_cast<int64_t>(got[k + 2]),
                                          static_cast<int64_t>(got[k + 3])});
    }
    if (!got.empty()) run.logLines = static_cast<int64_t>(got.back());
    return run;
}

void PrintTo(const EngineCase& c, std::ostream* out) {
    *out << (c.name != nullptr ? c.name : "limit") << ", " << c.limit << " vertices, k " << c.perBatch;
}
class EngineRefusals : public ::testing::TestWithParam<EngineCase> {};

// Halvings of `size` until 6 vertices a flake fit under `limit`, and the size reached.
int Halvings(int32_t size, unsigned limit, int32_t* reached) {
    int n = 0;
    while (size > 1 && static_cast<unsigned>(size) * 6 > limit) {
        size /= 2;
        ++n;
    }
    *reached = size;
    return n;
}

TEST_P(EngineRefusals, DrawEveryFlakeInFrontThatTheEngineTakesOnceInOrder) {
    const EngineCase c = GetParam();
    testing_support::TempDir dir;
    const EngineRun free = RunEngine(c, false, dir.path() + "/free");
    const EngineRun run = RunEngine(c, true, dir.path() + "/refusing");
    const auto frames = static_cast<size_t>(c.frames);
    ASSERT_EQ(free.frames.size(), frames);
    ASSERT_EQ(run.frames.size(), frames);
    EXPECT_EQ(free.logLines, 0);
    const int32_t inForce = c.perBatch > 0 ? c.perBatch : 256;
    auto expectAsFree = [&](size_t f) {
        EXPECT_EQ(run.frames[f].drawn, free.frames[f].drawn) << "frame " << f;
        EXPECT_EQ(run.frames[f].digest, free.frames[f].digest) << "frame " << f << ": the same flakes and store";
    };
    switch (c.engine) {
        case Engine::kLimit: {
            int32_t settled = 0;
            const int halvings = Halvings(inForce, c.limit > 0 ? c.limit : 4096u, &settled);
            if (static_cast<unsigned>(settled) * 6 > c.limit && c.limit > 0) {
                // Not even one flake: each flake in front is refused, every frame, as per-flake drawing does.
                for (size_t f = 0; f < frames; ++f) {
                    EXPECT_EQ(run.frames[f].drawn, 0) << "frame " << f;
                    EXPECT_EQ(run.frames[f].refused, free.frames[f].drawn + (f == 0 ? halvings : 0)) << "frame " << f;
                }
                EXPECT_EQ(run.logLines, 1);
                break;
            }
            EXPECT_EQ(run.frames[0].refused, halvings) << "refusals in the first frame";
            EXPECT_EQ(run.logLines, halvings > 0 ? 1 : 0) << "one log line";
            int64_t refusedLater = 0;
            for (size_t f = 0; f < frames; ++f) {
                expectAsFree(f);
                if (f == 0) continue;
                refusedLater += run.frames[f].refused;
                EXPECT_LE(run.frames[f].refused, 1) << "frame " << f << ": one try of a larger size at most";
                EXPECT_LE(run.frames[f].largest, 6 * settled) << "frame " << f << ": below the limit";
            }
            EXPECT_LE(refusedLater, halvings > 0 ? c.frames / 64 : 0) << "one refusal per 64 frames, for trying";
            break;
        }
        case Engine::kOneFrame: {
            const auto r = static_cast<size_t>(c.from);
            EXPECT_EQ(run.frames[r].drawn, 0);
            for (size_t f = 0; f < frames; ++f) {
                if (f == r) continue;
                expectAsFree(f);
                EXPECT_EQ(run.frames[f].refused, 0) << "frame " << f;
            }
            // Down to one flake, then doubling every 64 frames: 2, 4, ... 256.
            const size_t back = r + 8 * 64 + 1;
            ASSERT_LT(back, frames);
            EXPECT_EQ(run.frames[r + 1].largest, 6) << "the next frame starts at the ceiling reached";
            EXPECT_EQ(run.frames[r + 65].largest, 12) << "64 frames without a refusal double it";
            EXPECT_EQ(run.frames[back].largest, 6 * inForce) << "frame 8 x 64 + 1 after it: the size in force";
            EXPECT_EQ(run.frames[back - 1].largest, 6 * std::min(inForce, 128));
            EXPECT_EQ(run.logLines, 1);
            break;
        }
        case Engine::kEveryOther: {
            for (size_t f = 1; f < frames; ++f) {
                EXPECT_GE(run.frames[f].drawn, free.frames[f].drawn / 2) << "frame " << f << ": half of those in front";
                EXPECT_GT(free.frames[f].drawn, 100) << "frame " << f;
            }
            // Each flake drawn is one of those in front, once, in their order.
            ASSERT_EQ(run.flakes.size(), free.flakes.size());
            for (size_t f = 0; f < run.flakes.size(); ++f) {
                size_t at = 0;
                for (const uint64_t h : run.flakes[f]) {
                    while (at < free.flakes[f].size() && free.flakes[f][at] != h) ++at;
                    ASSERT_LT(at, free.flakes[f].size()) << "frame " << f << ": a flake drawn twice, out of order, or not in front";
                    ++at;
                }
                EXPECT_EQ(static_cast<int64_t>(run.flakes[f].size()), run.frames[f].drawn) << "frame " << f;
            }
            EXPECT_EQ(run.logLines, 1);
            break;
        }
        case Engine::kSizeAlternates:
        case Engine::kLimitChanges: {
            int64_t refused = 0;
            for (size_t f = 0; f < frames; ++f) {
                expectAsFree(f);
                refused += run.frames[f].refused;
            }
            EXPECT_EQ(run.logLines, 1);
            if (c.engine == Engine::kSizeAlternates) {
                // 256, 128, 64, 32 and 16 in frame 0, then one try of 16 after each 64 frames.
                EXPECT_EQ(refused, 5 + (c.frames - 1) / 64);
            } else {
                const auto from = static_cast<size_t>(c.from);
                EXPECT_EQ(run.frames[from].refused, 5) << "256 down to 8 under 60 vertices";
                EXPECT_EQ(refused, 5) << "the ceiling grows back while the engine takes it";
                const size_t back = from + 5 * 64 + 1;
                ASSERT_LT(back, frames);
                EXPECT_EQ(run.frames[back - 1].largest, 6 * 128);
                EXPECT_EQ(run.frames[back].largest, 6 * 256) << "8 doubled five times";
            }
            break;
        }
    }
}

// Four frames under a fixed limit; named by the name generator below.
EngineCase Limit(unsigned limit, int32_t perBatch, bool look = false) {
    return EngineCase{nullptr, Engine::kLimit, limit, perBatch, look, 4};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineRefusals,
    ::testing::Values(Limit(0, 256), Limit(1536, 256), Limit(1535, 256), Limit(700, 256), Limit(60, 256),
                      Limit(6, 256), Limit(5, 256), Limit(700, 64), Limit(60, 64), Limit(6, 64), Limit(5, 64),
                      Limit(1535, 0, true), Limit(700, 0, true), Limit(6, 0, true), Limit(5, 0, true),
                      EngineCase{"Limit60K256Settles", Engine::kLimit, 60, 256, false, 200},
                      EngineCase{"OneFrameK256", Engine::kOneFrame, 0, 256, false, 8 * 64 + 4, 1},
                      EngineCase{"OneFrameK64", Engine::kOneFrame, 0, 64, false, 8 * 64 + 4, 1},
                      EngineCase{"OneFrameLook", Engine::kOneFrame, 0, 0, true, 8 * 64 + 4, 1},
                      EngineCase{"EveryOtherK256", Engine::kEveryOther, 0, 256, false, 6},
                      EngineCase{"EveryOtherLook", Engine::kEveryOther, 0, 0, true, 6},
                      EngineCase{"SizeAlternatesUnder60", Engine::kSizeAlternates, 60, 256, false, 100},
                      EngineCase{"LimitChangesMidRun", Engine::kLimitChanges, 60, 256, false, 5 + 5 * 64 + 4, 5, 20}),
    [](const ::testing::TestParamInfo<EngineCase>& p) {
        const EngineCase& c = p.param;
        if (c.name != nullptr) return std::string(c.name);
        return "Limit" + std::to_string(c.limit) + "K" + std::to_string(c.perBatch) + (c.look ? "Look" : "");
    });

// Only frames that send batches count towards the ceiling's growth: frames
// a gate ends and frames drawn per flake neither count nor start the count
// again.
TEST(FlakeBatches, OnlyBatchedFramesCountTowardsGrowth) {
    InFreshProcess([] {
        PluginInTestbed plugin = StartSnow();
        plugin.CurrentSnowFlakes() = 1500;
        TestbedGame()->record = false;
        PerBatch(plugin) = 256;
        TestbedGame()->onTransform = RefuseAll;
        Frame();
        TestbedGame()->onTransform = nullptr;
        ASSERT_GT(TestbedGame()->hookRefused, 0);
        for (int batched = 0; batched < 64; ++batched) {
            if (batched % 8 == 3) {
                TestbedGame()->camNoRain = true;  // a gate ends the frame
                Frame();
                TestbedGame()->camNoRain = false;
                PerBatch(plugin) = 0;  // per flake
                Frame();
                PerBatch(plugin) = 256;
            }
            Frame();
            ASSERT_EQ(TestbedGame()->hookLargestTransform, 6) << "batched frame " << batched;
        }
        Frame();
        EXPECT_EQ(TestbedGame()->hookLargestTransform, 12) << "doubled after 64 batched frames";
    });
}

// However the engine and the size in force go, a process logs at most ten
// refusals, each for a ceiling below every one logged before, and the tenth
// says that it is the last. Here each round refuses a size in force one
// below the last one's, so that every round's ceiling is a new low: after
// 64 frames without a refusal the ceiling is back above it.
TEST(FlakeBatches, RefusalsAreLoggedTenTimesAtMost) {
    InFreshProcess([] {
        PluginInTestbed plugin = StartSnow();
        plugin.CurrentSnowFlakes() = 1500;
        TestbedGame()->record = false;
        testing_support::StderrCapture log;
        int64_t refused = 0;
        for (int round = 0; round < 13; ++round) {
            const int32_t size = 255 - 2 * round;
            PerBatch(plugin) = size;
            TestbedGame()->vertexLimit = static_cast<unsigned>(6 * size - 1);
            // The refusing frame, then 64 without a refusal: the ceiling doubles.
            for (int f = 0; f < 65; ++f) {
                TestbedGameCameraOnPath(static_cast<float>(round * 65 + f));
                Frame();
                refused += TestbedGame()->hookRefused;
            }
        }
        const std::string text = log.Text();
        EXPECT_EQ(testing_support::CountLines(text, "the game refused batches of"), 10) << text;
        EXPECT_EQ(testing_support::CountLines(text, "no further refusals are logged"), 1) << text;
        EXPECT_NE(text.find("batches of at most 118 flakes"), std::string::npos) << "the tenth, 237 / 2:\n" << text;
        EXPECT_GE(refused, 13) << "the engine went on refusing";
    });
}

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

// A viewing direction that is not a number puts no flake in front: batches
// send none (per-flake drawing, which leaves that to the game, sends all).
TEST(FlakeBatches, ANaNViewSendsNoFlake) {
    InFreshProcess([] {
        PluginInTestbed plugin = StartSnow();
        plugin.CurrentSnowFlakes() = 1500;
        const float nan = std::nanf("");
        TestbedGameSetCamera({0.0f, 0.0f, 10.0f}, {1.0f, 0.0f, 0.0f}, {nan, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
        PerBatch(plugin) = 256;
        Frame();
        EXPECT_EQ(TestbedGame()->hookTransforms, 0) << "no batch of NaN vertices";
        PerBatch(plugin) = 0;
        Frame();
        EXPECT_EQ(TestbedGame()->hookTransforms, 1500) << "per flake, as ever";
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
