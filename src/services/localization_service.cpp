// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/localization_service.h"

#include "services/error_log_service.h"
#include "services/password_service.h"
#include "services/storage_service.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "utils/json.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <boost/json/array.hpp>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

const QString kEn = QStringLiteral("en");
const QString kDefaultStringsKey = QStringLiteral("assets/en/ui.json");

// Reads the whole file in one call. A file that cannot be opened throws a FileSystem failure
// carrying the path and Qt's error text; load() treats that kind as "not found" and falls back to
// English.
QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot open file, path = '%1' (%2)")
                                      .arg(path, file.errorString()));
    return file.readAll();
}

// Takes the parsed value by value so its object can be moved out rather than copied. Any other top
// level, such as an array or a bare string, throws a format failure that names `what`.
boost::json::object asObject(boost::json::value value, const QString &what)
{
    if (!value.is_object())
        throw Failure::format(QStringLiteral("FormatException: The top level of %1 is not a JSON object").arg(what));
    return std::move(value.as_object());
}

// Gives the JSON kind as the messages spell it, for example "type 'int' is not a subtype of type
// 'bool?'". Signed and unsigned integers both print as "int".
QString typeName(const boost::json::value &v)
{
    switch (v.kind()) {
    case boost::json::kind::null: return QStringLiteral("Null");
    case boost::json::kind::bool_: return QStringLiteral("bool");
    case boost::json::kind::int64:
    case boost::json::kind::uint64: return QStringLiteral("int");
    case boost::json::kind::double_: return QStringLiteral("double");
    case boost::json::kind::string: return QStringLiteral("String");
    case boost::json::kind::array: return QStringLiteral("List");
    case boost::json::kind::object: return QStringLiteral("Map");
    }
    return QStringLiteral("unknown");
}

// boost::json keys are UTF-8 byte strings, so the QString key is converted before lookup. The
// result is null when the key is absent.
const boost::json::value *member(const boost::json::object &object, const QString &key)
{
    const QByteArray utf8 = key.toUtf8();
    return object.if_contains(std::string_view(utf8.constData(), size_t(utf8.size())));
}

// One lesson document read on a worker thread: the lesson or the failure's
// text, and what reading it reported, to be replayed in document order.
struct DocumentResult
{
    // Kept so that messages about a failed document can name it after the results are gathered.
    QString path;
    // Stays null unless the document parsed; callers test it to tell success from failure.
    LessonPtr lesson;
    QString error;
    QStringList messages;
};

// With `outline`, only the lesson's outline is kept: the content of a large
// set is never all in memory at once, not even while it is being read.
DocumentResult readDocument(const QString &path, bool outline = false)
{
    // The lesson starts null and is set only after a full parse succeeds.
    DocumentResult result{path, nullptr, {}, {}};
    // Each document gets its own collecting log, so worker threads only write to their own
    // collector and not to the service's log.
    ErrorLogService collector = ErrorLogService::collecting();
    try {
        Lesson lesson = Lesson::fromJson(json::parse(readFileBytes(path)), path, &collector);
        // With `outline` set, only the outlined copy is stored; the full lesson is dropped when
        // the try block ends.
        result.lesson = std::make_shared<Lesson>(outline ? lesson.outlined() : std::move(lesson));
    } catch (const Failure &e) {
        // Both Failure and other standard exceptions are caught here, so a bad document ends up as
        // error text. An exception escaping a std::thread would otherwise terminate the program.
        result.error = e.toString();
    } catch (const std::exception &e) {
        result.error = QString::fromUtf8(e.what());
    }
    // Messages are taken even after a failure, because the collector outlives the try block.
    result.messages = collector.collected();
    return result;
}

// Documents are independent, so a large lesson set is read on every core;
// the results come back in the order of `paths`.
std::vector<DocumentResult> readDocumentsInParallel(const QStringList &paths, bool outlines = false)
{
    // The vector is sized up front and each index is written by just one thread, so the slots need
    // no lock.
    std::vector<DocumentResult> results(size_t(paths.size()));
    // Shared work counter. Its post-increment hands each index to exactly one thread, and a thread
    // stops once it draws an index at or past the end.
    std::atomic<qsizetype> next{0};
    auto work = [&] {
        for (qsizetype i = next++; i < paths.size(); i = next++)
            results[size_t(i)] = readDocument(paths.at(i), outlines);
    };
    // Threads pay off only beyond a handful of documents.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // One extra thread is allowed per 8 documents, capped at the core count, and the calling
    // thread is counted too. Example: 20 paths on 8 cores gives min(8, 20/8+1 = 3) - 1 = 2 helpers
    // plus the caller. Fewer than 8 paths, or none, gives 0 helpers.
    const unsigned helpers = unsigned(std::min<qsizetype>(cores, paths.size() / 8 + 1)) - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i)
        threads.emplace_back(work);
    // The calling thread takes documents too, instead of idling while it waits.
    work();
    // Every thread is joined before returning, so all result slots are written before the caller
    // reads them.
    for (std::thread &thread : threads)
        thread.join();
    return results;
}

// Gives an outlined lesson the content read from its document; what the
// lesson list set on it stays.
void takeContent(Lesson &lesson, Lesson &&read)
{
    // xp and locked are saved before the move, because the move assignment overwrites them with
    // the values read from the document.
    const int xp = lesson.xp;
    const bool locked = lesson.locked;
    lesson = std::move(read);
    lesson.xp = xp;
    lesson.locked = locked;
}

// Outlines made by another version of the reader are not trusted.
constexpr std::int64_t kOutlineCacheVersion = 2;

