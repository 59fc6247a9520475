// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopback_http_server.h"
#include "services/error_log_service.h"
#include "services/exchange_client.h"
#include "services/lesson_installation_service.h"
#include "services/lesson_set_swap.h"
#include "services/localization_service.h"
#include "services/storage_service.h"
#include "test_archives.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

using testarchives::file;

namespace {

// The "Downloaded" title is what the tests check after a successful install, as opposed to the
// built-in "Built-in".
const QByteArray kNewUi = R"({"app_title":"Downloaded","teaching":"de"})";
// A lesson with no exercises, so an installed set holds exactly one lesson.
const QByteArray kNewLesson = R"({"lesson_id":"dl1","lesson_name":"Downloaded 1","sort_order":1,"exercises":[]})";

} // namespace

// Installation from a web address against a real HTTP server on loopback:
// what the user is told, what is stored, and that a refused package costs
// nothing.
class TestLessonInstallationService : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void outcomes_data();
    void outcomes();
    void progressCoversDownloadAndUnpacking();
    void screenGoneDuringDownload();
    void screenGoneWhileUnpacking();

private:
    // installed stays empty until done runs; snackBars and durations grow together, one text and
    // one duration for each call.
    struct Outcome {
        std::optional<bool> installed;
        QStringList snackBars;
        QList<int> durations;
    };
    // Starts one install of the server-relative path and waits up to 20 s for done.
    Outcome install(const QString &path, QObject *screen);
    QString folder() const { return m_dir->filePath("docs/lessonsets"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StorageService> m_storage;
    std::unique_ptr<ErrorLogService> m_log;
    std::unique_ptr<LocalizationService> m_localization;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<ExchangeClient> m_client;
    std::unique_ptr<LessonSetSwap> m_swap;
    std::unique_ptr<LessonInstallationService> m_service;
    // Holds the good package bytes; the server handler captures its own copy.
    QByteArray m_good;
};

// Each test function gets a fresh temporary directory and a fresh chain of services, each built on
// the ones before it by reference, so the construction order matters.
void TestLessonInstallationService::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_storage = std::make_unique<StorageService>(m_dir->filePath("prefs.sqlite"));
    m_storage->init();
    m_log = std::make_unique<ErrorLogService>();
    m_log->startRun(m_dir->filePath("errors.txt"));
    // The built-in English ui.json titled "Built-in" is what the failure rows expect to remain
    // loaded.
    testsupport::writeFile(m_dir->filePath("bundle"), "assets/en/ui.json", R"({"app_title":"Built-in","teaching":"ru"})");
    m_localization = std::make_unique<LocalizationService>(*m_storage, *m_log, AssetBundle(m_dir->filePath("bundle")));
    // The system language is fixed to "en", so the built-in en/ui.json loads whatever the
    // machine's locale, and a package has to supply en/ui.json.
    m_localization->setSystemLanguageProvider([] { return QStringLiteral("en"); });
    m_localization->load(std::nullopt);

    // Scores from before, which an install resets.
    m_storage->setExerciseScore("old", 0, 3);
    m_storage->updateLessonXp("old", 5);

    // The good package has en/ui.json plus one lesson file, while onlyFr lacks en/ui.json and so
    // triggers the "Missing en/ui.json" error.
    m_good = testarchives::make({file("en/ui.json", kNewUi), file("en/dl1.json", kNewLesson)});
    const QByteArray good = m_good;
    const QByteArray onlyFr = testarchives::make({file("fr/ui.json", kNewUi)});
    // The handler captures the packages by value and serves three known paths; any other path,
    // like the 404 row's, gets a 404. The garbage package comes with status 200, so the download
    // succeeds and only unpacking fails.
    m_server = std::make_unique<LoopbackHttpServer>([good, onlyFr](const LoopbackHttpServer::Request &r) {
        if (r.path == "/lessonsets/good.lessonsets.zip")
            return LoopbackHttpServer::response(200, good, "application/zip");
        if (r.path == "/lessonsets/fr.lessonsets.zip")
            return LoopbackHttpServer::response(200, onlyFr, "application/zip");
        if (r.path == "/lessonsets/garbage.lessonsets.zip")
            return LoopbackHttpServer::response(200, "<html>not a zip</html>", "text/html");
        return LoopbackHttpServer::response(404, "Not Found");
    });
    // install appends a path with no leading slash to baseUrl, and the handler matches paths
    // beginning with "/lessonsets/", so the base URL ends with a slash.
    m_client = std::make_unique<ExchangeClient>(QUrl(m_server->baseUrl()));
    m_swap = std::make_unique<LessonSetSwap>(*m_localization, *m_storage);
    m_service = std::make_unique<LessonInstallationService>(*m_client, *m_swap, folder());
}

