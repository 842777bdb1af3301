// VardSnowTuner: tunes VardSnow's snow from the host's config store
// "VardSnowTuner", a file players can edit. In its OnModLoad, before the game
// initialises, it reads three values and applies them to VardSnow's exported
// state:
//
//   [Snow]
//   FlakesPerBatch   = "0"               int, 0 .. kMaxFlakesPerBatch -> SnowFlakesPerBatch
//   IntensityCeiling = "1.000000"        float, 0 .. 4 (0: the fade-out rule) -> TargetSnow
//   FlakeColour      = "255 255 255 255" colour, red green blue alpha, each 0 .. 255 -> rwRgbaWhite
//
// A missing value is written with its default, so the file shows what can
// be set. A value outside its range is clamped, with one line in the log. It
// never touches MaxSnowFlakes or SnowFlakesArray, which VardSnow fixes when
// it allocates its store.
#include <cstdlib>
#include <cstring>

#include "vardsnow/config.h"
#include "vardsnow/logger.h"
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

int ClampInt(const char* key, int value, int lo, int hi) {
    if (value >= lo && value <= hi) return value;
    const int clamped = value < lo ? lo : hi;
    tunerLog.Print(LogP_Warn, "%s = %d is outside %d to %d: %d is used", key, value, lo, hi, clamped);
    return clamped;
}

float ClampFloat(const char* key, float value, float lo, float hi) {
    if (value >= lo && value <= hi) return value;
    const float clamped = value > hi ? hi : lo;  // not a number: the low end
    tunerLog.Print(LogP_Warn, "%s = %f is outside %g to %g: %g is used", key, static_cast<double>(value), static_cast<double>(lo),
                  static_cast<double>(hi), static_cast<double>(clamped));
    return clamped;
}

// The colour as the store holds it. A text of three or four whole numbers
// with one outside 0 to 255 is clamped number by number (Config alone would
// read such a text as its leading number); anything else is Config's reading.
rgba_t ReadColour(Config& config) {
    const rgba_t read = config.GetColor("FlakeColour", rgba_t{255, 255, 255, 255}, kSection);
    const char* text = config.GetString("FlakeColour", "", kSection);
    if (text == nullptr || strchr(text, '.') != nullptr) return read;
    long parts[4] = {0, 0, 0, 255};
    int count = 0;
    for (const char* at = text; count < 4; ++count) {
        char* end = nullptr;
        parts[count] = strtol(at, &end, 10);
        if (end == at) break;
        at = end;
    }
    if (count < 3) return read;
    bool clamped = false;
    uint8_t out[4];
    for (int k = 0; k < 4; ++k) {
        const long v = parts[k] < 0 ? 0 : (parts[k] > 255 ? 255 : parts[k]);
        clamped = clamped || v != parts[k];
        out[k] = static_cast<uint8_t>(v);
    }
    if (!clamped) return read;
    tunerLog.Print(LogP_Warn, "FlakeColour = %s is outside 0 to 255: %d %d %d %d is used", text, out[0], out[1], out[2],
                   out[3]);
    return rgba_t{out[0], out[1], out[2], out[3]};
}

}  // namespace

extern "C" ModInfo* __GetModInfo() { return Record(); }

extern "C" const char* __INeedASpecificGame() { return "com.rockstargames.gtasa"; }

extern "C" void OnModLoad() {
    tunerLog.SetTag("VardSnowTuner");
    static Config config(kStore);  // kept for the process: a Config keeps its name's pointer
    if (!FlagIsSet(config.bInitialized)) {
        tunerLog.Error("the host offers no config store: VardSnow keeps its defaults");
        return;
    }
    SnowFlakesPerBatch =
        ClampInt("FlakesPerBatch", config.GetInt("FlakesPerBatch", 0, kSection), 0, kMaxFlakesPerBatch);
    TargetSnow = ClampFloat("IntensityCeiling", config.GetFloat("IntensityCeiling", 1.0f, kSection), 0.0f, 4.0f);
    // Read by VardSnow on its first frame with flakes, which comes after this.
    rwRgbaWhite = PackColor(ReadColour(config));
}