// What identifies a document's version on disk: a write changes its size or
// one of its times (the status change time cannot be set back by a program).
struct FileStamp
{
    // -1 matches no real file size, so a default stamp never equals the stamp of a file on disk.
    qint64 size = -1;
    qint64 modified = 0;
    qint64 changed = 0;
    // All three fields are compared. Any difference sends the document back to be read again.
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

FileStamp stampOf(const QFileInfo &info)
{
    // The times are kept as milliseconds since the epoch, so they fit the cache's JSON integers
    // and compare exactly.
    return {info.size(), info.lastModified().toMSecsSinceEpoch(), info.metadataChangeTime().toMSecsSinceEpoch()};
}

// What reading one document found, as the outline cache keeps it: its
// outline or the failure's text, and what reading it reported.
struct CachedDocument
{
    FileStamp stamp;
    // Null when the document failed; `error` then holds the failure's text.
    LessonPtr outline;
    QString error;
    QStringList messages;
};

// A missing key, or a value that is not int64, throws. readOutlineCache catches this and drops the
// whole cache.
std::int64_t intMember(const boost::json::object &o, std::string_view key)
{
    const boost::json::value *v = o.if_contains(key);
    if (!v || !v->is_int64())
        throw Failure::format(QStringLiteral("outline cache: %1 is not an integer").arg(QLatin1String(key.data(), qsizetype(key.size()))));
    return v->get_int64();
}

// Missing or null gives empty text. The reader treats an empty "error" as a document that parsed.
QString textMember(const boost::json::object &o, std::string_view key)
{
    const boost::json::value *v = o.if_contains(key);
    if (!v || v->is_null())
        return {};
    if (!v->is_string())
        throw Failure::format(QStringLiteral("outline cache: %1 is not a text").arg(QLatin1String(key.data(), qsizetype(key.size()))));
    return json::toQString(v->get_string());
}

// The cache of one locale folder, by document path. A missing, foreign or
// damaged cache is empty: the documents are then read again.
QHash<QString, CachedDocument> readOutlineCache(const QString &file, const QString &folder)
{
    // Filled one entry at a time. It is cleared if anything later fails, so a partly read cache is
    // not used.
    QHash<QString, CachedDocument> cache;
    QFile in(file);
    // An empty file name means outlineCacheFile has no cache folder; the cache is then off and
    // every document is read.
    if (file.isEmpty() || !in.open(QIODevice::ReadOnly))
        return cache;
    try {
        const boost::json::value root = json::parse(in.readAll());
        // as_object and at throw when the layout is wrong; the catch below turns that into an
        // empty cache.
        const boost::json::object &top = root.as_object();
        // A cache written by another reader version, or one whose stored folder differs from the
        // folder asked for, is ignored.
        if (intMember(top, "version") != kOutlineCacheVersion || textMember(top, "folder") != folder)
            return cache;
        for (const boost::json::value &item : top.at("documents").as_array()) {
            const boost::json::object &entry = item.as_object();
            CachedDocument doc;
            const QString path = textMember(entry, "path");
            doc.stamp = {intMember(entry, "size"), intMember(entry, "modified"), intMember(entry, "changed")};
            doc.error = textMember(entry, "error");
            // Messages are stored for failed and parsed documents alike, so a cached document
            // reports the same warnings as a fresh read.
            for (const boost::json::value &message : entry.at("messages").as_array())
                doc.messages.append(json::toQString(message.as_string()));
            // Only entries without an error carry a "lesson" and the outline numbers.
            if (doc.error.isEmpty()) {
                auto lesson = std::make_shared<Lesson>(Lesson::fromJson(entry.at("lesson"), path));
                // Bit 1 means tables, 2 flashcards and 4 mini stories, matching writeOutlineCache.
                // For example, 5 restores tables and mini stories but no flashcards.
                const std::int64_t lists = intMember(entry, "lists");
                // The outline's counts and scores come from the cache, so the document itself does
                // not need to be parsed.
                lesson->outline = Lesson::Outline{qsizetype(intMember(entry, "exercise_count")),
                                                  int(intMember(entry, "total_score")),
                                                  int(intMember(entry, "storable_score")), (lists & 1) != 0,
                                                  (lists & 2) != 0, (lists & 4) != 0,
                                                  quint64(intMember(entry, "questions_fingerprint"))};
                doc.outline = std::move(lesson);
            }
            // Keyed by path; if a path appears twice, the later entry replaces the earlier one.
            cache.insert(path, std::move(doc));
        }
    } catch (const std::exception &e) {
        // boost::json's as_object/at throw std::exception kinds; Failure is one too.
        diag(QStringLiteral("Info: the lesson outline cache ") + file + QStringLiteral(" is unreadable and is made anew: ")
             + (dynamic_cast<const Failure *>(&e) ? static_cast<const Failure &>(e).toString() : QString::fromUtf8(e.what())));
        // Anything parsed before the failure is dropped, so the cache is all or nothing.
        cache.clear();
    }
    return cache;
}

void writeOutlineCache(const QString &file, const QString &folder, const QStringList &paths,
                       const QHash<QString, CachedDocument> &documents)
{
    boost::json::array list;
    list.reserve(size_t(paths.size()));
    // Entries are written only for `paths`, in their order. Entries for files no longer listed are
    // left out.
    for (const QString &path : paths) {
        const CachedDocument &doc = documents.value(path);
        boost::json::object entry;
        entry.emplace("path", json::toJsonString(path));
        entry.emplace("size", doc.stamp.size);
        entry.emplace("modified", doc.stamp.modified);
        entry.emplace("changed", doc.stamp.changed);
        boost::json::array messages;
        for (const QString &message : doc.messages)
            messages.emplace_back(json::toJsonString(message));
        entry.emplace("messages", std::move(messages));
        // A parsed document stores its outline and derived numbers; a failed one stores its error
        // text instead.
        if (doc.outline) {
            entry.emplace("lesson", doc.outline->toJson());
            entry.emplace("exercise_count", std::int64_t(doc.outline->exerciseCount()));
            entry.emplace("total_score", doc.outline->totalScore());
            entry.emplace("storable_score", doc.outline->storableScore());
            // The same bit layout that readOutlineCache decodes: 1 tables, 2 flashcards, 4 mini
            // stories.
            entry.emplace("lists", std::int64_t((doc.outline->hasTables() ? 1 : 0) | (doc.outline->hasFlashcards() ? 2 : 0)
                                                | (doc.outline->hasMiniStories() ? 4 : 0)));
            // The unsigned fingerprint is stored as int64. Reading it back casts to quint64, which
            // restores the same bits.
            entry.emplace("questions_fingerprint", std::int64_t(doc.outline->questionsFingerprint()));
        } else {
            entry.emplace("error", json::toJsonString(doc.error));
        }
        list.emplace_back(std::move(entry));
    }
    boost::json::object top;
    top.emplace("version", kOutlineCacheVersion);
    top.emplace("folder", json::toJsonString(folder));
    top.emplace("documents", std::move(list));
    try {
        // Creates the cache folder first, so the first cache written under a fresh cache location
        // has somewhere to go.
        QDir().mkpath(QFileInfo(file).absolutePath());
        // The write goes through QSaveFile, so a failed write leaves the old cache or none, not a
        // truncated file that would be read back.
        LocalizationService::writeFileAtomically(file, json::serialize(top));
    } catch (const Failure &e) {
        // Only the next start pays: it reads the documents again.
        diag(QStringLiteral("Info: the lesson outline cache could not be written: ") + e.toString());
    }
}

} // namespace

