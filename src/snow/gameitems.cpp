/*
 * Looks up game symbols by their mangled names and writes each address into the matching pointer
 * variable, driven by one table that pairs the two. GameInit2 and RenderRainStreaks are defined
 * here but have no table entry, so the lookup leaves them untouched.
 */
#include "snow/gameitems.h"

#include <cstring>

#include "vardsnow/logger.h"

void (*GameInit2)() = nullptr;
void (*RenderRainStreaks)() = nullptr;
CCameraHead* TheCamera = nullptr;
float* InterpolationValue = nullptr;
float* UnderWaterness = nullptr;
float* ms_fTimeStep = nullptr;
bool (*CamNoRain)() = nullptr;
bool (*PlayerNoRain)() = nullptr;
RwBool (*RwRenderStateSet)(RwRenderState, void*) = nullptr;
RwTexture* (*RwTextureRead)(const char*, const char*) = nullptr;
void* (*RwIm3DTransform)(RxObjSpace3DVertex*, uint32_t, RwMatrixTag*, uint32_t) = nullptr;
RwBool (*RwIm3DRenderIndexedPrimitive)(RwPrimitiveType, uint16_t*, int32_t) = nullptr;
RwBool (*RwIm3DEnd)() = nullptr;

namespace {

struct GameItem {
    const char* symbol;
    // Points at the variable itself, not at what it holds, so one table serves data and function
    // pointers alike.
    void* variable;  // a pointer variable of the item's own type
};

}  // namespace

bool ResolveGameItems(ZorvInterface& host, void* gameHandle) {
    // The order of the lookups is part of what the host sees.
    const GameItem items[] = {
        {"TheCamera", &TheCamera},
        {"_ZN8CWeather18InterpolationValueE", &InterpolationValue},
        {"_ZN8CWeather14UnderWaternessE", &UnderWaterness},
        {"_ZN6CTimer12ms_fTimeStepE", &ms_fTimeStep},
        {"_ZN10CCullZones9CamNoRainEv", &CamNoRain},
        {"_ZN10CCullZones12PlayerNoRainEv", &PlayerNoRain},
        {"_Z16RwRenderStateSet13RwRenderStatePv", &RwRenderStateSet},
        {"_Z13RwTextureReadPKcS0_", &RwTextureRead},
        {"_Z15RwIm3DTransformP18RxObjSpace3DVertexjP11RwMatrixTagj", &RwIm3DTransform},
        {"_Z28RwIm3DRenderIndexedPrimitive15RwPrimitiveTypePti", &RwIm3DRenderIndexedPrimitive},
        {"_Z9RwIm3DEndv", &RwIm3DEnd},
    };
    bool all = true;
    for (const GameItem& item : items) {
        const uintptr_t address = host.FindSymbol(gameHandle, item.symbol);
        // Copies the address as bytes because the variables have unrelated pointer types. It runs
        // before the zero check, so a failed lookup overwrites the variable with null.
        memcpy(item.variable, &address, sizeof(void*));
        if (address == 0) {
            logger->Error("libGTASA.so has no %s: snow stays off", item.symbol);
            // No early return: later items are still resolved, and one run logs every missing
            // symbol.
            all = false;
        }
    }
    return all;
}
