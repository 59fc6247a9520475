// SPDX-License-Identifier: GPL-3.0-or-later
#include "content/content_markup.h"

#include <QRegularExpression>

namespace markup {

QString stripHtmlTags(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString result = html;
    result.remove(tag);
    return result;
}

QString stripTtsTags(const QString &html)
{
    static const QRegularExpression openTag(QStringLiteral("<tts[^>]*>"));
    QString result = html;
    result.remove(openTag);
    result.remove(QStringLiteral("</tts>"), Qt::CaseSensitive);
    return result;
}

} // namespace markup