// The whole set's content read on a worker: the documents, the lessons they
// belong to (which a new load may have dropped meanwhile), and the waiters.
struct LocalizationService::ContentRead
{
    // Parallel to `lessons` and to `results`: index i in each refers to the same document.
    QStringList paths;
    // Weak pointers, so a read in flight does not keep alive lessons that a new load has replaced.
    QList<std::weak_ptr<Lesson>> lessons;
    std::vector<DocumentResult> results;
    // QPointer becomes null when its object is destroyed, and contentReadFinished then skips that
    // callback.
    QList<QPair<QPointer<QObject>, std::function<void()>>> waiters;
};

// The language list's order is the order getAvailableLocales probes the assets. installLocale
// renames entries or appends to it.
LocalizationService::LocalizationService(StorageService &storage, ErrorLogService &errorLog,
                                         AssetBundle assets, QObject *parent)
    : QObject(parent), m_storage(storage), m_errorLog(errorLog), m_assets(std::move(assets)),
      m_systemLanguage(&LocalizationService::systemLanguage), m_writeFile(&LocalizationService::writeFileAtomically),
      m_languageNames({{QStringLiteral("en"), QStringLiteral("English")},
                       {QStringLiteral("ru"), QStringLiteral("Russian")},
                       {QStringLiteral("uk"), QStringLiteral("Ukrainian")},
                       {QStringLiteral("pl"), QStringLiteral("Polish")},
                       {QStringLiteral("cs"), QStringLiteral("Czech")},
                       {QStringLiteral("sk"), QStringLiteral("Slovak")},
                       {QStringLiteral("bg"), QStringLiteral("Bulgarian")},
                       {QStringLiteral("sr"), QStringLiteral("Serbian")},
                       {QStringLiteral("es"), QStringLiteral("Spanish")},
                       {QStringLiteral("it"), QStringLiteral("Italian")},
                       {QStringLiteral("fr"), QStringLiteral("French")},
                       {QStringLiteral("de"), QStringLiteral("German")},
                       {QStringLiteral("ja"), QStringLiteral("Japanese")},
                       {QStringLiteral("zh"), QStringLiteral("Chinese")},
                       {QStringLiteral("ar"), QStringLiteral("Arabic")},
                       {QStringLiteral("el"), QStringLiteral("Greek")}})
{
}

LocalizationService::~LocalizationService()
{
    // A worker may still be reading. Qt does not allow destroying a running QThread, so the
    // destructor waits for it first.
    if (m_contentThread) {
        m_contentThread->wait();
        delete m_contentThread;
    }
}

QString LocalizationService::defaultOutlineCacheFolder()
{
    // Outline caches live under the platform cache location, one file per locale folder.
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/lesson-outlines");
}

QString LocalizationService::outlineCacheFile(const QString &localeFolder) const
{
    // An empty result switches caching off, both for reading and for writing.
    if (m_outlineCacheFolder.isEmpty())
        return {};
    // The SHA-1 of the folder's absolute path names the file: 40 hex characters, and the same
    // folder always maps to the same cache file.
    const QByteArray key = QCryptographicHash::hash(QDir(localeFolder).absolutePath().toUtf8(), QCryptographicHash::Sha1);
    return m_outlineCacheFolder + QLatin1Char('/') + QString::fromLatin1(key.toHex()) + QStringLiteral(".json");
}

bool LocalizationService::isLessonDocumentName(const QString &name)
{
    // Every .json name counts except those ending in "ui.json". For example, "lesson1.json" is a
    // lesson, while "ui.json" and "gui.json" are not.
    return name.endsWith(QLatin1String(".json")) && !name.endsWith(QLatin1String("ui.json"));
}

QString LocalizationService::systemLanguage()
{
    // "pt_BR" -> "pt"; QLocale already gives the current standard code. The
    // C/POSIX locale names no language: its texts are English.
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return QStringLiteral("en");
    // section() returns the whole name when there is no underscore, so "en" stays "en".
    return system.name().section(QLatin1Char('_'), 0, 0);
}

void LocalizationService::log(const QString &message) const
{
    m_errorLog.report(message);
}

boost::json::object LocalizationService::readAssetObject(const QString &key) const
{
    // Throws when the asset is missing, is not valid JSON, or its top level is not an object.
    return asObject(json::parse(m_assets.loadBytes(key)), key);
}

boost::json::object LocalizationService::readFileObject(const QString &path) const
{
    return asObject(json::parse(readFileBytes(path)), path);
}

boost::json::object LocalizationService::readLocaleStrings(const QString &locale) const
{
    // Without a custom lesson set the strings come from the bundled assets; with one, they come
    // from <base>/<locale>/ui.json on disk.
    if (!m_customBasePath)
        return readAssetObject(QStringLiteral("assets/") + locale + QStringLiteral("/ui.json"));
    return readFileObject(*m_customBasePath + QLatin1Char('/') + locale + QStringLiteral("/ui.json"));
}

