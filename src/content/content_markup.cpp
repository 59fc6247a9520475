// SPDX-License-Identifier: GPL-3.0-or-later
#include "content/content_markup.h"

namespace markup {

namespace {

// `html` without every match of `open` + "[^>]*>": a match runs from an
// occurrence of `open` to the first '>' after it. Where no '>' follows, no
// later occurrence has one either, and the rest stays as it is. A scan, not a
// regular expression: these run on whole pages.
QString withoutTags(const QString &html, QStringView open)
{
    QString result;
    qsizetype copied = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype start = html.indexOf(open, from);
        if (start < 0)
            break;
        const qsizetype end = html.indexOf(QLatin1Char('>'), start + open.size());
        if (end < 0)
            break;
        if (result.isNull())
            result.reserve(html.size());
        result.append(QStringView(html).mid(copied, start - copied));
        copied = from = end + 1;
    }
    if (copied == 0)
        return html;
    result.append(QStringView(html).mid(copied));
    return result;
}

} // namespace

QString stripHtmlTags(const QString &html)
{
    return withoutTags(html, u"<");
}

QString stripTtsTags(const QString &html)
{
    QString result = withoutTags(html, u"<tts");
    result.remove(QStringLiteral("</tts>"), Qt::CaseSensitive);
    return result;
}

} // namespace markup
