#include "vardsnow/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "config/numbers.h"
#include "host/lookup.h"

ConfigEntry* Config::pLastEntry = nullptr;
ZorvConfigInterface* icfg = nullptr;

namespace {

// At most N - 1 bytes of `text` (null counts as empty), then the terminator
// right behind them.
template <size_t N>
void CopyIntoField(char (&field)[N], const char* text) {
    const size_t length = text != nullptr ? strnlen(text, N - 1) : 0;
    if (length > 0) memcpy(field, text, length);
    field[length] = '\0';
}

// Steps shared by Bind and GetColor: the owner, and the section and key cut
// to their fields. The rest of the entry is zero.
void PrepareEntry(ConfigEntry& entry, Config* owner, const char* key, const char* section) {
    memset(&entry, 0, sizeof entry);
    entry.pOwner = owner;
    CopyIntoField(entry.szSection, section);
    CopyIntoField(entry.szKey, key);
}

// The store is read with the cut names the entry will write with, so that a
// section or key longer than 63 characters reads back what was written.
const char* ReadEntry(Config& owner, const ConfigEntry& entry) {
    const char* text = owner.pInterface->ReadValue(owner.hStore, entry.szSection, entry.szKey);
    return text != nullptr ? text : "";
}

// Applies a stored text without making the store need saving by itself.
void ApplyStored(Config& owner, ConfigEntry& entry, const char* text) {
    const bool neededSave = FlagIsSet(owner.bNeedsSave);
    entry.SetString(text);
    if (!neededSave) owner.bNeedsSave = false;
}

void FormatColor(char (&field)[384], rgba_t c) { snprintf(field, sizeof field, "%d %d %d %d", c.r, c.g, c.b, c.a); }

// The tail of every Get* that found nothing stored: the default's text is
// written and saved, so the store shows what can be set.
void WriteDefault(Config& owner, const char* section, const char* key, const char* text) {
    owner.bNeedsSave = true;
    owner.pInterface->WriteValue(owner.hStore, section, key, text);
    owner.Save();
}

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
    if (FlagIsSet(bInitialized) || pInterface == nullptr) return;
    bInitialized = true;
    pInterface->LoadStore(hStore, szName);
}

void Config::Save() {
    if (!FlagIsSet(bInitialized) || !FlagIsSet(bNeedsSave)) return;
    bNeedsSave = false;
    pInterface->SaveStore(hStore, szName);
}

const char* Config::GetString(const char* key, const char* def, const char* section) {
    if (!FlagIsSet(bInitialized)) return nullptr;
    const char* text = pInterface->ReadValue(hStore, section, key);
    if (text != nullptr && *text != '\0') return text;
    WriteDefault(*this, section, key, def != nullptr ? def : "");
    return def;
}

int Config::GetInt(const char* key, int def, const char* section) {
    if (!FlagIsSet(bInitialized)) return 0;
    const char* text = pInterface->ReadValue(hStore, section, key);
    if (text != nullptr && *text != '\0') return ReadSaturatedInt(text);
    char form[16];
    snprintf(form, sizeof form, "%d", def);
    WriteDefault(*this, section, key, form);
    return def;
}

float Config::GetFloat(const char* key, float def, const char* section) {
    if (!FlagIsSet(bInitialized)) return 0.0f;
    const char* text = pInterface->ReadValue(hStore, section, key);
    if (text != nullptr && *text != '\0') return static_cast<float>(strtod(text, nullptr));
    char form[24];
    snprintf(form, sizeof form, "%f", static_cast<double>(def));
    WriteDefault(*this, section, key, form);
    return def;
}

bool Config::GetBool(const char* key, bool def, const char* section) {
    if (!FlagIsSet(bInitialized)) return false;
    const char* text = pInterface->ReadValue(hStore, section, key);
    if (text != nullptr && *text != '\0') return ReadSaturatedInt(text) != 0;
    WriteDefault(*this, section, key, def ? "1" : "0");
    return def;
}

