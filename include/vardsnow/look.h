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
// New in VardSnow 1.2.0; fieldScale, fieldAhead and fieldLift are new in
// 1.3.0 (a 1.2 caller sends 40 bytes, and the field stays as it was), and
// VardSnowLookFades in 1.4.0. A module that must also run with an older VardSnow
// finds both functions with dlsym on VardSnow's handle and goes without the
// look when they are missing (examples/snowtuner does so for VardSnowSetLook,
// the one it calls).
//
// Versioned by size, as a caller was built: `size` must be a multiple of 4
// from 4 to 4096. VardSnow reads min(size, its own size) bytes: fields it does
// not know are ignored, and fields the caller did not send count as 0, so a
// record of size 4 sets the default look. Get writes each field up to the
// caller's size (ones VardSnow does not know as 0) and leaves `size` as the
// caller set it.
//
// Tags, as in vardsnow/platform/export.h:
//   [any module, any time]  both functions, from any thread; the render thread
//                           takes one consistent copy at the start of each frame of snow,
//                           without a lock, so a frame never sees half a record.
//
// What each knob does (ts is the game's time step, read for each flake; k a
// flake's index; hash(k) = (float)(((uint32_t)k * 2654435761u) >> 8) * 2^-24,
// hash2 the same with 0x85EBCA6Bu, both in [0, 1)):
//   windX, windY  after a flake's sideways drift, x += ts * (windX * g), then
//                 y += ts * (windY * g) (each skipped while its knob is 0)
//   gust          g = 1 + gust * G(T): T is a running time in units of time
//                 step, kept in double. It advances by each frame's first
//                 time step on frames past the gates (not under water, and
//                 under cover only while the cover fade has not put the snow
//                 out), while gust is not 0, and only by a time step
//                 that is finite, above 0 and at most 1000. G(T) = 0.6 w(T /
//                 613) + 0.4 w(T / 241), w(t) = 1 - 2 S(1 - |2 frac(t) - 1|),
//                 S(x) = x * x * (3 - 2 x): two smooth waves of unrelated
//                 periods, so g stays in [1 - gust, 1 + gust] and changes
//                 over hundreds of units without repeating like a sine.
//                 The phases come from T by double division and truncation,
//                 the rest in single precision, no libm call.
//   fallSpread    a flake falls 0.03 * ts * (1 + fallSpread * (2 hash(k) - 1))
//   flakeSize     the 0.14-unit square times it (0 counts as 1)
//   sizeSpread    and times (1 + sizeSpread * (2 hash2(k) - 1))
//   edgeFade      brightness falls to 0 at each face of the box, over this
//                 fraction of the box's half extents (hx, hx, hz) on each axis
//   nearFade      brightness falls to 0 at the camera, over this distance ahead
//   coverFade     under cover (the game's no-rain zones) the snow fades out
//                 over this many units of time step, and back in after
//   fieldScale    the box's half extents: hx = 40 * s, hz = 15 * s (0: 40, 15)
//   fieldAhead    the box's centre, the camera's position, moves by
//                 d = fieldAhead * hx along the camera matrix's viewing
//                 direction v (its `up` vector, not normalised) in x and y:
//                 cx += d * v.x, cy += d * v.y. A camera looking down moves
//                 it less, one looking straight down not at all, and a camera
//                 without a matrix not at all.
//   fieldLift     and then up: cz += fieldLift * hz
// The box is (cx - hx, cy - hx, cz - hz, cx + hx, cy + hx, cz + hz), in
// single precision in that order, and a flake that leaves it comes back by
// 2 hx or 2 hz. Seeding, the wrap and the edge fade all use it.
//
// Batches: flakeSize, sizeSpread and the fades change each flake's own
// vertices, so they draw in batches: with any of them not at its default
// and SnowFlakesPerBatch below 1, VardSnow draws in batches of
// kMaxFlakesPerBatch. A fade sets each vertex's red, green and blue to
// (uint8)(channel * b + 0.5f), b in [0, 1]; a flake with b = 0 is not sent.
// The field knobs move no vertex of a flake, and do not force batches.
#pragma once

#include <cstddef>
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
    float fieldScale;    // 0 (meaning 1), or 0.2 .. 1: the box's extents times it
    float fieldAhead;    // 0 .. 1: the box's centre moves ahead of the camera by this fraction of its half width
    float fieldLift;     // -1 .. 1: the box's centre moves up by this fraction of its half height
};

