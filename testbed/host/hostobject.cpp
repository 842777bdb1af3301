// The host object behind "ZorvInterface": the operations a plug-in may call.
// Those the testbed does not provide answer with an error line; none of them
// is left undefined.
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

#include "hooksite.h"
#include "hostlog.h"
#include "intsettings.h"
#include "vardsnow/platform/host.h"

namespace zorv {

namespace {

// Answers a plug-in's requests to find loaded libraries, look up symbols in them, redirect
// declared hook sites and keep int settings. Library lookups walk the dynamic linker's list and
// match on file name, giving either a load address or a handle that the symbol lookup accepts. A
// hook request searches the site tables of the loaded libraries for the address and, on a match,
// swaps the function pointer that the site refers to. Settings pass straight to the int settings
// functions, and the numbered slots only log an error line.
struct FoundLibrary {
    const char* file;
    uintptr_t base = 0;
    std::string path;
};

// Returns a pointer into `path` itself, not a copy: "/a/b/libx.so" gives "libx.so", and a path
// without a slash comes back whole.
const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The loaded library whose file name is `file`, as dl_iterate_phdr sees it.
bool FindLoaded(const char* file, FoundLibrary& found) {
    found.file = file;
    // The callback must be a plain C function pointer, so the lambda captures nothing and gets its
    // state through `data`. A nonzero return ends the walk and becomes dl_iterate_phdr's result,
    // so the first library that matches wins.
    const int hit = dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto& f = *static_cast<FoundLibrary*>(data);
            if (info->dlpi_name == nullptr || strcmp(BaseName(info->dlpi_name), f.file) != 0) return 0;
            f.base = info->dlpi_addr;
            f.path = info->dlpi_name;
            return 1;
        },
        &found);
    return hit != 0;
}

// The hook site at `address`, in any loaded library that declares sites.
TestbedHookSite const* FindHookSite(uintptr_t address) {
    struct Search {
        uintptr_t address;
        const TestbedHookSite* site = nullptr;
    } search{address};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto& s = *static_cast<Search*>(data);
            // glibc reports the main program with an empty name, so sites are looked for in named
            // libraries only.
            if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
            // RTLD_NOLOAD gives a handle only for what is already loaded, so the search brings in
            // no library. It still adds a reference, which the dlclose below gives back.
            void* handle = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD);
            if (handle == nullptr) return 0;
            auto sites = reinterpret_cast<TestbedHookSitesFn>(dlsym(handle, kTestbedHookSitesSymbol));
            // dladdr tells which library the function found lies in; its base is compared with
            // that of the library being visited.
            Dl_info where{};
            // dlsym also searches the library's dependencies: only its own table counts.
            if (sites != nullptr && dladdr(reinterpret_cast<void*>(sites), &where) != 0 &&
                reinterpret_cast<uintptr_t>(where.dli_fbase) == info->dlpi_addr) {
                size_t count = 0;
                const TestbedHookSite* table = sites(&count);
                for (size_t k = 0; k < count; ++k) {
                    // Offsets count from the library's load address: with a base of 0x7000, an
                    // entry with offset 0x120 matches address 0x7120.
                    if (info->dlpi_addr + table[k].offset == s.address) s.site = &table[k];
                }
            }
            dlclose(handle);
            return s.site != nullptr ? 1 : 0;
        },
        &search);
    return search.site;
}

// ZORV_UNPROVIDED(6) becomes an override named Slot6 that logs operation 6. Because of `override`,
// a number without a matching virtual in ZorvInterface fails to compile.
#define ZORV_UNPROVIDED(n) \
    void Slot##n() override { Unprovided(n); }

class HostObject final : public ZorvInterface {
public:
    // `file` must be a bare file name: it is compared with the part after the last slash, so a
    // name holding a slash finds nothing. 0 means not loaded.
    uintptr_t LibraryBase(const char* file) override {
        FoundLibrary found;
        if (file == nullptr || !FindLoaded(file, found)) {
            HostError("LibraryBase: %s is not loaded", file != nullptr ? file : "(null)");
            return 0;
        }
        return found.base;
    }

