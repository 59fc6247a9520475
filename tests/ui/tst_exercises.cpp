// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopback_http_server.h"
#include "providers/exam_provider.h"
#include "screens/exam_result_screen.h"
#include "models/exercise_kind.h"
#include "screens/exercise_screen.h"
#include "screens/exercises/match_exercise.h"
#include "screens/exercises/multiple_choice_exercise.h"
#include "screens/exercises/rearrange_exercise.h"
#include "screens/exercises/typed_answer_exercise.h"
#include "screens/lesson_details_screen.h"
#include "screens/table_details_screen.h"
#include "screens/table_list_screen.h"
#include "widgets/exercise_squares.h"
#include "screens/table_exercise_setup_screen.h"
#include "services/exam_result_queue.h"
#include "services/exchange_client.h"
#include "services/exercise_session.h"
#include "utils/timer_source.h"
#include "widgets/app_bar.h"
#include "widgets/snack_bar.h"
#include "world_fixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QMimeData>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <QSignalSpy>

// The exercise screens as a learner uses them, mouse and keyboard alone, in
// virtual time.
class TestExercises : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init before and cleanup after every test slot, so each test starts with a fresh
    // world, virtual clock and exam provider, and nothing one test leaves behind reaches the next.
    void init();
    void cleanup();
    void fillWithKeyboardOnly();
    // A _data slot adds rows to the test of the same name, which then runs once per row and reads
    // the row's value through QFETCH; here fill and hearing share one body.
    void enterInTheFieldChecks_data();
    void enterInTheFieldChecks();
    void choiceRevealWaitsForNext();
    void rearrangeWithNumberKeys();
    void matchByPickingThenPlacing();
    void matchAutoScroll();
    void emptyExerciseCanBeLeft();
    void examResultPostsAndOffersRetry();
    void tableDrillOpensTheExercise();
    void examFromTheLessonPage();
    void tableScreensOfferDrills();
    void squaresShowMasteryAndReset();
    void everyKindHasItsScreen();
    void counterNamesAndSoundOnEveryKind_data();
    void counterNamesAndSoundOnEveryKind();
    void dragFollowedOverTheWholeScreen();
    void keyboardPickShowsHintAndEscCancels();
    void checkFollowsTheCompleteBoard_data();
    void checkFollowsTheCompleteBoard();
    void wrongChoiceKeepsFocusOffBack();
    void summaryAndRetryOfTheWrongOnes();
    void feedbackIsAnnounced();
    void setupSwitchesComeBeforeStart();
    void snackBarLeavesButtonsFree();

private:
    // Writes the given exercise objects into a one-lesson set, loads that set and returns its
    // first lesson with its content loaded, or a null pointer after a warning that carries the
    // error log.
    LessonPtr loadLesson(const QByteArray &exercises);
    // Builds the screen for the exercise at index in the lesson and pushes it onto the navigator,
    // which then holds it like any other screen.
    ExerciseScreen *open(const LessonPtr &lesson, int index = 0);
    template <typename S>
    S *openAs(const LessonPtr &lesson, int index = 0)
    {
        // qobject_cast yields null when the factory built a screen of another class, so the
        // caller's QVERIFY(screen) fails after this warning instead of crashing on a null pointer.
        auto *screen = qobject_cast<S *>(open(lesson, index));
        if (!screen)
            qWarning() << "not the screen of the exercise's kind";
        return screen;
    }

    // Owns the shell, context, storage and set files of one test; it is rebuilt in init and
    // destroyed in cleanup.
    std::unique_ptr<UiWorld> m_world;
    // Virtual clock that moves only when a test calls advance, so feedback pauses and exam
    // countdowns happen at exact moments instead of in wall-clock time.
    ManualTimerSource m_timers;
    // Exam state built on m_timers, so its countdown runs on the same virtual clock as the
    // screens.
    std::unique_ptr<ExamProvider> m_exam;
};

void TestExercises::init()
{
    m_world = std::make_unique<UiWorld>();
    // The context keeps the address of this member, so the clock is reset in place by assignment
    // rather than replaced by a new object at another address.
    m_timers = ManualTimerSource();
    // Built after the clock is reset, so every test's exam provider starts from a fresh clock.
    m_exam = std::make_unique<ExamProvider>(m_timers);
    m_world->context->timers = &m_timers;
    m_world->context->exam = m_exam.get();
    // These interface strings are the texts the tests later compare against: for example the
    // failed-send prefix "Failed: " plus the server body "relay down" gives the snack-bar text
    // "Failed: relay down".
    m_world->writeSetFile("en/ui.json",
                          R"({"teaching":"ru","check_button":"Check","check_answer_button":"Check answer",)"
                          R"("next_question_button":"Next","feedback_correct":"Correct!",)"
                          R"("correct_answer_prefix":"Answer: ","exam_results_sent_success":"Sent",)"
                          R"("exam_results_sent_failed_body":"Failed: ","exam_results_passed":"Passed",)"
                          R"("exam_results_failed":"Failed","select_exercise_options":"Drill","start_button":"Start",)"
                          R"("no_exercises_generated_for_table":"Nothing to drill"})");
    // Focus and isVisible checks only hold for widgets in a shown window, so the shell is shown
    // before any screen is pushed.
    m_world->show();
    // The lesson page under the exercise: the navigator never pops its last screen.
    m_world->shell->navigator().push(new Screen);
}

void TestExercises::cleanup()
{
    // The world, whose context points at the exam provider, is torn down first, so the exam
    // provider is never destroyed while something in the world can still reach it.
    m_world.reset();
    m_exam.reset();
}

LessonPtr TestExercises::loadLesson(const QByteArray &exercises)
{
    // The argument is spliced into a JSON array, so a caller can pass one exercise object or
    // several separated by commas, as squaresShowMasteryAndReset does with two.
    m_world->writeSetFile("en/l1.json", R"({"lesson_id":"l1","lesson_name":"One","sort_order":1,"exercises":[)"
                                            + exercises + "]}");
    m_world->loadSet();
    // value(0) returns a null LessonPtr when the set has no lessons, so a bad set shows up as the
    // warning below instead of an out-of-range access.
    const LessonPtr lesson = m_world->localization->lessons().value(0);
    if (!lesson)
        qWarning() << "lesson not loaded:" << m_world->errorLog.content();
    else
        m_world->localization->loadContent(lesson); // as its lesson page does before any exercise opens
    return lesson;
}

