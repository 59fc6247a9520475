// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

// Lesson-set packages: zip archives of a lesson-set folder (locale folders at
// the top, "/" between name parts). Reading is safe against hostile archives:
// names leading out of the target, absolute names, drive letters, backslashes
// and symbolic-link entries are never written, and budgets stop a zip bomb
// before it is unpacked. Shared by the program and the exchange server.
namespace LessonPackage {

// A failure with a message meant for the user ("Exception: " is added where shown).
class PackageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit PackageError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
    // The text form users and logs see.
    virtual QString text() const { return QStringLiteral("Exception: ") + message(); }
};

// The text form of any failure of a package operation, as snack bars and the
// error log show it: a package's own text, a Failure's text, or "Exception: "
// and the message of anything else.
QString failureText(const std::exception &e);

// A file or folder of the package could not be made, e.g. a folder entry
// whose name an earlier file entry has taken. Its text is the message alone
// ("FileSystemException: ...").
class FileSystemError : public PackageError
{
public:
    using PackageError::PackageError;
    QString text() const override { return message(); }
};

// The package was read but holds no lesson set: no file en/ui.json.
class InvalidLessonSet : public PackageError
{
public:
    InvalidLessonSet() : PackageError(QStringLiteral("Invalid lesson set: Missing en/ui.json")) {}
};

struct Limits {
    qint64 maxUnpackedBytes = qint64(1) << 30;   // 1 GB in all
    qint64 maxRatio = 100;                       // unpacked size / archive size
    qint64 ratioFloorBytes = qint64(1) << 20;    // the ratio is not held against less than this
    int maxEntries = 20000;
    int maxNameBytes = 1024;                     // longer entry names are skipped
};

// Bytes unpacked so far and the archive's declared total. Called on the
// thread that unpacks, often; keep it cheap.
using Progress = std::function<void(qint64 done, qint64 total)>;

struct ExtractReport {
    int files = 0;
    qint64 bytes = 0;
    // Entry names that were not written (or were overwritten by a later
    // entry of the same name), and why.
    QStringList skipped;
};

// Unpacks `archive` into `folder` (created if missing), entry by entry in
// archive order: a later entry of the same name replaces the earlier one, and
// an entry whose folder is taken by an earlier file fails (FileSystemError).
// Throws PackageError on a damaged archive or a broken budget; entries
// already written stay (callers unpack into a staging folder they throw away).
// Budgets are checked against the declared sizes before anything is written,
// and against the bytes actually produced while writing. Safe to call on a
// worker thread.
ExtractReport extractArchive(const QByteArray &archive, const QString &folder, const Limits &limits = {},
                             const Progress &progress = {});

// Puts a package in place of the lesson-set folder `lessonSetFolder`, all or
// nothing: unpacks into a staging folder beside it, checks that `en/ui.json`
// is there ("Invalid lesson set: Missing en/ui.json" otherwise), and only then
// swaps it in by renames (InvalidLessonSet when it is missing). A refused or
// damaged package leaves the old folder
// as it was. If the process dies half-way, recoverInterruptedInstall finds
// the old or the new folder in place. Installs into the same parent folder
// are serialised, also between processes. Safe to call on a worker thread.
ExtractReport installArchive(const QByteArray &archive, const QString &lessonSetFolder, const Limits &limits = {},
                             const Progress &progress = {});

// The same swap for a lesson set made some other way: `fill` writes it into
// the empty staging folder it is given (and throws to give up); the folder
// then needs en/ui.json (InvalidLessonSet otherwise) and replaces
// `lessonSetFolder`, all or nothing. The new folder gets the permissions of
// any folder the program makes, not those of a private temporary folder.
//
// Every swap keeps the lesson set it replaces as the restorable copy beside
// the folder (one level: the copy before it is dropped).
void replaceFolder(const QString &lessonSetFolder, const std::function<void(const QString &staging)> &fill);

// Whether a swap has left a restorable copy of the lesson set it replaced.
bool hasRestorableCopy(const QString &lessonSetFolder);
// Swaps the restorable copy back in, all or nothing; the set it replaces
// becomes the restorable copy in turn. PackageError when there is none.
void restoreFolder(const QString &lessonSetFolder);

// Undoes what an install cut short left behind beside `lessonSetFolder`: puts
// the previous folder back when the new one never arrived, keeps it as the
// restorable copy when the new one did, and removes stale staging folders.
// Call before loading the lesson set at start.
void recoverInterruptedInstall(const QString &lessonSetFolder);

// The relative names ("/" separators) of every regular file below `folder`,
// symbolic links neither listed nor followed, sorted: the entries a package of
// the folder gets, in order.
QStringList packageEntries(const QString &folder);

// How the entries of a built package are compressed: every one deflated
// (exports), or stored as they are when deflate gains nothing (the exchange
// server's packages, where deflating MP3, PNG and JPEG costs most of an
// upload's time).
enum class Compression { Deflate, DeflateWhenItPays };

// Every regular file below `folder` (symbolic links not followed), named by its
// relative path with "/" separators, UTF-8 names. Throws PackageError, also
// for a folder without files.
QByteArray buildArchive(const QString &folder, Compression compression = Compression::Deflate);

// One entry of a package and the file it is read from; several entries may
// name the same file.
struct ArchiveEntry {
    QString name;
    QString file;
};

// Writes a package of `entries` to the file `path` (replaced), reading each
// file while writing: memory stays small whatever the files weigh. Not atomic:
// callers write aside and rename. Throws PackageError.
void writeArchive(const QString &path, const QList<ArchiveEntry> &entries, Compression compression);

// Whether deflate pays for these bytes (judged on a sample of their start).
bool worthDeflating(const QByteArray &bytes);

} // namespace LessonPackage
