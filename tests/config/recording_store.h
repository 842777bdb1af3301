// A configuration store that records every call. Its operation table is
// built by hand, slot by slot, from the host's published order, so a slot
// wrong in the plug-in's header shows up here.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The host's published positions of the config-store operations, from 0.
enum StoreSlot : int { kCreateStore = 0, kLoadStore = 1, kSaveStore = 2, kReadValue = 3, kWriteValue = 4 };

struct StoreCall {
    int slot;
    std::string name, section, key, value;
};

class RecordingStore {
public:
    RecordingStore();
    void* Object() { return &object_; }

    std::map<std::pair<std::string, std::string>, std::string> values;
    std::vector<StoreCall> calls;

    int Count(int slot) const;
    void Clear() { calls.clear(); }

    // A host is free to free the text it handed out once the value is
    // written: with this on, ReadValue gives a heap copy that every write of
    // the same value frees, so AddressSanitizer catches a stale read.
    bool freeOnWrite = false;

private:
    using AnyFn = void (*)();
    struct Obj {
        AnyFn* table;
        RecordingStore* self;
    };
    AnyFn table_[5];
    Obj object_;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<char[]>> handedOut_;

    static void* CreateStore(Obj*);
    static void LoadStore(Obj*, void*, const char*);
    static void SaveStore(Obj*, void*, const char*);
    static const char* ReadValue(Obj*, void*, const char*, const char*);
    static void WriteValue(Obj*, void*, const char*, const char*, const char*);
};

inline RecordingStore::RecordingStore() : table_{}, object_{table_, this} {
    table_[kCreateStore] = reinterpret_cast<AnyFn>(&CreateStore);
    table_[kLoadStore] = reinterpret_cast<AnyFn>(&LoadStore);
    table_[kSaveStore] = reinterpret_cast<AnyFn>(&SaveStore);
    table_[kReadValue] = reinterpret_cast<AnyFn>(&ReadValue);
    table_[kWriteValue] = reinterpret_cast<AnyFn>(&WriteValue);
}

inline int RecordingStore::Count(int slot) const {
    int n = 0;
    for (const StoreCall& c : calls) n += c.slot == slot ? 1 : 0;
    return n;
}

inline void* RecordingStore::CreateStore(Obj* o) {
    o->self->calls.push_back({kCreateStore, {}, {}, {}, {}});
    return reinterpret_cast<void*>(0xC0FFEE);
}

inline void RecordingStore::LoadStore(Obj* o, void*, const char* name) { o->self->calls.push_back({kLoadStore, name, {}, {}, {}}); }

inline void RecordingStore::SaveStore(Obj* o, void*, const char* name) { o->self->calls.push_back({kSaveStore, name, {}, {}, {}}); }

inline const char* RecordingStore::ReadValue(Obj* o, void*, const char* section, const char* key) {
    o->self->calls.push_back({kReadValue, {}, section, key, {}});
    const std::string& value = o->self->values[{section, key}];
    if (!o->self->freeOnWrite) return value.c_str();
    auto& copy = o->self->handedOut_[{section, key}];
    copy = std::make_unique<char[]>(value.size() + 1);
    memcpy(copy.get(), value.c_str(), value.size() + 1);
    return copy.get();
}

inline void RecordingStore::WriteValue(Obj* o, void*, const char* section, const char* key, const char* value) {
    o->self->calls.push_back({kWriteValue, {}, section, key, value});
    o->self->values[{section, key}] = value;
    o->self->handedOut_.erase({section, key});
}