ExerciseScreen *TestExercises::open(const LessonPtr &lesson, int index)
{
    // The screen gets a pointer into the lesson's exercise list, so index must name an existing
    // exercise and the lesson must outlive the screen.
    ExerciseScreen *screen = makeExerciseScreen(*m_world->context, lesson, &lesson->exercises[index]);
    // Once pushed, the navigator decides when the screen goes away; tests that expect it to close
    // watch it through a QPointer.
    m_world->shell->navigator().push(screen);
    return screen;
}

void TestExercises::fillWithKeyboardOnly()
{
    const LessonPtr lesson = loadLesson(R"({"type":"fill","questions":[{"question":"Ya ___ kot","hidden_answer":"vizhu"}]})");
    auto *screen = openAs<FillInTheBlankExerciseScreen>(lesson);
    QVERIFY(screen);
    // Focus arrives only after the pushed screen is shown and events are processed, so this waits
    // with QTRY instead of checking at once.
    QTRY_VERIFY(screen->answerField()->hasFocus());
    QVERIFY(!screen->checkButton()->isEnabled());
    QTest::keyClicks(screen->answerField(), "  ");
    QVERIFY(!screen->checkButton()->isEnabled()); // only spaces
    // With only spaces typed, Return neither checks nor changes the feedback, just as Check stays
    // disabled.
    QTest::keyClick(screen->answerField(), Qt::Key_Return); // nothing to check yet
    QCOMPARE(screen->session().feedback(), ExerciseSession::Feedback::None);
    QTest::keyClicks(screen->answerField(), "Vizhu");
    // Tab from the answer field reaches the Check button directly, and Space on it performs the
    // check without the mouse.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), screen->checkButton());
    QTest::keyClick(screen->checkButton(), Qt::Key_Space);
    QCOMPARE(screen->session().feedback(), ExerciseSession::Feedback::Correct);
    QVERIFY(screen->banner()->isVisible());
    // One right answer in this one-question exercise stores a score of 1 for exercise 0 of lesson
    // l1.
    QCOMPARE(m_world->storage.getExerciseScore("l1", 0), 1);
    QPointer<ExerciseScreen> alive(screen);
    // 800 ms of virtual time ends the feedback pause; with no question left the summary follows.
    m_timers.advance(800);
    // The summary closes the exercise; Enter on its focused button does.
    QTRY_VERIFY(screen->summary());
    QTRY_COMPARE(QApplication::focusWidget(), screen->doneButton());
    QTest::keyClick(screen->doneButton(), Qt::Key_Return);
    // The QPointer becomes null when the screen is deleted, which proves Enter on Done closed the
    // exercise.
    QTRY_VERIFY(!alive);
}

void TestExercises::enterInTheFieldChecks_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("fill") << QByteArray("fill");
    QTest::newRow("hearing") << QByteArray("hearing");
}

void TestExercises::enterInTheFieldChecks()
{
    QFETCH(QByteArray, kind);
    // Each row builds a two-question exercise of its kind, and both kinds must give a
    // TypedAnswerScreen.
    const LessonPtr lesson = loadLesson(R"({"type":")" + kind
                                        + R"(","questions":[{"question":"q","hidden_answer":"kot"},{"question":"r","hidden_answer":"dom"}]})");
    auto *screen = openAs<TypedAnswerScreen>(lesson);
    QVERIFY(screen);
    QTRY_VERIFY(screen->answerField()->hasFocus());
    // The typed "  Kot " is judged Correct against "kot", so the comparison ignores surrounding
    // spaces and letter case.
    QTest::keyClicks(screen->answerField(), "  Kot ");
    QTest::keyClick(screen->answerField(), Qt::Key_Return);
    QCOMPARE(screen->session().feedback(), ExerciseSession::Feedback::Correct);
    // After the 800 ms pause the second question is shown with an emptied field that has focus
    // again.
    m_timers.advance(800);
    QCOMPARE(screen->session().questionIndex(), 1);
    QCOMPARE(screen->answerField()->text(), QString());
    QTRY_VERIFY(screen->answerField()->hasFocus());
    QTest::keyClicks(screen->answerField(), "dim");
    QTest::keyClick(screen->answerField(), Qt::Key_Enter); // the keypad's Enter too
    QCOMPARE(screen->session().feedback(), ExerciseSession::Feedback::Incorrect);
}

void TestExercises::choiceRevealWaitsForNext()
{
    // The answer "Dom" is listed twice as "dom", and on_mistake_reveal makes a wrong pick wait for
    // Next instead of moving on by itself.
    const LessonPtr lesson = loadLesson(
        R"({"type":"options","on_mistake_reveal":true,"questions":[{"question":"House?","hidden_answer":"Dom","choices":["dom","les","dom"]},)"
        R"({"question":"Forest?","hidden_answer":"les","choices":["les"]}]})");
    auto *screen = openAs<MultipleChoiceExerciseScreen>(lesson);
    QVERIFY(screen);
    // Duplicate choices are kept: three buttons for three listed choices.
    QCOMPARE(screen->choiceButtons().size(), 3);
    QPushButton *wrong = nullptr;
    // Picks the button whose accessible name is "les", the one wrong choice.
    for (QPushButton *b : screen->choiceButtons())
        if (b->accessibleName() == "les")
            wrong = b;
    QTest::mouseClick(wrong, Qt::LeftButton);
    // With reveal on, the session waits for Next, Next takes focus, and every choice is disabled
    // so nothing more can be picked.
    QVERIFY(screen->session().waitingForNext());
    QTRY_VERIFY(screen->nextButton()->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), screen->nextButton());
    for (QPushButton *b : screen->choiceButtons())
        QVERIFY(!b->isEnabled());
    // Both choices equal to the answer turn green.
    int green = 0;
    // A button counts as green when it carries the answer property and the pixel at the middle of
    // its top edge has that exact color; both "dom" buttons match "Dom", so the count is 2.
    for (QPushButton *b : screen->choiceButtons())
        green += b->property("answer").toBool()
                 && b->grab().toImage().pixelColor(b->width() / 2, 4) == QColor(0x2E, 0x7D, 0x32);
    QCOMPARE(green, 2);
    // Space on Next moves to the second question, where key 1 picks its only choice, "les", the
    // right one.
    QTest::keyClick(screen->nextButton(), Qt::Key_Space);
    QCOMPARE(screen->session().questionIndex(), 1);
    QTest::keyClick(screen, Qt::Key_1); // number keys pick choices
    QCOMPARE(screen->session().feedback(), ExerciseSession::Feedback::Correct);
}

