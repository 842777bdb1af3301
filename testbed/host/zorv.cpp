// libZorv.so of the testbed: interface registry, plug-in loading, error lines.
#include <dlfcn.h>
#include <link.h>

#include <cstdarg>
#include <cstring>
#include <vector>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "hostlog.h"
#include "intsettings.h"
#include "vardsnow/platform/zorvconfig.h"
#include "vardsnow/platform/host.h"
#include "zorv_testbed.h"

namespace zorv {

ZorvInterface* TheHostObject();
ZorvConfigInterface* TheConfigStores();

namespace {

std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, void*>& Registry() {
    static std::map<std::string, void*> registry;
    return registry;
}

struct ErrorLog {
    std::mutex lock;
    std::string last;
    int count = 0;
};

ErrorLog& Errors() {
    static ErrorLog log;
    return log;
}

}  // namespace

namespace {

// One line on stderr, "libZorv: <kind>: ..."; errors are also kept for tests.
__attribute__((format(printf, 3, 0))) void HostLine(const char* kind, bool keep, const char* fmt, va_list args) {
    char line[1024];
    vsnprintf(line, sizeof line, fmt, args);
    fprintf(stderr, "libZorv: %s: %s\n", kind, line);
    if (!keep) return;
    ErrorLog& log = Errors();
    std::lock_guard<std::mutex> guard(log.lock);
    log.last = line;
    ++log.count;
}

}  // namespace

void HostError(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    HostLine("error", true, fmt, args);
    va_end(args);
}

void HostWarning(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    HostLine("warning", false, fmt, args);
    va_end(args);
}

namespace {

// The game the stand-in host runs, as a module names it.
const char* const kGamePackage = "com.rockstargames.gtasa";
const char* const kVardSnowLibrary = "libVardSnowMobile.so";

// Modules loaded through ZorvLoadPlugin, in order.
std::vector<void*>& LoadedModules() {
    static std::vector<void*> modules;
    return modules;
}

// The file a symbol found through `handle` really lives in, and the file of
// `handle` itself: a name the module lacks is found in a library it needs.
bool DefinedInModule(void* handle, void* symbol) {
    link_map* map = nullptr;
    Dl_info where{};
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || dladdr(symbol, &where) == 0) return false;
    return where.dli_fname != nullptr && strcmp(where.dli_fname, map->l_name) == 0;
}

// Whether the module's own DT_NEEDED entries name `library`.
bool Needs(void* handle, const char* library) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_ld == nullptr) return false;
    const char* strings = nullptr;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
    }
    if (strings == nullptr) return false;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_NEEDED && strcmp(strings + d->d_un.d_val, library) == 0) return true;
    }
    return false;
}

}  // namespace

}  // namespace zorv

void* GetInterface(const char* name) {
    if (name == nullptr) return nullptr;
    {
        // A registered interface, also one that stands in for a built-in.
        std::lock_guard<std::mutex> guard(zorv::RegistryMutex());
        const auto found = zorv::Registry().find(name);
        if (found != zorv::Registry().end()) return found->second;
    }
    if (std::string(name) == "ZorvInterface") return zorv::TheHostObject();
    if (std::string(name) == "ZorvConfig") return zorv::TheConfigStores();
    return nullptr;
}

void ZorvRegisterInterface(const char* name, void* object) {
    std::lock_guard<std::mutex> guard(zorv::RegistryMutex());
    zorv::Registry()[name] = object;
}

const char* ZorvStateDir() {
    static thread_local std::string dir;
    dir = zorv::StateDir();
    return dir.c_str();
}

const char* ZorvSettingsFile() {
    static thread_local std::string file;
    file = zorv::SettingsFile();
    return file.c_str();
}

bool ZorvStoredInt(const char* key, int32_t* value) {
    bool found = false;
    return zorv::LoadInt(key, value, &found) && found;
}

const char* ZorvLastError() {
    static thread_local std::string copy;
    zorv::ErrorLog& log = zorv::Errors();
    std::lock_guard<std::mutex> guard(log.lock);
    copy = log.last;
    return copy.c_str();
}

int ZorvErrorCount() {
    zorv::ErrorLog& log = zorv::Errors();
    std::lock_guard<std::mutex> guard(log.lock);
    return log.count;
}

bool ZorvLoadPlugin(const char* path, ZorvPlugin* out) {
    void* handle = dlopen(path, RTLD_NOW);
    if (handle == nullptr) {
        zorv::HostError("plug-in %s could not be loaded: %s", path, dlerror());
        return false;
    }
    // The same file a second time (under any name, or VardSnow again as a
    // module): dlopen hands back the same handle, and OnModLoad would run twice.
    for (void* m : zorv::LoadedModules()) {
        if (m != handle) continue;
        dlclose(handle);
        zorv::HostError("plug-in %s is loaded already; not loaded again", path);
        return false;
    }
    auto getModInfo = reinterpret_cast<ModInfo* (*)()>(dlsym(handle, "__GetModInfo"));
    auto needGame = reinterpret_cast<const char* (*)()>(dlsym(handle, "__INeedASpecificGame"));
    auto onModLoad = reinterpret_cast<void (*)()>(dlsym(handle, "OnModLoad"));
    if (getModInfo == nullptr || onModLoad == nullptr) {
        zorv::HostError("plug-in %s lacks __GetModInfo or OnModLoad", path);
        return false;
    }
    // Each entry point must be the module's own: looked up through its
    // handle, a name it lacks comes from a library it needs (VardSnow's
    // OnModLoad would run a second time).
    const struct {
        const char* name;
        void* found;
    } entries[] = {{"__GetModInfo", reinterpret_cast<void*>(getModInfo)},
                   {"__INeedASpecificGame", reinterpret_cast<void*>(needGame)},
                   {"OnModLoad", reinterpret_cast<void*>(onModLoad)}};
    for (const auto& e : entries) {
        if (e.found != nullptr && !zorv::DefinedInModule(handle, e.found)) {
            zorv::HostError("plug-in %s does not define %s itself (it is found in a library it needs); not loaded",
                            path, e.name);
            return false;
        }
    }
    const char* game = needGame != nullptr ? needGame() : nullptr;
    if (game != nullptr && *game != '\0' && strcmp(game, zorv::kGamePackage) != 0) {
        zorv::HostError("plug-in %s is made for %s, not for this game (%s); not loaded", path, game, zorv::kGamePackage);
        return false;
    }
    if (zorv::Needs(handle, zorv::kVardSnowLibrary)) {
        void* vardsnow = dlopen(zorv::kVardSnowLibrary, RTLD_NOW | RTLD_NOLOAD);
        bool asModule = false;
        for (void* m : zorv::LoadedModules()) asModule = asModule || m == vardsnow;
        if (vardsnow != nullptr) dlclose(vardsnow);
        if (!asModule) {
            zorv::HostWarning("plug-in %s needs %s, which was not loaded as a plug-in before it: VardSnow's OnModLoad "
                              "has not run and its flake store does not exist; load %s first",
                              path, zorv::kVardSnowLibrary, zorv::kVardSnowLibrary);
        }
    }
    ZorvPlugin loaded{handle, getModInfo(), game};
    zorv::LoadedModules().push_back(handle);
    onModLoad();
    if (out != nullptr) *out = loaded;
    return true;
}
