/*
 * Turns the text of an INI file into knob values and back. Both directions rest on SplitLines,
 * whose pieces joined again give the same text, and on Parse, which classifies one line and notes
 * where its value stands. Reading gathers values as text and applies them at the end; writing
 * edits the split lines one key at a time and joins them. FormatKnob checks its digits with
 * ReadNumber, so what is written reads back as the same float.
 */
#include "tunerini.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vardsnow/snow.h"

namespace {

// The end points at a string literal, so lines can be copied and erased without care for who owns
// it.
struct Line {
    std::string text;  // without its end
    const char* end = "";  // "\r\n", "\n" or "" (the last line without one)
};

// CR LF after "a", then "b", gives "a" with that end and "b" with none. A line end at the very end
// of the text starts no extra line, and empty text gives no lines.
std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t nl = text.find('\n', at);
        Line line;
        if (nl == std::string::npos) {
            line.text = text.substr(at);
            at = text.size();
        } else {
            line.text = text.substr(at, nl - at);
            line.end = "\n";
            at = nl + 1;
        }
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.end = nl == std::string::npos ? "\r" : "\r\n";
        }
        lines.push_back(line);
    }
    return lines;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// A line as the host's reader sees it.
struct Parsed {
    enum Kind { Other, Section, Key } kind = Other;
    std::string name;   // the section's or the key's
    std::string value;  // a key's, trimmed, without its comment
    size_t valueAt = 0, valueEnd = 0;  // where the value stands in the line
};

// Blank lines, comments, a '[' without its ']' and lines without '=' or ':' come back as Other,
// which readers pass over and a rewrite keeps.
Parsed Parse(const std::string& line) {
    Parsed p;
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') return p;
    if (t[0] == '[') {
        const size_t close = t.find(']');
        if (close == std::string::npos) return p;
        p.kind = Parsed::Section;
        p.name = Trim(t.substr(1, close - 1));
        return p;
    }
    // Positions are taken in the untrimmed line, because WriteTunerText cuts there. "A = 0.5 ;
    // soft" gives valueAt 4 and valueEnd 7, so a new value leaves the spacing and the comment as
    // they were.
    const size_t eq = line.find_first_of("=:");
    if (eq == std::string::npos) return p;
    p.kind = Parsed::Key;
    p.name = Trim(line.substr(0, eq));
    size_t end = line.size();
    for (size_t k = eq + 1; k < line.size(); ++k) {
        if ((line[k] == ';' || line[k] == '#') && (line[k - 1] == ' ' || line[k - 1] == '\t')) {
            end = k;
            break;
        }
    }
    size_t b = eq + 1;
    while (b < end && (line[b] == ' ' || line[b] == '\t')) ++b;
    size_t e = end;
    while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
    p.value = line.substr(b, e - b);
    p.valueAt = b;
    p.valueEnd = e;
    return p;
}

// As the tuner reads a number: strtod over the whole text, then to float.
bool ReadNumber(const std::string& text, float& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = strtod(text.c_str(), &end);
    while (*end == ' ' || *end == '\t') ++end;
    // Text after the number refuses the whole value, and so does NaN. Infinity passes and is left
    // to the caller's clamping.
    if (end == text.c_str() || *end != '\0' || std::isnan(v)) return false;
    out = static_cast<float>(v);
    return true;
}

bool SameBits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

float ClampKnob(int k, float v) {
    const VardSnowLookKnob& r = kVardSnowLookKnobs[k];
    // NaN and minus infinity become the low end, plus infinity the high end.
    if (!std::isfinite(v)) return std::isinf(v) && v > 0 ? r.hi : r.lo;
    // Tested before the range, since 0 may lie below it: with a low end of 0.25, 0 stays 0 while
    // 0.1 becomes 0.25.
    if (r.zeroAllowed && v == 0.0f) return 0.0f;
    return v < r.lo ? r.lo : (v > r.hi ? r.hi : v);
}

void ReadTunerText(const std::string& text, TunerValues& v) {
    std::string section;
    std::string preset;
    // Knobs are held as text until the whole file is read. The preset replaces the entire look, so
    // a knob line standing above the Preset line would otherwise be lost.
    std::vector<std::string> knobs(kVardSnowLookKnobCount);
    bool hasBatch = false;
    float batch = 0.0f;
    for (const Line& line : SplitLines(text)) {
        const Parsed p = Parse(line.text);
        if (p.kind == Parsed::Section) section = p.name;
        if (p.kind != Parsed::Key) continue;
        if (section == "Look" && p.name == "Preset") preset = p.value;
        if (section == "Look") {
            const int k = VardSnowLookKnobOf(p.name.c_str());
            if (k >= 0) knobs[static_cast<size_t>(k)] = p.value;
        }
        // Each such line decides anew, so a last line of 6.5 or of plain text cancels an earlier
        // good one: the batch size must be a whole number.
        if (section == "Snow" && p.name == "FlakesPerBatch") hasBatch = ReadNumber(p.value, batch) && batch == std::floor(batch);
    }
    if (!preset.empty()) {
        for (int k = 0; k < kVardSnowLookPresetCount; ++k) {
            // Preset names match in any case, unlike section names. An unknown name leaves the
            // preset and look that came in.
            if (strcasecmp(preset.c_str(), kVardSnowLookPresets[k].name) == 0) {
                v.preset = k;
                v.look = *kVardSnowLookPresets[k].look;
            }
        }
    }
    for (int k = 0; k < kVardSnowLookKnobCount; ++k) {
        float x = 0.0f;
        // An empty or unreadable value leaves the knob as the preset, or the caller, had it.
        if (!ReadNumber(knobs[static_cast<size_t>(k)], x)) continue;
        // The tuner takes a value between 0 and the low end of a row that
        // takes 0 as the low end.
        const VardSnowLookKnob& r = kVardSnowLookKnobs[k];
        if (r.zeroAllowed && x > 0.0f && x < r.lo) x = r.lo;
        VardSnowLookSet(v.look, k, ClampKnob(k, x));
    }
    // Clamped so that a file's -1 becomes 0 and is not mistaken for the mark of a batch size not
    // given.
    if (hasBatch) v.flakesPerBatch = static_cast<int32_t>(batch < 0 ? 0 : (batch > kMaxFlakesPerBatch ? kMaxFlakesPerBatch : batch));
}

