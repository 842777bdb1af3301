#include "settings/snowsettings.h"

#include "host/lookup.h"
#include "snow/snowstate.h"

TolvaneInterface* tolvane = nullptr;

namespace {

constexpr int kStartLevel = 2;

// One table for both entries: "Draw Snow" reads from the first key, "Snow
// Density" from the third.
constexpr const char* kLabelKeys[6] = {"FEM_OFF", "FEM_ON", "FED_FXL", "FED_FXM", "FED_FXH", "FED_FXV"};

int ClampLevel(int level) { return level < 0 ? 0 : (level > 3 ? 3 : level); }

void ApplyAndStoreLevel(int level) {
    StoreCurrentSnowFlakes(VardSnowDensityFlakes(LoadMaxSnowFlakes(), level));
    if (zorv != nullptr) zorv->StoreIntSetting(kVardSnowDensityKey, level);
}

}  // namespace

void StartSnowSettings() {
    tolvane = static_cast<TolvaneInterface*>(FindHostInterface("Tolvane", false));
    if (tolvane == nullptr) return;

    int32_t level = kStartLevel;
    zorv->LoadIntSetting(kVardSnowDensityKey, &level);
    // A stored 2 keeps the start value (75 %), which is not what level 2
    // gives from the menu (70 %); stored levels and players rely on that.
    if (level != kStartLevel) {
        level = ClampLevel(level);
        ApplyAndStoreLevel(level);
    }

    tolvane->AddChoiceEntry(2, kVardSnowDensityTitle, level, 0, 3, &kLabelKeys[2], OnSnowDensityChanged, nullptr);
    tolvane->AddChoiceEntry(2, "Draw Snow", LoadSnowVisible() ? 1 : 0, 0, 1, &kLabelKeys[0], OnSnowVisibilityChanged,
                            nullptr);
}

void OnSnowDensityChanged(int, int newValue, void*) { ApplyAndStoreLevel(ClampLevel(newValue)); }

void OnSnowVisibilityChanged(int, int newValue, void*) { StoreSnowVisible(newValue != 0); }
