// The snow effect's state. Every item is exported: other modules loaded into
// the game may read and set it, so the per-frame code never trusts it beyond
// what the flake store can hold.
//
// Tuning, with units:
//   MaxSnowFlakes      2000 flakes in the store (fixed once the store exists)
//   CurrentSnowFlakes  flakes in use at full intensity; 75 % of the store at load
//   TargetSnow         1.0, ceiling of the intensity; 0 selects the fade-out
//   box                80 x 80 x 30 world units around the camera
//   fall               0.03 world units per unit of time step
#pragma once

#include <cstdint>

#include "plugin/export.h"
#include "plugin/game.h"

struct SnowFlake {
    float x, y, z;  // world position
    float dx, dy;   // sideways displacement per frame, world units
};
static_assert(sizeof(SnowFlake) == 20);

extern "C" {
extern VARDSNOW_EXPORT float Snow;
extern VARDSNOW_EXPORT float TargetSnow;
extern VARDSNOW_EXPORT float TurnOffTime;
// Written by the settings callbacks, possibly from another thread: access
// both through the helpers below.
extern VARDSNOW_EXPORT bool SnowVisible;
extern VARDSNOW_EXPORT int32_t MaxSnowFlakes;
extern VARDSNOW_EXPORT int32_t CurrentSnowFlakes;
extern VARDSNOW_EXPORT bool SnowFlakesInitialised;
extern VARDSNOW_EXPORT float SnowBox[6];  // min x, y, z, max x, y, z
extern VARDSNOW_EXPORT CMatrix SnowMat;
extern VARDSNOW_EXPORT SnowFlake* SnowFlakesArray;
extern VARDSNOW_EXPORT RwTexture* SnowFlakeTexture;
extern VARDSNOW_EXPORT RwRaster* SnowFlakeRaster;
extern VARDSNOW_EXPORT uint32_t rwRgbaWhite;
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
inline bool LoadSnowVisible() { return FlagIsSetRelaxed(SnowVisible); }
inline void StoreSnowVisible(bool on) { __atomic_store_n(&SnowVisible, on, __ATOMIC_RELAXED); }

// Computed start values, set by the library's static initialisation.
void InitSnowState();

// One frame of snow: intensity, gates, box, seeding, motion and drawing.
void AddSnow();

// Replacements for the game's GameInit2 and RenderRainStreaks.
void HookOf_GameInit2();
void HookOf_RenderRainStreaks();
