// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/lesson_package.h"

#include "utils/failure.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStringDecoder>
#include <QRandomGenerator>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

// Design: an archive is read twice. The first pass looks at the central
// directory only (names, declared sizes, kinds) and decides which entries are
// written, so a hostile archive is refused before anything lands on disk. The
// second pass unpacks into a folder the caller throws away on failure; it
// counts the bytes really produced, because declared sizes are the archive's
// word and may lie. installArchive never unpacks into the lesson-set folder
// itself: it unpacks beside it and swaps folders by renames on one file system.

namespace LessonPackage {

namespace {

// libzip is loaded the first time a package is read or written, so that the
// program starts without it and without what it pulls in (OpenSSL's libcrypto,
// bzip2). Its functions are looked up by name in the system's library, with
// the types of the header this is built against. Where the build names no
// library to load, they are linked as usual.
#define WORDMERE_ZIP_FUNCTIONS(X) \
    X(close) \
    X(discard) \
    X(error_code_zip) \
    X(error_fini) \
    X(error_init) \
    X(error_init_with_code) \
    X(error_strerror) \
    X(fclose) \
    X(file_add) \
    X(file_get_error) \
    X(file_get_external_attributes) \
    X(file_set_mtime) \
    X(fopen_index) \
    X(fread) \
    X(get_error) \
    X(get_name) \
    X(get_num_entries) \
    X(open) \
    X(open_from_source) \
    X(set_file_compression) \
    X(source_buffer_create) \
    X(source_close) \
    X(source_error) \
    X(source_file) \
    X(source_free) \
    X(source_keep) \
    X(source_open) \
    X(source_read) \
    X(source_stat) \
    X(stat_index) \
    X(stat_init)

struct ZipLibrary
{
#define WORDMERE_ZIP_MEMBER(name) decltype(&::zip_##name) name = nullptr;
    WORDMERE_ZIP_FUNCTIONS(WORDMERE_ZIP_MEMBER)
#undef WORDMERE_ZIP_MEMBER
    bool complete = false;
};

// Throws PackageError when the library cannot be loaded; once it has been,
// never throws (closers in destructors use it).
const ZipLibrary &zipLib()
{
    static const ZipLibrary library = [] {
        ZipLibrary result;
#ifdef WORDMERE_LIBZIP_SONAME
        QLibrary lib(QStringLiteral(WORDMERE_LIBZIP_SONAME));
        lib.setLoadHints(QLibrary::PreventUnloadHint);
        if (!lib.load())
            return result;
#define WORDMERE_ZIP_RESOLVE(name) \
    result.name = reinterpret_cast<decltype(&::zip_##name)>(lib.resolve("zip_" #name));
        WORDMERE_ZIP_FUNCTIONS(WORDMERE_ZIP_RESOLVE)
#undef WORDMERE_ZIP_RESOLVE
#else
#define WORDMERE_ZIP_LINKED(name) result.name = &::zip_##name;
        WORDMERE_ZIP_FUNCTIONS(WORDMERE_ZIP_LINKED)
#undef WORDMERE_ZIP_LINKED
#endif
        result.complete = true;
#define WORDMERE_ZIP_CHECK(name) result.complete = result.complete && result.name != nullptr;
        WORDMERE_ZIP_FUNCTIONS(WORDMERE_ZIP_CHECK)
#undef WORDMERE_ZIP_CHECK
        return result;
    }();
    if (!library.complete)
        throw PackageError(QStringLiteral("The zip library could not be loaded."));
    return library;
}

constexpr qint64 kChunk = 64 * 1024;

// Unix file types in the upper half of a zip entry's external attributes.
constexpr zip_uint32_t kTypeMask = 0170000;
constexpr zip_uint32_t kTypeLink = 0120000;
constexpr zip_uint32_t kTypeDir = 0040000;
constexpr zip_uint32_t kTypeFile = 0100000;
// How much of a file's start decides whether deflating it pays.
constexpr qsizetype kDeflateSample = 64 * 1024;

struct ArchiveCloser {
    void operator()(zip_t *archive) const { zipLib().discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t *file) const { zipLib().fclose(file); }
};
using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

QString libzipText(zip_error_t *error)
{
    return QString::fromUtf8(zipLib().error_strerror(error));
}

QString libzipText(zip_t *archive)
{
    return libzipText(zipLib().get_error(archive));
}

[[noreturn]] void damaged(const QString &detail)
{
    throw PackageError(QStringLiteral("The lesson set package is damaged or incomplete (%1).").arg(detail));
}

ArchivePtr openArchive(const QByteArray &bytes)
{
    zip_error_t error;
    zipLib().error_init(&error);
    // The source borrows `bytes`, which outlives the archive in every caller.
    zip_source_t *source = zipLib().source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        const QString text = libzipText(&error);
        zipLib().error_fini(&error);
        damaged(text);
    }
    zip_t *archive = zipLib().open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive && zipLib().error_code_zip(&error) == ZIP_ER_EXISTS) {
        // The strict reading refuses duplicate names; the lenient one keeps
        // them, and extraction writes only the first of each.
        zipLib().error_fini(&error);
        zipLib().error_init(&error);
        archive = zipLib().open_from_source(source, ZIP_RDONLY, &error);
    }
    if (!archive) {
        zipLib().source_free(source);
        const int code = zipLib().error_code_zip(&error);
        const QString text = libzipText(&error);
        zipLib().error_fini(&error);
        if (code == ZIP_ER_NOZIP)
            throw PackageError(QStringLiteral("The lesson set package is not a zip archive, or it is incomplete."));
        damaged(text);
    }
    zipLib().error_fini(&error);
    return ArchivePtr(archive);
}

// The entry's name as the archive holds it, if it is UTF-8; names in another
// encoding (old archivers write the DOS code page without saying so) are read
// as code page 437, as the zip format prescribes. Nothing else is guessed.
std::optional<QString> entryName(zip_t *archive, zip_uint64_t index)
{
    const char *raw = zipLib().get_name(archive, index, ZIP_FL_ENC_RAW);
    if (!raw)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8.decode(QByteArrayView(raw));
    if (!utf8.hasError())
        return name;
    // Strict: unflagged names are converted from code page 437; a name flagged
    // as UTF-8 that is none comes back as it is and is refused below.
    const char *decoded = zipLib().get_name(archive, index, ZIP_FL_ENC_STRICT);
    if (!decoded)
        return std::nullopt;
    QStringDecoder again(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    name = again.decode(QByteArrayView(decoded));
    if (again.hasError())
        return std::nullopt;
    return name;
}

// The entry name made relative and clean ("a/./b/" → "a/b"), or the reason it
// is refused. Refused: empty names, absolute names, drive letters and colons
// (alternate streams on Windows), backslashes, control characters, ".." that
// leads out of the folder, and parts that Windows would silently change
// (trailing dots or spaces).
// Names that Windows takes for devices, with any extension ("nul.json").
bool reservedOnWindows(const QString &part)
{
    static const QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                     QStringLiteral("NUL")};
    const QString base = part.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    if (devices.contains(base))
        return true;
    return base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))
        && base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9');
}

