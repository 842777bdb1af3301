// Which VardSnow a module was built against, and which one it got.
//
//   #include "vardsnow/version.h"
//   if (VardSnowVersion() < VARDSNOW_VERSION_NUMBER(1, 1, 0)) { ... }   older library loaded
//   #if VARDSNOW_VERSION_AT_LEAST(1, 4, 0)      built against 1.4.0 or later
//
// Both macros are plain unsigned arithmetic, so they also work inside #if.
//
// VardSnowVersion() is new in 1.1.0: a module that must also run with 1.0
// finds it with dlsym and takes its absence for 1.0. The identity record
// (`modinfo`, vardsnow/module.h) says "1.0" whatever the library's
// version; it names the plug-in to the host, not the SDK.
#pragma once

#include <cstdint>

#include "vardsnow/platform/export.h"

#define VARDSNOW_VERSION_MAJOR 1  // a change a module must be rebuilt for
#define VARDSNOW_VERSION_MINOR 4  // new exports or header functions; every older one unchanged
#define VARDSNOW_VERSION_PATCH 0  // fixes only

// (major << 16) | (minor << 8) | patch, as VardSnowVersion() gives it.
#define VARDSNOW_VERSION_NUMBER(major, minor, patch) (((major) * 65536u) + ((minor) * 256u) + (patch) * 1u)
#define VARDSNOW_VERSION \
    VARDSNOW_VERSION_NUMBER(VARDSNOW_VERSION_MAJOR, VARDSNOW_VERSION_MINOR, VARDSNOW_VERSION_PATCH)
// True when the headers are those of major.minor.patch or later.
#define VARDSNOW_VERSION_AT_LEAST(major, minor, patch) (VARDSNOW_VERSION >= VARDSNOW_VERSION_NUMBER(major, minor, patch))

// = VARDSNOW_VERSION of the library that is loaded.  [any module, any time]
extern "C" VARDSNOW_EXPORT uint32_t VardSnowVersion(void);