void LocalizationService::load(const std::optional<QString> &customPath)
{
    // Stored first, because later calls such as switchLocale, the save methods and
    // getAvailableLocales read it.
    m_customBasePath = customPath;
    m_lessons.clear();
    m_uiStrings.clear();
    // The error log is emptied so that it holds only what this load reports.
    m_errorLog.clearErrors();

    // A stored override wins; an absent or empty one falls back to the system language.
    QString locale = m_storage.getLocaleOverride().value_or(QString());
    if (locale.isEmpty())
        locale = m_systemLanguage();

    boost::json::object defaults;
    try {
        // If the English defaults cannot be read, `defaults` stays empty: no keys are merged, and
        // a missing custom ui.json then leaves no strings.
        defaults = readAssetObject(kDefaultStringsKey);
    } catch (const Failure &e) {
        log(QStringLiteral("Error loading default assets/en/ui.json: ") + e.toString());
    }

    try {
        if (!customPath) {
            m_uiStrings = readAssetObject(QStringLiteral("assets/") + locale + QStringLiteral("/ui.json"));
        } else {
            const QString path = *customPath + QLatin1Char('/') + locale + QStringLiteral("/ui.json");
            // A missing custom ui.json is not an error. The locale is kept, so lessons are still
            // looked for in that locale's folder, with English strings.
            if (!QFileInfo::exists(path)) {
                m_uiStrings = defaults;
                diag(QStringLiteral("Info: Custom ui.json for ") + locale
                     + QStringLiteral(" not found. Using default English as base."));
            } else {
                m_uiStrings = readFileObject(path);
                // Only keys missing from the custom file are added; values the author set are
                // kept. Example: custom {"title"} with defaults {"title","ok"} gains "ok" and is
                // written back.
                if (!defaults.empty()) {
                    bool added = false;
                    for (const auto &entry : defaults) {
                        if (!m_uiStrings.contains(entry.key())) {
                            m_uiStrings.emplace(entry.key(), entry.value());
                            added = true;
                        }
                    }
                    if (added) {
                        diag(QStringLiteral("Info: Merged missing keys from assets/en/ui.json into custom ")
                             + locale + QStringLiteral("/ui.json"));
                        try {
                            // Writing the merged object back means the next load finds the keys
                            // already present and does not merge again.
                            writeUiStringsFile(locale, m_uiStrings);
                        } catch (const Failure &e) {
                            // A lesson set that cannot be written (read-only
                            // medium) still has its own strings: the merged
                            // ones serve this run, and the author is told.
                            log(QStringLiteral("Error saving merged ui.json for ") + locale + QStringLiteral(": ")
                                + e.toString());
                        }
                    }
                }
            }
        }
    } catch (const Failure &e) {
        // Missing assets and unreadable files count as an absent locale and only go to
        // diagnostics; other kinds, such as bad JSON, are logged as errors.
        if (e.kind() == Failure::Kind::MissingAsset || e.kind() == Failure::Kind::FileSystem)
            diag(QStringLiteral("Info: ui.json for ") + locale + QStringLiteral(" not found. Will attempt fallback."));
        else
            log(QStringLiteral("Error loading ui.json for ") + locale + QStringLiteral(": ") + e.toString());
        // Cleared so that a failed fallback leaves no strings; getString then shows keys.
        m_uiStrings.clear();
        // When the locale was already English, the same read would fail again, so no retry is
        // made.
        if (locale != kEn) {
            try {
                m_uiStrings = readLocaleStrings(kEn);
            } catch (const Failure &fallback) {
                log(QStringLiteral("Error loading fallback en/ui.json: ") + fallback.toString());
            }
        }
        // The locale becomes English even when the fallback also failed.
        locale = kEn;
    }

    m_currentLocale = locale;
    // English lessons are tried only when the chosen locale yields none. m_currentLocale still
    // names the chosen locale in that case.
    if (!_loadLessonsForLocale(locale, customPath) && m_currentLocale != kEn) {
        log(QStringLiteral("No lessons found for ") + locale + QStringLiteral(", attempting to load English lessons."));
        _loadLessonsForLocale(kEn, customPath);
    }
    // Sorted once, after both attempts, so English fallback lessons are ordered like any others.
    sortLessons();
    emit loaded();
}

bool LocalizationService::_loadLessonsForLocale(const QString &locale, const std::optional<QString> &customPath)
{
    QList<LessonPtr> read;
    // Asset lessons are parsed on this thread, so they report straight into the service's error
    // log.
    auto readOne = [&](const QString &source, const QByteArray &bytes) {
        read.append(std::make_shared<Lesson>(Lesson::fromJson(json::parse(bytes), source, &m_errorLog)));
    };
    auto fail = [&](const QString &source, const Failure &e) {
        log(QStringLiteral("Error loading lesson from ") + source + QStringLiteral(" for locale ") + locale
            + QStringLiteral(": ") + e.toString());
    };

    if (!customPath) {
        const QString prefix = QStringLiteral("assets/") + locale + QLatin1Char('/');
        for (const QString &key : m_assets.catalogue()) {
            // Only documents under assets/<locale>/ count, and the filter also skips that locale's
            // ui.json.
            if (!key.startsWith(prefix) || !isLessonDocumentName(key))
                continue;
            // The no_lessons_loaded.json document is read without the verbose dumps below.
            const bool verbose = !key.contains(QLatin1String("no_lessons_loaded.json"));
            try {
                if (verbose)
                    diag(QStringLiteral("--- Attempting to load ") + key + QStringLiteral(" ---"));
                const QByteArray bytes = m_assets.loadBytes(key);
                if (verbose) {
                    diag(QStringLiteral("--- Content of ") + key + QStringLiteral(" ---"));
                    // The document's full bytes go to diagnostics before it is parsed, so a parse
                    // error can be matched to the text.
                    diag(QString::fromUtf8(bytes));
                    diag(QStringLiteral("--- End of content ---"));
                }
                readOne(key, bytes);
            } catch (const Failure &e) {
                fail(key, e);
            }
        }
    } else {
        // Custom documents go through the outline cache and may arrive as outlines without
        // content.
        read = readLessonFolder(*customPath + QLatin1Char('/') + locale, locale);
    }

    // Documents that failed do not count. false makes load() try the English lessons.
    if (read.isEmpty())
        return false;
    // Appended, not assigned: load and switchLocale clear m_lessons before calling.
    m_lessons.append(read);
    return true;
}