struct CleanName {
    QString path;       // relative, "/" separators, no trailing "/"
    QString refusal;    // set when refused
};

CleanName cleanName(const QString &name)
{
    if (name.isEmpty())
        return {{}, QStringLiteral("empty name")};
    if (name.startsWith(QLatin1Char('/')))
        return {{}, QStringLiteral("absolute name")};
    if (name.contains(QLatin1Char('\\')))
        return {{}, QStringLiteral("backslash in name")};
    if (name.contains(QLatin1Char(':')))
        return {{}, QStringLiteral("drive letter or colon in name")};
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {{}, QStringLiteral("control character in name")};
    }
    QStringList parts;
    for (const QString &part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (parts.isEmpty())
                return {{}, QStringLiteral("name leads out of the folder")};
            parts.removeLast();
            continue;
        }
        if (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' ')))
            return {{}, QStringLiteral("name part ends with a dot or a space")};
        if (reservedOnWindows(part))
            return {{}, QStringLiteral("reserved device name")};
        parts.append(part);
    }
    if (parts.isEmpty())
        return {{}, QStringLiteral("name names the folder itself")};
    return {parts.join(QLatin1Char('/')), {}};
}

struct Planned {
    zip_uint64_t index = 0;
    QString path;       // clean relative path
    bool folder = false;
    qint64 declared = 0;
};