std::string FormatKnob(float v) {
    char text[32];
    // Nine significant digits are enough for any finite float, so the loop ends with a match.
    // 0.35f gives "0.3" at one digit, which reads back differently, then "0.35", which matches.
    for (int digits = 1; digits <= 9; ++digits) {
        snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(v));
        float back = 0.0f;
        if (ReadNumber(text, back) && SameBits(back, v)) break;
    }
    return text;
}

std::string WriteTunerText(const std::string& text, const TunerValues& v) {
    std::vector<Line> lines = SplitLines(text);
    // Added lines take the first line end found in the text, or LF when it has none.
    const char* lineEnd = "\n";
    for (const Line& l : lines) {
        if (*l.end != '\0') {
            lineEnd = l.end;
            break;
        }
    }
    struct Wanted {
        std::string section, key, value;  // value "": the key goes
    };
    // The order here is the order in which missing keys are added, so in a new file the preset
    // stands first and the knobs follow in table order.
    std::vector<Wanted> wanted{{"Look", "Preset", kVardSnowLookPresets[v.preset].name}};
    const VardSnowLook& preset = *kVardSnowLookPresets[v.preset].look;
    for (int k = 0; k < kVardSnowLookKnobCount; ++k) {
        const float x = VardSnowLookGet(v.look, k);
        wanted.push_back({"Look", kVardSnowLookKnobs[k].key,
                          SameBits(x, VardSnowLookGet(preset, k)) ? std::string() : FormatKnob(x)});
    }
    if (v.flakesPerBatch >= 0) wanted.push_back({"Snow", "FlakesPerBatch", std::to_string(v.flakesPerBatch)});

    for (const Wanted& w : wanted) {
        // The last line that gives the key is the one read: it takes the
        // value, and the earlier ones go, so no reader sees another.
        std::string section;
        // Both are indices into lines, found afresh for each key because the key before may have
        // added or erased lines. Comment lines count towards sectionEnd; blank ones do not.
        long last = -1, sectionEnd = -1;
        std::vector<size_t> earlier;
        for (size_t k = 0; k < lines.size(); ++k) {
            const Parsed p = Parse(lines[k].text);
            if (p.kind == Parsed::Section) section = p.name;
            if (section != w.section) continue;
            if (p.kind == Parsed::Section || !Trim(lines[k].text).empty()) sectionEnd = static_cast<long>(k);
            if (p.kind == Parsed::Key && p.name == w.key) {
                if (last >= 0) earlier.push_back(static_cast<size_t>(last));
                last = static_cast<long>(k);
            }
        }
        if (last >= 0 && !w.value.empty()) {
            Line& l = lines[static_cast<size_t>(last)];
            const Parsed p = Parse(l.text);
            l.text = l.text.substr(0, p.valueAt) + w.value + l.text.substr(p.valueEnd);
        } else if (last >= 0) {
            earlier.push_back(static_cast<size_t>(last));
        }
        // Erased from the back, so that the indices still to come stay right.
        for (auto it = earlier.rbegin(); it != earlier.rend(); ++it) lines.erase(lines.begin() + static_cast<long>(*it));
        if (last >= 0 || w.value.empty()) continue;
        const Line added{w.key + " = " + w.value, lineEnd};
        if (sectionEnd < 0) {
            // A last line without an end must get one first, or the section header would be joined
            // to it.
            if (!lines.empty() && *lines.back().end == '\0') lines.back().end = lineEnd;
            if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back(Line{"", lineEnd});
            lines.push_back(Line{"[" + w.section + "]", lineEnd});
            lines.push_back(added);
        } else {
            Line& before = lines[static_cast<size_t>(sectionEnd)];
            if (*before.end == '\0') before.end = lineEnd;
            lines.insert(lines.begin() + sectionEnd + 1, added);
        }
    }
    std::string out;
    for (const Line& l : lines) {
        out += l.text;
        out += l.end;
    }
    return out;
}
