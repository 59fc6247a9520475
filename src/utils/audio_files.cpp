// SPDX-License-Identifier: GPL-3.0-or-later
#include "utils/audio_files.h"

#include "utils/failure.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace audiofiles {

QString folderFor(const QString &lessonFilePath)
{
    // A relative path is an asset key of the built-in set: nothing on disk
    // belongs to it, and files copied relative to the working folder would
    // be lost to the lesson set.
    if (lessonFilePath.isEmpty() || QFileInfo(lessonFilePath).isRelative())
        return {};
    // For "/home/u/set/en/lessons.json" the answer is "/home/u/set/en/audio"; the folder need not
    // exist yet, and copyInto creates it.
    return QFileInfo(lessonFilePath).absolutePath() + QStringLiteral("/audio");
}

QStringList listMp3(const QString &folder)
{
    QStringList names;
    if (folder.isEmpty())
        return names;
    // The filter admits folders, hidden and system entries as well as files, so only the name's
    // ".mp3" suffix, compared case-sensitively, decides what is listed; a folder that does not
    // exist yields no entries.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral(".mp3")))
            names.append(it.fileName());
    }
    return names;
}

QString copyInto(const QString &source, const QString &folder)
{
    if (folder.isEmpty())
        throw Failure(QStringLiteral("No audio folder to copy into"), Failure::Kind::FileSystem);
    const QString name = QFileInfo(source).fileName();
    // mkpath also succeeds when the folder already exists, and it creates any missing parents.
    if (!QDir().mkpath(folder))
        throw Failure(QStringLiteral("Cannot create folder ") + folder, Failure::Kind::FileSystem);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Cannot read ") + source + QStringLiteral(": ") + in.errorString(),
                      Failure::Kind::FileSystem);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a copy that
    // throws part way leaves an earlier file of the same name untouched.
    QSaveFile out(QDir(folder).filePath(name));
    if (!out.open(QIODevice::WriteOnly))
        throw Failure(QStringLiteral("Cannot write ") + out.fileName() + QStringLiteral(": ") + out.errorString(),
                      Failure::Kind::FileSystem);
    QByteArray chunk;
    // The copy goes in 64 KiB chunks (1 << 16 bytes); read() answers an empty array both at the
    // end of the file and on an error, and the check after the loop tells the two apart.
    while (!(chunk = in.read(1 << 16)).isEmpty())
        if (out.write(chunk) != chunk.size())
            throw Failure(QStringLiteral("Cannot write ") + out.fileName() + QStringLiteral(": ") + out.errorString(),
                          Failure::Kind::FileSystem);
    if (in.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("Cannot read ") + source + QStringLiteral(": ") + in.errorString(),
                      Failure::Kind::FileSystem);
    if (!out.commit())
        throw Failure(QStringLiteral("Cannot write ") + out.fileName() + QStringLiteral(": ") + out.errorString(),
                      Failure::Kind::FileSystem);
    return name;
}

} // namespace audiofiles
