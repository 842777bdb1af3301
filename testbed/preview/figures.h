// The run's figures, defined once: the summary and the plot give the same
// median.
#pragma once

#include <vector>

struct Spread {
    double median;   // the middle value; for an even count, the mean of the two middle ones
    double p99;      // 99th percentile, nearest rank
    double maximum;  // the largest
};

Spread SpreadOf(std::vector<double> values);
