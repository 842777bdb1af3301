// Built by check_knob_row.cmake against a copy of vardsnow/look.h with a
// thirteenth knob, ExtraKnob (extraKnob, 0 .. 2, fading flakes, each
// flake's own vertices): the table, the presets, the per-vertex choice and
// the fades see it.
#include <cstdio>

#include "vardsnow/look.h"

static_assert(kVardSnowLookKnobCount == 13, "the table has the new row");
static_assert(sizeof(VardSnowLook) == 56, "the record has the new field");
static_assert(VardSnowLookKnobOf("ExtraKnob") == 12, "the key is found");

int main() {
    int failed = 0;
    auto expect = [&failed](bool ok, const char* what) {
        if (!ok) {
            std::printf("not seen: %s\n", what);
            ++failed;
        }
    };
    const int k = VardSnowLookKnobOf("ExtraKnob");
    expect(kVardSnowLookKnobs[k].offset == 52, "the row's offset");
    expect(VardSnowLookTakes(k, 2.0f) && !VardSnowLookTakes(k, 2.5f), "the row's range");
    for (const VardSnowLookPreset& p : kVardSnowLookPresets) {
        expect(p.look->size == sizeof(VardSnowLook), "a preset's size");
        expect(VardSnowLookGet(*p.look, k) == 0.0f, "a preset leaves the new knob at 0");
    }
    VardSnowLook look = kVardSnowLookNone;
    expect(!VardSnowLookNeedsEachFlakesVertices(look), "the default draws per flake");
    expect(!VardSnowLookFades(look), "the default fades nothing");
    look.extraKnob = 1.0f;
    expect(VardSnowLookNeedsEachFlakesVertices(look), "the per-vertex choice sees the new knob");
    expect(VardSnowLookFades(look), "the fades see the new knob");
    return failed == 0 ? 0 : 1;
}
