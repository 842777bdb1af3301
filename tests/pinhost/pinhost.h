/* A host that pins the plug-in's binary boundary. It is written in C from
 * the host's published facts (operation positions, argument order), not from
 * the plug-in's headers, so a wrong slot or a swapped argument in those
 * headers shows up here instead of cancelling out. It builds as libZorv.so. */
#ifndef PINHOST_H
#define PINHOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PIN_MAX_CALLS = 256, PIN_TEXT = 96 };

/* The host's published operation positions, counted from 0, and how the
 * recorder marks the calls that are not table slots. */
enum {
    PIN_IFACE_HOST = 0,                   /* PinCall.iface: ZorvInterface */
    PIN_IFACE_TOLVANE = 1,                /* PinCall.iface: the settings component */
    PIN_GET_INTERFACE = -2,         /* PinCall.slot: the library's exported GetInterface */
    PIN_OTHER_SLOT = -1,            /* PinCall.slot: a slot the plug-in must never call */
    PIN_LIBRARY_BASE = 4,
    PIN_FIND_SYMBOL = 5,
    PIN_INSTALL_HOOK = 7,
    PIN_LIBRARY_HANDLE = 28,
    PIN_STORE_INT_SETTING = 52,
    PIN_LOAD_INT_SETTING = 56,
    PIN_ADD_CHOICE_ENTRY = 37       /* on the settings component */
};

typedef struct PinCall {
    int slot;             /* operation position in the table */
    int iface;            /* 0: ZorvInterface, 1: Tolvane */
    char text[PIN_TEXT];  /* the first text argument */
    uintptr_t args[8];    /* the other arguments, in order */
} PinCall;

/* Calls recorded so far, in order. */
int PinCallCount(void);
const PinCall* PinCallAt(int index);

/* Answers; set them before the plug-in is loaded. */
void PinSetHostInterfacePresent(int present);     /* "ZorvInterface" (default yes) */
void PinSetTolvanePresent(int present);           /* "Tolvane" (default no) */
void PinSetGameLoaded(int loaded);                /* LibraryBase / LibraryHandle answers (default yes) */
void PinSetMissingSymbol(const char* name);       /* FindSymbol answers 0 for it */
void PinSetRefusedHook(uintptr_t offset);         /* InstallHook refuses the site at base + offset */
void PinSetStoredInt(int present, int32_t value); /* what LoadIntSetting finds */
/* StoreIntSetting records *watched as its args[7]: what a variable held then. */
void PinWatchInt(const int32_t* watched);

/* What the host answers, so tests can compare. */
uintptr_t PinGameBase(void);
uintptr_t PinGameHandle(void);
uintptr_t PinSymbolAddress(const char* name); /* FindSymbol's answer for a name */
/* The callable InstallHook hands back as the routine's own code; it counts. */
int PinOriginalRuns(uintptr_t address);

#ifdef __cplusplus
}
#endif

#endif
