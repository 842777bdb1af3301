// The plug-in's exported values as the preview reads them: by name, through
// dlsym (the store right after VardSnow's OnModLoad, the rest after every
// module's). What the plug-in makes of them is vardsnow/snow.h's rules,
// which the plug-in computes by too.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>

#include "vardsnow/snow.h"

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
