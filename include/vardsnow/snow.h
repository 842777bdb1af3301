// VardSnow's snow state, exported for other modules loaded into the game.
//
//   #include "vardsnow/snow.h"          link VardSnow::VardSnowMobile
//   SnowFlakesPerBatch = 256;           any frame: the next frame draws in batches
//   TargetSnow = 0.5f;                  any frame: at most half the flakes in use
//   rwRgbaWhite = 0xFF8080FFu;          before the first frame with flakes only
//
// Every variable lives in libVardSnowMobile.so, which must be loaded before
// your module. VardSnow binds its own references to them (-Bsymbolic), so
// reach them through this header from position-independent code (every
// shared library is), never through a copy made by a copy relocation.
//
// Tags on each line (vardsnow/platform/export.h): who writes the variable,
// and when a write counts. VardSnow reads a variable tagged [any module, any
// time] with one atomic load each time it reads it, so write whole values:
// once a frame, unless its line says when (MaxSnowFlakes in OnModLoad, for
// the store, and at each density choice; rwRgbaWhite once, on the first
// frame that moves a flake).
// Values a module may set before VardSnow's OnModLoad, which start-up keeps:
// TargetSnow, TurnOffTime, SnowVisible, SnowFlakesPerBatch, rwRgbaWhite and
// MaxSnowFlakes. CurrentSnowFlakes is not one of them: a stored density
// level other than 2 replaces it at start-up.
//
// Types this header defines, through vardsnow/platform/game.h, in the global
// namespace because the game's own exported names contain them
// (_Z16RwRenderStateSet13RwRenderStatePv): SnowFlake, RwV3d, RwMatrixTag,
// CMatrix, CCameraHead, RxObjSpace3DVertex, RwRaster, RwTexture, RwBool,
// RwRenderState, RwBlendFunction, RwPrimitiveType and their enumerators
// (rwRENDERSTATE*, rwBLEND*, rwPRIMTYPETRILIST), rwIM3D_VERTEXUV, and
// VardSnow's hook offsets kGameInit2Offset and kRenderRainStreaksOffset.
// These are VardSnow's partial view of the game: a module with game headers
// of its own includes one or the other in a file, not both.
#pragma once

#include <cmath>
#include <cstdint>

#include "vardsnow/platform/export.h"
#include "vardsnow/platform/game.h"

// One flake, 20 bytes: world position and sideways displacement per frame.
struct SnowFlake {
    float x, y, z;  // world units
    float dx, dy;   // world units per frame, within +-0.03 x the time step
};
static_assert(sizeof(SnowFlake) == 20, "SnowFlake is five floats");

// The largest batch the plug-in draws: SnowFlakesPerBatch above it counts as
// this. 1536 vertices, within 16-bit indices.
constexpr int32_t kMaxFlakesPerBatch = 256;