// Each knob by the name players type (the tuner's `[Look]` keys, the
// preview's --look KEY=VALUE), its range, its unit and its place in the
// record. A new knob is one field above and one row below, in the record's
// order; a tool that lists the rows (the tuning window's sliders) needs no
// edit.
struct VardSnowLookKnob {
    const char* key;     // as players type it, spelled exactly, e.g. "WindX"
    const char* field;   // the record's field, e.g. "windX": the refusal log names it
    uint32_t offset;     // the field's byte offset in VardSnowLook
    float lo, hi;        // the range VardSnowSetLook takes
    const char* unit;    // what a value counts, as a label beside it, e.g. "units/step"
    bool zeroAllowed;    // 0 is taken outside the range too, and means 1 (FlakeSize, FieldScale)
    bool fades;          // at any value but 0 it scales each flake's colour; a flake faded to 0 is not sent
    bool perVertex;      // at any value but its default it changes each flake's own vertices: batches
    float VardSnowLook::*member;  // the same field, for building records in constant expressions
};
#define VARDSNOW_LOOK_KNOB(key, field, lo, hi, unit, zeroAllowed, fades, perVertex) \
    VardSnowLookKnob { key, #field, offsetof(VardSnowLook, field), lo, hi, unit, zeroAllowed, fades, perVertex, &VardSnowLook::field }
inline constexpr VardSnowLookKnob kVardSnowLookKnobs[] = {
    VARDSNOW_LOOK_KNOB("WindX", windX, -1.0f, 1.0f, "units/step", false, false, false),
    VARDSNOW_LOOK_KNOB("WindY", windY, -1.0f, 1.0f, "units/step", false, false, false),
    VARDSNOW_LOOK_KNOB("Gust", gust, 0.0f, 1.0f, "of the wind", false, false, false),
    VARDSNOW_LOOK_KNOB("FallSpread", fallSpread, 0.0f, 0.9f, "of the fall speed", false, false, false),
    VARDSNOW_LOOK_KNOB("FlakeSize", flakeSize, 0.25f, 8.0f, "x 0.14 units", true, false, true),
    VARDSNOW_LOOK_KNOB("SizeSpread", sizeSpread, 0.0f, 0.9f, "of the size", false, false, true),
    VARDSNOW_LOOK_KNOB("EdgeFade", edgeFade, 0.0f, 1.0f, "of a half extent", false, true, true),
    VARDSNOW_LOOK_KNOB("NearFade", nearFade, 0.0f, 40.0f, "units", false, true, true),
    VARDSNOW_LOOK_KNOB("CoverFade", coverFade, 0.0f, 1000.0f, "steps", false, true, true),
    VARDSNOW_LOOK_KNOB("FieldScale", fieldScale, 0.2f, 1.0f, "x 40 by 15 units", true, false, false),
    VARDSNOW_LOOK_KNOB("FieldAhead", fieldAhead, 0.0f, 1.0f, "of the half width", false, false, false),
    VARDSNOW_LOOK_KNOB("FieldLift", fieldLift, -1.0f, 1.0f, "of the half height", false, false, false),
};
#undef VARDSNOW_LOOK_KNOB
inline constexpr int kVardSnowLookKnobCount = static_cast<int>(sizeof kVardSnowLookKnobs / sizeof kVardSnowLookKnobs[0]);
static_assert(sizeof(VardSnowLook) == 4 + 4 * kVardSnowLookKnobCount, "a row for every field after size");

// Knob k (0 .. kVardSnowLookKnobCount - 1) of a record.
inline float VardSnowLookGet(const VardSnowLook& look, int k) {
    float v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&look) + kVardSnowLookKnobs[k].offset, sizeof v);
    return v;
}
inline void VardSnowLookSet(VardSnowLook& look, int k, float v) {
    std::memcpy(reinterpret_cast<unsigned char*>(&look) + kVardSnowLookKnobs[k].offset, &v, sizeof v);
}
// Whether knob k takes v.
inline bool VardSnowLookTakes(int k, float v) {
    const VardSnowLookKnob& r = kVardSnowLookKnobs[k];
    return (v >= r.lo && v <= r.hi) || (r.zeroAllowed && v == 0.0f);
}
// Whether knob k at v needs each flake's own vertices.
inline bool VardSnowLookNeedsVertices(int k, float v) {
    const VardSnowLookKnob& r = kVardSnowLookKnobs[k];
    return r.perVertex && v != 0.0f && !(r.zeroAllowed && v == 1.0f);
}
// Whether a record needs each flake's own vertices (and so batches): some
// knob of it does. VardSnow draws by this, and so may a tool that shows it.
inline bool VardSnowLookNeedsEachFlakesVertices(const VardSnowLook& look) {
    for (int k = 0; k < kVardSnowLookKnobCount; ++k) {
        if (VardSnowLookNeedsVertices(k, VardSnowLookGet(look, k))) return true;
    }
    return false;
}
// Whether a record fades flakes: some fading knob of it is not 0. Each flake's vertex colours
// are then scaled, and a flake faded to 0 is not sent. VardSnow draws by this, and so may a tool
// that shows it.  [any module, any time]
inline bool VardSnowLookFades(const VardSnowLook& look) {
    for (int k = 0; k < kVardSnowLookKnobCount; ++k) {
        if (kVardSnowLookKnobs[k].fades && VardSnowLookGet(look, k) != 0.0f) return true;
    }
    return false;
}

