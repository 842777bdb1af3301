// VardSnowLook: an opt-in look for the snow (wind with gusts, flakes that
// differ in fall speed and size, fades at the field's edges, near the camera
// and under cover), set as one record. All zero is VardSnow's own drawing,
// to the bit: every knob at 0 is skipped, not applied.
//
//   #include "vardsnow/look.h"                 link VardSnow::VardSnowMobile
//   VardSnowLook look = kVardSnowLookGentle;   or {sizeof look} for the default
//   look.windX = 0.02f;
//   if (VardSnowSetLook(&look) != 0) { ... }   refused: the log names the field
//
// New in VardSnow 1.2.0. A module that must also run with an older VardSnow
// finds both functions with dlsym on VardSnow's handle and goes without the
// look when they are missing (examples/snowtuner does).
//
// Versioned by size, as a caller was built: `size` must be at least 4 and a
// multiple of 4. VardSnow reads min(size, its own size) bytes: fields it does
// not know are ignored, and fields the caller did not send count as 0, so a
// record of size 4 sets the default look. Get writes each field up to the
// caller's size (ones VardSnow does not know as 0) and leaves `size` as the
// caller set it.
//
// Tags, as in vardsnow/platform/export.h:
//   [any module, any time]  both functions, from any thread; the render thread
//                           takes one consistent copy at the start of each frame,
//                           without a lock, so a frame never sees half a record.
//
// What each knob does (ts is the game's time step, read for each flake; k a
// flake's index; hash(k) = (float)(((uint32_t)k * 2654435761u) >> 8) * 2^-24,
// hash2 the same with 0x85EBCA6Bu, both in [0, 1)):
//   windX, windY  after a flake's sideways drift, x += ts * windX * g, then
//                 y += ts * windY * g (each skipped while its knob is 0)
//   gust          g = 1 + gust * G(T): T is a running time in units of time
//                 step (kept in double, advanced by each frame's first time
//                 step while gust is not 0), and G(T) = 0.6 w(T / 613) +
//                 0.4 w(T / 241), w(t) = 1 - 2 S(1 - |2 frac(t) - 1|),
//                 S(x) = x * x * (3 - 2 x): two smooth waves of unrelated
//                 periods, so g stays in [1 - gust, 1 + gust] and changes
//                 over hundreds of units without repeating like a sine.
//                 The phases come from T by double division and truncation,
//                 the rest in single precision, no libm call.
//   fallSpread    a flake falls 0.03 * ts * (1 + fallSpread * (2 hash(k) - 1))
//   flakeSize     the 0.14-unit square times it (0 counts as 1)
//   sizeSpread    and times (1 + sizeSpread * (2 hash2(k) - 1))
//   edgeFade      brightness falls to 0 at each face of the box, over this
//                 fraction of the half extent (40, 40, 15 units) on each axis
//   nearFade      brightness falls to 0 at the camera, over this distance ahead
//   coverFade     under cover (the game's no-rain zones) the snow fades out
//                 over this many units of time step, and back in after
//                 flakeSize, sizeSpread and the fades change each flake's own
//   vertices, so they draw in batches: with any of them not at its default
//   and SnowFlakesPerBatch below 1, VardSnow draws in batches of
//   kMaxFlakesPerBatch. A fade sets each vertex's red, green and blue to
//   (uint8)(channel * b + 0.5f), b in [0, 1]; a flake with b = 0 is not sent.
#pragma once

#include <cstdint>
#include <cstring>

#include "vardsnow/platform/export.h"

struct VardSnowLook {  // all zero: today's drawing, to the bit
    uint32_t size;     // sizeof(VardSnowLook) as the caller was built with it
    float windX, windY;  // -1 .. 1 world units per unit of time step, added to each moved flake's x and y
    float gust;          // 0 .. 1; how far the wind swings around its mean
    float fallSpread;    // 0 .. 0.9; how far fall speeds differ from flake to flake
    float flakeSize;     // multiplier of the 0.14-unit square: 0 (meaning 1), or 0.25 .. 8
    float sizeSpread;    // 0 .. 0.9; how far sizes differ from flake to flake
    float edgeFade;      // 0 .. 1, a fraction of each half extent of the box
    float nearFade;      // world units, 0 .. 40
    float coverFade;     // units of time step, 0 .. 1000
};
static_assert(sizeof(VardSnowLook) == 40, "one word and nine floats");

