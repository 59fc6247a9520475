// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where a reader or a guarded step reports what went wrong, without knowing
// what lies behind it: in the program the run's error log (which also writes
// the diagnostic output), in tests and worker threads a collector.
// report() may throw Failure when the log itself cannot be written.
class LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void report(const QString &message) = 0;

protected:
    LogSink() = default;
    LogSink(const LogSink &) = default;
    LogSink &operator=(const LogSink &) = default;
    LogSink(LogSink &&) = default;
    LogSink &operator=(LogSink &&) = default;
};
