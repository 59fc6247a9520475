// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/storage_service.h"
#include "test_support.h"
#include "utils/failure.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <memory>

namespace {

// The test binary started with this first argument, a store path and a count
// acts as a second running copy of the program: it opens the store, reports
// "ready" on stdout, waits for a line on stdin and then adds 1 XP `count`
// times to kConcurrentLesson.
const char kWriterArgument[] = "--xp-writer";
// Lesson id that both the writer process and the test add XP to, so the final total shows whether
// any increment was lost.
const QString kConcurrentLesson = QStringLiteral("shared_lesson");

// Body of the child process for concurrentXpUpdatesAreNotLost. "ready" is flushed before the wait
// so the parent sees it at once. Exit code 3 means stdin closed before a line arrived, 2 means the
// store threw a Failure, and 0 means all adds returned.
int runXpWriter(const QString &path, int count)
{
    try {
        StorageService store(path);
        store.init();
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        // Any line will do; eight bytes hold "go\n", and fgets only needs to return.
        char go[8];
        if (!std::fgets(go, sizeof go, stdin))
            return 3;
        for (int i = 0; i < count; ++i)
            store.updateLessonXp(kConcurrentLesson, 1);
        return 0;
    } catch (const Failure &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 2;
    }
}

// The test binary started with this first argument, a store path and "exit"
// or "hold" acts as a copy of the program that records a learner's progress:
// it stores kWrittenScores scores and some XP of kWrittenLesson, reports
// "written" on stdout, and then either exits normally or waits on stdin
// until it is killed.
const char kScoreWriterArgument[] = "--score-writer";
const QString kWrittenLesson = QStringLiteral("written_lesson");
constexpr int kWrittenScores = 12;
constexpr int kWrittenXp = 9;

// Body of the child process for progressOutlivesTheWritingProcess. "written" is flushed only after
// every store call has returned. In hold mode the loop reads stdin until end of file; the parent
// never closes stdin and kills the process instead.
int runScoreWriter(const QString &path, const QByteArray &mode)
{
    try {
        StorageService store(path);
        store.init();
        // Exercise i gets score i+1, so each stored value is distinct and nonzero: exercise 0 gets
        // 1 and exercise 11 gets 12.
        for (int i = 0; i < kWrittenScores; ++i)
            store.setExerciseScore(kWrittenLesson, i, i + 1);
        for (int i = 0; i < kWrittenXp; ++i)
            store.updateLessonXp(kWrittenLesson, 1);
        store.setLocaleOverride(QStringLiteral("de"));
        std::fputs("written\n", stdout);
        std::fflush(stdout);
        if (mode == "hold") {
            char line[8];
            while (std::fgets(line, sizeof line, stdin)) {
            }
        }
        return 0;
    } catch (const Failure &failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 2;
    }
}

// Writes to the store file behind the service's back, as another program or
// an older version might have.
void rawWrite(const QString &path, const QString &key, const QVariant &value)
{
    // A unique connection name keeps repeated calls from clashing in Qt's registry of named
    // connections.
    const QString name = QStringLiteral("raw-") + QUuid::createUuid().toString();
    {
        // The database handle and query live in an inner block, so they are destroyed before
        // removeDatabase. Otherwise Qt would report the connection as still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // INSERT OR REPLACE stores the value with the QVariant's own type, so a test can put text
        // or a real where an integer is expected. It relies on the prefs table already being in
        // the file.
        QVERIFY(query.prepare(QStringLiteral("INSERT OR REPLACE INTO prefs (key, value) VALUES (?, ?)")));
        query.addBindValue(key);
        query.addBindValue(value);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(name);
}

// Selects which store call wrongTypeThrows makes after the raw write. UpdateXp is the one that
// reads and then writes in a single call.
enum class Read { Score, Xp, CustomPath, LocaleOverride, UpdateXp };

} // namespace

class TestStorageService : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void absentValues();
    void usedBeforeInitThrows();
    void scoresSetGetReset();
    void xpFloor_data();
    void xpFloor();
    void resetAllScoresKeepsOnlyCustomPath();
    void resetAllScoresWithoutCustomPath();
    void wrongTypeThrows_data();
    void wrongTypeThrows();
    void damagedFileIsReportedAndLeftAlone_data();
    void damagedFileIsReportedAndLeftAlone();
    void valuesSurviveReopening();
    void otherConnectionsSeeWritesAtOnce();
    void otherConnectionsSeeWritesByNextTurnOfEventLoop();
    void keysAreNotSql();
    void concurrentXpUpdatesAreNotLost();
    void progressOutlivesTheWritingProcess_data();
    void progressOutlivesTheWritingProcess();

private:
    // Each test function gets a new folder and store. cleanup() destroys the store before its
    // folder, so the file is closed before the folder is deleted.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StorageService> m_store;
    // The prefs subfolder does not exist in a fresh temporary folder, so a successful init() here
    // means the folder is created along the way.
    QString storePath() const { return m_dir->filePath(QStringLiteral("prefs/preferences.sqlite")); }
};

