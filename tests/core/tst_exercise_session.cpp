// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/exam_provider.h"
#include "services/exercise_session.h"
#include "utils/timer_source.h"

#include <QSignalSpy>
#include <QTest>

// Registers std::optional<int> with Qt's meta-type system so that pace_data can use it as a column
// type and pace can QFETCH it.
Q_DECLARE_METATYPE(std::optional<int>)

// Whole exercises and exams run in virtual time: the timer seam is advanced
// by hand, so every pause is exact and nothing waits.
class TestExerciseSession : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void onePassCloseAfterPause();
    void pace_data();
    void pace();
    void revealWaitsForNext();
    void timedRevealAdvances();
    void recording_data();
    void recording();
    void autoplayAfterEachQuestion();
    void staleAutoplayStaysQuiet();
    void pauseAfterCloseDoesNothing();
    void noQuestions();
    void rearrangeAndMatchThroughSession();
    void examRecordsInsteadOfStoring();
    void examEndsWhenEveryExerciseIsDone();
    void examCountdown();
    void drillDuringExamStaysOut();
    void reenteredExerciseCountsEachQuestionOnce_data();
    void reenteredExerciseCountsEachQuestionOnce();
    void examScoreNeverAboveTotal();
    void timedOutExamListsUnanswered();
    void examFormats_data();
    void examFormats();

private:
    // Each hook call is recorded in the order it arrives, so a test compares the exact sequence of
    // spoken texts, stored scores and XP deltas.
    struct Calls {
        QStringList spoken;
        QList<int> scores;
        QList<int> xp;
    };
    // Builds a session with hooks that write into m_calls and parents it to m_screen. It then
    // calls start(), so the opening score reset and any autoplay timer already exist when this
    // returns.
    ExerciseSession *makeSession(const Exercise &exercise, ExamProvider *exam = nullptr, int index = 0);

    // Virtual clock: advance(ms) fires whatever falls due within that span, and pending() counts
    // the timers still waiting.
    ManualTimerSource m_timers;
    Calls m_calls;
    LessonPtr m_lesson;
    // Stands in as the owner of every session made by makeSession. Destroying it deletes those
    // sessions and whatever they had scheduled.
    std::unique_ptr<QObject> m_screen;
};

// A question with only a prompt and its expected typed answer. Every other field keeps its
// default.
static Question q(const QString &text, const QString &answer)
{
    Question question;
    question.question = text;
    question.answerText = answer;
    return question;
}

// Tests that need another exercise type overwrite e.type after this, so the Fill default is only a
// starting point.
static Exercise fill(QList<Question> questions)
{
    Exercise e;
    e.type = ExerciseType::Fill;
    e.questions = std::move(questions);
    return e;
}

// QTest runs this before each test function and before each data row, so no recorded call, timer
// or session carries over.
void TestExerciseSession::init()
{
    m_timers = ManualTimerSource();
    m_calls = {};
    // Exam keys are built from this id and the exercise index, which is why later tests look for
    // "l1_0".
    m_lesson = std::make_shared<Lesson>();
    m_lesson->lessonId = "l1";
    // Replacing the screen destroys the previous test's sessions along with it.
    m_screen = std::make_unique<QObject>();
}

ExerciseSession *TestExerciseSession::makeSession(const Exercise &exercise, ExamProvider *exam, int index)
{
    ExerciseSession::Hooks hooks;
    hooks.speak = [this](const QString &t) { m_calls.spoken.append(t); };
    hooks.setExerciseScore = [this](const QString &, int, int score) { m_calls.scores.append(score); };
    hooks.updateLessonXp = [this](const QString &, int delta) { m_calls.xp.append(delta); };
    auto *session = new ExerciseSession(m_lesson, exercise, index, m_timers, exam, hooks, m_screen.get());
    // start() must run before any answer. For a plain exercise it already stores a score of 0, as
    // onePassCloseAfterPause shows.
    session->start();
    return session;
}

