// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <string>
#include <string_view>

// A lesson set's code is the only key to a private set: logs, which more
// people read than the data folder, carry only its first characters, enough
// to tell sets apart when following one request, never enough to fetch one.
QString redactedCode(const QString &code);

// A request path or target as logs may show it: the name of anything asked
// for below lessonsets/ (a package's code, even in a mistyped address) and
// `code` query values redacted.
std::string redactedRequestTarget(std::string_view target);
