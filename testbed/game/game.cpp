// The stand-in game. The items the plug-in looks up are declared the way the
// real game declares them, so the compiler gives them the same symbol names.
#include <chrono>
#include <cstring>
#include <vector>

#include "hooksite.h"
#include "raster.h"
#include "renderer.h"
#include "scene.h"
#include "testbed_game.h"

// Plays the game's side for the plug-in: it defines the routines and variables the plug-in looks
// up, and answers its drawing calls by counting, optionally recording, and optionally rendering
// them. One shared state object steers this and receives the results. TestbedGameInit and
// TestbedGameFrame copy its inputs into the game's variables, then call through the two hook
// sites, so an installed hook runs where the game's own routine would. During a frame each drawing
// call adds to a set of counters, which are copied into the state once the site returns.
class CCamera {
public:
    CCameraHead head;
    uint8_t rest[64];
};

class CWeather {
public:
    static float InterpolationValue;
    static float UnderWaterness;
};

class CTimer {
public:
    static float ms_fTimeStep;
};

class CCullZones {
public:
    static bool CamNoRain();
    static bool PlayerNoRain();
};

CCamera TheCamera;
float CWeather::InterpolationValue = 0.5f;
float CWeather::UnderWaterness = 0.0f;
float CTimer::ms_fTimeStep = 1.0f;

namespace {

TestbedGameState state;
CMatrix cameraMatrix;
std::vector<RwCall> calls;
// Each recorded call keeps its start in here as an offset, not a pointer, because the vector may
// move its storage as it grows.
std::vector<RxObjSpace3DVertex> recordedVertices;  // every recorded Transform's vertices, in order
std::vector<uint16_t> recordedIndices;             // every recorded RenderIndexed's indices
// Set only by a transform that succeeds and cleared at the end call, so a refused transform adds
// no flakes.
uint32_t openVertices = 0;                         // vertices of the transform awaiting its end
// Tallies for one frame's hook, zeroed just before the site is called and copied to the state
// after it.
struct HookCounts {
    int64_t transforms = 0, draws = 0, ends = 0, flakes = 0, refused = 0, refusedSingles = 0, stateSets = 0, largest = 0;
} counts;
RwTexture flakeTexture{GameFlakeRaster()};
SoftRenderer renderer;

// The game's published values follow the state before every routine.
void Publish() {
    CWeather::InterpolationValue = state.weather;
    CWeather::UnderWaterness = state.underWater;
    CTimer::ms_fTimeStep = state.timeStep;
}

// The reference holds only until the next Record, whose push_back may move the storage; fill the
// entry in before recording another.
RwCall& Record(RwCallKind kind) {
    calls.push_back(RwCall{});
    calls.back().kind = kind;
    return calls.back();
}

void GameInit2Routine() { ++state.gameInit2Runs; }

// The game's own rain streaks: none fall in this world.
void RenderRainStreaksRoutine() { ++state.renderRainStreaksRuns; }

// What the game calls; the host re-points these when it installs a hook.
void (*gameInit2Site)() = GameInit2Routine;
// Starts at the game's own routine, so a frame without an installed hook still runs and counts it.
void (*renderRainStreaksSite)() = RenderRainStreaksRoutine;

const TestbedHookSite hookSites[] = {
    {kGameInit2Offset, &gameInit2Site, "GameInit2"},
    {kRenderRainStreaksOffset, &renderRainStreaksSite, "RenderRainStreaks"},
};

struct TextEntry {
    const char* key;
    const char* text;
};
constexpr TextEntry kTexts[] = {
    {"FEM_OFF", "Off"}, {"FEM_ON", "On"},     {"FED_FXL", "Low"},
    {"FED_FXM", "Medium"}, {"FED_FXH", "High"}, {"FED_FXV", "Very high"},
};

}  // namespace

bool CCullZones::CamNoRain() {
    ++state.camNoRainCalls;
    return state.camNoRain;
}

bool CCullZones::PlayerNoRain() {
    ++state.playerNoRainCalls;
    return state.playerNoRain;
}

// Recorded and counted even when no picture is rendered, so calls can be examined without a
// renderer.
RwBool RwRenderStateSet(RwRenderState renderState, void* value) {
    ++counts.stateSets;
    if (state.record) {
        RwCall& call = Record(RwCallKind::RenderStateSet);
        call.state = renderState;
        call.value = reinterpret_cast<uintptr_t>(value);
    }
    renderer.SetState(renderState, reinterpret_cast<uintptr_t>(value));
    return 1;
}

