// What the library shows the outside world.
//
// The library is built with hidden visibility; VARDSNOW_EXPORT marks the
// items a host, a game or another module may reach by name, and
// src/exports.map is the final word on which of those names are exported.
//
// Threads. The game runs both hooked routines, and with them every frame of
// snow, on its render thread, one call at a time and only after OnModLoad has
// returned; the settings component may call its callbacks from any other
// thread at any time, so the two values they write are accessed atomically.
//
// Every item on the boundary is tagged with its caller and thread:
//   [load]              the static initialiser, on the thread that loads the library
//   [OnModLoad]         the host's one call of OnModLoad, before the game initialises
//   [render thread]     the game's calls of GameInit2 and RenderRainStreaks, and all
//                       that the hooks do
//   [settings thread, atomic]  a settings callback; the value is read and written
//                       with relaxed atomic access
//   [any module, any time]     other modules loaded into the game may read or write it;
//                       the plug-in never trusts it beyond what its own storage holds
#pragma once

#define VARDSNOW_EXPORT __attribute__((visibility("default")))

// A bool that another module may write is read as the byte it is, compared
// with 0. Clang on ARM tests only bit 0 of a bool and GCC the whole byte, so
// a 2 written by another module would read as off in one build and on in the
// other; as a byte every build agrees.
inline bool FlagIsSet(const bool& flag) {
    unsigned char byte;
    __builtin_memcpy(&byte, &flag, 1);
    return byte != 0;
}

// The same for a flag another thread may write meanwhile.
inline bool FlagIsSetRelaxed(const bool& flag) {
    return __atomic_load_n(reinterpret_cast<const unsigned char*>(&flag), __ATOMIC_RELAXED) != 0;
}
