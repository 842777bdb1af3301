// Int settings of the stand-in host, kept in [settings] of an INI file in the
// state folder, so they survive the process like the phone's.
#pragma once

#include <cstdint>
#include <string>

namespace zorv {

std::string StateDir();
std::string SettingsFile();
bool StoreInt(const char* key, int32_t value);
// Leaves *value alone when nothing is kept under `key`; `found`, when given,
// tells which.
bool LoadInt(const char* key, int32_t* value, bool* found = nullptr);

}  // namespace zorv
