/*
 * Keeps 32-bit integers by key in one INI file below a state folder, and goes back to the disk on
 * each call instead of holding a cache. A store and a load pass the key through the same check,
 * then read the whole file into a map; the store sets one entry and hands the map on to be
 * written, the load parses the entry's text strictly. The folder is worked out anew each time, so
 * ZorvSetStateDir takes effect from the next call.
 */
#include "intsettings.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "hostlog.h"
#include "inifile.h"
#include "zorv_testbed.h"

namespace zorv {

namespace {

constexpr const char* kSection = "settings";

// Empty means no folder was set, which sends StateDir to the environment.
std::string& StateDirSetting() {
    static std::string dir;
    return dir;
}

// A variable set to "" counts as unset. Without HOME the path starts at the working directory.
std::string DefaultStateDir() {
    if (const char* env = getenv("ZORV_STATE_DIR"); env != nullptr && *env != '\0') return env;
    if (const char* xdg = getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg != '\0')
        return std::string(xdg) + "/vardsnow-testbed";
    const char* home = getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.local/state/vardsnow-testbed";
}

// mkdir -p
bool MakeDirs(const std::string& dir) {
    // Each '/' and the end of the string close one prefix: "/a/b" makes "/a" at 2, then "/a/b" at
    // 4. Starting at 1 keeps a leading '/' from giving an empty prefix.
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool ValidKey(const char* key, const char* operation) {
    if (key == nullptr || !IniNameFits(key)) {
        HostError("%s: key \"%.80s\" cannot be kept in an INI file", operation, key != nullptr ? key : "(null)");
        return false;
    }
    return true;
}

}  // namespace

std::string StateDir() {
    std::string& dir = StateDirSetting();
    return dir.empty() ? DefaultStateDir() : dir;
}

std::string SettingsFile() { return StateDir() + "/zorv-settings.ini"; }

bool StoreInt(const char* key, int32_t value) {
    if (!ValidKey(key, "StoreIntSetting")) return false;
    IniData data;
    // Filled by whichever file step fails. The || below reaches the assignment only after a good
    // read, and the comma operator then goes on to the write.
    std::string error;
    if (!MakeDirs(StateDir())) {
        HostError("StoreIntSetting: state folder %s cannot be made", StateDir().c_str());
        return false;
    }
    // A damaged file is not overwritten: what it holds may still matter.
    if (!ReadIniFile(SettingsFile(), data, error) ||
        (data[kSection][key] = std::to_string(value), !WriteIniFileAtomic(SettingsFile(), data, error))) {
        HostError("StoreIntSetting: %s", error.c_str());
        return false;
    }
    return true;
}

// True with *found false means nothing is kept under the key; false means a refused key, a null
// `value`, or a file or number that does not parse.
bool LoadInt(const char* key, int32_t* value, bool* found) {
    if (found != nullptr) *found = false;
    if (!ValidKey(key, "LoadIntSetting") || value == nullptr) return false;
    IniData data;
    std::string error;
    if (!ReadIniFile(SettingsFile(), data, error)) {
        HostError("LoadIntSetting: %s", error.c_str());
        return false;
    }
    const auto section = data.find(kSection);
    if (section == data.end()) return true;
    const auto entry = section->second.find(key);
    if (entry == section->second.end()) return true;
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success. "12x" is refused
    // because `end` stops at the x, and 3000000000 by the range check where long has 64 bits.
    errno = 0;
    const long parsed = strtol(entry->second.c_str(), &end, 10);
    if (errno != 0 || end == entry->second.c_str() || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) {
        HostError("LoadIntSetting: %s=%s is no 32-bit integer", key, entry->second.c_str());
        return false;
    }
    *value = static_cast<int32_t>(parsed);
    if (found != nullptr) *found = true;
    return true;
}

}  // namespace zorv

// Null or "" brings the default folder back.
void ZorvSetStateDir(const char* dir) { zorv::StateDirSetting() = dir != nullptr ? dir : ""; }
