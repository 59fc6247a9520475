// SPDX-License-Identifier: GPL-3.0-or-later
// wordmere_bench_review [--items N] [--reviews N] [--runs N]
//
// Review with a long history, in ms (median and worst of --runs): a store in
// the temporary folder holding --items review items (default 100,000: 1,000
// lessons of 10 exercises of 10 questions) and --reviews logged answers
// (default 1,000,000, spread over the last year, every day practised):
//   due       counting the items due now (the lesson list's button);
//   query     the due items of one session (20), mistakes first, and the
//             questions they stand for found in the lessons;
//   open      the same, then the review screen built, laid out and painted;
//   record    one answer recorded (ReviewStore::recordAnswer: the item
//             rescheduled and the answer logged, one transaction);
//   stats     the statistics screen's queries (accuracy, streak, answers per
//             day for 30 days, due per day for 14 days, mastery per lesson),
//             then each part on its own;
//   screen    the statistics screen's refresh: those queries and its widgets.
//   tidy      the tidying on each load of the set (review::tidyOnLoad): the
//             keys of every question and their fingerprint; "tidy 1st" also
//             checks every item against them, as a changed set does;
//   floor     for comparison: counting every item of the set from its index.
// Filling the store is not timed. Runs offscreen unless QT_QPA_PLATFORM says
// otherwise.

#include "bench_support.h"
#include "providers/exam_provider.h"
#include "screens/app_context.h"
#include "screens/exercise_screen.h"
#include "screens/statistics_screen.h"
#include "services/error_log_service.h"
#include "services/localization_service.h"
#include "services/review_steps.h"
#include "services/review_store.h"
#include "services/storage_service.h"
#include "utils/asset_bundle.h"
#include "utils/timer_source.h"
#include "widgets/app_shell.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::elapsedMs;
using bench::report;

constexpr int kExercises = 10;
constexpr int kQuestions = 10;
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

void settle(QWidget *widget)
{
    QCoreApplication::processEvents();
    widget->repaint();
}

// A fixed "now", so that every run of the tool sees the same history.
class FixedClock final : public ReviewClock
{
public:
    QDateTime time = QDateTime(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc());
    QDateTime now() const override { return time; }
    QTimeZone timeZone() const override { return QTimeZone::utc(); }
};

void check(QSqlQuery &query, bool ok)
{
    if (!ok) {
        std::fprintf(stderr, "fill failed: %s\n", qPrintable(query.lastError().text()));
        std::exit(1);
    }
}

