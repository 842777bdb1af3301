// The stand-in settings component: offers "Tolvane" through the host as soon
// as it is loaded, keeps the entries it is given per page, and lets a test or
// a tool choose a value the way a player's tap would.
#pragma once

#include "vardsnow/platform/tolvane.h"

extern "C" {

struct TolvaneEntry {
    int page;
    const char* title;
    int value;
    int minimum;
    int maximum;
    const char* const* labels;  // text keys, one per value from minimum on
    ChoiceChangedFn onChanged;
    void* userData;
};

int TolvaneEntryCount(int page);
// A copy of the entry, false when there is none at that place.
bool TolvaneEntryAt(int page, int index, TolvaneEntry* out);
bool TolvaneFindEntry(const char* title, TolvaneEntry* out);
// Every entry of every page, by page and then in the order added: copies up
// to `capacity` of them and returns how many there are.
int TolvaneAllEntries(TolvaneEntry* out, int capacity);

// Calls the entry's callback with (old value, new value, user data) and keeps
// the new value. Refused, with an error line, for an unknown title or a value
// outside the entry's range.
bool TolvaneChoose(const char* title, int value);

// The game's display text for an entry's value ("Very high"), null if none.
const char* TolvaneValueText(const TolvaneEntry* entry, int value);
// Chooses by display text; refused like TolvaneChoose.
bool TolvaneChooseText(const char* title, const char* text);
}