[[noreturn]] void cannotCreateFolder(const QString &relative, const QString &why)
{
    throw FileSystemError(QStringLiteral("FileSystemException: Cannot create directory, path = '%1' (%2)").arg(relative, why));
}

// Creates the folders of `relative` below `root`, part by part, as a file
// system does for a path: a part that exists as something other than a
// folder (an earlier entry's file) makes it fail. No link is ever created
// while unpacking, so none is followed.
void makeFolders(const QString &root, const QString &relative)
{
    QString path = root;
    QString made;
    for (const QString &part : relative.split(QLatin1Char('/'))) {
        path += QLatin1Char('/') + part;
        made += (made.isEmpty() ? QString() : QStringLiteral("/")) + part;
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            continue;
        if (info.exists() || info.isSymLink())
            cannotCreateFolder(made, QStringLiteral("a file of the package has that name"));
        if (!QDir().mkdir(path))
            cannotCreateFolder(made, QStringLiteral("the folder cannot be made"));
    }
}

[[noreturn]] void cannotWrite(const QString &relative, const QString &why)
{
    throw FileSystemError(QStringLiteral("FileSystemException: Cannot write file, path = '%1' (%2)").arg(relative, why));
}

void writeEntry(zip_t *archive, const Planned &entry, const QString &root, qint64 &total, const Limits &limits,
                const Progress &progress, qint64 declaredTotal)
{
    EntryPtr file(zipLib().fopen_index(archive, entry.index, 0));
    if (!file) {
        const int code = zipLib().error_code_zip(zipLib().get_error(archive));
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
            throw PackageError(QStringLiteral("The lesson set package holds encrypted entries, which cannot be read (%1).")
                                   .arg(entry.path));
        if (code == ZIP_ER_COMPNOTSUPP)
            throw PackageError(QStringLiteral("The lesson set package uses a compression method that is not supported (%1).")
                                   .arg(entry.path));
        damaged(libzipText(archive));
    }
    // An earlier entry of the same name is replaced: entries count in archive order.
    QFile out(root + QLatin1Char('/') + entry.path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        cannotWrite(entry.path, out.errorString());
    std::vector<char> buffer(kChunk);
    qint64 written = 0;
    for (;;) {
        const zip_int64_t n = zipLib().fread(file.get(), buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0) {
            const QString text = libzipText(zipLib().file_get_error(file.get()));
            damaged(QStringLiteral("%1: %2").arg(entry.path, text));
        }
        if (n == 0)
            break;
        written += n;
        total += n;
        // Declared sizes were checked before; these hold the bytes that really come out.
        if (written > entry.declared)
            damaged(QStringLiteral("%1 is larger than declared").arg(entry.path));
        if (total > limits.maxUnpackedBytes)
            throw PackageError(QStringLiteral("The lesson set package unpacks to more than %1 MB.")
                                   .arg(limits.maxUnpackedBytes >> 20));
        if (out.write(buffer.data(), n) != n)
            cannotWrite(entry.path, out.errorString());
        if (progress)
            progress(total, declaredTotal);
    }
    if (written != entry.declared)
        damaged(QStringLiteral("%1 is shorter than declared").arg(entry.path));
    if (!out.flush())
        cannotWrite(entry.path, out.errorString());
    out.close();
    if (out.error() != QFileDevice::NoError)
        cannotWrite(entry.path, out.errorString());
}

// Media that is compressed already gains nothing from harder deflating, which
// costs several times as long on it; it is deflated at the fastest level.
bool alreadyCompressed(const QString &name)
{
    static const QStringList suffixes{QStringLiteral(".mp3"), QStringLiteral(".png"), QStringLiteral(".jpg"),
                                      QStringLiteral(".jpeg"), QStringLiteral(".gif"), QStringLiteral(".webp"),
                                      QStringLiteral(".ogg"), QStringLiteral(".m4a"), QStringLiteral(".zip")};
    return std::any_of(suffixes.begin(), suffixes.end(),
                       [&name](const QString &s) { return name.endsWith(s, Qt::CaseInsensitive); });
}

// Names beside the lesson-set folder used while installing.
struct InstallNames {
    QString parent;
    QString target;
    QString stagingPrefix;  // + random suffix
    QString previous;
    QString restorable;     // the set the last swap replaced
    QString lock;
};

InstallNames installNames(const QString &lessonSetFolder)
{
    const QFileInfo info(QDir::cleanPath(QDir(lessonSetFolder).absolutePath()));
    InstallNames names;
    names.parent = info.absolutePath();
    names.target = info.absoluteFilePath();
    const QString hidden = QLatin1Char('.') + info.fileName();
    names.stagingPrefix = hidden + QStringLiteral("-staging-");
    names.previous = names.parent + QLatin1Char('/') + hidden + QStringLiteral("-previous");
    names.restorable = names.parent + QLatin1Char('/') + hidden + QStringLiteral("-restorable");
    names.lock = names.parent + QLatin1Char('/') + hidden + QStringLiteral(".lock");
    return names;
}

// Serialises installs: a mutex between threads of this process, a lock file
// between processes (QLockFile alone is not meant for threads).
class InstallLock
{
public:
    // Waits up to `timeoutMs` for another process's install to end.
    InstallLock(const InstallNames &names, int timeoutMs) : m_guard(&mutex()), m_file(names.lock)
    {
        m_file.setStaleLockTime(0);     // only a lock whose process has ended is stale
        if (!m_file.tryLock(timeoutMs))
            throw PackageError(QStringLiteral("Another copy of the program is installing a lesson set; try again later."));
    }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    QMutexLocker<QMutex> m_guard;
    QLockFile m_file;
};

bool isFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

bool removeTree(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return QFile::remove(path);
    if (!info.exists())
        return true;
    return QDir(path).removeRecursively();
}

// A staging folder beside the lesson-set folder, made like any folder the
// program makes (0777 less the umask), so that the lesson set it becomes has
// the usual permissions, not those of a private temporary folder. Removed
// unless kept.
class StagingFolder
{
public:
    explicit StagingFolder(const InstallNames &names)
    {
        static const QLatin1String letters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        const QDir parent(names.parent);
        for (int attempt = 0; attempt < 100 && m_path.isEmpty(); ++attempt) {
            QString name = names.stagingPrefix;
            for (int i = 0; i < 6; ++i)
                name += letters.at(int(QRandomGenerator::global()->bounded(int(letters.size()))));
            // mkdir fails on an existing name: the folder is ours alone.
            if (parent.mkdir(name))
                m_path = parent.filePath(name);
            else if (!QFileInfo::exists(parent.filePath(name)))
                break;
        }
        if (m_path.isEmpty())
            throw FileSystemError(QStringLiteral("FileSystemException: Cannot create directory, path = '%1'")
                                      .arg(parent.filePath(names.stagingPrefix + QStringLiteral("XXXXXX"))));
    }
    ~StagingFolder()
    {
        if (!m_keep)
            removeTree(m_path);
    }
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    const QString &path() const { return m_path; }
    void keep() { m_keep = true; }

private:
    QString m_path;
    bool m_keep = false;
};

// The set a swap has just replaced (at `previous`) becomes the restorable
// copy, in place of the one before. Best effort: the new set is in place
// already, and a copy that cannot be kept is dropped.
void keepAsRestorable(const InstallNames &names)
{
    QDir dir;
    if (QFileInfo::exists(names.restorable) || QFileInfo(names.restorable).isSymLink()) {
        // Out of the way under a staging name first: an interruption leaves
        // nothing that looks like a lesson set to restore.
        const QString discarded = names.parent + QLatin1Char('/') + names.stagingPrefix + QStringLiteral("discarded");
        removeTree(discarded);
        if (!dir.rename(names.restorable, discarded)) {
            removeTree(names.previous);
            return;
        }
        removeTree(discarded);
    }
    if (!dir.rename(names.previous, names.restorable))
        removeTree(names.previous);
}

bool holdsLessonSet(const QString &folder)
{
    const QFileInfo ui(folder + QStringLiteral("/en/ui.json"));
    return isFolder(folder) && isFolder(folder + QStringLiteral("/en")) && ui.isFile() && !ui.isSymLink();
}

// The caller holds the install lock.
void recoverLocked(const InstallNames &names)
{
    const bool hasTarget = QFileInfo::exists(names.target) || QFileInfo(names.target).isSymLink();
    if (isFolder(names.previous)) {
        // Cut short between "old aside" and "new in": the old folder goes back.
        // Cut short after "new in": the new one stays and the old one is
        // kept as the restorable copy, as the swap would have done.
        if (!hasTarget)
            QDir().rename(names.previous, names.target);
        else
            keepAsRestorable(names);
    }
    const QDir parent(names.parent);
    const QStringList stale = parent.entryList({names.stagingPrefix + QLatin1Char('*')},
                                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : stale)
        removeTree(parent.filePath(name));
}

} // namespace

