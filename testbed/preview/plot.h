// --plot: the plug-in's hook time per frame over the run, as a picture:
// frames along x, microseconds up y from 0 to the largest; the times in
// blue, the median as a green line, the 99th percentile as a red one. Drawn
// here in a few lines, since a plotting library would be the preview's
// largest dependency for four lines and two colours; the values behind the
// lines are in the summary.
#pragma once

#include <cstdint>
#include <vector>

struct PlotMarks {
    double median, p99, largest;
};

// The 50th and 99th percentiles (nearest rank) and the largest value.
PlotMarks MarksOf(std::vector<double> values);

// The picture, width x height pixels, red in bits 0-7.
std::vector<uint32_t> PlotTimes(const std::vector<double>& micros, const PlotMarks& marks, int width, int height);
