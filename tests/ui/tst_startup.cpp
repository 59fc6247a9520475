// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/lesson_list_screen.h"
#include "screens/startup_error_screen.h"
#include "screens/wordmere_app.h"
#include "services/localization_service.h"
#include "services/storage_service.h"
#include "services/tts_service.h"
#include "test_support.h"
#include "utils/failure.h"
#include "widgets/theme.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

// Startup tests for WordmereApp. Every test gets its own temporary folder, and every path the app
// uses is pointed into it.
class TestStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    // The theme is shared by all apps a test creates.
    Theme m_theme;
    // Collects each text the app would put on the clipboard, in order, through the
    // setClipboardText hook.
    QStringList m_clipboard;

    // Calling options() again gives the same paths, so several apps built in one test share one
    // store and one temporary folder. The secondCopyKeepsTheFirstCopysLog test depends on that.
    WordmereApp::Options options()
    {
        WordmereApp::Options o;
        o.storePath = m_dir->filePath(QStringLiteral("store/prefs.sqlite"));
        o.tempDir = m_dir->path();
        o.setClipboardText = [this](const QString &t) { m_clipboard << t; };
        // Every URL is reported as opened, and nothing is actually opened.
        o.openUrl = [](const QUrl &) { return true; };
        return o;
    }

private slots:
    // A fresh QTemporaryDir per test; deleting it in cleanup removes everything the test wrote.
    void init()
    {
        m_dir = new QTemporaryDir;
        m_clipboard.clear();
    }
    void cleanup() { delete m_dir; }

    // The folder that holds the error log of this user's runs.
    QString logFolder() const
    {
#ifdef Q_OS_UNIX
        // On Unix the name carries the effective user id: with uid 1000 it is "wordmere-1000"
        // under the temporary folder. Users who share that folder therefore get separate log
        // folders.
        return m_dir->filePath(QStringLiteral("wordmere-%1").arg(::geteuid()));
#else
        return m_dir->path();
#endif
    }

    void leftOverErrorLogIsEmptiedAtStart()
    {
        // A log left over from an earlier run, in the folder the app will use.
        testsupport::writeFile(logFolder(), QStringLiteral("errors.txt"), "old run\n");
        WordmereApp app(m_theme, options());
        app.initialise();
        QCOMPARE(app.errorLogPath(), logFolder() + QStringLiteral("/errors.txt"));
        // initialise reuses the same path, and the old content is gone.
        QCOMPARE(testsupport::readFile(app.errorLogPath()), QByteArray());
    }

    // The temporary folder is shared by every user of the machine: what
    // another user left there (here an errors.txt that cannot be opened for
    // writing, not even by root) does not stop the start, and the log lands
    // in a folder that only this user can enter.
    void errorLogIsPrivateToTheUser()
    {
        // A directory called errors.txt stands at the top of the temporary folder, where no one
        // can open it as a file for writing. Start still succeeds because the log goes into the
        // per-user subfolder.
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("errors.txt")));
        WordmereApp app(m_theme, options());
        app.initialise();
        // The log is usable: the error written here is read back from the same file.
        app.errorLog().logError(QStringLiteral("mine"));
        const QFileInfo log(app.errorLogPath());
        QCOMPARE(log.fileName(), QStringLiteral("errors.txt"));
        QCOMPARE(log.absolutePath(), logFolder());
        QCOMPARE(app.errorLog().getErrors(), QStringList{QStringLiteral("mine")});
