#include "loopback_http_server.h"
#include "providers/exam_provider.h"
#include "screens/exam_result_screen.h"
#include "screens/exercise_screen.h"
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
#include "world_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QScrollBar>
#include <QSignalSpy>

// The exercise screens as a learner uses them, mouse and keyboard alone, in
// virtual time.
class TestExercises : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fillWithKeyboardOnly();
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

private:
    LessonPtr loadLesson(const QByteArray &exercises);
    ExerciseScreen *open(const LessonPtr &lesson, int index = 0);

    std::unique_ptr<UiWorld> m_world;
    ManualTimerSource m_timers;
    std::unique_ptr<ExamProvider> m_exam;
};

void TestExercises::init()
{
    m_world = std::make_unique<UiWorld>();
    m_timers = ManualTimerSource();
    m_exam = std::make_unique<ExamProvider>(m_timers);
    m_world->context->timers = &m_timers;
    m_world->context->exam = m_exam.get();
    m_world->writeSetFile("en/ui.json",
                          R"({"teaching":"ru","check_button":"Check","check_answer_button":"Check answer",)"
                          R"("next_question_button":"Next","feedback_correct":"Correct!",)"
                          R"("correct_answer_prefix":"Answer: ","exam_results_sent_success":"Sent",)"
                          R"("exam_results_sent_failed_body":"Failed: ","exam_results_passed":"Passed",)"
                          R"("exam_results_failed":"Failed","select_exercise_options":"Drill","start_button":"Start",)"
                          R"("no_exercises_generated_for_table":"Nothing to drill"})");
    m_world->show();
    // The lesson page under the exercise: the navigator never pops its last screen.
    m_world->shell->navigator().push(new Screen);
}

void TestExercises::cleanup()
{
    m_world.reset();
    m_exam.reset();
}

LessonPtr TestExercises::loadLesson(const QByteArray &exercises)
{
    m_world->writeSetFile("en/l1.json", R"({"lesson_id":"l1","lesson_name":"One","sort_order":1,"exercises":[)"
                                            + exercises + "]}");
    m_world->loadSet();
    const LessonPtr lesson = m_world->localization->lessons().value(0);
    if (!lesson)
        qWarning() << "lesson not loaded:" << m_world->errorLog.content();
    return lesson;
}

ExerciseScreen *TestExercises::open(const LessonPtr &lesson, int index)
{
    ExerciseScreen *screen = makeExerciseScreen(*m_world->context, lesson, &lesson->exercises[index]);
    m_world->shell->navigator().push(screen);
    return screen;
}

void TestExercises::fillWithKeyboardOnly()
{
    const LessonPtr lesson = loadLesson(R"({"type":"fill","questions":[{"question":"Ya ___ kot","hidden_answer":"vizhu"}]})");
    ExerciseScreen *screen = open(lesson);
    QVERIFY(qobject_cast<FillInTheBlankExerciseScreen *>(screen));
    QTRY_VERIFY(screen->answerField()->hasFocus());
    QVERIFY(!screen->checkButton()->isEnabled());
    QTest::keyClicks(screen->answerField(), "  ");
    QVERIFY(!screen->checkButton()->isEnabled()); // only spaces
    QTest::keyClicks(screen->answerField(), "Vizhu");
    QTest::keyClick(screen->answerField(), Qt::Key_Return); // Enter in the field does not judge
    QCOMPARE(screen->session().feedback(), ExerciseSession::Feedback::None);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), screen->checkButton());
    QTest::keyClick(screen->checkButton(), Qt::Key_Space);
    QCOMPARE(screen->session().feedback(), ExerciseSession::Feedback::Correct);
    QVERIFY(screen->banner()->isVisible());
    QCOMPARE(m_world->storage.getExerciseScore("l1", 0), 1);
    QPointer<ExerciseScreen> alive(screen);
    m_timers.advance(800);
    QTRY_VERIFY(!alive);
}

void TestExercises::choiceRevealWaitsForNext()
{
    const LessonPtr lesson = loadLesson(
        R"({"type":"options","on_mistake_reveal":true,"questions":[{"question":"House?","hidden_answer":"Dom","choices":["dom","les","dom"]},)"
        R"({"question":"Forest?","hidden_answer":"les","choices":["les"]}]})");
    ExerciseScreen *screen = open(lesson);
    QCOMPARE(screen->choiceButtons().size(), 3);
    QPushButton *wrong = nullptr;
    for (QPushButton *b : screen->choiceButtons())
        if (b->accessibleName() == "les")
            wrong = b;
    QTest::mouseClick(wrong, Qt::LeftButton);
    QVERIFY(screen->session().waitingForNext());
    QTRY_VERIFY(screen->nextButton()->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), screen->nextButton());
    for (QPushButton *b : screen->choiceButtons())
        QVERIFY(!b->isEnabled());
    // Both choices equal to the answer turn green.
    int green = 0;
    for (QPushButton *b : screen->choiceButtons())
        green += b->styleSheet().contains("#2e7d32");
    QCOMPARE(green, 2);
    QTest::keyClick(screen->nextButton(), Qt::Key_Space);
    QCOMPARE(screen->session().questionIndex(), 1);
    QTest::keyClick(screen, Qt::Key_1); // number keys pick choices
    QCOMPARE(screen->session().feedback(), ExerciseSession::Feedback::Correct);
}