extern "C" {
// [render thread] Intensity: from the weather under the TargetSnow ceiling, or by the fade-out rule.
extern VARDSNOW_EXPORT float Snow;  // = 0; 0 or more (TargetSnow itself while that is below 0); Snow x CurrentSnowFlakes flakes are drawn, at most CurrentSnowFlakes
// [any module, any time] Ceiling of Snow; never written by the plug-in. Above 1 it draws no more
// flakes (the count stops at CurrentSnowFlakes) but raises Snow, so a later fade-out takes longer.
// 0 selects the fade-out rule: each frame Snow = Snow + (4 x TurnOffTime - weather) / 4, never
// below 0 and with no upper bound (with TurnOffTime 1 it grows every frame; from 0 it stays 0).
extern VARDSNOW_EXPORT float TargetSnow;   // = 1.0
extern VARDSNOW_EXPORT float TurnOffTime;  // = 0; [any module, any time] the fade-out rule's term; never written by the plug-in
// [any module, any time] Snow is updated and drawn at all; the "Draw Snow" entry writes it from
// the settings thread. Read as a byte: any non-zero value is on.
extern VARDSNOW_EXPORT bool SnowVisible;  // = true
// [any module, any time] [write before OnModLoad] Flakes in the store, allocated in OnModLoad.
// A later write leaves the variable disagreeing with the store: VardSnow still moves no more
// flakes than the store holds,
// but the density choices compute their counts from it (100 after start-up, then "Very
// high", gives CurrentSnowFlakes 100), and a module that loops over SnowFlakesArray by it
// reads past the end. Never write it after VardSnow's OnModLoad.
extern VARDSNOW_EXPORT int32_t MaxSnowFlakes;  // = 2000 flakes
// [any module, any time] Flakes in use at full intensity, 0 .. MaxSnowFlakes; the "Snow Density"
// entry writes it (20, 40, 70 or 100 % of MaxSnowFlakes), and so does a stored level at start-up.
extern VARDSNOW_EXPORT int32_t CurrentSnowFlakes;  // = 1500 flakes (75 % of MaxSnowFlakes as it is at load)
// [render thread] The store has been seeded, on the first frame past the gates whose box is not
// far out.
extern VARDSNOW_EXPORT bool SnowFlakesInitialised;  // = false
// [render thread] The box around the camera, written every frame past the gates, before any flake
// moves: 80 x 80 x 30 centred on the camera, or as the look's field knobs scale and move it.
extern VARDSNOW_EXPORT float SnowBox[6];  // = 0; world units: min x, y, z, max x, y, z
// [render thread] The camera's matrix, copied on frames past the gates whose camera has a matrix
// and whose box is not far out; drawn one by one, its pos is set to each flake in turn, in
// batches once after them; after the frame it holds the last flake moved.
extern VARDSNOW_EXPORT CMatrix SnowMat;  // = 0
// [any module, read only] [written in OnModLoad] The store, MaxSnowFlakes records as that was
// when it was allocated; never freed.
// Non-null once VardSnow's OnModLoad has run and the store could be allocated; null before, and
// for good when it could not. Read the records; never replace the pointer.
extern VARDSNOW_EXPORT SnowFlake* SnowFlakesArray;  // = null
// [render thread] The texture the game's GameInit2 last gave for "shad_exp", and its raster.
extern VARDSNOW_EXPORT RwTexture* SnowFlakeTexture;  // = null; the plug-in reads it only for its raster, as it writes it
extern VARDSNOW_EXPORT RwRaster* SnowFlakeRaster;    // = null; [render thread] render state 1 while flakes draw
// [any module, any time] Flakes per immediate-mode batch, read once a frame. Below 1 each flake
// is its own batch (one transform, draw and end, the default), unless the look's sizes or fades
// are on (vardsnow/look.h): they force batches of kMaxFlakesPerBatch. k >= 1 puts up to k flakes
// (at most kMaxFlakesPerBatch) into one batch, fewer while the game's engine refuses batches
// that large; the size grows back once it takes them again (see the README).
extern VARDSNOW_EXPORT int32_t SnowFlakesPerBatch;  // = 0
// [any module, any time] [write before the first flake] The colour of every flake vertex, red
// in bits 0-7, alpha in 24-31, read once, on the first frame that moves a flake. The flakes are added onto the picture
// (source one, destination one), so the alpha byte changes nothing drawn.
extern VARDSNOW_EXPORT uint32_t rwRgbaWhite;  // = 0xFFFFFFFF
}

// VardSnow's own rules over the values above, for a module or a tool that shows what VardSnow
// does with them: VardSnow computes each through these. A module compiles them with its own
// flags: built as VardSnow is (-ffp-contract=off, never -ffast-math) it gets VardSnow's bits; a
// compiler that fuses a multiply and an add (GCC's default where the target has FMA) may give
// VardSnowFlakeAhead another last bit, and a flake within a bit of the camera's plane the other
// side of it. Constants, and functions of their arguments alone, new in 1.4.0
// (VARDSNOW_VERSION_AT_LEAST(1, 4, 0), vardsnow/version.h); a module has the
// rules of the headers it was built with.