void TestExerciseSession::onePassCloseAfterPause()
{
    // The typed answer is matched after trimming and ignoring case: "  Vizhu " is accepted for
    // "vizhu".
    ExerciseSession *s = makeSession(fill({q("Ya ___", "vizhu")}));
    QSignalSpy finished(s, &ExerciseSession::finished);
    QCOMPARE(m_calls.scores, QList<int>{0}); // reset at opening
    s->answerTyped("  Vizhu ");
    QCOMPARE(s->feedback(), ExerciseSession::Feedback::Correct);
    QVERIFY(!s->canAnswer()); // frozen until the advance
    // This is ignored: the score list stays {0, 1} and holds no second entry.
    s->answerTyped("again");
    QCOMPARE(m_calls.scores, (QList<int>{0, 1}));
    // 799 ms and then 1 ms pins the default close delay to exactly 800 ms.
    m_timers.advance(799);
    QCOMPARE(finished.count(), 0);
    m_timers.advance(1);
    QCOMPARE(finished.count(), 1);
}

// Each row gives the exercise's correctAnswerDelay, whether the answer is right, and the number of
// milliseconds after which the session moves to question 1.
void TestExerciseSession::pace_data()
{
    QTest::addColumn<std::optional<int>>("delay");
    QTest::addColumn<bool>("correct");
    QTest::addColumn<int>("advancesAfter");
    QTest::newRow("absent delay is 800") << std::optional<int>() << true << 800;
    QTest::newRow("zero advances at once") << std::optional<int>(0) << true << 0;
    // A wrong answer with no reveal is paced by the same delay as a right one.
    QTest::newRow("wrong without reveal uses the delay") << std::optional<int>(250) << false << 250;
}

void TestExerciseSession::pace()
{
    QFETCH(std::optional<int>, delay);
    QFETCH(bool, correct);
    QFETCH(int, advancesAfter);
    Exercise e = fill({q("a", "x"), q("b", "y")});
    e.correctAnswerDelay = delay;
    ExerciseSession *s = makeSession(e);
    s->answerTyped(correct ? "x" : "nope");
    // With a zero delay there is no earlier instant to check, so the "still on question 0" step is
    // skipped.
    if (advancesAfter > 0) {
        m_timers.advance(advancesAfter - 1);
        QCOMPARE(s->questionIndex(), 0);
    }
    m_timers.advance(1);
    QCOMPARE(s->questionIndex(), 1);
    // Moving to the next question clears the previous feedback.
    QCOMPARE(s->feedback(), ExerciseSession::Feedback::None);
}

void TestExerciseSession::revealWaitsForNext()
{
    Exercise e = fill({q("a", "x"), q("b", "y")});
    e.onMistakeReveal = true;
    e.onMistakePlayTts = true;
    ExerciseSession *s = makeSession(e);
    // With reveal and TTS on, a wrong answer speaks the correct answer text ("x") and then blocks
    // until next() is called.
    s->answerTyped("wrong");
    QVERIFY(s->revealed());
    QVERIFY(s->waitingForNext());
    QCOMPARE(m_calls.spoken, QStringList{"x"});
    // Even a very long wait does not move it on.
    m_timers.advance(1000000);
    QCOMPARE(s->questionIndex(), 0); // waits indefinitely
    s->next();
    QCOMPARE(s->questionIndex(), 1);
    QVERIFY(!s->revealed());
    // A right answer still advances after the delay.
    s->answerTyped("y");
    // Only a wrong answer enters the waiting state. A right one goes back to the timed advance.
    QVERIFY(!s->waitingForNext());
}

void TestExerciseSession::timedRevealAdvances()
{
    Exercise e = fill({q("a", "x"), q("b", "y")});
    e.onMistakeReveal = true;
    // A revealPeriod turns the reveal into a timed one. It moves on by itself after exactly that
    // many milliseconds.
    e.revealPeriod = 2000;
    ExerciseSession *s = makeSession(e);
    s->answerTyped("wrong");
    QVERIFY(s->timedReveal());
    QVERIFY(!s->waitingForNext());
    s->next(); // no Next button while the reveal is timed
    QCOMPARE(s->questionIndex(), 0);
    m_timers.advance(2000);
    QCOMPARE(s->questionIndex(), 1);
}