QList<LessonPtr> LocalizationService::readLessonFolder(const QString &folder, const QString &locale)
{
    QList<LessonPtr> read;
    const QDir dir(folder);
    // A missing folder gives no lessons and logs nothing; the caller's fallback handles it.
    if (!dir.exists())
        return read;
    QStringList paths;
    QList<FileStamp> stamps;
    // Hidden files are included. Files are taken in name order, which sets the order of log
    // messages and the tie order in sortLessons.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (isLessonDocumentName(entry.filePath())) {
            paths.append(entry.filePath());
            stamps.append(stampOf(entry));
        }
    }

    // Documents unchanged since the cache was written are taken from it (a
    // broken one with its errors); the others are read. While the content is
    // kept every document is read whole.
    const QString cacheFile = outlineCacheFile(folder);
    // The absolute path is passed so it matches the folder stored inside the cache.
    QHash<QString, CachedDocument> cache = readOutlineCache(cacheFile, dir.absolutePath());
    // While any keepContent hold is alive, documents are read whole, so they are not reloaded
    // later.
    const bool whole = contentKept();
    QStringList toRead;
    QList<FileStamp> toReadStamps;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const auto hit = cache.constFind(paths.at(i));
        // A document is read when content is kept, when it is not in the cache, or when its size
        // or either of its times has changed.
        if (whole || hit == cache.cend() || hit->stamp != stamps.at(i)) {
            toRead.append(paths.at(i));
            toReadStamps.append(stamps.at(i));
        }
    }
    // A count mismatch catches deleted or added files even when nothing is read. Example: a
    // 5-entry cache for 4 unchanged files is rewritten without the stale entry.
    bool cacheChanged = cache.size() != paths.size() || !toRead.isEmpty();
    QHash<QString, LessonPtr> wholeLessons;
    // Only outlines are requested unless content is kept.
    std::vector<DocumentResult> results = readDocumentsInParallel(toRead, !whole);
    for (qsizetype i = 0; i < toRead.size(); ++i) {
        DocumentResult &result = results[size_t(i)];
        // The stamp comes from the listing, made before reading. If the file changes during the
        // read, the next load sees a different stamp and reads it again.
        CachedDocument doc{toReadStamps.at(i), nullptr, result.error, result.messages};
        if (result.lesson) {
            if (whole) {
                // Whole reads still give the cache an outline; the whole lesson goes to the list.
                doc.outline = std::make_shared<Lesson>(result.lesson->outlined());
                wholeLessons.insert(result.path, std::move(result.lesson));
            } else {
                doc.outline = std::move(result.lesson);
            }
        }
        const auto old = cache.constFind(result.path);
        // An unchanged cached entry is kept as it is, and this re-read does not count as a change.
        if (old != cache.cend() && old->stamp == doc.stamp)
            continue; // read whole only because the content is kept
        cache.insert(result.path, std::move(doc));
        cacheChanged = true;
    }

    // Messages are replayed in listing order for cached and fresh documents alike, so a document's
    // warnings appear on every load.
    for (const QString &path : std::as_const(paths)) {
        // Every listed path is in the cache here: it was either a hit or inserted above.
        const CachedDocument &doc = cache[path];
        for (const QString &message : doc.messages)
            log(message);
        // A whole lesson is preferred. Otherwise the outline is used; its content is read later by
        // loadContent and the related calls.
        if (const LessonPtr lesson = wholeLessons.value(path))
            read.append(lesson);
        else if (doc.outline)
            read.append(doc.outline); // the cache read here is this load's own
        else
            log(QStringLiteral("Error loading lesson from ") + path + QStringLiteral(" for locale ") + locale
                + QStringLiteral(": ") + doc.error);
    }
    if (cacheChanged && !cacheFile.isEmpty()) {
        // Entries for files no longer in the folder are removed before writing.
        cache.removeIf([&paths](const auto &entry) { return !paths.contains(entry.key()); });
        writeOutlineCache(cacheFile, dir.absolutePath(), paths, cache);
    }
    return read;
}

bool LocalizationService::loadContent(const LessonPtr &lesson)
{
    // A null lesson, or one already holding its content, needs nothing, so this reports success.
    if (!lesson || lesson->hasContent())
        return true;
    // A lesson with no file path has no document to read its content from.
    if (!lesson->filePath)
        return false;
    // Read whole and synchronously on the calling thread.
    DocumentResult result = readDocument(*lesson->filePath);
    if (!result.lesson) {
        // Messages are logged only on failure. readLessonFolder already logged this document's
        // messages when it listed the outline.
        for (const QString &message : std::as_const(result.messages))
            log(message);
        log(QStringLiteral("Error loading lesson from ") + result.path + QStringLiteral(" for locale ")
            + m_currentLocale + QStringLiteral(": ") + result.error);
        return false;
    }
    // Keeps the xp and locked values the list set on the lesson.
    takeContent(*lesson, std::move(*result.lesson));
    return true;
}

void LocalizationService::loadAllContent()
{
    QList<LessonPtr> outlines;
    for (const LessonPtr &lesson : std::as_const(m_lessons))
        if (!lesson->hasContent() && lesson->filePath)
            outlines.append(lesson);
    // Only lessons that have a file path are passed, which loadContentOf dereferences.
    loadContentOf(outlines);
}

void LocalizationService::loadContentOf(const QList<LessonPtr> &outlines)
{
    QStringList paths;
    for (const LessonPtr &lesson : outlines)
        paths.append(*lesson->filePath);
    if (outlines.isEmpty())
        return;
    // Full reads, spread over the cores; results[i] belongs to outlines[i].
    std::vector<DocumentResult> results = readDocumentsInParallel(paths);
    for (qsizetype i = 0; i < outlines.size(); ++i) {
        DocumentResult &result = results[size_t(i)];
        if (!result.lesson) {
            log(QStringLiteral("Error loading lesson from ") + result.path + QStringLiteral(" for locale ")
                + m_currentLocale + QStringLiteral(": ") + result.error);
            continue;
        }
        takeContent(*outlines.at(i), std::move(*result.lesson));
    }
}

bool LocalizationService::contentIsLarge() const
{
    qint64 bytes = 0;
    // Adds up the file sizes of unread documents and stops once the total passes
    // m_contentReadInline. Example: with a 1 MB limit, documents of 600 KB and 500 KB return true
    // at the second one.
    for (const LessonPtr &lesson : m_lessons) {
        if (!lesson->hasContent() && lesson->filePath) {
            bytes += QFileInfo(*lesson->filePath).size();
            if (bytes > m_contentReadInline)
                return true;
        }
    }
    return false;
}

