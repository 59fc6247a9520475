// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>

// Colour contrast as WCAG 2.1 measures it: text needs 4.5:1 against its
// background (3:1 when large), outlines and other non-text indicators 3:1.
namespace contrast {

inline constexpr double kText = 4.5;
inline constexpr double kLargeText = 3.0;
inline constexpr double kNonText = 3.0;

// Relative luminance of the colour's sRGB channels (0 black to 1 white);
// alpha is ignored.
double relativeLuminance(const QColor &colour);

// `top` painted over the opaque `bottom` (source-over): what the eye sees of
// a half-transparent colour.
QColor over(const QColor &top, const QColor &bottom);

// Contrast of `foreground` on the opaque `background`, 1 to 21. A
// translucent foreground is first painted over the background.
double ratio(const QColor &foreground, const QColor &background);

} // namespace contrast