void TestExercises::rearrangeWithNumberKeys()
{
    const LessonPtr lesson =
        loadLesson(R"({"type":"rearrange","questions":[{"question":"I see","text_to_scramble":"ya ya"}]})");
    ExerciseScreen *screen = open(lesson);
    QCOMPARE(screen->bankButtons().size(), 2);
    QVERIFY(!screen->checkButton()->isEnabled());
    QTest::keyClick(screen, Qt::Key_1);
    // Both entries of the repeated word stay enabled until both are placed.
    QCOMPARE(screen->sentenceButtons().size(), 1);
    QVERIFY(screen->bankButtons()[0]->isEnabled() && screen->bankButtons()[1]->isEnabled());
    QTest::keyClick(screen, Qt::Key_2);
    QVERIFY(!screen->bankButtons()[0]->isEnabled());
    QVERIFY(screen->checkButton()->isEnabled());
    QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
    QCOMPARE(screen->session().feedback(), ExerciseSession::Feedback::Correct);
}

void TestExercises::matchByPickingThenPlacing()
{
    const LessonPtr lesson = loadLesson(
        R"({"type":"match","questions":[{"question":"","left_items":["dog","cat"],"right_items":["sobaka","koshka"]}]})");
    ExerciseScreen *screen = open(lesson);
    QCOMPARE(screen->slotWidgets().size(), 2);
    QCOMPARE(screen->chipWidgets().size(), 2);
    auto chipFor = [&](const QString &text) -> QWidget * {
        for (QWidget *w : screen->chipWidgets())
            if (w->accessibleName() == text)
                return w;
        return nullptr;
    };
    QTest::keyClick(chipFor("sobaka"), Qt::Key_Space); // pick
    QCOMPARE(screen->pickedItem().value_or(""), "sobaka");
    QCOMPARE(QApplication::focusWidget(), screen->slotWidgets()[0]);
    QTest::keyClick(screen->slotWidgets()[0], Qt::Key_Space); // place
    QCOMPARE(screen->session().match().placed()[0].value_or(""), "sobaka");
    QTest::mouseClick(chipFor("koshka"), Qt::LeftButton);
    QTest::mouseClick(screen->slotWidgets()[0], Qt::LeftButton); // swap onto the occupied slot
    QCOMPARE(screen->session().match().placed()[0].value_or(""), "koshka");
    QVERIFY(screen->session().match().available("sobaka"));
    QTest::mouseClick(chipFor("sobaka"), Qt::LeftButton);
    QTest::mouseClick(screen->slotWidgets()[1], Qt::LeftButton);
    QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
    QCOMPARE(screen->session().feedback(), ExerciseSession::Feedback::Incorrect);
}

void TestExercises::matchAutoScroll()
{
    QByteArray left, right;
    for (int i = 0; i < 40; ++i) {
        left += QByteArray(i ? "," : "") + "\"l" + QByteArray::number(i) + "\"";
        right += QByteArray(i ? "," : "") + "\"r" + QByteArray::number(i) + "\"";
    }
    const LessonPtr lesson =
        loadLesson(R"({"type":"match","questions":[{"question":"","left_items":[)" + left + "],\"right_items\":[" + right + "]}]}");
    ExerciseScreen *screen = open(lesson);
    QTRY_VERIFY(screen->scrollArea()->verticalScrollBar()->maximum() > 0);
    QCOMPARE(screen->_handleTick(), 0.0); // no drag
    const QPoint top = screen->mapToGlobal(QPoint(0, 0));
    screen->setDragPosition(top + QPoint(10, screen->height())); // at the very bottom edge
    QCOMPARE(screen->_handleTick(), 10.0);
    QCOMPARE(screen->scrollArea()->verticalScrollBar()->value(), 10);
    screen->setDragPosition(top + QPoint(10, screen->height() - 25)); // half-way into the band
    QCOMPARE(screen->_handleTick(), 6.5);
    screen->setDragPosition(top + QPoint(10, 0));
    QCOMPARE(screen->_handleTick(), -10.0);
    QCOMPARE(screen->scrollArea()->verticalScrollBar()->value(), 7);
    screen->setDragPosition(top + QPoint(10, screen->height() / 2));
    QCOMPARE(screen->_handleTick(), 0.0);
}

