#include "lesson_set_library.h"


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
#include <QTemporaryDir>
#include <sodium.h>
#include <unistd.h>
#include <cstdio>
#include <future>

namespace {

const QString kAlphabet = QStringLiteral("23456789abcdefghjkmnpqrstuvwxyz");
constexpr int kCodeLength = 10;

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

// Mirrors regular files and folders, as hard links where the file system
// allows (the copies are never written to), else as copies; anything else
// (symbolic links, devices) is left out.
bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    for (const QFileInfo &entry :
         source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            if (!copyTree(entry.filePath(), target))
                return false;
        } else if (entry.isFile()) {
            if (::link(QFile::encodeName(entry.filePath()).constData(), QFile::encodeName(target).constData()) != 0
                && !QFile::copy(entry.filePath(), target))
                return false;
        }
    }
    return true;
}

QString failureText(const std::exception &e)
{
    if (const auto *failure = dynamic_cast<const Failure *>(&e))
        return failure->message();
    return QString::fromUtf8(e.what());
}

} // namespace

LessonSetLibrary::LessonSetLibrary(ExchangeStore &store, QString dataFolder, PasswordCost cost)
    : m_store(store), m_dataFolder(std::move(dataFolder)), m_cost(cost)
{
}

bool LessonSetLibrary::isCode(const QString &code)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{4,32}$"));
    return pattern.match(code).hasMatch();
}

bool LessonSetLibrary::isLanguage(const QString &language)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z]{2,3}(-[A-Za-z]{2,4})?$"));
    return pattern.match(language).hasMatch();
}