void TestStorageService::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = std::make_unique<StorageService>(storePath());
    // init() throws Failure on error. isOpen confirms the store before any test uses it.
    m_store->init();
    QVERIFY(m_store->isOpen());
}

void TestStorageService::cleanup()
{
    // Order matters: closing the store first means the temporary folder is not deleted under an
    // open file.
    m_store.reset();
    m_dir.reset();
}

void TestStorageService::absentValues()
{
    // Absent keys read as 0 or nullopt, including the separate exercise index -1.
    QCOMPARE(m_store->getExerciseScore(QStringLiteral("l1"), 0), 0);
    QCOMPARE(m_store->getExerciseScore(QStringLiteral("l1"), -1), 0);
    QCOMPARE(m_store->getLessonXp(QStringLiteral("l1")), 0);
    QCOMPARE(m_store->getCustomLessonSetPath(), std::nullopt);
    QCOMPARE(m_store->getLocaleOverride(), std::nullopt);
    // Removing what is not there is no failure.
    m_store->resetExerciseScore(QStringLiteral("l1"), 3);
    m_store->removeCustomLessonSetPath();
}

void TestStorageService::usedBeforeInitThrows()
{
    // A store that is constructed but not initialised reports itself closed. Reads, plain writes
    // and read-modify-writes all throw Failure.
    StorageService store(m_dir->filePath(QStringLiteral("other.sqlite")));
    QVERIFY(!store.isOpen());
    QVERIFY_THROWS_EXCEPTION(Failure, store.getExerciseScore(QStringLiteral("l1"), 0));
    QVERIFY_THROWS_EXCEPTION(Failure, store.setLocaleOverride(QStringLiteral("ru")));
    QVERIFY_THROWS_EXCEPTION(Failure, store.updateLessonXp(QStringLiteral("l1"), 1));
}

void TestStorageService::scoresSetGetReset()
{
    // Key formats are <lesson>_exercise_<signed index> and <lesson>_xp. The raw keys in
    // wrongTypeThrows are built to match these texts.
    QCOMPARE(StorageService::_getExerciseKey(QStringLiteral("l1"), -1), QStringLiteral("l1_exercise_-1"));
    QCOMPARE(StorageService::_getExerciseKey(QStringLiteral("l1"), 12), QStringLiteral("l1_exercise_12"));
    QCOMPARE(StorageService::_getLessonXpKey(QStringLiteral("l1")), QStringLiteral("l1_xp"));

    m_store->setExerciseScore(QStringLiteral("l1"), 0, 3);
    // Index -1 is its own slot. Later resets of index 0 or -1 leave the other untouched.
    m_store->setExerciseScore(QStringLiteral("l1"), -1, 5);
    m_store->setExerciseScore(QStringLiteral("l1"), 1, 7);
    m_store->setExerciseScore(QStringLiteral("l2"), 0, 9);
    m_store->updateLessonXp(QStringLiteral("l1"), 4);
    m_store->setExerciseScore(QStringLiteral("l1"), 0, 2); // replaces
    QCOMPARE(m_store->getExerciseScore(QStringLiteral("l1"), 0), 2);
    QCOMPARE(m_store->getExerciseScore(QStringLiteral("l1"), -1), 5);
    // The best score only ever rises, and a reset of the current one leaves it.
    QCOMPARE(m_store->getBestExerciseScore(QStringLiteral("l1"), 0), 3);
    QCOMPARE(m_store->getBestExerciseScore(QStringLiteral("l2"), 0), 9);
    // An exercise that was never scored has best score 0.
    QCOMPARE(m_store->getBestExerciseScore(QStringLiteral("l2"), 1), 0);

    // Resets only l1 exercise 0. Other indexes, other lessons and XP are kept, as the checks below
    // show.
    m_store->resetExerciseScore(QStringLiteral("l1"), 0);
    QCOMPARE(m_store->getExerciseScore(QStringLiteral("l1"), 0), 0);
    QCOMPARE(m_store->getBestExerciseScore(QStringLiteral("l1"), 0), 3);
    QCOMPARE(m_store->getExerciseScore(QStringLiteral("l1"), -1), 5);
    QCOMPARE(m_store->getExerciseScore(QStringLiteral("l1"), 1), 7);
    QCOMPARE(m_store->getExerciseScore(QStringLiteral("l2"), 0), 9);
    QCOMPARE(m_store->getLessonXp(QStringLiteral("l1")), 4);

    m_store->resetExerciseScore(QStringLiteral("l1"), -1);
    QCOMPARE(m_store->getExerciseScore(QStringLiteral("l1"), -1), 0);
    QCOMPARE(m_store->getExerciseScore(QStringLiteral("l1"), 1), 7);
}

