// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "utils/asset_bundle.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <optional>

class ErrorLogService;
class QThread;
class StorageService;

// The single holder of the active lesson set: where it lives (the built-in set
// in the assets, or a folder on disk), the current locale, its UI strings and
// its lessons. Screens hold the very list returned by lessons(); loading
// empties and refills it. changed() is emitted after a locale switch and after
// a save of the current locale's strings; load() emits nothing, its callers
// refresh their screens themselves.
//
// A custom lesson set is listed from outlines (Lesson::outline): each document
// is read and checked, but only what the lesson list needs is kept, and an
// outline cache (keyed by each document's path, size and times) spares a
// later start from reading unchanged documents again, errors included. Who
// needs a lesson's content asks for it: loadContent for one lesson,
// whenContentLoaded for the whole set, keepContent while an editor is open.
// The built-in set is small and always read whole.
class LocalizationService : public QObject
{
    Q_OBJECT
public:
    using LanguageProvider = std::function<QString()>;

    LocalizationService(StorageService &storage, ErrorLogService &errorLog,
                        AssetBundle assets = AssetBundle(), QObject *parent = nullptr);
    ~LocalizationService() override;

    // The folder (per user) where outlines of custom lesson sets are kept
    // between runs; empty, the default: every load reads every document.
    void setOutlineCacheFolder(QString folder) { m_outlineCacheFolder = std::move(folder); }
    static QString defaultOutlineCacheFolder();
    // The cache file of a locale folder of a custom lesson set.
    QString outlineCacheFile(const QString &localeFolder) const;

    // The system's language code (language part only), e.g. "de". Replaceable
    // by tests.
    void setSystemLanguageProvider(LanguageProvider provider) { m_systemLanguage = std::move(provider); }
    static QString systemLanguage();
    // Whether the loader reads a file (name or path) of a locale folder as a
    // lesson document: it ends in ".json" but not in "ui.json".
    static bool isLessonDocumentName(const QString &name);

    // Writes a whole file of the lesson set (ui.json) or throws Failure.
    // Replaceable by tests, to make writes fail where the file system would not.
    using FileWriter = std::function<void(const QString &path, const QByteArray &bytes)>;
    void setFileWriter(FileWriter writer) { m_writeFile = std::move(writer); }
    // The program's writer: atomic (the old file stays whole until the new one is complete).
    static void writeFileAtomically(const QString &path, const QByteArray &bytes);

    void load(const std::optional<QString> &customPath);
    // Throws Failure(Kind::LocaleNotFound) when the locale's ui.json cannot be
    // read; the current strings, lessons and locale then stay as they were.
    void switchLocale(const QString &code);

    QString getString(const QString &key) const;
    // For texts newer than many lesson sets: the set's text for key when it
    // has one, otherwise defaultText (English), never the bare key.
    QString getString(const QString &key, const QString &defaultText) const;
    QString appTitle() const { return getString(QStringLiteral("app_title")); }
    QString appDescription() const { return getString(QStringLiteral("app_description")); }
    QString appIcon() const { return getString(QStringLiteral("app_icon")); }
    QString teachingLanguage() const { return getString(QStringLiteral("teaching")); }
    // The lock (hide_export) and its password. A value of another type than
    // the format's (true/false, text; null counts as absent) throws Failure.
    bool hideExport() const;
    QString dictionaryApiKey() const;
    std::optional<QString> unlockPasswordSalt() const;
    std::optional<QString> unlockPasswordHash() const;

    // Locale code -> language name; known locale codes in table order.
    QString getFullLanguageName(const QString &code) const;
    const QList<QPair<QString, QString>> &languageNames() const { return m_languageNames; }
    QStringList getAvailableLocales() const;

    // Writes strings as the ui.json of locale in the custom lesson set (atomically).
    void saveUiStrings(const QString &locale, const boost::json::object &strings);
    // Locks or unlocks the current locale's lesson set; a non-empty password
    // is stored salted and hashed, otherwise any stored password is removed.
    void updateLessonSetSecurity(bool hideExport, const std::optional<QString> &password);

