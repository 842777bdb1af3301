// The snow effect's state: what is exported (vardsnow/snow.h, where each
// variable's value at load, unit and meaning are), and the plug-in's own
// view of it. Other modules may write the exported state at any time, so the
// per-frame code never trusts it beyond what the flake store can hold. The
// box and the motion's tuning values are in flakefield.h.
#pragma once

#include <cstdint>

#include "vardsnow/platform/export.h"
#include "vardsnow/snow.h"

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
