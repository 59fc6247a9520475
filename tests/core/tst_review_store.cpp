// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/review_store.h"
#include "services/storage_service.h"
#include "test_support.h"
#include "utils/failure.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QSet>
#include <QUuid>

#include <memory>

namespace {

// A clock the test sets; two hours east of UTC, so that local days and UTC
// days differ.
class FakeClock final : public ReviewClock
{
public:
    // The store is built with this clock in reopen, so a test moves time by calling set or advance
    // instead of waiting.
    QDateTime now() const override { return m_now; }
    QTimeZone timeZone() const override { return m_zone; }

    void set(const QDateTime &time) { m_now = time; }
    // A local time of the clock's zone.
    void setLocal(const QDate &date, const QTime &time) { m_now = QDateTime(date, time, m_zone); }
    // addSecs moves the absolute time. addDays keeps the local clock time, which in a zone with
    // daylight saving can mean more or less than 24 hours.
    void advanceHours(int hours) { m_now = m_now.addSecs(qint64(hours) * 3600); }
    void advanceDays(int days) { m_now = m_now.addDays(days); }
    void setZone(const QTimeZone &zone) { m_zone = zone; }

private:
    // A fixed offset of 7200 seconds, two hours east of UTC; m_now is replaced by init before each
    // test.
    QTimeZone m_zone{2 * 3600};
    QDateTime m_now{QDate(2026, 3, 2), QTime(10, 0), QTimeZone(2 * 3600)};
};

const QString kSet = QStringLiteral("/lessons/spanish");
const QString kOtherSet = QStringLiteral("/lessons/german");
const QDate kToday(2026, 3, 10);

// Defaults: lesson "l1", exercise 0, the main set and no part, so most calls only name the
// question.
ReviewItemKey key(const QString &question, const QString &lessonId = QStringLiteral("l1"), int exercise = 0,
                  const QString &set = kSet, const QString &part = {})
{
    return ReviewItemKey{set, lessonId, exercise, question, part};
}

// Shows each item as "question" or "question/part", so whole result lists compare in one QCOMPARE.
QStringList questions(const QList<ReviewItem> &items)
{
    QStringList result;
    for (const ReviewItem &item : items)
        result << item.key.question + (item.key.part.isEmpty() ? QString() : QLatin1Char('/') + item.key.part);
    return result;
}

// Runs one statement on the store file behind the service's back.
void rawExec(const QString &path, const QString &sql)
{
    // A fresh connection name keeps this connection apart from the store's. The inner block
    // destroys the database handle and the query before removeDatabase, which Qt requires for a
    // connection to close cleanly.
    const QString name = QStringLiteral("raw-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY2(query.exec(sql), qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

class TestReviewStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void usedBeforeInitThrows();
    void firstAnswerCreatesTheItemAndLogsIt_data();
    void firstAnswerCreatesTheItemAndLogsIt();
    void laterAnswersRescheduleTheSameItem();
    void itemsSurviveReopeningAndShareTheFileWithThePreferences();
    void lessonSetsAndKeysStayApart();
    void dueItemsPutMistakesFirstThenMostOverdue();
    void recentMistakesAreNewestFirstDueOrNot();
    void dueCountsPerDayForTwoWeeks();
    void answersPerDayAndAccuracy();
    void streak_data();
    void streak();
    void streakFollowsTheLocalDay();
    void localDaysFollowDaylightSaving();
    void masteryPerLesson();
    void masteryOfAStoreMadeBeforeItsColumn();
    void forgettingALessonSetKeepsTheOthers();
    void keepOnlyDropsRemovedQuestions();
    void failedRecordingLeavesNothingBehind();
    void lessonSetIdentity();

private:
    QString storePath() const { return m_dir->filePath(QStringLiteral("prefs/preferences.sqlite")); }
    void reopen();

    // Members are destroyed in reverse order, so m_store goes before the clock it was given and
    // before the directory holding its file.
    std::unique_ptr<QTemporaryDir> m_dir;
    FakeClock m_clock;
    std::unique_ptr<ReviewStore> m_store;
};

// Runs before every test slot: a new temporary directory gives an empty store file each time.
void TestReviewStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Rebuilding the clock also restores the fixed zone after localDaysFollowDaylightSaving
    // changes it.
    m_clock = FakeClock();
    m_clock.setLocal(kToday, QTime(10, 0));
    reopen();
}

void TestReviewStore::cleanup()
{
    // The store is closed before its directory is deleted.
    m_store.reset();
    m_dir.reset();
}

// The old store is released before the new one opens the same file, so tests can edit the file in
// between and then reopen.
void TestReviewStore::reopen()
{
    m_store.reset();
    m_store = std::make_unique<ReviewStore>(storePath(), m_clock);
    m_store->init();
    QVERIFY(m_store->isOpen());
}

// A store that was never init'ed must throw Failure for writes and for queries alike.
void TestReviewStore::usedBeforeInitThrows()
{
    ReviewStore store(storePath(), m_clock);
    QVERIFY(!store.isOpen());
    QVERIFY_THROWS_EXCEPTION(Failure, store.recordAnswer(key(QStringLiteral("q")), true, 100));
    QVERIFY_THROWS_EXCEPTION(Failure, store.dueCount(kSet, m_clock.now()));
}

void TestReviewStore::firstAnswerCreatesTheItemAndLogsIt_data()
{
    QTest::addColumn<bool>("correct");
    QTest::addColumn<int>("dueInDays");
    // No learning steps: "again" gives round(w0) -> 1 day, "good" round(w2) -> 3.
    QTest::newRow("wrong") << false << 1;
    QTest::newRow("right") << true << 3;
}

void TestReviewStore::firstAnswerCreatesTheItemAndLogsIt()
{
    QFETCH(bool, correct);
    QFETCH(int, dueInDays);
    const QDateTime now = m_clock.now();
    // The key has non-ASCII text and must come back equal from item() below.
    const ReviewItem recorded = m_store->recordAnswer(key(QStringLiteral("¿Qué hora es?")), correct, 4200);
    QVERIFY(recorded.id > 0);
    QCOMPARE(recorded.memory.reps, 1);
    QCOMPARE(recorded.memory.lastReview, now);
    QCOMPARE(recorded.memory.due, now.addDays(dueInDays));
    QCOMPARE(recorded.lastAnswerCorrect, correct);
    // lastWrong is set only by a wrong answer.
    QCOMPARE(recorded.lastWrong.isValid(), !correct);

    const std::optional<ReviewItem> stored = m_store->item(key(QStringLiteral("¿Qué hora es?")));
    QVERIFY(stored);
    QCOMPARE(stored->id, recorded.id);
    QCOMPARE(stored->key, key(QStringLiteral("¿Qué hora es?")));
    QCOMPARE(stored->memory.due, recorded.memory.due);
    QCOMPARE(stored->memory.stability, recorded.memory.stability);
    QCOMPARE(stored->memory.difficulty, recorded.memory.difficulty);
    // The store's scheduler has no learning steps, so a first answer lands in Review.
    QCOMPARE(stored->memory.state, ReviewScheduler::State::Review);
    QCOMPARE(stored->lastAnswerCorrect, correct);

    const ReviewAccuracy accuracy = m_store->accuracy(kSet);
    QCOMPARE(accuracy.answers, 1);
    QCOMPARE(accuracy.correct, correct ? 1 : 0);
    QCOMPARE(m_store->itemCount(kSet), 1);
}

void TestReviewStore::laterAnswersRescheduleTheSameItem()
{
    const ReviewItem first = m_store->recordAnswer(key(QStringLiteral("q")), false, 1000);
    // Answering at the due time makes the elapsed interval equal to the scheduled one.
    m_clock.set(first.memory.due);
    const ReviewItem second = m_store->recordAnswer(key(QStringLiteral("q")), true, 1000);
    QCOMPARE(second.id, first.id);
    QCOMPARE(second.memory.reps, 2);
    // The scheduler alone decides: the store keeps exactly what it answers.
    const ReviewScheduler scheduler;
    const ReviewScheduler::Memory expected =
        scheduler.review(first.memory, ReviewScheduler::Rating::Good, first.memory.due);
    QCOMPARE(second.memory.due, expected.due);
    QCOMPARE(second.memory.stability, expected.stability);
    QVERIFY(second.lastAnswerCorrect);
    // A right answer keeps the time of the last wrong one.
    QCOMPARE(second.lastWrong, first.lastWrong);
    QCOMPARE(m_store->itemCount(kSet), 1);
    QCOMPARE(m_store->accuracy(kSet).answers, 2);
}

void TestReviewStore::itemsSurviveReopeningAndShareTheFileWithThePreferences()
{
    // A StorageService on the same path shares the store's SQLite file with it.
    StorageService preferences(storePath());
    preferences.init();
    preferences.setExerciseScore(QStringLiteral("l1"), 0, 3);
    const ReviewItem recorded = m_store->recordAnswer(key(QStringLiteral("q")), false, 500);
    // Resetting the scores is not forgetting the review history.
    preferences.resetAllScores();
    QCOMPARE(preferences.getExerciseScore(QStringLiteral("l1"), 0), 0);
    preferences.setExerciseScore(QStringLiteral("l1"), 1, 2);

    // The preferences service stays open on the file while the store is destroyed and re-created.
    reopen();
    const std::optional<ReviewItem> stored = m_store->item(key(QStringLiteral("q")));
    QVERIFY(stored);
    QCOMPARE(stored->memory.due, recorded.memory.due);
    QCOMPARE(stored->lastWrong, recorded.lastWrong);
    QCOMPARE(preferences.getExerciseScore(QStringLiteral("l1"), 1), 2);
}

void TestReviewStore::lessonSetsAndKeysStayApart()
{
    // Each key differs from the first in one field only: set, lesson, exercise, question case, or
    // part. Every key must get its own id, and six of the seven belong to kSet.
    const QList<ReviewItemKey> keys{
        key(QStringLiteral("q")),
        key(QStringLiteral("q"), QStringLiteral("l1"), 0, kOtherSet),
        key(QStringLiteral("q"), QStringLiteral("l2")),
        key(QStringLiteral("q"), QStringLiteral("l1"), 1),
        key(QStringLiteral("Q")),
        key(QStringLiteral("q"), QStringLiteral("l1"), 0, kSet, QStringLiteral("perro")),
        key(QStringLiteral("q"), QStringLiteral("l1"), 0, kSet, QStringLiteral("gato")),
    };
    QSet<qint64> ids;
    for (const ReviewItemKey &k : keys)
        ids.insert(m_store->recordAnswer(k, true, 10).id);
    QCOMPARE(ids.size(), keys.size());
    QCOMPARE(m_store->itemCount(kSet), int(keys.size()) - 1);
    QCOMPARE(m_store->itemCount(kOtherSet), 1);
    QCOMPARE(m_store->accuracy(kOtherSet).answers, 1);
}

void TestReviewStore::dueItemsPutMistakesFirstThenMostOverdue()
{
    // A right first answer is due in 3 days, a wrong one in 1.
    m_store->recordAnswer(key(QStringLiteral("a")), true, 10);  // due in 3 days
    m_clock.advanceHours(1);
    m_store->recordAnswer(key(QStringLiteral("c")), true, 10);  // due in 3 days and 1 hour
    m_clock.advanceHours(1);
    m_store->recordAnswer(key(QStringLiteral("b")), false, 10); // due in 1 day and 2 hours
    m_store->recordAnswer(key(QStringLiteral("x"), QStringLiteral("l1"), 0, kOtherSet), false, 10);

    QCOMPARE(m_store->dueCount(kSet, m_clock.now()), 0);
    QVERIFY(m_store->dueItems(kSet, m_clock.now(), 10).isEmpty());

    // Two days on, only "b" is due.
    m_clock.advanceDays(2);
    QCOMPARE(m_store->dueCount(kSet, m_clock.now()), 1);
    QCOMPARE(questions(m_store->dueItems(kSet, m_clock.now(), 10)), QStringList{QStringLiteral("b")});

    // Three more days on, all are due: "b" comes first as a mistake, then "a" before "c" because
    // its due time is an hour earlier.
    m_clock.advanceDays(3);
    QCOMPARE(m_store->dueCount(kSet, m_clock.now()), 3);
    QCOMPARE(questions(m_store->dueItems(kSet, m_clock.now(), 10)),
             (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    QCOMPARE(questions(m_store->dueItems(kSet, m_clock.now(), 2)),
             (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    // A limit of 2 cuts the list after ordering, and a limit of 0 gives nothing.
    QVERIFY(m_store->dueItems(kSet, m_clock.now(), 0).isEmpty());
}

void TestReviewStore::recentMistakesAreNewestFirstDueOrNot()
{
    m_store->recordAnswer(key(QStringLiteral("b")), false, 10);
    m_clock.advanceHours(1);
    m_store->recordAnswer(key(QStringLiteral("d")), false, 10);
    m_clock.advanceHours(1);
    m_store->recordAnswer(key(QStringLiteral("a")), true, 10);
    m_store->recordAnswer(key(QStringLiteral("e")), false, 10);
    // Not due yet, all of them.
    QCOMPARE(m_store->dueCount(kSet, m_clock.now()), 0);
    // Only wrong items count, newest wrong answer first, and none of them is due yet.
    QCOMPARE(questions(m_store->recentMistakes(kSet, 10)),
             (QStringList{QStringLiteral("e"), QStringLiteral("d"), QStringLiteral("b")}));
    QCOMPARE(questions(m_store->recentMistakes(kSet, 1)), QStringList{QStringLiteral("e")});

    // Answered right since: no longer a mistake to practise.
    m_clock.advanceHours(1);
    m_store->recordAnswer(key(QStringLiteral("e")), true, 10);
    QCOMPARE(questions(m_store->recentMistakes(kSet, 10)), (QStringList{QStringLiteral("d"), QStringLiteral("b")}));
    QVERIFY(m_store->recentMistakes(kOtherSet, 10).isEmpty());
}

void TestReviewStore::dueCountsPerDayForTwoWeeks()
{
    // Local 23:30: wrong answers fall due tomorrow 23:30, right ones in three
    // days; the day boundaries are local midnights (UTC+2), which UTC days
    // (21:30) would not split the same way once the clock moves.
    m_clock.setLocal(kToday, QTime(23, 30));
    m_store->recordAnswer(key(QStringLiteral("w1")), false, 10);
    m_store->recordAnswer(key(QStringLiteral("w2")), false, 10);
    m_store->recordAnswer(key(QStringLiteral("r1")), true, 10);
    m_store->recordAnswer(key(QStringLiteral("x"), QStringLiteral("l1"), 0, kOtherSet), true, 10);

    // Index 0 is today's local date: the wrong answers are due on index 1 and the right one on
    // index 3; the other set does not count.
    QList<int> expected(14, 0);
    expected[1] = 2;
    expected[3] = 1;
    QCOMPARE(m_store->dueCountsPerDay(kSet), expected);

    // 00:30 local on the next day: still the same due dates, one day closer.
    m_clock.advanceHours(1);
    QList<int> next(14, 0);
    next[0] = 2;
    next[2] = 1;
    QCOMPARE(m_store->dueCountsPerDay(kSet), next);

    // A week later everything is overdue and counts for today.
    m_clock.advanceDays(7);
    QList<int> later(14, 0);
    later[0] = 3;
    QCOMPARE(m_store->dueCountsPerDay(kSet), later);
    // The optional second argument sets the number of days returned.
    QCOMPARE(m_store->dueCountsPerDay(kSet, 3), (QList<int>{3, 0, 0}));
}

void TestReviewStore::answersPerDayAndAccuracy()
{
    // Two answers 29 days ago (the first day shown), one 31 days ago (not
    // shown), three today, one in the other set.
    m_clock.setLocal(kToday.addDays(-31), QTime(12, 0));
    m_store->recordAnswer(key(QStringLiteral("old")), true, 10);
    m_clock.setLocal(kToday.addDays(-29), QTime(0, 10));
    m_store->recordAnswer(key(QStringLiteral("a")), true, 10);
    m_clock.setLocal(kToday.addDays(-29), QTime(23, 50));
    m_store->recordAnswer(key(QStringLiteral("b")), false, 10);
    m_clock.setLocal(kToday, QTime(0, 5));
    m_store->recordAnswer(key(QStringLiteral("a")), true, 10);
    m_store->recordAnswer(key(QStringLiteral("b")), true, 10);
    m_store->recordAnswer(key(QStringLiteral("c")), false, 10);
    m_store->recordAnswer(key(QStringLiteral("x"), QStringLiteral("l1"), 0, kOtherSet), true, 10);
    m_clock.setLocal(kToday, QTime(20, 0));

    // 30 days by default, oldest first, with the last entry today.
    const QList<ReviewDay> days = m_store->answersPerDay(kSet);
    QCOMPARE(days.size(), 30);
    QCOMPARE(days.first().date, kToday.addDays(-29));
    QCOMPARE(days.last().date, kToday);
    for (qsizetype i = 0; i < days.size(); ++i) {
        QCOMPARE(days.at(i).date, kToday.addDays(-29 + i));
        if (i == 0) {
            QCOMPARE(days.at(i).answers, 2);
            QCOMPARE(days.at(i).correct, 1);
        } else if (i == 29) {
            QCOMPARE(days.at(i).answers, 3);
            QCOMPARE(days.at(i).correct, 2);
        } else {
            QCOMPARE(days.at(i).answers, 0);
        }
    }

    const ReviewAccuracy accuracy = m_store->accuracy(kSet);
    // Six answers in the main set, four of them right: "old", "a" twice and the second "b".
    QCOMPARE(accuracy.answers, 6);
    QCOMPARE(accuracy.correct, 4);
    QCOMPARE(accuracy.share(), 4.0 / 6.0);
    // Counting only from today's local midnight leaves the three answers of today.
    const ReviewAccuracy today = m_store->accuracy(kSet, QDateTime(kToday, QTime(0, 0), m_clock.timeZone()));
    QCOMPARE(today.answers, 3);
    QCOMPARE(today.correct, 2);
    // A set with no answers has share 0, not a division by zero.
    QCOMPARE(m_store->accuracy(QStringLiteral("/nothing")).share(), 0.0);
}

void TestReviewStore::streak_data()
{
    QTest::addColumn<QList<int>>("daysAgo");
    QTest::addColumn<int>("streak");
    // Days ago of each answer: the streak counts consecutive practised days back from today, or
    // from yesterday if there is no answer yet today; a day with no answer ends it.
    QTest::newRow("never") << QList<int>{} << 0;
    QTest::newRow("today only") << QList<int>{0} << 1;
    QTest::newRow("three days in a row") << QList<int>{2, 1, 0} << 3;
    QTest::newRow("several answers a day") << QList<int>{1, 1, 0, 0, 0} << 2;
    QTest::newRow("not yet today") << QList<int>{2, 1} << 2;
    QTest::newRow("a day missed") << QList<int>{3, 2, 0} << 1;
    QTest::newRow("broken two days ago") << QList<int>{3, 2} << 0;
}

void TestReviewStore::streak()
{
    QFETCH(QList<int>, daysAgo);
    QFETCH(int, streak);
    int n = 0;
    for (const int ago : daysAgo) {
        m_clock.setLocal(kToday.addDays(-ago), QTime(9, 0));
        // Each answer is a new item; the streak depends only on when the answers were logged.
        m_store->recordAnswer(key(QStringLiteral("q%1").arg(n++)), true, 10);
    }
    m_clock.setLocal(kToday, QTime(21, 0));
    QCOMPARE(m_store->currentStreak(kSet), streak);
    QCOMPARE(m_store->currentStreak(kOtherSet), 0);
}

void TestReviewStore::streakFollowsTheLocalDay()
{
    // 23:30 UTC and 00:30 UTC are 01:30 and 02:30 of one local day (UTC+2):
    // one day practised, not two.
    m_clock.set(QDateTime(kToday.addDays(-1), QTime(23, 30), Qt::UTC));
    m_store->recordAnswer(key(QStringLiteral("a")), true, 10);
    m_clock.set(QDateTime(kToday, QTime(0, 30), Qt::UTC));
    m_store->recordAnswer(key(QStringLiteral("b")), true, 10);
    QCOMPARE(m_store->currentStreak(kSet), 1);
    // 22:30 local the day before.
    m_clock.set(QDateTime(kToday.addDays(-1), QTime(20, 30), Qt::UTC));
    m_store->recordAnswer(key(QStringLiteral("c")), true, 10);
    m_clock.setLocal(kToday, QTime(12, 0));
    QCOMPARE(m_store->currentStreak(kSet), 2);
}

void TestReviewStore::localDaysFollowDaylightSaving()
{
    // Without time zone data the test is skipped rather than failed.
    const QTimeZone berlin("Europe/Berlin");
    if (!berlin.isValid())
        QSKIP("no time zone data for Europe/Berlin");
    m_clock.setZone(berlin);
    // 29 March 2026 has 23 hours in Berlin: 00:30 on the 30th is 22:30 UTC on
    // the 29th, one day after an answer at 00:30 on the 29th.
    const QDate shortDay(2026, 3, 29);
    m_clock.setLocal(shortDay, QTime(0, 30));
    m_store->recordAnswer(key(QStringLiteral("a")), true, 10);
    m_clock.setLocal(shortDay.addDays(1), QTime(0, 30));
    m_store->recordAnswer(key(QStringLiteral("b")), false, 10);
    m_clock.setLocal(shortDay.addDays(1), QTime(12, 0));

    // The three days end on the day after the short day, so index 1 is the short day itself.
    const QList<ReviewDay> days = m_store->answersPerDay(kSet, 3);
    QCOMPARE(days.size(), 3);
    QCOMPARE(days.at(1).date, shortDay);
    QCOMPARE(days.at(1).answers, 1);
    QCOMPARE(days.at(1).correct, 1);
    QCOMPARE(days.at(2).answers, 1);
    QCOMPARE(days.at(2).correct, 0);
    // Two local dates in a row make a streak of 2, though less than 48 hours cover them.
    QCOMPARE(m_store->currentStreak(kSet), 2);
    // "b" was wrong at 00:30 on the 30th: due one day later, on the 31st.
    QCOMPARE(m_store->dueCountsPerDay(kSet, 3), (QList<int>{0, 1, 1}));
}

void TestReviewStore::masteryPerLesson()
{
    m_store->recordAnswer(key(QStringLiteral("a"), QStringLiteral("l1")), true, 10);
    m_store->recordAnswer(key(QStringLiteral("b"), QStringLiteral("l1")), false, 10);
    m_store->recordAnswer(key(QStringLiteral("c"), QStringLiteral("l2")), true, 10);
    m_store->recordAnswer(key(QStringLiteral("d"), QStringLiteral("l2")), true, 10);
    m_store->recordAnswer(key(QStringLiteral("e"), QStringLiteral("l1"), 0, kOtherSet), true, 10);

    // Lessons come in order, "l1" first; a right answer counts as mastered and a wrong one does
    // not; the other set's lesson is left out.
    QList<LessonMastery> mastery = m_store->lessonMastery(kSet);
    QCOMPARE(mastery.size(), 2);
    QCOMPARE(mastery.at(0).lessonId, QStringLiteral("l1"));
    QCOMPARE(mastery.at(0).items, 2);
    QCOMPARE(mastery.at(0).mastered, 1);
    QCOMPARE(mastery.at(0).share(), 0.5);
    QCOMPARE(mastery.at(1).lessonId, QStringLiteral("l2"));
    QCOMPARE(mastery.at(1).mastered, 2);

    // A right answer stays mastered until its chance of recall falls below
    // 0.9: for a first "good" that is after its stability, 3.173 days.
    m_clock.advanceDays(3);
    QCOMPARE(m_store->lessonMastery(kSet).at(1).mastered, 2);
    m_clock.advanceDays(1);
    mastery = m_store->lessonMastery(kSet);
    QCOMPARE(mastery.at(0).mastered, 0);
    QCOMPARE(mastery.at(1).mastered, 0);
    QCOMPARE(mastery.at(1).items, 2);
}

// This checks that a store reopened without the mastery column still reports mastery from its
// data.
void TestReviewStore::masteryOfAStoreMadeBeforeItsColumn()
{
    m_store->recordAnswer(key(QStringLiteral("a"), QStringLiteral("l1")), true, 10);
    m_store->recordAnswer(key(QStringLiteral("b"), QStringLiteral("l1")), false, 10);
    m_store.reset();
    // The file as a store without the mastery column left it.
    rawExec(storePath(), QStringLiteral("DROP INDEX review_items_mastery"));
    rawExec(storePath(), QStringLiteral("ALTER TABLE review_items DROP COLUMN mastered_until"));
    reopen();
    QList<LessonMastery> mastery = m_store->lessonMastery(kSet);
    QCOMPARE(mastery.size(), 1);
    QCOMPARE(mastery.at(0).items, 2);
    QCOMPARE(mastery.at(0).mastered, 1);
    m_clock.advanceDays(4);
    // Four days later the right answer's recall chance is below 0.9, as in masteryPerLesson.
    QCOMPARE(m_store->lessonMastery(kSet).at(0).mastered, 0);
}

void TestReviewStore::forgettingALessonSetKeepsTheOthers()
{
    m_store->recordAnswer(key(QStringLiteral("a")), false, 10);
    m_store->recordAnswer(key(QStringLiteral("b")), true, 10);
    m_store->recordAnswer(key(QStringLiteral("a"), QStringLiteral("l1"), 0, kOtherSet), false, 10);
    // This must remove the set's items and its log, and nothing of the other set.
    m_store->forgetLessonSet(kSet);
    QCOMPARE(m_store->itemCount(kSet), 0);
    QCOMPARE(m_store->accuracy(kSet).answers, 0);
    QCOMPARE(m_store->currentStreak(kSet), 0);
    QVERIFY(m_store->recentMistakes(kSet, 10).isEmpty());
    QCOMPARE(m_store->itemCount(kOtherSet), 1);
    QCOMPARE(m_store->accuracy(kOtherSet).answers, 1);

    // A new answer starts the item afresh.
    const ReviewItem fresh = m_store->recordAnswer(key(QStringLiteral("a")), true, 10);
    QCOMPARE(fresh.memory.reps, 1);
}

void TestReviewStore::keepOnlyDropsRemovedQuestions()
{
    m_store->recordAnswer(key(QStringLiteral("a")), false, 10);
    m_store->recordAnswer(key(QStringLiteral("b")), true, 10);
    m_store->recordAnswer(key(QStringLiteral("m"), QStringLiteral("l2"), 1, kSet, QStringLiteral("perro")), true, 10);
    m_store->recordAnswer(key(QStringLiteral("m"), QStringLiteral("l2"), 1, kSet, QStringLiteral("gato")), true, 10);
    m_store->recordAnswer(key(QStringLiteral("a"), QStringLiteral("l1"), 0, kOtherSet), true, 10);

    // The kept keys must match exactly: "b" and the "perro" part are dropped, the count returned
    // is 2, and their log entries go with them.
    const int dropped = m_store->keepOnly(
        kSet, {key(QStringLiteral("a")), key(QStringLiteral("m"), QStringLiteral("l2"), 1, kSet, QStringLiteral("gato"))});
    QCOMPARE(dropped, 2);
    QCOMPARE(m_store->itemCount(kSet), 2);
    QVERIFY(m_store->item(key(QStringLiteral("a"))));
    QVERIFY(!m_store->item(key(QStringLiteral("b"))));
    QVERIFY(!m_store->item(key(QStringLiteral("m"), QStringLiteral("l2"), 1, kSet, QStringLiteral("perro"))));
    QCOMPARE(m_store->accuracy(kSet).answers, 2);
    // The other set keeps its "a" although the same question was not in the kept list there.
    QCOMPARE(m_store->itemCount(kOtherSet), 1);
}

void TestReviewStore::failedRecordingLeavesNothingBehind()
{
    m_store.reset();
    // The log is rebuilt with a CHECK that refuses durations of 100 ms or more.
    rawExec(storePath(), QStringLiteral("DROP TABLE review_log"));
    rawExec(storePath(), QStringLiteral("CREATE TABLE review_log (id INTEGER PRIMARY KEY, item_id INTEGER NOT NULL,"
                                        " lesson_set TEXT NOT NULL, reviewed_at INTEGER NOT NULL, correct INTEGER NOT NULL,"
                                        " rating INTEGER NOT NULL, duration_ms INTEGER NOT NULL CHECK (duration_ms < 100))"));
    reopen();
    // The log refuses this answer: the item must not be created either.
    QVERIFY_THROWS_EXCEPTION(Failure, m_store->recordAnswer(key(QStringLiteral("q")), true, 5000));
    QVERIFY(!m_store->item(key(QStringLiteral("q"))));
    QCOMPARE(m_store->itemCount(kSet), 0);
    // And the store goes on working.
    m_store->recordAnswer(key(QStringLiteral("q")), true, 50);
    QCOMPARE(m_store->itemCount(kSet), 1);
}

void TestReviewStore::lessonSetIdentity()
{
    // No folder and an empty path give the same identity; a trailing slash and "." or ".." parts
    // do not change a folder's identity.
    QCOMPARE(ReviewItemKey::lessonSetIdentity(std::nullopt), ReviewItemKey::lessonSetIdentity(QString()));
    const QString folder = m_dir->filePath(QStringLiteral("sets/spanish"));
    QCOMPARE(ReviewItemKey::lessonSetIdentity(folder + QStringLiteral("/")),
             ReviewItemKey::lessonSetIdentity(m_dir->filePath(QStringLiteral("sets/./other/../spanish"))));
    QVERIFY(ReviewItemKey::lessonSetIdentity(folder) != ReviewItemKey::lessonSetIdentity(std::nullopt));
}

// Builds main with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestReviewStore)
#include "tst_review_store.moc"
