// Records of the game library libGTASA.so that the plug-in reads or fills:
// VardSnow's partial view, only the fields it uses.
//
// Layouts are the game's, little-endian, 32-bit floats. Where a record holds a
// machine word the phone has 32 bits and a 64-bit PC build 64; the 32-bit
// offsets are pinned by the static_asserts at the end, which the arm32 build
// checks.
#pragma once

#include <cstddef>
#include <cstdint>

struct RwV3d {
    float x, y, z;
};

// RenderWare matrix: four vectors, each followed by a 32-bit word. The game's
// world has z up, so for the camera `right` is right, `up` is the viewing
// direction (forward) and `at` is up; the names are RenderWare's.
struct RwMatrixTag {
    RwV3d right;
    uint32_t flags;
    RwV3d up;
    uint32_t pad1;
    RwV3d at;
    uint32_t pad2;
    RwV3d pos;
    uint32_t pad3;
};

// The game's own matrix: a RenderWare matrix, the matrix it is attached to
// and whether it owns that one.
struct CMatrix {
    RwMatrixTag m;
    RwMatrixTag* attached;
    uint8_t ownsAttached;
    uint8_t pad[3];
};

// The head of the camera object: a placement (position and heading) and the
// camera's matrix, which may be null. The first word is the object's own.
struct CCameraHead {
    uint32_t word0;
    RwV3d pos;
    float heading;
    CMatrix* matrix;
};

// One vertex of RenderWare's immediate-mode 3D pipeline.
struct RxObjSpace3DVertex {
    RwV3d objVertex;
    RwV3d objNormal;
    uint32_t color;
    float u, v;
};

struct RwRaster;
struct RwTexture {
    RwRaster* raster;  // the only field the plug-in reads
};

// Values passed to RwRenderStateSet.
enum RwRenderState {
    rwRENDERSTATETEXTURERASTER = 1,
    rwRENDERSTATEZTESTENABLE = 6,
    rwRENDERSTATEZWRITEENABLE = 8,
    rwRENDERSTATESRCBLEND = 10,
    rwRENDERSTATEDESTBLEND = 11,
    rwRENDERSTATEVERTEXALPHAENABLE = 12,
    rwRENDERSTATEFOGENABLE = 14,
};

enum RwBlendFunction {
    rwBLENDONE = 2,
    rwBLENDSRCALPHA = 5,
    rwBLENDINVSRCALPHA = 6,
};

enum RwPrimitiveType {
    rwPRIMTYPETRILIST = 3,
};

inline constexpr uint32_t rwIM3D_VERTEXUV = 1;

using RwBool = int;

// VardSnow's own: where the one build of the game it is made for keeps the
// two routines it replaces, as offsets from the game's load base. Another
// build has them elsewhere, and nothing checks which build is loaded.
inline constexpr uintptr_t kGameInit2Offset = 0x672178;
inline constexpr uintptr_t kRenderRainStreaksOffset = 0x673BD0;

static_assert(sizeof(RwMatrixTag) == 64);
static_assert(offsetof(RwMatrixTag, pos) == 48);
static_assert(sizeof(RxObjSpace3DVertex) == 36);
static_assert(offsetof(RxObjSpace3DVertex, color) == 24);
static_assert(offsetof(RxObjSpace3DVertex, u) == 28);
static_assert(offsetof(CCameraHead, pos) == 4);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(void*) == 4 && sizeof(uintptr_t) == 4);
static_assert(sizeof(CMatrix) == 72);
static_assert(offsetof(CMatrix, attached) == 64);
static_assert(offsetof(CMatrix, ownsAttached) == 68);
static_assert(offsetof(CCameraHead, matrix) == 20);
#endif
