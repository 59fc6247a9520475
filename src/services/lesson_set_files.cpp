// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/lesson_set_files.h"

#include "utils/asset_bundle.h"
#include "utils/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace LessonSetFiles {

namespace {

// Creates `path` with any missing parents; QDir::mkpath also succeeds when the folder already
// exists, so callers can use this on folders that may be there already.
void makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot create directory, path = '%1'").arg(path));
}

// Shared failure for every write step on `target`; being [[noreturn]], it stands in for a throw
// inside copyFile's checks.
[[noreturn]] void cannotWrite(const QString &target, const QString &why)
{
    throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot write file, path = '%1' (%2)").arg(target, why));
}

// Replaces `target` with `source`'s bytes, atomically: a failed copy leaves
// the file that was there.
void copyFile(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot open file, path = '%1' (%2)")
                                      .arg(source, in.errorString()));
    // QSaveFile writes to a temporary file and only puts it over `target` in commit(); a throw
    // before that discards the temporary and leaves the old file.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        cannotWrite(target, out.errorString());
    // Fixed 64 KiB chunks keep memory flat whatever the file size: a 100 KiB file reads 65536
    // bytes, then 36864, then 0.
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        // read() gives -1 on error and 0 at end of file; a short write below counts as a failure
        // too.
        if (n < 0)
            throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot read file, path = '%1' (%2)")
                                          .arg(source, in.errorString()));
        if (n == 0)
            break;
        if (out.write(buffer, n) != n)
            cannotWrite(target, out.errorString());
    }
    if (!out.commit())
        cannotWrite(target, out.errorString());
}

void writeBytes(const QString &target, const QByteArray &bytes)
{
    QSaveFile out(target);
    // The checks short-circuit, so errorString() describes whichever step failed first.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        cannotWrite(target, out.errorString());
}

} // namespace

QString defaultLessonSetsFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // writableLocation can return an empty string; then, for a home of /home/a, the result is
    // /home/a/Documents/lessonsets.
    if (documents.isEmpty())
        documents = QDir::homePath() + QStringLiteral("/Documents");
    return QDir(documents).filePath(QStringLiteral("lessonsets"));
}

void copyDirectory(const QString &source, const QString &target)
{
    // The target is created before `source` is checked, so a missing source still leaves an empty
    // target folder behind.
    makeFolder(target);
    const QDir from(source);
    if (!from.exists())
        throw Failure::fileSystem(QStringLiteral("FileSystemException: Directory listing failed, path = '%1'").arg(source));
    // Hidden and system entries are listed too, so dot-files are copied; name order gives a fixed
    // copy order.
    const QFileInfoList entries =
        from.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString to = QDir(target).filePath(entry.fileName());
        // Links are skipped whether they point to files or folders, so the recursion never follows
        // one.
        if (entry.isSymLink())
            continue;
        // Entries that are neither folder nor file match no branch and are not copied.
        if (entry.isDir())
            copyDirectory(entry.filePath(), to);
        else if (entry.isFile())
            copyFile(entry.filePath(), to);
    }
}

void copyAssets(const AssetBundle &assets, const QString &target)
{
    static const QString prefix = QStringLiteral("assets/");
    makeFolder(target);
    const QDir root(target);
    for (const QString &key : assets.catalogue()) {
        if (!key.startsWith(prefix))
            continue;
        // For the key "assets/en/ui.json", relative is "en/ui.json" and the file goes to
        // target/en/ui.json.
        const QString relative = key.mid(prefix.size());
        // Keys come from our own bundle, but a key that climbs out is still not followed.
        if (relative.isEmpty() || QDir::cleanPath(relative).startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative))
            continue;
        const QString path = root.filePath(relative);
        // Keys are flat strings, so each one's parent folders are created before its file is
        // written.
        makeFolder(QFileInfo(path).absolutePath());
        writeBytes(path, assets.loadBytes(key));
    }
}

} // namespace LessonSetFiles
