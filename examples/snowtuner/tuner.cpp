// VardSnowTuner: tunes VardSnow's snow from the host's config store
// "VardSnowTuner", a file players can edit. In its OnModLoad, before the game
// initialises, it reads three values and applies them to VardSnow's exported
// state:
//
//   [Snow]
//   FlakesPerBatch   = "256"             whole number, 0 .. kMaxFlakesPerBatch -> SnowFlakesPerBatch
//                                        (where the engine refuses a batch too large for it,
//                                        VardSnow finds a size that it takes)
//   IntensityCeiling = "1.000000"        number, 0 .. 4 (0: the fade-out rule) -> TargetSnow
//   FlakeColour      = "255 255 255 255" red green blue [alpha], whole numbers 0 .. 255,
//                                        or fractions 0 .. 1 -> rwRgbaWhite (alpha 255 when left out)
//
// A missing value is written with its default, so the file shows what can
// be set. A value outside its range is clamped, and a text that is not a
// number is ignored for the default, each with one line in the log that
// quotes the text as the file has it. A ceiling above 1 draws no more flakes
// than CurrentSnowFlakes; it raises Snow, and a later fade-out takes longer.
//
// And the look (vardsnow/look.h), from a section of its own:
//
//   [Look]
//   Preset     = a name of kVardSnowLookPresets (none, gentle, blizzard): the
//                preset's knobs, which the keys below override
//   and every key of kVardSnowLookKnobs (vardsnow/look.h) with its range
//
// Keys are spelled exactly as the table spells them: the host's store is
// asked for each key by name, so "Windx" is never seen. Preset names match
// in any case. A [Look] key that is missing, or empty (the host's store
// cannot tell the two apart), is not written back: a default written there
// would override the preset. With anything in [Look], the tuner calls
// VardSnowSetLook once; it finds it with dlsym, so it also runs with a
// VardSnow older than 1.2, which has no look (it says so in the log then).
//
// It never touches MaxSnowFlakes or SnowFlakesArray, which VardSnow fixes when
// it allocates its store. What it sets, VardSnow's start-up keeps, so it
// works loaded before VardSnow's OnModLoad too; it says so in the log then.
#include <dlfcn.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vardsnow/config.h"
#include "vardsnow/logger.h"
#include "vardsnow/look.h"
#include "vardsnow/module.h"
#include "vardsnow/snow.h"

