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
// Who writes what, and when a write counts. The snow runs on the game's
// render thread, once a frame; the settings screen's callbacks may come from
// another thread. Nothing here is locked: a module that writes from another
// thread than the render thread should write whole aligned words, as these
// are. Each line gives the value at load, the unit, and what the plug-in does
// with it.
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
// Intensity, written by the plug-in every frame past the first step: read it.
extern VARDSNOW_EXPORT float Snow;  // = 0; 0 .. TargetSnow; scales the flakes drawn
// Ceiling of Snow; never written by the plug-in. Any frame; 0 selects the
// fade-out rule (Snow shrinks by (4 x TurnOffTime - weather) / 4 a frame).
extern VARDSNOW_EXPORT float TargetSnow;   // = 1.0
extern VARDSNOW_EXPORT float TurnOffTime;  // = 0; the fade-out rule's term; never written by the plug-in
// Snow is updated and drawn at all; the "Draw Snow" entry writes it from the
// settings thread. Read as a byte: any non-zero value is on.
extern VARDSNOW_EXPORT bool SnowVisible;  // = true
// Flakes in the store. Counts only before OnModLoad has allocated the store;
// a later write is ignored (the plug-in never processes more flakes than the
// store holds). Never write it after load.
extern VARDSNOW_EXPORT int32_t MaxSnowFlakes;  // = 2000 flakes
// Flakes in use at full intensity, 0 .. MaxSnowFlakes; the "Snow Density"
// entry writes it (20, 40, 70 or 100 % of the store). Any frame.
extern VARDSNOW_EXPORT int32_t CurrentSnowFlakes;  // = 1500 flakes (75 % of the store)
// The store has been seeded (on the first frame past the gates); read it.
extern VARDSNOW_EXPORT bool SnowFlakesInitialised;  // = false
// The box around the camera, written every frame past the gates; read it.
extern VARDSNOW_EXPORT float SnowBox[6];  // = 0; world units: min x, y, z, max x, y, z (80 x 80 x 30)
// The camera's matrix, its pos set to each flake in turn during a frame; read it.
extern VARDSNOW_EXPORT CMatrix SnowMat;  // = 0
// The store, MaxSnowFlakes records, set in OnModLoad and never freed. Read
// the records; never replace the pointer.
extern VARDSNOW_EXPORT SnowFlake* SnowFlakesArray;  // = null
// The texture the game's GameInit2 last gave for "shad_exp", and its raster.
extern VARDSNOW_EXPORT RwTexture* SnowFlakeTexture;  // = null; the plug-in never reads it
extern VARDSNOW_EXPORT RwRaster* SnowFlakeRaster;    // = null; render state 1 while flakes draw
// Flakes per immediate-mode batch, read once a frame. Any frame: below 1
// each flake is its own batch (one transform, draw and end, the default);
// k >= 1 puts up to k flakes (at most kMaxFlakesPerBatch) into one batch.
extern VARDSNOW_EXPORT int32_t SnowFlakesPerBatch;  // = 0
// The colour of every flake vertex, red in bits 0-7, alpha in 24-31. Read
// once, on the first frame that moves a flake: write it before then.
extern VARDSNOW_EXPORT uint32_t rwRgbaWhite;  // = 0xFFFFFFFF
}