#ifdef Q_OS_UNIX
        // The log folder is a subfolder, not the shared temporary folder itself.
        QVERIFY(log.absolutePath() != QFileInfo(m_dir->path()).absoluteFilePath());
        struct stat st{};
        // lstat does not follow a symbolic link, so a link planted at this name would fail the
        // S_ISDIR check. The 07777 mask keeps all permission bits, including the setuid, setgid
        // and sticky bits, so only exactly 0700 (owner only) passes.
        QCOMPARE(::lstat(QFile::encodeName(logFolder()).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(st.st_uid, ::geteuid());
#endif
    }

    // Two copies of the program running side by side: the second neither
    // empties nor shares the first one's log. Once a copy has ended its file
    // is free again.
    void secondCopyKeepsTheFirstCopysLog()
    {
        // Held in a unique_ptr so the first copy can be ended midway, while the second and third
        // copies live in scopes of their own.
        auto first = std::make_unique<WordmereApp>(m_theme, options());
        first->initialise();
        first->errorLog().logError(QStringLiteral("first copy"));
        {
            WordmereApp second(m_theme, options());
            second.initialise();
            // While the first copy holds its log, the second copy picks a different path instead
            // of emptying or sharing it.
            QVERIFY(second.errorLogPath() != first->errorLogPath());
            second.errorLog().logError(QStringLiteral("second copy"));
            QCOMPARE(first->errorLog().getErrors(), QStringList{QStringLiteral("first copy")});
            QCOMPARE(second.errorLog().getErrors(), QStringList{QStringLiteral("second copy")});
        }
        const QString firstPath = first->errorLogPath();
        // Ending the first copy frees its file. The third copy, started after it, gets the first
        // copy's path and begins with an empty log.
        first.reset();
        WordmereApp third(m_theme, options());
        third.initialise();
        QCOMPARE(third.errorLogPath(), firstPath);
        QCOMPARE(third.errorLog().getErrors(), QStringList());
    }

#ifdef Q_OS_UNIX
    // What someone else may have put under the log folder's name is never used.
    void plantedLogFolderIsNotUsed_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("a link to another folder") << QStringLiteral("link");
        QTest::newRow("a file") << QStringLiteral("file");
        QTest::newRow("a folder of another user") << QStringLiteral("foreign");
        QTest::newRow("own folder open to everyone") << QStringLiteral("open");
    }
    void plantedLogFolderIsNotUsed()
    {
        QFETCH(QString, planted);
        // The target of the planted link; it must still be empty at the end, which shows nothing
        // was written through the link.
        const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        const QByteArray name = QFile::encodeName(logFolder());
        if (planted == QLatin1String("link")) {
            // A symbolic link stands at the log folder's name and points to elsewhere.
            QVERIFY(QFile::link(elsewhere, logFolder()));
        } else if (planted == QLatin1String("file")) {
            // A regular file takes the log folder's name.
            testsupport::writeFile(m_dir->path(), QFileInfo(logFolder()).fileName(), "x");
        } else if (planted == QLatin1String("foreign")) {
            // Handing a folder to another user needs root, so this row is skipped otherwise.
            if (::geteuid() != 0)
                QSKIP("needs root to give a folder to another user");
            QVERIFY(QDir().mkpath(logFolder()));
            QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        } else {
            QVERIFY(QDir().mkpath(logFolder()));
            // Our own folder, but writable by everyone.
            QCOMPARE(::chmod(name.constData(), 0777), 0);
        }

        WordmereApp app(m_theme, options());
        app.initialise();
        app.errorLog().logError(QStringLiteral("mine"));
        const QString folder = QFileInfo(app.errorLogPath()).absolutePath();
        struct stat st{};
        // Whatever folder the app settled on must be a real directory, mode 0700, owned by this
        // user.
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(st.st_uid, ::geteuid());
        QVERIFY(QDir(elsewhere).isEmpty());
        // An open folder of our own is closed back to 0700 and kept. Each of the other planted
        // things makes the app choose a different folder.
        if (planted == QLatin1String("open"))
            QCOMPARE(folder, logFolder()); // our own folder, closed again
        else
            QVERIFY(folder != logFolder());
        QCOMPARE(app.errorLog().getErrors(), QStringList{QStringLiteral("mine")});
    }
