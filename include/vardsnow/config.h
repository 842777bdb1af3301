// Config and ConfigEntry: typed values kept as text in a named configuration
// store of the host.
//
//   Config cfg("MyMod");                                  loads store "MyMod"
//   if (!cfg.IsOpen()) return;                            no store: every Get* gives 0, not its default
//   int n = cfg.GetInt("Count", 7, "General");            missing: writes "7", saves
//   ConfigEntry* e = cfg.Bind("Colour", rgba_t{255, 0, 0, 255}, "Look");
//   e->SetColor(rgba_t{0, 0, 255, 255}, false);           "0 0 255 255", saved later
//   cfg.Save();
//
// Every value operation takes the key first, the default second and the
// section last. An entry's texts (Bind's, and GetColor's) are inline and
// bounded: sections and keys 63 characters, values 382, defaults 383;
// longer input is cut. GetString, GetInt, GetFloat and GetBool hand section
// and key to the store as they are. Numbers are read from the leading part
// of the text, as atoi and strtod read it: "abc" reads as 0 and "2x" as 2,
// with no error; a module that must tell a typo from a value parses
// GetString's text itself.
//
// Tags, as in vardsnow/platform/export.h: a Config and its entries are
// [any module, any time], used on the thread of whoever made them; one
// Config is not for two threads at once.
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

class VARDSNOW_EXPORT Config {
public:
    explicit Config(const char* name);  // finds "ZorvConfig", creates and loads store `name`; keeps the pointer, so `name` must outlive the Config

    void Init();  // loads the store again only if bInitialized is off while pInterface is set (the constructor sets both); otherwise nothing
    void Save();  // saves the store when a written value awaits it (bNeedsSave); otherwise nothing

    // Each Get* reads the stored text; when the key has none (or ""), it
    // writes the default's text, saves at once and returns the default.
    // With no store (IsOpen() false) each returns null, 0, 0.0f, false or
    // {0, 0, 0, 0}, never its default.
    const char* GetString(const char* key, const char* def, const char* section);  // the store's own text, valid until the store's next write; copy it
    int GetInt(const char* key, int def, const char* section);        // leading integer, saturated to the int range
    float GetFloat(const char* key, float def, const char* section);  // leading number as strtod reads it, to float
    bool GetBool(const char* key, bool def, const char* section);     // leading integer != 0
    rgba_t GetColor(const char* key, rgba_t def, const char* section);  // as ConfigEntry::ParseColor; a text that is no colour gives the leading integer's four bytes ("300 0 0" gives {44, 1, 0, 0})

    // Each Bind makes a new entry, allocated and never freed by anyone: the
    // store's value, or the default (then written and saved) when nothing is
    // kept. Null when there is no store or no memory.
    ConfigEntry* Bind(const char* key, const char* def, const char* section);
    ConfigEntry* Bind(const char* key, int def, const char* section);
    ConfigEntry* Bind(const char* key, float def, const char* section);
    ConfigEntry* Bind(const char* key, bool def, const char* section);
    ConfigEntry* Bind(const char* key, rgba_t def, const char* section);

    bool IsOpen() const { return FlagIsSet(bInitialized); }  // the store was reached; any non-zero byte counts

    static ConfigEntry* pLastEntry;  // = null; the entry the last Bind of any Config made; read it, never free it

    // The fields are the host template's layout; read them, and leave them to
    // Config: a module writes none of them.
    bool bInitialized;   // the store was reached and loaded; read as a byte (IsOpen)
    bool bNeedsSave;     // a written value awaits SaveStore; read as a byte
    const char* szName;  // the store's name, the constructor's pointer (not copied)
    void* hStore;        // the host's handle of the store; null without one
    ZorvConfigInterface* pInterface;  // the host's "ZorvConfig"; null without one
};

class VARDSNOW_EXPORT ConfigEntry {
public:
    // Each setter writes the text through to the store at once and marks the
    // owner as needing Save(). SetString, SetInt, SetFloat and SetBool do
    // nothing when the entry already holds that value.
    void SetString(const char* text);  // null is ""; nValue and fValue become its leading numbers
    void SetInt(int value);            // "%d"
    void SetFloat(float value);        // "%f"; nValue is the value truncated and saturated
    void SetBool(bool value);          // "1" or "0"
    void SetColor(rgba_t color, bool fractional);  // "r g b a", or with `fractional` "%.3f" of each / 255; nValue becomes the red channel, not the packed colour
    int ParseColor();  // reads szValue as three or four whole numbers 0..255 or fractions 0..1 (alpha 255 when left out) into nValue, packed; a text that is neither leaves nValue as it was
    void GetString(char* destination, unsigned int size);  // copies szValue, cut to size - 1 bytes and terminated; nothing for null or 0

    // The fields a module may read; it writes none of them (use the setters).
    Config* pOwner;          // the Config that made the entry
    bool bHasValue;          // a setter has run, so szValue is what the store holds; read as a byte
    bool bNotDefault;        // when bound, the stored value differed from the default; not updated by later setters
    char szSection[64];      // the section, cut to 63 characters
    char szKey[64];          // the key, cut to 63 characters
    float fValue;            // the value as a float
    int nValue;              // the value as an int; the packed colour after ParseColor
    char szValue[384];       // the value's text, at most 382 characters
    char szDefault[384];     // the default's text, at most 383 characters
};

// = null, and never set by the plug-in: a place other modules may keep the
// host's config-store interface in.  [any module, any time]
extern "C" VARDSNOW_EXPORT ZorvConfigInterface* icfg;
