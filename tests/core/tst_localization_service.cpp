// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/error_log_service.h"
#include "services/localization_service.h"
#include "services/password_service.h"
#include "services/storage_service.h"
#include "test_support.h"
#include "utils/failure.h"
#include "utils/json.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// A minimal lesson with no exercises, whose name defaults to its id. The first arg() fills %1 and
// %2, the second fills %3 with the sort order.
QByteArray lessonJson(const QString &id, int sortOrder, const QString &name = {})
{
    return QStringLiteral(R"({"lesson_id":"%1","lesson_name":"%2","sort_order":%3,"exercises":[]})")
        .arg(id, name.isEmpty() ? id : name)
        .arg(sortOrder)
        .toUtf8();
}

// Serves both as the built-in English strings and, in many tests, as the custom en/ui.json. The
// merge test depends on this key order.
const QByteArray kEnglishStrings = R"({"app_title":"Wordmere","teaching":"ru","score_display":"Score:","hint_prefix":"Hint: "})";

// The lesson ids in list order, so that the tests can compare sort order.
QStringList ids(const QList<LessonPtr> &lessons)
{
    QStringList out;
    for (const LessonPtr &l : lessons)
        out << l->lessonId;
    return out;
}

// A document with content of every kind, and exercises that score in both
// ways (an XP exercise counts for the total only).
QByteArray richLessonJson(const QString &id, qint64 sortOrder)
{
    // The document is built from a Lesson and serialized with toJson, so a full load of it must
    // give back the same values.
    Lesson l;
    l.lessonId = id;
    l.lessonName = QStringLiteral("Name ") + id;
    l.sortOrder = sortOrder;
    l.iconName = QStringLiteral("book");
    l.shortDescription = QStringLiteral("About ") + id;
    l.mainContentHtml = QStringLiteral("<p>The page of ") + id + QStringLiteral("</p>");
    Table table;
    table.title = QStringLiteral("Table ") + id;
    table.columns = {QStringLiteral("a"), QStringLiteral("b")};
    table.data = {{TableCell::fromString(QStringLiteral("1")), TableCell::fromString(QStringLiteral("<tts>2</tts>"))}};
    l.tables = QList<Table>{table};
    l.tableCollection = QList<Table>{table, table};
    Flashcard card;
    card.front = QStringLiteral("Front ") + id;
    card.back = QStringLiteral("Back");
    l.flashCards = QList<Flashcard>{card};
    MiniStoryLine line;
    line.speaker = QStringLiteral("A");
    line.originalText = QStringLiteral("Text");
    line.translation = QStringLiteral("Translation");
    MiniStory story;
    story.title = QStringLiteral("Story ") + id;
    story.lines = {line};
    l.miniStories = QList<MiniStory>{story};
    Button button;
    button.buttonName = QStringLiteral("hello");
    button.tts = QStringLiteral("hello");
    l.buttons = QList<Button>{button};
    Question answered;
    answered.question = QStringLiteral("q");
    answered.answerText = QStringLiteral("a");
    Question open;
    open.question = QStringLiteral("open");
    // The fill exercise has two answered questions and one open one; the XP exercise has one
    // answered question and credits "other". The tests expect totalScore 3 (2 + 1) and
    // storableScore 2, since the XP exercise counts only toward the total and the open question
    // scores nothing.
    l.exercises = {Exercise(QStringLiteral("Fill"), ExerciseType::Fill, {answered, answered, open}, false, 0, false, false),
                   Exercise(QStringLiteral("XP"), ExerciseType::Fill, {answered}, false, 0, false, false,
                            QStringLiteral("other"), std::nullopt, true)};
    return json::serialize(l.toJson());
}

QStringList names(const QList<LessonPtr> &lessons)
{
    QStringList out;
    for (const LessonPtr &l : lessons)
        out << l->lessonName;
    return out;
}

} // namespace

// A fresh world per test: an asset folder, a custom lesson-set folder, a
// preferences store and an error log, all inside one temporary folder.
class TestLocalizationService : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    // All of these are created in init() and deleted in cleanup(), so each test function and each
    // data row starts from empty folders and an empty store.
    StorageService *m_storage = nullptr;
    ErrorLogService *m_log = nullptr;
    LocalizationService *m_service = nullptr;

    // The root handed to AssetBundle; asset keys such as "assets/en/ui.json" are relative to it.
    QString assets() const { return m_dir->filePath(QStringLiteral("bundle")); }
    // The folder passed to load() as the custom lesson set; tests write into it through file().
    QString custom() const { return m_dir->filePath(QStringLiteral("custom")); }
    void asset(const QString &key, const QByteArray &bytes) { writeFile(assets(), key, bytes); }
    void file(const QString &rel, const QByteArray &bytes) { writeFile(custom(), rel, bytes); }
    // Where outlines are cached. It lives outside custom(), so it never shows up as part of the
    // lesson set.
    QString cacheFolder() const { return m_dir->filePath(QStringLiteral("cache")); }
    // A start of the program: a new service that keeps outlines in cacheFolder().
    LocalizationService &startWithCache()
    {
        // service() replaces any earlier service, so two calls act like two starts of the program
        // that share one cache folder.
        LocalizationService &loc = service();
        loc.setOutlineCacheFolder(cacheFolder());
        loc.load(custom());
        return loc;
    }
    // A direct parse of the document, which is the reference that outlines and loaded content are
    // compared against.
    Lesson fullLoadOf(const QString &path) const
    {
        return Lesson::fromJson(json::parse(readFile(path)), path);
    }
    // The old service is deleted first, so only one service exists at a time. The injected
    // language provider makes results independent of the machine's locale; it defaults to "en".
    LocalizationService &service(const QString &systemLanguage = QStringLiteral("en"))
    {
        delete m_service;
        m_service = new LocalizationService(*m_storage, *m_log, AssetBundle(assets()));
        m_service->setSystemLanguageProvider([systemLanguage] { return systemLanguage; });
        return *m_service;
    }

