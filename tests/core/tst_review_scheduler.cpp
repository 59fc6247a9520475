// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/review_scheduler.h"

#include <QTest>

#include <cmath>

// The reference values come from the published FSRS-5 scheduler of the
// open-spaced-repetition project (py-fsrs, tests/test_fsrs.py, with the
// FSRS-5 default weights): its review sequence test (fuzz off, learning steps
// of 1 and 10 minutes, a relearning step of 10 minutes) and its memory-state
// test. The initial stabilities are the published weights w0 to w3; the
// initial difficulties follow from D0(G) = w4 - e^(w5 (G-1)) + 1 with them.

using Rating = ReviewScheduler::Rating;
using State = ReviewScheduler::State;

// Rating can only be used as an addColumn or QFETCH type once it is a declared metatype.
Q_DECLARE_METATYPE(ReviewScheduler::Rating)

namespace {

// The start is in UTC, so due times and day counts do not depend on the machine's local time zone.
const QDateTime kStart(QDate(2022, 11, 29), QTime(12, 30), Qt::UTC);

// Default parameters plus learning steps of 60 and 600 seconds and one relearning step of 600
// seconds. Tests that use a plain ReviewScheduler expect a first answer to go straight to Review.
ReviewScheduler::Parameters withPublishedSteps()
{
    ReviewScheduler::Parameters parameters;
    parameters.learningStepsSeconds = {60, 600};
    parameters.relearningStepsSeconds = {600};
    return parameters;
}

// Whole days from the review to the due time, as the reference counts them.
qint64 intervalDays(const ReviewScheduler::Memory &memory)
{
    // Integer division truncates: a 10-minute step is 600000 ms, and 600000 / 86400000 is 0 days,
    // so every learning and relearning step shows as 0.
    return memory.lastReview.msecsTo(memory.due) / (24LL * 60 * 60 * 1000);
}

} // namespace

class TestReviewScheduler : public QObject
{
    Q_OBJECT

private slots:
    void initialState_data();
    void initialState();
    void publishedReviewSequence();
    void publishedMemoryState();
    void withoutStepsEveryItemIsScheduledInDays_data();
    void withoutStepsEveryItemIsScheduledInDays();
    void lapseCountsAndShortensTheInterval();
    void retrievability_data();
    void retrievability();
    void desiredRetentionChangesTheInterval_data();
    void desiredRetentionChangesTheInterval();
    void difficultyStaysWithinBounds();
    void fuzzStaysWithinItsRange_data();
    void fuzzStaysWithinItsRange();
};

// The expected stabilities equal the four initial weights and must match to 1e-9. The difficulties
// are given to four or five decimals only, hence the looser 1e-4.
void TestReviewScheduler::initialState_data()
{
    QTest::addColumn<Rating>("rating");
    QTest::addColumn<double>("stability");
    QTest::addColumn<double>("difficulty");
    QTest::newRow("again") << Rating::Again << 0.40255 << 7.1949;
    QTest::newRow("hard") << Rating::Hard << 1.18385 << 6.48831;
    QTest::newRow("good") << Rating::Good << 3.173 << 5.28243;
    QTest::newRow("easy") << Rating::Easy << 15.69105 << 3.22450;
}

void TestReviewScheduler::initialState()
{
    QFETCH(Rating, rating);
    QFETCH(double, stability);
    QFETCH(double, difficulty);
    const ReviewScheduler scheduler;
    // A default-built Memory is an item never reviewed, so this is its first review.
    const ReviewScheduler::Memory memory = scheduler.review({}, rating, kStart);
    QVERIFY2(std::abs(memory.stability - stability) < 1e-9, qPrintable(QString::number(memory.stability)));
    QVERIFY2(std::abs(memory.difficulty - difficulty) < 1e-4, qPrintable(QString::number(memory.difficulty)));
    // A first "again" counts as a repetition but not as a lapse.
    QCOMPARE(memory.reps, 1);
    QCOMPARE(memory.lapses, 0);
    QCOMPARE(memory.lastReview, kStart);
}

// Each review happens exactly at the previous due time. The first "good" stays in Learning for its
// 10-minute step (0 days). The two "again" answers move a Review item to Relearning, yet lapses
// ends at 1, so only the step out of Review counts as a lapse.
void TestReviewScheduler::publishedReviewSequence()
{
    const ReviewScheduler scheduler(withPublishedSteps());
    const QList<Rating> ratings{Rating::Good, Rating::Good, Rating::Good,  Rating::Good, Rating::Good,
                                Rating::Good, Rating::Again, Rating::Again, Rating::Good, Rating::Good,
                                Rating::Good, Rating::Good, Rating::Good};
    const QList<qint64> expected{0, 4, 14, 44, 125, 328, 0, 0, 7, 16, 34, 71, 142};
    const QList<State> expectedStates{State::Learning, State::Review, State::Review, State::Review, State::Review,
                                      State::Review, State::Relearning, State::Relearning, State::Review,
                                      State::Review, State::Review, State::Review, State::Review};
    ReviewScheduler::Memory memory;
    QDateTime at = kStart;
    QList<qint64> intervals;
    QList<State> states;
    for (const Rating rating : ratings) {
        memory = scheduler.review(memory, rating, at);
        intervals.append(intervalDays(memory));
        states.append(memory.state);
        // Reviewing on time makes the elapsed time equal to the interval just scheduled.
        at = memory.due;
    }
    QCOMPARE(intervals, expected);
    QCOMPARE(states, expectedStates);
    QCOMPARE(memory.reps, 13);
    QCOMPARE(memory.lapses, 1);
}