// The type is carried as an int and cast back to ExerciseType in recording(). Each row answers
// right, then wrong, and lists the expected score stores and XP deltas.
void TestExerciseSession::recording_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("xp");
    QTest::addColumn<bool>("associated");
    QTest::addColumn<QList<int>>("scores");
    QTest::addColumn<QList<int>>("xpDeltas");
    // Answers: right, wrong.
    QTest::newRow("plain exercise stores the running score") << int(ExerciseType::Fill) << false << false
                                                             << QList<int>{0, 1} << QList<int>{};
    // An XP exercise tied to a lesson skips the reset and sends +1 for the right answer and -1 for
    // the wrong one.
    QTest::newRow("xp fill: no reset, xp up and down") << int(ExerciseType::Fill) << true << true << QList<int>{}
                                                       << QList<int>{1, -1};
    QTest::newRow("xp hearing still resets") << int(ExerciseType::Hearing) << true << true << QList<int>{0}
                                             << QList<int>{1, -1};
    // An XP exercise with no associated lesson calls neither hook.
    QTest::newRow("xp without lesson records nothing") << int(ExerciseType::Fill) << true << false << QList<int>{}
                                                       << QList<int>{};
}

void TestExerciseSession::recording()
{
    QFETCH(int, type);
    QFETCH(bool, xp);
    QFETCH(bool, associated);
    QFETCH(QList<int>, scores);
    QFETCH(QList<int>, xpDeltas);
    Exercise e = fill({q("a", "x"), q("b", "y")});
    e.type = ExerciseType(type);
    e.isXpExercise = xp;
    if (associated)
        e.associatedLessonId = "other";
    ExerciseSession *s = makeSession(e);
    s->answerTyped("x");
    // The 800 ms default delay moves the session to question "b", so the second answer is judged
    // there.
    m_timers.advance(800);
    s->answerTyped("no");
    QCOMPARE(m_calls.scores, scores);
    QCOMPARE(m_calls.xp, xpDeltas);
}

void TestExerciseSession::autoplayAfterEachQuestion()
{
    // The underscore in "a_b" is spoken as a space. Autoplay speaks each question 500 ms after it
    // is shown.
    Exercise e = fill({q("a_b", "x"), q("c", "y")});
    e.autoplayTts = true;
    ExerciseSession *s = makeSession(e);
    m_timers.advance(499);
    QVERIFY(m_calls.spoken.isEmpty());
    m_timers.advance(1);
    QCOMPARE(m_calls.spoken, QStringList{"a b"});
    s->answerTyped("x");
    // 800 ms for the advance, plus 500 ms for the new question's autoplay.
    m_timers.advance(800 + 500);
    QCOMPARE(m_calls.spoken, (QStringList{"a b", "c"}));
}

void TestExerciseSession::staleAutoplayStaysQuiet()
{
    Exercise e = fill({q("first", "x"), q("second", "y")});
    e.autoplayTts = true;
    // With a zero delay, the answer moves to "second" before the first question's 500 ms autoplay
    // falls due.
    e.correctAnswerDelay = 0;
    ExerciseSession *s = makeSession(e);
    s->answerTyped("x"); // answered before the first autoplay fell due
    m_timers.advance(500);
    // The first question's pending autoplay stays silent. Only the second question, now on screen,
    // is spoken.
    QCOMPARE(m_calls.spoken, QStringList{"second"});
}

void TestExerciseSession::pauseAfterCloseDoesNothing()
{
    ExerciseSession *s = makeSession(fill({q("a", "x")}));
    QSignalSpy finished(s, &ExerciseSession::finished);
    s->answerTyped("x");
    m_screen.reset(); // the screen closes, taking the session with it
    m_timers.advance(10000);
    QCOMPARE(finished.count(), 0);
    // Deleting the session with an advance pending also removes that timer from the source.
    QCOMPARE(m_timers.pending(), 0);
}

void TestExerciseSession::noQuestions()
{
    // With no questions, answering and speaking are both no-ops: no feedback is set and nothing is
    // spoken.
    ExerciseSession *s = makeSession(fill({}));
    QVERIFY(!s->hasQuestions());
    QVERIFY(!s->canAnswer());
    s->answerTyped("x");
    s->speakQuestion();
    QCOMPARE(s->feedback(), ExerciseSession::Feedback::None);
    QVERIFY(m_calls.spoken.isEmpty());
}

