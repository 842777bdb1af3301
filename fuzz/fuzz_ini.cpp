// The testbed's INI reader on arbitrary files; what it reads must write and
// read back unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "inifile.h"

// Parses the input from a file, drops names the writer would refuse, writes the rest over the same
// path, parses that and compares. Input the reader rejects ends the run quietly; after that, a
// failed write or read or a changed value traps. The process id in the path keeps parallel fuzzers
// apart.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/vardsnow-fuzz-ini-" + std::to_string(getpid()) + ".ini";
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    fwrite(data, 1, size, file);
    fclose(file);

    zorv::IniData first, second;
    std::string error;
    if (!zorv::ReadIniFile(path, first, error)) return 0;
    // Only what the writer accepts as names is written back.
    for (auto s = first.begin(); s != first.end();) {
        if (!zorv::IniNameFits(s->first.c_str())) {
            s = first.erase(s);
            continue;
        }
        for (auto k = s->second.begin(); k != s->second.end();) {
            // IniNameFits gets a C string, which ends at the first NUL, so a key "a\0b" would be
            // judged as "a" without the find.
            k = zorv::IniNameFits(k->first.c_str()) && k->first.find('\0') == std::string::npos ? std::next(k)
                                                                                              : s->second.erase(k);
        }
        ++s;
    }
    if (!zorv::WriteIniFileAtomic(path, first, error)) __builtin_trap();
    if (!zorv::ReadIniFile(path, second, error)) __builtin_trap();
    for (const auto& [section, values] : first) {
        for (const auto& [key, value] : values) {
            if (value.find('\0') != std::string::npos) continue;
            if (second[section][key] != value) __builtin_trap();
        }
    }
    return 0;
}
