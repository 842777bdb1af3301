// The summary the preview prints, line by line as each value is known:
// what is in force after the choices (the look, the density, the batch size)
// and, after the frames, what the game received.
#pragma once

#include <cstdint>
#include <vector>

#include "options.h"
#include "pluginvalues.h"
#include "vardsnow/look.h"

// The figures a run gathers frame by frame, for the summary and the plot.
struct RunFigures {
    std::vector<double> hookMicros, flakes, transforms, draws, ends, bright;
    int64_t largestFlake = 0, mostLit = 0, refusedTransforms = 0, refusedFlakes = 0;
    int64_t moved = 0;       // the store's records the last frame changed
    int64_t drawn = 0;       // the flakes the plug-in handled in the last frame
    int64_t notInFront = 0;  // of those, the ones whose centre is not in front of the camera
    bool fades = false;      // a fade of the look is in force: a flake can fade out
    double frameSeconds = 0.0;
};

// The look in force, knob by knob, as the plug-in gave it back; true when
// it needs each flake's own vertices.
bool PrintLook(const VardSnowLook& look, const PreviewOptions& o);

// The density in force and where it comes from; `chosen` when --set chose
// it. False, said as "not kept", when it was chosen and the host did not
// store it.
bool PrintDensity(void* plugin, const FlakeStore& store, bool chosen);

// The batch size in force, once, and where it comes from.
// `asSet` is SnowFlakesPerBatch as the plug-in will read it.
void PrintBatches(const PreviewOptions& o, int32_t fromModules, int32_t asSet, bool lookNeedsVertices);

// After the frames: the picture, the engine, the flakes drawn, seen, moved
// and sent, what stopped the snow, the calls and the times.
void PrintSummary(const PreviewOptions& o, void* plugin, const FlakeStore& store, const RunFigures& f);
