// The mod-loader host, libZorv.so: VardSnow's partial view of it, only the
// operations VardSnow calls, at their positions.
//
//   GetInterface(name)   exported by libZorv.so; VardSnow finds it anew with
//                        dlopen/dlsym at every use.
//   "ZorvInterface"      the host object below.
//   "Tolvane"            the settings component   (vardsnow/platform/tolvane.h)
//   "ZorvConfig"         the configuration stores (vardsnow/platform/zorvconfig.h)
//
// ZorvInterface is a C++ object whose operation table is fixed by the host.
// Only the position of an operation matters to a caller; the slots VardSnow
// does not call are declared as Slot<N> placeholders so that the named ones
// land on their positions. Positions count from 0. The host's own
// documentation is the full table; a placeholder here says nothing of what
// the host has there.
#pragma once

#include <cstdint>

// The names the host and a module use to find each other.
constexpr const char* kZorvHostLibrary = "libZorv.so";
constexpr const char* kZorvGetInterface = "GetInterface";

class ZorvInterface {
public:
    virtual void Slot0() = 0;
    virtual void Slot1() = 0;
    virtual void Slot2() = 0;
    virtual void Slot3() = 0;
    /* 4*/ virtual uintptr_t LibraryBase(const char* libraryFile) = 0;                 // [OnModLoad] load base of a loaded library, 0 if none
    /* 5*/ virtual uintptr_t FindSymbol(void* libraryHandle, const char* name) = 0;     // [OnModLoad] address of a symbol, 0 if none
    virtual void Slot6() = 0;
    /* 7*/ virtual bool InstallHook(uintptr_t address, void* replacement, void** original) = 0; // [OnModLoad] *original = callable for the routine's own code
    virtual void Slot8() = 0;
    virtual void Slot9() = 0;
    virtual void Slot10() = 0;
    virtual void Slot11() = 0;
    virtual void Slot12() = 0;
    virtual void Slot13() = 0;
    virtual void Slot14() = 0;
    virtual void Slot15() = 0;
    virtual void Slot16() = 0;
    virtual void Slot17() = 0;
    virtual void Slot18() = 0;
    virtual void Slot19() = 0;
    virtual void Slot20() = 0;
    virtual void Slot21() = 0;
    virtual void Slot22() = 0;
    virtual void Slot23() = 0;
    virtual void Slot24() = 0;
    virtual void Slot25() = 0;
    virtual void Slot26() = 0;
    virtual void Slot27() = 0;
    /*28*/ virtual void* LibraryHandle(const char* libraryFile) = 0;                    // [OnModLoad] dynamic-loader handle, null if none
    virtual void Slot29() = 0;
    virtual void Slot30() = 0;
    virtual void Slot31() = 0;
    virtual void Slot32() = 0;
    virtual void Slot33() = 0;
    virtual void Slot34() = 0;
    virtual void Slot35() = 0;
    virtual void Slot36() = 0;
    virtual void Slot37() = 0;
    virtual void Slot38() = 0;
    virtual void Slot39() = 0;
    virtual void Slot40() = 0;
    virtual void Slot41() = 0;
    virtual void Slot42() = 0;
    virtual void Slot43() = 0;
    virtual void Slot44() = 0;
    virtual void Slot45() = 0;
    virtual void Slot46() = 0;
    virtual void Slot47() = 0;
    virtual void Slot48() = 0;
    virtual void Slot49() = 0;
    virtual void Slot50() = 0;
    virtual void Slot51() = 0;
    /*52*/ virtual bool StoreIntSetting(const char* key, int32_t value) = 0;             // [OnModLoad] [settings thread] kept across runs
    virtual void Slot53() = 0;
    virtual void Slot54() = 0;
    virtual void Slot55() = 0;
    /*56*/ virtual bool LoadIntSetting(const char* key, int32_t* value) = 0;             // [OnModLoad] *value untouched when nothing is kept

protected:
    // Owned by its provider and never destroyed through this interface, so
    // the operation table has no destructor slots.
    ~ZorvInterface() = default;
};


// Signature of the host library's exported lookup.  [load] [OnModLoad] [any module, any time]
using GetInterfaceFn = void* (*)(const char* name);
