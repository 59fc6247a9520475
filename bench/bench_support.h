// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the benchmark programs share: their options, a private preferences
// store with the built-in lesson set loaded, timing and the one line each
// figure is printed as.

#include "services/error_log_service.h"
#include "services/localization_service.h"
#include "services/storage_service.h"
#include "utils/asset_bundle.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <vector>

namespace bench {

// "--name N" pairs of the command line; N is raised to at least `minimum`.
struct IntOption
{
    const char *name;
    int *value;
    int minimum;
};

inline void readIntOptions(const QStringList &args, std::initializer_list<IntOption> options)
{
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        for (const IntOption &option : options) {
            if (args.at(i) == QLatin1String(option.name))
                *option.value = std::max(option.minimum, args.at(i + 1).toInt());
        }
    }
}

// The services a screen needs, in a temporary folder of their own, with the
// built-in lesson set in English.
struct Services
{
    QTemporaryDir dir;
    StorageService storage{dir.filePath(QStringLiteral("prefs.sqlite"))};
    ErrorLogService errorLog;
    LocalizationService localization{storage, errorLog, AssetBundle()};

    Services()
    {
        storage.init();
        errorLog.startRun(dir.filePath(QStringLiteral("errors.txt")));
        localization.setSystemLanguageProvider([] { return QStringLiteral("en"); });
        localization.load(std::nullopt);
    }
};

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
