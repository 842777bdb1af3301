/*
 * Hands a plug-in two fake interface objects, records the calls made through them and answers from
 * values a test has set. BuildTables fills both function tables at load; GetInterface then gives
 * out an object, and a call through its table lands in one of the static functions here, which
 * notes it with Record before answering. Tests steer the answers with the PinSet functions and
 * read the log back with PinCallAt. All state is static, shared by both interfaces and never
 * reset, so records and settings last as long as the library stays loaded.
 */
#include "pinhost.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* Both interfaces are objects whose first word points at a table of
 * functions taking the object first. */
typedef void (*AnyFn)(void);
typedef struct Object {
    AnyFn* table;
} Object;

/* One more than the highest slot in use: 56 + 1 and 37 + 1. A higher PIN_ position needs a larger
   table, or BuildTables writes past its end. */
enum { HOST_SLOTS = 57, TOLVANE_SLOTS = 38 };

static PinCall calls[PIN_MAX_CALLS];
static int callCount;
static int hostPresent = 1, tolvanePresent = 0, gameLoaded = 1;
static char missingSymbol[PIN_TEXT];
/* By default no site is refused: base plus this wraps to 0x3FFFFFFF, which is neither hook
   address. */
static uintptr_t refusedHookOffset = (uintptr_t)-1;
/* One value serves all keys. It is set by PinSetStoredInt or by the plug-in's own StoreIntSetting,
   whichever came last. */
static int storedPresent;
static int32_t storedValue;
static const int32_t* watchedInt;

/* Stand-ins for the game's items: each symbol gets its own word. */
static const char* symbolNames[16];
static uintptr_t symbolWords[16];
static int symbolCount;

static int originalRuns[2];
static void OriginalGameInit2(void) { ++originalRuns[0]; }
static void OriginalRenderRainStreaks(void) { ++originalRuns[1]; }

/* Never returns NULL, so callers fill in args without a check. Once 256 calls are logged the count
   stays put and later callers get the last entry, whose args they overwrite while its slot and
   text remain. Unset args read as 0, and text is cut to 95 characters. */
static PinCall* Record(int iface, int slot, const char* text) {
    if (callCount >= PIN_MAX_CALLS) return &calls[PIN_MAX_CALLS - 1];
    PinCall* c = &calls[callCount++];
    memset(c, 0, sizeof *c);
    c->iface = iface;
    c->slot = slot;
    if (text != NULL) snprintf(c->text, sizeof c->text, "%s", text);
    return c;
}

int PinCallCount(void) { return callCount; }
const PinCall* PinCallAt(int index) { return index >= 0 && index < callCount ? &calls[index] : NULL; }
void PinSetHostInterfacePresent(int present) { hostPresent = present; }
void PinSetTolvanePresent(int present) { tolvanePresent = present; }
void PinSetGameLoaded(int loaded) { gameLoaded = loaded; }
void PinSetMissingSymbol(const char* name) { snprintf(missingSymbol, sizeof missingSymbol, "%s", name); }
void PinSetRefusedHook(uintptr_t offset) { refusedHookOffset = offset; }
void PinSetStoredInt(int present, int32_t value) {
    storedPresent = present;
    storedValue = value;
}
void PinWatchInt(const int32_t* watched) { watchedInt = watched; }
/* Base and handle differ on purpose in use: FindSymbol accepts only the handle, so a plug-in that
   passes the base gets 0. Nothing here reads memory at either number. */
uintptr_t PinGameBase(void) { return 0x40000000u; }
uintptr_t PinGameHandle(void) { return 0x5A5A0000u; }

/* Gives the same address for the same name, whether a test or FindSymbol asks first. The missing
   name is checked before the list, so a symbol already handed out can still go missing. A
   seventeenth distinct name gets 0. */
uintptr_t PinSymbolAddress(const char* name) {
    int k;
    if (strcmp(name, missingSymbol) == 0) return 0;
    for (k = 0; k < symbolCount; ++k) {
        if (strcmp(symbolNames[k], name) == 0) return (uintptr_t)&symbolWords[k];
    }
    if (symbolCount == 16) return 0;
    /* Keeps the caller's pointer, not a copy, so the text must stay valid and unchanged for later
       lookups. */
    symbolNames[symbolCount] = name;
    return (uintptr_t)&symbolWords[symbolCount++];
}

/* Takes a full address, such as 0x40672178, not an offset. -1 means no such routine, while 0 means
   it has not run. */
int PinOriginalRuns(uintptr_t address) {
    if (address == PinGameBase() + 0x672178u) return originalRuns[0];
    if (address == PinGameBase() + 0x673BD0u) return originalRuns[1];
    return -1;
}

/* ---- ZorvInterface ---- */

static void HostOther(Object* self) {
    (void)self;
    /* Shows that an unexpected slot was called, but not which one. */
    Record(PIN_IFACE_HOST, PIN_OTHER_SLOT, NULL);
}

static uintptr_t LibraryBase(Object* self, const char* file) {
    (void)self;
    Record(PIN_IFACE_HOST, PIN_LIBRARY_BASE, file);
    return gameLoaded && strcmp(file, "libGTASA.so") == 0 ? PinGameBase() : 0;
}

static uintptr_t FindSymbol(Object* self, void* handle, const char* name) {
    PinCall* c;
    (void)self;
    c = Record(PIN_IFACE_HOST, PIN_FIND_SYMBOL, name);
    c->args[0] = (uintptr_t)handle;
    return handle == (void*)PinGameHandle() ? PinSymbolAddress(name) : 0;
}