void TestReviewScheduler::publishedMemoryState()
{
    // Again, then good five times after 0, 0, 1, 3, 8 and 21 days, then good
    // once more: stability rounds to 49, difficulty 7.0866.
    const ReviewScheduler scheduler(withPublishedSteps());
    const QList<Rating> ratings{Rating::Again, Rating::Good, Rating::Good, Rating::Good, Rating::Good, Rating::Good};
    // gaps[i] is the wait after review i, so the final review comes 0+0+1+3+8+21 = 33 days after
    // the start.
    const QList<int> gaps{0, 0, 1, 3, 8, 21};
    ReviewScheduler::Memory memory;
    QDateTime at = kStart;
    for (qsizetype i = 0; i < ratings.size(); ++i) {
        memory = scheduler.review(memory, ratings.at(i), at);
        at = at.addDays(gaps.at(i));
    }
    memory = scheduler.review(memory, Rating::Good, at);
    // Stability is only checked to the nearest whole number; difficulty must match to 5e-5.
    QCOMPARE(std::lround(memory.stability), 49L);
    QVERIFY2(std::abs(memory.difficulty - 7.0866) < 5e-5, qPrintable(QString::number(memory.difficulty, 'f', 6)));
}

// With default parameters the first review schedules round(stability) days, and never less than
// one: "again" gives 0.40255, which rounds to 0 and is raised to 1; "easy" gives 15.69105, which
// rounds to 16.
void TestReviewScheduler::withoutStepsEveryItemIsScheduledInDays_data()
{
    QTest::addColumn<Rating>("rating");
    QTest::addColumn<qint64>("days");
    // round(w0 .. w3), at least one day.
    QTest::newRow("again") << Rating::Again << qint64(1);
    QTest::newRow("hard") << Rating::Hard << qint64(1);
    QTest::newRow("good") << Rating::Good << qint64(3);
    QTest::newRow("easy") << Rating::Easy << qint64(16);
}

void TestReviewScheduler::withoutStepsEveryItemIsScheduledInDays()
{
    QFETCH(Rating, rating);
    QFETCH(qint64, days);
    const ReviewScheduler scheduler;
    const ReviewScheduler::Memory memory = scheduler.review({}, rating, kStart);
    QCOMPARE(memory.state, State::Review);
    QCOMPARE(memory.due, kStart.addDays(days));
}

// With no relearning steps, a lapse keeps the item in Review. It must still count the lapse, lower
// stability, raise difficulty and shorten the interval to no less than one day.
void TestReviewScheduler::lapseCountsAndShortensTheInterval()
{
    const ReviewScheduler scheduler;
    ReviewScheduler::Memory memory = scheduler.review({}, Rating::Good, kStart);
    // The second on-time "good" raises stability above the first, so the lapse below starts from a
    // longer interval.
    memory = scheduler.review(memory, Rating::Good, memory.due);
    const double before = memory.stability;
    QCOMPARE(memory.lapses, 0);
    const ReviewScheduler::Memory forgotten = scheduler.review(memory, Rating::Again, memory.due);
    QCOMPARE(forgotten.lapses, 1);
    QCOMPARE(forgotten.state, State::Review);
    QVERIFY(forgotten.stability < before);
    QVERIFY(forgotten.difficulty > memory.difficulty);
    QVERIFY(intervalDays(forgotten) < intervalDays(memory));
    QVERIFY(intervalDays(forgotten) >= 1);
}

void TestReviewScheduler::retrievability_data()
{
    QTest::addColumn<double>("elapsedDays");
    QTest::addColumn<double>("stability");
    QTest::addColumn<double>("expected");
    // R = (1 + 19/81 t / S) ^ -0.5: 0.9 after S days by definition.
    QTest::newRow("at once") << 0.0 << 5.0 << 1.0;
    QTest::newRow("after S days") << 5.0 << 5.0 << 0.9;
    QTest::newRow("after 81/19 S days") << 81.0 / 19.0 * 3.0 << 3.0 << std::sqrt(0.5);
    QTest::newRow("no stability") << 1.0 << 0.0 << 0.0;
}