// XP is clamped at zero: 5 - 7 gives 0, not -2, and a negative delta on an absent key gives 0, not
// -1.
void TestStorageService::xpFloor_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("expected");
    // start -1: the key is absent.
    QTest::newRow("absent +1") << -1 << 1 << 1;
    QTest::newRow("absent -1") << -1 << -1 << 0;
    QTest::newRow("0 -1") << 0 << -1 << 0;
    QTest::newRow("0 +1") << 0 << 1 << 1;
    QTest::newRow("5 -2") << 5 << -2 << 3;
    QTest::newRow("5 -5") << 5 << -5 << 0;
    QTest::newRow("5 -7") << 5 << -7 << 0;
    QTest::newRow("5 +0") << 5 << 0 << 5;
    QTest::newRow("3 +10") << 3 << 10 << 13;
}

void TestStorageService::xpFloor()
{
    QFETCH(int, start);
    QFETCH(int, delta);
    QFETCH(int, expected);
    const QString lesson = QStringLiteral("lesson");
    // A negative start skips the first update, so the delta meets an absent key. Otherwise one
    // update from zero sets the start.
    if (start >= 0) {
        m_store->updateLessonXp(lesson, start);
        QCOMPARE(m_store->getLessonXp(lesson), start);
    }
    m_store->updateLessonXp(lesson, delta);
    QCOMPARE(m_store->getLessonXp(lesson), expected);
    // An update to one lesson leaves every other lesson's XP at 0.
    QCOMPARE(m_store->getLessonXp(QStringLiteral("other")), 0);
}

void TestStorageService::resetAllScoresKeepsOnlyCustomPath()
{
    // A path with an em dash and Cyrillic text, so the kept value must round-trip as text,
    // character for character.
    const QString folder = QStringLiteral("/home/me/Documents/lessonsets/Spanish — набор");
    m_store->setCustomLessonSetPath(folder);
    m_store->setLocaleOverride(QStringLiteral("ru"));
    m_store->setExerciseScore(QStringLiteral("l1"), 0, 3);
    m_store->setExerciseScore(QStringLiteral("l1"), -1, 2);
    m_store->updateLessonXp(QStringLiteral("l1"), 8);
    m_store->updateLessonXp(QStringLiteral("l2"), 1);
    // Queue bytes with Cyrillic inside JSON, compared byte for byte after the reset.
    const QByteArray pending = R"([{"id":1,"keptAt":"2026-12-01T10:00:00Z","body":"{\"studentName\":\"Анна\"}"}])";
    m_store->setExamResultQueueData(pending);

    // Clears scores, best scores, XP and the locale override. The custom lesson set path and the
    // exam result queue are kept.
    m_store->resetAllScores();

    QCOMPARE(m_store->getCustomLessonSetPath(), std::optional<QString>(folder));
    QCOMPARE(m_store->getLocaleOverride(), std::nullopt);
    QCOMPARE(m_store->getExerciseScore(QStringLiteral("l1"), 0), 0);
    QCOMPARE(m_store->getExerciseScore(QStringLiteral("l1"), -1), 0);
    QCOMPARE(m_store->getLessonXp(QStringLiteral("l1")), 0);
    QCOMPARE(m_store->getLessonXp(QStringLiteral("l2")), 0);
    // Best scores are scores too.
    QCOMPARE(m_store->getBestExerciseScore(QStringLiteral("l1"), 0), 0);
    // An undelivered exam result is the student's work, not a score: the
    // learner discards it on purpose or not at all.
    QCOMPARE(m_store->examResultQueueData(), pending);
    // Setting empty data is how the queue is cleared.
    m_store->setExamResultQueueData({});
    QVERIFY(m_store->examResultQueueData().isEmpty());

    // The store keeps working after the reset, and the kept path is a text again.
    m_store->updateLessonXp(QStringLiteral("l1"), 1);
    QCOMPARE(m_store->getLessonXp(QStringLiteral("l1")), 1);
    m_store->removeCustomLessonSetPath();
    QCOMPARE(m_store->getCustomLessonSetPath(), std::nullopt);
}