rgba_t Config::GetColor(const char* key, rgba_t def, const char* section) {
    if (!FlagIsSet(bInitialized)) return rgba_t{0, 0, 0, 0};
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

namespace {

// When a Bind variant tells a stored value from its default: by the stored
// text itself, or by the entry once the text is applied.
enum class Compare { StoredText, AppliedEntry };

// Bind's steps for every type. `fill` writes szDefault; `useDefault` runs the
// type's setter when nothing is stored; `differs(entry, text)` tells a stored
// value from the default. With Compare::StoredText it runs before the text
// is applied, because applying writes to the store, and a store may free the
// text it handed out when it is written; otherwise it gets the applied entry
// and no text.
template <Compare when, typename Fill, typename UseDefault, typename Differs>
ConfigEntry* BindEntry(Config& owner, const char* key, const char* section, Fill fill, UseDefault useDefault,
                       Differs differs) {
    if (!FlagIsSet(owner.bInitialized)) return nullptr;
    auto* entry = new (std::nothrow) ConfigEntry;
    if (entry == nullptr) return nullptr;
    PrepareEntry(*entry, &owner, key, section);
    fill(*entry);
    const char* text = ReadEntry(owner, *entry);
    if (*text != '\0') {
        bool notDefault = when == Compare::StoredText && differs(*entry, text);
        ApplyStored(owner, *entry, text);
        if (when == Compare::AppliedEntry) notDefault = differs(*entry, nullptr);
        entry->bNotDefault = notDefault;
    } else {
        entry->bNotDefault = false;
        useDefault(*entry);
    }
    owner.Save();
    Config::pLastEntry = entry;
    return entry;
}

}  // namespace

ConfigEntry* Config::Bind(const char* key, const char* def, const char* section) {
    if (def == nullptr) def = "";
    return BindEntry<Compare::StoredText>(
        *this, key, section, [def](ConfigEntry& e) { CopyIntoField(e.szDefault, def); },
        [def](ConfigEntry& e) { e.SetString(def); }, [def](ConfigEntry&, const char* text) { return strcmp(text, def) != 0; });
}

ConfigEntry* Config::Bind(const char* key, int def, const char* section) {
    return BindEntry<Compare::AppliedEntry>(
        *this, key, section, [def](ConfigEntry& e) { snprintf(e.szDefault, sizeof e.szDefault, "%d", def); },
        [def](ConfigEntry& e) { e.SetInt(def); }, [def](ConfigEntry& e, const char*) { return e.nValue != def; });
}

ConfigEntry* Config::Bind(const char* key, float def, const char* section) {
    return BindEntry<Compare::AppliedEntry>(
        *this, key, section,
        [def](ConfigEntry& e) { snprintf(e.szDefault, sizeof e.szDefault, "%f", static_cast<double>(def)); },
        [def](ConfigEntry& e) { e.SetFloat(def); }, [def](ConfigEntry& e, const char*) { return !(e.fValue == def); });
}

ConfigEntry* Config::Bind(const char* key, bool def, const char* section) {
    return BindEntry<Compare::AppliedEntry>(
        *this, key, section, [def](ConfigEntry& e) { CopyIntoField(e.szDefault, def ? "1" : "0"); },
        [def](ConfigEntry& e) { e.SetBool(def); },
        [def](ConfigEntry& e, const char*) { return (e.nValue != 0) != def; });
}

ConfigEntry* Config::Bind(const char* key, rgba_t def, const char* section) {
    // A stored colour is parsed as a colour, not read as its leading number.
    return BindEntry<Compare::AppliedEntry>(
        *this, key, section, [def](ConfigEntry& e) { FormatColor(e.szDefault, def); },
        [](ConfigEntry& e) { e.SetString(e.szDefault); },
        [def](ConfigEntry& e, const char*) {
            e.ParseColor();
            return static_cast<uint32_t>(e.nValue) != PackColor(def);
        });
}
