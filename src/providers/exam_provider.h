// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <optional>

class TimerSource;

// What an exam ended with: the results screen's inputs, fixed at the end.
struct ExamResult
{
    LessonPtr lesson;
    int score = 0;
    qint64 timeTaken = 0; // seconds
    QStringList mistakes;
    QString studentName;
};

// The running exam: one object for the whole run. Every operation ends with
// changed(); the countdown ticks once a second through the timer seam.
//
// What counts: only the exam lesson's own exercises (index 0 .. n-1) belong
// to the exam; a table drill (index -1) or any other lesson's exercise never
// adds to the score or the mistakes, nor completes anything. Each question
// counts once: the first answer given to it in this exam is final, so leaving
// an exercise part-way and opening it again (where the learner may have seen
// a revealed answer) changes nothing already recorded, and the score can
// never exceed the lesson's totalScore. An exam that ends with questions never
// answered (time ran out) lists each of them under the mistakes.
//
// Ending an exam replaces the screens above the lesson list with the results,
// which is the interface's business: endExam() emits ended() with the screen
// that asked and the result, and the interface decides (only while that screen
// is still on the stack).
class ExamProvider : public QObject
{
    Q_OBJECT
public:
    explicit ExamProvider(TimerSource &timers, QObject *parent = nullptr);
    ~ExamProvider() override;

    const LessonPtr &currentLesson() const { return m_lesson; }
    const std::optional<QString> &studentName() const { return m_studentName; }
    int score() const { return m_score; }
    qint64 remainingSeconds() const { return m_remainingSeconds; }
    const QStringList &mistakes() const { return m_mistakes; }
    bool isExamActive() const { return m_active; }
    bool isTimerStarted() const { return m_timerStarted; }
    const QSet<QString> &completedExercises() const { return m_completed; }

    void startExam(const LessonPtr &lesson, const QString &studentName);
    // Starts the countdown once per exam; `screen` later receives a timed-out end.
    void startTimer(QObject *screen);

    // Whether answers to this exercise belong to the running exam.
    bool coversExercise(const QString &lessonId, int exerciseIndex) const;
    // Whether a question of the exam has its (final) answer recorded.
    bool isAnswered(int exerciseIndex, int questionIndex) const;
    // Where an exercise opened again goes on: its first question without a
    // recorded answer, or its last one when every question has one.
    int resumeQuestion(int exerciseIndex) const;
    // Records the answer to a question: a right one adds 1 to the score when
    // the question counts towards totalScore; a wrong one appends `mistakes`
    // (one text, or one per wrong pair of a match question), notifying once
    // per text. Ignored (false) outside the exam's exercises and for a
    // question answered before.
    bool recordAnswer(const QString &lessonId, int exerciseIndex, int questionIndex, bool correct,
                      const QStringList &mistakes);
    // Marks an exercise of the exam finished; ignored for any other exercise.
    void completeExercise(const QString &lessonId, int exerciseIndex, QObject *screen);
    void endExam(QObject *screen);
    void resetExam();
    // Stops the countdown for good (the end of the run).
    void dispose();

    // "MM:SS" of the exercise title bars, minutes not capped at two digits.
    static QString formatCountdown(qint64 seconds);
    // "H:MM:SS" padded to at least eight characters (00:02:05, 10:00:00).
    static QString formatTimeTaken(qint64 seconds);
    static bool passed(const Lesson &lesson, int score);

signals:
    void changed();
    // The exam has ended; the interface shows `result` over the lesson list
    // when `screen` is still part of the window's screen stack.
    void ended(QObject *screen, const ExamResult &result);

private:
    void scheduleTick();
    void tick();
    void cancelTimer();
    static quint64 questionKey(int exerciseIndex, int questionIndex);

    TimerSource &m_timers;
    LessonPtr m_lesson;
    std::optional<QString> m_studentName;
    int m_score = 0;
    qint64 m_remainingSeconds = 0;
    QStringList m_mistakes;
    bool m_active = false;
    bool m_timerStarted = false;
    QSet<QString> m_completed;
    // (exercise, question) pairs whose answer is recorded.
    QSet<quint64> m_answered;
    quint64 m_tick = 0;
    QPointer<QObject> m_timerScreen;
    bool m_disposed = false;
};

Q_DECLARE_METATYPE(ExamResult)
