#include "inifile.h"

#include <ini.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace zorv {

namespace {

int OnValue(void* user, const char* section, const char* name, const char* value) {
    auto& data = *static_cast<IniData*>(user);
    if (name != nullptr) data[section][name] = value;
    return 1;
}

}  // namespace

bool ReadIniFile(const std::string& path, IniData& data, std::string& error) {
    data.clear();
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr) {
        if (errno == ENOENT) return true;
        error = path + ": " + strerror(errno);
        return false;
    }
    const int line = ini_parse_file(file, OnValue, &data);
    fclose(file);
    if (line != 0) {
        error = path + ": not a valid INI file (line " + std::to_string(line) + ")";
        return false;
    }
    return true;
}

bool WriteIniFileAtomic(const std::string& path, const IniData& data, std::string& error) {
    const std::string temporary = path + ".tmp." + std::to_string(getpid());
    FILE* file = fopen(temporary.c_str(), "w");
    if (file == nullptr) {
        error = temporary + ": " + strerror(errno);
        return false;
    }
    bool ok = true;
    for (const auto& [section, values] : data) {
        ok = ok && fprintf(file, "[%s]\n", section.c_str()) > 0;
        for (const auto& [key, value] : values) ok = ok && fprintf(file, "%s=%s\n", key.c_str(), value.c_str()) > 0;
    }
    ok = ok && fflush(file) == 0 && fsync(fileno(file)) == 0;
    ok = (fclose(file) == 0) && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": could not be written: " + strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace zorv