void TestStorageService::resetAllScoresWithoutCustomPath()
{
    m_store->setLocaleOverride(QStringLiteral("de"));
    m_store->setExerciseScore(QStringLiteral("l1"), 0, 3);
    m_store->resetAllScores();
    QCOMPARE(m_store->getCustomLessonSetPath(), std::nullopt);
    QCOMPARE(m_store->getLocaleOverride(), std::nullopt);
    QCOMPARE(m_store->getExerciseScore(QStringLiteral("l1"), 0), 0);

    // An empty path is a stored text, not an absent one.
    m_store->setCustomLessonSetPath(QString());
    QCOMPARE(m_store->getCustomLessonSetPath(), std::optional<QString>(QString()));
    // A reset keeps an empty path as an empty text, not as nullopt.
    m_store->resetAllScores();
    QCOMPARE(m_store->getCustomLessonSetPath(), std::optional<QString>(QString()));
}

// Each row pairs a raw value of the wrong storage type with the read that must reject it: text or
// a real for integer scores and XP, an integer for the path, a blob for the locale.
void TestStorageService::wrongTypeThrows_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("raw");
    QTest::addColumn<Read>("read");

    QTest::newRow("text score") << QStringLiteral("l1_exercise_0") << QVariant(QStringLiteral("7")) << Read::Score;
    QTest::newRow("real score") << QStringLiteral("l1_exercise_-1") << QVariant(2.5) << Read::Score;
    QTest::newRow("text xp") << QStringLiteral("l1_xp") << QVariant(QStringLiteral("3")) << Read::Xp;
    QTest::newRow("text xp, update") << QStringLiteral("l1_xp") << QVariant(QStringLiteral("3")) << Read::UpdateXp;
    QTest::newRow("integer custom path") << QStringLiteral("custom_lesson_set_path") << QVariant(qint64(1))
                                         << Read::CustomPath;
    QTest::newRow("blob locale") << QStringLiteral("locale_override") << QVariant(QByteArray("ru"))
                                 << Read::LocaleOverride;
}

