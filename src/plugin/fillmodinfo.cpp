// ModInfo's constructor: the texts cut to their fields, the id lower-cased
// and the four version numbers read from the copied version text.
#include "vardsnow/platform/modinfo.h"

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

// A decimal number as strtoull finds it (leading white space, a sign, the
// digits), taken to its low 16 bits however many digits it has: digit by
// digit modulo 2^16, so a number past 2^64 keeps its low bits instead of
// saturating. A minus sign negates modulo 2^16. `end` is `text` when there
// are no digits.
uint16_t ReadLow16(const char* text, const char** end) {
    const char* at = text;
    while (*at == ' ' || (*at >= '\t' && *at <= '\r')) ++at;
    const bool negative = *at == '-';
    if (*at == '+' || *at == '-') ++at;
    if (*at < '0' || *at > '9') {
        *end = text;
        return 0;
    }
    uint32_t v = 0;
    for (; *at >= '0' && *at <= '9'; ++at) v = (v * 10u + static_cast<uint32_t>(*at - '0')) & 0xFFFFu;
    *end = at;
    return static_cast<uint16_t>(negative ? (0x10000u - v) & 0xFFFFu : v);
}

// Reads "%hu.%hu..." with `count` numbers the way sscanf does, storing each
// number as it is read, and returns how many were read; each number to its
// low 16 bits (sscanf's %hu is undefined beyond unsigned long, whose width
// differs between targets).
int ScanVersion(const char* text, uint16_t* const (&numbers)[4], int count) {
    int read = 0;
    for (; read < count; ++read) {
        if (read > 0) {
            if (*text != '.') break;
            ++text;
        }
        const char* end = nullptr;
        const uint16_t v = ReadLow16(text, &end);
        if (end == text) break;
        *numbers[read] = v;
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
    const char* end = nullptr;
    major = ReadLow16(version, &end);
    minor = patch = build = 0;
}