void LocalizationService::runGuarded(const std::function<void()> &work)
{
    // Errors from a callback are logged and not rethrown, so one failing waiter does not stop the
    // waiters after it.
    try {
        work();
    } catch (const Failure &e) {
        log(QStringLiteral("Error showing the lessons' content: ") + e.toString());
    } catch (const std::exception &e) {
        log(QStringLiteral("Error showing the lessons' content: ") + QString::fromUtf8(e.what()));
    }
}

void LocalizationService::whenContentLoaded(QObject *context, std::function<void()> done)
{
    // A read is already running: the callback just joins its waiters.
    if (m_contentRead) {
        m_contentRead->waiters.append({context, std::move(done)});
        return;
    }
    // Small sets are read on this thread, and `done` runs before this call returns.
    if (!contentIsLarge()) {
        loadAllContent();
        runGuarded(done);
        return;
    }
    // A snapshot of the unread lessons, which the worker reads while the list may change.
    auto read = std::make_shared<ContentRead>();
    for (const LessonPtr &lesson : std::as_const(m_lessons)) {
        if (!lesson->hasContent() && lesson->filePath) {
            read->paths.append(*lesson->filePath);
            read->lessons.append(lesson);
        }
    }
    read->waiters.append({context, std::move(done)});
    m_contentRead = read;
    // The worker touches only the shared ContentRead, not the service, and results are applied in
    // contentReadFinished.
    m_contentThread = QThread::create([read] { read->results = readDocumentsInParallel(read->paths); });
    // finished is emitted from the worker thread, so with `this` as the receiver the slot is
    // queued to the service's thread.
    connect(m_contentThread, &QThread::finished, this, &LocalizationService::contentReadFinished);
    m_contentThread->start();
}

void LocalizationService::contentReadFinished()
{
    // Moved out first, so a waiter that calls whenContentLoaded starts a new read instead of
    // joining this finished one.
    const std::shared_ptr<ContentRead> read = std::move(m_contentRead);
    // deleteLater rather than delete, because this runs from the thread object's own finished
    // signal.
    m_contentThread->deleteLater();
    m_contentThread = nullptr;
    if (!read)
        return;
    for (qsizetype i = 0; i < read->lessons.size(); ++i) {
        // null when a new load has dropped the lesson since the read began.
        const LessonPtr lesson = read->lessons.at(i).lock();
        DocumentResult &result = read->results[size_t(i)];
        if (!lesson || lesson->hasContent())
            continue; // dropped by a new load, or read meanwhile
        if (!result.lesson) {
            log(QStringLiteral("Error loading lesson from ") + result.path + QStringLiteral(" for locale ")
                + m_currentLocale + QStringLiteral(": ") + result.error);
            continue;
        }
        takeContent(*lesson, std::move(*result.lesson));
    }
    // Lessons a new load made meanwhile are read here; a document that
    // failed above is not tried again.
    QSet<const Lesson *> wasRead;
    // The lessons from this read that are still alive, tracked by address. Their documents are not
    // read a second time.
    for (const std::weak_ptr<Lesson> &lesson : std::as_const(read->lessons))
        if (const LessonPtr alive = lesson.lock())
            wasRead.insert(alive.get());
    QList<LessonPtr> newer;
    // Unread lessons that a newer load added during the read are read now, synchronously.
    for (const LessonPtr &lesson : std::as_const(m_lessons))
        if (!lesson->hasContent() && lesson->filePath && !wasRead.contains(lesson.get()))
            newer.append(lesson);
    loadContentOf(newer);
    // Waiters run only after all content is in place; a waiter whose context object was destroyed
    // is skipped.
    for (auto &[context, done] : read->waiters) {
        if (context)
            runGuarded(done);
    }
}

std::shared_ptr<void> LocalizationService::keepContent()
{
    // A hold is a token the service only watches: dropping the last copy
    // ends it, even after the service is gone.
    auto hold = std::make_shared<int>(0);
    // Expired holds are purged on each call, so the list does not keep growing.
    m_contentHolds.removeIf([](const std::weak_ptr<void> &h) { return h.expired(); });
    m_contentHolds.append(hold);
    // Everything is read now. From here on, readLessonFolder reads documents whole as long as the
    // hold lives.
    loadAllContent();
    return hold;
}

bool LocalizationService::contentKept() const
{
    // Any live hold counts; once the last one is dropped, readLessonFolder reads outlines again.
    return std::any_of(m_contentHolds.cbegin(), m_contentHolds.cend(),
                       [](const std::weak_ptr<void> &h) { return !h.expired(); });
}

void LocalizationService::sortLessons()
{
    // Stable, so lessons with equal sortOrder keep their insertion order, which is file name order
    // for folders.
    std::stable_sort(m_lessons.begin(), m_lessons.end(),
                     [](const LessonPtr &a, const LessonPtr &b) { return a->sortOrder < b->sortOrder; });
}

void LocalizationService::switchLocale(const QString &code)
{
    // The strings are read before anything changes: a locale that cannot be
    // read leaves the current strings, lessons and locale in place.
    boost::json::object strings;
    try {
        strings = readLocaleStrings(code);
    } catch (const Failure &e) {
        const QString message = QStringLiteral("Error loading ui.json for ") + code + QStringLiteral(": ") + e.toString();
        // Logged, then rethrown as LocaleNotFound carrying the code, so the caller can report
        // which locale failed.
        m_errorLog.logError(message);
        throw Failure(message, Failure::Kind::LocaleNotFound, code);
    }
    m_lessons.clear();
    m_currentLocale = code;
    m_uiStrings = std::move(strings);
    // Unlike load, this neither falls back to English lessons nor merges default keys, so a locale
    // without lessons leaves the list empty.
    _loadLessonsForLocale(code, m_customBasePath);
    sortLessons();
    emit changed();
}

QString LocalizationService::getString(const QString &key, const QString &defaultText) const
{
    const boost::json::value *value = member(m_uiStrings, key);
    // The default is used only when the key is missing or is not a text; otherwise the
    // one-argument form does the work.
    if (!value || !value->is_string())
        return defaultText;
    return getString(key);
}