namespace {

const char* const kStore = "VardSnowTuner";
const char* const kSection = "Snow";

// A logger of the tuner's own, built with the constructor VardSnow exports.
Logger tunerLog;

ModInfo* Record() {
    static ModInfo record("net.halvek.tornby.vardsnowtuner", "VardSnow Tuner", "1.0", "Halvek & Tornby");
    return &record;
}

// The store's text for a key, copied: the pointer Config hands out lives
// only until the store's next write. The default's text is written when the
// key is missing.
struct StoredText {
    char text[384];
};
StoredText ReadText(Config& config, const char* key, const char* def) {
    StoredText out{};
    const char* text = config.GetString(key, def, kSection);
    snprintf(out.text, sizeof out.text, "%s", text != nullptr ? text : def);
    return out;
}

bool OnlySpaceFrom(const char* at) {
    while (*at == ' ' || *at == '\t') ++at;
    return *at == '\0';
}

// The whole text as one number, white space around it allowed; false for
// anything else (Config would read "abc" as 0, and "2x" as 2).
bool ParseWholeNumber(const char* text, double* out) {
    char* end = nullptr;
    const double v = strtod(text, &end);
    if (end == text || !OnlySpaceFrom(end)) return false;
    *out = v;
    return true;
}

void SaysNotANumber(const char* key, const char* text, const char* def, const char* what = "a number") {
    tunerLog.Print(LogP_Warn, "%s = %s is not %s: the default %s is used", key, text, what, def);
}

int ReadInt(Config& config, const char* key, int def, int lo, int hi) {
    char form[16];
    snprintf(form, sizeof form, "%d", def);
    const StoredText stored = ReadText(config, key, form);
    double v = 0.0;
    if (!ParseWholeNumber(stored.text, &v) || v != std::floor(v)) {
        SaysNotANumber(key, stored.text, form, "a whole number");
        return def;
    }
    if (v >= lo && v <= hi) return static_cast<int>(v);
    const int clamped = v < lo ? lo : hi;
    tunerLog.Print(LogP_Warn, "%s = %s is outside %d to %d: %d is used", key, stored.text, lo, hi, clamped);
    return clamped;
}

// A number from the store's text: within [lo, hi] as it is, clamped outside
// it, `def` when the text is not a number; each with its log line.
float ParseFloat(const char* key, const char* text, float def, const char* defText, float lo, float hi) {
    double wide = 0.0;
    if (!ParseWholeNumber(text, &wide) || std::isnan(wide)) {
        SaysNotANumber(key, text, defText);
        return def;
    }
    const auto v = static_cast<float>(wide);
    if (v >= lo && v <= hi) return v;
    const float clamped = v > hi ? hi : lo;
    tunerLog.Print(LogP_Warn, "%s = %s is outside %g to %g: %g is used", key, text, static_cast<double>(lo),
                   static_cast<double>(hi), static_cast<double>(clamped));
    return clamped;
}

float ReadFloat(Config& config, const char* key, float def, float lo, float hi) {
    char form[32];
    snprintf(form, sizeof form, "%f", static_cast<double>(def));
    const StoredText stored = ReadText(config, key, form);
    return ParseFloat(key, stored.text, def, form, lo, hi);
}

// The colour, three or four numbers: whole numbers are bytes, 0 to 255; a
// text with a decimal point or exponent holds fractions, 0 to 1, as Config
// reads them (each times 255, truncated). Left out, alpha is 255. Numbers
// outside their range are clamped one by one; a text that is not three or
// four numbers keeps the default.
rgba_t ReadColour(Config& config) {
    const char* const key = "FlakeColour";
    const char* const def = "255 255 255 255";
    const StoredText stored = ReadText(config, key, def);
    double parts[4] = {0.0, 0.0, 0.0, -1.0};
    int count = 0;
    const char* at = stored.text;
    for (; count < 4; ++count) {
        char* end = nullptr;
        const double v = strtod(at, &end);
        if (end == at || std::isnan(v)) break;
        parts[count] = v;
        at = end;
    }
    if ((count != 3 && count != 4) || !OnlySpaceFrom(at)) {
        tunerLog.Print(LogP_Warn, "%s = %s is not three or four numbers: the default %s is used", key, stored.text,
                       def);
        return rgba_t{255, 255, 255, 255};
    }
    const bool fractions = strpbrk(stored.text, ".eE") != nullptr;
    const double top = fractions ? 1.0 : 255.0;
    if (count == 3) parts[3] = top;
    bool clamped = false;
    uint8_t out[4];
    for (int k = 0; k < 4; ++k) {
        double v = parts[k];
        if (!(v >= 0.0)) v = 0.0;
        if (v > top) v = top;
        clamped = clamped || v != parts[k];
        out[k] = fractions ? static_cast<uint8_t>(static_cast<int>(static_cast<float>(v) * 255.0f))
                           : static_cast<uint8_t>(v);
    }
    if (clamped) {
        tunerLog.Print(LogP_Warn, "%s = %s is outside 0 to %g: %d %d %d %d is used", key, stored.text, top, out[0],
                       out[1], out[2], out[3]);
    }
    return rgba_t{out[0], out[1], out[2], out[3]};
}

// The store's text for a [Look] key, without writing a default when there
// is none: Config's Get* would write one. Empty when missing: the host's
// store gives "" for a key it does not keep and for an empty value alike.
StoredText PeekLook(Config& config, const char* key) {
    StoredText out{};
    const char* text = config.pInterface->ReadValue(config.hStore, "Look", key);
    snprintf(out.text, sizeof out.text, "%s", text != nullptr ? text : "");
    return out;
}

// The [Look] section as a record: the preset, then each key given. False
// when the section gives nothing.
bool ReadLook(Config& config, VardSnowLook& look) {
    look = kVardSnowLookNone;
    bool given = false;
    const StoredText preset = PeekLook(config, "Preset");
    if (preset.text[0] != '\0') {
        given = true;
        bool known = false;
        for (const VardSnowLookPreset& p : kVardSnowLookPresets) {
            if (strcasecmp(preset.text, p.name) == 0) {
                look = *p.look;
                known = true;
            }
        }
        if (!known) {
            char names[128];
            tunerLog.Print(LogP_Warn, "Preset = %s is none of %s: %s is used", preset.text,
                           VardSnowLookPresetNames(names, sizeof names), kVardSnowLookPresets[0].name);
        }
    }
    for (int k = 0; k < kVardSnowLookKnobCount; ++k) {
        const VardSnowLookKnob& knob = kVardSnowLookKnobs[k];
        const StoredText text = PeekLook(config, knob.key);
        if (text.text[0] == '\0') continue;
        given = true;
        char def[32];
        const float was = VardSnowLookGet(look, k);
        snprintf(def, sizeof def, "%g", static_cast<double>(was));
        float v = ParseFloat(knob.key, text.text, was, def, knob.zeroAllowed ? 0.0f : knob.lo, knob.hi);
        if (knob.zeroAllowed && v > 0.0f && v < knob.lo) {
            tunerLog.Print(LogP_Warn, "%s = %s is outside %g to %g (or 0): %g is used", knob.key, text.text,
                           static_cast<double>(knob.lo), static_cast<double>(knob.hi), static_cast<double>(knob.lo));
            v = knob.lo;
        }
        VardSnowLookSet(look, k, v);
    }
    return given;
}

void ApplyLook(Config& config) {
    VardSnowLook look{};
    if (!ReadLook(config, look)) return;
    void* vardsnow = dlopen("libVardSnowMobile.so", RTLD_NOW | RTLD_NOLOAD);
    using SetLookFn = int (*)(const VardSnowLook*);
    auto set = vardsnow != nullptr ? reinterpret_cast<SetLookFn>(dlsym(vardsnow, "VardSnowSetLook")) : nullptr;
    if (set == nullptr) {
        tunerLog.Print(LogP_Warn, "this VardSnow has no look (it came with 1.2): [Look] is not applied");
        return;
    }
    if (set(&look) != 0) tunerLog.Error("VardSnow refused the look (its log says why)");
}

}  // namespace

