#include "plugin/modinfo.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Copies up to and including the terminator, at most size - 1 bytes, and
// always ends the field with a 0 in its last byte.
template <size_t N>
void CopyCut(char (&field)[N], const char* text) {
    for (size_t i = 0; i + 1 < N; ++i) {
        field[i] = text[i];
        if (text[i] == '\0') break;
    }
    field[N - 1] = '\0';
}

}  // namespace

ModInfo::ModInfo(const char* idText, const char* nameText, const char* versionText, const char* authorText) {
    CopyCut(id, idText);
    CopyCut(name, nameText);
    CopyCut(version, versionText);
    CopyCut(author, authorText);

    for (char* c = id; *c != '\0'; ++c) {
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c | 0x20);
    }

    if (sscanf(version, "%hu.%hu.%hu.%hu", &major, &minor, &patch, &build) == 4) return;
    if (sscanf(version, "%hu.%hu.%hu", &major, &minor, &patch) == 3) {
        build = 0;
        return;
    }
    if (sscanf(version, "%hu.%hu", &major, &minor) == 2) {
        patch = build = 0;
        return;
    }
    major = static_cast<uint16_t>(atoi(version));
    minor = patch = build = 0;
}