#endif

    // The real built-in lesson set: every document loads without a single
    // logged error, and the window shows its lesson list.
    void builtInLessonSetStartsCleanly()
    {
        // No lessonSetsFolder and no stored custom path, so the app loads its built-in set.
        WordmereApp app(m_theme, options());
        app.initialise();
        QVERIFY(!app.customLessonSetPath());
        // start() hands over the window; the unique_ptr deletes it when the test ends.
        std::unique_ptr<QWidget> window(app.start());
        QVERIFY(window->findChild<LessonListScreen *>());
        QCOMPARE(app.errorLog().getErrors(), QStringList());
        QCOMPARE(window->windowTitle(), QStringLiteral("Wordmere"));
        QVERIFY(app.localization().lessons().size() >= 5);
        QVERIFY(!app.localization().customBasePath());
        // Speech is set to the language the set teaches.
        QCOMPARE(app.tts().language(), app.localization().teachingLanguage());
    }

    void storedCustomPathIsLoaded()
    {
        // A minimal custom set: an English ui.json and one lesson with no exercises.
        const QString set = m_dir->filePath(QStringLiteral("set"));
        testsupport::writeFile(set, QStringLiteral("en/ui.json"), R"({"app_title":"Custom Set"})");
        testsupport::writeFile(set, QStringLiteral("en/a.json"),
                               R"({"lesson_id":"a","lesson_name":"A","exercises":[]})");
        {
            // The path is stored and the store is closed inside its own scope before the app opens
            // the same file.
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

    // The program ended while a package replaced the lesson-set folder, after
    // the old set was moved aside: the next start puts it back and loads it.
    void interruptedInstallIsRepairedBeforeLoading()
    {
        // The set folder itself is missing. .lessonsets-previous holds the old set, and a staging
        // folder holds a half-written one.
        const QString folder = m_dir->filePath(QStringLiteral("docs/lessonsets"));
        testsupport::writeFile(m_dir->filePath(QStringLiteral("docs/.lessonsets-previous")), QStringLiteral("en/ui.json"),
                               R"({"app_title":"Kept Set"})");
        // The "Half" title lets the test tell whether the staging copy was loaded by mistake.
        testsupport::writeFile(m_dir->filePath(QStringLiteral("docs/.lessonsets-staging-x1Y2z3")),
                               QStringLiteral("en/ui.json"), R"({"app_title":"Half"})");
        {
            StorageService store(options().storePath);
            store.init();
            store.setCustomLessonSetPath(folder);
        }
        WordmereApp::Options o = options();
        o.lessonSetsFolder = folder;
        WordmereApp app(m_theme, o);
        app.initialise();
        std::unique_ptr<QWidget> window(app.start());
        QCOMPARE(app.localization().appTitle(), QStringLiteral("Kept Set"));
        QCOMPARE(app.context()->lessonSetsFolder, folder);
        QVERIFY(app.context()->fileDialogs);
        // After start the docs folder, hidden entries included, holds only lessonsets. The
        // previous set was moved back and the staging folder removed, and the "Kept Set" title
        // shows the restored set was loaded.
        QCOMPARE(QDir(m_dir->filePath(QStringLiteral("docs"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("lessonsets")});
    }

    void failureThatEscapesLoadingShowsTheErrorScreen()
    {
        {
            // A stored setting of the wrong type cannot be read: loading fails.
            StorageService store(options().storePath);
            // init creates the prefs table that the raw insert below writes into.
            store.init();
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(options().storePath);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // Stores the integer 42 under locale_override, a key whose value is read as text.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO prefs(key, value) VALUES ('locale_override', 42)")));
            db.close();
        }
        // Runs after the block has closed and destroyed the QSqlDatabase handle; otherwise Qt
        // would warn that the "raw" connection is still in use.
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));

        WordmereApp app(m_theme, options());
        app.initialise();
        // initialise gets through, but start fails; instead of the main window it returns a
        // StartupErrorScreen.
        std::unique_ptr<QWidget> window(app.start());
        auto *screen = qobject_cast<StartupErrorScreen *>(window.get());
        QVERIFY(screen);
        const QString details = screen->findChild<QPlainTextEdit *>(QStringLiteral("startupErrorDetails"))->toPlainText();
        // Nothing was logged, so the details begin with the fallback line, followed by the error
        // (naming the key) and the stack.
        QVERIFY2(details.startsWith(QStringLiteral("No specific error log content available. Error: ")), qPrintable(details));
        QVERIFY(details.contains(QStringLiteral("locale_override")));
        QVERIFY(details.contains(QStringLiteral("\nStack: ")));

        screen->findChild<QToolButton *>(QStringLiteral("copyErrorDetails"))->click();
        QCOMPARE(m_clipboard.size(), 1);
        QVERIFY(m_clipboard.first().startsWith(QStringLiteral("Error: ")));
        QVERIFY(m_clipboard.first().contains(QStringLiteral("\nStack: ")));
        // The copied text holds Error, Stack and a Log section that is empty here, so it ends
        // right after "Log: ".
        QVERIFY(m_clipboard.first().endsWith(QStringLiteral("\nLog: ")));
    }

    void errorScreenShowsTheLogWhenThereIsOne()
    {
        // The third argument is the log content.
        StartupErrorScreen screen(QStringLiteral("boom"), QStringLiteral("here"), QStringLiteral("line 1\nline 2\n"), {});
        QCOMPARE(screen.detailsText(), QStringLiteral("line 1\nline 2\n"));
        // When there is a log, the details show only the log, while the copied text joins error,
        // stack and log in that order.
        QCOMPARE(screen.copyText(), QStringLiteral("Error: boom\nStack: here\nLog: line 1\nline 2\n"));
    }

    void damagedStoreStopsStartWithoutTouchingIt()
    {
        // A file that is not a database stands at the store path.
        const QByteArray garbage("this is not a database, but the user's file all the same");
        testsupport::writeFile(m_dir->path(), QStringLiteral("store/prefs.sqlite"), garbage);
        WordmereApp app(m_theme, options());
        QVERIFY_THROWS_EXCEPTION(Failure, app.initialise());
        // initialise threw Failure and left the file byte for byte as it was: nothing was
        // recreated or overwritten.
        QCOMPARE(testsupport::readFile(options().storePath), garbage);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
