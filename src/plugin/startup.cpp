#include "plugin/startup.h"

#include <cstring>
#include <new>

#include "log/logger.h"
#include "plugin/gameitems.h"
#include "plugin/hostlib.h"
#include "settings/snowsettings.h"
#include "snow/snowstate.h"

#ifndef VARDSNOW_GAME_PACKAGE
#error "VARDSNOW_GAME_PACKAGE names the game's Android package; the build sets it"
#endif

namespace {

// Zero-filled static storage for the one record, built in place at load;
// `modinfo` points here before any code runs.
alignas(ModInfo) unsigned char modInfoStorage[sizeof(ModInfo)];

constexpr const char* kGameLibrary = "libGTASA.so";

struct GameItem {
    const char* symbol;
    void* variable;  // a pointer variable of the item's own type
};

// Resolves every game item, in order, each stored before the next lookup.
// False when one or more is missing; each missing one gets its error line.
bool ResolveGameItems() {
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
        const uintptr_t address = zorv->FindSymbol(hGTASA, item.symbol);
        memcpy(item.variable, &address, sizeof(void*));
        if (address == 0) {
            logger->Error("libGTASA.so has no %s: snow stays off", item.symbol);
            all = false;
        }
    }
    return all;
}

// The store for MaxSnowFlakes records, read as unsigned 32-bit. A size that
// does not fit in 32 bits must never yield a store smaller than the count.
SnowFlake* AllocateFlakeStore(uint32_t count) {
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(SnowFlake);
    size_t request = static_cast<size_t>(bytes);
    if (bytes > UINT32_MAX) {
#if UINTPTR_MAX == 0xFFFFFFFFu
        request = UINT32_MAX;  // the largest 32-bit size: the allocator refuses it
#else
        return nullptr;  // a 64-bit allocator could grant 4 GiB, too small for the count
#endif
    }
    auto* store = static_cast<SnowFlake*>(::operator new[](request, std::nothrow));
    if (store == nullptr) return nullptr;
    for (uint32_t k = 0; k < count; ++k) {
        store[k].x = 0.0f;
        store[k].y = 0.0f;
        store[k].z = 0.0f;
    }
    return store;
}

struct StaticInitialisation {
    StaticInitialisation() {
        new (modInfoStorage) ModInfo("net.halvek.tornby.vardsnow", "VardSnow", "1.0", "Halvek & Tornby");
        zorv = static_cast<ZorvInterface*>(FindHostInterface("ZorvInterface", true));
        InitSnowState();
    }
};

// The library's one static initialiser; every other global is constant.
StaticInitialisation staticInitialisation;

bool started = false;

}  // namespace

ModInfo* modinfo = reinterpret_cast<ModInfo*>(modInfoStorage);
ZorvInterface* zorv = nullptr;
uintptr_t pGTASA = 0;
void* hGTASA = nullptr;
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

ModInfo* __GetModInfo() { return modinfo; }

const char* __INeedASpecificGame() { return VARDSNOW_GAME_PACKAGE; }

void OnModLoad() {
    if (started) return;  // the host calls it once; a second call changes nothing
    started = true;

    logger->SetTag("VardSnowMobile");
    if (zorv == nullptr) return;  // said at load, when the host was asked

    pGTASA = zorv->LibraryBase(kGameLibrary);
    hGTASA = zorv->LibraryHandle(kGameLibrary);
    if (pGTASA == 0 || hGTASA == nullptr) {
        logger->Error("%s is not loaded: snow stays off", kGameLibrary);
        return;
    }

    zorv->InstallHook(pGTASA + kGameInit2Offset, reinterpret_cast<void*>(&HookOf_GameInit2),
                      reinterpret_cast<void**>(&GameInit2));
    zorv->InstallHook(pGTASA + kRenderRainStreaksOffset, reinterpret_cast<void*>(&HookOf_RenderRainStreaks),
                      reinterpret_cast<void**>(&RenderRainStreaks));

    if (!ResolveGameItems()) return;

    StartSnowSettings();

    SnowFlakesArray = AllocateFlakeStore(static_cast<uint32_t>(MaxSnowFlakes));
    if (SnowFlakesArray == nullptr) {
        logger->Error("the flake store for %u flakes could not be allocated: snow stays off",
                      static_cast<uint32_t>(MaxSnowFlakes));
        return;
    }
    snowFlakeCapacity = static_cast<uint32_t>(MaxSnowFlakes);
    snowReady = true;
}