// The "Snow Density" entry on page 2 of the game's settings screen, levels 0 .. 3 (2 when none is
// stored), and the host's int setting that keeps its level.
inline constexpr char kVardSnowDensityTitle[] = "Snow Density";  // the entry's title, as players see it  [any module, read only]
inline constexpr char kVardSnowDensityKey[] = "SNWDNS";          // the stored level's key, 0 .. 3  [any module, read only]

// [any module, any time] CurrentSnowFlakes for density level 0 .. 3 of a store of `store` flakes:
// 20, 40 or 70 % (the store as a float times the share, truncated) or all of it; a level below 0
// counts as 0 and one above 3 as 3, as the entry clamps them.
inline int32_t VardSnowDensityFlakes(int32_t store, int level) {
    const float size = static_cast<float>(store);
    if (level <= 0) return static_cast<int32_t>(size * 0.2f);
    if (level == 1) return static_cast<int32_t>(size * 0.4f);
    if (level == 2) return static_cast<int32_t>(size * 0.7f);
    return store;
}
// [any module, any time] CurrentSnowFlakes at load: 75 % of a store of `store` flakes, truncated.
// A stored level 2, or none, keeps it; level 2 chosen on the screen gives 70 %.
inline int32_t VardSnowStartFlakes(int32_t store) { return static_cast<int32_t>(static_cast<float>(store) * 0.75f); }

// [any module, any time] Flakes moved and drawn in a frame at intensity `snow` (Snow) with
// `current` flakes in use (CurrentSnowFlakes, as another module may have set it) and a store of
// `store` records: snow x current in single precision, compared in double, at most `current`
// (also for a NaN), truncated toward 0, never below 0, and at most `store`.
inline int32_t VardSnowDrawnFlakes(float snow, int32_t current, int32_t store) {
    const float p = snow * static_cast<float>(current);
    const double wide = static_cast<double>(p);
    const double count = (static_cast<double>(current) < wide || std::isnan(p)) ? static_cast<double>(current) : wide;
    const int32_t n = count > 0.0 ? static_cast<int32_t>(count) : 0;  // -inf too is no flake
    return n < store ? n : (store > 0 ? store : 0);
}

// [any module, any time] The batch size in force, in flakes, from SnowFlakesPerBatch as read
// (`perBatch`) and whether the look needs each flake's own vertices
// (VardSnowLookNeedsEachFlakesVertices, vardsnow/look.h): perBatch, at most kMaxFlakesPerBatch;
// below 1 (each flake its own batch) it stays as it is, unless the look needs the vertices: then
// kMaxFlakesPerBatch.
inline int32_t VardSnowFlakesPerBatchInForce(int32_t perBatch, bool lookNeedsVertices) {
    const int32_t n = perBatch < kMaxFlakesPerBatch ? perBatch : kMaxFlakesPerBatch;
    return n < 1 && lookNeedsVertices ? kMaxFlakesPerBatch : n;
}

// [any module, any time] How far ahead of the camera a flake at (x, y, z) is, for a camera at
// `pos` looking along `view` (its matrix's `up` vector, not normalised; see RwMatrixTag), in world
// units times |view|: ((x - pos.x) * view.x + (y - pos.y) * view.y) + (z - pos.z) * view.z, in
// single precision in that order, nothing fused (VardSnow's bits need -ffp-contract=off, see
// above). The look's near fade reads it.
inline float VardSnowFlakeAhead(float x, float y, float z, const RwV3d& pos, const RwV3d& view) {
    return ((x - pos.x) * view.x + (y - pos.y) * view.y) + (z - pos.z) * view.z;
}
// [any module, any time] Whether a flake that far ahead is in front of the camera: above 0, and a
// NaN is not. In batches VardSnow sends only those (a flake's square lies in a plane parallel to
// the camera's).
inline bool VardSnowFlakeInFront(float ahead) { return ahead > 0.0f; }
