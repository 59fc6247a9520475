#include "screens/lesson_list_screen.h"
#include "screens/startup_error_screen.h"
#include "screens/wordmere_app.h"
#include "services/localization_service.h"
#include "services/storage_service.h"
#include "services/tts_service.h"
#include "test_support.h"
#include "utils/failure.h"
#include "widgets/theme.h"

#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

class TestStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    Theme m_theme;
    QStringList m_clipboard;

    WordmereApp::Options options()
    {
        WordmereApp::Options o;
        o.storePath = m_dir->filePath(QStringLiteral("store/prefs.sqlite"));
        o.tempDir = m_dir->path();
        o.setClipboardText = [this](const QString &t) { m_clipboard << t; };
        o.openUrl = [](const QUrl &) { return true; };
        return o;
    }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        m_clipboard.clear();
    }
    void cleanup() { delete m_dir; }

    void leftOverErrorLogIsEmptiedAtStart()
    {
        testsupport::writeFile(m_dir->path(), QStringLiteral("errors.txt"), "old run\n");
        WordmereApp app(m_theme, options());
        app.initialise();
        QCOMPARE(app.errorLogPath(), m_dir->filePath(QStringLiteral("errors.txt")));
        QCOMPARE(testsupport::readFile(app.errorLogPath()), QByteArray());
    }

    // The real built-in lesson set: every document loads without a single
    // logged error, and the window shows its lesson list.
    void builtInLessonSetStartsCleanly()
    {
        WordmereApp app(m_theme, options());
        app.initialise();
        QVERIFY(!app.customLessonSetPath());
        std::unique_ptr<QWidget> window(app.start());
        QVERIFY(window->findChild<LessonListScreen *>());
        QCOMPARE(app.errorLog().getErrors(), QStringList());
        QCOMPARE(window->windowTitle(), QStringLiteral("Wordmere"));
        QVERIFY(app.localization().lessons().size() >= 5);
        QVERIFY(!app.localization().customBasePath());
        QCOMPARE(app.tts().language(), app.localization().teachingLanguage());
    }

    void storedCustomPathIsLoaded()
    {
        const QString set = m_dir->filePath(QStringLiteral("set"));
        testsupport::writeFile(set, QStringLiteral("en/ui.json"), R"({"app_title":"Custom Set"})");
        testsupport::writeFile(set, QStringLiteral("en/a.json"),
                               R"({"lesson_id":"a","lesson_name":"A","exercises":[]})");
        {
            StorageService store(options().storePath);
            store.init();
            store.setCustomLessonSetPath(set);
        }
        WordmereApp app(m_theme, options());
        app.initialise();
        std::unique_ptr<QWidget> window(app.start());
        QCOMPARE(app.localization().customBasePath(), std::optional<QString>(set));
        QCOMPARE(window->windowTitle(), QStringLiteral("Custom Set"));
        QCOMPARE(app.localization().lessons().size(), 1);
    }

    void failureThatEscapesLoadingShowsTheErrorScreen()
    {
        {
            // A stored setting of the wrong type cannot be read: loading fails.
            StorageService store(options().storePath);
            store.init();
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(options().storePath);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("INSERT INTO prefs(key, value) VALUES ('locale_override', 42)")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));

        WordmereApp app(m_theme, options());
        app.initialise();
        std::unique_ptr<QWidget> window(app.start());
        auto *screen = qobject_cast<StartupErrorScreen *>(window.get());
        QVERIFY(screen);
        const QString details = screen->findChild<QPlainTextEdit *>(QStringLiteral("startupErrorDetails"))->toPlainText();
        QVERIFY2(details.startsWith(QStringLiteral("No specific error log content available. Error: ")), qPrintable(details));
        QVERIFY(details.contains(QStringLiteral("locale_override")));
        QVERIFY(details.contains(QStringLiteral("\nStack: ")));

        screen->findChild<QToolButton *>(QStringLiteral("copyErrorDetails"))->click();
        QCOMPARE(m_clipboard.size(), 1);
        QVERIFY(m_clipboard.first().startsWith(QStringLiteral("Error: ")));
        QVERIFY(m_clipboard.first().contains(QStringLiteral("\nStack: ")));
        QVERIFY(m_clipboard.first().endsWith(QStringLiteral("\nLog: ")));
    }

    void errorScreenShowsTheLogWhenThereIsOne()
    {
        StartupErrorScreen screen(QStringLiteral("boom"), QStringLiteral("here"), QStringLiteral("line 1\nline 2\n"), {});
        QCOMPARE(screen.detailsText(), QStringLiteral("line 1\nline 2\n"));
        QCOMPARE(screen.copyText(), QStringLiteral("Error: boom\nStack: here\nLog: line 1\nline 2\n"));
    }

    void damagedStoreStopsStartWithoutTouchingIt()
    {
        const QByteArray garbage("this is not a database, but the user's file all the same");
        testsupport::writeFile(m_dir->path(), QStringLiteral("store/prefs.sqlite"), garbage);
        WordmereApp app(m_theme, options());
        QVERIFY_THROWS_EXCEPTION(Failure, app.initialise());
        QCOMPARE(testsupport::readFile(options().storePath), garbage);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
