#include "config/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "plugin/hostlib.h"

ConfigEntry* Config::pLastEntry = nullptr;
ZorvConfigInterface* icfg = nullptr;

namespace {

template <size_t N>
void CopyCut(char (&field)[N], const char* text) {
    const size_t length = text != nullptr ? strnlen(text, N - 1) : 0;
    if (length > 0) memcpy(field, text, length);
    field[length] = '\0';
}

// Steps shared by Bind and GetColor: the owner, and the section and key cut
// to their fields. The rest of the entry is zero.
void PrepareEntry(ConfigEntry& entry, Config* owner, const char* key, const char* section) {
    memset(&entry, 0, sizeof entry);
    entry.pOwner = owner;
    CopyCut(entry.szSection, section);
    CopyCut(entry.szKey, key);
}

// The store is read with the cut names the entry will write with, so that a
// section or key longer than 63 characters reads back what was written.
const char* ReadEntry(Config& owner, const ConfigEntry& entry) {
    const char* text = owner.pInterface->ReadValue(owner.hStore, entry.szSection, entry.szKey);
    return text != nullptr ? text : "";
}

// Applies a stored text without making the store need saving by itself.
void ApplyStored(Config& owner, ConfigEntry& entry, const char* text) {
    const bool neededSave = owner.bNeedsSave;
    entry.SetString(text);
    if (!neededSave) owner.bNeedsSave = false;
}

void FormatColor(char (&field)[384], rgba_t c) { snprintf(field, sizeof field, "%d %d %d %d", c.r, c.g, c.b, c.a); }

}  // namespace

Config::Config(const char* name)
    : bInitialized(false), bNeedsSave(false), szName(name), hStore(nullptr), pInterface(nullptr) {
    pInterface = static_cast<ZorvConfigInterface*>(FindHostInterface("ZorvConfig", true));
    if (pInterface == nullptr) return;  // every call answers neutrally from now on
    hStore = pInterface->CreateStore();
    bInitialized = true;
    pInterface->LoadStore(hStore, szName);
}

void Config::Init() {
    if (bInitialized || pInterface == nullptr) return;
    bInitialized = true;
    pInterface->LoadStore(hStore, szName);
}

void Config::Save() {
    if (!bInitialized || !bNeedsSave) return;
    bNeedsSave = false;
    pInterface->SaveStore(hStore, szName);
}

const char* Config::GetString(const char* key, const char* def, const char* section) {
    if (!bInitialized) return nullptr;
    const char* text = pInterface->ReadValue(hStore, section, key);
    if (text != nullptr && *text != '\0') return text;
    bNeedsSave = true;
    pInterface->WriteValue(hStore, section, key, def != nullptr ? def : "");
    Save();
    return def;
}

int Config::GetInt(const char* key, int def, const char* section) {
    if (!bInitialized) return 0;
    const char* text = pInterface->ReadValue(hStore, section, key);
    if (text != nullptr && *text != '\0') return atoi(text);
    char form[16];
    snprintf(form, sizeof form, "%d", def);
    bNeedsSave = true;
    pInterface->WriteValue(hStore, section, key, form);
    Save();
    return def;
}

float Config::GetFloat(const char* key, float def, const char* section) {
    if (!bInitialized) return 0.0f;
    const char* text = pInterface->ReadValue(hStore, section, key);
    if (text != nullptr && *text != '\0') return static_cast<float>(strtod(text, nullptr));
    char form[24];
    snprintf(form, sizeof form, "%f", static_cast<double>(def));
    bNeedsSave = true;
    pInterface->WriteValue(hStore, section, key, form);
    Save();
    return def;
}

bool Config::GetBool(const char* key, bool def, const char* section) {
    if (!bInitialized) return false;
    const char* text = pInterface->ReadValue(hStore, section, key);
    if (text != nullptr && *text != '\0') return atoi(text) != 0;
    bNeedsSave = true;
    pInterface->WriteValue(hStore, section, key, def ? "1" : "0");
    Save();
    return def;
}

rgba_t Config::GetColor(const char* key, rgba_t def, const char* section) {
    if (!bInitialized) return rgba_t{0, 0, 0, 0};
    ConfigEntry temporary;
    PrepareEntry(temporary, this, key, section);
    FormatColor(temporary.szDefault, def);
    const char* text = ReadEntry(*this, temporary);
    if (*text != '\0') {
        ApplyStored(*this, temporary, text);
    } else {
        temporary.SetString(temporary.szDefault);
    }
    Save();
    return UnpackColor(static_cast<uint32_t>(temporary.ParseColor()));
}

// Bind's steps; `fillDefault` writes szDefault, `applyDefault` runs the
// variant's setter, `differs` tells a stored value from the default.
#define VARDSNOW_BIND(fillDefault, applyDefault, differs, colour)      \
    if (!bInitialized) return nullptr;                                 \
    auto* entry = new (std::nothrow) ConfigEntry;                      \
    if (entry == nullptr) return nullptr;                              \
    PrepareEntry(*entry, this, key, section);                          \
    fillDefault;                                                       \
    const char* text = ReadEntry(*this, *entry);                       \
    if (*text != '\0') {                                               \
        ApplyStored(*this, *entry, text);                              \
        if (colour) entry->ParseColor();                               \
        entry->bNotDefault = (differs);                                \
    } else {                                                           \
        entry->bNotDefault = false;                                    \
        applyDefault;                                                  \
    }                                                                  \
    Save();                                                            \
    pLastEntry = entry;                                                \
    return entry

ConfigEntry* Config::Bind(const char* key, const char* def, const char* section) {
    if (def == nullptr) def = "";
    VARDSNOW_BIND(CopyCut(entry->szDefault, def), entry->SetString(def), strcmp(text, def) != 0, false);
}

ConfigEntry* Config::Bind(const char* key, int def, const char* section) {
    VARDSNOW_BIND(snprintf(entry->szDefault, sizeof entry->szDefault, "%d", def), entry->SetInt(def),
                  entry->nValue != def, false);
}

ConfigEntry* Config::Bind(const char* key, float def, const char* section) {
    VARDSNOW_BIND(snprintf(entry->szDefault, sizeof entry->szDefault, "%f", static_cast<double>(def)),
                  entry->SetFloat(def), !(entry->fValue == def), false);
}

ConfigEntry* Config::Bind(const char* key, bool def, const char* section) {
    VARDSNOW_BIND(CopyCut(entry->szDefault, def ? "1" : "0"), entry->SetBool(def), (entry->nValue != 0) != def,
                  false);
}

ConfigEntry* Config::Bind(const char* key, rgba_t def, const char* section) {
    VARDSNOW_BIND(FormatColor(entry->szDefault, def), entry->SetString(entry->szDefault),
                  static_cast<uint32_t>(entry->nValue) != PackColor(def), true);
}
#undef VARDSNOW_BIND