ExtractReport extractArchive(const QByteArray &archive, const QString &folder, const Limits &limits,
                             const Progress &progress)
{
    ArchivePtr zip = openArchive(archive);
    const zip_int64_t count = zipLib().get_num_entries(zip.get(), 0);
    if (count < 0)
        damaged(libzipText(zip.get()));
    if (count > limits.maxEntries)
        throw PackageError(QStringLiteral("The lesson set package has too many entries (%1; at most %2).")
                               .arg(count).arg(limits.maxEntries));

    ExtractReport report;
    std::vector<Planned> plan;
    QSet<QString> seen;
    qint64 declaredTotal = 0;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        const char *rawName = zipLib().get_name(zip.get(), i, ZIP_FL_ENC_RAW);
        const QString shown = rawName ? QString::fromUtf8(rawName) : QStringLiteral("#%1").arg(i);
        auto skip = [&](const QString &why) { report.skipped.append(shown + QStringLiteral(": ") + why); };

        zip_stat_t st;
        zipLib().stat_init(&st);
        if (zipLib().stat_index(zip.get(), i, ZIP_FL_ENC_RAW, &st) != 0)
            damaged(libzipText(zip.get()));
        if (rawName && qstrlen(rawName) > size_t(limits.maxNameBytes)) {
            skip(QStringLiteral("name too long"));
            continue;
        }
        const std::optional<QString> name = entryName(zip.get(), i);
        if (!name) {
            skip(QStringLiteral("name cannot be read"));
            continue;
        }
        const CleanName clean = cleanName(*name);
        if (!clean.refusal.isEmpty()) {
            skip(clean.refusal);
            continue;
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zipLib().file_get_external_attributes(zip.get(), i, 0, &system, &attributes) != 0)
            damaged(libzipText(zip.get()));
        const zip_uint32_t type = (attributes >> 16) & kTypeMask;
        // Only Unix-made entries carry a file type; others are folders by their trailing "/".
        const bool unixType = system == ZIP_OPSYS_UNIX && type != 0;
        if (unixType && type == kTypeLink) {
            skip(QStringLiteral("symbolic link"));
            continue;
        }
        if (unixType && type != kTypeDir && type != kTypeFile) {
            skip(QStringLiteral("not a file or folder"));
            continue;
        }
        const bool isFolderEntry = name->endsWith(QLatin1Char('/')) || (unixType && type == kTypeDir);
        if (isFolderEntry && (st.valid & ZIP_STAT_SIZE) && st.size != 0) {
            skip(QStringLiteral("folder with content"));
            continue;
        }
        if (seen.contains(clean.path))
            skip(QStringLiteral("duplicate name, the later entry replaces the earlier one"));
        seen.insert(clean.path);
        if (!(st.valid & ZIP_STAT_SIZE))
            damaged(QStringLiteral("%1 has no size").arg(clean.path));
        const qint64 declared = st.size > zip_uint64_t(limits.maxUnpackedBytes) ? limits.maxUnpackedBytes + 1
                                                                                 : qint64(st.size);
        declaredTotal += isFolderEntry ? 0 : declared;
        if (declaredTotal > limits.maxUnpackedBytes)
            throw PackageError(QStringLiteral("The lesson set package unpacks to more than %1 MB.")
                                   .arg(limits.maxUnpackedBytes >> 20));
        plan.push_back(Planned{i, clean.path, isFolderEntry, isFolderEntry ? 0 : declared});
    }
    const qint64 allowedByRatio = std::max(limits.ratioFloorBytes, qint64(archive.size()) * limits.maxRatio);
    if (declaredTotal > allowedByRatio)
        throw PackageError(QStringLiteral("The lesson set package unpacks to more than %1 times its size; it is refused as a zip bomb.")
                               .arg(limits.maxRatio));

    if (!QDir().mkpath(folder))
        throw PackageError(QStringLiteral("Cannot create the folder '%1'.").arg(folder));
    const QString root = QDir(folder).absolutePath();
    qint64 total = 0;
    for (const Planned &entry : plan) {
        if (entry.folder) {
            makeFolders(root, entry.path);
            continue;
        }
        const int slash = int(entry.path.lastIndexOf(QLatin1Char('/')));
        if (slash > 0)
            makeFolders(root, entry.path.left(slash));
        const QFileInfo existing(root + QLatin1Char('/') + entry.path);
        if (existing.isSymLink() || (existing.exists() && !existing.isFile()))
            cannotWrite(entry.path, QStringLiteral("a folder of the package has that name"));
        writeEntry(zip.get(), entry, root, total, limits, progress, declaredTotal);
        // The same name again (or in another letter case where the file
        // system ignores case) replaced a file: not one more.
        if (!existing.exists())
            ++report.files;
    }
    report.bytes = total;
    return report;
}

