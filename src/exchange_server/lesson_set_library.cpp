// SPDX-License-Identifier: GPL-3.0-or-later
#include "lesson_set_library.h"

#include "exam_mailer.h"
#include "log_redaction.h"

#include "models/lesson.h"
#include "services/lesson_package.h"
#include "services/lesson_set_checker.h"
#include "utils/failure.h"
#include "utils/json.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <limits>
#include <sodium.h>
#include <zip.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <future>

namespace {

// The 31 code characters: the digits 2 to 9 and the lowercase letters without i, l and o. newCode
// draws each character of a code uniformly from this set.
const QString kAlphabet = QStringLiteral("23456789abcdefghjkmnpqrstuvwxyz");
// Ten characters drawn from 31 give about 8.2e14 possible codes, so a random code is hard to guess
// and upload rarely meets a taken one.
constexpr int kCodeLength = 10;

// Reports any character of category Other_Control. When allowLineBreaks is set, newline, carriage
// return and tab are skipped; otherwise those three count as control characters too.
bool hasControlCharacters(const QString &text, bool allowLineBreaks)
{
    for (const QChar c : text) {
        if (allowLineBreaks && (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')))
            continue;
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// The loader reads every top-level *.json of a locale folder but ui.json as a lesson.
bool isLessonDocumentName(const QString &name)
{
    return name.endsWith(QLatin1String(".json")) && !name.endsWith(QLatin1String("ui.json"));
}

// The unpacked size an archive declares (its central directory), for the
// unpack budget; -1 when it cannot be read (the unpacking then says why).
qint64 declaredUnpackedBytes(const QByteArray &archive)
{
    // The buffer source neither copies nor frees the archive's bytes (freep is 0), so `archive`
    // must outlive `zip`. Once zip_open_from_source succeeds, the archive owns the source and
    // zip_discard frees both. That is why the source is freed by hand only when opening fails.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    zip_t *zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        if (source)
            zip_source_free(source);
        return -1;
    }
    qint64 total = 0;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    // Sizes add up and saturate at the qint64 maximum instead of overflowing. A failed stat or a
    // missing size sets total to -1, which also ends the loop. Example: entries of 10 MB and 5 MB
    // give 15 MB.
    for (zip_int64_t i = 0; i < count && total >= 0; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            total = -1;
        else
            total = st.size > zip_uint64_t(std::numeric_limits<qint64>::max() - total) ? std::numeric_limits<qint64>::max()
                                                                                        : total + qint64(st.size);
    }
    zip_discard(zip);
    // A negative entry count means the central directory could not be read, and that also gives
    // -1.
    return count < 0 ? -1 : total;
}

// Reads a document of an upload within the document budget.
std::optional<QByteArray> readDocument(const QString &path)
{
    QFile file(path);
    // The size is checked before reading and again on the bytes read, where at most one byte past
    // the limit is read. A file that grows in between is therefore still refused. Example: exactly
    // 8 MB passes, and 8 MB plus one byte gives nullopt.
    if (!file.open(QIODevice::ReadOnly) || file.size() > LessonSetLibrary::kMaxDocumentBytes)
        return std::nullopt;
    QByteArray bytes = file.read(LessonSetLibrary::kMaxDocumentBytes + 1);
    if (bytes.size() > LessonSetLibrary::kMaxDocumentBytes)
        return std::nullopt;
    return bytes;
}

// Makes a written file, or a rename in a folder, survive a power cut too.
void syncPath(const QString &path)
{
    // The path is opened read-only only in order to fsync it; for a folder this makes entries
    // renamed into it durable. A failed open or fsync is ignored.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool isWebAddress(const QString &website)
{
    // A blank website is accepted, because the field is optional.
    if (website.trimmed().isEmpty())
        return true;
    // StrictMode rejects loosely formed addresses. The scheme must then be http or https and a
    // host must be present, so mailto: or file: values fail.
    const QUrl url(website.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

QString failureText(const std::exception &e)
{
    // A Failure supplies its own message; any other exception falls back to what().
    if (const auto *failure = dynamic_cast<const Failure *>(&e))
        return failure->message();
    return QString::fromUtf8(e.what());
}

} // namespace

// Both byte budgets start from the default Settings, and configure then applies the remaining
// defaults, so a new instance is usable without an explicit configure call.
LessonSetLibrary::LessonSetLibrary(ExchangeStore &store, QString dataFolder, PasswordCost cost)
    : m_store(store), m_dataFolder(std::move(dataFolder)), m_cost(cost), m_unpackBudget(Settings().unpackBudgetBytes),
      m_passwordMemory(Settings().passwordMemoryBytes)
{
    configure(Settings());
}

LessonSetLibrary::~LessonSetLibrary() = default;

void LessonSetLibrary::configure(const Settings &settings)
{
    m_uploadRate.setPerHour(settings.uploadsPerHour);
    m_examRate.setPerHour(settings.examResultsPerHour);
    // The unpack budget is at least 1 MB, so a tiny setting still lets small uploads through.
    m_unpackBudget.setTotal(std::max<qint64>(settings.unpackBudgetBytes, 1 << 20));
    m_unpackWait = settings.unpackWait;
    // The password budget is never less than the memory of one hash, or a single hash or check
    // could never reserve and every password operation would be refused. Example: at the
    // interactive cost, a setting of 0 still gives 64 MB.
    m_passwordMemory.setTotal(std::max(settings.passwordMemoryBytes, passwordMemory()));
    m_deleteLimiter.configure(settings.deletesPerAddress, settings.deletesPerCode);
}

void LessonSetLibrary::crashPoint(const char *name) const
{
    // SIGKILL cannot be caught, so no destructor or scope guard runs, exactly as in a real crash
    // between two steps.
    if (!m_crashPoint.isEmpty() && m_crashPoint == QLatin1String(name))
        ::raise(SIGKILL);
}

bool LessonSetLibrary::admitExamResult(const std::string &address)
{
    return m_examRate.admit(address);
}

// A scoped hold on the shared staging folder. Construction leases it, creating it for the first
// holder, and destruction releases it. Copying is deleted so that each lease is released exactly
// once.
class LessonSetLibrary::StagingLease
{
public:
    explicit StagingLease(LessonSetLibrary &library) : m_library(library), m_folder(library.leaseStaging()) {}
    ~StagingLease() { m_library.releaseStaging(); }
    StagingLease(const StagingLease &) = delete;
    StagingLease &operator=(const StagingLease &) = delete;
    const QString &folder() const { return m_folder; }

private:
    LessonSetLibrary &m_library;
    QString m_folder;
};

QString LessonSetLibrary::leaseStaging()
{
    // The folder is reference-counted under m_stagingMutex: concurrent uploads share one folder,
    // and only the first of them creates it.
    std::lock_guard lock(m_stagingMutex);
    if (m_stagingUsers > 0) {
        ++m_stagingUsers;
        return m_staging;
    }
    const QString root = m_dataFolder + QStringLiteral("/staging");
    QDir().mkpath(root);
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The name is the pid plus a random 32-bit value in eight hex digits. mkdir fails on an
        // existing name, so a clash just tries another name, up to 16 times.
        const QString folder = root + QStringLiteral("/%1-%2").arg(::getpid()).arg(randombytes_random(), 8, 16, QLatin1Char('0'));
        if (!QDir().mkdir(folder))
            continue;
        const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/.lock")).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // The exclusive, non-blocking flock on .lock is this process's sign of life. It stays held
        // through the open descriptor until releaseStaging closes it, and recover() treats a
        // folder whose lock it can take as dead.
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (fd >= 0)
                ::close(fd);
            QDir(folder).removeRecursively();
            continue;
        }
        m_stagingLock = fd;
        m_staging = folder;
        m_stagingUsers = 1;
        return m_staging;
    }
    throw StoreError("cannot create a staging folder in the data folder");
}

void LessonSetLibrary::releaseStaging()
{
    std::lock_guard lock(m_stagingMutex);
    // Only the last holder removes the folder; earlier releases only decrement the count.
    if (--m_stagingUsers > 0)
        return;
    // The folder goes before its lock: another instance's recovery never
    // sees it unlocked while something of ours is in it.
    QDir(m_staging).removeRecursively();
    ::close(m_stagingLock);
    // Reset so that the next leaseStaging builds a fresh folder and recover() no longer skips a
    // removed path.
    m_stagingLock = -1;
    m_staging.clear();
}

LessonSetLibrary::Recovery LessonSetLibrary::recover()
{
    Recovery done;
    // Codes another live process has staged: their rows may lack a file for a moment.
    QSet<QString> staged;
    const QDir stagingRoot(m_dataFolder + QStringLiteral("/staging"));
    // Every entry of staging/ except this process's own folder is examined. Plain files and
    // symlinks found there count as dead and are removed.
    for (const QFileInfo &entry : stagingRoot.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.absoluteFilePath() == QFileInfo(m_staging).absoluteFilePath())
            continue;
        bool alive = false;
        if (entry.isDir() && !entry.isSymLink()) {
            // The lock file is opened without O_CREAT, so a folder without .lock is treated as
            // dead. If our flock fails, another process holds the lock and the folder is alive. If
            // it succeeds, close drops the lock again.
            const int fd = ::open(QFile::encodeName(entry.filePath() + QStringLiteral("/.lock")).constData(), O_RDWR | O_CLOEXEC);
            if (fd >= 0) {
                alive = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
                ::close(fd);
            }
        }
        if (alive) {
            for (const QString &name : QDir(entry.filePath()).entryList({QStringLiteral("*.lessonsets.zip")}, QDir::Files))
                staged.insert(name.section(QLatin1Char('.'), 0, 0));
            continue;
        }
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
        ++done.stagingFolders;
    }

    // A row whose file is missing is first treated as a half-done approval. The file is looked for
    // under the other of public and unapproved and moved to where the row says.
    for (LessonSetRecord record : m_store.placements()) {
        const QString path = packagePath(record);
        if (QFileInfo(path).isFile())
            continue;
        // Approval changes the row first, then moves the file.
        if (record.directory == QLatin1String("public") || record.directory == QLatin1String("unapproved")) {
            LessonSetRecord other = record;
            other.directory = record.directory == QLatin1String("public") ? QStringLiteral("unapproved") : QStringLiteral("public");
            const QString otherPath = packagePath(other);
            if (QFileInfo(otherPath).isFile() && QDir().mkpath(QFileInfo(path).absolutePath()) && QFile::rename(otherPath, path)) {
                ++done.filesMoved;
                continue;
            }
        }
        // Rows of uploads a live process is still staging are left alone. The file is also checked
        // again in case it arrived meanwhile; only then is the row removed.
        if (staged.contains(record.code) || QFileInfo(path).isFile())
            continue;
        if (m_store.remove(record.code))
            ++done.rowsWithoutPackage;
    }

    // Files are listed before their rows are read: an upload inserts the row
    // before the file appears, so a file found here that no row names is
    // left over.
    QDirIterator files(m_dataFolder + QStringLiteral("/lessonsets"), QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    QStringList found;
    while (files.hasNext())
        found.append(files.next());
    for (const QString &file : std::as_const(found)) {
        const QString name = QFileInfo(file).fileName();
        // Chopping 15 characters strips .lessonsets.zip. Any other name gives an empty code, which
        // isCode rejects, so stray files are removed as well.
        const QString code = name.endsWith(QLatin1String(".lessonsets.zip")) ? name.chopped(15) : QString();
        const std::optional<LessonSetRecord> record = isCode(code) ? m_store.find(code) : std::nullopt;
        // A file is kept only when its row exists and that row's packagePath is this very file. A
        // copy lying under another directory or language folder is removed.
        if (record && QFileInfo(packagePath(*record)).absoluteFilePath() == QFileInfo(file).absoluteFilePath())
            continue;
        if (QFile::remove(file))
            ++done.filesWithoutRow;
    }
    return done;
}

std::optional<QString> LessonSetLibrary::servablePackage(const QString &directory, const QString &language,
                                                         const QString &code)
{
    // Directory, language and code must all agree with the row. Private packages have no language
    // folder, so their language is not compared.
    const std::optional<LessonSetRecord> record = isCode(code) ? m_store.find(code) : std::nullopt;
    if (!record || record->directory != directory
        || (directory != QLatin1String("private") && record->language != language))
        return std::nullopt;
    const QString path = packagePath(*record);
    const QFileInfo info(path);
    // Symlinks are never served, even when a row names the path.
    if (!info.isFile() || info.isSymLink())
        return std::nullopt;
    return path;
}

bool LessonSetLibrary::isCode(const QString &code)
{
    // Accepts 4 to 32 ASCII letters or digits, including capitals. This is wider than what newCode
    // produces, but it still keeps a code free of path separators and dots.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{4,32}$"));
    return pattern.match(code).hasMatch();
}

bool LessonSetLibrary::isLanguage(const QString &language)
{
    // Two or three lowercase letters, optionally followed by a dash and 2 to 4 letters. en and
    // pt-BR match; EN and en_US do not.
    static const QRegularExpression pattern(QStringLiteral("^[a-z]{2,3}(-[A-Za-z]{2,4})?$"));
    return pattern.match(language).hasMatch();
}

QString LessonSetLibrary::newCode()
{
    QString code;
    // randombytes_uniform gives an unbiased index below 31 for each character.
    for (int i = 0; i < kCodeLength; ++i)
        code += kAlphabet.at(qsizetype(randombytes_uniform(uint32_t(kAlphabet.size()))));
    return code;
}

QString LessonSetLibrary::packagePath(const LessonSetRecord &record) const
{
    if (record.directory == QLatin1String("private"))
        return m_dataFolder + QStringLiteral("/lessonsets/private/") + record.code + QStringLiteral(".lessonsets.zip");
    return m_dataFolder + QStringLiteral("/lessonsets/") + record.directory + QLatin1Char('/') + record.language
         + QLatin1Char('/') + record.code + QStringLiteral(".lessonsets.zip");
}

// The checks run in a fixed order and the first problem found is the answer, so a form with
// several faults reports only the earliest one.
QString LessonSetLibrary::checkForm(const UploadForm &form) const
{
    if (!isLanguage(form.language))
        return QStringLiteral("The language must be a locale code such as en, ru or pt-BR.");
    if (form.email.trimmed().isEmpty())
        return QStringLiteral("Please enter your email.");
    // Each Field refers into `form` and is valid only during this call. The limits count QString
    // units (UTF-16), not bytes. Only the short description may contain line breaks and tabs.
    struct Field { const QString &value; int limit; const char *name; bool lineBreaks; };
    const Field fields[] = {
        {form.authorName, 200, "author name", false},
        {form.email, 254, "email", false},
        {form.website, 500, "website", false},
        {form.shortDescription, 1000, "short description", true},
        {form.deletePassword, 1024, "delete password", false},
    };
    for (const Field &field : fields) {
        if (field.value.size() > field.limit)
            return QStringLiteral("The %1 is too long (at most %2 characters).").arg(QLatin1String(field.name)).arg(field.limit);
        if (hasControlCharacters(field.value, field.lineBreaks))
            return QStringLiteral("The %1 holds control characters.").arg(QLatin1String(field.name));
    }
    if (!isWebAddress(form.website))
        return QStringLiteral("The website must be an http:// or https:// address.");
    // An absent or empty photo is allowed; only a photo that is given gets checked.
    if (form.photoBase64 && !form.photoBase64->isEmpty()) {
        const QString problem = checkPhoto(*form.photoBase64);
        if (!problem.isEmpty())
            return problem;
    }
    if (form.lessonZip.isEmpty())
        return QStringLiteral("The lesson archive (lessonZip) is missing or empty.");
    if (form.lessonZip.size() > kMaxArchiveBytes)
        return QStringLiteral("The lesson archive is larger than 64 MB.");
    return {};
}

QString LessonSetLibrary::checkPhoto(const QString &base64) const
{
    // 200000 base64 characters decode to at most 150000 bytes, which bounds the work before any
    // decoding.
    if (base64.size() > 200000)
        return QStringLiteral("The photo is too large.");
    // AbortOnBase64DecodingErrors makes any invalid character fail the decode instead of being
    // skipped.
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !base64.isSimpleText())
        return QStringLiteral("The photo is not valid base64.");
    // The 8-byte PNG signature is checked before QImage decodes anything, so other image formats
    // are refused outright.
    if (!decoded.decoded.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("The photo must be a PNG image.");
    QImage image;
    if (!image.loadFromData(decoded.decoded, "PNG"))
        return QStringLiteral("The photo cannot be decoded as a PNG image.");
    if (image.width() != 80 || image.height() != 80)
        return QStringLiteral("The photo must be 80x80 pixels (it is %1x%2).").arg(image.width()).arg(image.height());
    return {};
}

qint64 LessonSetLibrary::passwordMemory() const
{
    // This must equal the memory limit hashPassword uses for the same cost, because it is what
    // each hash or check reserves from m_passwordMemory.
    if (m_cost == PasswordCost::Moderate)
        return qint64(crypto_pwhash_MEMLIMIT_MODERATE);
    if (m_cost == PasswordCost::Minimum)
        return qint64(crypto_pwhash_MEMLIMIT_MIN);
    return qint64(crypto_pwhash_MEMLIMIT_INTERACTIVE);
}

QString LessonSetLibrary::hashPassword(const QString &password) const
{
    // An empty password stores an empty hash. remove() reads that as "no delete password" and
    // refuses to delete.
    if (password.isEmpty())
        return {};
    unsigned long long ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    size_t mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (m_cost == PasswordCost::Moderate) {
        ops = crypto_pwhash_OPSLIMIT_MODERATE;
        mem = crypto_pwhash_MEMLIMIT_MODERATE;
    } else if (m_cost == PasswordCost::Minimum) {
        ops = crypto_pwhash_OPSLIMIT_MIN;
        mem = crypto_pwhash_MEMLIMIT_MIN;
    }
    const QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    // The resulting string carries the algorithm, the cost and the salt, so
    // crypto_pwhash_str_verify in remove() needs nothing else.
    if (crypto_pwhash_str_alg(hash, utf8.constData(), size_t(utf8.size()), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw StoreError("cannot hash the delete password (out of memory)");
    return QString::fromLatin1(hash);
}

LessonSetLibrary::Outcome LessonSetLibrary::upload(const UploadForm &form)
{
    // Every attempt counts, refused ones too: refusing costs an unpacking.
    if (!form.senderAddress.empty() && !m_uploadRate.admit(form.senderAddress))
        return {false, {}, QStringLiteral("Too many uploads from your address; please try again later.")};
    if (const QString problem = checkForm(form); !problem.isEmpty())
        return {false, {}, problem};
    // The reservation is the declared unpacked size capped at 128 MB, or the full 128 MB when the
    // size cannot be read. Example: an archive declaring 40 MB reserves 40 MB, and one declaring
    // 500 MB reserves 128 MB.
    const qint64 declared = declaredUnpackedBytes(form.lessonZip);
    const ByteBudget::Reservation unpacking =
        m_unpackBudget.reserve(declared < 0 ? kMaxUnpackedBytes : std::min(declared, kMaxUnpackedBytes), m_unpackWait);
    // The reservation waits up to m_unpackWait; when it gives up, the upload is refused before
    // anything is written.
    if (!unpacking)
        return {false, {}, QStringLiteral("The server is busy with other uploads; please try again in a minute.")};
    QElapsedTimer phases;
    phases.start();

    // The lease is declared before the temporary folder. On return the temporary folder is
    // therefore removed first and the lease released after it.
    const StagingLease lease(*this);
    // QTemporaryDir removes the unpacked files on every return path.
    QTemporaryDir staging(lease.folder() + QStringLiteral("/upload-XXXXXX"));
    if (!staging.isValid())
        throw StoreError("cannot create a staging folder in the data folder");
    // Unpacked as the locale folder of a lesson set, so that the checker
    // resolves media paths ("<locale>/images/...") as the program will.
    const QString checkedSet = staging.filePath(QStringLiteral("set"));
    const QString uploaded = checkedSet + QLatin1Char('/') + form.language;

    LessonPackage::Limits limits;
    limits.maxUnpackedBytes = kMaxUnpackedBytes;
    limits.maxEntries = kMaxEntries;
    try {
        const LessonPackage::ExtractReport report = LessonPackage::extractArchive(form.lessonZip, uploaded, limits);
        if (!report.skipped.isEmpty())
            return {false, {}, QStringLiteral("The archive holds an entry that cannot be accepted: ") + report.skipped.first()};
    } catch (const std::exception &e) {
        return {false, {}, QStringLiteral("The archive cannot be read: ") + failureText(e)};
    }

    const QDir top(uploaded);
    if (!QFileInfo(top.filePath(QStringLiteral("ui.json"))).isFile())
        return {false, {}, QStringLiteral("ui.json is missing at the top of the archive (pack the content of one locale folder).")};
    const QString tooLarge = QStringLiteral("%1 is larger than %2 MB or cannot be read.");
    try {
        const std::optional<QByteArray> ui = readDocument(top.filePath(QStringLiteral("ui.json")));
        if (!ui)
            return {false, {}, tooLarge.arg(QStringLiteral("ui.json")).arg(kMaxDocumentBytes >> 20)};
        if (!json::parse(*ui).is_object())
            return {false, {}, QStringLiteral("ui.json cannot be read: its top level is not a JSON object.")};
    } catch (const std::exception &e) {
        return {false, {}, QStringLiteral("ui.json cannot be read: ") + failureText(e)};
    }
    QStringList tutorAddresses;
    // Every top-level lesson document is parsed in name order, and the first one too large or
    // unreadable refuses the whole upload. Exam addresses that ExamMailer::isAddress accepts are
    // kept for the record.
    for (const QFileInfo &entry : top.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (!isLessonDocumentName(entry.fileName()))
            continue;
        try {
            const std::optional<QByteArray> bytes = readDocument(entry.filePath());
            if (!bytes)
                return {false, {}, QStringLiteral("Lesson document ") + tooLarge.arg(entry.fileName()).arg(kMaxDocumentBytes >> 20)};
            const Lesson lesson = Lesson::fromJson(json::parse(*bytes), entry.fileName());
            if (lesson.examEmail && ExamMailer::isAddress(*lesson.examEmail))
                tutorAddresses.append(*lesson.examEmail);
        } catch (const std::exception &e) {
            return {false, {}, QStringLiteral("Lesson document %1 cannot be read: %2").arg(entry.fileName(), failureText(e))};
        }
    }

    // What a learner would hit (answers that can never be given, missing
    // media, broken speech tags, ...): the program's own checker decides.
    LessonSetChecker::Limits checkerLimits;
    checkerLimits.maxDocumentBytes = kMaxDocumentBytes;
    // Only findings of severity Error refuse the upload, and the first one is reported with its
    // file name.
    for (const LessonSetChecker::Finding &finding :
         LessonSetChecker(AssetBundle(), checkerLimits).checkLocaleFolder(checkedSet, form.language, std::nullopt)) {
        if (finding.severity == LessonSetChecker::Finding::Severity::Error)
            return {false, {}, QStringLiteral("The lesson set has a problem learners would hit: %1: %2")
                                   .arg(QFileInfo(finding.file).fileName(), finding.message)};
    }

    // This measures unpacking and checking; restart() begins timing the next phase.
    const qint64 checkedMs = phases.restart();
    // Password memory is reserved only when a password will be hashed.
    const ByteBudget::Reservation hashing =
        form.deletePassword.isEmpty() ? ByteBudget::Reservation() : m_passwordMemory.reserve(passwordMemory(), m_unpackWait);
    if (!form.deletePassword.isEmpty() && !hashing)
        return {false, {}, QStringLiteral("The server is busy with other uploads; please try again in a minute.")};
    // Argon2id takes a good part of an upload's time: it runs beside the packing.
    std::future<QString> hash = std::async(std::launch::async, [this, password = form.deletePassword] {
        return hashPassword(password);
    });
    // The program installs a package only with en/ui.json and shows the
    // folder of its current locale: the set goes under en/ for every learner
    // and under its own locale for those who switch to it. Both entries read
    // the same uploaded file while the package is written.
    QList<LessonPackage::ArchiveEntry> entries;
    // Under language pt-BR, a file x becomes both en/x and pt-BR/x, and both read the same
    // unpacked file. Under en it is added once.
    for (const QString &name : LessonPackage::packageEntries(uploaded)) {
        const QString file = top.filePath(name);
        entries.append({QStringLiteral("en/") + name, file});
        if (form.language != QLatin1String("en"))
            entries.append({form.language + QLatin1Char('/') + name, file});
    }
    // Sorting by archive name makes the entry order of the package independent of directory
    // listing order.
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.name < b.name; });

    LessonSetRecord record;
    record.directory = form.isPublic ? QStringLiteral("unapproved") : QStringLiteral("private");
    record.language = form.language;
    record.authorName = form.authorName;
    record.email = form.email;
    record.website = form.website;
    record.shortDescription = form.shortDescription;
    if (form.photoBase64 && !form.photoBase64->isEmpty())
        record.photoBase64 = form.photoBase64;
    record.tutorAddresses = tutorAddresses;
    // Up to eight random codes are tried against the store. Given the size of the code space, the
    // first try is expected to be free.
    for (int attempt = 0; attempt < 8 && record.code.isEmpty(); ++attempt) {
        const QString code = newCode();
        if (!m_store.find(code))
            record.code = code;
    }
    if (record.code.isEmpty()) {
        hash.wait();
        throw StoreError("cannot find a free code");
    }
    // Named after its code in this process's staging folder, so that another
    // instance's recovery sees the upload is under way.
    const QString stagingDir = QFileInfo(staging.path()).absolutePath() + QLatin1Char('/');
    QString staged = stagingDir + record.code + QStringLiteral(".lessonsets.zip");
    // The guard captures `staged` by reference, so it removes whatever the current name is after
    // any rename. After the commit rename the file is gone and the removal does nothing.
    auto unstage = qScopeGuard([&] { QFile::remove(staged); });
    try {
        LessonPackage::writeArchive(staged, entries, LessonPackage::Compression::DeflateWhenItPays);
    } catch (const std::exception &e) {
        hash.wait();
        throw StoreError(QString(QStringLiteral("cannot build the package: ") + failureText(e)).toStdString());
    }
    // The package is durable before its row exists, so a crash after the commit rename cannot
    // leave a row pointing to a partly written file.
    syncPath(staged);
    crashPoint("after-package-written");

    const qint64 packedMs = phases.restart();
    // This blocks until the hash task ends; an exception thrown by hashPassword is rethrown here.
    record.deleteHash = hash.get();
    const qint64 hashedMs = phases.restart();
    record.createdMs = QDateTime::currentMSecsSinceEpoch();
    // insert returns false when the code is taken. The staged file is renamed to each new code, so
    // a live staging folder always names the code its row uses.
    for (int attempt = 0; !m_store.insert(record); ++attempt) {
        // Another instance took the code since it was looked up.
        if (attempt >= 8)
            throw StoreError("cannot find a free code");
        record.code = newCode();
        const QString restaged = stagingDir + record.code + QStringLiteral(".lessonsets.zip");
        if (!QFile::rename(staged, restaged))
            throw StoreError("cannot rename the staged package");
        staged = restaged;
    }
    crashPoint("after-row-inserted");
    const QString path = packagePath(record);
    // POSIX rename replaces the target atomically within one file system, and this rename is the
    // commit. If it fails, the row is removed again, so the set never appears.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || ::rename(QFile::encodeName(staged).constData(),
                                                                  QFile::encodeName(path).constData()) != 0) {
        m_store.remove(record.code);
        throw StoreError(QString(QStringLiteral("cannot put the package of ") + redactedCode(record.code)
                                 + QStringLiteral(" in place in ") + QFileInfo(path).absolutePath()).toStdString());
    }
    // Syncing the folder makes the rename itself survive a power cut.
    syncPath(QFileInfo(path).absolutePath());
    std::fprintf(stderr, "upload: %s checked in %lld ms, packed in %lld ms, then waited %lld ms for the password hash, stored in %lld ms\n",
                 redactedCode(record.code).toUtf8().constData(), checkedMs, packedMs, hashedMs, phases.elapsed());
    return {true, record.code, {}};
}

LessonSetLibrary::Outcome LessonSetLibrary::remove(const QString &code, const QString &password, const std::string &address)
{
    // The lookup and the no-password refusal come before the limiter, so unknown codes and
    // password-less sets spend no attempt.
    const std::optional<LessonSetRecord> record = isCode(code) ? m_store.find(code) : std::nullopt;
    if (!record)
        return {false, {}, QStringLiteral("Lesson not found.")};
    if (record->deleteHash.isEmpty())
        return {false, {}, QStringLiteral("This lesson was shared without a delete password, so it cannot be deleted.")};
    const std::optional<AttemptLimiter::Ticket> ticket = m_deleteLimiter.reserve(address, code.toStdString());
    if (!ticket)
        return {false, {}, QStringLiteral("Too many attempts, try again later.")};
    // When password memory cannot be reserved in time, the ticket is handed back as cancelled
    // instead of failed.
    const ByteBudget::Reservation checking = m_passwordMemory.reserve(passwordMemory(), m_unpackWait);
    if (!checking) {
        m_deleteLimiter.cancelled(*ticket);
        return {false, {}, QStringLiteral("The server is busy; please try again in a minute.")};
    }
    const QByteArray hash = record->deleteHash.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    // Verification reads the cost and salt from the stored string and compares against the UTF-8
    // bytes of the given password.
    if (crypto_pwhash_str_verify(hash.constData(), utf8.constData(), size_t(utf8.size())) != 0) {
        m_deleteLimiter.failed(*ticket);
        return {false, {}, QStringLiteral("Wrong delete password.")};
    }
    m_deleteLimiter.succeeded(*ticket);
    // The file goes first: a row without its file is never served, and
    // recover() removes it after a crash here.
    const QString path = packagePath(*record);
    // A file that is already missing does not stop the deletion; the row is still removed.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw StoreError("cannot remove the package file");
    crashPoint("after-package-removed");
    m_store.remove(code);
    std::fprintf(stderr, "delete: %s deleted\n", redactedCode(code).toUtf8().constData());
    return {true, {}, QStringLiteral("Lesson deleted.")};
}

LessonSetLibrary::Outcome LessonSetLibrary::approve(const QString &code)
{
    std::optional<LessonSetRecord> record = isCode(code) ? m_store.find(code) : std::nullopt;
    if (!record)
        return {false, {}, QStringLiteral("No lesson set has the code ") + code};
    if (record->directory == QLatin1String("public"))
        return {true, code, QStringLiteral("already public")};
    // Only unapproved sets can move; private sets have no language folder to be listed under.
    if (record->directory != QLatin1String("unapproved"))
        return {false, {}, QStringLiteral("The lesson set ") + code + QStringLiteral(" was shared privately; it cannot be listed.")};
    // Both paths are computed from the same record, once before and once after the directory
    // changes, so only the directory part differs.
    const QString from = packagePath(*record);
    record->directory = QStringLiteral("public");
    const QString to = packagePath(*record);
    // The row first: recover() moves a file to where its row says after a crash in between.
    if (!m_store.setDirectory(code, record->directory))
        return {false, {}, QStringLiteral("The lesson set ") + code + QStringLiteral(" vanished meanwhile")};
    QDir().mkpath(QFileInfo(to).absolutePath());
    // A failed rename still counts as success when the file is already at the target. Otherwise
    // the row goes back to unapproved so that row and file agree again.
    if (!QFile::rename(from, to) && !QFileInfo(to).isFile()) {
        m_store.setDirectory(code, QStringLiteral("unapproved"));
        return {false, {}, QStringLiteral("Cannot move the package ") + from};
    }
    return {true, code, QStringLiteral("approved")};
}
