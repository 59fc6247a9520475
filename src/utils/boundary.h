// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "utils/log_sink.h"

#include <QString>
#include <exception>
#include <optional>
#include <utility>

// Qt does not carry exceptions through its event loop: one that leaves a
// slot, a timer or a queued call ends the process. Work started from there
// runs through guarded(), which catches what escapes it at that boundary.
//
// guarded(sink, step, body) runs body(). A Failure, any other std::exception
// or anything else thrown is reported to `sink` as
// "Error while <step>: <failure text>" and its text is returned, so that the
// caller can show it; nullopt when body completed. Whatever body changed
// before it failed stays changed: bodies keep their state consistent at each
// step or rebuild it on their next run. If the sink itself fails, the message
// goes to the diagnostic output alone.
template <typename Body>
std::optional<QString> guarded(LogSink &sink, const QString &step, Body &&body) noexcept
{
    QString failure;
    try {
        std::forward<Body>(body)();
        return std::nullopt;
    } catch (const Failure &e) {
        failure = e.toString();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    const QString message = QStringLiteral("Error while ") + step + QStringLiteral(": ") + failure;
    try {
        sink.report(message);
    } catch (...) {
        diag(message);
    }
    return failure;
}
