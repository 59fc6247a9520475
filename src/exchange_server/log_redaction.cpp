// SPDX-License-Identifier: GPL-3.0-or-later
#include "log_redaction.h"

#include <QRegularExpression>

namespace {
constexpr int kShownCharacters = 3;
}

QString redactedCode(const QString &code)
{
    if (code.size() <= kShownCharacters)
        return QStringLiteral("...");
    return code.left(kShownCharacters) + QStringLiteral("...");
}

std::string redactedRequestTarget(std::string_view target)
{
    QString text = QString::fromUtf8(target.data(), qsizetype(target.size()));
    // The name of whatever is asked for below lessonsets/, up to its first dot:
    // a package's code, however the rest of the address is spelt or mistyped.
    static const QRegularExpression package(QStringLiteral("(lessonsets/(?:[^?#]*/)?)([^/?#.]+)"));
    static const QRegularExpression query(QStringLiteral("([?&;]code=)([^&;#]*)"));
    for (const QRegularExpression *pattern : {&package, &query}) {
        QString out;
        qsizetype last = 0;
        for (auto it = pattern->globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out += text.mid(last, m.capturedStart(2) - last) + redactedCode(m.captured(2));
            last = m.capturedEnd(2);
        }
        text = out + text.mid(last);
    }
    return text.toStdString();
}