// Teardown runs in reverse construction order, so each object goes before anything it refers to,
// and the temporary directory is removed last.
void TestLessonInstallationService::cleanup()
{
    m_service.reset();
    m_swap.reset();
    m_client.reset();
    m_server.reset();
    m_localization.reset();
    m_log.reset();
    m_storage.reset();
    m_dir.reset();
}

TestLessonInstallationService::Outcome TestLessonInstallationService::install(const QString &path, QObject *screen)
{
    Outcome outcome;
    LessonInstallationService::Callbacks callbacks;
    callbacks.showSnackBar = [&outcome](const QString &text, int ms) {
        outcome.snackBars << text;
        outcome.durations << ms;
    };
    callbacks.done = [&outcome](bool installed) {
        // QVERIFY2 inside the lambda fails the test and returns from the lambda if done is called
        // a second time.
        QVERIFY2(!outcome.installed, "done ran twice");
        outcome.installed = installed;
    };
    m_service->installLessonSet(screen, QUrl(m_server->baseUrl() + path), callbacks);
    // qWaitFor keeps the event loop running so the download and unpacking can progress; on timeout
    // it only warns, and the empty installed then fails the comparison in outcomes.
    if (!QTest::qWaitFor([&] { return outcome.installed.has_value(); }, 20000))
        qWarning("no outcome within 20 s");
    return outcome;
}

// Each path is relative to the server's base URL, and each row expects exactly one snack bar text.
void TestLessonInstallationService::outcomes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("snackBar");

    QTest::newRow("package") << "lessonsets/good.lessonsets.zip" << true << "Lesson set loaded successfully!";
    QTest::newRow("404") << "lessonsets/missing.lessonsets.zip" << false
                         << "Failed to load lesson set: Exception: Failed to download lesson set.";
    QTest::newRow("only fr/ui.json") << "lessonsets/fr.lessonsets.zip" << false
                                     << "Failed to load lesson set: Exception: Invalid lesson set: Missing en/ui.json";
    QTest::newRow("not a zip") << "lessonsets/garbage.lessonsets.zip" << false
                               << "Failed to load lesson set: Exception: The lesson set package is not a zip archive, "
                                  "or it is incomplete.";
}

void TestLessonInstallationService::outcomes()
{
    QFETCH(QString, path);
    QFETCH(bool, installed);
    QFETCH(QString, snackBar);

    // An earlier lesson set in the folder, which only a good package replaces.
    testsupport::writeFile(folder(), "en/ui.json", R"({"app_title":"Earlier"})");
    // The screen lives through the whole install, so the messages are shown.
    QObject screen;
    const Outcome outcome = install(path, &screen);
    QCOMPARE(outcome.installed, std::optional<bool>(installed));
    QCOMPARE(outcome.snackBars, QStringList{snackBar});
    // Success and failure alike show exactly one snack bar for 4000 ms.
    QCOMPARE(outcome.durations, QList<int>{4000});
    if (installed) {
        // After success, the folder is both the loaded set and the stored path, the scores of
        // "old" are reset to 0, and the earlier en/ui.json is overwritten by the package's copy.
        QCOMPARE(m_localization->customBasePath(), std::optional<QString>(folder()));
        QCOMPARE(m_localization->appTitle(), QStringLiteral("Downloaded"));
        QCOMPARE(m_localization->lessons().size(), 1);
        QCOMPARE(m_storage->getCustomLessonSetPath(), std::optional<QString>(folder()));
        QCOMPARE(m_storage->getExerciseScore("old", 0), 0);
        QCOMPARE(m_storage->getLessonXp("old"), 0);
        QCOMPARE(testsupport::readFile(folder() + "/en/ui.json"), kNewUi);
    } else {
        // Nothing changed: the loaded set, the stored path, the scores, the folder.
        QCOMPARE(m_localization->customBasePath(), std::nullopt);
        QCOMPARE(m_localization->appTitle(), QStringLiteral("Built-in"));
        QCOMPARE(m_storage->getCustomLessonSetPath(), std::nullopt);
        QCOMPARE(m_storage->getExerciseScore("old", 0), 3);
        QCOMPARE(m_storage->getLessonXp("old"), 5);
        // The snapshot covers the whole folder, so nothing from a refused or partly unpacked
        // package may be left beside the earlier file.
        QCOMPARE(testarchives::snapshot(folder()), (QMap<QString, QByteArray>{{"en/ui.json", R"({"app_title":"Earlier"})"}}));
    }
}