// Writes the history straight into the store's tables, in one transaction:
// recording a million answers one by one would take the time of the run.
void fill(const QString &path, const QString &set, const QList<LessonPtr> &lessons, int items, int reviews,
          const QDateTime &now)
{
    QRandomGenerator random(7);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery query(db);
        check(query, query.exec(QStringLiteral("BEGIN")));
        check(query, query.prepare(QStringLiteral(
                         "INSERT INTO review_items (id, lesson_set, lesson_id, exercise_index, question, part, state,"
                         " step, stability, difficulty, last_review, due, reps, lapses, last_correct, last_wrong,"
                         " mastered_until) VALUES (?, ?, ?, ?, ?, '', 2, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?)")));
        const qint64 nowMs = now.toMSecsSinceEpoch();
        const double msPerStability = ReviewScheduler().daysUntilDesiredRetention(1.0) * double(kDayMs);
        int id = 0;
        for (const LessonPtr &lesson : lessons) {
            for (int e = 0; e < lesson->exercises.size() && id < items; ++e) {
                for (const Question &q : lesson->exercises.at(e).questions) {
                    if (id >= items)
                        break;
                    const bool correct = random.bounded(100) < 80;
                    const double stability = 1.0 + random.bounded(100.0);
                    const qint64 last = nowMs - qint64(random.bounded(60.0) * kDayMs);
                    const qint64 due = nowMs + qint64((random.bounded(90.0) - 30.0) * kDayMs);
                    query.bindValue(0, ++id);
                    query.bindValue(1, set);
                    query.bindValue(2, lesson->lessonId);
                    query.bindValue(3, e);
                    query.bindValue(4, q.question);
                    query.bindValue(5, stability);
                    query.bindValue(6, 1.0 + random.bounded(9.0));
                    query.bindValue(7, last);
                    query.bindValue(8, due);
                    query.bindValue(9, 1 + random.bounded(10));
                    query.bindValue(10, random.bounded(3));
                    query.bindValue(11, correct ? 1 : 0);
                    query.bindValue(12, correct ? QVariant() : QVariant(last));
                    query.bindValue(13, correct ? QVariant(last + qint64(stability * msPerStability)) : QVariant());
                    check(query, query.exec());
                }
            }
        }
        check(query, query.prepare(QStringLiteral("INSERT INTO review_log (item_id, lesson_set, reviewed_at, correct,"
                                                  " rating, duration_ms) VALUES (?, ?, ?, ?, ?, ?)")));
        qint64 right = 0;
        for (int i = 0; i < reviews; ++i) {
            const bool correct = random.bounded(100) < 85;
            right += correct ? 1 : 0;
            query.bindValue(0, 1 + random.bounded(std::max(1, id)));
            query.bindValue(1, set);
            // Every day of the year has answers, today too: the longest streak.
            query.bindValue(2, nowMs - qint64(i % 365) * kDayMs - random.bounded(int(kDayMs / 2)));
            query.bindValue(3, correct ? 1 : 0);
            query.bindValue(4, correct ? 3 : 1);
            query.bindValue(5, 500 + random.bounded(10000));
            check(query, query.exec());
        }
        check(query, query.prepare(QStringLiteral("INSERT INTO review_totals (lesson_set, answers, correct)"
                                                  " VALUES (?, ?, ?)")));
        query.bindValue(0, set);
        query.bindValue(1, reviews);
        query.bindValue(2, right);
        check(query, query.exec());
        check(query, query.exec(QStringLiteral("COMMIT")));
        check(query, query.exec(QStringLiteral("ANALYZE")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int items = 100000;
    int reviews = 1000000;
    int runs = 30;
    bench::readIntOptions(app.arguments(), {{"--items", &items, 1}, {"--reviews", &reviews, 0}, {"--runs", &runs, 1}});

    bench::Services services;
    StorageService &storage = services.storage;
    ErrorLogService &errorLog = services.errorLog;
    LocalizationService &localization = services.localization;

    // The lessons the items stand for, in memory.
    QList<LessonPtr> lessons;
    const int lessonCount = (items + kExercises * kQuestions - 1) / (kExercises * kQuestions);
    for (int l = 0; l < lessonCount; ++l) {
        auto lesson = std::make_shared<Lesson>();
        lesson->lessonId = QStringLiteral("lesson-%1").arg(l, 4, 10, QLatin1Char('0'));
        lesson->lessonName = QStringLiteral("Lesson %1").arg(l);
        for (int e = 0; e < kExercises; ++e) {
            Exercise exercise;
            exercise.type = ExerciseType::Fill;
            exercise.title = QStringLiteral("Fill in the blank");
            for (int q = 0; q < kQuestions; ++q) {
                Question question;
                question.question = QStringLiteral("Lesson %1, exercise %2: sentence number %3 with a ___ in it")
                                        .arg(l)
                                        .arg(e)
                                        .arg(q);
                question.answerText = QStringLiteral("word %1").arg(q);
                exercise.questions.append(question);
            }
            lesson->exercises.append(exercise);
        }
        lessons.append(lesson);
    }

    FixedClock clock;
    const QString set = ReviewItemKey::lessonSetIdentity(std::nullopt);
    ReviewStore store(storage.databasePath(), clock);
    store.init();
    QElapsedTimer fillTimer;
    fillTimer.start();
    fill(storage.databasePath(), set, lessons, items, reviews, clock.time);
    std::printf("store: %d items, %d logged answers (filled in %.1f s)\n", store.itemCount(set), reviews,
                double(fillTimer.elapsed()) / 1000.0);

    Theme theme;
    theme.apply(false);
    AppShell shell(theme);
    shell.resize(1280, 720);
    ManualTimerSource timers;
    AppContext context{localization, storage, errorLog, shell, theme, {}, {}, {}, {}};
    context.timers = &timers;
    context.review = &store;
    shell.show();
    shell.navigator().push(new Screen);
    QCoreApplication::processEvents();

    // The floor the queries are compared with: the index-only count of every
    // item of the set, on a connection of its own.
    QSqlDatabase floorDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
    floorDb.setDatabaseName(storage.databasePath());
    floorDb.open();
    std::vector<double> floorMs;
    std::vector<double> dueMs, queryMs, openMs, recordMs, statsMs, screenMs;
    // The parts of stats: accuracy and streak, answers per day, due per day, mastery.
    std::vector<double> streakMs, perDayMs, dueDaysMs, masteryMs;
    int due = 0;
    int steps = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        {
            QSqlQuery count(floorDb);
            count.prepare(QStringLiteral("SELECT count(*) FROM review_items WHERE lesson_set = ?"));
            count.bindValue(0, set);
            count.exec();
            count.next();
        }
        floorMs.push_back(elapsedMs(timer));

        timer.restart();
        due = store.dueCount(set, clock.now());
        dueMs.push_back(elapsedMs(timer));

        timer.restart();
        QList<review::Step> found = review::stepsFor(lessons, store.dueItems(set, clock.now(), store.sessionSize()));
        queryMs.push_back(elapsedMs(timer));
        steps = int(found.size());

        timer.restart();
        found = review::stepsFor(lessons, store.dueItems(set, clock.now(), store.sessionSize()));
        ExerciseScreen *screen = ExerciseScreen::makeReview(context, found, QStringLiteral("Review"));
        shell.navigator().push(screen);
        settle(&shell);
        openMs.push_back(elapsedMs(timer));
        shell.navigator().pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        timer.restart();
        QElapsedTimer part;
        part.start();
        store.accuracy(set);
        store.currentStreak(set);
        streakMs.push_back(elapsedMs(part));
        part.restart();
        store.answersPerDay(set, 30);
        perDayMs.push_back(elapsedMs(part));
        part.restart();
        store.dueCountsPerDay(set, 14);
        dueDaysMs.push_back(elapsedMs(part));
        part.restart();
        store.lessonMastery(set);
        masteryMs.push_back(elapsedMs(part));
        statsMs.push_back(elapsedMs(timer));

        auto *statistics = new StatisticsScreen(context);
        shell.navigator().push(statistics);
        settle(&shell);
        timer.restart();
        statistics->refresh();
        screenMs.push_back(elapsedMs(timer));
        shell.navigator().pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The tidying on each load of the set: the first load checks every item
    // against the lessons' keys (nothing to drop here), the later ones find
    // the keys unchanged.
    std::vector<double> firstTidyMs, tidyMs;
    for (int run = 0; run < std::max(1, runs / 5); ++run) {
        store.setCheckedKeys(set, 0);
        QElapsedTimer timer;
        timer.start();
        review::tidyOnLoad(store, set, QStringLiteral("en"), lessons);
        firstTidyMs.push_back(elapsedMs(timer));
        timer.restart();
        review::tidyOnLoad(store, set, QStringLiteral("en"), lessons);
        tidyMs.push_back(elapsedMs(timer));
    }
    QRandomGenerator random(11);
    for (int run = 0; run < runs * 10; ++run) {
        const LessonPtr &lesson = lessons.at(random.bounded(int(lessons.size())));
        const int e = random.bounded(kExercises);
        const Question &q = lesson->exercises.at(e).questions.at(random.bounded(kQuestions));
        QElapsedTimer timer;
        timer.start();
        store.recordAnswer(ReviewItemKey{set, lesson->lessonId, e, q.question, QString()}, random.bounded(2) == 0,
                           1500);
        recordMs.push_back(elapsedMs(timer));
    }
    std::printf("due now: %d; a session: %d questions\n", due, steps);
    report("floor", floorMs);
    report("due", dueMs);
    report("query", queryMs);
    report("open", openMs);
    report("record", recordMs);
    report("stats", statsMs);
    report(" streak", streakMs);
    report(" per day", perDayMs);
    report(" due 14", dueDaysMs);
    report(" mastery", masteryMs);
    report("screen", screenMs);
    report("tidy 1st", firstTidyMs);
    report("tidy", tidyMs);
    return 0;
}