void TestExerciseSession::rearrangeAndMatchThroughSession()
{
    Question r;
    r.question = "I see";
    r.textToScramble = QString("ya vizhu");
    r.answerText = r.textToScramble;
    Exercise re = fill({r});
    re.type = ExerciseType::Rearrange;
    ExerciseSession *s = makeSession(re);
    // Judging is refused until every scrambled word has been placed.
    s->checkSentence(); // not every word placed yet
    QCOMPARE(s->feedback(), ExerciseSession::Feedback::None);
    // Words must match the scrambled words exactly: "YA" is rejected when the word is "ya".
    QVERIFY(s->addWord("YA") == false);
    QVERIFY(s->addWord("ya"));
    QVERIFY(s->addWord("vizhu"));
    s->checkSentence();
    QCOMPARE(s->feedback(), ExerciseSession::Feedback::Correct);
    QVERIFY(!s->removeWord(0)); // frozen after judging

    Question m;
    m.leftItems = QStringList{"dog", "cat"};
    m.rightItems = QStringList{"sobaka", "koshka"};
    Exercise me = fill({m});
    me.type = ExerciseType::Match;
    me.onMistakeReveal = true;
    me.onMistakePlayTts = true;
    ExerciseSession *ms = makeSession(me);
    // Both pairs are swapped, so the check fails.
    QVERIFY(ms->dropItem(0, "koshka"));
    QVERIFY(ms->dropItem(1, "sobaka"));
    ms->checkMatches();
    QCOMPARE(ms->feedback(), ExerciseSession::Feedback::Incorrect);
    // The reveal speaks every left item with its right item, each sentence followed by ". ".
    QCOMPARE(m_calls.spoken.last(), "dog matches sobaka. cat matches koshka. ");
}

void TestExerciseSession::examRecordsInsteadOfStoring()
{
    ExamProvider exam(m_timers);
    m_lesson->isExam = true;
    Question m;
    m.leftItems = QStringList{"dog", "cat", "house"};
    m.rightItems = QStringList{"sobaka", "koshka", "dom"};
    Exercise me = fill({m});
    me.type = ExerciseType::Match;
    me.isXpExercise = true;
    me.associatedLessonId = "x";
    m_lesson->exercises = {me, me};
    // In an exam, the session reports to the provider instead of calling the score and XP hooks,
    // even for an XP exercise.
    exam.startExam(m_lesson, "Ann");
    ExerciseSession *s = makeSession(me, &exam, 0);
    QVERIFY(s->dropItem(0, "sobaka"));
    QVERIFY(s->dropItem(1, "dom"));
    QVERIFY(s->dropItem(2, "koshka"));
    s->checkMatches();
    // Item 0 is right, and items 1 and 2 are swapped. Each of the two wrong pairs gives one
    // mistake text, and the question as a whole scores 0.
    QCOMPARE(exam.mistakes().size(), 2); // one text per wrong pair
    QCOMPARE(exam.score(), 0);
    QVERIFY(m_calls.scores.isEmpty()); // no reset, no store, no XP in an exam
    QVERIFY(m_calls.xp.isEmpty());
    QSignalSpy finished(s, &ExerciseSession::finished);
    m_timers.advance(800);
    QCOMPARE(finished.count(), 1); // the exam goes on: the screen closes
    // The exercise is completed under the key "<lessonId>_<index>". The second copy is still open,
    // so the exam stays active.
    QVERIFY(exam.completedExercises().contains("l1_0"));
    QVERIFY(exam.isExamActive());
}

