// ModInfo: the 176-byte record by which a module introduces itself to the
// host. The host reads the fields by offset, so the layout is fixed to the
// byte: four NUL-terminated texts (47, 47, 23 and 47 characters at most) and
// the four numbers parsed from the version text.
//
// The constructor is VardSnow's export (a class declares its constructor in
// itself), so a module that links VardSnow builds its own record with it;
// VardSnow's own record, `modinfo`, is declared in vardsnow/module.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vardsnow/platform/export.h"

class VARDSNOW_EXPORT ModInfo {
public:
    // Copies and cuts the texts, lower-cases the id (ASCII letters only) and
    // parses "a.b.c.d", "a.b.c", "a.b" or a leading integer from the copied
    // version. Bytes behind each terminator are left as they were, but for
    // each field's last byte, which is always 0.
    ModInfo(const char* id, const char* name, const char* version, const char* author);

    char id[48];
    char name[48];
    char version[24];
    char author[48];
    uint16_t major;
    uint16_t minor;
    uint16_t patch;
    uint16_t build;
};

static_assert(sizeof(ModInfo) == 176);
static_assert(offsetof(ModInfo, name) == 48);
static_assert(offsetof(ModInfo, version) == 96);
static_assert(offsetof(ModInfo, author) == 120);
static_assert(offsetof(ModInfo, major) == 168);
static_assert(offsetof(ModInfo, build) == 174);