    // Editor writes into the custom lesson set. saveLesson writes the lesson's
    // document (its own file, else <lesson_id>.json in the locale's folder)
    // and returns the path; it signals nothing, callers follow with
    // reloadLessonFromFile. A lesson without a file never takes over the
    // file of another lesson, and an id that is no plain file name (a path,
    // "..", "ui") is refused. They throw Failure.
    QString saveLesson(const Lesson &lesson, const QString &locale);
    void deleteLesson(const QString &lessonId, const QString &locale);
    // Deletes the lesson read from `path` (whatever its id is now) and drops
    // it from the lessons. The file must lie in the custom lesson set; a file
    // already gone only drops the lesson. Throws Failure.
    void deleteLessonDocument(const QString &path);
    // Never throws: failures go to the error log and leave the lessons as they were.
    void reloadLessonFromFile(const QString &path);
    // A new locale folder with the default English strings.
    void installLocale(const QString &code, const QString &languageName);

    // Reads the content of an outlined lesson into that very object, so that
    // every holder of it sees it; a lesson with content is left alone. When
    // its document can no longer be read, logs why and returns false (the
    // lesson stays an outline).
    bool loadContent(const LessonPtr &lesson);
    // Reads the content of every outlined lesson of the list, now.
    void loadAllContent();
    // Runs `done` once every lesson of the list has its content: at once when
    // there is little to read, else after reading it on a worker thread
    // (never when `context` is gone by then). Failures thrown by `done` are
    // caught and logged.
    void whenContentLoaded(QObject *context, std::function<void()> done);
    // Whether whenContentLoaded would read on a worker: more than `limit`
    // bytes of documents (by default a few MB; tests lower it).
    bool contentIsLarge() const;
    void setContentReadInlineLimit(qint64 bytes) { m_contentReadInline = bytes; }
    // While a returned handle lives, every lesson is held with its content,
    // also after the next load or locale switch (the editors need the whole
    // set to write it back).
    std::shared_ptr<void> keepContent();

    const QList<LessonPtr> &lessons() const { return m_lessons; }
    const boost::json::object &uiStrings() const { return m_uiStrings; }
    const QString &currentLocale() const { return m_currentLocale; }
    const std::optional<QString> &customBasePath() const { return m_customBasePath; }
    const AssetBundle &assets() const { return m_assets; }
    ErrorLogService &errorLog() const { return m_errorLog; }

signals:
    void changed();
    // A lesson set has been loaded (load() ended); screens refresh themselves,
    // this is for what lives outside them, such as the window title.
    void loaded();

private:
    boost::json::object readAssetObject(const QString &key) const;
    boost::json::object readFileObject(const QString &path) const;
    boost::json::object readLocaleStrings(const QString &locale) const;
    // Writes ui.json of a locale atomically; returns its path. Signals nothing.
    QString writeUiStringsFile(const QString &locale, const boost::json::object &strings);
    bool _loadLessonsForLocale(const QString &locale, const std::optional<QString> &customPath);
    QList<LessonPtr> readLessonFolder(const QString &folder, const QString &locale);
    void contentReadFinished();
    void runGuarded(const std::function<void()> &work);
    void loadContentOf(const QList<LessonPtr> &outlines);
    bool contentKept() const;
    void sortLessons();
    QString lessonDocumentPath(const QString &lessonId, const QString &locale, const char *action) const;
    void log(const QString &message) const;
    std::optional<QString> passwordSetting(const QString &key) const;

    StorageService &m_storage;
    ErrorLogService &m_errorLog;
    AssetBundle m_assets;
    LanguageProvider m_systemLanguage;
    FileWriter m_writeFile;

    boost::json::object m_uiStrings;
    QList<LessonPtr> m_lessons;
    QString m_currentLocale = QStringLiteral("en");
    std::optional<QString> m_customBasePath;
    QList<QPair<QString, QString>> m_languageNames;

    QString m_outlineCacheFolder;
    QList<std::weak_ptr<void>> m_contentHolds;
    qint64 m_contentReadInline = 4 * 1024 * 1024; // read on the interface thread in well under 100 ms
    // The whole set's content being read on a worker, and who waits for it.
    struct ContentRead;
    std::shared_ptr<ContentRead> m_contentRead;
    QThread *m_contentThread = nullptr;
};
