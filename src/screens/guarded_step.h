// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/app_context.h"
#include "services/error_log_service.h"
#include "utils/boundary.h"
#include "widgets/app_shell.h"

#include <optional>
#include <utility>

// A step of a screen that the event loop runs (a slot, a timer, a dialog's
// answer): a failure that escapes it is written to the error log (and the
// diagnostic output) as "Error while <step>: ..." and shown in a snack bar,
// instead of ending the program. The screen stays as the step left it.
template <typename Body>
void guardedStep(AppContext &context, const QString &step, Body &&body)
{
    if (const std::optional<QString> failure = guarded(context.errorLog, step, std::forward<Body>(body)))
        context.shell.showSnackBar(*failure);
}