QString LocalizationService::getString(const QString &key) const
{
    const boost::json::value *value = member(m_uiStrings, key);
    if (!value) {
        diag(QStringLiteral("Localization key \"") + key + QStringLiteral("\" not found."));
        // The key itself is returned, so a missing string shows up visibly on screen.
        return key;
    }
    if (!value->is_string()) {
        // A mistyped entry must not take the screen down with it: show the key.
        diag(QStringLiteral("Localization key \"") + key + QStringLiteral("\" holds a ") + typeName(*value)
             + QStringLiteral(", not a text."));
        return key;
    }
    return json::toQString(value->get_string());
}

bool LocalizationService::hideExport() const
{
    const boost::json::value *value = member(m_uiStrings, QStringLiteral("hide_export"));
    // An absent or null value means the export is shown. Any other non-bool value throws.
    if (!value || value->is_null())
        return false;
    if (!value->is_bool())
        throw Failure::format(QStringLiteral("type '%1' is not a subtype of type 'bool?' at hide_export").arg(typeName(*value)));
    return value->get_bool();
}

QString LocalizationService::dictionaryApiKey() const
{
    const boost::json::value *api = member(m_uiStrings, QStringLiteral("dictionary_api"));
    // Any missing or wrongly typed level gives an empty key rather than an error.
    if (!api || !api->is_object())
        return {};
    const boost::json::value *key = api->get_object().if_contains("key");
    if (!key || !key->is_string())
        return {};
    return json::toQString(key->get_string());
}

std::optional<QString> LocalizationService::unlockPasswordSalt() const
{
    return passwordSetting(QStringLiteral("unlock_password_salt"));
}

std::optional<QString> LocalizationService::unlockPasswordHash() const
{
    return passwordSetting(QStringLiteral("unlock_password_hash"));
}

std::optional<QString> LocalizationService::passwordSetting(const QString &key) const
{
    const boost::json::value *value = member(m_uiStrings, key);
    if (!value || value->is_null())
        return std::nullopt;
    // Not "no password": a lock whose password cannot be read must not open
    // for any entry.
    if (!value->is_string())
        throw Failure::format(QStringLiteral("type '%1' is not a subtype of type 'String?' at %2").arg(typeName(*value), key));
    return json::toQString(value->get_string());
}

QString LocalizationService::getFullLanguageName(const QString &code) const
{
    // Linear search; an unknown code is returned unchanged as its own name.
    for (const auto &[known, name] : m_languageNames)
        if (known == code)
            return name;
    return code;
}

QStringList LocalizationService::getAvailableLocales() const
{
    QStringList locales;
    // Each known language is probed by reading and parsing its asset, in the list's order. Only
    // those that parse are offered.
    if (!m_customBasePath) {
        for (const auto &entry : m_languageNames) {
            const QString &code = entry.first;
            try {
                readAssetObject(QStringLiteral("assets/") + code + QStringLiteral("/ui.json"));
                locales.append(code);
            } catch (const Failure &e) {
                diag(QStringLiteral("ui.json not found for ") + code + QStringLiteral(" in assets: ") + e.toString());
            }
        }
        return locales;
    }
    const QDir dir(*m_customBasePath);
    if (!dir.exists())
        return locales;
    // Only subfolders named after a known code count. installLocale adds new codes to the list, so
    // installed locales are found here.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString name = entry.fileName();
        const bool known = std::any_of(m_languageNames.begin(), m_languageNames.end(),
                                       [&](const auto &pair) { return pair.first == name; });
        if (!known)
            continue;
        try {
            // A folder whose ui.json is missing or bad is logged and left out.
            readFileObject(entry.filePath() + QStringLiteral("/ui.json"));
            locales.append(name);
        } catch (const Failure &e) {
            log(QStringLiteral("ui.json not found for ") + name + QStringLiteral(" in custom path: ") + e.toString());
        }
    }
    return locales;
}

QString LocalizationService::lessonDocumentPath(const QString &lessonId, const QString &locale,
                                               const char *action) const
{
    // `action` is worded into every message, for example "Cannot save lesson: ...".
    if (!m_customBasePath)
        throw Failure(QStringLiteral("Cannot %1: customBasePath is not set.").arg(QLatin1String(action)));
    // The id and the locale name files: neither may point anywhere else.
    const auto plainName = [](const QString &name) {
        // Rejects ".", "..", path separators, drive colons and NUL. For example, "../x" cannot
        // leave the locale folder.
        return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
            && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
            && !name.contains(QLatin1Char(':')) && !name.contains(QChar(0));
    };
    if (!plainName(locale))
        throw Failure(QStringLiteral("Cannot %1: \"%2\" is not a locale folder name.").arg(QLatin1String(action), locale));
    // "ui" is rejected in any case: "UI.json" would overwrite the strings file on a
    // case-insensitive file system.
    if (!plainName(lessonId) || lessonId.compare(QLatin1String("ui"), Qt::CaseInsensitive) == 0)
        throw Failure(QStringLiteral("Cannot %1: the lesson id \"%2\" cannot name a file.").arg(QLatin1String(action), lessonId));
    return *m_customBasePath + QLatin1Char('/') + locale + QLatin1Char('/') + lessonId + QStringLiteral(".json");
}

QString LocalizationService::saveLesson(const Lesson &lesson, const QString &locale)
{
    // An outline written back would lose the lesson's content.
    if (!lesson.hasContent())
        throw Failure(QStringLiteral("Cannot save lesson: the content of \"%1\" has not been read.").arg(lesson.lessonId));
    QString path;
    // An existing lesson is written back to its own document. A custom base is still required, so
    // bundled lessons cannot be saved this way.
    if (lesson.filePath) {
        if (!m_customBasePath)
            throw Failure(QStringLiteral("Cannot save lesson: customBasePath is not set."));
        path = *lesson.filePath;
    } else {
        path = lessonDocumentPath(lesson.lessonId, locale, "save lesson");
        // A new lesson whose id names another lesson's document would replace it unseen.
        if (QFileInfo::exists(path))
            throw Failure(QStringLiteral("Cannot save lesson: a lesson with the id \"%1\" already exists.")
                              .arg(lesson.lessonId));
    }
    // Creates the locale folder for a first lesson in a new locale.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Goes through m_writeFile, which by default is writeFileAtomically.
    m_writeFile(path, json::serialize(lesson.toJson()));
    diag(QStringLiteral("Lesson saved to: ") + path);
    return path;
}

