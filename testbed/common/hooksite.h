// How the stand-in game tells the stand-in host where its hookable routines
// are. The game calls each such routine through a pointer (the site); the
// host's InstallHook finds the site whose load base plus offset is the address
// it was given and re-points it, so nothing in memory is ever patched blindly.
#pragma once

#include <cstddef>
#include <cstdint>

struct TestbedHookSite {
    uintptr_t offset;   // from the library's load base
    void (**target)();  // what the game calls
    const char* name;
};

// Exported by a library that has hook sites.
extern "C" using TestbedHookSitesFn = const TestbedHookSite* (*)(size_t* count);
inline constexpr const char* kTestbedHookSitesSymbol = "TestbedHookSites";