RwTexture* RwTextureRead(const char* name, const char* mask) {
    if (state.record) Record(RwCallKind::TextureRead).value = reinterpret_cast<uintptr_t>(mask);
    // The request is recorded before this test, so a failed read still shows in the calls. A
    // missing texture takes precedence over one without a raster.
    if (state.textureMissing || name == nullptr || strcmp(name, "shad_exp") != 0) return nullptr;
    if (state.textureWithoutRaster) {
        static RwTexture bare{};  // a texture whose raster is null
        return &bare;
    }
    return &flakeTexture;
}

void* RwIm3DTransform(RxObjSpace3DVertex* vertices, unsigned int count, RwMatrixTag* matrix, unsigned int flags) {
    // Runs before the limit and the failure settings are read, so what the callback changes in the
    // state applies to this very call.
    if (state.onTransform != nullptr) state.onTransform(state.onTransformContext);
    // The limit can only lower the maximum; 0, or a value at or above the maximum, leaves the
    // maximum in force.
    const unsigned limit = state.vertexLimit > 0 && state.vertexLimit < kTestbedMaxTransformVertices
                               ? state.vertexLimit
                               : kTestbedMaxTransformVertices;
    // Compared before the count goes up, so failTransformAt is zero-based: 3 refuses the call that
    // finds three already counted. Refused calls count too, and a frame does not reset the count.
    const bool fail = state.transforms == state.failTransformAt || count > limit;
    if (fail) {
        ++counts.refused;
        // Six vertices make one flake, so this counts refusals that splitting a batch into fewer
        // flakes could not avoid.
        if (count <= 6) ++counts.refusedSingles;
    }
    if (!fail && count > counts.largest) counts.largest = count;
    ++state.transforms;
    ++counts.transforms;
    openVertices = 0;
    if (state.record) {
        RwCall& call = Record(RwCallKind::Transform);
        call.count = count;
        call.flags = flags;
        call.pointer = vertices;
        call.copied = recordedVertices.size();
        if (matrix != nullptr) call.matrix = *matrix;
        if (vertices != nullptr) {
            // A refused call may claim more vertices than the maximum, so the copy is capped while
            // call.count keeps the number asked for. For such a call, fewer vertices are stored
            // than call.count says.
            const unsigned kept = count < kTestbedMaxTransformVertices ? count : kTestbedMaxTransformVertices;
            memcpy(call.vertices, vertices, sizeof(RxObjSpace3DVertex) * (kept < 6 ? kept : 6));
            recordedVertices.insert(recordedVertices.end(), vertices, vertices + kept);
        }
    }
    // Null vertices also give null, but are not counted as refused.
    if (fail || vertices == nullptr) return nullptr;
    openVertices = count;
    if (renderer.Active()) renderer.Transform(vertices, count, matrix, flags);
    return vertices;
}

RwBool RwIm3DRenderIndexedPrimitive(RwPrimitiveType type, unsigned short* indices, int count) {
    // The wait falls inside the timed span of TestbedGameFrame, so hookNanoseconds grows by at
    // least this cost for each draw.
    if (state.drawCallCostNs > 0) {
        // An assumed driver cost: the CPU is kept busy, as a client-array
        // draw keeps it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(state.drawCallCostNs);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    if (state.record) {
        RwCall& call = Record(RwCallKind::RenderIndexed);
        call.state = type;
        call.count = static_cast<uint32_t>(count);
        call.pointer = indices;
        call.copied = recordedIndices.size();
        if (indices != nullptr && count > 0) {
            // The entry itself holds at most the first six indices; the full list goes into
            // recordedIndices.
            memcpy(call.indices, indices, sizeof(uint16_t) * (count < 6 ? count : 6));
            recordedIndices.insert(recordedIndices.end(), indices, indices + count);
        }
    }
    ++counts.draws;
    if (renderer.Active()) renderer.DrawIndexed(type, indices, count);
    return 1;
}

RwBool RwIm3DEnd() {
    if (state.record) Record(RwCallKind::End);
    ++state.ends;
    ++counts.ends;
    // Whole flakes only: 12 open vertices count as 2. Clearing them next keeps a second end call
    // from counting them again.
    counts.flakes += openVertices / 6;
    openVertices = 0;
    renderer.EndTransform();
    return 1;
}

