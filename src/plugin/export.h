// What the library shows the outside world.
//
// The library is built with hidden visibility; VARDSNOW_EXPORT marks the
// items a host, a game or another module may reach by name, and
// src/exports.map is the final word on which of those names are exported.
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