void TestExercises::rearrangeWithNumberKeys()
{
    // "ya ya" holds the same word twice, giving two bank buttons.
    const LessonPtr lesson =
        loadLesson(R"({"type":"rearrange","questions":[{"question":"I see","text_to_scramble":"ya ya"}]})");
    auto *screen = openAs<RearrangeExerciseScreen>(lesson);
    QVERIFY(screen);
    QCOMPARE(screen->bankButtons().size(), 2);
    QVERIFY(!screen->checkButton()->isEnabled());
    // Key 1 places the first bank word while the keyboard focus stays on the screen itself.
    QTest::keyClick(screen, Qt::Key_1);
    // Both entries of the repeated word stay enabled until both are placed.
    QCOMPARE(screen->sentenceButtons().size(), 1);
    QVERIFY(screen->bankButtons()[0]->isEnabled() && screen->bankButtons()[1]->isEnabled());
    QTest::keyClick(screen, Qt::Key_2);
    // Key 2 places the second copy; now the bank entry is disabled and, with every word placed,
    // Check is enabled.
    QVERIFY(!screen->bankButtons()[0]->isEnabled());
    QVERIFY(screen->checkButton()->isEnabled());
    QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
    QCOMPARE(screen->session().feedback(), ExerciseSession::Feedback::Correct);
}

void TestExercises::matchByPickingThenPlacing()
{
    const LessonPtr lesson = loadLesson(
        R"({"type":"match","questions":[{"question":"","left_items":["dog","cat"],"right_items":["sobaka","koshka"]}]})");
    auto *screen = openAs<MatchExerciseScreen>(lesson);
    QVERIFY(screen);
    // One slot per left item and one chip per right item, two of each.
    QCOMPARE(screen->slotWidgets().size(), 2);
    QCOMPARE(screen->chipWidgets().size(), 2);
    auto chipFor = [&](const QString &text) -> QWidget * {
        for (QWidget *w : screen->chipWidgets())
            if (w->accessibleName() == text)
                return w;
        return nullptr;
    };
    // Space on a chip picks it and moves focus to the first slot, so a second Space there places
    // it without the mouse.
    QTest::keyClick(chipFor("sobaka"), Qt::Key_Space); // pick
    QCOMPARE(screen->match().pickedItem().value_or(""), "sobaka");
    QCOMPARE(QApplication::focusWidget(), screen->slotWidgets()[0]);
    QTest::keyClick(screen->slotWidgets()[0], Qt::Key_Space); // place
    QCOMPARE(screen->session().match().placed()[0].value_or(""), "sobaka");
    QTest::mouseClick(chipFor("koshka"), Qt::LeftButton);
    // Placing onto an occupied slot swaps: koshka takes slot 0 and sobaka becomes available again.
    QTest::mouseClick(screen->slotWidgets()[0], Qt::LeftButton); // swap onto the occupied slot
    QCOMPARE(screen->session().match().placed()[0].value_or(""), "koshka");
    QVERIFY(screen->session().match().available("sobaka"));
    QTest::mouseClick(chipFor("sobaka"), Qt::LeftButton);
    // The board now pairs dog with koshka and cat with sobaka, the reverse of the listed order, so
    // Check gives Incorrect.
    QTest::mouseClick(screen->slotWidgets()[1], Qt::LeftButton);
    QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
    QCOMPARE(screen->session().feedback(), ExerciseSession::Feedback::Incorrect);
}

void TestExercises::matchAutoScroll()
{
    QByteArray left, right;
    // Builds forty items on each side, "l0".."l39" and "r0".."r39", so the board is taller than
    // the screen and can scroll.
    for (int i = 0; i < 40; ++i) {
        left += QByteArray(i ? "," : "") + "\"l" + QByteArray::number(i) + "\"";
        right += QByteArray(i ? "," : "") + "\"r" + QByteArray::number(i) + "\"";
    }
    const LessonPtr lesson =
        loadLesson(R"({"type":"match","questions":[{"question":"","left_items":[)" + left + "],\"right_items\":[" + right + "]}]}");
    auto *screen = openAs<MatchExerciseScreen>(lesson);
    QVERIFY(screen);
    MatchView &view = screen->match();
    // The scroll range exists only after layout, so this waits until the bar has a maximum above
    // zero.
    QTRY_VERIFY(screen->scrollArea()->verticalScrollBar()->maximum() > 0);
    // _handleTick runs one auto-scroll frame by hand and returns its step in pixels; with no drag
    // the step is 0.
    QCOMPARE(view._handleTick(), 0.0); // no drag
    // At rest nothing ticks; the auto-scroll frames run only during a drag.
    const auto ticking = [screen] {
        const QList<QTimer *> timers = screen->findChildren<QTimer *>();
        return std::count_if(timers.begin(), timers.end(), [](const QTimer *t) { return t->isActive(); });
    };
    QCOMPARE(ticking(), 0);
    const QPoint top = screen->mapToGlobal(QPoint(0, 0));
    // At the bottom edge the step is the full 10 px, and the bar moves from 0 to 10.
    view.setDragPosition(top + QPoint(10, screen->height())); // at the very bottom edge
    QCOMPARE(view._handleTick(), 10.0);
    QCOMPARE(screen->scrollArea()->verticalScrollBar()->value(), 10);
    // 25 px above the bottom edge gives a step of 6.5, less than the full 10.
    view.setDragPosition(top + QPoint(10, screen->height() - 25)); // half-way into the band
    QCOMPARE(view._handleTick(), 6.5);
    view.setDragPosition(top + QPoint(10, 0));
    // At the top edge the step is -10; the steps sum to 10 + 6.5 - 10 = 6.5 and the bar reads 7,
    // so fractional steps are carried over rather than dropped.
    QCOMPARE(view._handleTick(), -10.0);
    QCOMPARE(screen->scrollArea()->verticalScrollBar()->value(), 7);
    // In the middle the step is 0, yet the frame timer keeps running for as long as the drag
    // lasts.
    view.setDragPosition(top + QPoint(10, screen->height() / 2));
    QCOMPARE(view._handleTick(), 0.0);
    QCOMPARE(ticking(), 1);
    // Clearing the drag position ends the drag and stops the timer.
    view.setDragPosition(std::nullopt); // the drag is over
    QCOMPARE(ticking(), 0);
}

