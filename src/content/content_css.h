// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Values of inline CSS (`style` attributes) as the content builder reads
// them. Each reader answers nothing for a value it does not understand, so
// that the declaration is ignored as a browser ignores it.

#include <QColor>
#include <QString>
#include <QStringView>

#include <optional>

namespace content {

// A finite number.
std::optional<double> parseNumber(QStringView text);
// A colour: a name, #rgb, #rgba, #rrggbb, #rrggbbaa, rgb() or rgba().
std::optional<QColor> parseColor(QString value);
// A CSS length as pixels: px, pt, rem (16 px), em and % relative to `emPx`,
// the size keywords, or a bare number.
std::optional<double> parseLength(QString value, double emPx);

} // namespace content
