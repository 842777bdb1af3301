/*
 * Sorts its own copy of the values and reads median, 99th percentile and maximum from it; no
 * values give zeros.
 */
#include "figures.h"

#include <algorithm>
#include <cmath>

Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) return Spread{0.0, 0.0, 0.0};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    // For 150 values, 148.5 rounds up to rank 149, index 148.
    const auto rank = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(n)));
    return Spread{median, values[std::min(n - 1, rank > 0 ? rank - 1 : 0)], values.back()};
}
