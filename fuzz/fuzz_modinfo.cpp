// The identity record's constructor on four arbitrary texts (the input split
// at NUL bytes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "vardsnow/platform/modinfo.h"

// Builds a ModInfo from the split input and traps unless its texts end within bounds, its id has
// no capital A to Z and its name keeps its start.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string parts[4];
    size_t part = 0;
    // "ab\0c" gives "ab", "c" and two empty texts; a fourth NUL ends the loop and the rest is
    // ignored.
    for (size_t k = 0; k < size && part < 4; ++k) {
        if (data[k] == 0) {
            ++part;
        } else {
            parts[part] += static_cast<char>(data[k]);
        }
    }
    alignas(ModInfo) unsigned char storage[sizeof(ModInfo)] = {};
    const ModInfo* info = new (storage) ModInfo(parts[0].c_str(), parts[1].c_str(), parts[2].c_str(), parts[3].c_str());
    if (info->id[47] != 0 || info->name[47] != 0 || info->version[23] != 0 || info->author[47] != 0) __builtin_trap();
    for (const char* c = info->id; *c != '\0'; ++c) {
        if (*c >= 'A' && *c <= 'Z') __builtin_trap();
    }
    if (strncmp(info->name, parts[1].c_str(), 47) != 0) __builtin_trap();
    return 0;
}