extern "C" ModInfo* __GetModInfo() { return Record(); }

extern "C" const char* __INeedASpecificGame() { return "com.rockstargames.gtasa"; }

extern "C" void OnModLoad() {
    tunerLog.SetTag("VardSnowTuner");
    // The store exists once VardSnow's OnModLoad has run (or could not
    // allocate it). Everything the tuner sets is kept by VardSnow's start-up.
    if (SnowFlakesArray == nullptr) {
        tunerLog.Print(LogP_Warn, "VardSnow has not started yet (the host loads VardSnow first as a rule): "
                                  "the values are set now and VardSnow's start-up keeps them");
    }
    static Config config(kStore);  // kept for the process: a Config keeps its name's pointer
    if (!config.IsOpen()) {
        tunerLog.Error("the host offers no config store: VardSnow keeps its defaults");
        return;
    }
    SnowFlakesPerBatch = ReadInt(config, "FlakesPerBatch", kMaxFlakesPerBatch, 0, kMaxFlakesPerBatch);
    TargetSnow = ReadFloat(config, "IntensityCeiling", 1.0f, 0.0f, 4.0f);
    // Read by VardSnow on its first frame with flakes, which comes after this.
    rwRgbaWhite = PackColor(ReadColour(config));
    ApplyLook(config);
}