void TestExercises::emptyExerciseCanBeLeft()
{
    // An exercise with no questions opens a screen showing a label named emptyExercise instead of
    // a question.
    const LessonPtr lesson = loadLesson(R"({"type":"options","questions":[]})");
    ExerciseScreen *screen = open(lesson);
    QVERIFY(screen->findChild<QLabel *>("emptyExercise"));
    QPointer<ExerciseScreen> alive(screen);
    QTest::keyClick(screen, Qt::Key_Escape);
    // Either deletion or removal from the navigator counts as having left the screen.
    QTRY_VERIFY(!alive || !m_world->shell->navigator().contains(alive));
}

void TestExercises::examResultPostsAndOffersRetry()
{
    // Loads a set for the world first; the result screen below gets a lesson built by hand
    // instead.
    loadLesson(R"({"type":"fill","questions":[]})");
    // The server lambda reads status by reference, so changing it later changes the answers to
    // later requests.
    int status = 500;
    // A local HTTP server that answers every request with the current status and the body "relay
    // down".
    LoopbackHttpServer server([&](const auto &) { return LoopbackHttpServer::response(status, "relay down"); });
    ExchangeClient client{QUrl(server.baseUrl())};
    m_world->context->exchange = &client;
    ExamResultQueue queue(m_world->storage, &client);
    m_world->context->examResults = &queue;
    auto lesson = std::make_shared<Lesson>();
    lesson->lessonName = "Final";
    lesson->examEmail = QString("t@example.org");
    lesson->examPassedScore = 5;
    // A score of 4 is below the pass mark of 5, so the screen reports not passed; 125 seconds is
    // shown as 00:02:05 at the end.
    ExamResult result{lesson, 4, 125, {"m1"}, "Ann"};
    auto *screen = new ExamResultScreen(*m_world->context, result);
    m_world->shell->navigator().push(screen);
    // Sending starts as soon as the screen is pushed, and the failed reply later clears the
    // sending state.
    QVERIFY(screen->sending());
    QVERIFY(!screen->passed());
    QTRY_VERIFY(!screen->sending());
    QCOMPARE(m_world->shell->snackBar().currentMessage(), "Failed: relay down");
    QVERIFY(screen->retryButton()->isVisible());
    // After the failure the result stays in the queue, and the retry button is offered.
    QCOMPARE(queue.pendingCount(), 1); // kept for a later try
    // A later start sends what was kept, quietly.
    QSignalSpy resent(&queue, &ExamResultQueue::attemptFinished);
    // resendAll posts the kept result again; that is the server's second request, and it still
    // fails.
    queue.resendAll();
    QVERIFY(resent.wait());
    QCOMPARE(server.requests().size(), 2);
    // Switching to 200 before Retry makes the third request succeed: the snack bar says "Sent" and
    // the queue empties.
    status = 200;
    QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
    QTRY_COMPARE(m_world->shell->snackBar().currentMessage(), "Sent");
    QCOMPARE(server.requests().size(), 3);
    QTRY_COMPARE(queue.pendingCount(), 0);
    m_world->storage.resetAllScores();
    QVERIFY(screen->findChild<QWidget *>("mistakesList"));
    // right(8) takes just the hh:mm:ss part of the time line, whatever text comes before it.
    QCOMPARE(screen->findChild<QLabel *>("timeLine")->text().right(8), "00:02:05");
}

void TestExercises::tableDrillOpensTheExercise()
{
    const LessonPtr lesson = loadLesson(R"({"type":"fill","questions":[]})");
    Table table;
    table.title = "Past";
    table.columns = {"Pronoun", "Past", "Empty"};
    // The tts markup makes "went" a spoken cell, and the third column holds only an empty string.
    table.data = {{TableCell::fromString("I"), TableCell::fromString("<tts word=\"a\">went</tts>"), TableCell::fromString("")}};
    auto *setup = new TableExerciseSetupScreen(*m_world->context, table, lesson);
    m_world->shell->navigator().push(setup);
    // Column 1, the one with spoken text, is selected at the start.
    QCOMPARE(setup->selectedColumns(), QList<int>{1}); // the speaking column
    // Two switches for three columns, one for each column after the first, as also seen with two
    // columns giving one switch.
    QCOMPARE(setup->columnSwitches().size(), 2);
    // Turning Past off leaves nothing selected, so Start is disabled.
    setup->columnSwitches()[0]->click();
    QVERIFY(!setup->startButton()->isEnabled());
    // With only the empty column selected, Start produces no question and shows "Nothing to drill"
    // in the snack bar.
    setup->columnSwitches()[1]->click(); // only the empty column
    QTest::mouseClick(setup->startButton(), Qt::LeftButton);
    QCOMPARE(m_world->shell->snackBar().currentMessage(), "Nothing to drill");
    setup->columnSwitches()[0]->click();
    // Past is selected again and the fill mode chosen, so Start opens a fill screen on top of the
    // navigator.
    QTest::mouseClick(setup->fillButton(), Qt::LeftButton);
    QTest::mouseClick(setup->startButton(), Qt::LeftButton);
    auto *exercise = qobject_cast<FillInTheBlankExerciseScreen *>(m_world->shell->navigator().top());
    QVERIFY(exercise);
    // Index -1 marks an exercise generated from the table rather than taken from the lesson's
    // exercise list.
    QCOMPARE(exercise->session().exerciseIndex(), -1);
    // The answer is the cell's text without its tts markup.
    QCOMPARE(exercise->session().answer(), "went");
    QCOMPARE(exercise->appBar()->title(), "Table: Past");
}