// Each knob by the name players type (the tuner's [Look] keys, the
// preview's --look KEY=VALUE), its range and its place in the record.
struct VardSnowLookKnob {
    const char* key;    // as players type it, e.g. "WindX"
    const char* field;  // the record's field, e.g. "windX"
    float lo, hi;       // the range VardSnowSetLook takes
    bool zeroAllowed;   // 0 is taken outside the range too (FlakeSize: 0 means 1)
};
// In the record's order: knob k is the float at byte 4 + 4 k.
inline constexpr VardSnowLookKnob kVardSnowLookKnobs[9] = {
    {"WindX", "windX", -1.0f, 1.0f, false},           {"WindY", "windY", -1.0f, 1.0f, false},
    {"Gust", "gust", 0.0f, 1.0f, false},              {"FallSpread", "fallSpread", 0.0f, 0.9f, false},
    {"FlakeSize", "flakeSize", 0.25f, 8.0f, true},    {"SizeSpread", "sizeSpread", 0.0f, 0.9f, false},
    {"EdgeFade", "edgeFade", 0.0f, 1.0f, false},      {"NearFade", "nearFade", 0.0f, 40.0f, false},
    {"CoverFade", "coverFade", 0.0f, 1000.0f, false},
};

// Knob k (0 .. 8) of a record.
inline float VardSnowLookGet(const VardSnowLook& look, int k) {
    float v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&look) + 4 + 4 * k, sizeof v);
    return v;
}
inline void VardSnowLookSet(VardSnowLook& look, int k, float v) {
    std::memcpy(reinterpret_cast<unsigned char*>(&look) + 4 + 4 * k, &v, sizeof v);
}
// Whether knob k takes v.
inline bool VardSnowLookTakes(int k, float v) {
    const VardSnowLookKnob& r = kVardSnowLookKnobs[k];
    return (v >= r.lo && v <= r.hi) || (r.zeroAllowed && v == 0.0f);
}

// The presets, for the tuner and the preview alike.
//   gentle    a light breeze with slow gusts, flakes of mixed fall and size,
//             edges and the near field faded, a soft transition under cover
//   blizzard  strong gusting wind, bigger and more varied flakes
inline constexpr VardSnowLook kVardSnowLookGentle = {sizeof(VardSnowLook), 0.012f, 0.006f, 0.4f, 0.4f,
                                                     1.6f, 0.4f, 0.25f, 2.0f, 40.0f};
inline constexpr VardSnowLook kVardSnowLookBlizzard = {sizeof(VardSnowLook), 0.06f, 0.025f, 0.8f, 0.6f,
                                                       2.2f, 0.5f, 0.2f, 1.0f, 20.0f};
inline constexpr VardSnowLook kVardSnowLookNone = {sizeof(VardSnowLook), 0, 0, 0, 0, 0, 0, 0, 0, 0};

struct VardSnowLookPreset {
    const char* name;  // as players type it
    const VardSnowLook* look;
};
inline constexpr VardSnowLookPreset kVardSnowLookPresets[3] = {
    {"none", &kVardSnowLookNone}, {"gentle", &kVardSnowLookGentle}, {"blizzard", &kVardSnowLookBlizzard}};

extern "C" {
// Takes the whole record, or nothing: a null pointer, a bad size, or any
// value that is not finite or is out of its range is refused, the look in
// force stays, and one log line names the field. 0: taken; -1: refused.
VARDSNOW_EXPORT int VardSnowSetLook(const VardSnowLook* look);  // [any module, any time]
// Writes the look in force up to look->size bytes. 0: written; -1: a null
// pointer or a bad size (nothing written).
VARDSNOW_EXPORT int VardSnowGetLook(VardSnowLook* look);  // [any module, any time]
}
