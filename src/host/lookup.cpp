/*
 * Finds a host interface by name, opening the host library on each call; the first step that fails
 * ends the search with null, logged only if the caller asks.
 */
#include "host/lookup.h"

#include <dlfcn.h>

#include "vardsnow/logger.h"
#include "vardsnow/platform/host.h"

ZorvInterface* zorv = nullptr;

void* FindHostInterface(const char* name, bool reportMissing) {
    // RTLD_NOW is 0 on 32-bit bionic, the flags the host expects; glibc
    // rejects a literal 0.
    void* library = dlopen(kZorvHostLibrary, RTLD_NOW);
    if (library == nullptr) {
        if (reportMissing) logger->Error("libZorv.so could not be opened (%s): no %s", dlerror(), name);
        return nullptr;
    }
    auto getInterface = reinterpret_cast<GetInterfaceFn>(dlsym(library, kZorvGetInterface));
    if (getInterface == nullptr) {
        if (reportMissing) logger->Error("libZorv.so has no GetInterface: no %s", name);
        return nullptr;
    }
    // The result is untyped: the caller casts it to the class belonging to the name, as Config's
    // constructor does.
    void* found = getInterface(name);
    if (found == nullptr && reportMissing) logger->Error("the host offers no %s", name);
    return found;
}