void TestExercises::emptyExerciseCanBeLeft()
{
    const LessonPtr lesson = loadLesson(R"({"type":"options","questions":[]})");
    ExerciseScreen *screen = open(lesson);
    QVERIFY(screen->findChild<QLabel *>("emptyExercise"));
    QPointer<ExerciseScreen> alive(screen);
    QTest::keyClick(screen, Qt::Key_Escape);
    QTRY_VERIFY(!alive || !m_world->shell->navigator().contains(alive));
}

void TestExercises::examResultPostsAndOffersRetry()
{
    loadLesson(R"({"type":"fill","questions":[]})");
    int status = 500;
    LoopbackHttpServer server([&](const auto &) { return LoopbackHttpServer::response(status, "relay down"); });
    ExchangeClient client{QUrl(server.baseUrl())};
    m_world->context->exchange = &client;
    ExamResultQueue queue(m_world->storage, &client);
    m_world->context->examResults = &queue;
    auto lesson = std::make_shared<Lesson>();
    lesson->lessonName = "Final";
    lesson->examEmail = QString("t@example.org");
    lesson->examPassedScore = 5;
    ExamResult result{lesson, 4, 125, {"m1"}, "Ann"};
    auto *screen = new ExamResultScreen(*m_world->context, result);
    m_world->shell->navigator().push(screen);
    QVERIFY(screen->sending());
    QVERIFY(!screen->passed());
    QTRY_VERIFY(!screen->sending());
    QCOMPARE(m_world->shell->snackBar().currentMessage(), "Failed: relay down");
    QVERIFY(screen->retryButton()->isVisible());
    QCOMPARE(queue.pendingCount(), 1); // kept for a later try
    // A later start sends what was kept, quietly.
    QSignalSpy resent(&queue, &ExamResultQueue::attemptFinished);
    queue.resendAll();
    QVERIFY(resent.wait());
    QCOMPARE(server.requests().size(), 2);
    status = 200;
    QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
    QTRY_COMPARE(m_world->shell->snackBar().currentMessage(), "Sent");
    QCOMPARE(server.requests().size(), 3);
    QTRY_COMPARE(queue.pendingCount(), 0);
    m_world->storage.resetAllScores();
    QVERIFY(screen->findChild<QWidget *>("mistakesList"));
    QCOMPARE(screen->findChild<QLabel *>("timeLine")->text().right(8), "00:02:05");
}

void TestExercises::tableDrillOpensTheExercise()
{
    const LessonPtr lesson = loadLesson(R"({"type":"fill","questions":[]})");
    Table table;
    table.title = "Past";
    table.columns = {"Pronoun", "Past", "Empty"};
    table.data = {{TableCell::fromString("I"), TableCell::fromString("<tts word=\"a\">went</tts>"), TableCell::fromString("")}};
    auto *setup = new TableExerciseSetupScreen(*m_world->context, table, lesson);
    m_world->shell->navigator().push(setup);
    QCOMPARE(setup->selectedColumns(), QList<int>{1}); // the speaking column
    QCOMPARE(setup->columnSwitches().size(), 2);
    setup->columnSwitches()[0]->click();
    QVERIFY(!setup->startButton()->isEnabled());
    setup->columnSwitches()[1]->click(); // only the empty column
    QTest::mouseClick(setup->startButton(), Qt::LeftButton);
    QCOMPARE(m_world->shell->snackBar().currentMessage(), "Nothing to drill");
    setup->columnSwitches()[0]->click();
    QTest::mouseClick(setup->fillButton(), Qt::LeftButton);
    QTest::mouseClick(setup->startButton(), Qt::LeftButton);
    auto *exercise = qobject_cast<FillInTheBlankExerciseScreen *>(m_world->shell->navigator().top());
    QVERIFY(exercise);
    QCOMPARE(exercise->session().exerciseIndex(), -1);
    QCOMPARE(exercise->session().answer(), "went");
    QCOMPARE(exercise->appBar()->title(), "Table: Past");
}

