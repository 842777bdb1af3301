// The stand-in game, libGTASA.so: the items the plug-in looks up, two hook
// sites at the real game's offsets, a recorder of every RenderWare call and a
// software renderer with a small world to draw. Tests and tools drive it
// through the functions below; every function here runs on the caller's
// thread and expects one thread at a time, as the game's render thread is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vardsnow/platform/game.h"

enum class RwCallKind : uint8_t { RenderStateSet, TextureRead, Transform, RenderIndexed, End };

struct RwCall {
    RwCallKind kind;
    int32_t state;        // RenderStateSet: the state; RenderIndexed: the primitive type
    uintptr_t value;      // RenderStateSet: the value; TextureRead: the mask pointer
    uint32_t count;       // Transform: vertices; RenderIndexed: indices
    uint32_t flags;       // Transform
    RwMatrixTag matrix;   // Transform: the matrix as passed
    const void* pointer;  // Transform: the vertices; RenderIndexed: the indices
    RxObjSpace3DVertex vertices[6];  // Transform: a copy of the first six
    uint16_t indices[6];             // RenderIndexed: a copy of the first six
    size_t copied;                   // where the call's full copy starts (TestbedGameCallVertices)
};

// RwIm3DTransform takes up to this many vertices and answers null above it;
// the plug-in's largest batch is 1536.
inline constexpr unsigned kTestbedMaxTransformVertices = 4096;

struct TestbedGameState {
    float weather = 0.5f;     // CWeather::InterpolationValue
    float underWater = 0.0f;  // CWeather::UnderWaterness
    float timeStep = 1.0f;    // CTimer::ms_fTimeStep
    bool camNoRain = false;
    bool playerNoRain = false;
    bool textureMissing = false;       // RwTextureRead answers null
    bool textureWithoutRaster = false; // RwTextureRead answers a texture whose raster is null
    int64_t failTransformAt = -1;      // this transform (counted from 0) fails
    unsigned vertexLimit = 0;          // transforms of more vertices fail, as a smaller engine buffer refuses them; 0: kTestbedMaxTransformVertices
    bool record = true;                // keep RwCall records
    int64_t drawCallCostNs = 0;        // CPU time each indexed draw spins, as a driver's draw call costs
    // Called at the start of each RwIm3DTransform, with onTransformContext:
    // what the game could see of the plug-in at that moment.
    void (*onTransform)(void* context) = nullptr;
    void* onTransformContext = nullptr;
    int camNoRainCalls = 0;
    int playerNoRainCalls = 0;
    int gameInit2Runs = 0;
    int renderRainStreaksRuns = 0;
    int64_t transforms = 0;            // successful and failed
    int64_t ends = 0;                  // RwIm3DEnd calls
    // Inside the last frame's RenderRainStreaks: the game calls by kind, and
    // the flakes drawn (vertices of each transform that reached its end, / 6).
    int64_t hookTransforms = 0;
    int64_t hookDraws = 0;
    int64_t hookEnds = 0;
    int64_t hookFlakes = 0;
    int64_t hookRefused = 0;           // transforms the game refused in the last frame
    int64_t hookRefusedSingles = 0;    // of those, transforms of 6 vertices (one flake's) or fewer
    int64_t hookStateSets = 0;         // render states set in the last frame's RenderRainStreaks site
    int64_t hookLargestTransform = 0;  // vertices of the largest transform it took
    int64_t hookFlakesSeen = 0;  // of those, flakes that changed at least one pixel (renderer on)
    int64_t hookFlakesBright = 0;  // flakes whose brightest pixel is 16 levels or more above the picture without snow
    int64_t hookLargestFlake = 0;  // the most pixels one flake covered that are 16 levels or more above the picture without snow
    int64_t hookLitPixels = 0;     // pixels the snow changed
    int64_t hookNanoseconds = 0;       // time spent in the last frame's RenderRainStreaks site
};

// A building of the world: an axis-aligned box standing on the ground.
struct TestbedBox {
    RwV3d min, max;
    uint32_t colour;  // red in bits 0-7
};

extern "C" {
TestbedGameState* TestbedGame();

// The camera: matrix rows right, forward, up (world z up) and position.
void TestbedGameSetCamera(const RwV3d& position, const RwV3d& right, const RwV3d& forward, const RwV3d& up);
// Detaches the camera's matrix (the object keeps its own position).
void TestbedGameDetachCameraMatrix(bool detached);
CCameraHead* TestbedGameCamera();
CMatrix* TestbedGameCameraMatrix();

// The camera at `eye` looking at `target`, level (no roll).
void TestbedGameCameraLookingAt(const RwV3d& eye, const RwV3d& target);
// The camera on the game's path (a slow circle around the buildings) after
// `t` units of time step.
void TestbedGameCameraOnPath(float t);
const TestbedBox* TestbedGameBoxes(size_t* count);

// The software renderer draws a picture of width x height pixels each frame;
// 0 x 0 (the default) turns it off and leaves only the recorder.
void TestbedGameSetPictureSize(int width, int height);
// The last frame: rows from the top, red in bits 0-7, then green, blue and
// 255; null while the renderer is off.
const uint32_t* TestbedGamePicture(int* width, int* height);

// The game's start-up routine, and one frame: the world (sky, ground,
// buildings) and then RenderRainStreaks through its hook site.
void TestbedGameInit();
void TestbedGameFrame();

const RwCall* TestbedGameCalls(size_t* count);
void TestbedGameClearCalls();
// Every vertex a recorded Transform passed (call->count of them), every index
// a recorded RenderIndexed passed; null for other kinds.
const RxObjSpace3DVertex* TestbedGameCallVertices(const RwCall* call);
const uint16_t* TestbedGameCallIndices(const RwCall* call);

// The game's text table: display text for a text key, null if unknown.
const char* TestbedGameText(const char* key);

// The texture RwTextureRead gives for "shad_exp".
RwTexture* TestbedGameFlakeTexture();
}
