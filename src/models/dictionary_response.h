// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <boost/json/fwd.hpp>
#include <optional>

// The dictionary service's reply, read strictly: a key that is absent or null
// takes its default, a key of the wrong type makes the whole reply unreadable
// (Failure of kind Format naming the key), and unknown keys are ignored.
// Counts of `fr` are integers; 2.0 or "2" is refused.

struct Synonym {
    QString text;
    std::optional<QString> pos;
    std::optional<QString> ts;
    std::optional<qint64> fr;

    static Synonym fromJson(const boost::json::value &value, const QString &where = QStringLiteral("syn"));
};

struct Meaning {
    QString text;

    static Meaning fromJson(const boost::json::value &value, const QString &where = QStringLiteral("mean"));
};

struct Translation {
    QString text;
    std::optional<QString> ts;
    std::optional<QString> pos;
    std::optional<qint64> fr;
    QList<Synonym> syn;
    QList<Meaning> mean;

    static Translation fromJson(const boost::json::value &value, const QString &where = QStringLiteral("tr"));
};

struct Definition {
    QString text;
    std::optional<QString> pos;
    std::optional<QString> gen;
    std::optional<QString> anm;
    QList<Translation> tr;

    static Definition fromJson(const boost::json::value &value, const QString &where = QStringLiteral("def"));
};

struct DictionaryResponse {
    QList<Definition> def;

    static DictionaryResponse fromJson(const boost::json::value &value);
    // Decodes the reply's bytes first; malformed JSON throws like a mistyped key.
    static DictionaryResponse fromJson(const QByteArray &utf8);
};
