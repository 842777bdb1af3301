// The plug-in's exported values as the preview reads them: by name, through
// dlsym (the store right after VardSnow's OnModLoad, the rest after every
// module's); and the names the plug-in publishes for its density entry.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vardsnow/snow.h"

// The plug-in's density entry and the key under which the host keeps its
// level: the plug-in's published names.
inline constexpr const char* kDensityTitle = "Snow Density";
inline constexpr const char* kDensityKey = "SNWDNS";

// The plug-in's exported value `name`, or `otherwise` when it has none.
template <typename T>
T Read(void* plugin, const char* name, T otherwise) {
    const auto* p = static_cast<const T*>(dlsym(plugin, name));
    return p != nullptr ? *p : otherwise;
}

// The flake store as VardSnow made it, read right after its OnModLoad and
// before any other module's: a module may write MaxSnowFlakes or
// SnowFlakesArray later, and the summary trusts neither.
struct FlakeStore {
    const SnowFlake* flakes = nullptr;
    int32_t size = 0;  // records; 0 when there is no store
};

inline FlakeStore StoreOf(void* plugin) {
    FlakeStore store;
    store.flakes = Read<const SnowFlake*>(plugin, "SnowFlakesArray", nullptr);
    store.size = store.flakes != nullptr ? std::max(0, Read<int32_t>(plugin, "MaxSnowFlakes", 0)) : 0;
    return store;
}

// Flakes in use as the plug-in will draw them: CurrentSnowFlakes within 0
// and the store's size.
inline int32_t FlakesInUse(const FlakeStore& store, int32_t raw) { return raw < 0 ? 0 : std::min(raw, store.size); }

// The flakes the plug-in moves and draws in a frame, as vardsnow/snow.h
// states it: Snow x CurrentSnowFlakes (in use), at most those in use,
// truncated, never fewer than none.
inline int32_t DrawnCount(float snow, int32_t inUse) {
    const float p = snow * static_cast<float>(inUse);
    const double wide = static_cast<double>(p);
    const double count = (static_cast<double>(inUse) < wide || std::isnan(p)) ? static_cast<double>(inUse) : wide;
    return count > 0.0 ? static_cast<int32_t>(count) : 0;
}