void TestExerciseSession::examEndsWhenEveryExerciseIsDone()
{
    ExamProvider exam(m_timers);
    m_lesson->isExam = true;
    m_lesson->examDuration = 600;
    m_lesson->exercises = {fill({q("a", "x")})};
    exam.startExam(m_lesson, "Ann");
    // The timer starts before the session exists. 5000 ms of ticks then become a timeTaken of 5
    // seconds.
    exam.startTimer(m_screen.get());
    m_timers.advance(5000);
    QSignalSpy ended(&exam, &ExamProvider::ended);
    ExerciseSession *s = makeSession(m_lesson->exercises[0], &exam, 0);
    QSignalSpy finished(s, &ExerciseSession::finished);
    s->answerTyped("x");
    m_timers.advance(800);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(finished.count(), 0); // the results replaced the screens already
    // ended carries the screen object first and the ExamResult second.
    const auto result = ended.first().at(1).value<ExamResult>();
    QCOMPARE(result.score, 1);
    QCOMPARE(result.timeTaken, 5);
    QCOMPARE(result.studentName, "Ann");
    // Completing the same exercise twice adds no second key.
    exam.startExam(m_lesson, "Bob");
    m_lesson->exercises.append(fill({}));
    // Exercise 1 (the empty one) stays open. Completing index 0 twice counts one key, so the exam
    // cannot end.
    exam.completeExercise("l1", 0, nullptr);
    exam.completeExercise("l1", 0, nullptr);
    QVERIFY(exam.isExamActive());
}

void TestExerciseSession::examCountdown()
{
    ExamProvider exam(m_timers);
    m_lesson->examDuration = 60;
    m_lesson->exercises = {fill({q("a", "x")})};
    exam.startExam(m_lesson, "Ann");
    QSignalSpy ended(&exam, &ExamProvider::ended);
    // The second call below adds no second countdown.
    exam.startTimer(m_screen.get());
    exam.startTimer(m_screen.get()); // once per exam
    QCOMPARE(exam.remainingSeconds(), 60);
    m_timers.advance(1000);
    QCOMPARE(exam.remainingSeconds(), 59);
    m_timers.advance(59000);
    // After 60 ticks the remaining time is 0, but the exam ends only on the tick that follows.
    // timeTaken is still reported as 60.
    QCOMPARE(exam.remainingSeconds(), 0);
    QCOMPARE(ended.count(), 0);
    m_timers.advance(1000); // the 61st tick ends it
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().at(0).value<QObject *>(), m_screen.get());
    QCOMPARE(ended.first().at(1).value<ExamResult>().timeTaken, 60);
    // The countdown timer is gone once the exam has ended.
    QCOMPARE(m_timers.pending(), 0);

    // No duration: no tick ever comes.
    m_lesson->examDuration.reset();
    exam.startExam(m_lesson, "Ann");
    // With no duration set, startTimer schedules nothing.
    exam.startTimer(m_screen.get());
    QCOMPARE(m_timers.pending(), 0);
    // resetExam clears both the active flag and the current lesson.
    exam.resetExam();
    QVERIFY(!exam.isExamActive());
    QVERIFY(!exam.currentLesson());
}

void TestExerciseSession::drillDuringExamStaysOut()
{
    ExamProvider exam(m_timers);
    m_lesson->isExam = true;
    m_lesson->examDuration = 600;
    m_lesson->exercises = {fill({q("a", "x")}), fill({q("b", "y")})};
    exam.startExam(m_lesson, "Ann");
    QSignalSpy ended(&exam, &ExamProvider::ended);

    // A drill of the lesson's table, as the table exercise setup builds it.
    Exercise drill = fill({q("I / Past", "went"), q("you / Past", "went")});
    drill.isXpExercise = true;
    drill.associatedLessonId = "l1";
    // Index -1 marks a session that is not one of the exam's exercises, so countsForExam() is
    // false.
    ExerciseSession *s = makeSession(drill, &exam, -1);
    QVERIFY(!s->countsForExam());
    QSignalSpy finished(s, &ExerciseSession::finished);
    s->answerTyped("went");
    m_timers.advance(800);
    s->answerTyped("gone");
    m_timers.advance(800);
    QCOMPARE(finished.count(), 1); // the drill simply closes
    QCOMPARE(exam.score(), 0);
    QVERIFY(exam.mistakes().isEmpty());
    QVERIFY(exam.completedExercises().isEmpty());
    // The drill used the plain XP path: +1, then -1, with nothing sent to the exam.
    QCOMPARE(m_calls.xp, (QList<int>{1, -1})); // a drill earns XP as it always does

    // The exam still needs both of its own exercises.
    ExerciseSession *first = makeSession(m_lesson->exercises[0], &exam, 0);
    first->answerTyped("x");
    m_timers.advance(800);
    QVERIFY(exam.isExamActive());
    QCOMPARE(ended.count(), 0);
    ExerciseSession *second = makeSession(m_lesson->exercises[1], &exam, 1);
    second->answerTyped("y");
    m_timers.advance(800);
    QCOMPARE(ended.count(), 1);
    // Only the lesson's two own exercises add to the exam score, giving 2.
    QCOMPARE(ended.first().at(1).value<ExamResult>().score, 2);
}

