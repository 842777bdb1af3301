// "ZorvConfig": named configuration stores, each an INI file
// <state folder>/<name>.ini, read with the same parser as the int settings
// and saved atomically.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "vardsnow/platform/zorvconfig.h"
#include "hostlog.h"
#include "inifile.h"
#include "intsettings.h"

namespace zorv {

namespace {

// Keeps sections of keyed text values in memory and moves them to and from INI files on request. A
// caller makes a store, may fill it from a named file, reads and writes values through the opaque
// handle, then saves; written values stay in memory until that save. Each store has its own mutex,
// held while its data is loaded, saved, read or changed. A name is checked before a path is built
// from it, and file failures come out as error lines because load and save return nothing.
constexpr size_t kMaxStoreName = 64;

// A store name must name a file in the state folder and nothing else.
bool PlainStoreName(const char* name, const char* operation) {
    // Counts at most 65 bytes, so a 64-byte name passes and all longer ones measure 65 and fail. A
    // null name measures 0, which ends the test below before strchr sees it.
    const size_t length = name != nullptr ? strnlen(name, kMaxStoreName + 1) : 0;
    const bool plain = length > 0 && length <= kMaxStoreName && strchr(name, '/') == nullptr &&
                       strchr(name, '\\') == nullptr && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
    if (!plain) {
        HostError("%s: store name \"%.80s\" is not a plain file name; nothing read or written", operation,
                  name != nullptr ? name : "(null)");
    }
    return plain;
}

std::string StoreFile(const char* name) { return StateDir() + "/" + name + ".ini"; }

struct Store {
    std::mutex lock;
    IniData data;
};

class ConfigStores final : public ZorvConfigInterface {
public:
    void* CreateStore() override { return new Store; }  // lives as long as the process, as handles do

    void LoadStore(void* handle, const char* name) override {
        auto* store = static_cast<Store*>(handle);
        if (store == nullptr || !PlainStoreName(name, "LoadStore")) return;
        std::lock_guard<std::mutex> guard(store->lock);
        std::string error;
        // ReadIniFile empties the data first, so unsaved values are dropped; a missing file is no
        // error and leaves the store empty.
        if (!ReadIniFile(StoreFile(name), store->data, error)) HostError("LoadStore: %s", error.c_str());
    }

    void SaveStore(void* handle, const char* name) override {
        auto* store = static_cast<Store*>(handle);
        if (store == nullptr || !PlainStoreName(name, "SaveStore")) return;
        std::lock_guard<std::mutex> guard(store->lock);
        std::string error;
        // EEXIST passes because the folder is already there on later saves.
        if (mkdir(StateDir().c_str(), 0700) != 0 && errno != EEXIST) {
            HostError("SaveStore: state folder %s cannot be made", StateDir().c_str());
        } else if (!WriteIniFileAtomic(StoreFile(name), store->data, error)) {
            HostError("SaveStore: %s", error.c_str());
        }
    }

    const char* ReadValue(void* handle, const char* section, const char* key) override {
        auto* store = static_cast<Store*>(handle);
        if (store == nullptr || section == nullptr || key == nullptr) return "";
        std::lock_guard<std::mutex> guard(store->lock);
        const auto s = store->data.find(section);
        if (s == store->data.end()) return "";
        // The pointer returned reaches into the store's map, so a LoadStore, which clears that
        // map, ends its life too.
        const auto v = s->second.find(key);
        // Valid until the value is written again.
        return v != s->second.end() ? v->second.c_str() : "";
    }

    void WriteValue(void* handle, const char* section, const char* key, const char* value) override {
        auto* store = static_cast<Store*>(handle);
        if (store == nullptr || section == nullptr || key == nullptr || value == nullptr) {
            HostError("WriteValue: no store, section, key or value");
            return;
        }
        // A key such as a=b would read back as key a, so such names are refused before they enter
        // the store.
        if (!IniNameFits(section) || !IniNameFits(key)) {
            HostError("WriteValue: [%.80s] %.80s cannot be kept in an INI file; not written", section, key);
            return;
        }
        std::lock_guard<std::mutex> guard(store->lock);
        store->data[section][key] = value;
    }
};

}  // namespace

ZorvConfigInterface* TheConfigStores() {
    static ConfigStores stores;
    return &stores;
}

}  // namespace zorv
