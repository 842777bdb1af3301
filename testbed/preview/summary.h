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
    int64_t largestFlake = 0, mostLit = 0, refusedTransforms = 0;
    int64_t moved = 0, notInFront = 0;
    double frameSeconds = 0.0;
};

// The look in force, knob by knob, as the plug-in gave it back; true when
// it needs each flake's own vertices.
bool PrintLook(const VardSnowLook& look, const PreviewOptions& o);

// The density in force and where it comes from.
void PrintDensity(void* plugin, const FlakeStore& store);

// The batch size in force, once, and where it comes from.
void PrintBatches(const PreviewOptions& o, int32_t fromModules, int32_t inForce, bool lookNeedsVertices);

// After the frames: the picture, the engine, the flakes drawn, seen, moved
// and sent, what stopped the snow, the calls and the times.
void PrintSummary(const PreviewOptions& o, void* plugin, const FlakeStore& store, const RunFigures& f);
