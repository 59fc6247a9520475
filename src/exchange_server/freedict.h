// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// The dictionary of the reference exchange server: FreeDict dictionaries as
// Debian installs them (dictd's `.index` and dictzip `.dict.dz` files), read
// directly. A dictionary serves both directions: eng-rus also answers
// Russian look-ups by searching its translations.
class FreeDictionaries
{
public:
    // Finds every `freedict-*.index` with its `.dict.dz` in `folder`; a
    // dictionary's files are read on the first look-up of its pair, and the
    // reverse index of a dictionary on the first look-up of the reversed pair.
    // Safe to call from several threads.
    explicit FreeDictionaries(const QString &folder = QStringLiteral("/usr/share/dictd"));
    ~FreeDictionaries();

    // The look-up reply for `text` in the language pair `lang` ("ru-en", two-
    // or three-letter codes): a JSON object {"head":{},"def":[...]} in the
    // dictionary service's shape. nullopt when no dictionary serves the pair.
    std::optional<QByteArray> lookup(const QString &lang, const QString &text) const;

    // The pairs served, such as "en-ru" and "ru-en".
    QStringList pairs() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
