// The game items the snow effect uses, each held in an exported variable
// named after the item, and the two callables for the game's own code of the
// routines the plug-in replaces. Null until OnModLoad fills them, and
// whenever the game lacks one.
//
// Every item is [OnModLoad]: written once there and read-only afterwards;
// the functions are called on the [render thread].
#pragma once

#include <cstdint>

#include "vardsnow/platform/export.h"
#include "vardsnow/platform/game.h"
#include "vardsnow/platform/host.h"

extern "C" {
// Filled by the host's InstallHook; HookOf_GameInit2 calls its own first,
// HookOf_RenderRainStreaks its own last.
extern VARDSNOW_EXPORT void (*GameInit2)();          // = null; the game's own GameInit2
extern VARDSNOW_EXPORT void (*RenderRainStreaks)();  // = null; the game's own RenderRainStreaks

extern VARDSNOW_EXPORT CCameraHead* TheCamera;       // = null; the camera object
extern VARDSNOW_EXPORT float* InterpolationValue;    // = null; weather 0..1, read at most once a frame
extern VARDSNOW_EXPORT float* UnderWaterness;        // = null; > 0 stops the snow
extern VARDSNOW_EXPORT float* ms_fTimeStep;          // = null; time step, 1 = 1/50 s, read per flake
extern VARDSNOW_EXPORT bool (*CamNoRain)();          // = null; the camera is in a no-rain zone
extern VARDSNOW_EXPORT bool (*PlayerNoRain)();       // = null; the player is in a no-rain zone
extern VARDSNOW_EXPORT RwBool (*RwRenderStateSet)(RwRenderState state, void* value);  // = null
extern VARDSNOW_EXPORT RwTexture* (*RwTextureRead)(const char* name, const char* mask);  // = null
extern VARDSNOW_EXPORT void* (*RwIm3DTransform)(RxObjSpace3DVertex* vertices, uint32_t count,
                                                RwMatrixTag* matrix, uint32_t flags);  // = null; null: not drawn
extern VARDSNOW_EXPORT RwBool (*RwIm3DRenderIndexedPrimitive)(RwPrimitiveType type, uint16_t* indices,
                                                              int32_t count);  // = null
extern VARDSNOW_EXPORT RwBool (*RwIm3DEnd)();        // = null
}

// Resolves the eleven items through the host's FindSymbol on the game
// library's handle, in the order the host sees them, each stored before the
// next lookup. False when one or more is missing; each missing one gets its
// error line.  [OnModLoad]
bool ResolveGameItems(ZorvInterface& host, void* gameHandle);