void TestExercises::examFromTheLessonPage()
{
    m_world->writeSetFile("en/l1.json",
                          R"({"lesson_id":"l1","lesson_name":"Final","sort_order":1,"is_exam":true,"exam_duration":60,)"
                          R"("exam_passed_score":2,"exercises":[{"type":"fill","questions":[{"question":"a","hidden_answer":"x"}]},)"
                          R"({"type":"options","questions":[{"question":"b","hidden_answer":"y","choices":["y","z"]}]}]})");
    m_world->loadSet();
    ExamResultScreen::showResultsWhenExamsEnd(*m_world->context);
    const LessonPtr lesson = m_world->localization->lessons().value(0);
    auto *page = new LessonDetailsScreen(*m_world->context, lesson, QString("Ann"));
    m_world->shell->navigator().push(page);
    QTRY_VERIFY(m_exam->isExamActive()); // once the page is first shown
    QVERIFY(!m_exam->isTimerStarted());
    QCOMPARE(page->exerciseSquares()->squares().size(), 2);

    QTest::mouseClick(page->exerciseSquares()->squares()[0], Qt::LeftButton);
    QVERIFY(m_exam->isTimerStarted());
    auto *first = qobject_cast<FillInTheBlankExerciseScreen *>(m_world->shell->navigator().top());
    QVERIFY(first);
    QCOMPARE(first->appBar()->trailingText(), "01:00");
    m_timers.advance(1000);
    QCOMPARE(first->appBar()->trailingText(), "00:59");
    first->answerField()->setText("x");
    QTest::mouseClick(first->checkButton(), Qt::LeftButton);
    m_timers.advance(800);
    QTRY_COMPARE(m_world->shell->navigator().top(), page);
    QVERIFY(page->exerciseSquares()->states()[0].examCompleted);
    QCOMPARE(page->exerciseSquares()->squares()[0]->focusPolicy(), Qt::NoFocus);

    // Back asks while the countdown runs; staying keeps the exam.
    QTest::keyClick(page, Qt::Key_Escape);
    Dialog *dialog = m_world->waitForDialog();
    dialog->finish(false);
    QVERIFY(m_exam->isExamActive());

    QTest::mouseClick(page->exerciseSquares()->squares()[1], Qt::LeftButton);
    auto *second = qobject_cast<MultipleChoiceExerciseScreen *>(m_world->shell->navigator().top());
    QVERIFY(second);
    QTest::keyClick(second, Qt::Key_2); // whichever is second
    const bool right = second->session().feedback() == ExerciseSession::Feedback::Correct;
    m_timers.advance(800);
    auto *results = qobject_cast<ExamResultScreen *>(m_world->shell->navigator().top());
    QVERIFY(results);
    QCOMPARE(m_world->shell->navigator().depth(), 2); // the lesson list's place, then the results
    QCOMPARE(results->result().score, right ? 2 : 1);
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
    drillable.data = {{TableCell::fromString("I"), TableCell::fromString("went")}};
    Table empty;
    empty.title = "Nothing";
    empty.columns = {"Only"};
    auto *list = new TableListScreen(*m_world->context, {drillable, empty}, lesson);
    m_world->shell->navigator().push(list);
    list->listView()->setFocus();
    list->listView()->setCurrentIndex(list->listView()->model()->index(0, 0));
    QTest::keyClick(list->listView(), Qt::Key_T);
    auto *setup = qobject_cast<TableExerciseSetupScreen *>(m_world->shell->navigator().top());
    QVERIFY(setup);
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
    details->_nextTable();
    QVERIFY(details->tryItButton()->isHidden()); // one column: nothing to drill
}

void TestExercises::squaresShowMasteryAndReset()
{
    const LessonPtr lesson = loadLesson(R"({"type":"fill","questions":[{"question":"a","hidden_answer":"x"}]},)"
                                        R"({"type":"match","questions":[]})");
    m_world->storage.setExerciseScore("l1", 0, 1);
    auto *page = new LessonDetailsScreen(*m_world->context, lesson);
    m_world->shell->navigator().push(page);
    QVERIFY(page->exerciseSquares()->states()[0].mastered);
    QVERIFY(!page->exerciseSquares()->states()[1].mastered); // no questions, never mastered
    QTest::keyClick(page->exerciseSquares()->squares()[0], Qt::Key_Space);
    QVERIFY(qobject_cast<ExerciseScreen *>(m_world->shell->navigator().top()));
    QCOMPARE(m_world->storage.getExerciseScore("l1", 0), 0); // reset before the exercise opens
    m_world->shell->navigator().pop();
    QTRY_VERIFY(!page->exerciseSquares()->states()[0].mastered);
    page->resize(1200, 800);
    QTRY_COMPARE(page->exerciseSquares()->columns(), 4);
    page->exerciseSquares()->resize(600, 300);
    QCOMPARE(page->exerciseSquares()->columns(), 2);
}

QTEST_MAIN(TestExercises)
#include "tst_exercises.moc"
