// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "services/answer_boards.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <random>

class ExamProvider;
class ReviewClock;
class TimerSource;

// One judged answer, as review records it: the question's place in its
// lesson, the part of it (a match pair's left item, else ""), the verdict and
// how long the learner took, from the question shown to the answer judged.
struct ReviewAnswer
{
    QString lessonId;
    int exerciseIndex = -1;
    QString question;
    QString part;
    bool correct = false;
    qint64 durationMs = 0;
};

// One run of an exercise, one question at a time: the behaviour the five
// exercise screens share, without any widget. A screen owns its session, shows
// its state, forwards the learner's input and closes when finished() arrives.
//
//   answering --answer--> judged --(pause)--> next question / finished
//                           \--wrong, reveal--> revealed --(reveal period)--> ...
//                                                   \--period 0--> waiting for Next
//
// Input is accepted only while answering (canAnswer()). Pauses go through the
// timer seam with the session as context, so none fires after the session
// (and with it its screen) is gone.
class ExerciseSession : public QObject
{
    Q_OBJECT
public:
    enum class Feedback { None, Correct, Incorrect };

    // What the session does to the world. Any of them may be left empty.
    struct Hooks {
        // Speaks text in the teaching language.
        std::function<void(const QString &text)> speak;
        std::function<void(const QString &lessonId, int exerciseIndex, int score)> setExerciseScore;
        std::function<void(const QString &lessonId, int delta)> updateLessonXp;
        // Each answer judged outside an exam, of an exercise in the lesson's
        // list (a table drill is none): one per match pair.
        std::function<void(const ReviewAnswer &answer)> recordReview;
        // Times the answers for recordReview; without it they take 0 ms.
        const ReviewClock *clock = nullptr;
    };

    // `exerciseIndex` is the exercise's position in the lesson's list, or -1
    // for one that is not in it (see indexOf). `exam` may be null.
    ExerciseSession(LessonPtr lesson, Exercise exercise, int exerciseIndex, TimerSource &timers,
                    ExamProvider *exam, Hooks hooks, QObject *parent = nullptr);
    ~ExerciseSession() override;

    // The position of `exercise` (the very object) in the lesson's list, or -1.
    static int indexOf(const Lesson &lesson, const Exercise *exercise);

    // Resets the stored score where the kind asks for it, prepares the first
    // question and schedules its autoplay. Call once, after connecting. An
    // exam exercise opened again goes on at its first question the exam has
    // no answer for.
    void start();

    const Lesson &lesson() const { return *m_lesson; }
    const LessonPtr &lessonPtr() const { return m_lesson; }
    const Exercise &exercise() const { return m_exercise; }
    ExerciseType type() const { return m_exercise.type; }
    int exerciseIndex() const { return m_exerciseIndex; }
    bool hasQuestions() const { return !m_exercise.questions.isEmpty(); }
    int questionIndex() const { return m_questionIndex; }
    int questionCount() const { return int(m_exercise.questions.size()); }
    // The current question; only while hasQuestions().
    const Question &question() const { return m_exercise.questions.at(m_questionIndex); }
    QString answer() const;
    int runningScore() const { return m_runningScore; }
    Feedback feedback() const { return m_feedback; }
    bool revealed() const { return m_revealed; }
    // The questions judged wrong in this run, by index, in the order met.
    const QList<int> &wrongQuestions() const { return m_wrong; }
    bool waitingForNext() const { return m_waitingForNext; }
    bool isFinished() const { return m_finished; }
    bool examActive() const;
    // Whether this run's answers go to the running exam: an exam is active and
    // this is one of its lesson's exercises (a table drill never is).
    bool countsForExam() const;
    // Input is taken only now.
    bool canAnswer() const;
    // Whether the fill-in-the-blank field hides while revealed (a timed reveal).
    bool timedReveal() const { return m_revealed && m_exercise.revealPeriod > 0; }

    // The kinds' answer state for the current question.
    const QStringList &shownChoices() const { return m_choices; }
    const RearrangeBoard &rearrange() const { return m_rearrange; }
    const MatchBoard &match() const { return m_match; }

    // The speaker button.
    void speakQuestion();
    QString speechText() const;

    // Answers; each is ignored unless canAnswer(). Fill in and hearing.
    void answerTyped(const QString &typed);
    // Multiple choice.
    void answerChoice(const QString &choice);
    // Rearrange: building the sentence, then checking it.
    bool addWord(const QString &word);
    bool removeWord(qsizetype position);
    void checkSentence();
    // Match: placing items, then checking.
    bool dropItem(qsizetype position, const QString &item);
    bool removeMatch(qsizetype position);
    void checkMatches();

    // The Next button; only while waitingForNext().
    void next();

signals:
    // Anything shown changed.
    void changed();
    // A new question is shown (also the first).
    void questionShown(int index);
    // After the last question: the screen closes (outside an exam, or when
    // the exam goes on after completing this exercise).
    void finished();

private:
    void prepareQuestion();
    void scheduleAutoplay();
    // `parts`: the verdict of each reviewed part (see ReviewAnswer).
    void judge(bool correct, const QStringList &mistakes, const QList<std::pair<QString, bool>> &parts);
    void recordForReview(const QList<std::pair<QString, bool>> &parts);
    void advance();
    void speak(const QString &text);

    LessonPtr m_lesson;
    Exercise m_exercise;
    int m_exerciseIndex;
    TimerSource &m_timers;
    QPointer<ExamProvider> m_exam;
    Hooks m_hooks;
    std::mt19937 m_random;

    int m_questionIndex = 0;
    int m_runningScore = 0;
    Feedback m_feedback = Feedback::None;
    bool m_revealed = false;
    bool m_waitingForNext = false;
    bool m_finished = false;
    bool m_started = false;
    // Grows with every question shown, so a stale autoplay stays quiet.
    quint64 m_generation = 0;
    // When the current question was shown (the clock's time).
    QDateTime m_shownAt;

    QList<int> m_wrong;
    QStringList m_choices;
    RearrangeBoard m_rearrange;
    MatchBoard m_match;
};
