#include "providers/exam_provider.h"

#include "utils/timer_source.h"

ExamProvider::ExamProvider(TimerSource &timers, QObject *parent) : QObject(parent), m_timers(timers) {}

ExamProvider::~ExamProvider()
{
    cancelTimer();
}

void ExamProvider::startExam(const LessonPtr &lesson, const QString &studentName)
{
    cancelTimer();
    m_lesson = lesson;
    m_studentName = studentName;
    m_score = 0;
    m_mistakes.clear();
    m_remainingSeconds = lesson ? std::max<qint64>(0, lesson->examDuration.value_or(0)) : 0;
    m_active = true;
    m_timerStarted = false;
    m_completed.clear();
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
    m_tick = m_timers.singleShot(1000, this, [this] {
        m_tick = 0;
        tick();
    });
}

void ExamProvider::tick()
{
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

void ExamProvider::incrementScore()
{
    ++m_score;
    emit changed();
}

void ExamProvider::addMistake(const QString &text)
{
    m_mistakes.append(text);
    emit changed();
}

void ExamProvider::addMistakes(const QStringList &texts)
{
    for (const QString &text : texts)
        addMistake(text);
}

void ExamProvider::completeExercise(const QString &lessonId, int exerciseIndex, QObject *screen)
{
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
    ExamResult result;
    result.lesson = m_lesson;
    result.score = m_score;
    const qint64 duration = m_lesson ? m_lesson->examDuration.value_or(0) : 0;
    result.timeTaken = std::max<qint64>(0, duration - m_remainingSeconds);
    result.mistakes = m_mistakes;
    result.studentName = m_studentName.value_or(QString());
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
    m_lesson.reset();
    m_studentName.reset();
    emit changed();
}

void ExamProvider::dispose()
{
    cancelTimer();
    m_disposed = true;
}

QString ExamProvider::formatCountdown(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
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
    return text.rightJustified(8, QLatin1Char('0'));
}

bool ExamProvider::passed(const Lesson &lesson, int score)
{
    return score >= lesson.examPassedScore.value_or(0);
}