void LocalizationService::deleteLesson(const QString &lessonId, const QString &locale)
{
    const QString path = lessonDocumentPath(lessonId, locale, "delete lesson");
    // A missing file is logged, not thrown, and the lesson list stays as it is.
    if (!QFileInfo::exists(path)) {
        m_errorLog.logError(QStringLiteral("Lesson file not found: ") + path);
        return;
    }
    if (!QFile::remove(path))
        throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot delete file, path = '%1'").arg(path));
    diag(QStringLiteral("Lesson deleted from: ") + path);
    // Drops every listed lesson carrying that id.
    m_lessons.removeIf([&](const LessonPtr &l) { return l->lessonId == lessonId; });
    emit changed();
}

void LocalizationService::deleteLessonDocument(const QString &path)
{
    if (!m_customBasePath)
        throw Failure(QStringLiteral("Cannot delete lesson: customBasePath is not set."));
    // canonicalPath resolves links and "..", and gives empty text for a path that does not exist;
    // an empty result is rejected below.
    const QString base = QDir(*m_customBasePath).canonicalPath();
    const QFileInfo file(path);
    const QString folder = QDir(file.absolutePath()).canonicalPath();
    // Both paths get a trailing '/' so that "/base-2/x" is not taken as inside "/base". The folder
    // may lie at any depth below the base.
    if (base.isEmpty() || folder.isEmpty() || !QString(folder + QLatin1Char('/')).startsWith(QString(base + QLatin1Char('/')))
        || file.suffix() != QLatin1String("json") || file.fileName() == QLatin1String("ui.json"))
        throw Failure(QStringLiteral("Cannot delete lesson: %1 is not a lesson of the custom lesson set.").arg(path));
    // An already missing file is not an error: the lesson is still removed from the list.
    if (file.exists()) {
        if (!QFile::remove(path))
            throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot delete file, path = '%1'").arg(path));
        diag(QStringLiteral("Lesson deleted from: ") + path);
    }
    m_lessons.removeIf([&](const LessonPtr &l) { return l->filePath && *l->filePath == path; });
    emit changed();
}

void LocalizationService::reloadLessonFromFile(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        m_errorLog.logError(QStringLiteral("File not found for reloading: ") + path);
        return;
    }
    try {
        // Parsed before the list is touched, so a failed reload leaves the old lesson in place.
        auto lesson = std::make_shared<Lesson>(Lesson::fromJson(json::parse(readFileBytes(path)), path, &m_errorLog));
        // Replaces the lesson read from that path, or adds it when none was listed.
        m_lessons.removeIf([&](const LessonPtr &l) { return l->filePath && *l->filePath == path; });
        m_lessons.append(std::move(lesson));
        diag(QStringLiteral("Reloaded and updated/added lesson: ") + path);
        sortLessons();
    } catch (const Failure &e) {
        m_errorLog.logError(QStringLiteral("Error reloading lesson from file ") + path + QStringLiteral(": ")
                            + e.toString());
        // Errors are only logged, and changed() is emitted only after a successful reload.
        return;
    } catch (const std::exception &e) {
        m_errorLog.logError(QStringLiteral("Error reloading lesson from file ") + path + QStringLiteral(": ")
                            + QString::fromUtf8(e.what()));
        return;
    }
    emit changed();
}

void LocalizationService::installLocale(const QString &code, const QString &languageName)
{
    // Any plain id will do to check the folder name.
    const QString folder = QFileInfo(lessonDocumentPath(QStringLiteral("x"), code, "install locale")).absolutePath();
    if (!QDir(folder).exists()) {
        if (!QDir().mkpath(folder))
            throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot create directory, path = '%1'").arg(folder));
        diag(QStringLiteral("Created locale directory for installation: ") + folder);
    }
    const QString path = folder + QStringLiteral("/ui.json");
    // The English strings are copied, replacing any ui.json already in that folder.
    m_writeFile(path, m_assets.loadBytes(QStringLiteral("assets/en/ui.json")));
    diag(QStringLiteral("Copied default ui.json to: ") + path);
    const auto known = std::find_if(m_languageNames.begin(), m_languageNames.end(),
                                    [&](const auto &entry) { return entry.first == code; });
    // A known code gets the new name; an unknown one is appended, so getAvailableLocales will list
    // it.
    if (known != m_languageNames.end())
        known->second = languageName;
    else
        m_languageNames.append({code, languageName});
    emit changed();
}

void LocalizationService::writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit. A short write
    // or a failed commit throws, leaving the old file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot write file, path = '%1' (%2)")
                                      .arg(path, file.errorString()));
}

QString LocalizationService::writeUiStringsFile(const QString &locale, const boost::json::object &strings)
{
    if (!m_customBasePath)
        throw Failure(QStringLiteral("Cannot save UI strings: customBasePath is not set."));
    const QString folder = *m_customBasePath + QLatin1Char('/') + locale;
    const QString path = folder + QStringLiteral("/ui.json");
    // Creates the locale folder so a new locale can be saved.
    QDir().mkpath(folder);
    m_writeFile(path, json::serialize(strings));
    diag(QStringLiteral("UI strings saved to: ") + path);
    return path;
}

void LocalizationService::saveUiStrings(const QString &locale, const boost::json::object &strings)
{
    writeUiStringsFile(locale, strings);
    // Only the current locale's in-memory strings are replaced, and only then is changed()
    // emitted.
    if (locale == m_currentLocale) {
        m_uiStrings = strings;
        emit changed();
    }
}

void LocalizationService::updateLessonSetSecurity(bool hideExport, const std::optional<QString> &password)
{
    m_uiStrings["hide_export"] = hideExport;
    // A fresh salt is made on every save. No password, or an empty one, removes both keys.
    if (password && !password->isEmpty()) {
        const QString salt = PasswordService::generateSalt();
        const QString hash = PasswordService::hashPassword(*password, salt);
        m_uiStrings["unlock_password_salt"] = json::toJsonString(salt);
        m_uiStrings["unlock_password_hash"] = json::toJsonString(hash);
    } else {
        m_uiStrings.erase("unlock_password_salt");
        m_uiStrings.erase("unlock_password_hash");
    }
    // A copy is passed because saveUiStrings assigns its argument to m_uiStrings.
    const boost::json::object copy = m_uiStrings;
    saveUiStrings(m_currentLocale, copy);
}
