// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/exam_provider.h"

#include "services/exercise_judging.h"
#include "utils/timer_source.h"

ExamProvider::ExamProvider(TimerSource &timers, QObject *parent) : QObject(parent), m_timers(timers) {}

ExamProvider::~ExamProvider()
{
    cancelTimer();
}

void ExamProvider::startExam(const LessonPtr &lesson, const QString &studentName)
{
    // Cancelling first keeps a tick still pending from an earlier exam from counting down this
    // one.
    cancelTimer();
    m_lesson = lesson;
    m_studentName = studentName;
    m_score = 0;
    m_mistakes.clear();
    // No lesson, no duration or a negative one give 0 seconds; startTimer then schedules no tick,
    // so the exam ends only through completeExercise or endExam.
    m_remainingSeconds = lesson ? std::max<qint64>(0, lesson->examDuration.value_or(0)) : 0;
    m_active = true;
    m_timerStarted = false;
    m_completed.clear();
    m_answered.clear();
    emit changed();
}

void ExamProvider::startTimer(QObject *screen)
{
    if (m_timerStarted || m_disposed)
        return;
    m_timerStarted = true;
    m_timerScreen = screen;
    if (m_remainingSeconds > 0)
        scheduleTick();
    emit changed();
}

void ExamProvider::scheduleTick()
{
    // The handle is kept for cancelTimer and cleared before tick runs, so a timer that has fired
    // is never cancelled.
    m_tick = m_timers.singleShot(1000, this, [this] {
        m_tick = 0;
        tick();
    });
}

void ExamProvider::tick()
{
    // The end comes one tick after the count reaches 0: with 2 seconds the ticks give 1, then 0,
    // and the third ends it. The QPointer yields null once the screen given to startTimer is
    // destroyed.
    if (m_remainingSeconds < 1) {
        endExam(m_timerScreen.data());
        return;
    }
    --m_remainingSeconds;
    scheduleTick();
    emit changed();
}

void ExamProvider::cancelTimer()
{
    if (m_tick)
        m_timers.cancel(m_tick);
    m_tick = 0;
}

quint64 ExamProvider::questionKey(int exerciseIndex, int questionIndex)
{
    // The exercise index fills the high 32 bits and the question index the low ones: (2, 5) gives
    // 0x0000000200000005, so pairs of non-negative indices never collide.
    return (quint64(quint32(exerciseIndex)) << 32) | quint32(questionIndex);
}

bool ExamProvider::coversExercise(const QString &lessonId, int exerciseIndex) const
{
    return m_active && m_lesson && lessonId == m_lesson->lessonId && exerciseIndex >= 0
           && exerciseIndex < m_lesson->exercises.size();
}

bool ExamProvider::isAnswered(int exerciseIndex, int questionIndex) const
{
    return m_answered.contains(questionKey(exerciseIndex, questionIndex));
}

int ExamProvider::resumeQuestion(int exerciseIndex) const
{
    if (!m_lesson || exerciseIndex < 0 || exerciseIndex >= m_lesson->exercises.size())
        return 0;
    const int count = int(m_lesson->exercises.at(exerciseIndex).questions.size());
    for (int q = 0; q < count; ++q) {
        if (!isAnswered(exerciseIndex, q))
            return q;
    }
    return std::max(0, count - 1);
}

bool ExamProvider::recordAnswer(const QString &lessonId, int exerciseIndex, int questionIndex, bool correct,
                                const QStringList &mistakes)
{
    if (!coversExercise(lessonId, exerciseIndex))
        return false;
    const Exercise &exercise = m_lesson->exercises.at(exerciseIndex);
    if (questionIndex < 0 || questionIndex >= exercise.questions.size())
        return false;
    const quint64 key = questionKey(exerciseIndex, questionIndex);
    // A second answer is refused without a signal, so the first one stays final.
    if (m_answered.contains(key))
        return false;
    m_answered.insert(key);
    if (correct) {
        // A right answer to a question that doesn't count is still recorded, so endExam never
        // lists it as unanswered.
        if (exercise.scoresQuestion(questionIndex))
            ++m_score;
        emit changed();
        return true;
    }
    // A wrong answer without texts is still marked answered.
    if (mistakes.isEmpty()) {
        emit changed();
        return true;
    }
    for (const QString &text : mistakes) {
        m_mistakes.append(text);
        emit changed();
    }
    return true;
}

void ExamProvider::completeExercise(const QString &lessonId, int exerciseIndex, QObject *screen)
{
    if (!coversExercise(lessonId, exerciseIndex))
        return;
    // Every key carries the exam lesson's id, so the set counts distinct exercises: with three,
    // finishing 0, 1 and 2 in any order ends the exam, and finishing one twice changes nothing.
    m_completed.insert(lessonId + QLatin1Char('_') + QString::number(exerciseIndex));
    emit changed();
    if (m_lesson && m_completed.size() == m_lesson->exercises.size())
        endExam(screen);
}

void ExamProvider::endExam(QObject *screen)
{
    cancelTimer();
    m_active = false;
    m_timerStarted = false;
    // What was never answered is wrong, and the tutor is told which.
    if (m_lesson) {
        for (int e = 0; e < m_lesson->exercises.size(); ++e) {
            const Exercise &exercise = m_lesson->exercises.at(e);
            for (int q = 0; q < exercise.questions.size(); ++q) {
                if (!isAnswered(e, q))
                    m_mistakes.append(judging::unansweredText(exercise.type, exercise.questions.at(q)));
            }
        }
    }
    ExamResult result;
    result.lesson = m_lesson;
    result.score = m_score;
    const qint64 duration = m_lesson ? m_lesson->examDuration.value_or(0) : 0;
    // A 300-second exam ended with 120 left took 180; if the countdown never started, remaining
    // equals duration and the time is 0.
    result.timeTaken = std::max<qint64>(0, duration - m_remainingSeconds);
    result.mistakes = m_mistakes;
    result.studentName = m_studentName.value_or(QString());
    // The lesson stays set until resetExam, but coversExercise is already false, so later answers
    // are ignored.
    emit ended(screen, result);
    emit changed();
}

void ExamProvider::resetExam()
{
    cancelTimer();
    m_active = false;
    m_timerStarted = false;
    m_score = 0;
    m_mistakes.clear();
    m_completed.clear();
    m_answered.clear();
    m_lesson.reset();
    m_studentName.reset();
    emit changed();
}

void ExamProvider::dispose()
{
    cancelTimer();
    // Only the countdown stops: startTimer does nothing from here on.
    m_disposed = true;
}

QString ExamProvider::formatCountdown(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    // 125 seconds give "02:05", 6000 give "100:00", and negative values "00:00".
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString ExamProvider::formatTimeTaken(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    const QString text = QStringLiteral("%1:%2:%3")
                             .arg(seconds / 3600)
                             .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // 125 seconds give "0:02:05", padded to "00:02:05"; 36000 give "10:00:00", already eight long.
    return text.rightJustified(8, QLatin1Char('0'));
}

bool ExamProvider::passed(const Lesson &lesson, int score)
{
    // Without a pass mark every score, 0 included, passes.
    return score >= lesson.examPassedScore.value_or(0);
}
