// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/localization_service.h"

#include "services/error_log_service.h"
#include "services/password_service.h"
#include "services/storage_service.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "utils/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

const QString kEn = QStringLiteral("en");
const QString kDefaultStringsKey = QStringLiteral("assets/en/ui.json");

QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot open file, path = '%1' (%2)")
                                      .arg(path, file.errorString()));
    return file.readAll();
}

boost::json::object asObject(boost::json::value value, const QString &what)
{
    if (!value.is_object())
        throw Failure::format(QStringLiteral("FormatException: The top level of %1 is not a JSON object").arg(what));
    return std::move(value.as_object());
}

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

const boost::json::value *member(const boost::json::object &object, const QString &key)
{
    const QByteArray utf8 = key.toUtf8();
    return object.if_contains(std::string_view(utf8.constData(), size_t(utf8.size())));
}

// One lesson document read on a worker thread: the lesson or the failure's
// text, and what reading it reported, to be replayed in document order.
struct DocumentResult
{
    QString path;
    LessonPtr lesson;
    QString error;
    QStringList messages;
};

DocumentResult readDocument(const QString &path)
{
    DocumentResult result{path, nullptr, {}, {}};
    ErrorLogService collector = ErrorLogService::collecting();
    try {
        result.lesson = std::make_shared<Lesson>(Lesson::fromJson(json::parse(readFileBytes(path)), path, &collector));
    } catch (const Failure &e) {
        result.error = e.toString();
    } catch (const std::exception &e) {
        result.error = QString::fromUtf8(e.what());
    }
    result.messages = collector.collected();
    return result;
}

// Documents are independent, so a large lesson set is read on every core;
// the results come back in the order of `paths`.
std::vector<DocumentResult> readDocumentsInParallel(const QStringList &paths)
{
    std::vector<DocumentResult> results(size_t(paths.size()));
    std::atomic<qsizetype> next{0};
    auto work = [&] {
        for (qsizetype i = next++; i < paths.size(); i = next++)
            results[size_t(i)] = readDocument(paths.at(i));
    };
    // Threads pay off only beyond a handful of documents.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned helpers = unsigned(std::min<qsizetype>(cores, paths.size() / 8 + 1)) - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread &thread : threads)
        thread.join();
    return results;
}

} // namespace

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

bool LocalizationService::isLessonDocumentName(const QString &name)
{
    return name.endsWith(QLatin1String(".json")) && !name.endsWith(QLatin1String("ui.json"));
}

QString LocalizationService::systemLanguage()
{
    // "pt_BR" -> "pt"; QLocale already gives the current standard code. The
    // C/POSIX locale names no language: its texts are English.
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return QStringLiteral("en");
    return system.name().section(QLatin1Char('_'), 0, 0);
}

void LocalizationService::log(const QString &message) const
{
    m_errorLog.report(message);
}

boost::json::object LocalizationService::readAssetObject(const QString &key) const
{
    return asObject(json::parse(m_assets.loadBytes(key)), key);
}

boost::json::object LocalizationService::readFileObject(const QString &path) const
{
    return asObject(json::parse(readFileBytes(path)), path);
}

boost::json::object LocalizationService::readLocaleStrings(const QString &locale) const
{
    if (!m_customBasePath)
        return readAssetObject(QStringLiteral("assets/") + locale + QStringLiteral("/ui.json"));
    return readFileObject(*m_customBasePath + QLatin1Char('/') + locale + QStringLiteral("/ui.json"));
}