void replaceFolder(const QString &lessonSetFolder, const std::function<void(const QString &staging)> &fill)
{
    const InstallNames names = installNames(lessonSetFolder);
    if (!QDir().mkpath(names.parent))
        throw PackageError(QStringLiteral("Cannot create the folder '%1'.").arg(names.parent));
    InstallLock lock(names, 30000);
    recoverLocked(names);

    StagingFolder staging(names);
    fill(staging.path());
    if (!holdsLessonSet(staging.path()))
        throw InvalidLessonSet();

    QDir dir;
    const bool hadTarget = QFileInfo::exists(names.target) || QFileInfo(names.target).isSymLink();
    if (hadTarget && !dir.rename(names.target, names.previous))
        throw PackageError(QStringLiteral("Cannot move the folder '%1' aside.").arg(names.target));
    if (!dir.rename(staging.path(), names.target)) {
        if (hadTarget)
            dir.rename(names.previous, names.target);
        throw PackageError(QStringLiteral("Cannot put the new lesson set in place at '%1'.").arg(names.target));
    }
    staging.keep();
    if (hadTarget)
        keepAsRestorable(names);   // left as "previous" on failure: the next recovery retries
}

ExtractReport installArchive(const QByteArray &archive, const QString &lessonSetFolder, const Limits &limits,
                             const Progress &progress)
{
    ExtractReport report;
    replaceFolder(lessonSetFolder, [&](const QString &staging) {
        report = extractArchive(archive, staging, limits, progress);
    });
    return report;
}

