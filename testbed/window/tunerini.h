// The tuner's file, VardSnowTuner.ini, as the window reads and rewrites it:
// the `[Look]` section (the preset, then every knob that differs from it)
// and `FlakesPerBatch` in `[Snow]`, the keys the tuner module reads
// (examples/snowtuner/tuner.cpp).
//
//   TunerValues v;
//   ReadTunerText(text, v);                      at start: where the user left off
//   std::string out = WriteTunerText(text, v);   the same file with v in it
//
// A rewrite keeps every other line as it is: comments, blank lines, other
// keys, the order and each line's own end (CR LF or LF). A key is read as
// the host reads it: the last line that gives it counts, a value ends at a
// ';' or '#' after white space, and keys are spelled exactly. A [Look] knob
// equal to the preset's is taken out, since [Look] holds the preset and
// only what differs from it; a new key goes after the last line of its
// section that is not blank, and a missing section at the file's end.
#pragma once

#include <cstdint>
#include <string>

#include "vardsnow/look.h"

struct TunerValues {
    int preset = 0;                  // index in kVardSnowLookPresets
    VardSnowLook look = kVardSnowLookNone;
    int32_t flakesPerBatch = -1;     // [Snow] FlakesPerBatch; -1: not given
};

// The values the file gives, over `v`: the preset and every knob in [Look]
// (clamped to its row's range, as the tuner clamps), FlakesPerBatch in
// [Snow]. Text the tuner would not take as a number is left out.
void ReadTunerText(const std::string& text, TunerValues& v);

// The shortest text that the tuner reads back as `v`, bit for bit.
std::string FormatKnob(float v);

// `text` with v's [Look] and FlakesPerBatch (when given) written into it.
std::string WriteTunerText(const std::string& text, const TunerValues& v);

// Knob k's value as the panel may send it: within its row's range, or 0
// where the row takes 0; not finite counts as the row's low end.
float ClampKnob(int k, float v);
