// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the benchmark programs share: timing and the one line each figure
// is printed as.

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

inline double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// "name  median X ms, worst Y ms (N runs)", the name padded to `width`.
inline void report(const char *name, std::vector<double> values, int width = 8)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    std::printf("%-*s median %.2f ms, worst %.2f ms (%zu runs)\n", width, name, median, n ? values.back() : 0.0, n);
    std::fflush(stdout);
}

} // namespace bench