void recoverInterruptedInstall(const QString &lessonSetFolder)
{
    const InstallNames names = installNames(lessonSetFolder);
    if (!QFileInfo(names.parent).isDir())
        return;
    // Start-up does not wait: an install under way in another copy of the
    // program leaves the folders as they should be when it ends.
    InstallLock lock(names, 0);
    recoverLocked(names);
}

bool hasRestorableCopy(const QString &lessonSetFolder)
{
    return holdsLessonSet(installNames(lessonSetFolder).restorable);
}

void restoreFolder(const QString &lessonSetFolder)
{
    const InstallNames names = installNames(lessonSetFolder);
    InstallLock lock(names, 30000);
    recoverLocked(names);
    if (!holdsLessonSet(names.restorable))
        throw PackageError(QStringLiteral("There is no earlier lesson set to restore."));
    // The renames of a swap, with the restorable copy as the new set: the
    // set in place now becomes the restorable copy in its turn.
    QDir dir;
    const bool hadTarget = QFileInfo::exists(names.target) || QFileInfo(names.target).isSymLink();
    if (hadTarget && !dir.rename(names.target, names.previous))
        throw PackageError(QStringLiteral("Cannot move the folder '%1' aside.").arg(names.target));
    if (!dir.rename(names.restorable, names.target)) {
        if (hadTarget)
            dir.rename(names.previous, names.target);
        throw PackageError(QStringLiteral("Cannot put the earlier lesson set in place at '%1'.").arg(names.target));
    }
    if (hadTarget)
        keepAsRestorable(names);
}

