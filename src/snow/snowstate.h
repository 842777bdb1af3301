// The snow effect's state. Every item is exported: other modules loaded into
// the game may read and set it ([any module, any time]), so the per-frame code
// never trusts it beyond what the flake store can hold. Each line gives the
// value at load, the unit and the meaning; the box and the motion's tuning
// values are in flakefield.h.
#pragma once

#include <cstdint>

#include "vardsnow/platform/export.h"
#include "vardsnow/platform/game.h"

struct SnowFlake {
    float x, y, z;  // world position
    float dx, dy;   // sideways displacement per frame, world units
};
static_assert(sizeof(SnowFlake) == 20);

extern "C" {
// [render thread] writes Snow each frame past the first step; the rest of the
// plug-in never writes TargetSnow, TurnOffTime, MaxSnowFlakes or rwRgbaWhite.
extern VARDSNOW_EXPORT float Snow;         // = 0; intensity, 0 .. TargetSnow; scales the drawn count
extern VARDSNOW_EXPORT float TargetSnow;   // = 1.0; ceiling of Snow; 0 selects the fade-out rule
extern VARDSNOW_EXPORT float TurnOffTime;  // = 0; term of the fade-out rule, per frame
// [settings thread, atomic]: through LoadSnowVisible / StoreSnowVisible only.
extern VARDSNOW_EXPORT bool SnowVisible;   // = true; snow is updated and drawn at all
extern VARDSNOW_EXPORT int32_t MaxSnowFlakes;  // = 2000 flakes in the store; fixed once the store exists
// [settings thread, atomic]: through LoadCurrentSnowFlakes / StoreCurrentSnowFlakes only.
extern VARDSNOW_EXPORT int32_t CurrentSnowFlakes;  // = 1500 (75 % of the store); flakes in use at full intensity
extern VARDSNOW_EXPORT bool SnowFlakesInitialised;  // = false; the store has been seeded  [render thread]
extern VARDSNOW_EXPORT float SnowBox[6];   // = 0; world units: min x, y, z, max x, y, z around the camera  [render thread]
extern VARDSNOW_EXPORT CMatrix SnowMat;    // = 0; the camera's matrix, pos set to each flake in turn  [render thread]
extern VARDSNOW_EXPORT SnowFlake* SnowFlakesArray;  // = null; the store, MaxSnowFlakes records  [OnModLoad]
extern VARDSNOW_EXPORT RwTexture* SnowFlakeTexture;  // = null; last texture read; never read by the plug-in  [render thread]
extern VARDSNOW_EXPORT RwRaster* SnowFlakeRaster;    // = null; its raster, render state 1 for the flakes  [render thread]
// [any module, any time], read once a frame: below 1 each flake is its own
// batch (one transform, draw and end); k >= 1 puts up to k flakes, clamped to
// kMaxFlakesPerBatch, into one batch.
extern VARDSNOW_EXPORT int32_t SnowFlakesPerBatch;  // = 0 flakes per batch: per-flake drawing
extern VARDSNOW_EXPORT uint32_t rwRgbaWhite;  // = 0xFFFFFFFF; flake colour, red in bits 0-7; read once, at the first drawn flake
}

// Number of records the flake store really holds: MaxSnowFlakes as it was
// when the store was allocated, 0 while there is none.
extern uint32_t snowFlakeCapacity;

// Whether the last texture read gave a raster to draw flakes with; set by
// HookOf_GameInit2. Without it AddSnow runs every step but draws nothing.
extern bool snowFlakesDrawable;

// Set once OnModLoad found every game item and the flake store exists; the
// hooks run no snow code without it.
extern bool snowReady;

inline int32_t LoadCurrentSnowFlakes() { return __atomic_load_n(&CurrentSnowFlakes, __ATOMIC_RELAXED); }
inline void StoreCurrentSnowFlakes(int32_t n) { __atomic_store_n(&CurrentSnowFlakes, n, __ATOMIC_RELAXED); }
inline int32_t LoadFlakesPerBatch() { return __atomic_load_n(&SnowFlakesPerBatch, __ATOMIC_RELAXED); }
inline bool LoadSnowVisible() { return FlagIsSetRelaxed(SnowVisible); }
inline void StoreSnowVisible(bool on) { __atomic_store_n(&SnowVisible, on, __ATOMIC_RELAXED); }

// Computed start values, set by the library's static initialisation.
void InitSnowState();
