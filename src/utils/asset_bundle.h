// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The application's built-in assets, addressed by keys that begin "assets/"
// (for example "assets/en/ui.json"). In the program the keys live in the Qt
// resources compiled from the assets/ folder; tests point a bundle at a folder
// of their own that has an assets/ sub-folder.
class AssetBundle
{
public:
    // root: ":/" for the compiled-in resources, or a folder that holds assets/.
    explicit AssetBundle(QString root = QStringLiteral(":/"));

    // Every key of the bundle, files only, sorted by code point: a stable order.
    const QStringList &catalogue() const;
    bool contains(const QString &key) const;
    // Throw Failure(Kind::MissingAsset) for an unknown key.
    QByteArray loadBytes(const QString &key) const;
    // The asset as UTF-8 text; invalid UTF-8 is a Failure(Kind::Format).
    QString loadText(const QString &key) const;
    // The file-system path (or ":/..." resource path) of a key.
    QString pathOf(const QString &key) const;

private:
    QString m_root;
    mutable QStringList m_catalogue;
    mutable bool m_scanned = false;
};