    uintptr_t FindSymbol(void* handle, const char* name) override {
        // On glibc a null handle is RTLD_DEFAULT, which would make dlsym search the global scope
        // instead of one library, so it is refused here.
        if (handle == nullptr || name == nullptr) {
            HostError("FindSymbol: no library handle or no name");
            return 0;
        }
        void* address = dlsym(handle, name);
        if (address == nullptr) HostError("FindSymbol: %s not found", name);
        return reinterpret_cast<uintptr_t>(address);
    }

    bool InstallHook(uintptr_t address, void* replacement, void** original) override {
        // The site is looked up before anything is written, so on either failure below `*original`
        // and the site's target keep their values.
        const TestbedHookSite* site = FindHookSite(address);
        if (site == nullptr) {
            HostError("InstallHook: 0x%llx is no hook site; nothing patched",
                      static_cast<unsigned long long>(address));
            return false;
        }
        if (replacement == nullptr) {
            HostError("InstallHook: no replacement for %s; nothing patched", site->name);
            return false;
        }
        // The old target must be read before the next line overwrites it. Hooking a site twice
        // hands the second caller the first replacement, so hooks can chain.
        if (original != nullptr) *original = reinterpret_cast<void*>(*site->target);
        *site->target = reinterpret_cast<void (*)()>(replacement);
        return true;
    }

    void* LibraryHandle(const char* file) override {
        FoundLibrary found;
        if (file == nullptr || !FindLoaded(file, found)) {
            HostError("LibraryHandle: %s is not loaded", file != nullptr ? file : "(null)");
            return nullptr;
        }
        // The reference is kept on purpose: a handle given out stays valid.
        return dlopen(found.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    }

    bool StoreIntSetting(const char* key, int32_t value) override { return StoreInt(key, value); }

    bool LoadIntSetting(const char* key, int32_t* value) override { return LoadInt(key, value); }

    ZORV_UNPROVIDED(0)
    ZORV_UNPROVIDED(1)
    ZORV_UNPROVIDED(2)
    ZORV_UNPROVIDED(3)
    ZORV_UNPROVIDED(6)
    ZORV_UNPROVIDED(8)
    ZORV_UNPROVIDED(9)
    ZORV_UNPROVIDED(10)
    ZORV_UNPROVIDED(11)
    ZORV_UNPROVIDED(12)
    ZORV_UNPROVIDED(13)
    ZORV_UNPROVIDED(14)
    ZORV_UNPROVIDED(15)
    ZORV_UNPROVIDED(16)
    ZORV_UNPROVIDED(17)
    ZORV_UNPROVIDED(18)
    ZORV_UNPROVIDED(19)
    ZORV_UNPROVIDED(20)
    ZORV_UNPROVIDED(21)
    ZORV_UNPROVIDED(22)
    ZORV_UNPROVIDED(23)
    ZORV_UNPROVIDED(24)
    ZORV_UNPROVIDED(25)
    ZORV_UNPROVIDED(26)
    ZORV_UNPROVIDED(27)
    ZORV_UNPROVIDED(29)
    ZORV_UNPROVIDED(30)
    ZORV_UNPROVIDED(31)
    ZORV_UNPROVIDED(32)
    ZORV_UNPROVIDED(33)
    ZORV_UNPROVIDED(34)
    ZORV_UNPROVIDED(35)
    ZORV_UNPROVIDED(36)
    ZORV_UNPROVIDED(37)
    ZORV_UNPROVIDED(38)
    ZORV_UNPROVIDED(39)
    ZORV_UNPROVIDED(40)
    ZORV_UNPROVIDED(41)
    ZORV_UNPROVIDED(42)
    ZORV_UNPROVIDED(43)
    ZORV_UNPROVIDED(44)
    ZORV_UNPROVIDED(45)
    ZORV_UNPROVIDED(46)
    ZORV_UNPROVIDED(47)
    ZORV_UNPROVIDED(48)
    ZORV_UNPROVIDED(49)
    ZORV_UNPROVIDED(50)
    ZORV_UNPROVIDED(51)
    ZORV_UNPROVIDED(53)
    ZORV_UNPROVIDED(54)
    ZORV_UNPROVIDED(55)

private:
    // Logs and returns normally, so the plug-in carries on after the call.
    static void Unprovided(int slot) { HostError("operation %d of ZorvInterface is not provided by the testbed host", slot); }
};

}  // namespace

// Built on the first call, and the same object is returned from then on.
ZorvInterface* TheHostObject() {
    static HostObject host;
    return &host;
}

}  // namespace zorv
