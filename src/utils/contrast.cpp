// SPDX-License-Identifier: GPL-3.0-or-later
#include "utils/contrast.h"

#include <algorithm>
#include <cmath>

namespace contrast {

double relativeLuminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    // Undoes the sRGB transfer curve before weighting: a channel of 0.5 becomes ((0.5 + 0.055) /
    // 1.055)^2.4, about 0.214, so mid grey is far darker than half of white.
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor over(const QColor &top, const QColor &bottom)
{
    const QColor t = top.toRgb();
    const QColor b = bottom.toRgb();
    // Only the top colour's alpha weights the mix; the bottom's own alpha plays no part, and the
    // result is opaque.
    const double a = t.alphaF();
    auto mix = [a](double front, double back) { return front * a + back * (1.0 - a); };
    return QColor::fromRgbF(float(mix(t.redF(), b.redF())), float(mix(t.greenF(), b.greenF())),
                            float(mix(t.blueF(), b.blueF())));
}

double ratio(const QColor &foreground, const QColor &background)
{
    const QColor seen = foreground.alpha() < 255 ? over(foreground, background) : foreground;
    const double a = relativeLuminance(seen);
    const double b = relativeLuminance(background);
    // Lighter over darker keeps the result at 1 or above; white on black gives (1 + 0.05) / (0 +
    // 0.05) = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace contrast