private slots:
    // Each test gets built-in English strings and two English lessons. b.json is written first but
    // has sort_order 2, so the built-in order is en_a, en_b.
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_storage = new StorageService(m_dir->filePath(QStringLiteral("prefs.sqlite")));
        m_storage->init();
        m_log = new ErrorLogService;
        // startRun gives the log a file for this run; the tests read errors back through
        // getErrors().
        m_log->startRun(m_dir->filePath(QStringLiteral("errors.txt")));
        asset(QStringLiteral("assets/en/ui.json"), kEnglishStrings);
        asset(QStringLiteral("assets/en/b.json"), lessonJson(QStringLiteral("en_b"), 2));
        asset(QStringLiteral("assets/en/a.json"), lessonJson(QStringLiteral("en_a"), 1));
    }
    // The service holds references to the storage and the log, so it is deleted before them.
    // m_service is reset to null because the next test's service() deletes it.
    void cleanup()
    {
        delete m_service;
        m_service = nullptr;
        delete m_storage;
        delete m_log;
        delete m_dir;
    }

    // "de" has no asset folder at all; "ru" gets a lesson in the test but no ui.json, so neither
    // language can be chosen.
    void builtInSetFallsBackToEnglishForAnUnknownSystemLanguage_data()
    {
        QTest::addColumn<QString>("systemLanguage");
        QTest::newRow("no such asset folder") << QStringLiteral("de");
        QTest::newRow("russian without ui.json") << QStringLiteral("ru");
    }
    void builtInSetFallsBackToEnglishForAnUnknownSystemLanguage()
    {
        QFETCH(QString, systemLanguage);
        asset(QStringLiteral("assets/ru/lesson.json"), lessonJson(QStringLiteral("ru_only"), 1));
        LocalizationService &loc = service(systemLanguage);
        // std::nullopt loads the built-in set only, with no custom folder.
        loc.load(std::nullopt);
        QCOMPARE(loc.currentLocale(), QStringLiteral("en"));
        QCOMPARE(loc.appTitle(), QStringLiteral("Wordmere"));
        QCOMPARE(ids(loc.lessons()), (QStringList{QStringLiteral("en_a"), QStringLiteral("en_b")}));
        QVERIFY(!loc.customBasePath());
        QCOMPARE(m_log->getErrors(), QStringList()); // a missing locale is only diagnostic
    }

    // A stored locale override decides even when the system language is another one.
    void overrideWinsOverSystemLanguage()
    {
        asset(QStringLiteral("assets/ru/ui.json"), R"({"app_title":"Вордмир"})");
        asset(QStringLiteral("assets/ru/r.json"), lessonJson(QStringLiteral("ru_a"), 1));
        m_storage->setLocaleOverride(QStringLiteral("ru"));
        LocalizationService &loc = service(QStringLiteral("en"));
        loc.load(std::nullopt);
        QCOMPARE(loc.currentLocale(), QStringLiteral("ru"));
        QCOMPARE(loc.appTitle(), QStringLiteral("Вордмир"));
        QCOMPARE(ids(loc.lessons()), QStringList{QStringLiteral("ru_a")});
    }

    // ru has lessons but no ui.json: it can still be chosen, with the custom English strings and
    // only its own lessons.
    void customLocaleWithoutUiJsonUsesEnglishStringsAndItsOwnLessons()
    {
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        file(QStringLiteral("ru/lesson.json"), lessonJson(QStringLiteral("ru_custom"), 1));
        m_storage->setLocaleOverride(QStringLiteral("ru"));
        LocalizationService &loc = service();
        // ignoreMessage both expects this exact info line and keeps it out of the test output; if
        // the line is missing, the test fails.
        QTest::ignoreMessage(QtInfoMsg, "Info: Custom ui.json for ru not found. Using default English as base.");
        loc.load(custom());
        QCOMPARE(loc.currentLocale(), QStringLiteral("ru"));
        QCOMPARE(loc.getString(QStringLiteral("score_display")), QStringLiteral("Score:"));
        QCOMPARE(ids(loc.lessons()), QStringList{QStringLiteral("ru_custom")});
        QVERIFY2(!QFileInfo::exists(custom() + QStringLiteral("/ru/ui.json")), "load must not create ui.json");
        QCOMPARE(*loc.customBasePath(), custom());
    }

    // The custom en/ui.json lacks three of the built-in keys, so the load adds them from the
    // built-in English strings and writes the file once.
    void missingKeysAreMergedIntoCustomStringsOnce()
    {
        file(QStringLiteral("en/ui.json"), R"({"app_title":"Mine","extra":"kept"})");
        file(QStringLiteral("en/l.json"), lessonJson(QStringLiteral("l"), 1));
        LocalizationService &loc = service();
        QTest::ignoreMessage(QtInfoMsg, "Info: Merged missing keys from assets/en/ui.json into custom en/ui.json");
        loc.load(custom());
        QCOMPARE(loc.appTitle(), QStringLiteral("Mine"));
        QCOMPARE(loc.getString(QStringLiteral("hint_prefix")), QStringLiteral("Hint: "));
        const QByteArray written = readFile(custom() + QStringLiteral("/en/ui.json"));
        // Own keys keep their place and values; defaults follow; compact JSON.
        QCOMPARE(written, QByteArray(R"({"app_title":"Mine","extra":"kept","teaching":"ru","score_display":"Score:","hint_prefix":"Hint: "})"));

        // A second load finds no key missing, so the file must stay byte for byte the same, with
        // an unchanged modification time.
        const QDateTime before = QFileInfo(custom() + QStringLiteral("/en/ui.json")).lastModified();
        loc.load(custom());
        QCOMPARE(readFile(custom() + QStringLiteral("/en/ui.json")), written);
        QCOMPARE(QFileInfo(custom() + QStringLiteral("/en/ui.json")).lastModified(), before);
    }

    // A lesson set that cannot be written (read-only medium, no permission)
    // keeps the completed strings for this run and says so, rather than
    // falling back to English.
    void failedMergeWriteKeepsTheMergedStrings_data()
    {
        // The two rows make the write fail in two ways: a writer that throws as a read-only file
        // system would, or a folder the owner may not write to.
        QTest::addColumn<bool>("readOnlyFolder"); // else the writer fails as a read-only file system would
        QTest::newRow("write fails") << false;
        QTest::newRow("folder without write permission") << true;
    }
    void failedMergeWriteKeepsTheMergedStrings()
    {
        QFETCH(bool, readOnlyFolder);
        const QByteArray own = R"({"app_title":"Moi"})";
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        file(QStringLiteral("fr/ui.json"), own);
        file(QStringLiteral("fr/l.json"), lessonJson(QStringLiteral("fr_l"), 1));
        m_storage->setLocaleOverride(QStringLiteral("fr"));
        LocalizationService &loc = service();
        const QString folder = custom() + QStringLiteral("/fr");
        if (readOnlyFolder) {
#ifdef Q_OS_UNIX
            // Root can write into folders without write permission, so this row could not fail
            // there.
            if (::geteuid() == 0)
                QSKIP("root writes into any folder; the other row covers the failure");
#endif
            // Only read and execute stay for the owner, so the folder can be listed and read but
            // no file can be created or replaced in it.
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        } else {
            // The injected writer throws a file-system Failure for every write, as a read-only
            // medium would.
            loc.setFileWriter([](const QString &path, const QByteArray &) {
                throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot write file, path = '%1' (Read-only file system)").arg(path));
            });
        }
        loc.load(custom());
        // Write permission is given back before the checks, so the temporary folder can still be
        // deleted in cleanup().
        if (readOnlyFolder)
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Despite the failed write, fr stays the locale with its own title and the merged English
        // keys, and the file on disk keeps only its own key.
        QCOMPARE(loc.currentLocale(), QStringLiteral("fr"));
        QCOMPARE(loc.appTitle(), QStringLiteral("Moi"));
        QCOMPARE(loc.getString(QStringLiteral("hint_prefix")), QStringLiteral("Hint: "));
        QCOMPARE(ids(loc.lessons()), QStringList{QStringLiteral("fr_l")});
        QCOMPARE(readFile(folder + QStringLiteral("/ui.json")), own);
        const QStringList errors = m_log->getErrors();
        QCOMPARE(errors.size(), 1);
        // Exactly one error is logged, with the locale named and the Failure's text appended.
        QVERIFY2(errors.first().startsWith(QStringLiteral("Error saving merged ui.json for fr: FileSystemException: ")),
                 qPrintable(errors.first()));
    }

    // At start, a locale with strings but no lessons takes the English lessons and logs this. An
    // explicit switch to the same locale emits changed once and leaves the lesson list empty.
    void localeWithStringsButNoLessons()
    {
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        file(QStringLiteral("en/l.json"), lessonJson(QStringLiteral("english"), 1));
        file(QStringLiteral("de/ui.json"), R"({"app_title":"Deutsch"})");
        m_storage->setLocaleOverride(QStringLiteral("de"));
        LocalizationService &loc = service();
        loc.load(custom());
        QCOMPARE(loc.currentLocale(), QStringLiteral("de"));
        QCOMPARE(ids(loc.lessons()), QStringList{QStringLiteral("english")});
        QCOMPARE(m_log->getErrors(), QStringList{QStringLiteral("No lessons found for de, attempting to load English lessons.")});

        QSignalSpy changed(&loc, &LocalizationService::changed);
        loc.switchLocale(QStringLiteral("de"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(loc.lessons().isEmpty());
        QCOMPARE(loc.appTitle(), QStringLiteral("Deutsch"));
    }

    // Ties in sort_order keep file-name order (a before b, both 5), and a lesson without
    // sort_order comes after them. menu_ui.json is skipped for its name, a .txt file is ignored
    // and subfolders are not read.
    void lessonsAreSortedStablyAndUiNamedFilesAreNotLessons()
    {
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        file(QStringLiteral("en/a.json"), lessonJson(QStringLiteral("first_of_two"), 5));
        file(QStringLiteral("en/b.json"), lessonJson(QStringLiteral("second_of_two"), 5));
        file(QStringLiteral("en/c.json"), lessonJson(QStringLiteral("earliest"), 1));
        file(QStringLiteral("en/d.json"), R"({"lesson_id":"default_order","lesson_name":"x","exercises":[]})");
        file(QStringLiteral("en/menu_ui.json"), lessonJson(QStringLiteral("not_a_lesson"), 0));
        file(QStringLiteral("en/notes.txt"), lessonJson(QStringLiteral("not_json"), 0));
        file(QStringLiteral("en/images/pic.json"), lessonJson(QStringLiteral("in_subfolder"), 0));
        LocalizationService &loc = service();
        loc.load(custom());
        QCOMPARE(ids(loc.lessons()), (QStringList{QStringLiteral("earliest"), QStringLiteral("first_of_two"),
                                                   QStringLiteral("second_of_two"), QStringLiteral("default_order")}));
        // filePath holds the absolute path of the document each lesson came from.
        QCOMPARE(loc.lessons().first()->filePath, std::optional<QString>(custom() + QStringLiteral("/en/c.json")));
    }

    // Each row is a document that must be skipped while good.json still loads. An empty `expected`
    // checks only the log prefix.
    void brokenDocumentsAreLoggedAndSkipped_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("expected"); // part of the logged reason
        QTest::newRow("malformed") << QByteArray(R"({"lesson_id": "x",)") << QString();
        // The same valid lesson, led by a UTF-8 byte-order mark, is rejected rather than read
        // past.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + lessonJson(QStringLiteral("bom"), 1) << QString();
        QTest::newRow("invalid utf-8") << QByteArray("{\"lesson_id\":\"\xC3\x28\",\"lesson_name\":\"n\",\"exercises\":[]}") << QString();
        QTest::newRow("top level list") << QByteArray("[]") << QString();
        QTest::newRow("empty file") << QByteArray() << QString();
        QTest::newRow("wrong type") << QByteArray(R"({"lesson_id":"x","lesson_name":"n","sort_order":"1","exercises":[]})") << QStringLiteral("sort_order");
        QTest::newRow("no exercises") << QByteArray(R"({"lesson_id":"x","lesson_name":"n"})") << QStringLiteral("exercises");
    }
    void brokenDocumentsAreLoggedAndSkipped()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, expected);
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        file(QStringLiteral("en/good.json"), lessonJson(QStringLiteral("good"), 1));
        file(QStringLiteral("en/bad.json"), document);
        LocalizationService &loc = service();
        loc.load(custom());
        QCOMPARE(ids(loc.lessons()), QStringList{QStringLiteral("good")});
        const QStringList errors = m_log->getErrors();
        QVERIFY2(!errors.isEmpty(), "the broken document must be logged");
        // The logged line names the full path and the locale, then a reason; the next check makes
        // sure that reason is not empty.
        const QString prefix = QStringLiteral("Error loading lesson from ") + custom() + QStringLiteral("/en/bad.json for locale en: ");
        QVERIFY2(errors.last().startsWith(prefix), qPrintable(errors.last()));
        QVERIFY(errors.last().size() > prefix.size());
        if (!expected.isEmpty())
            QVERIFY2(errors.last().contains(expected), qPrintable(errors.last()));
    }

    // Large sets are read on several threads; what comes out must not depend
    // on which thread finished first.
    void manyDocumentsKeepTheirOrderAndTheirLogOrder()
    {
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        QStringList expectedIds;
        QStringList expectedErrors;
        // The names d00 to d59 are zero-padded, so their file-name order is their numeric order.
        // All share sort_order 1, so the list must follow file order.
        for (int i = 0; i < 60; ++i) {
            const QString name = QStringLiteral("en/d%1.json").arg(i, 2, 10, QLatin1Char('0'));
            // i % 17 == 5 picks i = 5, 22, 39 and 56: four documents without an id. Each logs two
            // lines in order, the parse failure and then the loading error, so eight lines are
            // expected.
            if (i % 17 == 5) {
                file(name, R"({"lesson_name":"no id","exercises":[]})");
                expectedErrors << QStringLiteral("Failed to parse Lesson from JSON. Field: lesson_id, JSON: {lesson_name: no id, exercises: []}")
                               << QStringLiteral("Error loading lesson from ") + custom() + QLatin1Char('/') + name
                                      + QStringLiteral(" for locale en: ");
            } else {
                file(name, lessonJson(QStringLiteral("id%1").arg(i), 1));
                expectedIds << QStringLiteral("id%1").arg(i);
            }
        }
        LocalizationService &loc = service();
        // Three loads on the same service must give the same list and log each time. Each load
        // empties the log first, so the counts do not grow.
        for (int run = 0; run < 3; ++run) {
            loc.load(custom());
            QCOMPARE(ids(loc.lessons()), expectedIds);
            const QStringList errors = m_log->getErrors();
            QCOMPARE(errors.size(), expectedErrors.size());
            for (int i = 0; i < errors.size(); ++i)
                QVERIFY2(errors.at(i).startsWith(expectedErrors.at(i)), qPrintable(errors.at(i)));
        }
    }

    // ru/ui.json cannot be used here: its top level is a list in one row and it is cut off in the
    // other.
    void brokenUiJsonIsLoggedAndEnglishIsUsed_data()
    {
        QTest::addColumn<QByteArray>("strings");
        QTest::newRow("top level is a list") << QByteArray(R"(["a"])");
        QTest::newRow("malformed") << QByteArray(R"({"app_title": )");
    }
    void brokenUiJsonIsLoggedAndEnglishIsUsed()
    {
        QFETCH(QByteArray, strings);
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        file(QStringLiteral("en/l.json"), lessonJson(QStringLiteral("l"), 1));
        file(QStringLiteral("ru/ui.json"), strings);
        m_storage->setLocaleOverride(QStringLiteral("ru"));
        LocalizationService &loc = service();
        loc.load(custom());
        // A broken ui.json makes the load fall back to en, with one logged error.
        QCOMPARE(loc.currentLocale(), QStringLiteral("en"));
        QCOMPARE(loc.appTitle(), QStringLiteral("Wordmere"));
        QCOMPARE(m_log->getErrors().size(), 1);
        QVERIFY(m_log->getErrors().first().startsWith(QStringLiteral("Error loading ui.json for ru: ")));
    }

    void loadEmptiesTheErrorLogFirst()
    {
        // Errors from before the load must not survive it.
        m_log->logError(QStringLiteral("left over"));
        service().load(std::nullopt);
        QCOMPARE(m_log->getErrors(), QStringList());
    }

    void getStringAnswersTheKeyWhenMissing()
    {
        LocalizationService &loc = service();
        loc.load(std::nullopt);
        // A missing key returns the key itself, so screens show it instead of an empty text, and
        // an info line is written.
        QTest::ignoreMessage(QtInfoMsg, "Localization key \"no_such_key\" not found.");
        QCOMPARE(loc.getString(QStringLiteral("no_such_key")), QStringLiteral("no_such_key"));
    }

    // A failed switch raises and leaves the service as it was: the screens
    // keep showing the current locale's texts and lessons.
    void switchToLocaleWithoutStringsRaises_data()
    {
        // The three rows: no fr/ui.json at all, one that is not JSON, and one whose top level is
        // not an object.
        QTest::addColumn<QByteArray>("frStrings"); // "" = no fr/ui.json at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("{nope");
        QTest::newRow("not an object") << QByteArray("[]");
    }
    void switchToLocaleWithoutStringsRaises()
    {
        QFETCH(QByteArray, frStrings);
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        file(QStringLiteral("en/l.json"), lessonJson(QStringLiteral("l"), 1));
        if (!frStrings.isEmpty())
            file(QStringLiteral("fr/ui.json"), frStrings);
        file(QStringLiteral("fr/f.json"), lessonJson(QStringLiteral("f"), 1));
        LocalizationService &loc = service();
        loc.load(custom());
        // The address of the list and the first lesson pointer are kept to prove the failed switch
        // leaves the very same objects, not equal copies.
        const QList<LessonPtr> *list = &loc.lessons();
        const LessonPtr before = loc.lessons().value(0);
        QSignalSpy changed(&loc, &LocalizationService::changed);
        try {
            loc.switchLocale(QStringLiteral("fr"));
            QFAIL("switchLocale must raise");
        } catch (const Failure &e) {
            // The Failure is of kind LocaleNotFound. Its text starts with the loading error and
            // ends with the locale; its message is the one line logged.
            QCOMPARE(e.kind(), Failure::Kind::LocaleNotFound);
            QVERIFY2(e.toString().startsWith(QStringLiteral("LocaleNotFoundException: Error loading ui.json for fr: ")),
                     qPrintable(e.toString()));
            QVERIFY(e.toString().endsWith(QStringLiteral(" (Locale: fr)")));
            QCOMPARE(m_log->getErrors(), QStringList{e.message()});
        }
        QCOMPARE(changed.count(), 0);
        QCOMPARE(loc.currentLocale(), QStringLiteral("en"));
        QCOMPARE(ids(loc.lessons()), QStringList{QStringLiteral("l")});
        QCOMPARE(loc.lessons().value(0), before);
        QCOMPARE(&loc.lessons(), list);
        QCOMPARE(loc.appTitle(), QStringLiteral("Wordmere"));
    }

    // The stored password of a lock is text; any other value is a failure
    // wherever it is read (null counts as absent).
    void mistypedPasswordIsAFailure_data()
    {
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("hash");
        QTest::addColumn<bool>("saltFails");
        QTest::addColumn<bool>("hashFails");
        QTest::newRow("hash a number") << QByteArray(R"("s")") << QByteArray("5") << false << true;
        QTest::newRow("hash true") << QByteArray(R"("s")") << QByteArray("true") << false << true;
        QTest::newRow("salt a list") << QByteArray("[]") << QByteArray(R"("h")") << true << false;
        QTest::newRow("salt an object") << QByteArray("{}") << QByteArray("null") << true << false;
        QTest::newRow("both null") << QByteArray("null") << QByteArray("null") << false << false;
    }
    void mistypedPasswordIsAFailure()
    {
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, hash);
        QFETCH(bool, saltFails);
        QFETCH(bool, hashFails);
        // hide_export is set, so the lock is on, and only the two stored values differ from row to
        // row.
        file(QStringLiteral("en/ui.json"),
             R"({"hide_export":true,"unlock_password_salt":)" + salt + R"(,"unlock_password_hash":)" + hash + "}");
        LocalizationService &loc = service();
        loc.load(custom());
        // A wrong type throws on read instead of being taken as absent. JSON null reads as no
        // value.
        if (saltFails)
            QVERIFY_THROWS_EXCEPTION(Failure, loc.unlockPasswordSalt());
        else
            QCOMPARE(loc.unlockPasswordSalt().has_value(), salt != "null");
        if (hashFails)
            QVERIFY_THROWS_EXCEPTION(Failure, loc.unlockPasswordHash());
        else
            QCOMPARE(loc.unlockPasswordHash().has_value(), hash != "null");
    }

    // Only folders with a known code and a readable ui.json are offered. A known code whose
    // ui.json is unreadable or missing is logged, while an unknown code, or a file named ui.json
    // at the root, is passed over without a log.
    void availableLocales()
    {
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        file(QStringLiteral("ru/ui.json"), "{}");
        file(QStringLiteral("de/ui.json"), "not json");   // known code, unreadable: logged
        file(QStringLiteral("xx/ui.json"), "{}");         // unknown code: skipped
        file(QStringLiteral("fr/lesson.json"), "{}");     // known code without ui.json: logged
        file(QStringLiteral("ui.json"), "{}");            // a file, not a folder
        LocalizationService &loc = service();
        loc.load(custom());
        QCOMPARE(loc.getAvailableLocales(), (QStringList{QStringLiteral("en"), QStringLiteral("ru")}));
        const QStringList errors = m_log->getErrors();
        // The two errors come in the order de, then fr.
        QCOMPARE(errors.size(), 2);
        QVERIFY(errors.at(0).startsWith(QStringLiteral("ui.json not found for de in custom path: ")));
        QVERIFY(errors.at(1).startsWith(QStringLiteral("ui.json not found for fr in custom path: ")));

        // A new service on the built-in set lists the asset locales only: en and uk. The custom
        // folders play no part.
        asset(QStringLiteral("assets/uk/ui.json"), "{}");
        LocalizationService &builtIn = service();
        builtIn.load(std::nullopt);
        QCOMPARE(builtIn.getAvailableLocales(), (QStringList{QStringLiteral("en"), QStringLiteral("uk")}));
    }

    void saveUiStrings()
    {
        LocalizationService &builtIn = service();
        builtIn.load(std::nullopt);
        try {
            // With no custom folder, saving strings throws instead of writing anywhere.
            builtIn.saveUiStrings(QStringLiteral("en"), {});
            QFAIL("the built-in set must not be written");
        } catch (const Failure &e) {
            QCOMPARE(e.toString(), QStringLiteral("Exception: Cannot save UI strings: customBasePath is not set."));
        }

        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        LocalizationService &loc = service();
        loc.load(custom());
        QSignalSpy changed(&loc, &LocalizationService::changed);
        boost::json::object other;
        other["app_title"] = "Autre";
        // Saving for a locale other than the current one writes the file without signalling, since
        // nothing shown changes.
        loc.saveUiStrings(QStringLiteral("fr"), other);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(readFile(custom() + QStringLiteral("/fr/ui.json")), QByteArray(R"({"app_title":"Autre"})"));
        boost::json::object mine;
        mine["app_title"] = "Ünïcode ✓";
        mine["n"] = 2.5;
        // Saving for the current locale takes effect at once, so changed is emitted and appTitle
        // reads the new value.
        loc.saveUiStrings(QStringLiteral("en"), mine);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(loc.appTitle(), QStringLiteral("Ünïcode ✓"));
        // Comparing parsed JSON shows that the non-ASCII text and the number survive the round
        // trip.
        QCOMPARE(json::parse(readFile(custom() + QStringLiteral("/en/ui.json"))), boost::json::value(mine));
        QVERIFY(QDir(custom() + QStringLiteral("/en")).entryList(QDir::Files | QDir::Hidden).size() == 1); // no temporary left
    }

    void lessonSetSecurity()
    {
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        LocalizationService &loc = service();
        loc.load(custom());
        QVERIFY(!loc.hideExport());

        // Turning the lock on with a password stores a salt and hash that verify it. The password
        // itself must not appear in the file.
        loc.updateLessonSetSecurity(true, QStringLiteral("open sesame"));
        QVERIFY(loc.hideExport());
        QVERIFY(loc.unlockPasswordSalt() && loc.unlockPasswordHash());
        QVERIFY(PasswordService::verifyPassword(QStringLiteral("open sesame"), *loc.unlockPasswordSalt(), *loc.unlockPasswordHash()));
        const QByteArray onDisk = readFile(custom() + QStringLiteral("/en/ui.json"));
        QVERIFY(!onDisk.contains("open sesame"));
        QVERIFY(onDisk.contains("\"hide_export\":true"));
        const QString firstSalt = *loc.unlockPasswordSalt();
        // Setting the same password again draws a new salt, so the stored values change.
        loc.updateLessonSetSecurity(true, QStringLiteral("open sesame"));
        QVERIFY(*loc.unlockPasswordSalt() != firstSalt);

        // std::nullopt and an empty string both remove the password, while the lock stays on.
        loc.updateLessonSetSecurity(true, std::nullopt); // keeps the lock, drops the password
        QVERIFY(loc.hideExport());
        QVERIFY(!loc.unlockPasswordSalt() && !loc.unlockPasswordHash());
        loc.updateLessonSetSecurity(true, QString());
        QVERIFY(!loc.unlockPasswordHash());

        // A fresh service reading the folder sees the lock off, which shows the change was written
        // to disk.
        loc.updateLessonSetSecurity(false, std::nullopt);
        service().load(custom());
        QVERIFY(!m_service->hideExport());

        // The built-in set cannot be written: the change holds in memory only.
        LocalizationService &builtIn = service();
        builtIn.load(std::nullopt);
        QVERIFY_THROWS_EXCEPTION(Failure, builtIn.updateLessonSetSecurity(true, std::nullopt));
        QVERIFY(builtIn.hideExport());
    }

    void mistypedLockIsAFailure()
    {
        // hide_export must be a bool; a string makes reading it throw.
        file(QStringLiteral("en/ui.json"), R"({"hide_export":"yes"})");
        LocalizationService &loc = service();
        loc.load(custom());
        QVERIFY_THROWS_EXCEPTION(Failure, loc.hideExport());
    }

    void lessonDocumentWrites()
    {
        LocalizationService &builtIn = service();
        builtIn.load(std::nullopt);
        const Lesson fresh = Lesson::fromJson(json::parse(lessonJson(QStringLiteral("new"), 5)), std::nullopt);
        // Returns the text of the Failure that the action throws, or an empty string when it
        // throws nothing.
        const auto failure = [](auto action) -> QString {
            try {
                action();
            } catch (const Failure &e) {
                return e.toString();
            }
            return {};
        };
        // The built-in set refuses saves, deletes and locale installs, each naming the missing
        // customBasePath.
        QCOMPARE(failure([&] { builtIn.saveLesson(fresh, QStringLiteral("en")); }),
                 "Exception: Cannot save lesson: customBasePath is not set.");
        QCOMPARE(failure([&] { builtIn.deleteLesson(QStringLiteral("new"), QStringLiteral("en")); }),
                 "Exception: Cannot delete lesson: customBasePath is not set.");
        QCOMPARE(failure([&] { builtIn.installLocale(QStringLiteral("fr"), QStringLiteral("French")); }),
                 "Exception: Cannot install locale: customBasePath is not set.");

        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        file(QStringLiteral("en/a.json"), lessonJson(QStringLiteral("a"), 1));
        // Lesson b lives in other_name.json, not in b.json; the delete test below relies on that.
        file(QStringLiteral("en/other_name.json"), lessonJson(QStringLiteral("b"), 9));
        LocalizationService &loc = service();
        loc.load(custom());
        QSignalSpy changed(&loc, &LocalizationService::changed);

        // A new lesson: <lesson_id>.json, nothing signalled until the reload,
        // which puts it in sort_order position.
        const QString path = loc.saveLesson(fresh, QStringLiteral("en"));
        QCOMPARE(path, custom() + QStringLiteral("/en/new.json"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(json::parse(readFile(path)), boost::json::value(fresh.toJson()));
        loc.reloadLessonFromFile(path);
        QCOMPARE(changed.count(), 1);
        QStringList ids;
        for (const LessonPtr &l : loc.lessons())
            ids << l->lessonId;
        // After the reload, "new" (sort_order 5) sits between a (1) and b (9).
        QCOMPARE(ids, (QStringList{"a", "new", "b"}));
        // Saving the reloaded lesson writes the same file.
        Lesson renamed = *loc.lessons()[1];
        renamed.lessonName = QStringLiteral("Renamed");
        // A lesson that came from a file is saved back to that same path.
        QCOMPARE(loc.saveLesson(renamed, QStringLiteral("en")), path);
        loc.reloadLessonFromFile(path);
        QCOMPARE(loc.lessons().size(), 3);
        QCOMPARE(loc.lessons()[1]->lessonName, "Renamed");

        // A second new lesson with an existing id never replaces that file;
        // ids that are no plain file names are refused before any write.
        QVERIFY(failure([&] { loc.saveLesson(fresh, QStringLiteral("en")); }).contains("already exists"));
        // Ids that would name a path outside the folder, the strings file, a subfolder, the parent
        // or nothing at all are refused before any write.
        for (const QString &bad : {QStringLiteral("../../evil"), QStringLiteral("ui"), QStringLiteral("a/b"),
                                   QStringLiteral(".."), QString()}) {
            Lesson hostile = fresh;
            hostile.lessonId = bad;
            QVERIFY2(failure([&] { loc.saveLesson(hostile, QStringLiteral("en")); }).contains("cannot name a file"),
                     qPrintable(bad));
        }
        QVERIFY(failure([&] { loc.saveLesson(Lesson(fresh), QStringLiteral("../x")); }).contains("locale folder"));
        // The checks that follow show that none of the refused saves wrote a file, neither outside
        // the set nor over ui.json.
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("evil.json"))));
        QCOMPARE(readFile(custom() + QStringLiteral("/en/ui.json")), kEnglishStrings);

        // Deleting goes by the id's file name: a lesson stored under another
        // name is only logged.
        m_log->clearErrors();
        // The delete looks only for b.json. Since b lives in other_name.json, the delete is logged
        // and the list keeps three lessons.
        loc.deleteLesson(QStringLiteral("b"), QStringLiteral("en"));
        QCOMPARE(m_log->getErrors(), QStringList{QStringLiteral("Lesson file not found: ") + custom() + "/en/b.json"});
        QCOMPARE(loc.lessons().size(), 3);
        const int before = int(changed.count());
        // Deleting by the matching file name removes the file, drops the lesson and emits changed
        // once.
        loc.deleteLesson(QStringLiteral("new"), QStringLiteral("en"));
        QCOMPARE(changed.count(), before + 1);
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(loc.lessons().size(), 2);

        // Reloading a missing or broken file logs and keeps the lessons.
        m_log->clearErrors();
        // A missing file and a broken one each log one line, and the list keeps its two lessons
        // with a first.
        loc.reloadLessonFromFile(custom() + QStringLiteral("/en/gone.json"));
        file(QStringLiteral("en/a.json"), "{broken");
        loc.reloadLessonFromFile(custom() + QStringLiteral("/en/a.json"));
        QCOMPARE(m_log->getErrors().size(), 2);
        QCOMPARE(m_log->getErrors()[0], QStringLiteral("File not found for reloading: ") + custom() + "/en/gone.json");
        QVERIFY(m_log->getErrors()[1].startsWith(QStringLiteral("Error reloading lesson from file ") + custom()
                                                 + "/en/a.json: "));
        QCOMPARE(loc.lessons().size(), 2);
        QCOMPARE(loc.lessons()[0]->lessonId, "a");
    }

    // The list holds outlines; opening a lesson reads the very content a
    // full load would have, on a first start and on a start from the cache.
    void openedLessonHasTheContentOfAFullLoad_data()
    {
        // In the "start from the cache" row an earlier start writes the cache first, so the
        // checked start reads outlines from it.
        QTest::addColumn<bool>("warm");
        QTest::newRow("first start") << false;
        QTest::newRow("start from the cache") << true;
    }
    void openedLessonHasTheContentOfAFullLoad()
    {
        QFETCH(bool, warm);
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        file(QStringLiteral("en/b.json"), richLessonJson(QStringLiteral("b"), 2));
        file(QStringLiteral("en/a.json"), richLessonJson(QStringLiteral("a"), 1));
        if (warm)
            startWithCache();
        LocalizationService &loc = startWithCache();
        QCOMPARE(ids(loc.lessons()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        for (const LessonPtr &lesson : loc.lessons()) {
            const Lesson full = fullLoadOf(*lesson->filePath);
            // The list holds outlines: no exercises, tables or page content. Name, icon,
            // description, counts, scores, fingerprint and the has* flags still match the full
            // document.
            QVERIFY(!lesson->hasContent());
            QVERIFY(lesson->exercises.isEmpty() && !lesson->tables && lesson->mainContentHtml.isEmpty());
            QCOMPARE(lesson->lessonName, full.lessonName);
            QCOMPARE(lesson->iconName, full.iconName);
            QCOMPARE(lesson->shortDescription, full.shortDescription);
            QCOMPARE(lesson->exerciseCount(), full.exercises.size());
            QCOMPARE(lesson->totalScore(), full.totalScore());
            QCOMPARE(lesson->storableScore(), full.storableScore());
            QCOMPARE(lesson->questionsFingerprint(), full.questionsFingerprint());
            QVERIFY(full.questionsFingerprint() != 0);
            QCOMPARE(lesson->totalScore(), 3);
            QCOMPARE(lesson->storableScore(), 2);
            QVERIFY(lesson->hasTables() && lesson->hasFlashcards() && lesson->hasMiniStories());
            // xp is set on the outline and must survive loadContent. That shows content is filled
            // into the same object that `held` shares, not into a new one.
            lesson->xp = 7;
            const LessonPtr held = lesson; // a screen's hold on the same lesson
            QVERIFY(loc.loadContent(lesson));
            QVERIFY(held->hasContent());
            QCOMPARE(held->xp, 7); // what the list set stays
            // xp is aligned with the full load, so the remaining comparison covers content only.
            held->xp = full.xp;
            QCOMPARE(*held, full);
        }
        QVERIFY(m_log->getErrors().isEmpty());
    }

    // A start from the cache reads again what changed since it was written.
    void startFromTheCacheSeesChangedDocuments_data()
    {
        // Each row names one change to b.json (or none), the lesson names that the next start must
        // show, and the start of the one expected error, where %1 stands for the custom folder.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expectedNames");
        QTest::addColumn<QString>("expectedError"); // start of the one logged error, or empty
        const QString a = QStringLiteral("Name a");
        const QString b = QStringLiteral("Name b");
        QTest::newRow("nothing") << QString() << QStringList{a, b} << QString();
        QTest::newRow("renamed") << QStringLiteral("renamed") << QStringList{a, QStringLiteral("Renamed")} << QString();
        // "Name b" becomes "Name B", which leaves the file size unchanged; only the later
        // modification time can reveal the change.
        QTest::newRow("same size") << QStringLiteral("same size") << QStringList{a, QStringLiteral("Name B")} << QString();
        QTest::newRow("broken") << QStringLiteral("broken") << QStringList{a}
                                << QStringLiteral("Error loading lesson from %1/en/b.json for locale en: ");
        QTest::newRow("removed") << QStringLiteral("removed") << QStringList{a} << QString();
        QTest::newRow("added") << QStringLiteral("added") << QStringList{a, b, QStringLiteral("Name c")} << QString();
    }
    void startFromTheCacheSeesChangedDocuments()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, expectedNames);
        QFETCH(QString, expectedError);
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        file(QStringLiteral("en/a.json"), richLessonJson(QStringLiteral("a"), 1));
        file(QStringLiteral("en/b.json"), richLessonJson(QStringLiteral("b"), 2));
        startWithCache();
        const QString b = custom() + QStringLiteral("/en/b.json");
        // The first start must have written a cache file for the en folder.
        QVERIFY(QFileInfo::exists(m_service->outlineCacheFile(custom() + QStringLiteral("/en"))));
        const QDateTime before = QFileInfo(b).lastModified();
        if (change == QLatin1String("renamed")) {
            file(QStringLiteral("en/b.json"), QString::fromUtf8(richLessonJson(QStringLiteral("b"), 2))
                                                  .replace(QStringLiteral("Name b"), QStringLiteral("Renamed")).toUtf8());
        } else if (change == QLatin1String("same size")) {
            file(QStringLiteral("en/b.json"), QString::fromUtf8(richLessonJson(QStringLiteral("b"), 2))
                                                  .replace(QStringLiteral("Name b"), QStringLiteral("Name B")).toUtf8());
        } else if (change == QLatin1String("broken")) {
            file(QStringLiteral("en/b.json"), R"({"lesson_id": "b",)");
        } else if (change == QLatin1String("removed")) {
            QVERIFY(QFile::remove(b));
        } else if (change == QLatin1String("added")) {
            file(QStringLiteral("en/c.json"), richLessonJson(QStringLiteral("c"), 3));
        }
        // Changed files are dated 5 s after their old time, so a coarse file-system clock still
        // shows them as newer than the cache.
        if (QFileInfo::exists(b) && !change.isEmpty()) {
            // An editor saves later than the cache was written.
            QFile touched(b);
            QVERIFY(touched.open(QIODevice::ReadWrite));
            QVERIFY(touched.setFileTime(before.addSecs(5), QFileDevice::FileModificationTime));
        }
        LocalizationService &loc = startWithCache();
        QCOMPARE(names(loc.lessons()), expectedNames);
        const QStringList errors = m_log->getErrors();
        if (expectedError.isEmpty()) {
            QCOMPARE(errors, QStringList());
        } else {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().startsWith(expectedError.arg(custom())), qPrintable(errors.first()));
        }
        // What the lessons open with is what is on disk now.
        for (const LessonPtr &lesson : loc.lessons()) {
            QVERIFY(loc.loadContent(lesson));
            QCOMPARE(lesson->lessonName, fullLoadOf(*lesson->filePath).lessonName);
        }
    }

    // Unreadable documents are reported on every start, also when nothing
    // changed since the cache was written; each message comes once, in order.
    void brokenDocumentsAreReportedOnEveryStart()
    {
        // b.json is cut off and c.json lacks lesson_id, so the first start logs three lines: b's
        // loading error, then c's parse failure followed by c's loading error.
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        file(QStringLiteral("en/a.json"), richLessonJson(QStringLiteral("a"), 1));
        file(QStringLiteral("en/b.json"), R"({"lesson_id": "b",)");
        file(QStringLiteral("en/c.json"), R"({"lesson_name":"no id","exercises":[]})");
        startWithCache();
        const QStringList first = m_log->getErrors();
        QCOMPARE(first.size(), 3);
        QVERIFY2(first.at(0).startsWith(QStringLiteral("Error loading lesson from ") + custom() + QStringLiteral("/en/b.json")), qPrintable(first.at(0)));
        QVERIFY2(first.at(1).startsWith(QStringLiteral("Failed to parse Lesson from JSON. Field: lesson_id")), qPrintable(first.at(1)));
        QVERIFY2(first.at(2).startsWith(QStringLiteral("Error loading lesson from ") + custom() + QStringLiteral("/en/c.json")), qPrintable(first.at(2)));
        // Two later starts from the cache log the same three lines in the same order and still
        // list only a.
        for (int start = 0; start < 2; ++start) {
            LocalizationService &loc = startWithCache();
            QCOMPARE(m_log->getErrors(), first);
            QCOMPARE(ids(loc.lessons()), QStringList{QStringLiteral("a")});
        }
    }

    // Unchanged documents are taken from the cache, not read; a cache that
    // is damaged or from another reader is not trusted.
    void unchangedDocumentsComeFromTheCache_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("expectedName");
        // In the "trusted" row the cached name is edited, so "From cache" can only come from the
        // cache. In the other rows a broken cache, a different version or a different recorded
        // folder makes the start read the disk, giving "Name a".
        QTest::newRow("trusted") << QByteArray("Name a") << QByteArray("From cache") << QStringLiteral("From cache");
        QTest::newRow("damaged") << QByteArray("\"documents\"") << QByteArray("\"documents\",") << QStringLiteral("Name a");
        QTest::newRow("other reader") << QByteArray("\"version\":2") << QByteArray("\"version\":1") << QStringLiteral("Name a");
        QTest::newRow("other folder") << QByteArray("/custom/en") << QByteArray("/other/en") << QStringLiteral("Name a");
    }
    void unchangedDocumentsComeFromTheCache()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, expectedName);
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        file(QStringLiteral("en/a.json"), richLessonJson(QStringLiteral("a"), 1));
        startWithCache();
        const QString cacheFile = m_service->outlineCacheFile(custom() + QStringLiteral("/en"));
        QByteArray cached = readFile(cacheFile);
        QVERIFY2(cached.contains(from), cached.constData());
        // The edited cache is written back under its own file name in the cache folder.
        writeFile(cacheFolder(), QFileInfo(cacheFile).fileName(), cached.replace(from, to));
        LocalizationService &loc = startWithCache();
        QCOMPARE(names(loc.lessons()), QStringList{expectedName});
    }

    // The whole set's content read on a worker: every waiter still there is
    // answered once, a document broken since the load is reported and left
    // an outline, and a waiter that is gone is not called.
    void wholeSetContentOnAWorker()
    {
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        for (int i = 0; i < 20; ++i)
            file(QStringLiteral("en/l%1.json").arg(i, 2, 10, QLatin1Char('0')),
                 richLessonJson(QStringLiteral("l%1").arg(i, 2, 10, QLatin1Char('0')), i));
        LocalizationService &loc = startWithCache();
        // An inline limit of 0 makes the set count as large, so content is read on a worker rather
        // than at once.
        loc.setContentReadInlineLimit(0);
        QVERIFY(loc.contentIsLarge());
        // l05.json is broken after the load, so the worker fails on it and leaves that lesson an
        // outline.
        file(QStringLiteral("en/l05.json"), R"({"lesson_id": "l05",)");
        int answered = 0;
        auto gone = std::make_unique<QObject>();
        QObject here;
        // The first waiter's object is destroyed before the worker ends; its +100 must never
        // arrive.
        loc.whenContentLoaded(gone.get(), [&] { answered += 100; });
        loc.whenContentLoaded(&here, [&] { ++answered; });
        gone.reset();
        // QTRY_COMPARE spins the event loop until the living waiter is answered. The extra
        // processEvents shows that no second or late call follows.
        QTRY_COMPARE(answered, 1);
        QCoreApplication::processEvents();
        QCOMPARE(answered, 1);
        for (const LessonPtr &lesson : loc.lessons()) {
            QCOMPARE(lesson->hasContent(), lesson->lessonId != QLatin1String("l05"));
            if (lesson->hasContent())
                QCOMPARE(*lesson, fullLoadOf(*lesson->filePath));
        }
        const QStringList errors = m_log->getErrors();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("Error loading lesson from ") + custom() + QStringLiteral("/en/l05.json")),
                 qPrintable(errors.first()));
    }

    // The editors write lessons back whole: while content is kept, loads
    // read it, and an outline is never written over its document.
    void keptContentAndOutlinesAreNeverWrittenBack()
    {
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        file(QStringLiteral("en/a.json"), richLessonJson(QStringLiteral("a"), 1));
        const QString path = custom() + QStringLiteral("/en/a.json");
        LocalizationService &loc = startWithCache();
        // The list holds only an outline, so a save of it must throw and leave the document as it
        // was.
        const LessonPtr outline = loc.lessons().first();
        Lesson moved = *outline;
        moved.sortOrder = 5;
        QVERIFY_THROWS_EXCEPTION(Failure, loc.saveLesson(moved, QStringLiteral("en")));
        QCOMPARE(readFile(path), richLessonJson(QStringLiteral("a"), 1));
        {
            // While the returned handle lives, loads keep full content, and a lesson saved from it
            // is written whole.
            const std::shared_ptr<void> hold = loc.keepContent();
            // Taking the hold fills the lesson already in the list, not only lessons loaded later.
            QVERIFY(outline->hasContent()); // the list already held
            loc.load(custom());
            QVERIFY(loc.lessons().first()->hasContent());
            QCOMPARE(*loc.lessons().first(), fullLoadOf(path));
            Lesson whole = *loc.lessons().first();
            whole.sortOrder = 5;
            loc.saveLesson(whole, QStringLiteral("en"));
        }
        // With the hold released, a load gives outlines again. The saved sort_order 5 shows the
        // whole lesson was written, and loading content brings back both exercises.
        loc.load(custom());
        QVERIFY(!loc.lessons().first()->hasContent());
        QCOMPARE(loc.lessons().first()->sortOrder, 5);
        QVERIFY(loc.loadContent(loc.lessons().first()));
        QCOMPARE(loc.lessons().first()->exercises.size(), 2);
    }

    void installLocaleReplacesOnlyUiStrings()
    {
        file(QStringLiteral("en/ui.json"), kEnglishStrings);
        file(QStringLiteral("fr/ui.json"), R"({"app_title":"Mine"})");
        file(QStringLiteral("fr/l.json"), lessonJson(QStringLiteral("l"), 1));
        LocalizationService &loc = service();
        loc.load(custom());
        QSignalSpy changed(&loc, &LocalizationService::changed);
        // Installing an existing locale replaces its ui.json with the English strings but keeps
        // its lessons; installing a new one creates the folder. Each install emits changed once.
        loc.installLocale(QStringLiteral("fr"), QStringLiteral("Français"));
        loc.installLocale(QStringLiteral("eo"), QStringLiteral("Esperanto"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(readFile(custom() + QStringLiteral("/fr/ui.json")), kEnglishStrings);
        QCOMPARE(readFile(custom() + QStringLiteral("/eo/ui.json")), kEnglishStrings);
        QVERIFY(QFileInfo::exists(custom() + QStringLiteral("/fr/l.json")));
        QCOMPARE(loc.getFullLanguageName(QStringLiteral("fr")), "Français");
        QCOMPARE(loc.getFullLanguageName(QStringLiteral("eo")), "Esperanto");
    }
};

// Runs the tests with a QCoreApplication and no GUI. The .moc include is needed for the Q_OBJECT
// class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestLocalizationService)
#include "tst_localization_service.moc"