void TestExercises::examFromTheLessonPage()
{
    // An exam lesson with a 60-second limit, a pass mark of 2 and two one-question exercises.
    m_world->writeSetFile("en/l1.json",
                          R"({"lesson_id":"l1","lesson_name":"Final","sort_order":1,"is_exam":true,"exam_duration":60,)"
                          R"("exam_passed_score":2,"exercises":[{"type":"fill","questions":[{"question":"a","hidden_answer":"x"}]},)"
                          R"({"type":"options","questions":[{"question":"b","hidden_answer":"y","choices":["y","z"]}]}]})");
    m_world->loadSet();
    // Registered before the exam starts, so the result screen appears when the exam ends.
    ExamResultScreen::showResultsWhenExamsEnd(*m_world->context);
    const LessonPtr lesson = m_world->localization->lessons().value(0);
    auto *page = new LessonDetailsScreen(*m_world->context, lesson, QString("Ann"));
    m_world->shell->navigator().push(page);
    // The exam becomes active when the page is first shown, but the countdown starts only when an
    // exercise is opened.
    QTRY_VERIFY(m_exam->isExamActive()); // once the page is first shown
    QVERIFY(!m_exam->isTimerStarted());
    QCOMPARE(page->exerciseSquares()->squares().size(), 2);

    QTest::mouseClick(page->exerciseSquares()->squares()[0], Qt::LeftButton);
    QVERIFY(m_exam->isTimerStarted());
    auto *first = qobject_cast<FillInTheBlankExerciseScreen *>(m_world->shell->navigator().top());
    QVERIFY(first);
    // 60 seconds are shown as 01:00, and one virtual second later as 00:59.
    QCOMPARE(first->appBar()->trailingText(), "01:00");
    m_timers.advance(1000);
    QCOMPARE(first->appBar()->trailingText(), "00:59");
    first->answerField()->setText("x");
    QTest::mouseClick(first->checkButton(), Qt::LeftButton);
    // After the pause the one-question exercise closes and the lesson page is on top again.
    m_timers.advance(800);
    QTRY_COMPARE(m_world->shell->navigator().top(), page);
    QVERIFY(page->exerciseSquares()->states()[0].examCompleted);
    // A square whose exercise is done takes no keyboard focus.
    QCOMPARE(page->exerciseSquares()->squares()[0]->focusPolicy(), Qt::NoFocus);

    // Back asks while the countdown runs; staying keeps the exam.
    QTest::keyClick(page, Qt::Key_Escape);
    // finish(false) answers the dialog by staying, so the exam remains active.
    Dialog *dialog = m_world->waitForDialog();
    dialog->finish(false);
    QVERIFY(m_exam->isExamActive());

    QTest::mouseClick(page->exerciseSquares()->squares()[1], Qt::LeftButton);
    auto *second = qobject_cast<MultipleChoiceExerciseScreen *>(m_world->shell->navigator().top());
    QVERIFY(second);
    // Whichever choice is second may be right or wrong, so the expected score and pass are worked
    // out from the feedback.
    QTest::keyClick(second, Qt::Key_2); // whichever is second
    const bool right = second->session().feedback() == ExerciseSession::Feedback::Correct;
    m_timers.advance(800);
    auto *results = qobject_cast<ExamResultScreen *>(m_world->shell->navigator().top());
    QVERIFY(results);
    // Finishing the exam replaces the stack with two screens, the lesson list's place and the
    // results.
    QCOMPARE(m_world->shell->navigator().depth(), 2); // the lesson list's place, then the results
    // The first exercise was right, giving 1; the second adds 1 only if right, and with a pass
    // mark of 2 passing needs both.
    QCOMPARE(results->result().score, right ? 2 : 1);
    // The clock ran 1000 + 800 + 800 ms.
    QCOMPARE(results->result().timeTaken, 2); // 2.6 s of virtual time, whole seconds counted
    QCOMPARE(results->passed(), right);
    QVERIFY(!m_exam->isExamActive());
}

void TestExercises::tableScreensOfferDrills()
{
    const LessonPtr lesson = loadLesson(R"({"type":"fill","questions":[]})");
    Table drillable;
    drillable.title = "Past";
    drillable.columns = {"Pronoun", "Past"};
    // A two-column table with one row can be drilled; the one-column table named Nothing has no
    // rows.
    drillable.data = {{TableCell::fromString("I"), TableCell::fromString("went")}};
    Table empty;
    empty.title = "Nothing";
    empty.columns = {"Only"};
    auto *list = new TableListScreen(*m_world->context, {drillable, empty}, lesson);
    m_world->shell->navigator().push(list);
    list->listView()->setFocus();
    // The first row is made current, so the T key opens the drill setup for that table.
    list->listView()->setCurrentIndex(list->listView()->model()->index(0, 0));
    QTest::keyClick(list->listView(), Qt::Key_T);
    auto *setup = qobject_cast<TableExerciseSetupScreen *>(m_world->shell->navigator().top());
    QVERIFY(setup);
    // Two columns give one switch.
    QCOMPARE(setup->columnSwitches().size(), 1);
    m_world->shell->navigator().pop();

    // The play button of a card, with the mouse.
    const QRect row = list->listView()->visualRect(list->listView()->model()->index(1, 0));
    QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, {}, TableCardDelegate::playRect(row).center());
    QVERIFY(qobject_cast<TableExerciseSetupScreen *>(m_world->shell->navigator().top()));
    m_world->shell->navigator().pop();

    auto *details = new TableDetailsScreen(*m_world->context, {drillable, empty}, 0, lesson);
    m_world->shell->navigator().push(details);
    QVERIFY(!details->tryItButton()->isHidden());
    // Moves the details screen to the second table, whose single column leaves nothing to drill,
    // so the button is hidden.
    details->_nextTable();
    QVERIFY(details->tryItButton()->isHidden()); // one column: nothing to drill
}

void TestExercises::squaresShowMasteryAndReset()
{
    // Two exercises: one fill with a question and one match with none.
    const LessonPtr lesson = loadLesson(R"({"type":"fill","questions":[{"question":"a","hidden_answer":"x"}]},)"
                                        R"({"type":"match","questions":[]})");
    // A stored score of 1 marks exercise 0 as mastered on its square.
    m_world->storage.setExerciseScore("l1", 0, 1);
    auto *page = new LessonDetailsScreen(*m_world->context, lesson);
    m_world->shell->navigator().push(page);
    QVERIFY(page->exerciseSquares()->states()[0].mastered);
    QVERIFY(!page->exerciseSquares()->states()[1].mastered); // no questions, never mastered
    // Space on a mastered square opens the exercise and resets its stored score to 0 before it
    // opens.
    QTest::keyClick(page->exerciseSquares()->squares()[0], Qt::Key_Space);
    QVERIFY(qobject_cast<ExerciseScreen *>(m_world->shell->navigator().top()));
    QCOMPARE(m_world->storage.getExerciseScore("l1", 0), 0); // reset before the exercise opens
    m_world->shell->navigator().pop();
    // After the exercise is popped, the square no longer shows mastery.
    QTRY_VERIFY(!page->exerciseSquares()->states()[0].mastered);
    page->resize(1200, 800);
    // The square grid has 4 columns when the page is 1200 px wide and 2 when the grid itself is
    // 600 px wide.
    QTRY_COMPARE(page->exerciseSquares()->columns(), 4);
    page->exerciseSquares()->resize(600, 300);
    QCOMPARE(page->exerciseSquares()->columns(), 2);
}

