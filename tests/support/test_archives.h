// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Zip archives made to order for package tests, hostile ones included: names
// are stored byte for byte as given, entries may claim to be symbolic links,
// and finished archives can be patched after the fact.
namespace testarchives {

struct Entry {
    enum class Kind { File, Folder, SymbolicLink };
    QByteArray name;        // stored as is (no UTF-8 flag unless `utf8`)
    QByteArray data;        // file content, or the link's target
    Kind kind = Kind::File;
    bool store = false;     // stored uncompressed instead of deflated
    bool utf8 = false;      // say the name is UTF-8 (libzip also says so for any non-ASCII name)
};

QByteArray make(const QList<Entry> &entries);
inline Entry file(QByteArray name, QByteArray data) { return Entry{std::move(name), std::move(data)}; }

// Rewrites the uncompressed size that the local and central headers of the
// entry `name` declare.
void patchDeclaredSize(QByteArray &archive, const QByteArray &name, quint32 size);
// Clears the general-purpose flag that says the entry's name is UTF-8.
void clearUtf8Flag(QByteArray &archive, const QByteArray &name);
// Replaces every occurrence of `from` by `to` (same length) in the archive's bytes.
void patchBytes(QByteArray &archive, const QByteArray &from, const QByteArray &to);

// Every file below `root` (links too), by relative path, with its content;
// a link's content is "link -> target".
QMap<QString, QByteArray> snapshot(const QString &root);

} // namespace testarchives