QStringList packageEntries(const QString &folder)
{
    // Relative names are taken against an absolute root: a relative one would
    // make relativeFilePath answer paths that lead nowhere.
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    const QDir root(absolute);
    QStringList entries;
    // Without FollowSymlinks the iterator does not descend into linked folders;
    // NoSymLinks leaves linked files out.
    QDirIterator it(absolute, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isFile() || info.isSymLink())
            continue;
        entries.append(root.relativeFilePath(info.filePath()));
    }
    entries.sort();
    return entries;
}

bool worthDeflating(const QByteArray &bytes)
{
    constexpr qsizetype kSample = kDeflateSample;
    if (bytes.size() < 512)
        return true;
    const qsizetype n = std::min(bytes.size(), kSample);
    uLongf bound = compressBound(uLong(n));
    std::vector<Bytef> out(bound);
    if (compress2(out.data(), &bound, reinterpret_cast<const Bytef *>(bytes.constData()), uLong(n), 1) != Z_OK)
        return true;
    return double(bound) < 0.9 * double(n);
}

namespace {

// Adds every entry to `zip` as a source that libzip reads from its file while
// it writes the archive (zip_close): no entry is ever held whole in memory,
// and one file may stand behind several entries.
void addEntries(zip_t *zip, const QList<ArchiveEntry> &entries, Compression compression)
{
    for (const ArchiveEntry &entry : entries) {
        QFile file(entry.file);
        if (!file.open(QIODevice::ReadOnly))
            throw PackageError(QStringLiteral("Cannot read '%1': %2").arg(entry.name, file.errorString()));
        const QByteArray sample = file.read(kDeflateSample);
        if (file.error() != QFileDevice::NoError)
            throw PackageError(QStringLiteral("Cannot read '%1': %2").arg(entry.name, file.errorString()));
        file.close();
        zip_source_t *source = zipLib().source_file(zip, QFile::encodeName(entry.file).constData(), 0, -1);
        if (!source)
            throw PackageError(QStringLiteral("Cannot pack '%1': %2").arg(entry.name, libzipText(zip)));
        const zip_int64_t index = zipLib().file_add(zip, entry.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zipLib().source_free(source);
            throw PackageError(QStringLiteral("Cannot pack '%1': %2").arg(entry.name, libzipText(zip)));
        }
        if (compression == Compression::DeflateWhenItPays && !worthDeflating(sample))
            zipLib().set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
        else
            zipLib().set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, alreadyCompressed(entry.name) ? 1 : 0);
        const QDateTime modified = QFileInfo(file).lastModified();
        if (modified.isValid())
            zipLib().file_set_mtime(zip, zip_uint64_t(index), time_t(modified.toSecsSinceEpoch()), 0);
    }
}