void TestExercises::everyKindHasItsScreen()
{
    for (const ExerciseKind &kind : exerciseKinds()) {
        // The kind's name is read by pointer and length, so no terminating zero is needed.
        const QString name = QString::fromLatin1(kind.name.data(), qsizetype(kind.name.size()));
        // The name maps back to the same type, and looking up that type returns this very table
        // entry, compared by address.
        QVERIFY(exerciseTypeFromName(name) == kind.type);
        QCOMPARE(&exerciseKind(kind.type), &kind);
        // An exercise of each kind with no questions must still get a screen whose session has the
        // kind's type.
        const LessonPtr lesson = loadLesson(R"({"type":")" + name.toLatin1() + R"(","questions":[]})");
        ExerciseScreen *screen = open(lesson);
        QVERIFY2(screen, qPrintable(name));
        QCOMPARE(screen->session().type(), kind.type);
        // Popping each screen keeps the navigator from growing across the loop.
        m_world->shell->navigator().pop();
    }
}

void TestExercises::counterNamesAndSoundOnEveryKind_data()
{
    QTest::addColumn<QByteArray>("exercise");
    // Every row has two questions, so each counter reads "1 / 2" on the first.
    QTest::newRow("fill") << QByteArray(R"({"type":"fill","questions":[{"question":"a _","hidden_answer":"x"},{"question":"b _","hidden_answer":"y"}]})");
    QTest::newRow("hearing") << QByteArray(R"({"type":"hearing","questions":[{"question":"","hidden_answer":"x"},{"question":"","hidden_answer":"y"}]})");
    QTest::newRow("options") << QByteArray(R"({"type":"options","questions":[{"question":"a","hidden_answer":"x","choices":["x","y"]},{"question":"b","hidden_answer":"y","choices":["x","y"]}]})");
    QTest::newRow("rearrange") << QByteArray(R"({"type":"rearrange","questions":[{"question":"a","text_to_scramble":"ya vizhu"},{"question":"b","text_to_scramble":"on tut"}]})");
    QTest::newRow("match") << QByteArray(R"({"type":"match","questions":[{"question":"","left_items":["dog","cat"],"right_items":["sobaka","koshka"]},{"question":"","left_items":["a"],"right_items":["b"]}]})");
}

void TestExercises::counterNamesAndSoundOnEveryKind()
{
    QFETCH(QByteArray, exercise);
    const LessonPtr lesson = loadLesson(exercise);
    ExerciseScreen *screen = open(lesson);
    QVERIFY(screen);
    QCOMPARE(screen->counter()->text(), "1 / 2");
    QVERIFY(screen->counter()->isVisible());
    QCOMPARE(screen->counter()->accessibleName(), "Question 1 of 2");
    // Every control a learner can reach has a name a screen reader can say.
    for (QWidget *w : screen->findChildren<QWidget *>()) {
        // Only visible widgets that take Tab focus are checked; the rest cannot be reached from
        // the keyboard.
        if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        // The class name in the failure message tells which control has no name.
        QVERIFY2(!iface->text(QAccessible::Name).isEmpty(), w->metaObject()->className());
    }
    // A question that is only heard can always be heard again.
    if (screen->session().type() == ExerciseType::Hearing) {
        // Hearing screens must keep a visible speaker button.
        auto *speaker = screen->findChild<QPushButton *>("speakerButton");
        QVERIFY(speaker && speaker->isVisible());
    }
}

namespace {

void sendToWindow(QWidget *window, QEvent *event)
{
    // The event goes to the shell's QWindow, so Qt's own dispatch finds the widget under the
    // point, as for a real drag.
    QApplication::sendEvent(window->windowHandle(), event);
}

} // namespace

