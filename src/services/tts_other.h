// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

// What the program knows about espeak-ng, the synthesiser used on systems
// other than Windows: reading its voice list and choosing a voice for a
// culture name.
class TtsOther
{
public:
    // Every language code (lower case) that "espeak-ng --voices" lists, as a
    // voice's own language or among its other languages.
    static QSet<QString> parseVoiceList(const QByteArray &listing);

    // The voice argument for a culture such as "ru-RU", "pt_BR" or "uk":
    // the culture itself (lower case, '_' read as '-') when espeak-ng lists
    // it, else its language part when that is listed, else "en", so that an
    // unknown culture is still spoken in the default voice. With an empty
    // list (it could not be read) the culture is trusted as it is. Anything
    // that is not a plain language tag becomes "en": the voice name never
    // reaches espeak-ng as an option or a file path.
    static QString voiceFor(const QString &culture, const QSet<QString> &languages);

    // espeak-ng's arguments for one request: UTF-8 text read from standard
    // input in the given voice. The text itself is never an argument.
    static QStringList arguments(const QString &voice, const QStringList &extraArguments);
};
