// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/exam_provider.h"
#include "screens/exercise_screen.h"
#include "screens/exercises/match_exercise.h"
#include "screens/lesson_details_screen.h"
#include "screens/lesson_list_model.h"
#include "screens/lesson_list_screen.h"
#include "screens/settings_screen.h"
#include "screens/statistics_screen.h"
#include "screens/table_exercise_setup_screen.h"
#include "services/exercise_session.h"
#include "services/review_store.h"
#include "utils/timer_source.h"
#include "widgets/app_bar.h"
#include "widgets/bar_chart.h"
#include "widgets/drawer.h"
#include "widgets/drawer_items.h"
#include "widgets/exercise_squares.h"
#include "world_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// The learner's clock, set by the test; days end at midnight UTC.
class SetClock final : public ReviewClock
{
public:
    // The fixed starting instant, nine in the morning UTC; tests move it only by assigning `time`,
    // with addSecs or addDays, to age review items or to time an answer.
    QDateTime time = QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());
    // Returns the last assigned value, so no time passes between calls unless the test moves it.
    QDateTime now() const override { return time; }
    // A fixed UTC zone puts every day boundary, for due counts, streaks and the "today" bar, at
    // UTC midnight on any machine running the test.
    QTimeZone timeZone() const override { return QTimeZone::utc(); }
};

// The interface strings written as en/ui.json; "Reset" here is the label the reset test presses in
// the confirmation dialog.
const QByteArray kUi = R"({"teaching":"ru","check_button":"Check","check_answer_button":"Check answer",)"
                       R"("next_question_button":"Next","feedback_correct":"Correct!","correct_answer_prefix":"Answer: ",)"
                       R"("reset_scores_confirm_confirm":"Reset","unload_lessons_confirm_dialog_cancel":"Cancel",)"
                       R"("score_display":"Score:"})";

// Lesson one: two fill-in questions, then one multiple-choice question.
// Lesson two comes after it in the unlock chain.
const QByteArray kLessonOne =
    R"({"lesson_id":"l1","lesson_name":"Numbers","sort_order":1,"exercises":[)"
    R"({"type":"fill","questions":[{"question":"one","hidden_answer":"odin"},{"question":"two","hidden_answer":"dva"}]},)"
    R"({"type":"options","questions":[{"question":"three","hidden_answer":"tri","choices":["tri","chetyre"]}]}]})";
// Lesson two holds one fill-in question and gives the list its second row, so a row count of 2
// marks this set and a count of 1 marks the other set, which holds lesson one alone.
const QByteArray kLessonTwo =
    R"({"lesson_id":"l2","lesson_name":"Animals","sort_order":2,"exercises":[)"
    R"({"type":"fill","questions":[{"question":"dog","hidden_answer":"sobaka"}]}]})";

} // namespace