extern "C" {

const TestbedHookSite* TestbedHookSites(size_t* count) {
    *count = sizeof hookSites / sizeof hookSites[0];
    return hookSites;
}

// Hands out the live object, not a copy. Weather, underwater and time step values written here
// reach the game's variables at the next init or frame.
TestbedGameState* TestbedGame() { return &state; }

// The matrix's `up` row takes the viewing direction and its `at` row the upward one, so the
// arguments cross over here.
void TestbedGameSetCamera(const RwV3d& position, const RwV3d& right, const RwV3d& forward, const RwV3d& up) {
    cameraMatrix.m.right = right;
    cameraMatrix.m.up = forward;
    cameraMatrix.m.at = up;
    cameraMatrix.m.pos = position;
    // The position is kept in the head as well as in the matrix, so it remains available while the
    // matrix is detached. Every routine here that moves the camera must set both.
    TheCamera.head.pos = position;
}

void TestbedGameDetachCameraMatrix(bool detached) { TheCamera.head.matrix = detached ? nullptr : &cameraMatrix; }

CCameraHead* TestbedGameCamera() { return &TheCamera.head; }

CMatrix* TestbedGameCameraMatrix() { return &cameraMatrix; }

void TestbedGameInit() {
    Publish();
    gameInit2Site();
}

// The background is painted and flushed before the counters are cleared and the clock starts, so
// the figures cover the hook alone.
void TestbedGameFrame() {
    Publish();
    if (renderer.Active()) {
        renderer.BeginFrame(cameraMatrix.m);
        PaintSky(renderer, cameraMatrix.m);
        DrawScene(renderer);
        renderer.Flush();
        SmoothOutlines(renderer);
    }
    counts = HookCounts{};
    renderer.CountFlakes(true);
    const auto start = std::chrono::steady_clock::now();
    renderRainStreaksSite();
    const auto stop = std::chrono::steady_clock::now();
    // The clock stopped before the flush below, so work the renderer leaves until then is not
    // charged to the hook.
    state.hookNanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count();
    state.hookTransforms = counts.transforms;
    state.hookRefused = counts.refused;
    state.hookRefusedSingles = counts.refusedSingles;
    state.hookLargestTransform = counts.largest;
    state.hookDraws = counts.draws;
    state.hookEnds = counts.ends;
    state.hookFlakes = counts.flakes;
    state.hookStateSets = counts.stateSets;
    // Without an active renderer these four picture figures keep their earlier values.
    if (renderer.Active()) {
        renderer.Flush();
        state.hookFlakesSeen = renderer.LitFlakes();
        const SoftRenderer::FlakeFigures figures = renderer.Figures();
        state.hookFlakesBright = figures.seen;
        state.hookLargestFlake = figures.largest;
        state.hookLitPixels = figures.lit;
    }
    renderer.CountFlakes(false);
}

void TestbedGameSetPictureSize(int width, int height) { renderer.Resize(width, height); }

// Width and height are written even when the result is null because the renderer is inactive.
const uint32_t* TestbedGamePicture(int* width, int* height) {
    *width = renderer.Width();
    *height = renderer.Height();
    return renderer.Active() ? renderer.Pixels() : nullptr;
}

void TestbedGameCameraLookingAt(const RwV3d& eye, const RwV3d& target) {
    CameraLookingAt(eye, target, cameraMatrix.m);
    TheCamera.head.pos = eye;
}

void TestbedGameCameraOnPath(float t) {
    CameraOnPath(t, cameraMatrix.m);
    // Read back from the matrix, so it must follow CameraOnPath, which computes the position.
    TheCamera.head.pos = cameraMatrix.m.pos;
}

const TestbedBox* TestbedGameBoxes(size_t* count) { return SceneBoxes(count); }

// The array is valid until the next recorded call or clear; a caller that needs it longer must
// copy it.
const RwCall* TestbedGameCalls(size_t* count) {
    *count = calls.size();
    return calls.data();
}

void TestbedGameClearCalls() {
    // All three go together: the calls hold offsets into the other two, which would point at the
    // wrong data if only one were cleared.
    calls.clear();
    recordedVertices.clear();
    recordedIndices.clear();
}

// Null for a call of another kind. The result points into shared storage, so later recording can
// invalidate it.
const RxObjSpace3DVertex* TestbedGameCallVertices(const RwCall* call) {
    return call != nullptr && call->kind == RwCallKind::Transform ? recordedVertices.data() + call->copied : nullptr;
}

const uint16_t* TestbedGameCallIndices(const RwCall* call) {
    return call != nullptr && call->kind == RwCallKind::RenderIndexed ? recordedIndices.data() + call->copied : nullptr;
}

const char* TestbedGameText(const char* key) {
    for (const TextEntry& entry : kTexts) {
        // A null key matches no entry, so it ends in null like an unknown one.
        if (key != nullptr && strcmp(entry.key, key) == 0) return entry.text;
    }
    return nullptr;
}

RwTexture* TestbedGameFlakeTexture() { return &flakeTexture; }

}  // extern "C"

namespace {
// The camera starts at the origin looking along +y, with its matrix attached.
struct CameraStart {
    // Runs while the library loads. It stands below the camera objects because statics in one
    // source file are initialised in the order they are defined.
    CameraStart() {
        TestbedGameSetCamera({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
        TestbedGameDetachCameraMatrix(false);
    }
} cameraStart;
}  // namespace
