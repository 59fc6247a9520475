// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_archives.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <stdexcept>
#include <zip.h>

namespace testarchives {

namespace {
// When an archive is given, libzip's own message for it is appended.
[[noreturn]] void fail(const char *what, zip_t *zip = nullptr)
{
    std::string text = what;
    if (zip)
        text += std::string(": ") + zip_strerror(zip);
    throw std::runtime_error(text);
}
} // namespace

QByteArray make(const QList<Entry> &entries)
{
    zip_error_t error;
    zip_error_init(&error);
    // An empty in-memory buffer is the target that `zip_close` writes the archive into.
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t *zip = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!zip)
        fail("cannot open a zip in memory");
    // The extra reference keeps the buffer alive after `zip_close` so its bytes can be read;
    // `zip_source_free` below releases it.
    zip_source_keep(target);
    for (const Entry &e : entries) {
        zip_int64_t index = -1;
        // Without `utf8`, libzip guesses the encoding from the name's bytes.
        const zip_flags_t flags = e.utf8 ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
        if (e.kind == Entry::Kind::Folder) {
            index = zip_dir_add(zip, e.name.constData(), flags);
        } else {
            // The source refers to `e.data` without copying it (free flag 0). The `entries` given
            // to `make` stay alive until `zip_close` has written them.
            zip_source_t *source = zip_source_buffer(zip, e.data.constData(), zip_uint64_t(e.data.size()), 0);
            index = zip_file_add(zip, e.name.constData(), source, flags);
        }
        if (index < 0)
            throw std::runtime_error("cannot add entry " + e.name.toStdString() + ": " + zip_strerror(zip));
        // An entry becomes a link only through its Unix mode `S_IFLNK` in the external attributes,
        // with the system set to Unix.
        if (e.kind == Entry::Kind::SymbolicLink)
            zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(0120777) << 16);
        // `store` picks method 0; otherwise the entry is deflated.
        zip_set_file_compression(zip, zip_uint64_t(index), e.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(zip) != 0)
        fail("cannot close the zip", zip);
    zip_stat_t st;
    zip_stat_init(&st);
    QByteArray bytes;
    // An archive without entries leaves the buffer empty: the empty-archive
    // record alone is what a zip of nothing is.
    if (zip_source_stat(target, &st) == 0 && st.size > 0 && zip_source_open(target) == 0) {
        bytes.resize(qsizetype(st.size));
        zip_source_read(target, bytes.data(), st.size);
        zip_source_close(target);
    }
    zip_source_free(target);
    if (bytes.isEmpty())
        bytes = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    return bytes;
}

namespace {
// Calls `patch` with the offset of the local and of the central header of the
// entry `name`; throws unless both were found.
template<typename Patch>
void patchHeaders(QByteArray &archive, const QByteArray &name, Patch patch)
{
    // In a local header the name length is at offset 26 and the name at 30. In a central header
    // they are at 28 and 46. Exactly two matches are needed, so a missing name or a name used by
    // two entries throws.
    int patched = 0;
    auto patchAt = [&](const char *signature, int nameLengthAt, int nameAt, bool central) {
        for (qsizetype at = archive.indexOf(QByteArray(signature, 4)); at >= 0;
             at = archive.indexOf(QByteArray(signature, 4), at + 4)) {
            const quint16 length = qFromLittleEndian<quint16>(archive.constData() + at + nameLengthAt);
            if (archive.mid(at + nameAt, length) != name)
                continue;
            patch(archive.data() + at, central);
            ++patched;
        }
    };
    patchAt("PK\x03\x04", 26, 30, false);
    patchAt("PK\x01\x02", 28, 46, true);
    if (patched != 2)
        throw std::runtime_error("entry headers not found");
}
} // namespace

void patchDeclaredSize(QByteArray &archive, const QByteArray &name, quint32 size)
{
    patchHeaders(archive, name, [size](char *header, bool central) {
        // The uncompressed size is at offset 22 in a local header and 24 in a central one.
        qToLittleEndian<quint32>(size, header + (central ? 24 : 22));
    });
}

void clearUtf8Flag(QByteArray &archive, const QByteArray &name)
{
    patchHeaders(archive, name, [](char *header, bool central) {
        // The general-purpose flags are at offset 6 in a local header and 8 in a central one. Only
        // bit 11 is cleared.
        char *flags = header + (central ? 8 : 6);
        qToLittleEndian<quint16>(qFromLittleEndian<quint16>(flags) & ~quint16(0x0800), flags);
    });
}

void patchBytes(QByteArray &archive, const QByteArray &from, const QByteArray &to)
{
    // Equal lengths keep every offset and size in the archive valid. Every occurrence is replaced,
    // not just the first.
    if (from.size() != to.size() || !archive.contains(from))
        throw std::runtime_error("cannot patch the archive");
    archive.replace(from, to);
}

QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> files;
    const QDir base(root);
    // `AllDirs` lets the iterator descend into folders. `Hidden` and `System` add dot files and
    // special entries.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::AllDirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = base.relativeFilePath(info.filePath());
        // Links are checked first because `isFile` follows them. A link is recorded by its target,
        // not by what it points to. Folders themselves get no entry.
        if (info.isSymLink()) {
            files.insert(relative, "link -> " + info.symLinkTarget().toUtf8());
        } else if (info.isFile()) {
            QFile f(info.filePath());
            if (!f.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read " + info.filePath().toStdString());
            files.insert(relative, f.readAll());
        }
    }
    return files;
}

} // namespace testarchives
