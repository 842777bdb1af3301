// The exported snow state (vardsnow/snow.h, where each variable's value at
// load, unit and meaning are) and how the plug-in reads and writes what
// another module or thread may write meanwhile: each such read is one
// atomic load, so a frame sees one value. What the frame code keeps for
// itself is in framestate.h.
#pragma once

#include <cstdint>

#include "vardsnow/platform/export.h"
#include "vardsnow/snow.h"

inline int32_t LoadCurrentSnowFlakes() { return __atomic_load_n(&CurrentSnowFlakes, __ATOMIC_RELAXED); }
inline int32_t LoadMaxSnowFlakes() { return __atomic_load_n(&MaxSnowFlakes, __ATOMIC_RELAXED); }
inline void StoreCurrentSnowFlakes(int32_t n) { __atomic_store_n(&CurrentSnowFlakes, n, __ATOMIC_RELAXED); }
inline int32_t LoadFlakesPerBatch() { return __atomic_load_n(&SnowFlakesPerBatch, __ATOMIC_RELAXED); }
inline bool LoadSnowVisible() { return FlagIsSetRelaxed(SnowVisible); }
inline void StoreSnowVisible(bool on) { __atomic_store_n(&SnowVisible, on, __ATOMIC_RELAXED); }
inline float LoadFloat(const float& v) {
    float out;
    __atomic_load(&v, &out, __ATOMIC_RELAXED);
    return out;
}

// Computed start values, set by the library's static initialisation.
void InitSnowState();
