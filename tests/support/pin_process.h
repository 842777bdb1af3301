// The real plug-in against the pin host (tests/pinhost): both reached by
// name only, as a host and a game that we did not write would reach them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "fresh_process.h"
#include "pinhost.h"

namespace testing_support {

// The pin host's own functions, reached by name like everything else here.
struct Pin {
    void* lib;
    int (*count)();
    const PinCall* (*at)(int);
    void (*hostPresent)(int);
    void (*tolvanePresent)(int);
    void (*gameLoaded)(int);
    void (*missingSymbol)(const char*);
    void (*refusedHook)(uintptr_t);
    void (*storedInt)(int, int32_t);
    uintptr_t (*base)();
    uintptr_t (*handle)();
    uintptr_t (*symbolAddress)(const char*);
    int (*originalRuns)(uintptr_t);
    void (*watchInt)(const int32_t*);

    // Function does not check dlsym's result: a name the library lacks leaves a null pointer here,
    // noticed only when a test calls it.
    static Pin Load() {
        Pin p{};
        // RTLD_GLOBAL, in LoadOrFail's default flags, lets libraries loaded later bind to the pin
        // host's symbols, so this load belongs before the plug-in's.
        p.lib = LoadOrFail(PIN_HOST);
        p.count = Function<int (*)()>(p.lib, "PinCallCount");
        p.at = Function<const PinCall* (*)(int)>(p.lib, "PinCallAt");
        p.hostPresent = Function<void (*)(int)>(p.lib, "PinSetHostInterfacePresent");
        p.tolvanePresent = Function<void (*)(int)>(p.lib, "PinSetTolvanePresent");
        p.gameLoaded = Function<void (*)(int)>(p.lib, "PinSetGameLoaded");
        p.missingSymbol = Function<void (*)(const char*)>(p.lib, "PinSetMissingSymbol");
        p.refusedHook = Function<void (*)(uintptr_t)>(p.lib, "PinSetRefusedHook");
        p.storedInt = Function<void (*)(int, int32_t)>(p.lib, "PinSetStoredInt");
        p.base = Function<uintptr_t (*)()>(p.lib, "PinGameBase");
        p.handle = Function<uintptr_t (*)()>(p.lib, "PinGameHandle");
        p.symbolAddress = Function<uintptr_t (*)(const char*)>(p.lib, "PinSymbolAddress");
        p.watchInt = Function<void (*)(const int32_t*)>(p.lib, "PinWatchInt");
        p.originalRuns = Function<int (*)(uintptr_t)>(p.lib, "PinOriginalRuns");
        return p;
    }

    // Copies of the records in index order, a snapshot that later calls do not extend.
    std::vector<PinCall> Calls() const {
        std::vector<PinCall> all;
        for (int k = 0; k < count(); ++k) all.push_back(*at(k));
        return all;
    }
};

struct Plugin {
    void* lib;
    void (*onModLoad)();

    // Loading runs static initialisation, but OnModLoad is only looked up: a test can first set
    // the pin host's answers, then call onModLoad itself.
    static Plugin Load() {
        Plugin p{};
        // Without RTLD_GLOBAL the plug-in's names stay out of the global scope, so they are
        // reached through this handle.
        p.lib = LoadOrFail(VARDSNOW_PLUGIN, RTLD_NOW);
        p.onModLoad = Function<void (*)()>(p.lib, "OnModLoad");
        return p;
    }
    // dlsym gives an untyped address, so T must match the variable's real type. The reference is
    // to the plug-in's own variable, and a write changes it.
    template <typename T>
    T& Var(const char* name) const {
        return *Symbol<T>(lib, name);
    }
};

}  // namespace testing_support