void TestLessonInstallationService::progressCoversDownloadAndUnpacking()
{
    QObject screen;
    QList<LessonInstallationService::Stage> stages;
    qint64 lastUnpacked = -1;
    std::optional<bool> installed;
    LessonInstallationService::Callbacks callbacks;
    callbacks.showSnackBar = [](const QString &, int) {};
    callbacks.done = [&](bool ok) { installed = ok; };
    // A stage is recorded only when it differs from the last one recorded; during unpacking, total
    // is always 1000 whatever the package size, and done never decreases.
    callbacks.progress = [&](LessonInstallationService::Stage stage, qint64 done, qint64 total) {
        if (stages.isEmpty() || stages.last() != stage)
            stages << stage;
        if (stage == LessonInstallationService::Stage::Unpacking) {
            QCOMPARE(total, 1000);
            QVERIFY(done >= lastUnpacked);
            lastUnpacked = done;
        }
    };
    m_service->installLessonSet(&screen, QUrl(m_server->baseUrl() + "lessonsets/good.lessonsets.zip"), callbacks);
    QTRY_VERIFY_WITH_TIMEOUT(installed.has_value(), 20000);
    QCOMPARE(*installed, true);
    // Both stages are reported, Downloading first, and Downloading never comes back after
    // Unpacking.
    QCOMPARE(stages, (QList<LessonInstallationService::Stage>{LessonInstallationService::Stage::Downloading,
                                                              LessonInstallationService::Stage::Unpacking}));
}

void TestLessonInstallationService::screenGoneDuringDownload()
{
    // The screen is destroyed right after the call and before the event loop runs, so the download
    // cannot have finished yet.
    auto screen = std::make_unique<QObject>();
    Outcome outcome;
    LessonInstallationService::Callbacks callbacks;
    callbacks.showSnackBar = [&outcome](const QString &text, int) { outcome.snackBars << text; };
    callbacks.done = [&outcome](bool installed) { outcome.installed = installed; };
    m_service->installLessonSet(screen.get(), QUrl(m_server->baseUrl() + "lessonsets/good.lessonsets.zip"), callbacks);
    screen.reset();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.installed.has_value(), 20000);
    // done still runs, with false, but no snack bar is shown, nothing is loaded and the old scores
    // stay.
    QCOMPARE(*outcome.installed, false);
    QVERIFY(outcome.snackBars.isEmpty());
    QCOMPARE(m_localization->customBasePath(), std::nullopt);
    QCOMPARE(m_storage->getExerciseScore("old", 0), 3);
}

// The catalogue is closed while the package is unpacked: the new set is in
// the folder by then, so it is also the loaded set, with the scores reset and
// the folder stored for the next start; only the messages are left out.
void TestLessonInstallationService::screenGoneWhileUnpacking()
{
    auto screen = std::make_unique<QObject>();
    Outcome outcome;
    LessonInstallationService::Callbacks callbacks;
    callbacks.showSnackBar = [&outcome](const QString &text, int) { outcome.snackBars << text; };
    callbacks.done = [&outcome](bool installed) { outcome.installed = installed; };
    // The screen is destroyed by reference at the first Unpacking report, in the middle of the
    // install.
    callbacks.progress = [&screen](LessonInstallationService::Stage stage, qint64, qint64) {
        if (stage == LessonInstallationService::Stage::Unpacking)
            screen.reset();
    };
    m_service->installLessonSet(screen.get(), QUrl(m_server->baseUrl() + "lessonsets/good.lessonsets.zip"), callbacks);
    QTRY_VERIFY_WITH_TIMEOUT(outcome.installed.has_value(), 20000);
    // Confirms that unpacking was reached and the screen was really destroyed.
    QVERIFY(!screen);
    // done reports false even though the set was installed, because the screen is gone.
    QCOMPARE(*outcome.installed, false);
    QVERIFY(outcome.snackBars.isEmpty());
    QCOMPARE(testsupport::readFile(folder() + "/en/ui.json"), kNewUi);
    QCOMPARE(m_localization->customBasePath(), std::optional<QString>(folder()));
    QCOMPARE(m_localization->appTitle(), QStringLiteral("Downloaded"));
    QCOMPARE(m_storage->getCustomLessonSetPath(), std::optional<QString>(folder()));
    QCOMPARE(m_storage->getExerciseScore("old", 0), 0);
    QCOMPARE(m_storage->getLessonXp("old"), 0);
}

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestLessonInstallationService)
#include "tst_lesson_installation_service.moc"
