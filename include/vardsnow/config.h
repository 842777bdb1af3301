// Config and ConfigEntry: typed values kept as text in a named configuration
// store of the host.
//
//   Config cfg("MyMod");                                  loads store "MyMod"
//   int n = cfg.GetInt("Count", 7, "General");            missing: writes "7", saves
//   ConfigEntry* e = cfg.Bind("Colour", rgba_t{255, 0, 0, 255}, "Look");
//   e->SetColor(rgba_t{0, 0, 255, 255}, false);           "0 0 255 255", saved later
//   cfg.Save();
//
// Every value operation takes the key first, the default second and the
// section last. Texts are inline and bounded: sections and keys 63
// characters, values 382, defaults 383; longer input is cut. A Config whose
// store could not be reached answers every call with null, 0, 0.0 or false.
#pragma once

#include <cstdint>

#include "vardsnow/platform/export.h"
#include "vardsnow/platform/zorvconfig.h"

// A colour: red in bits 0-7, green, blue, alpha in bits 24-31; by value.
struct rgba_t {
    uint8_t r, g, b, a;
};
static_assert(sizeof(rgba_t) == 4);

inline uint32_t PackColor(rgba_t c) {
    return static_cast<uint32_t>(c.r) | (static_cast<uint32_t>(c.g) << 8) | (static_cast<uint32_t>(c.b) << 16) |
           (static_cast<uint32_t>(c.a) << 24);
}

inline rgba_t UnpackColor(uint32_t p) {
    return rgba_t{static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16),
                  static_cast<uint8_t>(p >> 24)};
}

class ConfigEntry;

// [any module, any time]: a Config and its entries are used on the thread of
// whoever made them; one Config is not for two threads at once.
class VARDSNOW_EXPORT Config {
public:
    explicit Config(const char* name);

    void Init();
    void Save();

    const char* GetString(const char* key, const char* def, const char* section);
    int GetInt(const char* key, int def, const char* section);
    float GetFloat(const char* key, float def, const char* section);
    bool GetBool(const char* key, bool def, const char* section);
    rgba_t GetColor(const char* key, rgba_t def, const char* section);

    ConfigEntry* Bind(const char* key, const char* def, const char* section);
    ConfigEntry* Bind(const char* key, int def, const char* section);
    ConfigEntry* Bind(const char* key, float def, const char* section);
    ConfigEntry* Bind(const char* key, bool def, const char* section);
    ConfigEntry* Bind(const char* key, rgba_t def, const char* section);

    static ConfigEntry* pLastEntry;

    bool bInitialized;  // the store was reached; read as a byte, any non-zero value is on
    bool bNeedsSave;    // a written value awaits SaveStore; read as a byte
    const char* szName;  // kept, not copied
    void* hStore;
    ZorvConfigInterface* pInterface;
};

class VARDSNOW_EXPORT ConfigEntry {
public:
    void SetString(const char* text);
    void SetInt(int value);
    void SetFloat(float value);
    void SetBool(bool value);
    void SetColor(rgba_t color, bool fractional);
    int ParseColor();
    void GetString(char* destination, unsigned int size);

    Config* pOwner;
    bool bHasValue;
    bool bNotDefault;
    char szSection[64];
    char szKey[64];
    float fValue;
    int nValue;
    char szValue[384];
    char szDefault[384];
};

// = null, and never set by the plug-in: a place other modules may keep the
// host's config-store interface in.  [any module, any time]
extern "C" VARDSNOW_EXPORT ZorvConfigInterface* icfg;
