// SPDX-License-Identifier: GPL-3.0-or-later
#include "utils/asset_bundle.h"

#include "utils/failure.h"

#include <QDirIterator>
#include <QFile>
#include <QStringDecoder>

// A root without a trailing slash gets one, so that pathOf can join by plain concatenation: root
// "/tmp/x" and key "assets/a.png" give "/tmp/x/assets/a.png", while ":/" is kept as it is.
AssetBundle::AssetBundle(QString root) : m_root(std::move(root))
{
    if (!m_root.endsWith(QLatin1Char('/')))
        m_root += QLatin1Char('/');
}

const QStringList &AssetBundle::catalogue() const
{
    // The folder is walked only on the first call and the list is cached in the mutable members,
    // so files added later are not seen by later calls.
    if (!m_scanned) {
        m_scanned = true;
        const QString base = m_root + QStringLiteral("assets");
        QDirIterator it(base, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Cutting the root's length off a found path turns it back into its key:
            // "/tmp/x/assets/en/ui.json" becomes "assets/en/ui.json".
            m_catalogue.append(path.mid(m_root.size()));
        }
        m_catalogue.sort(Qt::CaseSensitive);
    }
    return m_catalogue;
}

bool AssetBundle::contains(const QString &key) const
{
    return key.startsWith(QLatin1String("assets/")) && QFile::exists(pathOf(key));
}

QString AssetBundle::pathOf(const QString &key) const
{
    return m_root + key;
}

QByteArray AssetBundle::loadBytes(const QString &key) const
{
    // A key outside assets/ or holding a "/../" step gets the same MissingAsset failure as a key
    // with no file behind it.
    if (!key.startsWith(QLatin1String("assets/")) || key.contains(QLatin1String("/../")))
        throw Failure(QStringLiteral("Unable to load asset: \"%1\".").arg(key), Failure::Kind::MissingAsset);
    QFile file(pathOf(key));
    if (!file.exists())
        throw Failure(QStringLiteral("Unable to load asset: \"%1\".").arg(key), Failure::Kind::MissingAsset);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Unable to read asset \"%1\": %2").arg(key, file.errorString()),
                      Failure::Kind::FileSystem);
    return file.readAll();
}

QString AssetBundle::loadText(const QString &key) const
{
    const QByteArray bytes = loadBytes(key);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw Failure::format(QStringLiteral("FormatException: Invalid UTF-8 in asset %1").arg(key));
    return text;
}