void TestStorageService::wrongTypeThrows()
{
    QFETCH(QString, key);
    QFETCH(QVariant, raw);
    QFETCH(Read, read);
    // Overwrites the key in the file while the fixture's store is open, so its next read meets the
    // bad type.
    rawWrite(storePath(), key, raw);

    try {
        switch (read) {
        // The exercise index is the text after the last underscore: l1_exercise_-1 gives -1 and
        // l1_exercise_0 gives 0.
        case Read::Score: m_store->getExerciseScore(QStringLiteral("l1"), key.section(u'_', -1).toInt()); break;
        case Read::Xp: m_store->getLessonXp(QStringLiteral("l1")); break;
        case Read::UpdateXp: m_store->updateLessonXp(QStringLiteral("l1"), 1); break;
        case Read::CustomPath: m_store->getCustomLessonSetPath(); break;
        case Read::LocaleOverride: m_store->getLocaleOverride(); break;
        }
        // Reached only when the call returns without throwing.
        QFAIL("no Failure thrown");
    } catch (const Failure &failure) {
        // The Failure must be of Storage kind, and its message must quote the key and contain
        // "expected".
        QCOMPARE(failure.kind(), Failure::Kind::Storage);
        QVERIFY2(failure.message().contains(QLatin1Char('"') + key + QLatin1Char('"')), qPrintable(failure.message()));
        QVERIFY2(failure.message().contains(QStringLiteral("expected")), qPrintable(failure.message()));
    }

    // A failed read-modify-write leaves the value as it was, and the store
    // stays usable for other keys (no transaction left open).
    m_store->updateLessonXp(QStringLiteral("l2"), 2);
    QCOMPARE(m_store->getLessonXp(QStringLiteral("l2")), 2);
    m_store->setCustomLessonSetPath(QStringLiteral("/x"));
    m_store->setLocaleOverride(QStringLiteral("en"));
    // The bad text is still stored after the failed update, so a plain read of l1's XP still
    // throws.
    if (read == Read::UpdateXp)
        QVERIFY_THROWS_EXCEPTION(Failure, m_store->getLessonXp(QStringLiteral("l1")));
}

void TestStorageService::damagedFileIsReportedAndLeftAlone_data()
{
    QTest::addColumn<QByteArray>("content");

    // 8192 pseudo-random bytes. The fixed seed gives the same bytes on every run, so a failure can
    // be repeated.
    QByteArray random(8192, Qt::Uninitialized);
    QRandomGenerator generator(20240611);
    for (char &byte : random)
        byte = char(generator.bounded(256));
    QTest::newRow("random bytes") << random;
    QTest::newRow("text file") << QByteArray("custom_lesson_set_path=/home/me/lessons\nlocale_override=ru\n");

    // A valid SQLite header followed by garbage pages.
    QByteArray header("SQLite format 3", 16);
    // The 16-byte header includes the literal's terminating zero, so the random body follows a
    // complete header text.
    QTest::newRow("sqlite header, garbage body") << header + random;

    // A real store (rollback journal, as older files may be) whose data pages
    // were overwritten: the schema page is intact, so only a check of the
    // whole file notices, and the file must not be switched to WAL.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.sqlite"));
    // A unique connection name, removed once the block below has closed the file.
    const QString name = QStringLiteral("source-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(source);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // A STRICT table with an ANY value column.
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE prefs (key TEXT PRIMARY KEY, value ANY) STRICT")));
        // The recursive CTE inserts 2000 rows, lesson1_exercise_0 to lesson2000_exercise_0, with
        // values 1 to 2000, enough to fill many pages.
        QVERIFY(query.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                                          "INSERT INTO prefs SELECT 'lesson' || i || '_exercise_0', i FROM n")));
    }
    QSqlDatabase::removeDatabase(name);
    QByteArray damaged = testsupport::readFile(source);
    // The file must be larger than eight 4096-byte blocks, so the overwrite below reaches far past
    // the first block.
    QVERIFY(damaged.size() > 8 * 4096);
    // The first 4096 bytes stay whole. From there on, every second byte gets the same fixed value.
    for (qsizetype i = 4096; i < damaged.size(); i += 2)
        damaged[i] = char(0xA5);
    QTest::newRow("store with damaged pages") << damaged;
}

// Writes the bytes, then requires init() to throw a Storage Failure naming the path, to leave the
// store closed, and to leave every byte of the file as it was.
void TestStorageService::damagedFileIsReportedAndLeftAlone()
{
    QFETCH(QByteArray, content);
    const QString path = m_dir->filePath(QStringLiteral("damaged/preferences.sqlite"));
    testsupport::writeFile(m_dir->path(), QStringLiteral("damaged/preferences.sqlite"), content);

    StorageService store(path);
    try {
        store.init();
        QFAIL("init() accepted a damaged file");
    } catch (const Failure &failure) {
        QCOMPARE(failure.kind(), Failure::Kind::Storage);
        QVERIFY2(failure.message().contains(path), qPrintable(failure.message()));
    }
    QVERIFY(!store.isOpen());
    // A byte-for-byte comparison: init() may not repair, truncate or convert the file.
    QCOMPARE(testsupport::readFile(path), content);
    // After a failed init() the store stays unusable, and calls throw as they do before init().
    QVERIFY_THROWS_EXCEPTION(Failure, store.getLocaleOverride());
}