void TestReviewScheduler::retrievability()
{
    QFETCH(double, elapsedDays);
    QFETCH(double, stability);
    QFETCH(double, expected);
    // The static form is exact, so the tolerance is 1e-12.
    QVERIFY(std::abs(ReviewScheduler::retrievabilityAfter(elapsedDays, stability) - expected) < 1e-12);

    const ReviewScheduler scheduler;
    ReviewScheduler::Memory memory;
    // A never-reviewed Memory has retrievability 0 at any time.
    QCOMPARE(scheduler.retrievability(memory, kStart), 0.0);
    // The member form is checked only for positive stability. The elapsed time passes through
    // whole milliseconds, hence the wider 1e-6 tolerance.
    if (stability > 0.0) {
        memory.state = State::Review;
        memory.stability = stability;
        memory.lastReview = kStart;
        const QDateTime at = kStart.addMSecs(qint64(elapsedDays * 24 * 60 * 60 * 1000));
        QVERIFY(std::abs(scheduler.retrievability(memory, at) - expected) < 1e-6);
    }
}

// Worked values: at r = 0.9, r^-2 - 1 equals 19/81, so I = S; at r = 0.8, 0.5625 × 81/19 × 10 is
// about 23.98, which rounds to 24. Results are kept between 1 and 36500 days.
void TestReviewScheduler::desiredRetentionChangesTheInterval_data()
{
    QTest::addColumn<double>("retention");
    QTest::addColumn<double>("stability");
    QTest::addColumn<int>("days");
    // I = S / (19/81) (r^-2 - 1).
    QTest::newRow("0.9 gives S") << 0.9 << 10.0 << 10;
    QTest::newRow("0.8 gives 2.398 S") << 0.8 << 10.0 << 24;
    QTest::newRow("0.95 gives 0.465 S") << 0.95 << 10.0 << 5;
    QTest::newRow("at least a day") << 0.9 << 0.2 << 1;
    QTest::newRow("at most the maximum") << 0.9 << 1e6 << 36500;
}

void TestReviewScheduler::desiredRetentionChangesTheInterval()
{
    QFETCH(double, retention);
    QFETCH(double, stability);
    QFETCH(int, days);
    ReviewScheduler::Parameters parameters;
    parameters.desiredRetention = retention;
    QCOMPARE(ReviewScheduler(parameters).intervalDays(stability), days);
}

// Thirty "easy" answers must pin difficulty exactly at its floor of 1.0. Thirty "again" answers
// must keep it at most 10. Each later "again" is a lapse while the first is not, which gives 30.
void TestReviewScheduler::difficultyStaysWithinBounds()
{
    const ReviewScheduler scheduler;
    ReviewScheduler::Memory easy = scheduler.review({}, Rating::Easy, kStart);
    ReviewScheduler::Memory again = scheduler.review({}, Rating::Again, kStart);
    for (int i = 0; i < 30; ++i) {
        easy = scheduler.review(easy, Rating::Easy, easy.due);
        again = scheduler.review(again, Rating::Again, again.due);
    }
    QCOMPARE(easy.difficulty, 1.0);
    QVERIFY(again.difficulty <= 10.0);
    QVERIFY(again.difficulty > 9.5);
    QCOMPARE(again.lapses, 30);
}

// Random 0 picks the low end of the fuzz range, 0.5 leaves the interval unchanged, and 0.9999 the
// high end.
void TestReviewScheduler::fuzzStaysWithinItsRange_data()
{
    QTest::addColumn<double>("random");
    QTest::addColumn<qint64>("days");
    // Unfuzzed: 16 days after a first "easy"; the range is 16 +- 2.9 (1 +
    // 0.15 * 4.5 + 0.1 * 9): 13 to 19 days.
    QTest::newRow("lowest") << 0.0 << qint64(13);
    QTest::newRow("middle") << 0.5 << qint64(16);
    QTest::newRow("highest") << 0.9999 << qint64(19);
}

void TestReviewScheduler::fuzzStaysWithinItsRange()
{
    QFETCH(double, random);
    QFETCH(qint64, days);
    ReviewScheduler::Parameters parameters;
    parameters.fuzz = true;
    // Replacing the random source makes the fuzzed due time predictable.
    parameters.random = [random] { return random; };
    const ReviewScheduler::Memory memory = ReviewScheduler(parameters).review({}, Rating::Easy, kStart);
    QCOMPARE(memory.due, kStart.addDays(days));
    // Fuzz is off by default: the same first "easy" gives exactly the unfuzzed 16 days.
    QCOMPARE(ReviewScheduler().review({}, Rating::Easy, kStart).due, kStart.addDays(16));
}

// Runs the tests without creating any application object.
QTEST_APPLESS_MAIN(TestReviewScheduler)
#include "tst_review_scheduler.moc"
