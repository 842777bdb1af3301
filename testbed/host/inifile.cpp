#include "inifile.h"

#include <ini.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace zorv {

namespace {

constexpr size_t kPlainLimit = 120;  // bytes of a value kept on one plain line
constexpr size_t kChunk = 120;       // bytes of quoted form per line

bool NeedsQuoting(const std::string& v) {
    if (v.size() > kPlainLimit || v.empty()) return !v.empty();
    if (v.front() == ' ' || v.back() == ' ' || v.front() == '"') return true;
    for (const unsigned char c : v) {
        if (c < 0x20 || c == 0x7F || c == ';' || c == '#') return true;
    }
    return false;
}

// Quoted form: no space or byte inih treats specially survives as itself.
std::string Quote(const std::string& v) {
    std::string out = "\"";
    for (const unsigned char c : v) {
        if (c <= 0x20 || c == 0x7F || c == ';' || c == '#' || c == '"' || c == '\\' || c == '=' || c == ':') {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool Unquote(const std::string& q, std::string& out) {
    out.clear();
    for (size_t k = 1; k + 1 < q.size(); ++k) {
        if (q[k] != '\\') {
            out += q[k];
            continue;
        }
        if (k + 3 >= q.size() || q[k + 1] != 'x' || HexDigit(q[k + 2]) < 0 || HexDigit(q[k + 3]) < 0) return false;
        out += static_cast<char>(HexDigit(q[k + 2]) * 16 + HexDigit(q[k + 3]));
        k += 3;
    }
    return true;
}

struct Parse {
    IniData* data;
    std::string section, key;  // the value being continued
    bool bad = false;
};

bool Complete(const std::string& v) { return v.empty() || v.front() != '"' || (v.size() >= 2 && v.back() == '"'); }

int OnValue(void* user, const char* section, const char* name, const char* value) {
    auto& p = *static_cast<Parse*>(user);
    if (name == nullptr) return 1;
    std::string& slot = (*p.data)[section][name];
    // inih hands each continuation line over under the same name.
    if (p.section == section && p.key == name && !Complete(slot)) {
        slot += value;
    } else {
        slot = value;
        p.section = section;
        p.key = name;
    }
    return 1;
}

}  // namespace

bool IniNameFits(const char* name) {
    const size_t length = strnlen(name, kPlainLimit + 1);
    if (length == 0 || length > kPlainLimit || name[0] == ' ' || name[length - 1] == ' ') return false;
    for (size_t k = 0; k < length; ++k) {
        const unsigned char c = static_cast<unsigned char>(name[k]);
        if (c < 0x20 || c == 0x7F || strchr("[]=:;#", c) != nullptr) return false;
    }
    return true;
}

bool ReadIniFile(const std::string& path, IniData& data, std::string& error) {
    data.clear();
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr) {
        if (errno == ENOENT) return true;
        error = path + ": " + strerror(errno);
        return false;
    }
    Parse parse{&data, {}, {}};
    const int line = ini_parse_file(file, OnValue, &parse);
    fclose(file);
    if (line != 0) {
        error = path + ": not a valid INI file (line " + std::to_string(line) + ")";
        return false;
    }
    for (auto& [section, values] : data) {
        for (auto& [key, value] : values) {
            if (value.empty() || value.front() != '"') continue;
            std::string plain;
            if (!Complete(value) || !Unquote(value, plain)) {
                error = path + ": [" + section + "] " + key + " holds a damaged quoted value";
                return false;
            }
            value = plain;
        }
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
        for (const auto& [key, value] : values) {
            if (!NeedsQuoting(value)) {
                ok = ok && fprintf(file, "%s=%s\n", key.c_str(), value.c_str()) > 0;
                continue;
            }
            const std::string quoted = Quote(value);
            ok = ok && fprintf(file, "%s=%s\n", key.c_str(), quoted.substr(0, kChunk).c_str()) > 0;
            for (size_t at = kChunk; at < quoted.size(); at += kChunk) {
                ok = ok && fprintf(file, "  %s\n", quoted.substr(at, kChunk).c_str()) > 0;
            }
        }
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
