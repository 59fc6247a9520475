// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/lesson_progress.h"
#include "services/storage_service.h"

#include <QTemporaryDir>
#include <QTest>

// The lock chain and the points of the lesson list, over a real store.
class TestLessonProgress : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lockChain_data();
    void lockChain();
    void pointsAndXp();
    void resetAllScoresLocksAgain();

private:
    // A lesson of `exercises` fill exercises with two answered questions each.
    static LessonPtr lesson(const QString &id, int exercises, bool exam = false);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StorageService> m_store;
};

// Each exercise holds two copies of the same question, each with the answer text "a".
LessonPtr TestLessonProgress::lesson(const QString &id, int exercises, bool exam)
{
    auto l = std::make_shared<Lesson>();
    l->lessonId = id;
    l->isExam = exam;
    for (int i = 0; i < exercises; ++i) {
        Exercise e;
        Question q;
        q.answerText = QStringLiteral("a");
        e.questions = {q, q};
        l->exercises.append(e);
    }
    return l;
}

void TestLessonProgress::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The store's database file lives in the per-test temporary folder, and init() must run before
    // it is used.
    m_store = std::make_unique<StorageService>(m_dir->filePath(QStringLiteral("prefs.sqlite")));
    m_store->init();
}

// The store is released before the folder, so the database is closed before its folder is removed.
void TestLessonProgress::cleanup()
{
    m_store.reset();
    m_dir.reset();
}

// Lessons a, exam x, b, c (a, b, c of two exercises worth 2 each). Each step
// is "lesson:index=score" as the exercise screens store it, or
// "lesson:index-" for opening an exercise (the lesson page removes its score).
void TestLessonProgress::lockChain_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("locked");
    QTest::newRow("nothing stored") << QStringList{} << QStringList{"b", "c"};
    QTest::newRow("first complete") << QStringList{"a:0=2", "a:1=2"} << QStringList{"c"};
    QTest::newRow("first part-way") << QStringList{"a:0=2", "a:1=1"} << QStringList{"b", "c"};
    // Opening an exercise clears its current score but not its best, so b stays unlocked.
    QTest::newRow("mastered, then only opened")
        << QStringList{"a:0=2", "a:1=2", "a:0-", "a:0=0"} << QStringList{"c"};
    QTest::newRow("mastered, then opened and answered worse")
        << QStringList{"a:0=2", "a:1=2", "a:0-", "a:0=0", "a:0=1"} << QStringList{"c"};
    // The best score counts across visits: after a reset, exercise 1 of lesson a reaches 2,
    // completing a.
    QTest::newRow("best reached over two visits")
        << QStringList{"a:0=2", "a:1=1", "a:1-", "a:1=0", "a:1=1", "a:1=2"} << QStringList{"c"};
    // The exam x has no scores and yet does not lock b; c unlocks once b is complete.
    QTest::newRow("the exam is skipped over") << QStringList{"a:0=2", "a:1=2", "b:0=2", "b:1=2"} << QStringList{};
    // A score of 3 against a total of 2 does not count as complete.
    QTest::newRow("above the total (questions removed) is not complete")
        << QStringList{"a:0=2", "a:1=3"} << QStringList{"b", "c"};
}

void TestLessonProgress::lockChain()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, locked);
    const QList<LessonPtr> lessons{lesson("a", 2), lesson("x", 1, true), lesson("b", 2), lesson("c", 2)};
    for (const QString &step : steps) {
        // For example, "a:0=2" gives the id "a" and the rest "0=2"; "a:0-" gives the rest "0-",
        // which resets exercise 0.
        const QString id = step.section(QLatin1Char(':'), 0, 0);
        const QString rest = step.section(QLatin1Char(':'), 1);
        if (rest.endsWith(QLatin1Char('-'))) {
            m_store->resetExerciseScore(id, rest.chopped(1).toInt());
        } else {
            m_store->setExerciseScore(id, rest.section(QLatin1Char('='), 0, 0).toInt(),
                                      rest.section(QLatin1Char('='), 1).toInt());
        }
    }
    const LessonProgress::Summary summary = LessonProgress::compute(lessons, *m_store);
    QStringList actual;
    // Locked ids are collected in list order, so the comparison also checks the order.
    for (qsizetype i = 0; i < lessons.size(); ++i) {
        if (summary.lessons.at(i).locked)
            actual << lessons.at(i)->lessonId;
    }
    QCOMPARE(actual, locked);
}

void TestLessonProgress::pointsAndXp()
{
    const QList<LessonPtr> lessons{lesson("a", 2), lesson("x", 1, true), lesson("b", 1)};
    m_store->setExerciseScore("a", 0, 2);
    m_store->setExerciseScore("a", 1, 2);
    m_store->resetExerciseScore("a", 1); // opened again: the points shown follow the current score
    m_store->setExerciseScore("x", 0, 1);
    m_store->updateLessonXp("x", 5);
    m_store->updateLessonXp("b", 2);
    const LessonProgress::Summary summary = LessonProgress::compute(lessons, *m_store);
    // Lesson a scores 2 now, since exercise 1 was reset to 0; the exam's point is excluded and b
    // has none.
    QCOMPARE(summary.earned, 2);
    // The possible points are 4 from a plus 2 from b.
    QCOMPARE(summary.possible, 6); // exams add nothing
    QCOMPARE(summary.totalXp, 7);  // but their XP counts
    QCOMPARE(summary.lessons.at(0).sum, 2);
    // The best sum keeps the 2 that exercise 1 had before its reset.
    QCOMPARE(summary.lessons.at(0).bestSum, 4);
    QCOMPARE(summary.lessons.at(1).sum, 1); // the exam's tile still shows its sum
    QVERIFY(!summary.lessons.at(1).locked);
    QVERIFY(!summary.lessons.at(2).locked);
}

void TestLessonProgress::resetAllScoresLocksAgain()
{
    const QList<LessonPtr> lessons{lesson("a", 1), lesson("b", 1)};
    m_store->setExerciseScore("a", 0, 2);
    m_store->resetExerciseScore("a", 0);
    // The reset keeps a's best score, so b stays unlocked.
    QVERIFY(!LessonProgress::compute(lessons, *m_store).lessons.at(1).locked);
    // resetAllScores clears the best scores too, so b locks again.
    m_store->resetAllScores();
    QCOMPARE(m_store->getBestExerciseScore("a", 0), 0);
    QVERIFY(LessonProgress::compute(lessons, *m_store).lessons.at(1).locked);
}

QTEST_GUILESS_MAIN(TestLessonProgress)
#include "tst_lesson_progress.moc"