void TestStorageService::valuesSurviveReopening()
{
    m_store->setCustomLessonSetPath(QStringLiteral("/data/lessons"));
    m_store->setLocaleOverride(QStringLiteral("uk"));
    m_store->setExerciseScore(QStringLiteral("l1"), -1, 4);
    m_store->setExerciseScore(QStringLiteral("l1"), 2, 6);
    m_store->updateLessonXp(QStringLiteral("l1"), 11);
    // Destroying the fixture store closes its connection, so the reopened store reads what is in
    // the file.
    m_store.reset();

    StorageService reopened(storePath());
    reopened.init();
    QCOMPARE(reopened.getCustomLessonSetPath(), std::optional<QString>(QStringLiteral("/data/lessons")));
    QCOMPARE(reopened.getLocaleOverride(), std::optional<QString>(QStringLiteral("uk")));
    QCOMPARE(reopened.getExerciseScore(QStringLiteral("l1"), -1), 4);
    QCOMPARE(reopened.getExerciseScore(QStringLiteral("l1"), 2), 6);
    QCOMPARE(reopened.getLessonXp(QStringLiteral("l1")), 11);
}

void TestStorageService::otherConnectionsSeeWritesAtOnce()
{
    // A second service on the same file acts as a second connection within the same process.
    StorageService second(storePath());
    second.init();
    QCOMPARE(second.getExerciseScore(QStringLiteral("l1"), 0), 0);
    m_store->setExerciseScore(QStringLiteral("l1"), 0, 5);
    QCOMPARE(second.getExerciseScore(QStringLiteral("l1"), 0), 5);
    second.updateLessonXp(QStringLiteral("l1"), 2);
    QCOMPARE(m_store->getLessonXp(QStringLiteral("l1")), 2);
    m_store->updateLessonXp(QStringLiteral("l1"), 3);
    // 2 from second plus 3 from m_store gives 5, so each update starts from the value the other
    // side committed.
    QCOMPARE(second.getLessonXp(QStringLiteral("l1")), 5);
    // A read must not pin the connection to what it saw: writing after the
    // other connection has committed works, plain and in a transaction.
    m_store->setExerciseScore(QStringLiteral("l1"), 1, 1);
    second.setExerciseScore(QStringLiteral("l1"), 2, 2);
    QCOMPARE(second.getExerciseScore(QStringLiteral("l1"), 2), 2);
    m_store->setExerciseScore(QStringLiteral("l1"), 1, 3);
    second.updateLessonXp(QStringLiteral("l1"), 1);
    // 5 plus second's 1 gives 6, read back through m_store.
    QCOMPARE(m_store->getLessonXp(QStringLiteral("l1")), 6);
    second.resetAllScores();
    QCOMPARE(m_store->getExerciseScore(QStringLiteral("l1"), 0), 0);
}