void TestExercises::dragFollowedOverTheWholeScreen()
{
    QByteArray left, right;
    // Forty items per side, as in matchAutoScroll, so the board needs scrolling.
    for (int i = 0; i < 40; ++i) {
        left += QByteArray(i ? "," : "") + "\"l" + QByteArray::number(i) + "\"";
        right += QByteArray(i ? "," : "") + "\"r" + QByteArray::number(i) + "\"";
    }
    const LessonPtr lesson = loadLesson(R"({"type":"match","questions":[{"question":"","left_items":[)" + left
                                        + "],\"right_items\":[" + right + "]}]}");
    auto *screen = openAs<MatchExerciseScreen>(lesson);
    QVERIFY(screen);
    QScrollBar *bar = screen->scrollArea()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QWidget *window = m_world->shell.get();
    // The drag carries the match item format with "r0" as its payload.
    QMimeData mime;
    mime.setData("application/x-wordmere-match-item", "r0");

    // The drag comes in near the bottom, over a left item (not a slot).
    const QPoint low = screen->mapTo(window, QPoint(24, screen->height() - 10));
    QWidget *under = window->childAt(low);
    QVERIFY(under && !screen->slotWidgets().contains(under));
    // An enter comes before the moves, as at the start of a real drag.
    QDragEnterEvent enter(low, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    sendToWindow(window, &enter);
    QDragMoveEvent moveLow(low, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    sendToWindow(window, &moveLow);
    // The screen follows the drag position even over widgets that are not slots.
    QVERIFY(screen->match().dragPosition());
    // The bar moves on the screen's own QTimer frames, so this waits in real time instead of
    // advancing m_timers.
    QTRY_VERIFY(bar->value() > 40);

    // Over the title bar the page scrolls back up.
    const int reached = bar->value();
    // A point in the app bar, above the scroll area, makes the step negative and scrolls back up.
    const QPoint high = screen->appBar()->mapTo(window, QPoint(screen->appBar()->width() / 2, 10));
    QVERIFY(!screen->slotWidgets().contains(window->childAt(high)));
    QDragMoveEvent moveHigh(high, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    sendToWindow(window, &moveHigh);
    QTRY_VERIFY(bar->value() < reached - 20);

    // In the middle it stops.
    const QPoint middle = screen->mapTo(window, QPoint(24, screen->height() / 2));
    QDragMoveEvent moveMiddle(middle, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    sendToWindow(window, &moveMiddle);
    QCOMPARE(screen->match()._handleTick(), 0.0);
    const int still = bar->value();
    // Two ticks in the middle both return 0 and leave the bar where it was.
    QCOMPARE(screen->match()._handleTick(), 0.0);
    QCOMPARE(bar->value(), still);

    // Dropped on a slot, the item lands there.
    bar->setValue(0);
    QWidget *slot = screen->slotWidgets()[0];
    const QPoint onSlot = slot->mapTo(window, slot->rect().center());
    QDragMoveEvent moveSlot(onSlot, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    sendToWindow(window, &moveSlot);
    // The move over a slot is accepted, which lets the drop that follows land.
    QVERIFY(moveSlot.isAccepted());
    QDropEvent drop(onSlot, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    sendToWindow(window, &drop);
    // The item may land after the drop event returns, hence the wait.
    QTRY_COMPARE(screen->session().match().placed()[0].value_or(""), "r0");
}

void TestExercises::keyboardPickShowsHintAndEscCancels()
{
    const LessonPtr lesson = loadLesson(
        R"({"type":"match","questions":[{"question":"","left_items":["dog","cat"],"right_items":["sobaka","koshka"]}]})");
    auto *screen = openAs<MatchExerciseScreen>(lesson);
    QVERIFY(screen);
    QLabel *hint = screen->match().keyboardHint();
    // The hint is shown when the screen opens and names the Space key.
    QTRY_VERIFY(hint->isVisible());
    QVERIFY(hint->text().contains("Space"));
    QWidget *chip = nullptr;
    for (QWidget *w : screen->chipWidgets())
        if (w->accessibleName() == "sobaka")
            chip = w;
    QTest::keyClick(chip, Qt::Key_Space);
    QCOMPARE(screen->match().pickedItem().value_or(""), "sobaka");
    // While sobaka is picked, the hint names it.
    QVERIFY(hint->text().contains("sobaka"));
    // With an item picked, Esc only cancels the pick and returns focus to that chip.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!screen->match().pickedItem());
    QVERIFY(m_world->shell->navigator().contains(screen)); // Esc undid the pick, the screen stays
    QCOMPARE(QApplication::focusWidget()->accessibleName(), "sobaka");
    QVERIFY(!hint->text().contains("sobaka"));
    QPointer<ExerciseScreen> alive(screen);
    // The second Esc, with nothing picked, leaves the screen.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); // nothing picked: Esc leaves
    QTRY_VERIFY(!alive || !m_world->shell->navigator().contains(alive));
}

void TestExercises::checkFollowsTheCompleteBoard_data()
{
    QTest::addColumn<QByteArray>("exercise");
    QTest::newRow("rearrange") << QByteArray(R"({"type":"rearrange","questions":[{"question":"I see","text_to_scramble":"ya vizhu"}]})");
    QTest::newRow("match") << QByteArray(R"({"type":"match","questions":[{"question":"","left_items":["dog","cat"],"right_items":["sobaka","koshka"]}]})");
}

void TestExercises::checkFollowsTheCompleteBoard()
{
    QFETCH(QByteArray, exercise);
    const LessonPtr lesson = loadLesson(exercise);
    ExerciseScreen *screen = open(lesson);
    QVERIFY(screen);
    // Waits until focus is inside the screen, so key clicks go to one of its widgets.
    QTRY_VERIFY(QApplication::focusWidget() && screen->isAncestorOf(QApplication::focusWidget()));
    if (auto *rearrange = qobject_cast<RearrangeExerciseScreen *>(screen)) {
        // Digit keys place the words; the last one leaves Check focused.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_2);
        QVERIFY(rearrange->session().rearrange().complete());
    } else {
        auto *match = qobject_cast<MatchExerciseScreen *>(screen);
        // Each round picks the first enabled chip with Space, then places it with Space on the
        // slot that the pick focused.
        for (int i = 0; i < 2; ++i) {
            QWidget *chip = nullptr;
            for (QWidget *w : match->chipWidgets())
                if (w->isEnabled() && !chip)
                    chip = w;
            QTest::keyClick(chip, Qt::Key_Space);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        }
        QVERIFY(match->session().match().complete());
    }
    QCOMPARE(QApplication::focusWidget(), screen->checkButton());
    // Check comes after the board in the Tab order, and Back does not.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QVERIFY(QApplication::focusWidget() != screen->appBar()->leadingButton());
    QVERIFY(screen->scrollArea()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), screen->checkButton());
    // Return on Check runs the check, so feedback is no longer None.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(screen->session().feedback() != ExerciseSession::Feedback::None);
}

void TestExercises::wrongChoiceKeepsFocusOffBack()
{
    const LessonPtr lesson = loadLesson(
        R"({"type":"options","questions":[{"question":"House?","hidden_answer":"dom","choices":["dom","les"]},)"
        R"({"question":"Forest?","hidden_answer":"les","choices":["les","dom"]}]})");
    auto *screen = openAs<MultipleChoiceExerciseScreen>(lesson);
    QVERIFY(screen);
    // The first choice has focus when the screen opens.
    QTRY_COMPARE(QApplication::focusWidget(), screen->choiceButtons().first());
    QPushButton *wrong = nullptr;
    for (QPushButton *b : screen->choiceButtons())
        if (b->accessibleName() == "les")
            wrong = b;
    wrong->setFocus();
    QTest::keyClick(wrong, Qt::Key_Space);
    QCOMPARE(screen->session().feedback(), ExerciseSession::Feedback::Incorrect);
    QVERIFY(QApplication::focusWidget() != screen->appBar()->leadingButton());
    // A wrong pick without reveal focuses the feedback banner, keeping focus away from Back.
    QCOMPARE(QApplication::focusWidget(), screen->banner());
    // A key pressed during the pause changes nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(m_world->shell->navigator().contains(screen));
    m_timers.advance(800);
    QCOMPARE(screen->session().questionIndex(), 1);
    // After 800 ms the second question shows and its first choice has focus.
    QTRY_COMPARE(QApplication::focusWidget(), screen->choiceButtons().first());
}

void TestExercises::summaryAndRetryOfTheWrongOnes()
{
    const LessonPtr lesson = loadLesson(
        R"({"type":"fill","questions":[{"question":"a","hidden_answer":"x"},{"question":"b","hidden_answer":"y"},)"
        R"({"question":"c","hidden_answer":"z"}]})");
    auto *screen = openAs<FillInTheBlankExerciseScreen>(lesson);
    QVERIFY(screen);
    // One right and two wrong answers, each followed by the 800 ms pause.
    for (const char *typed : {"x", "no", "no"}) {
        QTRY_VERIFY(screen->answerField() && screen->answerField()->hasFocus());
        QTest::keyClicks(screen->answerField(), typed);
        QTest::keyClick(screen->answerField(), Qt::Key_Return);
        m_timers.advance(800);
    }
    // After one right and two wrong answers the stored score reads 1.
    QCOMPARE(m_world->storage.getExerciseScore("l1", 0), 1);
    QTRY_VERIFY(screen->summary());
    QVERIFY(m_world->shell->navigator().contains(screen));
    QCOMPARE(screen->summary()->findChild<QLabel *>("summaryRight")->text(), "Right: 1");
    QCOMPARE(screen->summary()->findChild<QLabel *>("summaryWrong")->text(), "Wrong: 2");
    QStringList listed;
    for (QLabel *item : screen->summary()->findChildren<QLabel *>("summaryWrongItem"))
        listed << item->text();
    // Each wrong question is listed as its question, an arrow, then its answer.
    QCOMPARE(listed, (QStringList{"b \u2192 y", "c \u2192 z"}));
    // The counter is hidden while the summary shows.
    QVERIFY(!screen->counter()->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), screen->retryButton());

    // Trying the wrong ones again is practice: the stored score stays.
    QTest::keyClick(screen->retryButton(), Qt::Key_Return);
    QTRY_VERIFY(!screen->summary());
    QVERIFY(screen->isRetry());
    QCOMPARE(screen->counter()->text(), "1 / 2");
    for (const char *typed : {"y", "z"}) {
        QTRY_VERIFY(screen->answerField() && screen->answerField()->hasFocus());
        QTest::keyClicks(screen->answerField(), typed);
        QTest::keyClick(screen->answerField(), Qt::Key_Return);
        QCOMPARE(screen->session().feedback(), ExerciseSession::Feedback::Correct);
        m_timers.advance(800);
    }
    QTRY_VERIFY(screen->summary());
    QCOMPARE(screen->summary()->findChild<QLabel *>("summaryRight")->text(), "Right: 2");
    // With no wrong answers left, the second summary offers no retry.
    QVERIFY(!screen->retryButton());
    // The retry round leaves the stored score at 1.
    QCOMPARE(m_world->storage.getExerciseScore("l1", 0), 1);
    QPointer<ExerciseScreen> alive(screen);
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    QTRY_VERIFY(!alive || !m_world->shell->navigator().contains(alive));
}

void TestExercises::feedbackIsAnnounced()
{
    const LessonPtr lesson = loadLesson(
        R"({"type":"fill","on_mistake_reveal":true,"questions":[{"question":"Ya ___","hidden_answer":"vizhu"},)"
        R"({"question":"On ___","hidden_answer":"tut"}]})");
    auto *screen = openAs<FillInTheBlankExerciseScreen>(lesson);
    QVERIFY(screen);
    // Records every text the screen announces for screen readers.
    QSignalSpy said(screen, &ExerciseScreen::announced);
    auto alerts = [&] {
        QStringList texts;
        for (const QList<QVariant> &args : said)
            texts << args.at(0).toString();
        return texts;
    };
    QTRY_VERIFY(screen->answerField()->hasFocus());
    QTest::keyClicks(screen->answerField(), "vizhy");
    QTest::keyClick(screen->answerField(), Qt::Key_Return);
    // The ui strings written in init have no entry for this feedback key, and the key itself is
    // what is announced, followed by the revealed answer with its prefix.
    QCOMPARE(alerts(), (QStringList{"feedback_incorrect_fill_in_the_blank", "Answer: vizhu"}));
    // What the screen reader reads from the widgets themselves.
    QCOMPARE(QAccessible::queryAccessibleInterface(screen->banner())->text(QAccessible::Name),
             "feedback_incorrect_fill_in_the_blank");
    QCOMPARE(screen->findChild<QLabel *>("answerLine")->accessibleName(), "Answer: vizhu");
    // With reveal on, Return on Next moves to the second question.
    QTest::keyClick(screen->nextButton(), Qt::Key_Return);
    QTRY_VERIFY(screen->answerField()->hasFocus());
    QTest::keyClicks(screen->answerField(), "tut");
    QTest::keyClick(screen->answerField(), Qt::Key_Return);
    QCOMPARE(alerts().last(), "Correct!");
    // Three announcements in all: two for the wrong answer and one for the right.
    QCOMPARE(said.size(), 3); // a redraw does not say it again
    m_timers.advance(800);
    QTRY_VERIFY(screen->summary());
    // The summary's announcement begins with the right and wrong counts.
    QVERIFY(alerts().last().startsWith("Exercise finished. Right: 1. Wrong: 1."));
}

void TestExercises::setupSwitchesComeBeforeStart()
{
    const LessonPtr lesson = loadLesson(R"({"type":"fill","questions":[]})");
    Table table;
    table.title = "Forms";
    table.columns = {"Pronoun", "Present", "Past"};
    table.data = {{TableCell::fromString("I"), TableCell::fromString("go"), TableCell::fromString("went")}};
    auto *setup = new TableExerciseSetupScreen(*m_world->context, table, lesson);
    m_world->shell->navigator().push(setup);
    // After one click on the first switch, Start is enabled.
    setup->columnSwitches()[0]->click();
    QVERIFY(setup->startButton()->isEnabled());
    // The options button has focus first; Tab then walks both switches before reaching Start.
    QTRY_VERIFY(setup->optionsButton()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), setup->columnSwitches()[0]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), setup->columnSwitches()[1]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), setup->startButton());
}

void TestExercises::snackBarLeavesButtonsFree()
{
    auto lesson = std::make_shared<Lesson>();
    lesson->lessonName = "Final";
    lesson->examPassedScore = 5;
    // The message comes first, the screen with its bottom button after it.
    m_world->shell->showSnackBar("Results kept for later: the server could not be reached just now.");
    SnackBar &bar = m_world->shell->snackBar();
    QVERIFY(bar.isVisible());
    // The same result as in examResultPostsAndOffersRetry: a score of 4 against a pass mark of 5.
    auto *screen = new ExamResultScreen(*m_world->context, ExamResult{lesson, 4, 125, {"m1"}, "Ann"});
    m_world->shell->navigator().push(screen);
    QTRY_VERIFY(screen->backButton()->isVisible());
    // Back's rectangle in shell coordinates, comparable with the snack bar's geometry.
    const QRect back(screen->backButton()->mapTo(m_world->shell.get(), QPoint(0, 0)), screen->backButton()->size());
    QTRY_VERIFY2(!bar.geometry().intersects(back), "the snack bar covers Back to lessons");
    // The snack bar sits wholly above the Back button and stays visible.
    QVERIFY(bar.geometry().bottom() < back.top());
    QVERIFY(bar.isVisible());
    // A window of another height: still free.
    m_world->shell->resize(900, 520);
    QTRY_COMPARE(screen->height(), m_world->shell->height());
    const QRect back2(screen->backButton()->mapTo(m_world->shell.get(), QPoint(0, 0)), screen->backButton()->size());
    QVERIFY(!bar.geometry().intersects(back2));
}

// QTEST_MAIN creates the application and runs every private slot; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestExercises)
#include "tst_exercises.moc"
