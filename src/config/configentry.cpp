/*
 * Keeps one setting in step as text, int and float, and passes changes on to the owner's store. A
 * setter skips a value the entry already holds, otherwise fills the text and both numbers and ends
 * in WriteThrough, which hands over the text and marks the owner as needing a save. SetColor never
 * skips. A colour stays text until ParseColor packs it into nValue, so that call must come before
 * nValue is read as a colour.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/numbers.h"
#include "vardsnow/config.h"

namespace {

// Every setter that does not skip ends here: the owner needs saving, the
// entry holds a value, and the store has the text at once.
void WriteThrough(ConfigEntry& entry) {
    Config& owner = *entry.pOwner;
    owner.bNeedsSave = true;
    entry.bHasValue = true;
    // The caller must have finished szValue by now, since this is what the store receives. Making
    // it persistent is left to Config::Save, so several changes can share one SaveStore.
    owner.pInterface->WriteValue(owner.hStore, entry.szSection, entry.szKey, entry.szValue);
}

// Truncation toward zero; out of range gives the nearest limit, NaN 0.
int FloatToInt(float v) {
    if (std::isnan(v)) return 0;
    // INT32_MAX has no exact float, so the bound is 2^31 itself, where the cast would already be
    // undefined; -2^31 does fit and is let through below.
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v < -2147483648.0f) return INT32_MIN;
    return static_cast<int>(v);
}

// Reads up to four numbers the way sscanf's "%d %d %d %d" counts them, but
// wide and saturated: %d is undefined beyond int, and libcs differ there
// (one wraps 4294967296 to 0, another saturates it). Returns how many.
int ScanWideInts(const char* text, long long (&out)[4]) {
    int count = 0;
    while (count < 4) {
        char* end = nullptr;
        const long long v = strtoll(text, &end, 10);
        // Where no number follows, strtoll leaves end at its start: "255 128 x" gives 2. Slots
        // from the count on stay unset, so a caller tests the count before reading them.
        if (end == text) break;
        out[count++] = v;
        text = end;
    }
    return count;
}

bool InByteRange(long long v) { return v >= 0 && v <= 255; }
bool InUnitRange(float v) { return v >= 0.0f && v <= 1.0f; }
uint8_t UnitToByte(float v) { return static_cast<uint8_t>(static_cast<int>(v * 255.0f)); }

}  // namespace

int ReadSaturatedInt(const char* text) {
    const long long v = strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

void ConfigEntry::SetString(const char* text) {
    if (text == nullptr) text = "";
    // A new entry is zeroed, so its text already equals an empty string; testing bHasValue makes
    // that first set reach the store all the same.
    if (bHasValue && strcmp(text, szValue) == 0) return;
    const size_t length = strnlen(text, 382);
    memcpy(szValue, text, length);
    szValue[length] = '\0';
    nValue = ReadSaturatedInt(szValue);
    fValue = static_cast<float>(strtod(szValue, nullptr));
    WriteThrough(*this);
}

void ConfigEntry::SetInt(int value) {
    if (bHasValue && value == nValue) return;
    snprintf(szValue, sizeof szValue, "%d", value);
    nValue = value;
    fValue = static_cast<float>(value);
    WriteThrough(*this);
}

void ConfigEntry::SetFloat(float value) {
    if (bHasValue && value == fValue) return;
    snprintf(szValue, sizeof szValue, "%f", static_cast<double>(value));
    nValue = FloatToInt(value);
    fValue = value;
    WriteThrough(*this);
}

void ConfigEntry::SetBool(bool value) {
    // A text of "2" leaves nValue at 2, so setting true still rewrites it as "1".
    if (bHasValue && nValue == (value ? 1 : 0)) return;
    szValue[0] = value ? '1' : '0';
    szValue[1] = '\0';
    nValue = value ? 1 : 0;
    fValue = value ? 1.0f : 0.0f;
    WriteThrough(*this);
}

void ConfigEntry::SetColor(rgba_t color, bool fractional) {
    if (fractional) {
        const float scale = 1.0f / 255.0f;  // 0.003921569, the float nearest 1/255
        snprintf(szValue, sizeof szValue, "%.3f %.3f %.3f %.3f", static_cast<double>(color.r * scale),
                 static_cast<double>(color.g * scale), static_cast<double>(color.b * scale),
                 static_cast<double>(color.a * scale));
    } else {
        snprintf(szValue, sizeof szValue, "%d %d %d %d", color.r, color.g, color.b, color.a);
    }
    nValue = color.r;
    fValue = static_cast<float>(color.r);
    WriteThrough(*this);
}

int ConfigEntry::ParseColor() {
    long long i[4];
    // Integers are tried first, so "1 1 1" means three bytes of 1, almost black. "1.0 1.0 1.0"
    // yields one integer, stops at the point and falls through to the fractions, giving 255 each.
    // Three numbers imply alpha 255; if neither form fits, nValue stays as it was.
    const int ints = ScanWideInts(szValue, i);
    if ((ints == 3 || ints == 4) && InByteRange(i[0]) && InByteRange(i[1]) && InByteRange(i[2]) &&
        (ints == 3 || InByteRange(i[3]))) {
        const rgba_t c{static_cast<uint8_t>(i[0]), static_cast<uint8_t>(i[1]), static_cast<uint8_t>(i[2]),
                       static_cast<uint8_t>(ints == 4 ? i[3] : 255)};
        nValue = static_cast<int>(PackColor(c));
        return nValue;
    }
    float f[4];
    const int floats = sscanf(szValue, "%f %f %f %f", &f[0], &f[1], &f[2], &f[3]);
    if ((floats == 3 || floats == 4) && InUnitRange(f[0]) && InUnitRange(f[1]) && InUnitRange(f[2]) &&
        (floats == 3 || InUnitRange(f[3]))) {
        const rgba_t c{UnitToByte(f[0]), UnitToByte(f[1]), UnitToByte(f[2]),
                       floats == 4 ? UnitToByte(f[3]) : static_cast<uint8_t>(255)};
        nValue = static_cast<int>(PackColor(c));
    }
    return nValue;
}

void ConfigEntry::GetString(char* destination, unsigned int size) {
    if (destination == nullptr || size == 0) return;
    const size_t length = strnlen(szValue, size - 1);
    memcpy(destination, szValue, length);
    destination[length] = '\0';
}