constexpr bool VardSnowLookSameKey(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
// The knob whose key is spelled exactly `key`, or -1.
constexpr int VardSnowLookKnobOf(const char* key) {
    for (int k = 0; k < kVardSnowLookKnobCount; ++k) {
        if (VardSnowLookSameKey(kVardSnowLookKnobs[k].key, key)) return k;
    }
    return -1;
}

// A record from knobs set by key, the others 0; a key that is no knob's
// does not compile where the record is a constant.
struct VardSnowLookValue {
    const char* key;  // a key of kVardSnowLookKnobs
    float value;
};
inline void VardSnowLookNoSuchKey() {}  // not constexpr: reaching it stops a constant evaluation
// The default record, every knob 0: set field by field, so that a new
// knob needs no edit here.
constexpr VardSnowLook VardSnowLookDefault() {
    VardSnowLook look{};
    look.size = sizeof(VardSnowLook);
    return look;
}
template <int N>
constexpr VardSnowLook VardSnowLookFrom(const VardSnowLookValue (&values)[N]) {
    VardSnowLook look = VardSnowLookDefault();
    for (const VardSnowLookValue& v : values) {
        const int k = VardSnowLookKnobOf(v.key);
        if (k < 0) {
            VardSnowLookNoSuchKey();
            continue;
        }
        look.*kVardSnowLookKnobs[k].member = v.value;
    }
    return look;
}

// The presets, for the tuner and the preview alike.
//   gentle    a light breeze with slow gusts, flakes of mixed fall and size,
//             edges and the near field faded, a soft transition under cover,
//             in a field half the size, ahead of the camera
//   blizzard  strong gusting wind, many small flakes of mixed fall, in a
//             field a quarter of the size, a full half width ahead; the near
//             fade over 15 units keeps the nearest flakes from glaring and
//             leaves the far half of the field at full brightness (over 40,
//             longer than the field is deep, it dimmed every flake to half or
//             less, and the storm read as a grey dusting)
inline constexpr VardSnowLookValue kVardSnowLookGentleValues[] = {
    {"WindX", 0.012f},     {"WindY", 0.006f},    {"Gust", 0.4f},       {"FallSpread", 0.4f},
    {"FlakeSize", 1.0f},   {"SizeSpread", 0.3f}, {"EdgeFade", 0.25f},  {"NearFade", 30.0f},
    {"CoverFade", 40.0f},  {"FieldScale", 0.5f}, {"FieldAhead", 0.8f}, {"FieldLift", 0.3f},
};
inline constexpr VardSnowLookValue kVardSnowLookBlizzardValues[] = {
    {"WindX", 0.06f},      {"WindY", 0.025f},     {"Gust", 0.8f},       {"FallSpread", 0.6f},
    {"FlakeSize", 0.7f},   {"SizeSpread", 0.3f},  {"EdgeFade", 0.1f},   {"NearFade", 15.0f},
    {"CoverFade", 20.0f},  {"FieldScale", 0.25f}, {"FieldAhead", 1.0f}, {"FieldLift", 0.3f},
};
inline constexpr VardSnowLook kVardSnowLookGentle = VardSnowLookFrom(kVardSnowLookGentleValues);
inline constexpr VardSnowLook kVardSnowLookBlizzard = VardSnowLookFrom(kVardSnowLookBlizzardValues);
inline constexpr VardSnowLook kVardSnowLookNone = VardSnowLookDefault();

struct VardSnowLookPreset {
    const char* name;  // as players type it; matched in any case
    const VardSnowLook* look;
};
// A new preset is one row here (and its values above): every list of the
// presets' names is made from this table.
inline constexpr VardSnowLookPreset kVardSnowLookPresets[] = {
    {"none", &kVardSnowLookNone}, {"gentle", &kVardSnowLookGentle}, {"blizzard", &kVardSnowLookBlizzard}};
inline constexpr int kVardSnowLookPresetCount =
    static_cast<int>(sizeof kVardSnowLookPresets / sizeof kVardSnowLookPresets[0]);

// The presets' names as a list for a message, "none, gentle, blizzard",
// cut to fit `size` bytes (NUL included); returns `out`.
inline char* VardSnowLookPresetNames(char* out, size_t size) {
    size_t at = 0;
    for (int p = 0; p < kVardSnowLookPresetCount && size > 0; ++p) {
        for (const char* c = p == 0 ? "" : ", "; *c != '\0' && at + 1 < size; ++c) out[at++] = *c;
        for (const char* c = kVardSnowLookPresets[p].name; *c != '\0' && at + 1 < size; ++c) out[at++] = *c;
    }
    if (size > 0) out[at] = '\0';
    return out;
}

extern "C" {
// Takes the whole record, or nothing: a null pointer, a bad size, or any
// value that is not finite or is out of its range is refused, the look in
// force stays, and one log line names the field. 0: taken; -1: refused.
VARDSNOW_EXPORT int VardSnowSetLook(const VardSnowLook* look);  // [any module, any time]
// Writes the look in force up to look->size bytes. 0: written; -1: a null
// pointer or a bad size (nothing written).
VARDSNOW_EXPORT int VardSnowGetLook(VardSnowLook* look);  // [any module, any time]
}