// In the running program reads happen inside the event loop, where the store
// checks for other connections' commits once per turn of the loop.
void TestStorageService::otherConnectionsSeeWritesByNextTurnOfEventLoop()
{
    StorageService second(storePath());
    second.init();
    m_store->updateLessonXp(QStringLiteral("l1"), 3);
    // Text under broken_xp makes the later updateLessonXp("broken") fail inside its transaction.
    rawWrite(storePath(), QStringLiteral("broken_xp"), QStringLiteral("many"));

    // -1 marks a step that never ran. Values are captured inside the loop and compared after it
    // quits.
    int before = -1, xpBefore = -1, ownWrite = -1, nextTurn = -1, xpAfterUpdate = -1, xpSeenByOther = -1;
    bool failedUpdateThrew = false;
    int afterFailedUpdate = -1;
    QEventLoop loop;
    // Everything in this callback runs in one turn of the loop: second reads, m_store writes, then
    // second writes and reads again.
    QTimer::singleShot(0, &loop, [&] {
        before = second.getExerciseScore(QStringLiteral("l1"), 0);
        xpBefore = second.getLessonXp(QStringLiteral("l1"));
        m_store->setExerciseScore(QStringLiteral("l1"), 0, 4);
        m_store->updateLessonXp(QStringLiteral("l1"), 10);
        // Its own writes are seen at once, and a read-modify-write starts from
        // the stored value, not from what was read earlier in this turn.
        second.setExerciseScore(QStringLiteral("l1"), 1, 2);
        ownWrite = second.getExerciseScore(QStringLiteral("l1"), 1);
        second.updateLessonXp(QStringLiteral("l1"), 1);
        // 3 at the start, plus 10 from m_store, plus 1 from second gives 14. second's update
        // therefore began from the committed 13, not from the 3 it read earlier in this turn.
        xpAfterUpdate = second.getLessonXp(QStringLiteral("l1"));
        xpSeenByOther = m_store->getLessonXp(QStringLiteral("l1"));
        // A failed transaction leaves the values read later in the turn intact.
        try {
            // Throws because broken_xp holds text, not an integer.
            second.updateLessonXp(QStringLiteral("broken"), 1);
        } catch (const Failure &) {
            failedUpdateThrew = true;
        }
        // After the failure, second still reads its own score of 2.
        afterFailedUpdate = second.getExerciseScore(QStringLiteral("l1"), 1);
        // A second zero-delay timer runs in the next turn. There second must see m_store's score
        // of 4 for exercise 0.
        QTimer::singleShot(0, &loop, [&] {
            nextTurn = second.getExerciseScore(QStringLiteral("l1"), 0);
            loop.quit();
        });
    });
    loop.exec();

    QCOMPARE(before, 0);
    QCOMPARE(xpBefore, 3);
    QCOMPARE(ownWrite, 2);
    QCOMPARE(xpAfterUpdate, 14);
    QCOMPARE(xpSeenByOther, 14);
    QVERIFY(failedUpdateThrew);
    QCOMPARE(afterFailedUpdate, 2);
    QCOMPARE(nextTurn, 4);
}

void TestStorageService::keysAreNotSql()
{
    // Ids with quotes, SQL text, LIKE wildcards and Cyrillic are used as parts of keys and must
    // round-trip exactly as given.
    const QStringList ids{QStringLiteral("a'; DROP TABLE prefs; --"), QStringLiteral("b\"); DELETE FROM prefs; --"),
                          QStringLiteral("%_*?"), QStringLiteral("урок 1")};
    for (int i = 0; i < ids.size(); ++i) {
        m_store->setExerciseScore(ids[i], 0, i + 1);
        // Id i gets score i+1 and XP 10*(i+1), so a mixed-up key shows as a wrong number.
        m_store->updateLessonXp(ids[i], 10 * (i + 1));
    }
    m_store->setLocaleOverride(QStringLiteral("x'); DROP TABLE prefs; --"));
    for (int i = 0; i < ids.size(); ++i) {
        QCOMPARE(m_store->getExerciseScore(ids[i], 0), i + 1);
        QCOMPARE(m_store->getLessonXp(ids[i]), 10 * (i + 1));
    }
    QCOMPARE(m_store->getLocaleOverride(), std::optional<QString>(QStringLiteral("x'); DROP TABLE prefs; --")));
    // A LIKE-style pattern in a key matches only itself.
    m_store->resetExerciseScore(QStringLiteral("%_*?"), 0);
    QCOMPARE(m_store->getExerciseScore(QStringLiteral("%_*?"), 0), 0);
    // Resetting "%_*?" leaves ids[0]'s score of 1 in place.
    QCOMPARE(m_store->getExerciseScore(ids[0], 0), 1);
}