void LocalizationService::load(const std::optional<QString> &customPath)
{
    m_customBasePath = customPath;
    m_lessons.clear();
    m_uiStrings.clear();
    m_errorLog.clearErrors();

    QString locale = m_storage.getLocaleOverride().value_or(QString());
    if (locale.isEmpty())
        locale = m_systemLanguage();

    boost::json::object defaults;
    try {
        defaults = readAssetObject(kDefaultStringsKey);
    } catch (const Failure &e) {
        log(QStringLiteral("Error loading default assets/en/ui.json: ") + e.toString());
    }

    try {
        if (!customPath) {
            m_uiStrings = readAssetObject(QStringLiteral("assets/") + locale + QStringLiteral("/ui.json"));
        } else {
            const QString path = *customPath + QLatin1Char('/') + locale + QStringLiteral("/ui.json");
            if (!QFileInfo::exists(path)) {
                m_uiStrings = defaults;
                diag(QStringLiteral("Info: Custom ui.json for ") + locale
                     + QStringLiteral(" not found. Using default English as base."));
            } else {
                m_uiStrings = readFileObject(path);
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
        if (e.kind() == Failure::Kind::MissingAsset || e.kind() == Failure::Kind::FileSystem)
            diag(QStringLiteral("Info: ui.json for ") + locale + QStringLiteral(" not found. Will attempt fallback."));
        else
            log(QStringLiteral("Error loading ui.json for ") + locale + QStringLiteral(": ") + e.toString());
        m_uiStrings.clear();
        if (locale != kEn) {
            try {
                m_uiStrings = readLocaleStrings(kEn);
            } catch (const Failure &fallback) {
                log(QStringLiteral("Error loading fallback en/ui.json: ") + fallback.toString());
            }
        }
        locale = kEn;
    }

    m_currentLocale = locale;
    if (!_loadLessonsForLocale(locale, customPath) && m_currentLocale != kEn) {
        log(QStringLiteral("No lessons found for ") + locale + QStringLiteral(", attempting to load English lessons."));
        _loadLessonsForLocale(kEn, customPath);
    }
    sortLessons();
    emit loaded();
}

bool LocalizationService::_loadLessonsForLocale(const QString &locale, const std::optional<QString> &customPath)
{
    QList<LessonPtr> read;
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
            if (!key.startsWith(prefix) || !isLessonDocumentName(key))
                continue;
            const bool verbose = !key.contains(QLatin1String("no_lessons_loaded.json"));
            try {
                if (verbose)
                    diag(QStringLiteral("--- Attempting to load ") + key + QStringLiteral(" ---"));
                const QByteArray bytes = m_assets.loadBytes(key);
                if (verbose) {
                    diag(QStringLiteral("--- Content of ") + key + QStringLiteral(" ---"));
                    diag(QString::fromUtf8(bytes));
                    diag(QStringLiteral("--- End of content ---"));
                }
                readOne(key, bytes);
            } catch (const Failure &e) {
                fail(key, e);
            }
        }
    } else {
        const QDir dir(*customPath + QLatin1Char('/') + locale);
        if (dir.exists()) {
            QStringList paths;
            for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
                if (isLessonDocumentName(entry.filePath()))
                    paths.append(entry.filePath());
            for (DocumentResult &result : readDocumentsInParallel(paths)) {
                for (const QString &message : std::as_const(result.messages))
                    log(message);
                if (result.lesson)
                    read.append(std::move(result.lesson));
                else
                    log(QStringLiteral("Error loading lesson from ") + result.path + QStringLiteral(" for locale ")
                        + locale + QStringLiteral(": ") + result.error);
            }
        }
    }

    if (read.isEmpty())
        return false;
    m_lessons.append(read);
    return true;
}

void LocalizationService::sortLessons()
{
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
        m_errorLog.logError(message);
        throw Failure(message, Failure::Kind::LocaleNotFound, code);
    }
    m_lessons.clear();
    m_currentLocale = code;
    m_uiStrings = std::move(strings);
    _loadLessonsForLocale(code, m_customBasePath);
    sortLessons();
    emit changed();
}

QString LocalizationService::getString(const QString &key, const QString &defaultText) const
{
    const boost::json::value *value = member(m_uiStrings, key);
    if (!value || !value->is_string())
        return defaultText;
    return getString(key);
}

