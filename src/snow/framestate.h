// What the frame code keeps for the process's lifetime (keptSnow), in one
// place, and what one frame works with (SnowFrame, made anew by each
// AddSnow). Nothing here is exported: the exported snow state is in
// vardsnow/snow.h (defined in snowstate.cpp), and the frame code reads it
// once a frame where AddSnow's steps say, then works on the copies below.
//
//   keptSnow.drift          the motion's random walk (processed, ran1, ran2)
//   keptSnow.flakeTemplate  the six vertices of one flake, built once
//   keptSnow.flakeOrder     their indices 0 .. 5
//   keptSnow.batch          buffers of the batched drawing
//   keptSnow.capacity       flakes the store really holds
//   keptSnow.ready          start-up finished; the hooks may run snow code
//   keptSnow.drawable       the last texture read gave a raster
//   keptSnow.look           the look's last consistent copy, and what it keeps
//                            between frames: the cover fade and the gust's time
//   keptSnow.placedIn       the box the field was last seeded or moved in
#pragma once

#include <cstdint>

#include "snow/flakefield.h"
#include "snow/lookinforce.h"
#include "vardsnow/platform/game.h"
#include "vardsnow/snow.h"

inline constexpr int32_t kBatchVertices = kMaxFlakesPerBatch * 6;  // 1536, within 16-bit indices
inline constexpr int32_t kFramesToGrow = 64;      // refusal-free batched frames before the ceiling doubles
inline constexpr int32_t kMostRefusalLines = 10;  // warnings about refusals, per process

// Storage for the largest batch, in the library's own data: nothing is
// allocated per frame.
struct FlakeBatchBuffers {
    RxObjSpace3DVertex vertices[kBatchVertices] = {};
    uint16_t order[kBatchVertices] = {};  // 0, 1, 2, ...: filled once, before the first batch
    bool orderBuilt = false;         // [render thread] only
    // Batch slots, in flakes, that already hold the template's normal,
    // colour and texture coordinates.
    int32_t preparedFlakes = 0;
    bool coloursFaded = false;  // a fade wrote slot colours other than the template's
    // What the game's engine takes. The ceiling is the batch size, in
    // flakes, that the halving reached at the engine's last refusal (doubled
    // since as below), and kMaxFlakesPerBatch while there is none; batches
    // hold the smaller of the size in force and the ceiling, so a size in
    // force that changes leaves it as it is. After kFramesToGrow frames in
    // a row that sent batches and had none refused it doubles: an engine
    // that refused for a passing reason gets the size in force back.
    int32_t ceiling = kMaxFlakesPerBatch;
    int32_t cleanFrames = 0;   // frames in a row that sent batches, none refused
    // The log's own ceiling: a line only for a ceiling below every one
    // logged before, and at most kMostRefusalLines of them in a process.
    int32_t lowestLogged = kMaxFlakesPerBatch + 1;
    int32_t linesLogged = 0;
};

// Each flake's own factors under the look, kept from frame to frame while
// the knobs they come from stay: the same bits as computed in the loop, once.
struct LookFactors {
    float* fall = nullptr;  // 1 + fallSpread * (2 hash(k) - 1); null: computed in the loop
    float* size = nullptr;  // S * (1 + sizeSpread * (2 hash2(k) - 1))
    float fallSpread = 0.0f, flakeSize = 0.0f, sizeSpread = 0.0f;  // what the tables hold; 0: not filled
};

// The look's state that outlives a frame.
struct LookState {
    VardSnowLook copy{};     // the last consistent copy taken; all zero at load
    float cover = 1.0f;      // the cover fade's brightness, 0 .. 1; 1 while coverFade is 0
    double gustTime = 0.0;   // units of time step, advanced while gust is not 0
    LookFactors factors;
};

struct KeptSnowState {
    FlakeDrift drift;                         // never reset
    RxObjSpace3DVertex flakeTemplate[6] = {};  // colour of rwRgbaWhite when built
    uint16_t flakeOrder[6] = {0, 1, 2, 3, 4, 5};
    FlakeBatchBuffers batch;
    LookState look;
    // The box the field was last seeded in or moved in: a frame whose box
    // has other half extents maps the field onto its own first.
    FieldBox placedIn{};
    uint32_t capacity = 0;   // MaxSnowFlakes as it was when the store was allocated; 0 while there is none
    bool ready = false;      // [OnModLoad] sets it once every game item is there and the store exists
    bool drawable = false;   // [render thread] HookOf_GameInit2 sets it
};

// The process's lifetime: constant-initialised, so that loading the library
// runs no code for it.
extern KeptSnowState keptSnow;

// One frame's view of the world, taken by AddSnow's steps before any flake
// moves; the loops read only this, never the exported outputs.
struct SnowFrame {
    FieldBox field;      // the box, as published in SnowBox, and its wrap steps
    RwMatrixTag camera;  // the camera's matrix as copied into SnowMat
    int32_t count;       // flakes moved (and drawn) this frame, 0 .. capacity
    bool draw;           // a raster is there to draw them with
    FrameLook look;      // this frame's copy of the look
    FlakeMotion motion;  // the look's motion, as MoveFlake applies it
    float cover;         // the cover fade's brightness this frame, 1 without it
};

// Room for the look's per-flake factors, `count` of each; allocated with the
// store. False when there is none (the loops then compute them).
bool AllocateLookFactors(uint32_t count);

// Fills the factor tables for this frame's knobs where they changed.
void UpdateLookFactors(const VardSnowLook& knobs, uint32_t count);

// The size factor of flake k: S * (1 + sizeSpread * (2 hash2(k) - 1)).
inline float SizeFactor(uint32_t k, float size, float sizeSpread) {
    if (sizeSpread == 0.0f) return size;
    const float v = 2.0f * IndexHash(k, kSizeHash) - 1.0f;
    return size * (1.0f + sizeSpread * v);
}
