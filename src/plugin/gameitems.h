// The game items the plug-in uses, each held in an exported variable named
// after the item. OnModLoad fills them by symbol name (see startup.cpp);
// until then, and whenever the game lacks one, they are null.
#pragma once

#include <cstdint>

#include "plugin/export.h"
#include "plugin/game.h"

extern "C" {
extern VARDSNOW_EXPORT uintptr_t pGTASA;  // load base of libGTASA.so
extern VARDSNOW_EXPORT void* hGTASA;      // its dynamic-loader handle

// Callables for the game's own code of the two replaced routines, filled by
// the host's InstallHook.
extern VARDSNOW_EXPORT void (*GameInit2)();
extern VARDSNOW_EXPORT void (*RenderRainStreaks)();

extern VARDSNOW_EXPORT CCameraHead* TheCamera;
extern VARDSNOW_EXPORT float* InterpolationValue;
extern VARDSNOW_EXPORT float* UnderWaterness;
extern VARDSNOW_EXPORT float* ms_fTimeStep;
extern VARDSNOW_EXPORT bool (*CamNoRain)();
extern VARDSNOW_EXPORT bool (*PlayerNoRain)();
extern VARDSNOW_EXPORT RwBool (*RwRenderStateSet)(RwRenderState state, void* value);
extern VARDSNOW_EXPORT RwTexture* (*RwTextureRead)(const char* name, const char* mask);
extern VARDSNOW_EXPORT void* (*RwIm3DTransform)(RxObjSpace3DVertex* vertices, uint32_t count,
                                                RwMatrixTag* matrix, uint32_t flags);
extern VARDSNOW_EXPORT RwBool (*RwIm3DRenderIndexedPrimitive)(RwPrimitiveType type, uint16_t* indices,
                                                              int32_t count);
extern VARDSNOW_EXPORT RwBool (*RwIm3DEnd)();
}
