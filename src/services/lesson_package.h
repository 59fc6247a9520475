#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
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
};

struct Limits {
    qint64 maxUnpackedBytes = qint64(1) << 30;   // 1 GB in all
    qint64 maxRatio = 100;                       // unpacked size / archive size
    int maxEntries = 20000;
};

struct ExtractReport {
    int files = 0;
    qint64 bytes = 0;
    QStringList skipped;                         // entry names that were not written, and why
};

// Unpacks `archive` into `folder` (created if missing). Throws PackageError on a
// damaged archive or a broken budget; entries already written stay (callers
// unpack into a staging folder they throw away).
ExtractReport extractArchive(const QByteArray &archive, const QString &folder, const Limits &limits = {});

// Puts a package in place of the lesson-set folder `lessonSetFolder`, all or
// nothing: unpacks into a staging folder beside it, checks that `en/ui.json`
// is there ("Invalid lesson set: Missing en/ui.json" otherwise), and only then
// swaps it in by renames. A refused or damaged package leaves the old folder
// as it was.
void installArchive(const QByteArray &archive, const QString &lessonSetFolder, const Limits &limits = {});

// Every regular file below `folder` (symbolic links not followed), named by its
// relative path with "/" separators, UTF-8 names, deflated. Throws PackageError.
QByteArray buildArchive(const QString &folder);

} // namespace LessonPackage