QList<ArchiveEntry> entriesOf(const QString &folder)
{
    const QStringList names = packageEntries(folder);
    if (names.isEmpty())
        throw PackageError(QStringLiteral("The folder '%1' holds no files to pack.").arg(folder));
    QList<ArchiveEntry> entries;
    const QDir root(folder);
    for (const QString &name : names)
        entries.append({name, root.filePath(name)});
    return entries;
}

} // namespace

QByteArray buildArchive(const QString &folder, Compression compression)
{
    const QList<ArchiveEntry> entries = entriesOf(folder);

    zip_error_t error;
    zipLib().error_init(&error);
    zip_source_t *target = zipLib().source_buffer_create(nullptr, 0, 0, &error);
    if (!target) {
        const QString text = libzipText(&error);
        zipLib().error_fini(&error);
        throw PackageError(QStringLiteral("Cannot create the package: %1").arg(text));
    }
    struct SourceReleaser {
        void operator()(zip_source_t *s) const { zipLib().source_free(s); }
    };
    std::unique_ptr<zip_source_t, SourceReleaser> targetGuard(target);
    zip_t *raw = zipLib().open_from_source(target, ZIP_TRUNCATE, &error);
    if (!raw) {
        const QString text = libzipText(&error);
        zipLib().error_fini(&error);
        throw PackageError(QStringLiteral("Cannot create the package: %1").arg(text));
    }
    zipLib().error_fini(&error);
    // The archive now holds the source; our reference keeps it past zip_close, which writes into it.
    zipLib().source_keep(target);
    ArchivePtr zip(raw);
    addEntries(zip.get(), entries, compression);
    if (zipLib().close(zip.get()) != 0)
        throw PackageError(QStringLiteral("Cannot create the package: %1").arg(libzipText(zip.get())));
    (void)zip.release();   // closed and freed by zip_close

    zip_stat_t st;
    zipLib().stat_init(&st);
    if (zipLib().source_stat(target, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zipLib().source_open(target) != 0)
        throw PackageError(QStringLiteral("Cannot create the package: %1").arg(libzipText(zipLib().source_error(target))));
    QByteArray result(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t read = zipLib().source_read(target, result.data(), st.size);
    zipLib().source_close(target);
    if (read < 0 || zip_uint64_t(read) != st.size)
        throw PackageError(QStringLiteral("Cannot create the package: %1").arg(libzipText(zipLib().source_error(target))));
    return result;
}

void writeArchive(const QString &path, const QList<ArchiveEntry> &entries, Compression compression)
{
    if (entries.isEmpty())
        throw PackageError(QStringLiteral("A package needs at least one file."));
    int code = 0;
    zip_t *raw = zipLib().open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!raw) {
        zip_error_t error;
        zipLib().error_init_with_code(&error, code);
        const QString text = libzipText(&error);
        zipLib().error_fini(&error);
        throw PackageError(QStringLiteral("Cannot create the package: %1").arg(text));
    }
    ArchivePtr zip(raw);
    addEntries(zip.get(), entries, compression);
    if (zipLib().close(zip.get()) != 0)
        throw PackageError(QStringLiteral("Cannot create the package: %1").arg(libzipText(zip.get())));
    (void)zip.release();
}

} // namespace LessonPackage

QString LessonPackage::failureText(const std::exception &e)
{
    if (const auto *failure = dynamic_cast<const Failure *>(&e))
        return failure->toString();
    if (const auto *package = dynamic_cast<const PackageError *>(&e))
        return package->text();
    return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
}