/* Nothing is patched: the replacement is only recorded, and a test can call it through args[1].
   Addresses other than the two known sites are refused too, and a refusal returns 0 with *original
   untouched. */
static int InstallHook(Object* self, uintptr_t address, void* replacement, void** original) {
    PinCall* c;
    (void)self;
    c = Record(PIN_IFACE_HOST, PIN_INSTALL_HOOK, NULL);
    c->args[0] = address;
    c->args[1] = (uintptr_t)replacement;
    c->args[2] = (uintptr_t)original;
    if (address == PinGameBase() + refusedHookOffset) return 0;
    if (address == PinGameBase() + 0x672178u) *original = (void*)OriginalGameInit2;
    else if (address == PinGameBase() + 0x673BD0u) *original = (void*)OriginalRenderRainStreaks;
    else return 0;
    return 1;
}

static void* LibraryHandle(Object* self, const char* file) {
    (void)self;
    Record(PIN_IFACE_HOST, PIN_LIBRARY_HANDLE, file);
    return gameLoaded && strcmp(file, "libGTASA.so") == 0 ? (void*)PinGameHandle() : NULL;
}

static int StoreIntSetting(Object* self, const char* key, int32_t value) {
    PinCall* c;
    (void)self;
    c = Record(PIN_IFACE_HOST, PIN_STORE_INT_SETTING, key);
    /* Going through uint32_t keeps a negative value the same at either pointer width: -1 is
       recorded as 0xFFFFFFFF. */
    c->args[0] = (uintptr_t)(uint32_t)value;
    if (watchedInt != NULL) c->args[7] = (uintptr_t)(uint32_t)*watchedInt;
    storedPresent = 1;
    storedValue = value;
    return 1;
}

/* Reads *value before answering, so the caller must have put its default there. With nothing
   stored that default stays, and the result is 1 either way. */
static int LoadIntSetting(Object* self, const char* key, int32_t* value) {
    PinCall* c;
    (void)self;
    c = Record(PIN_IFACE_HOST, PIN_LOAD_INT_SETTING, key);
    c->args[0] = (uintptr_t)value;
    c->args[1] = (uintptr_t)(uint32_t)*value; /* what the caller put there */
    if (storedPresent) *value = storedValue;
    return 1;
}

/* ---- Tolvane ---- */

static void TolvaneOther(Object* self) {
    (void)self;
    Record(PIN_IFACE_TOLVANE, PIN_OTHER_SLOT, NULL);
}

/* Neither reads the labels nor calls onChanged; a test can fetch the callback from args[5] and its
   user pointer from args[6] and call it itself. */
static void* AddChoiceEntry(Object* self, int page, const char* title, int initial, int minimum, int maximum,
                            const char* const* labels, void (*onChanged)(int, int, void*), void* user) {
    PinCall* c;
    (void)self;
    c = Record(PIN_IFACE_TOLVANE, PIN_ADD_CHOICE_ENTRY, title);
    c->args[0] = (uintptr_t)(uint32_t)page;
    c->args[1] = (uintptr_t)(uint32_t)initial;
    c->args[2] = (uintptr_t)(uint32_t)minimum;
    c->args[3] = (uintptr_t)(uint32_t)maximum;
    c->args[4] = (uintptr_t)labels;
    c->args[5] = (uintptr_t)onChanged;
    c->args[6] = (uintptr_t)user;
    return NULL;
}

static AnyFn hostTable[HOST_SLOTS];
static AnyFn tolvaneTable[TOLVANE_SLOTS];
static Object hostObject = {hostTable};
static Object tolvaneObject = {tolvaneTable};

/* Runs as the library is loaded, so the tables are complete before GetInterface can be called. The
   catch-all goes in first and the real functions replace it; the other order would wipe them out. */
__attribute__((constructor)) static void BuildTables(void) {
    int k;
    for (k = 0; k < HOST_SLOTS; ++k) hostTable[k] = (AnyFn)HostOther;
    hostTable[PIN_LIBRARY_BASE] = (AnyFn)LibraryBase;
    hostTable[PIN_FIND_SYMBOL] = (AnyFn)FindSymbol;
    hostTable[PIN_INSTALL_HOOK] = (AnyFn)InstallHook;
    hostTable[PIN_LIBRARY_HANDLE] = (AnyFn)LibraryHandle;
    hostTable[PIN_STORE_INT_SETTING] = (AnyFn)StoreIntSetting;
    hostTable[PIN_LOAD_INT_SETTING] = (AnyFn)LoadIntSetting;
    for (k = 0; k < TOLVANE_SLOTS; ++k) tolvaneTable[k] = (AnyFn)TolvaneOther;
    tolvaneTable[PIN_ADD_CHOICE_ENTRY] = (AnyFn)AddChoiceEntry;
}

void* GetInterface(const char* name) {
    /* Logged before the name is looked at, so requests answered with NULL show up as well. The -1
       marks a call that belongs to neither interface. */
    Record(-1, PIN_GET_INTERFACE, name);
    if (strcmp(name, "ZorvInterface") == 0) return hostPresent ? &hostObject : NULL;
    if (strcmp(name, "Tolvane") == 0) return tolvanePresent ? &tolvaneObject : NULL;
    return NULL;
}