void TestExerciseSession::reenteredExerciseCountsEachQuestionOnce_data()
{
    // Answers of the first visit (left before the last advance), then of the
    // second; "-" is a wrong answer, "" none.
    QTest::addColumn<QStringList>("firstVisit");
    // The question index at which the second session reopens exercise 0.
    QTest::addColumn<int>("resumesAt");
    QTest::addColumn<QStringList>("secondVisit");
    QTest::addColumn<int>("score");
    QTest::addColumn<int>("mistakes");
    // Both answers were recorded even though the last advance never ran, so the session reopens at
    // question 2.
    QTest::newRow("left after two right") << QStringList{"a", "b"} << 2 << QStringList{"c"} << 3 << 0;
    // A wrong answer also counts as answered. Its mistake is kept once and the session resumes at
    // question 1.
    QTest::newRow("left after one wrong") << QStringList{"-"} << 1 << QStringList{"b", "c"} << 2 << 1;
    QTest::newRow("left before the last advance")
        << QStringList{"a", "b", "c"} << 2 << QStringList{"c"} << 3 << 0;
    // The first recorded answer stands. Answering correctly on the second visit changes neither
    // the score nor the mistake count.
    QTest::newRow("wrong last, then right") << QStringList{"a", "b", "-"} << 2 << QStringList{"c"} << 2 << 1;
    QTest::newRow("left at once") << QStringList{} << 0 << QStringList{"a", "b", "c"} << 3 << 0;
}

void TestExerciseSession::reenteredExerciseCountsEachQuestionOnce()
{
    QFETCH(QStringList, firstVisit);
    QFETCH(int, resumesAt);
    QFETCH(QStringList, secondVisit);
    QFETCH(int, score);
    QFETCH(int, mistakes);
    ExamProvider exam(m_timers);
    m_lesson->isExam = true;
    m_lesson->exercises = {fill({q("1", "a"), q("2", "b"), q("3", "c")}), fill({q("4", "d")})};
    exam.startExam(m_lesson, "Ann");
    QSignalSpy ended(&exam, &ExamProvider::ended);

    // Checks that input is accepted, maps "-" to a wrong text, and advances 800 ms unless this is
    // the last answer. The first session is therefore destroyed with its final advance still
    // pending.
    const auto answer = [this](ExerciseSession *s, const QString &text, bool last) {
        QVERIFY(s->canAnswer());
        s->answerTyped(text == "-" ? QString("wrong") : text);
        if (!last)
            m_timers.advance(800);
    };
    {
        // The learner leaves with the back control: the screen and its
        // session go away, a pending advance with them.
        std::unique_ptr<ExerciseSession> first(makeSession(m_lesson->exercises[0], &exam, 0));
        for (qsizetype i = 0; i < firstVisit.size(); ++i)
            answer(first.get(), firstVisit[i], i + 1 == firstVisit.size());
    }
    // Leaving early does not complete the exercise.
    QVERIFY(exam.completedExercises().isEmpty());
    ExerciseSession *again = makeSession(m_lesson->exercises[0], &exam, 0);
    QCOMPARE(again->questionIndex(), resumesAt);
    QSignalSpy finished(again, &ExerciseSession::finished);
    // Every answer here is followed by an advance, so the last one closes the session.
    for (const QString &text : secondVisit)
        answer(again, text, false);
    QCOMPARE(finished.count(), 1);
    QVERIFY(exam.completedExercises().contains("l1_0"));
    QCOMPARE(exam.score(), score);
    QCOMPARE(exam.mistakes().size(), mistakes);
    QVERIFY(exam.score() <= m_lesson->totalScore());
}