QString LocalizationService::getString(const QString &key) const
{
    const boost::json::value *value = member(m_uiStrings, key);
    if (!value) {
        diag(QStringLiteral("Localization key \"") + key + QStringLiteral("\" not found."));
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
    if (!value || value->is_null())
        return false;
    if (!value->is_bool())
        throw Failure::format(QStringLiteral("type '%1' is not a subtype of type 'bool?' at hide_export").arg(typeName(*value)));
    return value->get_bool();
}

QString LocalizationService::dictionaryApiKey() const
{
    const boost::json::value *api = member(m_uiStrings, QStringLiteral("dictionary_api"));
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
    for (const auto &[known, name] : m_languageNames)
        if (known == code)
            return name;
    return code;
}

QStringList LocalizationService::getAvailableLocales() const
{
    QStringList locales;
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
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString name = entry.fileName();
        const bool known = std::any_of(m_languageNames.begin(), m_languageNames.end(),
                                       [&](const auto &pair) { return pair.first == name; });
        if (!known)
            continue;
        try {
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
    if (!m_customBasePath)
        throw Failure(QStringLiteral("Cannot %1: customBasePath is not set.").arg(QLatin1String(action)));
    // The id and the locale name files: neither may point anywhere else.
    const auto plainName = [](const QString &name) {
        return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
            && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
            && !name.contains(QLatin1Char(':')) && !name.contains(QChar(0));
    };
    if (!plainName(locale))
        throw Failure(QStringLiteral("Cannot %1: \"%2\" is not a locale folder name.").arg(QLatin1String(action), locale));
    if (!plainName(lessonId) || lessonId.compare(QLatin1String("ui"), Qt::CaseInsensitive) == 0)
        throw Failure(QStringLiteral("Cannot %1: the lesson id \"%2\" cannot name a file.").arg(QLatin1String(action), lessonId));
    return *m_customBasePath + QLatin1Char('/') + locale + QLatin1Char('/') + lessonId + QStringLiteral(".json");
}

QString LocalizationService::saveLesson(const Lesson &lesson, const QString &locale)
{
    QString path;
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
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_writeFile(path, json::serialize(lesson.toJson()));
    diag(QStringLiteral("Lesson saved to: ") + path);
    return path;
}

void LocalizationService::deleteLesson(const QString &lessonId, const QString &locale)
{
    const QString path = lessonDocumentPath(lessonId, locale, "delete lesson");
    if (!QFileInfo::exists(path)) {
        m_errorLog.logError(QStringLiteral("Lesson file not found: ") + path);
        return;
    }
    if (!QFile::remove(path))
        throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot delete file, path = '%1'").arg(path));
    diag(QStringLiteral("Lesson deleted from: ") + path);
    m_lessons.removeIf([&](const LessonPtr &l) { return l->lessonId == lessonId; });
    emit changed();
}

void LocalizationService::deleteLessonDocument(const QString &path)
{
    if (!m_customBasePath)
        throw Failure(QStringLiteral("Cannot delete lesson: customBasePath is not set."));
    const QString base = QDir(*m_customBasePath).canonicalPath();
    const QFileInfo file(path);
    const QString folder = QDir(file.absolutePath()).canonicalPath();
    if (base.isEmpty() || folder.isEmpty() || !QString(folder + QLatin1Char('/')).startsWith(QString(base + QLatin1Char('/')))
        || file.suffix() != QLatin1String("json") || file.fileName() == QLatin1String("ui.json"))
        throw Failure(QStringLiteral("Cannot delete lesson: %1 is not a lesson of the custom lesson set.").arg(path));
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
        auto lesson = std::make_shared<Lesson>(Lesson::fromJson(json::parse(readFileBytes(path)), path, &m_errorLog));
        m_lessons.removeIf([&](const LessonPtr &l) { return l->filePath && *l->filePath == path; });
        m_lessons.append(std::move(lesson));
        diag(QStringLiteral("Reloaded and updated/added lesson: ") + path);
        sortLessons();
    } catch (const Failure &e) {
        m_errorLog.logError(QStringLiteral("Error reloading lesson from file ") + path + QStringLiteral(": ")
                            + e.toString());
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
    m_writeFile(path, m_assets.loadBytes(QStringLiteral("assets/en/ui.json")));
    diag(QStringLiteral("Copied default ui.json to: ") + path);
    const auto known = std::find_if(m_languageNames.begin(), m_languageNames.end(),
                                    [&](const auto &entry) { return entry.first == code; });
    if (known != m_languageNames.end())
        known->second = languageName;
    else
        m_languageNames.append({code, languageName});
    emit changed();
}

void LocalizationService::writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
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
    QDir().mkpath(folder);
    m_writeFile(path, json::serialize(strings));
    diag(QStringLiteral("UI strings saved to: ") + path);
    return path;
}

void LocalizationService::saveUiStrings(const QString &locale, const boost::json::object &strings)
{
    writeUiStringsFile(locale, strings);
    if (locale == m_currentLocale) {
        m_uiStrings = strings;
        emit changed();
    }
}

void LocalizationService::updateLessonSetSecurity(bool hideExport, const std::optional<QString> &password)
{
    m_uiStrings["hide_export"] = hideExport;
    if (password && !password->isEmpty()) {
        const QString salt = PasswordService::generateSalt();
        const QString hash = PasswordService::hashPassword(*password, salt);
        m_uiStrings["unlock_password_salt"] = json::toJsonString(salt);
        m_uiStrings["unlock_password_hash"] = json::toJsonString(hash);
    } else {
        m_uiStrings.erase("unlock_password_salt");
        m_uiStrings.erase("unlock_password_hash");
    }
    const boost::json::object copy = m_uiStrings;
    saveUiStrings(m_currentLocale, copy);
}
