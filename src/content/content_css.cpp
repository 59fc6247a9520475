// SPDX-License-Identifier: GPL-3.0-or-later
#include "content/content_css.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace content {

namespace {

constexpr int kRootPx = 16; // what rem is relative to: the body size of a page

} // namespace

std::optional<double> parseNumber(QStringView text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QColor> parseColor(QString value)
{
    // Lower-cases the value so that the prefix and keyword tests below and the hex lengths do not
    // depend on case; values longer than 64 characters are rejected outright.
    value = value.trimmed().toLower();
    if (value.isEmpty() || value.size() > 64)
        return std::nullopt;
    if (value.startsWith(QLatin1String("rgb"))) {
        const qsizetype open = value.indexOf(QLatin1Char('('));
        const qsizetype close = value.lastIndexOf(QLatin1Char(')'));
        if (open < 0 || close < open)
            return std::nullopt;
        // Slashes and commas both become spaces, so both "rgb(255, 0, 0, 0.5)" and "rgb(255 0 0 /
        // 50%)" split into four parts; any other count of three or four is rejected.
        QString inner = value.mid(open + 1, close - open - 1);
        inner.replace(QLatin1Char('/'), QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char(' '));
        const QStringList parts = inner.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 3 || parts.size() > 4)
            return std::nullopt;
        // Alpha stays opaque (255) when only three parts are given.
        int channels[4] = {0, 0, 0, 255};
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QStringView part = parts.at(i);
            const bool percent = part.endsWith(QLatin1Char('%'));
            if (percent)
                part.chop(1);
            const std::optional<double> number = parseNumber(part);
            if (!number)
                return std::nullopt;
            double v = *number;
            // The fourth part is alpha: a plain fraction scales by 255 and a percent by 2.55. For
            // example, 0.5 gives 127.5 and 50% gives 127.5, and both round to 128.
            if (i == 3)
                v = percent ? v * 2.55 : v * 255.0;
            else if (percent)
                v *= 2.55;
            // Out-of-range values are clamped rather than refused, so "rgb(300,-5,0)" yields 255,
            // 0, 0.
            channels[i] = int(std::clamp(std::round(v), 0.0, 255.0));
        }
        return QColor(channels[0], channels[1], channels[2], channels[3]);
    }
    if (value.startsWith(QLatin1Char('#'))) {
        const QString hex = value.mid(1);
        bool ok = false;
        const uint bits = hex.toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        // CSS puts alpha last in the four- and eight-digit forms.
        if (hex.size() == 4)
            return QColor(int((bits >> 12) & 0xF) * 17, int((bits >> 8) & 0xF) * 17, int((bits >> 4) & 0xF) * 17,
                          int(bits & 0xF) * 17);
        if (hex.size() == 8)
            return QColor(int(bits >> 24), int((bits >> 16) & 0xFF), int((bits >> 8) & 0xFF), int(bits & 0xFF));
        // Three- and six-digit hex fall through to QColor::fromString below; every other digit
        // count is refused here.
        if (hex.size() != 3 && hex.size() != 6)
            return std::nullopt;
    }
    // Colour names and the remaining forms are left to Qt's parser.
    const QColor color = QColor::fromString(value);
    if (!color.isValid())
        return std::nullopt;
    return color;
}

// A CSS length as pixels, `em` relative to the current font size.
std::optional<double> parseLength(QString value, double emPx)
{
    value = value.trimmed().toLower();
    static const QHash<QString, double> keywords{
        {QStringLiteral("xx-small"), 9}, {QStringLiteral("x-small"), 10}, {QStringLiteral("small"), 13},
        {QStringLiteral("medium"), 16},  {QStringLiteral("large"), 18},   {QStringLiteral("x-large"), 24},
        {QStringLiteral("xx-large"), 32}};
    if (keywords.contains(value))
        return keywords.value(value);
    // The relative keywords step the current size by a factor of 1.2: with emPx 16, "smaller"
    // gives about 13.33 and "larger" gives 19.2.
    if (value == QLatin1String("smaller"))
        return emPx / 1.2;
    if (value == QLatin1String("larger"))
        return emPx * 1.2;
    struct Unit
    {
        const char *suffix;
        double factor;
    };
    // "rem" must be tested before "em", because "2rem" also ends in "em" and would leave "2r",
    // which does not parse. A percent is a share of emPx, so 150% at 16 px gives 24.
    const Unit units[] = {{"px", 1.0}, {"pt", 4.0 / 3.0}, {"rem", double(kRootPx)}, {"em", emPx},
                          {"%", emPx / 100.0}};
    for (const Unit &unit : units) {
        if (value.endsWith(QLatin1String(unit.suffix))) {
            const std::optional<double> number = parseNumber(QStringView(value).chopped(qsizetype(std::strlen(unit.suffix))));
            // Once a suffix matches, a bad number fails the whole value instead of trying the
            // other units.
            if (!number)
                return std::nullopt;
            return *number * unit.factor;
        }
    }
    // A number with no unit is taken as pixels.
    return parseNumber(value);
}

} // namespace content
