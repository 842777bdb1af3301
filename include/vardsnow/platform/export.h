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
// Every item on the boundary carries tags from this one list, and only these
// (a test reads the public headers and holds them to it). Who may call or
// touch the item, and on which thread:
//   [load]              the static initialiser, on the thread that loads the library
//   [OnModLoad]         in the host's one call of OnModLoad, before the game initialises
//   [render thread]     the game's calls of GameInit2 and RenderRainStreaks, and all
//                       that the hooks do; a variable written there is read there
//                       (elsewhere a read may see a frame half done), never written
//   [settings thread]   a settings callback, from the settings component's thread
//   [settings thread, atomic]  as [settings thread]; the value is read and written
//                       with relaxed atomic access
//   [any module, any time]     other modules loaded into the game may read or write
//                       it, or call it, from any thread; the plug-in never trusts it
//                       beyond what its own storage holds
//   [any module, read only]    other modules may read it from any thread at any
//                       time; nothing writes it after it is complete
// When a write counts, for a variable another module may write:
//   [written in OnModLoad]          VardSnow writes it once, in its OnModLoad;
//                                   read-only after
//   [write before OnModLoad]        counts only when written before VardSnow's OnModLoad
//   [write before the first flake]  counts only when written before the first frame
//                                   that moves a flake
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