void TestExerciseSession::examScoreNeverAboveTotal()
{
    ExamProvider exam(m_timers);
    m_lesson->isExam = true;
    // A rearrange question with no words: checking it with nothing placed is judged right.
    Question noAnswer; // counts nothing towards the total, yet "" is right for it
    noAnswer.question = "say nothing";
    Exercise rearrange = fill({noAnswer});
    rearrange.type = ExerciseType::Rearrange;
    m_lesson->exercises = {fill({q("1", "a")}), rearrange};
    // Only the fill question counts towards the total.
    QCOMPARE(m_lesson->totalScore(), 1);
    exam.startExam(m_lesson, "Ann");

    // Every way in, several times over.
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<ExerciseSession> s(makeSession(m_lesson->exercises[1], &exam, 1));
        s->checkSentence(); // no words: right at once
        QCOMPARE(s->feedback(), ExerciseSession::Feedback::Correct);
    }
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<ExerciseSession> s(makeSession(m_lesson->exercises[0], &exam, 0));
        s->answerTyped("a");
        QVERIFY(exam.score() <= m_lesson->totalScore());
    }
    // Each of these rejected calls returns false and leaves the score untouched.
    QVERIFY(!exam.recordAnswer("l1", 0, 0, true, {}));  // answered before
    QVERIFY(!exam.recordAnswer("l1", -1, 0, true, {})); // a drill
    QVERIFY(!exam.recordAnswer("l1", 2, 0, true, {}));  // no such exercise
    QVERIFY(!exam.recordAnswer("other", 0, 0, true, {}));
    QCOMPARE(exam.score(), 1);
    // The final score is exactly the total, however many times either exercise was reopened.
    QCOMPARE(exam.score(), m_lesson->totalScore());
}

void TestExerciseSession::timedOutExamListsUnanswered()
{
    ExamProvider exam(m_timers);
    m_lesson->isExam = true;
    // A 5-second exam. As examCountdown shows, it ends on the sixth tick, which falls within the
    // 6000 ms advance below.
    m_lesson->examDuration = 5;
    Question pairs;
    pairs.leftItems = QStringList{"dog", "cat"};
    pairs.rightItems = QStringList{"sobaka", "koshka"};
    Exercise match = fill({pairs});
    match.type = ExerciseType::Match;
    m_lesson->exercises = {fill({q("Ya ___", "vizhu"), q("On ___", "vidit")}), match};
    exam.startExam(m_lesson, "Ann");
    exam.startTimer(m_screen.get());
    QSignalSpy ended(&exam, &ExamProvider::ended);
    ExerciseSession *s = makeSession(m_lesson->exercises[0], &exam, 0);
    s->answerTyped("vizhu");
    // Time runs out with "On ___" and the whole match exercise still unanswered.
    m_timers.advance(6000);
    QCOMPARE(ended.count(), 1);
    const auto result = ended.first().at(1).value<ExamResult>();
    QCOMPARE(result.score, 1);
    // Unanswered questions are listed in exercise order. A typed question adds its correct answer.
    // A match question joins its left items with ", " and adds no answer.
    QCOMPARE(result.mistakes, (QStringList{"Question: On ___ - Not answered, Correct answer: vidit",
                                           "Question: dog, cat - Not answered"}));
}

// The countdown is minutes:seconds with minutes allowed past 59. Time taken is
// hours:minutes:seconds. For example, 3725 s is 62 min 5 s ("62:05") and also 1 h 2 min 5 s
// ("01:02:05").
void TestExerciseSession::examFormats_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("countdown");
    QTest::addColumn<QString>("taken");
    QTest::newRow("75") << qint64(75) << "01:15" << "00:01:15";
    QTest::newRow("125") << qint64(125) << "02:05" << "00:02:05";
    QTest::newRow("3725") << qint64(3725) << "62:05" << "01:02:05";
    QTest::newRow("6000") << qint64(6000) << "100:00" << "01:40:00";
    QTest::newRow("ten hours") << qint64(36000) << "600:00" << "10:00:00";
    QTest::newRow("zero") << qint64(0) << "00:00" << "00:00:00";
}

void TestExerciseSession::examFormats()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, countdown);
    QFETCH(QString, taken);
    QCOMPARE(ExamProvider::formatCountdown(seconds), countdown);
    QCOMPARE(ExamProvider::formatTimeTaken(seconds), taken);
}

// Generates a main() that runs these tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestExerciseSession)
#include "tst_exercise_session.moc"
