// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/tts_other.h"

#include <QRegularExpression>

QSet<QString> TtsOther::parseVoiceList(const QByteArray &listing)
{
    // Lines look like
    //  " 5  cmn   --/M   Chinese_(Mandarin)   sit/cmn   (zh-cmn 5)(zh 5)"
    // after a header line that starts with "Pty".
    static const QRegularExpression otherLanguage(QStringLiteral("\\(([^\\s()]+)\\s+\\d+\\)"));
    QSet<QString> languages;
    const QStringList lines = QString::fromUtf8(listing).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // simplified() collapses runs of spaces, so the columns of the listing split into fields.
        // Blank lines and the "Pty" header are skipped.
        const QStringList fields = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 2 || fields.first() == QLatin1String("Pty"))
            continue;
        bool numeric = false;
        fields.first().toInt(&numeric);
        // Only lines whose first field is a number are voice entries.
        if (!numeric)
            continue;
        // For the example line, "cmn" comes from the second field, and the parenthesised pairs add
        // "zh-cmn" and "zh".
        languages.insert(fields.at(1).toLower());
        auto it = otherLanguage.globalMatch(line);
        while (it.hasNext())
            languages.insert(it.next().captured(1).toLower());
    }
    return languages;
}

QString TtsOther::voiceFor(const QString &culture, const QSet<QString> &languages)
{
    static const QRegularExpression languageTag(QStringLiteral("^[a-z]{2,3}(-[a-z0-9]{1,8})*$"));
    const QString fallback = QStringLiteral("en");
    // "pt_BR" becomes "pt-br". If that is not listed, "pt" is tried, then "en".
    const QString tag = culture.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (!languageTag.match(tag).hasMatch())
        return fallback;
    // An empty set means the listing gave nothing, so any well-formed tag is passed through.
    if (languages.isEmpty() || languages.contains(tag))
        return tag;
    const QString languagePart = tag.section(QLatin1Char('-'), 0, 0);
    if (languages.contains(languagePart))
        return languagePart;
    return fallback;
}

QStringList TtsOther::arguments(const QString &voice, const QStringList &extraArguments)
{
    QStringList args{QStringLiteral("-b"), QStringLiteral("1"), QStringLiteral("-v"), voice};
    args += extraArguments;
    // The extra arguments sit between the voice and the final "--stdin", in the order given.
    args << QStringLiteral("--stdin");
    return args;
}
