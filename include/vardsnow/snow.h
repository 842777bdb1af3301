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
// time] with one atomic load each time it reads it (but for MaxSnowFlakes,
// which the density entry also reads plainly), so write whole values:
// once a frame, unless its line says when (MaxSnowFlakes once, in
// OnModLoad; rwRgbaWhite once, on the first frame that moves a flake).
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
