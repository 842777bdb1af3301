// ConfigEntry::SetString then ParseColor on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "vardsnow/config.h"

namespace {

class NullStore final : public ZorvConfigInterface {
public:
    void* CreateStore() override { return nullptr; }
    void LoadStore(void*, const char*) override {}
    void SaveStore(void*, const char*) override {}
    const char* ReadValue(void*, const char*, const char*) override { return ""; }
    void WriteValue(void*, const char*, const char*, const char* value) override { last = value; }
    std::string last;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NullStore store;
    static Config owner("fuzz");  // no host here: bound to the null store below
    owner.pInterface = &store;
    owner.bInitialized = true;

    const std::string text(reinterpret_cast<const char*>(data), size);  // NUL inside ends the text early
    ConfigEntry entry;
    memset(&entry, 0, sizeof entry);
    entry.pOwner = &owner;
    entry.SetString(text.c_str());
    if (strlen(entry.szValue) > 382 || store.last != entry.szValue) __builtin_trap();
    // ParseColor leaves nValue alone or sets it to a colour that reads back
    // the same when written out as the text it came from would be.
    const int before = entry.nValue;
    const int color = entry.ParseColor();
    if (color != entry.nValue) __builtin_trap();
    if (color != before) {
        const rgba_t c = UnpackColor(static_cast<uint32_t>(color));
        snprintf(entry.szValue, sizeof entry.szValue, "%d %d %d %d", c.r, c.g, c.b, c.a);
        entry.nValue = ~color;
        if (entry.ParseColor() != color) __builtin_trap();
    }
    char out[5];
    entry.GetString(out, sizeof out);
    if (strlen(out) > 4) __builtin_trap();
    return 0;
}