void TestStorageService::concurrentXpUpdatesAreNotLost()
{
    // Each side adds 1 XP count times, so no update is lost only if the total is 2*count = 400.
    constexpr int count = 200;
    QProcess writer;
    // Starts this same test binary. main() sends it to runXpWriter when it sees kWriterArgument.
    writer.setProgram(QCoreApplication::applicationFilePath());
    writer.setArguments({QString::fromLatin1(kWriterArgument), storePath(), QString::number(count)});
    writer.setProcessChannelMode(QProcess::SeparateChannels);
    writer.start();
    QVERIFY2(writer.waitForStarted(30000), qPrintable(writer.errorString()));
    // Both sides start adding only when the second copy has its store open,
    // so that the two loops really overlap.
    const QDeadlineTimer deadline(60000);
    // Waits for the ready line for at most 60 s in total, and stops early if the writer has
    // exited.
    while (!writer.canReadLine() && writer.state() == QProcess::Running && !deadline.hasExpired())
        writer.waitForReadyRead(int(deadline.remainingTime()));
    // If no line came, the writer's stderr becomes the failure message.
    QVERIFY2(writer.canReadLine(), writer.readAllStandardError().constData());
    QCOMPARE(writer.readLine().trimmed(), QByteArray("ready"));
    // The go line releases the writer's loop, and the parent starts its own loop right after.
    writer.write("go\n");
    QVERIFY(writer.waitForBytesWritten(30000));

    for (int i = 0; i < count; ++i)
        m_store->updateLessonXp(kConcurrentLesson, 1);

    QVERIFY(writer.waitForFinished(120000));
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QVERIFY2(writer.exitCode() == 0, writer.readAllStandardError().constData());
    // A lost update in either process leaves the total below 400.
    QCOMPARE(m_store->getLessonXp(kConcurrentLesson), 2 * count);
}

void TestStorageService::progressOutlivesTheWritingProcess_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::newRow("exits normally") << QByteArray("exit");
    QTest::newRow("killed after the writes returned") << QByteArray("hold");
}

// Each write is on disk when it returns: nothing is left for an exit to
// flush, so neither a normal exit nor a crash right after an answer loses it.
void TestStorageService::progressOutlivesTheWritingProcess()
{
    QFETCH(QByteArray, mode);
    // No connection of this process stays open: what the next one reads
    // comes from the file the writer left.
    m_store.reset();

    QProcess writer;
    writer.setProgram(QCoreApplication::applicationFilePath());
    writer.setArguments({QString::fromLatin1(kScoreWriterArgument), storePath(), QString::fromLatin1(mode)});
    writer.setProcessChannelMode(QProcess::SeparateChannels);
    writer.start();
    QVERIFY2(writer.waitForStarted(30000), qPrintable(writer.errorString()));
    const QDeadlineTimer deadline(60000);
    while (!writer.canReadLine() && writer.state() == QProcess::Running && !deadline.hasExpired())
        writer.waitForReadyRead(int(deadline.remainingTime()));
    QVERIFY2(writer.canReadLine(), writer.readAllStandardError().constData());
    QCOMPARE(writer.readLine().trimmed(), QByteArray("written"));
    // In hold mode the writer is still blocked on stdin, so kill() ends it with a crash exit after
    // all its writes have returned.
    if (mode == "hold") {
        QCOMPARE(writer.state(), QProcess::Running);
        writer.kill();
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    } else {
        QVERIFY(writer.waitForFinished(60000));
        QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
        QVERIFY2(writer.exitCode() == 0, writer.readAllStandardError().constData());
    }

    // A new connection after the writer is gone. Scores, best scores, XP and locale must all read
    // as written.
    StorageService reopened(storePath());
    reopened.init();
    for (int i = 0; i < kWrittenScores; ++i) {
        QCOMPARE(reopened.getExerciseScore(kWrittenLesson, i), i + 1);
        QCOMPARE(reopened.getBestExerciseScore(kWrittenLesson, i), i + 1);
    }
    QCOMPARE(reopened.getLessonXp(kWrittenLesson), kWrittenXp);
    QCOMPARE(reopened.getLocaleOverride(), std::optional<QString>(QStringLiteral("de")));
}

int main(int argc, char *argv[])
{
    // With four arguments (program, mode flag, path, then mode or count) the binary acts as a
    // child process. Any other arguments run the tests.
    if (argc == 4 && qstrcmp(argv[1], kScoreWriterArgument) == 0) {
        QCoreApplication app(argc, argv);
        return runScoreWriter(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]));
    }
    if (argc == 4 && qstrcmp(argv[1], kWriterArgument) == 0) {
        QCoreApplication app(argc, argv);
        // The count arrives as text. toInt gives 0 for a non-number, and then the loop adds
        // nothing.
        return runXpWriter(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    }
    // qExec is called directly rather than through a test main macro, so main can branch into the
    // child modes first.
    QCoreApplication app(argc, argv);
    TestStorageService test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storage_service.moc"
