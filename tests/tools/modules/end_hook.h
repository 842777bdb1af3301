// For a test module that acts in a given frame: it takes over the RwIm3DEnd
// that VardSnow calls (an exported game-item variable), counting the calls,
// 1500 a frame at the default density. Returns the game's own, or null when
// VardSnow is not loaded.
#pragma once

#include <dlfcn.h>

using EndFn = int (*)();

inline EndFn TakeOverRwIm3DEnd(EndFn replacement) {
    void* vardsnow = dlopen("libVardSnowMobile.so", RTLD_NOW | RTLD_NOLOAD);
    auto* end = vardsnow != nullptr ? static_cast<EndFn*>(dlsym(vardsnow, "RwIm3DEnd")) : nullptr;
    if (end == nullptr) return nullptr;
    const EndFn game = *end;
    *end = replacement;
    return game;
}
