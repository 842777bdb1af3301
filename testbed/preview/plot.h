// --plot: the plug-in's hook time per frame over the run, as a picture:
// frames along x (numbered from 1 at the first to the last), microseconds up
// y from 0 (numbered at 0, half way and the top); the times in blue, the
// median as a green line, the 99th percentile as a red one (figures.h
// defines both, as the summary does). Drawn here in a few lines, with a
// 3x5 font of its own for the scales, since a plotting library would be the
// preview's largest dependency for four lines and a few numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "figures.h"

// The plot's size in pixels.
inline constexpr int kPlotWidth = 800, kPlotHeight = 300;

// The top of the y scale, in microseconds, for these times.
double PlotTop(const Spread& times);

// The picture, width x height pixels, red in bits 0-7.
std::vector<uint32_t> PlotTimes(const std::vector<double>& micros, const Spread& times, int width, int height);
