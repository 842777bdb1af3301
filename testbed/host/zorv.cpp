// libZorv.so of the testbed: interface registry, plug-in loading, error lines.
#include <dlfcn.h>

#include <cstdarg>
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

void HostError(const char* fmt, ...) {
    char line[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    fprintf(stderr, "libZorv: error: %s\n", line);
    ErrorLog& log = Errors();
    std::lock_guard<std::mutex> guard(log.lock);
    log.last = line;
    ++log.count;
}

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
    auto getModInfo = reinterpret_cast<ModInfo* (*)()>(dlsym(handle, "__GetModInfo"));
    auto needGame = reinterpret_cast<const char* (*)()>(dlsym(handle, "__INeedASpecificGame"));
    auto onModLoad = reinterpret_cast<void (*)()>(dlsym(handle, "OnModLoad"));
    if (getModInfo == nullptr || onModLoad == nullptr) {
        zorv::HostError("plug-in %s lacks __GetModInfo or OnModLoad", path);
        return false;
    }
    ZorvPlugin loaded{handle, getModInfo(), needGame != nullptr ? needGame() : nullptr};
    onModLoad();
    if (out != nullptr) *out = loaded;
    return true;
}