QString LessonSetLibrary::newCode()
{
    QString code;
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

QString LessonSetLibrary::checkForm(const UploadForm &form) const
{
    if (!isLanguage(form.language))
        return QStringLiteral("The language must be a locale code such as en, ru or pt-BR.");
    if (form.email.trimmed().isEmpty())
        return QStringLiteral("Please enter your email.");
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
    if (base64.size() > 200000)
        return QStringLiteral("The photo is too large.");
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !base64.isSimpleText())
        return QStringLiteral("The photo is not valid base64.");
    if (!decoded.decoded.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("The photo must be a PNG image.");
    QImage image;
    if (!image.loadFromData(decoded.decoded, "PNG"))
        return QStringLiteral("The photo cannot be decoded as a PNG image.");
    if (image.width() != 80 || image.height() != 80)
        return QStringLiteral("The photo must be 80x80 pixels (it is %1x%2).").arg(image.width()).arg(image.height());
    return {};
}

QString LessonSetLibrary::hashPassword(const QString &password) const
{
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
    if (crypto_pwhash_str_alg(hash, utf8.constData(), size_t(utf8.size()), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw StoreError("cannot hash the delete password (out of memory)");
    return QString::fromLatin1(hash);
}

bool LessonSetLibrary::writePackage(const QString &path, const QByteArray &bytes) const
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

LessonSetLibrary::Outcome LessonSetLibrary::upload(const UploadForm &form)
{
    if (const QString problem = checkForm(form); !problem.isEmpty())
        return {false, {}, problem};
    QElapsedTimer phases;
    phases.start();

    const QString stagingRoot = m_dataFolder + QStringLiteral("/staging");
    QDir().mkpath(stagingRoot);
    QTemporaryDir staging(stagingRoot + QStringLiteral("/upload-XXXXXX"));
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
    try {
        QFile file(top.filePath(QStringLiteral("ui.json")));
        if (!file.open(QIODevice::ReadOnly) || !json::parse(file.readAll()).is_object())
            return {false, {}, QStringLiteral("ui.json cannot be read: its top level is not a JSON object.")};
    } catch (const std::exception &e) {
        return {false, {}, QStringLiteral("ui.json cannot be read: ") + failureText(e)};
    }
    for (const QFileInfo &entry : top.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (!isLessonDocumentName(entry.fileName()))
            continue;
        try {
            QFile file(entry.filePath());
            if (!file.open(QIODevice::ReadOnly))
                return {false, {}, QStringLiteral("Lesson document %1 cannot be read.").arg(entry.fileName())};
            Lesson::fromJson(json::parse(file.readAll()), entry.fileName());
        } catch (const std::exception &e) {
            return {false, {}, QStringLiteral("Lesson document %1 cannot be read: %2").arg(entry.fileName(), failureText(e))};
        }
    }

    // What a learner would hit (answers that can never be given, missing
    // media, broken speech tags, ...): the program's own checker decides.
    for (const LessonSetChecker::Finding &finding :
         LessonSetChecker().checkLocaleFolder(checkedSet, form.language, std::nullopt)) {
        if (finding.severity == LessonSetChecker::Finding::Severity::Error)
            return {false, {}, QStringLiteral("The lesson set has a problem learners would hit: %1: %2")
                                   .arg(QFileInfo(finding.file).fileName(), finding.message)};
    }

    const qint64 checkedMs = phases.restart();
    // Argon2id takes a good part of an upload's time: it runs beside the packing.
    std::future<QString> hash = std::async(std::launch::async, [this, password = form.deletePassword] {
        return hashPassword(password);
    });
    // The program installs a package only with en/ui.json and shows the
    // folder of its current locale: the set goes under en/ for every learner
    // and under its own locale for those who switch to it.
    const QString package = staging.filePath(QStringLiteral("package"));
    if (!QDir().mkpath(package) || !QDir().rename(uploaded, package + QStringLiteral("/en"))
        || (form.language != QLatin1String("en")
            && !copyTree(package + QStringLiteral("/en"), package + QLatin1Char('/') + form.language))) {
        hash.wait();
        throw StoreError("cannot lay out the package in the staging folder");
    }
    QByteArray archive;
    try {
        archive = LessonPackage::buildArchive(package, LessonPackage::Compression::DeflateWhenItPays);
    } catch (const std::exception &e) {
        hash.wait();
        throw StoreError(QString(QStringLiteral("cannot build the package: ") + failureText(e)).toStdString());
    }

    const qint64 packedMs = phases.restart();
    LessonSetRecord record;
    record.directory = form.isPublic ? QStringLiteral("unapproved") : QStringLiteral("private");
    record.language = form.language;
    record.authorName = form.authorName;
    record.email = form.email;
    record.website = form.website;
    record.shortDescription = form.shortDescription;
    if (form.photoBase64 && !form.photoBase64->isEmpty())
        record.photoBase64 = form.photoBase64;
    record.deleteHash = hash.get();
    const qint64 hashedMs = phases.restart();
    record.createdMs = QDateTime::currentMSecsSinceEpoch();
    for (int attempt = 0; attempt < 8; ++attempt) {
        record.code = newCode();
        if (m_store.find(record.code))
            continue;
        const QString path = packagePath(record);
        if (!writePackage(path, archive))
            throw StoreError(QString(QStringLiteral("cannot write the package ") + path).toStdString());
        bool stored = false;
        try {
            stored = m_store.insert(record);
        } catch (...) {
            QFile::remove(path);
            throw;
        }
        if (stored) {
            std::fprintf(stderr, "upload: %s checked in %lld ms, packed in %lld ms, then waited %lld ms for the password hash, stored in %lld ms\n",
                         record.code.toUtf8().constData(), checkedMs, packedMs, hashedMs, phases.elapsed());
            return {true, record.code, {}};
        }
        QFile::remove(path);
    }
    throw StoreError("cannot find a free code");
}

LessonSetLibrary::Outcome LessonSetLibrary::remove(const QString &code, const QString &password)
{
    const std::optional<LessonSetRecord> record = isCode(code) ? m_store.find(code) : std::nullopt;
    if (!record)
        return {false, {}, QStringLiteral("Lesson not found.")};
    if (record->deleteHash.isEmpty())
        return {false, {}, QStringLiteral("This lesson was shared without a delete password, so it cannot be deleted.")};
    const QByteArray hash = record->deleteHash.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    if (crypto_pwhash_str_verify(hash.constData(), utf8.constData(), size_t(utf8.size())) != 0)
        return {false, {}, QStringLiteral("Wrong delete password.")};
    if (m_store.remove(code))
        QFile::remove(packagePath(*record));
    return {true, {}, QStringLiteral("Lesson deleted.")};
}

LessonSetLibrary::Outcome LessonSetLibrary::approve(const QString &code)
{
    std::optional<LessonSetRecord> record = isCode(code) ? m_store.find(code) : std::nullopt;
    if (!record)
        return {false, {}, QStringLiteral("No lesson set has the code ") + code};
    if (record->directory == QLatin1String("public"))
        return {true, code, QStringLiteral("already public")};
    if (record->directory != QLatin1String("unapproved"))
        return {false, {}, QStringLiteral("The lesson set ") + code + QStringLiteral(" was shared privately; it cannot be listed.")};
    const QString from = packagePath(*record);
    record->directory = QStringLiteral("public");
    const QString to = packagePath(*record);
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    if (!QFile::rename(from, to))
        return {false, {}, QStringLiteral("Cannot move the package ") + from};
    try {
        if (!m_store.setDirectory(code, record->directory)) {
            QFile::rename(to, from);
            return {false, {}, QStringLiteral("The lesson set ") + code + QStringLiteral(" vanished meanwhile")};
        }
    } catch (...) {
        QFile::rename(to, from);
        throw;
    }
    return {true, code, QStringLiteral("approved")};
}
