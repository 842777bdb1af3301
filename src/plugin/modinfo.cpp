#include "vardsnow/platform/modinfo.h"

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

// Reads "%hu.%hu..." with `count` numbers the way sscanf does, storing each
// number as it is read, and returns how many were read. Each number is taken
// to its low 16 bits from a 64-bit read on every target: sscanf's %hu is
// undefined beyond unsigned long, whose width differs between targets.
int ScanVersion(const char* text, uint16_t* const (&numbers)[4], int count) {
    int read = 0;
    for (; read < count; ++read) {
        if (read > 0) {
            if (*text != '.') break;
            ++text;
        }
        char* end = nullptr;
        const unsigned long long v = strtoull(text, &end, 10);
        if (end == text) break;
        *numbers[read] = static_cast<uint16_t>(v);
        text = end;
    }
    return read;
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

    uint16_t* const numbers[4] = {&major, &minor, &patch, &build};
    if (ScanVersion(version, numbers, 4) == 4) return;
    if (ScanVersion(version, numbers, 3) == 3) {
        build = 0;
        return;
    }
    if (ScanVersion(version, numbers, 2) == 2) {
        patch = build = 0;
        return;
    }
    // The leading integer as atoi reads it, to its low 16 bits.
    major = static_cast<uint16_t>(strtoll(version, nullptr, 10));
    minor = patch = build = 0;
}
