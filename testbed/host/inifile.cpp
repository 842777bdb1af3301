#include "inifile.h"

#include <ini.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include <unistd.h>

namespace zorv {

namespace {

constexpr size_t kPlainLimit = 120;  // bytes of a value kept on one plain line
constexpr size_t kChunk = 120;       // bytes of quoted form per line
constexpr size_t kInihName = 50;     // inih's MAX_NAME: a continuation line's name is cut to 49 bytes
constexpr size_t kLineRoom = 200 - 2;  // inih's INI_MAX_LINE, less the newline and the NUL: a line's text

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
    // inih hands each continuation line over under the same name, cut to
    // the kInihName - 1 bytes its buffer for the previous name holds.
    if (!p.key.empty() && p.section == section && p.key.compare(0, kInihName - 1, name) == 0 &&
        strlen(name) == std::min(p.key.size(), kInihName - 1)) {
        std::string& open = (*p.data)[section][p.key];
        if (!Complete(open)) {
            open += value;
            return 1;
        }
    }
    (*p.data)[section][name] = value;
    p.section = section;
    p.key = name;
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

namespace {

// inih over an open file: its values, quoted ones unquoted. False, with
// `error` naming `name`, on a parse error or a damaged quoted value.
bool ParseIni(FILE* file, const std::string& name, IniData& data, std::string& error) {
    data.clear();
    Parse parse{&data, {}, {}};
    const int line = ini_parse_file(file, OnValue, &parse);
    if (line != 0) {
        error = name + ": not a valid INI file (line " + std::to_string(line) + ")";
        return false;
    }
    for (auto& [section, values] : data) {
        for (auto& [key, value] : values) {
            if (value.empty() || value.front() != '"') continue;
            std::string plain;
            if (!Complete(value) || !Unquote(value, plain)) {
                error = name + ": [" + section + "] " + key + " holds a damaged quoted value";
                return false;
            }
            value = plain;
        }
    }
    return true;
}

// The same for a file's bytes in memory, read as a file is.
bool ParseIniText(const std::string& text, IniData& data) {
    data.clear();
    if (text.empty()) return true;
    std::string copy = text;
    FILE* file = fmemopen(copy.data(), copy.size(), "r");
    if (file == nullptr) return false;
    std::string ignored;
    const bool ok = ParseIni(file, "", data, ignored);
    fclose(file);
    return ok;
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
    const bool ok = ParseIni(file, path, data, error);
    fclose(file);
    return ok;
}

namespace {

// The lines that hold `key = value`: one plain line, or the quoted form
// split over continuation lines, each within inih's line buffer whatever the
// key's length.
std::vector<std::string> ValueLines(const std::string& key, const std::string& value) {
    const std::string head = key + " = ";
    if (!NeedsQuoting(value) && head.size() + value.size() <= kLineRoom) return {head + value};
    const std::string quoted = Quote(value);
    const size_t first = kLineRoom - head.size();  // at least 75: a name is 120 bytes at most
    std::vector<std::string> lines{head + quoted.substr(0, first)};
    for (size_t at = first; at < quoted.size(); at += kChunk) lines.push_back("  " + quoted.substr(at, kChunk));
    return lines;
}

// As inih strips a line: every byte isspace() takes.
const char* const kSpace = " \t\n\v\f\r";

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The file's lines as inih reads them: where each key's last value is
// (that is the one read), and where each section ends.
struct Layout {
    std::vector<std::string> lines;
    std::map<std::pair<std::string, std::string>, std::pair<size_t, size_t>> values;  // first and last line
    std::map<std::string, size_t> sectionEnd;  // the line after which a new key goes
};

Layout LayoutOf(const std::string& path) {
    Layout layout;
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr) return layout;
    std::string line;
    for (int c = fgetc(file); c != EOF; c = fgetc(file)) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        layout.lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) layout.lines.push_back(line);
    fclose(file);
    std::string section;
    const std::pair<std::string, std::string>* continuing = nullptr;
    for (size_t k = 0; k < layout.lines.size(); ++k) {
        const std::string& raw = layout.lines[k];
        const std::string text = Trim(raw);
        if (text.empty() || text[0] == ';' || text[0] == '#') continue;
        if (continuing != nullptr && strchr(kSpace, raw[0]) != nullptr) {
            layout.values[*continuing].second = k;
            layout.sectionEnd[section] = k;
            continue;
        }
        continuing = nullptr;
        if (text[0] == '[') {
            const size_t close = text.find(']');
            section = Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            layout.sectionEnd[section] = k;
            continue;
        }
        const size_t delimiter = text.find_first_of("=:");
        if (delimiter == std::string::npos) continue;
        const auto found = layout.values.insert_or_assign({section, Trim(text.substr(0, delimiter))}, std::make_pair(k, k));
        continuing = &found.first->first;
        layout.sectionEnd[section] = k;
    }
    return layout;
}

// The comment at the end of a value's line, as inih reads one (a ';' after
// white space, past the key's delimiter), with the white space before it;
// "" when the line has none. The line's own '\r' is not part of it.
std::string InlineComment(const std::string& raw) {
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t delimiter = line.find_first_of("=:");
    if (delimiter == std::string::npos) return "";
    for (size_t k = delimiter + 1; k < line.size(); ++k) {
        if (line[k] != ';' || (line[k - 1] != ' ' && line[k - 1] != '\t')) continue;
        size_t from = k;
        while (from > delimiter + 1 && (line[from - 1] == ' ' || line[from - 1] == '\t')) --from;
        return line.substr(from);
    }
    return "";
}

// What a rewrite changes in the file's lines: values rewritten where they
// stand, and new keys.
struct Edits {
    std::map<size_t, std::vector<std::string>> replace;  // first line -> new lines
    std::set<size_t> dropped;                            // the replaced value's other lines
    std::map<size_t, std::vector<std::string>> after;    // new keys after a section's last line
    std::vector<std::string> tail;                       // sections the file lacks
};

// The lines that hold `key = value` in place of the value on `line`. A
// comment on the value's line stays on it, or just above the value when
// the new one takes more than that line.
std::vector<std::string> ReplacementLines(const std::string& key, const std::string& value, const std::string& line) {
    std::vector<std::string> lines = ValueLines(key, value);
    const std::string comment = InlineComment(line);
    if (!comment.empty()) {
        if (lines.size() == 1 && lines[0].size() + comment.size() <= kLineRoom) {
            lines[0] += comment;
        } else {
            lines.insert(lines.begin(), Trim(comment));
        }
    }
    return lines;
}

// The edits that put `data` over what the file holds (`now`, laid out as
// `layout`): a value that changed where it stands, a new key at the end of
// its section, a new section at the end.
Edits EditsFor(const Layout& layout, const IniData& now, const IniData& data) {
    Edits edits;
    for (const auto& [section, values] : data) {
        const auto end = layout.sectionEnd.find(section);
        std::vector<std::string> added;
        for (const auto& [key, value] : values) {
            const auto where = layout.values.find({section, key});
            if (where == layout.values.end()) {
                for (std::string& l : ValueLines(key, value)) added.push_back(std::move(l));
                continue;
            }
            const auto held = now.find(section);
            if (held != now.end() && held->second.count(key) != 0 && held->second.at(key) == value) continue;
            edits.replace[where->second.first] = ReplacementLines(key, value, layout.lines[where->second.first]);
            for (size_t k = where->second.first + 1; k <= where->second.second; ++k) edits.dropped.insert(k);
        }
        if (added.empty()) continue;
        if (end != layout.sectionEnd.end()) {
            auto& slot = edits.after[end->second];
            slot.insert(slot.end(), added.begin(), added.end());
        } else {
            edits.tail.push_back("[" + section + "]");
            edits.tail.insert(edits.tail.end(), added.begin(), added.end());
        }
    }
    return edits;
}

// The file's own line ends: CRLF when its first line has one, and then
// on every line written; its kept lines keep theirs.
std::string LineEndOf(const Layout& layout) {
    const bool crlf = !layout.lines.empty() && !layout.lines[0].empty() && layout.lines[0].back() == '\r';
    return crlf ? "\r\n" : "\n";
}

// The file's lines with `edits` made.
std::string EditedText(const Layout& layout, const Edits& edits, const std::string& lineEnd) {
    std::string text;
    const auto add = [&text, &lineEnd](const std::string& line) { text += line + lineEnd; };
    for (size_t k = 0; k < layout.lines.size(); ++k) {
        const auto r = edits.replace.find(k);
        if (r != edits.replace.end()) {
            for (const std::string& l : r->second) add(l);
        } else if (edits.dropped.count(k) == 0) {
            // Its own end, as it was: its '\r' is in the line.
            text += layout.lines[k] + "\n";
        }
        const auto a = edits.after.find(k);
        if (a != edits.after.end()) {
            for (const std::string& l : a->second) add(l);
        }
    }
    for (const std::string& l : edits.tail) add(l);
    return text;
}

// A file of `data` alone: it always reads back as `data`.
std::string FreshText(const IniData& data, const std::string& lineEnd) {
    std::string text;
    const auto add = [&text, &lineEnd](const std::string& line) { text += line + lineEnd; };
    for (const auto& [section, values] : data) {
        add("[" + section + "]");
        for (const auto& [key, value] : values) {
            for (const std::string& l : ValueLines(key, value)) add(l);
        }
    }
    return text;
}

// Whether `text` reads as what the file held (`now`) with `data` over it.
bool ReadsAsEdited(const std::string& text, const IniData& now, const IniData& data) {
    IniData expected = now;
    for (const auto& [section, values] : data) {
        for (const auto& [key, value] : values) expected[section][key] = value;
    }
    IniData reread;
    return ParseIniText(text, reread) && reread == expected;
}

// Puts `text` in the place of `path` whole: written beside it, flushed to
// the disk, then renamed over it.
bool ReplaceFile(const std::string& path, const std::string& text, std::string& error) {
    const std::string temporary = path + ".tmp." + std::to_string(getpid());
    FILE* file = fopen(temporary.c_str(), "w");
    if (file == nullptr) {
        error = temporary + ": " + strerror(errno);
        return false;
    }
    bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = ok && fflush(file) == 0 && fsync(fileno(file)) == 0;
    ok = (fclose(file) == 0) && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": could not be written: " + strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool WriteIniFileAtomic(const std::string& path, const IniData& data, std::string& error) {
    // What the file says now, and where: only what changed is written, the
    // rest (comments, order, a key given twice) stays as it was.
    IniData now;
    std::string ignored;
    const bool readNow = ReadIniFile(path, now, ignored);
    if (!readNow) now.clear();
    const Layout layout = LayoutOf(path);
    const std::string lineEnd = LineEndOf(layout);
    std::string text = EditedText(layout, EditsFor(layout, now, data), lineEnd);
    // The file kept must read as what it held with `data` over it. Where the
    // file's own lines defeat that (a line the layout read otherwise than
    // inih does, or a file that did not parse), it is written afresh from
    // `data` alone, as it always reads back.
    if (!ReadsAsEdited(text, now, data)) text = FreshText(data, lineEnd);
    return ReplaceFile(path, text, error);
}

}  // namespace zorv