// Scheduled review as a learner meets it: answers in lessons become review
// items, the lesson list offers the due ones, a review reschedules them and
// leaves every score alone, and the statistics show the history.
class TestReview : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;
    // Manual timers run their delays only on advance(), so the pause after each answer passes
    // exactly when a helper calls advance(800).
    ManualTimerSource timers;
    // The exam provider shares the manual timers, so its countdown never runs on its own during a
    // test.
    std::unique_ptr<ExamProvider> exam;
    SetClock clock;
    // The store opens the same database file as the world's storage, the file that loggedDurations
    // and breakTheStore also open directly.
    std::unique_ptr<ReviewStore> store;
    // A QPointer, so it reads as null rather than dangling if the navigator destroys the list;
    // top() is compared with list.data().
    QPointer<LessonListScreen> list;

    // Items are grouped by an identity taken from the set's path, so two sets with the same lesson
    // ids keep separate items and separate due counts.
    QString set() const { return ReviewItemKey::lessonSetIdentity(w->setPath()); }
    // The exercise is its zero-based position in the lesson; part stays empty for ordinary
    // questions and carries the left item for a match pair, as in key("l1", 0, "animals", "dog").
    ReviewItemKey key(const QString &lesson, int exercise, const QString &question, const QString &part = {}) const
    {
        return ReviewItemKey{set(), lesson, exercise, question, part};
    }

    // Writes all three files each time; passing other JSON replaces only lesson one, while the
    // interface file and lesson two stay as they are.
    void writeSet(const QByteArray &lessonOne = kLessonOne)
    {
        w->writeSetFile("en/ui.json", kUi);
        w->writeSetFile("en/l1.json", lessonOne);
        w->writeSetFile("en/l2.json", kLessonTwo);
    }

    // The wait covers a load that fills the model after loadSet returns; a test fails here if the
    // set yields no rows.
    void startList()
    {
        w->loadSet();
        list = new LessonListScreen(*w->context);
        w->shell->navigator().push(list);
        w->show();
        QTRY_VERIFY(list->model()->rowCount() > 0);
    }

    // The screen the learner sees, the top of the navigator's stack.
    Screen *top() const { return w->shell->navigator().top(); }

    // A click on the lesson's tile, then on the exercise's square.
    ExerciseScreen *openExercise(int lessonRow, int exercise)
    {
        // Clicks the centre of the lesson's row; if that opens something other than the details
        // page, such as an exam's dialog, the result is null and the caller's QVERIFY fails.
        QListView *view = list->lessonView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(list->model()->index(lessonRow)).center());
        auto *page = qobject_cast<LessonDetailsScreen *>(top());
        if (!page)
            return nullptr;
        QTest::mouseClick(page->exerciseSquares()->squares().value(exercise), Qt::LeftButton);
        // Null when the square opened no exercise screen.
        return qobject_cast<ExerciseScreen *>(top());
    }

    static QLineEdit *visibleField(ExerciseScreen *screen)
    {
        // Hidden line edits are skipped; the first visible one is taken as the answer field.
        for (QLineEdit *field : screen->findChildren<QLineEdit *>()) {
            if (field->isVisible())
                return field;
        }
        return nullptr;
    }
    static QString shownQuestion(ExerciseScreen *screen)
    {
        // Only a visible label named questionText counts; an empty string comes back while none is
        // shown, which QTRY_COMPARE callers wait through.
        for (QLabel *label : screen->findChildren<QLabel *>(QStringLiteral("questionText"))) {
            if (label->isVisible())
                return label->text();
        }
        return {};
    }

    // Types the answer and presses Enter, then lets the pause after it pass.
    void typeAnswer(ExerciseScreen *screen, const QString &answer)
    {
        QLineEdit *field = nullptr;
        // The field may appear only after the previous question's pause, so the helper waits for
        // it instead of looking once.
        QTRY_VERIFY((field = visibleField(screen)) != nullptr);
        field->setFocus();
        QTest::keyClicks(field, answer);
        QTest::keyClick(field, Qt::Key_Return);
        // Feedback other than None shows that Return checked the answer at once, before any timer
        // ran.
        QVERIFY(screen->session().feedback() != ExerciseSession::Feedback::None);
        // The 800 ms pause after the feedback runs here, moving on to the next question or to the
        // summary.
        timers.advance(800);
    }
    // Picks the choice by its number key, as the learner sees them.
    void chooseAnswer(ExerciseScreen *screen, const QString &choice)
    {
        // The index follows the order in which the session shows the choices, so with "chetyre"
        // then "tri" shown, "tri" is index 1 and the key sent is Key_1 + 1, that is Key_2.
        const int shown = int(screen->session().shownChoices().indexOf(choice));
        QVERIFY(shown >= 0);
        QTest::keyClick(screen, Qt::Key(Qt::Key_1 + shown));
        QVERIFY(screen->session().feedback() != ExerciseSession::Feedback::None);
        timers.advance(800);
    }
    // The summary's Done, then Back from the lesson page: the list is on top.
    void backToList(ExerciseScreen *screen)
    {
        // Done appears only on the summary, after the last question's pause has run.
        QTRY_VERIFY(screen->doneButton() != nullptr);
        QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
        QTRY_VERIFY(top() != screen);
        // Done may return to the lesson page or straight to the list; one Back is pressed only in
        // the first case.
        if (top() != list)
            w->shell->navigator().back();
        QTRY_COMPARE(top(), list.data());
    }
    // Lesson one's fill-in exercise: "one" right, "two" wrong.
    void answerOneRightTwoWrong()
    {
        ExerciseScreen *screen = openExercise(0, 0);
        QVERIFY(screen);
        typeAnswer(screen, QStringLiteral("odin"));
        typeAnswer(screen, QStringLiteral("nope"));
        backToList(screen);
    }
    // The time each logged answer took, read from the store's file.
    QList<qint64> loggedDurations() const
    {
        // Empty when the database cannot be opened, so a comparison with {4000} then fails.
        QList<qint64> durations;
        {
            // A separate named connection, so the default connection and the store's own are left
            // alone.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(w->storage.databasePath());
            if (db.open()) {
                // Ordered by id, so the durations come in the order the answers were logged.
                QSqlQuery query(QStringLiteral("SELECT duration_ms FROM review_log ORDER BY id"), db);
                while (query.next())
                    durations.append(query.value(0).toLongLong());
            }
            // The inner scope destroys the handle before removeDatabase, which Qt wants so that no
            // QSqlDatabase object still uses the connection.
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        return durations;
    }
    // Takes the review tables away under the running program.
    void breakTheStore() const
    {
        {
            // Its own connection name, removed afterwards, like the one in loggedDurations.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("break"));
            db.setDatabaseName(w->storage.databasePath());
            if (db.open()) {
                QSqlQuery query(db);
                // Only review_log is dropped; the tests then expect the store to record no item
                // and the lesson to go on.
                query.exec(QStringLiteral("DROP TABLE review_log"));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("break"));
    }
    // Days the scheduler gives a first answer with this rating, its initial stability turned into
    // an interval; tests use it instead of fixed numbers so they follow the scheduler's settings.
    int scheduledDays(ReviewScheduler::Rating rating) const
    {
        return store->scheduler().intervalDays(store->scheduler().initialStability(rating));
    }

private slots:
    // Every test gets a fresh world, fresh timers, a fresh clock and a store on the new database;
    // init() on the store runs before the context is given its pointer.
    void init()
    {
        w = std::make_unique<UiWorld>();
        timers = ManualTimerSource();
        exam = std::make_unique<ExamProvider>(timers);
        clock = SetClock();
        store = std::make_unique<ReviewStore>(w->storage.databasePath(), clock);
        store->init();
        // The context holds plain pointers to the services, so the test's members must outlive
        // every screen using them; cleanup keeps that order.
        w->context->timers = &timers;
        w->context->exam = exam.get();
        w->context->review = store.get();
        // Lesson pages are real LessonDetailsScreen objects, which openExercise casts top() to.
        w->context->makeLessonScreen = [this](const LessonPtr &lesson, const std::optional<QString> &name) {
            return new LessonDetailsScreen(*w->context, lesson, name);
        };
    }
    void cleanup()
    {
        // The screens go before the services they hold.
        w.reset();
        // The exam provider and the store go only after the world, and with it the screens that
        // still point at them.
        exam.reset();
        store.reset();
    }

    // The rating is kept as an int in the column and cast back to the enum in the test.
    void answersBecomeScheduledItems_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("correct");
        QTest::addColumn<int>("rating");
        // A right first answer is rated Good, a wrong one Again; the expected due date follows
        // from that rating.
        QTest::newRow("right") << "odin" << true << int(ReviewScheduler::Rating::Good);
        QTest::newRow("wrong") << "nope" << false << int(ReviewScheduler::Rating::Again);
    }
    void answersBecomeScheduledItems()
    {
        QFETCH(QString, typed);
        QFETCH(bool, correct);
        QFETCH(int, rating);
        writeSet();
        startList();
        ExerciseScreen *screen = openExercise(0, 0);
        QVERIFY(screen);
        // The learner thinks for four seconds.
        clock.time = clock.time.addSecs(4);
        typeAnswer(screen, typed);
        QCOMPARE(loggedDurations(), QList<qint64>{4000});

        // Only the first question was answered, so one item exists and its key names question
        // "one" of exercise 0.
        const std::optional<ReviewItem> item = store->item(key("l1", 0, "one"));
        QVERIFY(item);
        QCOMPARE(store->itemCount(set()), 1);
        QCOMPARE(item->lastAnswerCorrect, correct);
        QCOMPARE(item->memory.reps, 1);
        // clock.time is already the answer's time here, so the due date is that instant plus the
        // interval for the rating.
        QCOMPARE(item->memory.due, clock.time.addDays(scheduledDays(ReviewScheduler::Rating(rating))));
        // A last-wrong time is set only for a wrong answer.
        QCOMPARE(item->lastWrong.isValid(), !correct);
        // The single answer is also counted once in the accuracy figures.
        QCOMPARE(store->accuracy(set()).answers, 1);
    }

    void aStoreThatFailsNeverStopsTheLesson()
    {
        writeSet();
        startList();
        // The table is dropped after the list is up and the store is initialised, so the failure
        // happens while answers are written.
        breakTheStore();
        ExerciseScreen *screen = openExercise(0, 0);
        QVERIFY(screen);
        typeAnswer(screen, QStringLiteral("odin"));
        // No item is kept for the answer given against the broken store.
        QCOMPARE(store->itemCount(set()), 0);
        // The answer counted for the lesson, and the next question is there.
        QCOMPARE(w->storage.getExerciseScore("l1", 0), 1);
        // The lesson moved on to "two" despite the failure.
        QTRY_COMPARE(shownQuestion(screen), QStringLiteral("two"));
        typeAnswer(screen, QStringLiteral("dva"));
        backToList(screen);
        QCOMPARE(w->storage.getExerciseScore("l1", 0), 2);
        // With no items at all, the list offers no review.
        QVERIFY(!list->reviewButton()->isVisible());
    }

    void retriesAndTableDrillsAreNotReviewed()
    {
        writeSet();
        startList();
        ExerciseScreen *screen = openExercise(0, 0);
        QVERIFY(screen);
        typeAnswer(screen, QStringLiteral("odin"));
        // "two" is answered wrong so the summary offers a retry of the mistake.
        typeAnswer(screen, QStringLiteral("nope"));
        QTRY_VERIFY(screen->retryButton() != nullptr);
        QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
        // The retry's answer "dva" is right, but both checks below expect it not to be recorded:
        // the accuracy count stays at the first pass's 2 and item "two" still holds the wrong
        // answer.
        QTRY_VERIFY(screen->isRetry());
        typeAnswer(screen, QStringLiteral("dva"));
        QTRY_VERIFY(screen->doneButton() != nullptr);
        QCOMPARE(store->accuracy(set()).answers, 2);
        QVERIFY(!store->item(key("l1", 0, "two"))->lastAnswerCorrect);

        Table table;
        table.title = QStringLiteral("Past");
        table.columns = {QStringLiteral("Pronoun"), QStringLiteral("Past")};
        table.data = {{TableCell::fromString(QStringLiteral("I")), TableCell::fromString(QStringLiteral("went"))}};
        // A table drill built in place, tied to the set's first lesson.
        auto *setup = new TableExerciseSetupScreen(*w->context, table, w->localization->lessons().value(0));
        w->shell->navigator().push(setup);
        QTRY_COMPARE(top(), static_cast<Screen *>(setup));
        // If the setup screen selected no column, the first switch is clicked so the drill has
        // something to ask.
        if (setup->selectedColumns().isEmpty())
            setup->columnSwitches().value(0)->click();
        QTest::mouseClick(setup->fillButton(), Qt::LeftButton);
        QTest::mouseClick(setup->startButton(), Qt::LeftButton);
        auto *drill = qobject_cast<ExerciseScreen *>(top());
        QVERIFY(drill);
        // The session's own expected answer is typed, so the drill answer is right.
        typeAnswer(drill, drill->session().answer());
        QTRY_VERIFY(drill->doneButton() != nullptr);
        // Neither the answer count nor the item count moves for the drill.
        QCOMPARE(store->accuracy(set()).answers, 2);
        QCOMPARE(store->itemCount(set()), 2);
    }

    void matchPairsAreItemsOfTheirOwn()
    {
        // One match question with three pairs, each left word paired with the right word at the
        // same position.
        writeSet(R"({"lesson_id":"l1","lesson_name":"Pairs","sort_order":1,"exercises":[{"type":"match","questions":[)"
                 R"({"question":"animals","left_items":["dog","cat","cow"],"right_items":["sobaka","koshka","korova"]}]}]})");
        startList();
        auto *screen = qobject_cast<MatchExerciseScreen *>(openExercise(0, 0));
        QVERIFY(screen);
        // Placing "dog" is right; "cat" and "cow" get each other's words.
        const QHash<QString, QString> placed{{"dog", "sobaka"}, {"cat", "korova"}, {"cow", "koshka"}};
        const QStringList left = screen->session().match().left();
        // Slot i belongs to left[i] in the order the session shows them, so each chip found by its
        // accessible name is dropped into that left word's slot.
        for (qsizetype i = 0; i < left.size(); ++i) {
            QWidget *chip = nullptr;
            for (QWidget *c : screen->chipWidgets()) {
                if (c->accessibleName() == placed.value(left[i]))
                    chip = c;
            }
            QVERIFY(chip);
            QTest::mouseClick(chip, Qt::LeftButton);
            QTest::mouseClick(screen->slotWidgets()[i], Qt::LeftButton);
        }
        QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
        // One wrong pair makes the whole question Incorrect.
        QCOMPARE(screen->session().feedback(), ExerciseSession::Feedback::Incorrect);

        // Still, each pair became an item of its own, keyed by its left word, with its own right
        // or wrong mark.
        QCOMPARE(store->itemCount(set()), 3);
        QCOMPARE(store->item(key("l1", 0, "animals", "dog"))->lastAnswerCorrect, true);
        QCOMPARE(store->item(key("l1", 0, "animals", "cat"))->lastAnswerCorrect, false);
        QCOMPARE(store->item(key("l1", 0, "animals", "cow"))->lastAnswerCorrect, false);
    }

    void examAnswersStayOutOfReview()
    {
        w->writeSetFile("en/ui.json", kUi);
        // An exam lesson: clicking it asks for a name in a dialog before any exercise opens.
        w->writeSetFile("en/l1.json", R"({"lesson_id":"l1","lesson_name":"Final","sort_order":1,"is_exam":true,)"
                                      R"("exam_duration":60,"exam_passed_score":1,"exercises":[)"
                                      R"({"type":"fill","questions":[{"question":"one","hidden_answer":"odin"},)"
                                      R"({"question":"two","hidden_answer":"dva"}]}]})");
        startList();
        QListView *view = list->lessonView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(list->model()->index(0)).center());
        Dialog *dialog = w->waitForDialog();
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("studentNameField"));
        QVERIFY(name);
        QTest::keyClicks(name, QStringLiteral("Ann"));
        // "Take it" starts the exam, which must then report itself active.
        UiWorld::press(dialog, QStringLiteral("Take it"));
        QTRY_VERIFY(exam->isExamActive());
        auto *page = qobject_cast<LessonDetailsScreen *>(top());
        QVERIFY(page);
        QTest::mouseClick(page->exerciseSquares()->squares().value(0), Qt::LeftButton);
        auto *screen = qobject_cast<ExerciseScreen *>(top());
        QVERIFY(screen);
        typeAnswer(screen, QStringLiteral("odin"));
        // The exam is still running after the first answer, so the second answer is also an exam
        // answer.
        QVERIFY(exam->isExamActive());
        typeAnswer(screen, QStringLiteral("nope"));
        QCOMPARE(store->itemCount(set()), 0);
        // No exam answer becomes an item or counts toward accuracy.
        QCOMPARE(store->accuracy(set()).answers, 0);
    }

    void reviewReschedulesAndLeavesScores()
    {
        writeSet();
        startList();
        // A fresh database has nothing to review, so the button starts hidden.
        QVERIFY(!list->reviewButton()->isVisible());
        answerOneRightTwoWrong();
        ExerciseScreen *options = openExercise(0, 1);
        QVERIFY(options);
        chooseAnswer(options, QStringLiteral("tri"));
        backToList(options);
        // Two fill-in items and one choice item.
        QCOMPARE(store->itemCount(set()), 3);
        // Nothing is due on the day of the answers; the mistake can be practised.
        QTRY_VERIFY(list->mistakesButton()->isVisible());
        QVERIFY(!list->reviewButton()->isVisible());

        // Lesson scores, best scores, lesson XP, the list's points and lesson two's lock, compared
        // before and after the review; the lock is cast to int so it fits the list.
        const auto scores = [this] {
            return QList<int>{w->storage.getExerciseScore("l1", 0), w->storage.getExerciseScore("l1", 1),
                              w->storage.getBestExerciseScore("l1", 0), w->storage.getBestExerciseScore("l1", 1),
                              w->storage.getLessonXp("l1"), list->earnedPoints(),
                              int(w->localization->lessons().value(1)->locked)};
        };
        const QList<int> before = scores();
        // Each exercise scored 1: "one" right, "tri" right, "two" wrong.
        QCOMPARE(before.mid(0, 2), (QList<int>{1, 1}));

        // Four days on, all three are due; the list counts them when shown.
        clock.time = clock.time.addDays(4);
        // The due count is taken when the list is shown, so the test calls onShown after moving
        // the clock.
        list->onShown();
        QVERIFY(list->reviewButton()->isVisible());
        QCOMPARE(list->reviewButton()->text(), QStringLiteral("Review (3 due)"));
        QTest::mouseClick(list->reviewButton(), Qt::LeftButton);
        auto *review = qobject_cast<ExerciseScreen *>(top());
        QVERIFY(review && review->isReview());
        // The mistake first, then the rest; the kind changes with the question.
        QTRY_COMPARE(shownQuestion(review), QStringLiteral("two"));
        QCOMPARE(review->counter()->text(), QStringLiteral("1 / 3"));
        typeAnswer(review, QStringLiteral("dva"));
        QTRY_COMPARE(shownQuestion(review), QStringLiteral("one"));
        // "one" is answered wrong on purpose, so it lapses.
        typeAnswer(review, QStringLiteral("nope"));
        // The session switches to the choice exercise for the third item while the counter and
        // title go on.
        QTRY_COMPARE(review->session().type(), ExerciseType::Options);
        QCOMPARE(review->counter()->text(), QStringLiteral("3 / 3"));
        QCOMPARE(review->appBar()->title(), QStringLiteral("Review: Numbers"));
        chooseAnswer(review, QStringLiteral("tri"));
        QTRY_VERIFY(review->summary() != nullptr);
        QCOMPARE(review->summary()->findChild<QLabel *>("summaryRight")->text(), QStringLiteral("Right: 2"));
        QCOMPARE(review->summary()->findChild<QLabel *>("summaryWrong")->text(), QStringLiteral("Wrong: 1"));
        // A review summary offers no retry.
        QVERIFY(!review->retryButton());
        QTest::mouseClick(review->doneButton(), Qt::LeftButton);
        QTRY_COMPARE(top(), list.data());

        // Rescheduled: "one" was forgotten and is due tomorrow, the others later.
        const ReviewItem two = *store->item(key("l1", 0, "two"));
        // A second right answer gives reps 2 and a due date past tomorrow.
        QCOMPARE(two.memory.reps, 2);
        QVERIFY(two.lastAnswerCorrect);
        QVERIFY(two.memory.due > clock.time.addDays(1));
        const ReviewItem one = *store->item(key("l1", 0, "one"));
        QVERIFY(!one.lastAnswerCorrect);
        // A wrong answer on an item once right counts as one lapse.
        QCOMPARE(one.memory.lapses, 1);
        // Nothing is due right after the review.
        QCOMPARE(store->dueCount(set(), clock.time), 0);
        QTRY_VERIFY(!list->reviewButton()->isVisible());
        // "one" is now the latest mistake, so practising mistakes is still offered.
        QVERIFY(list->mistakesButton()->isVisible());
        // All scores, XP, points and the lock are exactly as before the review.
        QCOMPARE(scores(), before);
        // At "one"'s new due date it is the only item due.
        clock.time = one.memory.due;
        list->onShown();
        QCOMPARE(list->reviewButton()->text(), QStringLiteral("Review (1 due)"));
    }

    void reviewTakesAtMostTheSessionSize()
    {
        QStringList questions;
        // Seven questions, q0 to q6, each answered by a0 to a6.
        for (int i = 0; i < 7; ++i)
            questions << QStringLiteral(R"({"question":"q%1","hidden_answer":"a%1"})").arg(i);
        writeSet(QStringLiteral(R"({"lesson_id":"l1","lesson_name":"Many","sort_order":1,"exercises":[)"
                                R"({"type":"fill","questions":[%1]}]})")
                     .arg(questions.join(QLatin1Char(',')))
                     .toUtf8());
        // The size is set before the list starts, so the review built below uses 5.
        store->setSessionSize(5);
        startList();
        ExerciseScreen *screen = openExercise(0, 0);
        QVERIFY(screen);
        for (int i = 0; i < 7; ++i)
            typeAnswer(screen, QStringLiteral("a%1").arg(i));
        backToList(screen);
        clock.time = clock.time.addDays(10);
        list->onShown();
        // Ten days on, all seven right answers are due and the button counts all of them.
        QCOMPARE(list->reviewButton()->text(), QStringLiteral("Review (7 due)"));
        QTest::mouseClick(list->reviewButton(), Qt::LeftButton);
        auto *review = qobject_cast<ExerciseScreen *>(top());
        QVERIFY(review);
        // The session holds only five of the seven due items.
        QTRY_COMPARE(review->counter()->text(), QStringLiteral("1 / 5"));
    }

    void settingsSetTheSessionSize()
    {
        writeSet();
        startList();
        // Settings is reached through the drawer entry; null if the entry is missing or another
        // screen opens.
        const auto openSettings = [this]() -> SettingsScreen * {
            list->openDrawer();
            auto *entry = w->shell->drawer().content()->findChild<DrawerEntry *>(QStringLiteral("drawerSettings"));
            if (!entry)
                return nullptr;
            QTest::mouseClick(entry, Qt::LeftButton);
            return qobject_cast<SettingsScreen *>(top());
        };
        SettingsScreen *settings = openSettings();
        QVERIFY(settings);
        QSpinBox *box = settings->reviewSizeBox();
        QVERIFY(box->isVisible());
        QVERIFY(!box->accessibleName().isEmpty());
        // A fresh store shows the default size.
        QCOMPARE(box->value(), ReviewStore::kDefaultSessionSize);
        box->setFocus();
        // Ctrl+A selects the box's text so that typing "7" replaces it.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QStringLiteral("7"));
        // The store takes the new value at once, without leaving the screen.
        QCOMPARE(store->sessionSize(), 7);
        // Below the least a session takes: the box keeps it in range.
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(store->sessionSize(), ReviewStore::kMinimumSessionSize);
        w->shell->navigator().back();
        QTRY_COMPARE(top(), list.data());
        settings = openSettings();
        QVERIFY(settings);
        // Reopened, Settings reads the stored minimum back.
        QCOMPARE(settings->reviewSizeBox()->value(), ReviewStore::kMinimumSessionSize);
    }

    void practiceMistakesOpensTheLatestMistakes_data()
    {
        QTest::addColumn<bool>("reloaded");
        QTest::newRow("lessons opened") << false;
        // Loaded again, the list holds outlines: the review reads the lesson.
        QTest::newRow("set loaded again") << true;
    }

    // The list offers the mistakes before anything is due, and the session holds only the latest
    // mistake, "two".
    void practiceMistakesOpensTheLatestMistakes()
    {
        QFETCH(bool, reloaded);
        writeSet();
        startList();
        QVERIFY(!list->mistakesButton()->isVisible());
        answerOneRightTwoWrong();
        if (reloaded) {
            // Loading again replaces the lessons with outlines holding no content, which the check
            // below confirms.
            w->loadSet();
            QTRY_COMPARE(list->model()->rowCount(), 2);
            QVERIFY(!w->localization->lessons().value(0)->hasContent());
        }
        // Not due until tomorrow, but there to practise now.
        QTRY_VERIFY(list->mistakesButton()->isVisible());
        QVERIFY(!list->reviewButton()->isVisible());
        QTest::mouseClick(list->mistakesButton(), Qt::LeftButton);
        auto *review = qobject_cast<ExerciseScreen *>(top());
        QVERIFY(review && review->isReview());
        QTRY_COMPARE(shownQuestion(review), QStringLiteral("two"));
        // Only one mistake exists, so the counter shows one of one.
        QCOMPARE(review->counter()->text(), QStringLiteral("1 / 1"));
        typeAnswer(review, QStringLiteral("dva"));
        QTRY_VERIFY(review->doneButton() != nullptr);
        QTest::mouseClick(review->doneButton(), Qt::LeftButton);
        QTRY_COMPARE(top(), list.data());
        // Answered right, "two" is no longer a mistake and the button goes.
        QTRY_VERIFY(!list->mistakesButton()->isVisible());
        // The practice left the lesson's score at its 1.
        QCOMPARE(w->storage.getExerciseScore("l1", 0), 1);
    }

    void statisticsShowTheFigures()
    {
        writeSet();
        startList();
        // Statistics is reached through the drawer, like Settings.
        const auto openStatistics = [this]() -> StatisticsScreen * {
            list->openDrawer();
            auto *entry = w->shell->drawer().content()->findChild<DrawerEntry *>(QStringLiteral("drawerStatistics"));
            if (!entry)
                return nullptr;
            QTest::mouseClick(entry, Qt::LeftButton);
            return qobject_cast<StatisticsScreen *>(top());
        };
        StatisticsScreen *statistics = openStatistics();
        QVERIFY(statistics);
        // With no answers only the empty note shows.
        QTRY_VERIFY(statistics->emptyNote()->isVisible());
        QVERIFY(!statistics->answersChart()->isVisible());
        w->shell->navigator().back();
        QTRY_COMPARE(top(), list.data());

        answerOneRightTwoWrong();
        statistics = openStatistics();
        QVERIFY(statistics);
        QTRY_VERIFY(statistics->answersChart()->isVisible());
        QVERIFY(!statistics->emptyNote()->isVisible());
        // One right of two answers gives 50%.
        QCOMPARE(statistics->accuracyText()->text(), QStringLiteral("Accuracy: 50% (1 of 2 answers right)"));
        QCOMPARE(statistics->streakText()->text(), QStringLiteral("Current streak: 1 day"));
        // The date in the same long locale format the summary uses.
        const QString today = QLocale(w->localization->currentLocale()).toString(clock.time.date(), QLocale::LongFormat);
        QCOMPARE(statistics->answersSummary()->text(),
                 QStringLiteral("2 answers in the last 30 days, on 1 of them. Most on %1: 2.").arg(today));
        QCOMPARE(statistics->answersChart()->accessibleDescription(), statistics->answersSummary()->text());
        QVERIFY(!statistics->answersChart()->accessibleName().isEmpty());
        // Thirty bars, oldest first, so the last is today with both answers.
        QCOMPARE(statistics->answersChart()->bars().size(), 30);
        QCOMPARE(statistics->answersChart()->bars().last().value, 2);
        // The two items fall on different days within the next fourteen, none today.
        QCOMPARE(statistics->dueSummary()->text(), QStringLiteral("0 due today, 2 in the next 14 days."));
        QCOMPARE(statistics->dueChart()->bars().size(), 14);
        // The bar index counts days from today, so the wrong answer's item sits at the Again
        // interval.
        QCOMPARE(statistics->dueChart()->bars().at(scheduledDays(ReviewScheduler::Rating::Again)).value, 1);
        QCOMPARE(statistics->dueChart()->accessibleDescription(), statistics->dueSummary()->text());
        QCOMPARE(statistics->masteryRows().size(), 1);
        // Only "one", answered right, counts as mastered.
        QCOMPARE(statistics->masteryRows().first()->text(), QStringLiteral("Numbers: 1 of 2 mastered (50%)"));

        // The keys walk the bars and the description names the one in focus.
        statistics->answersChart()->setFocus();
        // End moves the focus to the last bar, index 29, today.
        QTest::keyClick(statistics->answersChart(), Qt::Key_End);
        QCOMPARE(statistics->answersChart()->currentBar(), 29);
        QVERIFY(statistics->answersChart()->accessibleDescription().contains(today + QStringLiteral(": 2")));

        // The next day's practice moves the streak.
        w->shell->navigator().back();
        QTRY_COMPARE(top(), list.data());
        // One day on, the Again item is due, and a review answer that day extends the streak.
        clock.time = clock.time.addDays(1);
        list->onShown();
        QTest::mouseClick(list->reviewButton(), Qt::LeftButton);
        auto *review = qobject_cast<ExerciseScreen *>(top());
        QVERIFY(review);
        typeAnswer(review, QStringLiteral("dva"));
        QTRY_VERIFY(review->doneButton() != nullptr);
        QTest::mouseClick(review->doneButton(), Qt::LeftButton);
        QTRY_COMPARE(top(), list.data());
        statistics = openStatistics();
        QVERIFY(statistics);
        QTRY_COMPARE(statistics->streakText()->text(), QStringLiteral("Current streak: 2 days"));
        // Two right of three answers, 66.7%, is shown rounded to 67%.
        QCOMPARE(statistics->accuracyText()->text(), QStringLiteral("Accuracy: 67% (2 of 3 answers right)"));
    }

    void resetAsksToClearTheReviewHistory_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::addColumn<int>("itemsLeft");
        // Kept, both items and both logged answers stay; cleared, neither does.
        QTest::newRow("kept") << false << 2;
        QTest::newRow("cleared") << true << 0;
    }
    void resetAsksToClearTheReviewHistory()
    {
        QFETCH(bool, clear);
        QFETCH(int, itemsLeft);
        writeSet();
        startList();
        answerOneRightTwoWrong();
        QTRY_VERIFY(list->mistakesButton()->isVisible());
        list->openDrawer();
        auto *group = w->shell->drawer().content()->findChild<DrawerGroup *>(QStringLiteral("drawerLessonOptions"));
        QVERIFY(group);
        // The group's header opens it so the reset entry inside can be clicked.
        QTest::mouseClick(group->header(), Qt::LeftButton);
        QTest::mouseClick(group->findChild<DrawerEntry *>(QStringLiteral("drawerResetScores")), Qt::LeftButton);
        Dialog *dialog = w->waitForDialog();
        auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("clearReviewHistoryBox"));
        QVERIFY(box);
        // Clearing the review history is off unless the learner ticks the box.
        QVERIFY(!box->isChecked());
        QVERIFY(!box->accessibleName().isEmpty());
        if (clear) {
            // The click lands near the left edge, where the box's indicator is drawn.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
            QVERIFY(box->isChecked());
        }
        UiWorld::press(dialog, QStringLiteral("Reset"));
        // The reset may finish after the press, so the test waits for the score to drop.
        QTRY_COMPARE(w->storage.getExerciseScore("l1", 0), 0);
        QCOMPARE(store->itemCount(set()), itemsLeft);
        QCOMPARE(store->accuracy(set()).answers, itemsLeft);
        // The mistakes button goes only with the history.
        QCOMPARE(list->mistakesButton()->isVisible(), !clear);
    }

    void lessonSetsKeepTheirItemsApart()
    {
        writeSet();
        // A second set in its own directory with lesson one alone, the same lesson id as in the
        // first set.
        const QString other = w->dir.filePath(QStringLiteral("other"));
        testsupport::writeFile(other, QStringLiteral("en/ui.json"), kUi);
        testsupport::writeFile(other, QStringLiteral("en/l1.json"), kLessonOne);
        startList();
        answerOneRightTwoWrong();

        w->localization->load(other);
        QTRY_COMPARE(list->model()->rowCount(), 1);
        ExerciseScreen *screen = openExercise(0, 0);
        QVERIFY(screen);
        // Both questions are answered wrong in the second set.
        typeAnswer(screen, QStringLiteral("nope"));
        typeAnswer(screen, QStringLiteral("nope"));
        backToList(screen);
        const QString otherSet = ReviewItemKey::lessonSetIdentity(other);
        QCOMPARE(store->itemCount(otherSet), 2);
        // The first set's two items stay untouched by the second set's answers.
        QCOMPARE(store->itemCount(set()), 2);
        clock.time = clock.time.addDays(1);
        list->onShown();
        // One day on, the second set's two wrong answers are due.
        QCOMPARE(list->reviewButton()->text(), QStringLiteral("Review (2 due)"));

        // Back to the first set: its items are all there, its count its own.
        w->loadSet();
        QTRY_COMPARE(list->model()->rowCount(), 2);
        QCOMPARE(store->itemCount(set()), 2);
        QCOMPARE(store->itemCount(otherSet), 2);
        // Back in the first set only its own "two" is due; "one", answered right, is not yet.
        QCOMPARE(list->reviewButton()->text(), QStringLiteral("Review (1 due)"));
    }

    void removedQuestionsLeaveOnTheNextLoad_data()
    {
        // A custom set is listed from outlines: the changed questions are
        // read on the interface thread for a small set, on a worker for a large one.
        QTest::addColumn<bool>("onWorker");
        // The default limit reads a small set's changed lessons on the interface thread.
        QTest::newRow("read at once") << false;
        QTest::newRow("read on a worker") << true;
    }

    void removedQuestionsLeaveOnTheNextLoad()
    {
        QFETCH(bool, onWorker);
        // A limit of 0 sends every read to the worker.
        if (onWorker)
            w->localization->setContentReadInlineLimit(0);
        writeSet();
        startList();
        answerOneRightTwoWrong();
        // Both questions of the fill-in exercise became items.
        QCOMPARE(store->itemCount(set()), 2);
        // The author drops "two": its item goes, "one" stays, and nobody is told.
        writeSet(R"({"lesson_id":"l1","lesson_name":"Numbers","sort_order":1,"exercises":[)"
                 R"({"type":"fill","questions":[{"question":"one","hidden_answer":"odin"}]}]})");
        w->loadSet();
        // The item may go only after the worker's read, so the test waits for the count.
        QTRY_COMPARE(store->itemCount(set()), 1);
        QVERIFY(store->item(key("l1", 0, "one")));
        QVERIFY(!store->item(key("l1", 0, "two")));
        // Dropping the question logged no error.
        QVERIFY(w->errorLog.getErrors().isEmpty());
    }

    void anotherLocaleKeepsTheItems()
    {
        writeSet();
        // The same lesson in Russian: its questions read differently.
        w->writeSetFile("ru/ui.json", kUi);
        // The Russian lesson has one question, with text matching neither English question.
        w->writeSetFile("ru/l1.json",
                        R"({"lesson_id":"l1","lesson_name":"Chisla","sort_order":1,"exercises":[)"
                        R"({"type":"fill","questions":[{"question":"odin?","hidden_answer":"odin"}]}]})");
        startList();
        answerOneRightTwoWrong();
        // The next start in Russian (the learner chose it in Settings).
        w->storage.setLocaleOverride(QStringLiteral("ru"));
        w->loadSet();
        // The override makes the next load Russian.
        QCOMPARE(w->localization->currentLocale(), QStringLiteral("ru"));
        QTRY_COMPARE(list->model()->rowCount(), 1);
        // Both items stay in the store under the Russian lessons.
        QCOMPARE(store->itemCount(set()), 2);
        w->storage.setLocaleOverride(QStringLiteral("en"));
        w->loadSet();
        QTRY_COMPARE(list->model()->rowCount(), 2);
        // Back in English, both items are still there.
        QCOMPARE(store->itemCount(set()), 2);
    }
};

// QTEST_MAIN creates the application and runs every private slot of TestReview, calling init
// before each test and cleanup after it.
QTEST_MAIN(TestReview)
#include "tst_review.moc"
