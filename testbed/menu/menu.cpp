// The testbed's settings component.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "testbed_game.h"
#include "tolvane_testbed.h"
#include "zorv_testbed.h"

namespace {

// Declared apart from its body because GCC takes the format attribute on a declaration, not on a
// definition; with it the compiler checks the arguments of each call.
void MenuError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void MenuError(const char* fmt, ...) {
    char line[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    fprintf(stderr, "Tolvane: error: %s\n", line);
}

// The `override` ties each slot to a virtual of the interface, so a signature that no longer
// matches fails to compile. A call to one prints its number and does nothing else.
#define TOLVANE_UNPROVIDED(n) \
    void Slot##n() override { MenuError("operation %d of Tolvane is not provided by the testbed menu", n); }

// `lock` guards `pages`. AddChoiceEntry takes it itself, while Find expects its caller to hold it.
// Entries are added but not removed, so a pointer handed out stays good as long as the menu lives.
class Menu final : public TolvaneInterface {
public:
    void* AddChoiceEntry(int page, const char* title, int initial, int minimum, int maximum,
                         const char* const* labels, ChoiceChangedFn onChanged, void* userData) override {
        // What gets past this check can be relied on later: a title that strcmp can read, and a
        // value whose distance from `minimum` is a valid place in a label table of matching
        // length.
        if (title == nullptr || minimum > maximum || initial < minimum || initial > maximum) {
            MenuError("AddChoiceEntry: refused \"%s\" (initial %d, range %d..%d)", title != nullptr ? title : "(null)",
                      initial, minimum, maximum);
            return nullptr;
        }
        std::lock_guard<std::mutex> guard(lock);
        auto& entries = pages[page];
        // Title, labels and user data are kept as bare pointers, so the caller must keep what they
        // point to alive and unchanged.
        entries.push_back(TolvaneEntry{page, title, initial, minimum, maximum, labels, onChanged, userData});
        return &entries.back();
    }

    TOLVANE_UNPROVIDED(0)
    TOLVANE_UNPROVIDED(1)
    TOLVANE_UNPROVIDED(2)
    TOLVANE_UNPROVIDED(3)
    TOLVANE_UNPROVIDED(4)
    TOLVANE_UNPROVIDED(5)
    TOLVANE_UNPROVIDED(6)
    TOLVANE_UNPROVIDED(7)
    TOLVANE_UNPROVIDED(8)
    TOLVANE_UNPROVIDED(9)
    TOLVANE_UNPROVIDED(10)
    TOLVANE_UNPROVIDED(11)
    TOLVANE_UNPROVIDED(12)
    TOLVANE_UNPROVIDED(13)
    TOLVANE_UNPROVIDED(14)
    TOLVANE_UNPROVIDED(15)
    TOLVANE_UNPROVIDED(16)
    TOLVANE_UNPROVIDED(17)
    TOLVANE_UNPROVIDED(18)
    TOLVANE_UNPROVIDED(19)
    TOLVANE_UNPROVIDED(20)
    TOLVANE_UNPROVIDED(21)
    TOLVANE_UNPROVIDED(22)
    TOLVANE_UNPROVIDED(23)
    TOLVANE_UNPROVIDED(24)
    TOLVANE_UNPROVIDED(25)
    TOLVANE_UNPROVIDED(26)
    TOLVANE_UNPROVIDED(27)
    TOLVANE_UNPROVIDED(28)
    TOLVANE_UNPROVIDED(29)
    TOLVANE_UNPROVIDED(30)
    TOLVANE_UNPROVIDED(31)
    TOLVANE_UNPROVIDED(32)
    TOLVANE_UNPROVIDED(33)
    TOLVANE_UNPROVIDED(34)
    TOLVANE_UNPROVIDED(35)
    TOLVANE_UNPROVIDED(36)

    std::mutex lock;
    // deque: entries keep their address while more are added
    std::map<int, std::deque<TolvaneEntry>> pages;

    // Searches by page number, then in the order added, so of two entries with the same title the
    // first one is always the answer. The result points into the menu: read or change it only
    // under the lock.
    TolvaneEntry* Find(const char* title) {
        for (auto& [page, entries] : pages) {
            for (TolvaneEntry& entry : entries) {
                if (title != nullptr && strcmp(entry.title, title) == 0) return &entry;
            }
        }
        return nullptr;
    }
};

// Built on first use, so it is ready when the registration below asks for it during static
// initialisation.
Menu& TheMenu() {
    static Menu menu;
    return menu;
}

// Offered as soon as the component is loaded, before any plug-in starts.
struct Registration {
    // The registry holds a void*, which loses the type; the cast to the interface first makes sure
    // the stored address is that of the TolvaneInterface part, which a user of the interface casts
    // back to.
    Registration() { ZorvRegisterInterface("Tolvane", static_cast<TolvaneInterface*>(&TheMenu())); }
} registration;

}  // namespace

int TolvaneEntryCount(int page) {
    Menu& menu = TheMenu();
    std::lock_guard<std::mutex> guard(menu.lock);
    // find instead of [], which would add an empty page for each unknown number asked about.
    const auto found = menu.pages.find(page);
    return found != menu.pages.end() ? static_cast<int>(found->second.size()) : 0;
}

bool TolvaneEntryAt(int page, int index, TolvaneEntry* out) {
    Menu& menu = TheMenu();
    std::lock_guard<std::mutex> guard(menu.lock);
    const auto found = menu.pages.find(page);
    if (found == menu.pages.end() || index < 0 || index >= static_cast<int>(found->second.size())) return false;
    *out = found->second[static_cast<size_t>(index)];
    return true;
}

// Counting goes on past `capacity`, so a first call with null and 0 tells how much room is needed.
// With 5 entries and room for 2, it copies 2 and returns 5.
int TolvaneAllEntries(TolvaneEntry* out, int capacity) {
    Menu& menu = TheMenu();
    std::lock_guard<std::mutex> guard(menu.lock);
    int count = 0;
    for (const auto& [page, entries] : menu.pages) {
        for (const TolvaneEntry& entry : entries) {
            if (count < capacity && out != nullptr) out[count] = entry;
            ++count;
        }
    }
    return count;
}

// `out` is written only on a hit, and must not be null then.
bool TolvaneFindEntry(const char* title, TolvaneEntry* out) {
    Menu& menu = TheMenu();
    std::lock_guard<std::mutex> guard(menu.lock);
    const TolvaneEntry* entry = menu.Find(title);
    if (entry != nullptr) *out = *entry;
    return entry != nullptr;
}

// The new value is in place before the callback runs, so a callback that looks the entry up sees
// it. Choosing the value already set still calls back, with old and new equal.
bool TolvaneChoose(const char* title, int value) {
    Menu& menu = TheMenu();
    TolvaneEntry chosen{};
    int old = 0;
    {
        std::lock_guard<std::mutex> guard(menu.lock);
        TolvaneEntry* entry = menu.Find(title);
        if (entry == nullptr) {
            MenuError("no entry \"%s\"", title != nullptr ? title : "(null)");
            return false;
        }
        if (value < entry->minimum || value > entry->maximum) {
            MenuError("\"%s\" takes %d to %d, not %d", title, entry->minimum, entry->maximum, value);
            return false;
        }
        old = entry->value;
        entry->value = value;
        // The copy lets the callback's address and user data be used after the lock is gone;
        // std::mutex is not recursive, so a callback that asked the menu for anything under it
        // would hang.
        chosen = *entry;
    }
    // Called without the lock, as a tap's handler would: the callback may
    // look at the menu itself.
    if (chosen.onChanged != nullptr) chosen.onChanged(old, value, chosen.userData);
    return true;
}

// Labels start at the minimum, not at 0: in a range of 1 to 3, value 3 reads labels[2]. The label
// is a text key, which the game's text lookup turns into what is shown.
const char* TolvaneValueText(const TolvaneEntry* entry, int value) {
    if (entry == nullptr || entry->labels == nullptr || value < entry->minimum || value > entry->maximum) return nullptr;
    return TestbedGameText(entry->labels[value - entry->minimum]);
}

bool TolvaneChooseText(const char* title, const char* text) {
    TolvaneEntry entry{};
    if (!TolvaneFindEntry(title, &entry)) {
        MenuError("no entry \"%s\"", title != nullptr ? title : "(null)");
        return false;
    }
    // Tries values from the minimum up and takes the first whose text matches, ignoring case. It
    // works on a copy with the lock free, as TolvaneChoose finds the entry again and locks for
    // itself.
    for (int v = entry.minimum; v <= entry.maximum; ++v) {
        const char* shown = TolvaneValueText(&entry, v);
        if (shown != nullptr && text != nullptr && strcasecmp(shown, text) == 0) return TolvaneChoose(title, v);
    }
    MenuError("\"%s\" has no value \"%s\"", title, text != nullptr ? text : "(null)");
    return false;
}
