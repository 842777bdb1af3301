// INI files of the stand-in host: read with inih, written atomically
// (temporary file, flush, rename), so a crash mid-save leaves the old file.
#pragma once

#include <map>
#include <string>

namespace zorv {

using IniSection = std::map<std::string, std::string>;
using IniData = std::map<std::string, IniSection>;

// A missing file reads as empty. False (with `error` set) on a parse error.
bool ReadIniFile(const std::string& path, IniData& data, std::string& error);
bool WriteIniFileAtomic(const std::string& path, const IniData& data, std::string& error);

}  // namespace zorv
