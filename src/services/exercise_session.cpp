// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/exercise_session.h"

#include "providers/exam_provider.h"
#include "services/exercise_judging.h"
#include "services/review_store.h"
#include "utils/timer_source.h"

#include <algorithm>

namespace {
constexpr int kAutoplayDelayMs = 500;
constexpr int kDefaultCorrectAnswerDelayMs = 800;
}

ExerciseSession::ExerciseSession(LessonPtr lesson, Exercise exercise, int exerciseIndex, TimerSource &timers,
                                 ExamProvider *exam, Hooks hooks, QObject *parent)
    : QObject(parent), m_lesson(std::move(lesson)), m_exercise(std::move(exercise)), m_exerciseIndex(exerciseIndex),
      m_timers(timers), m_exam(exam), m_hooks(std::move(hooks)), m_random(std::random_device{}())
{
    // A null lesson is replaced by an empty one, so every later use of *m_lesson has an object to
    // read.
    if (!m_lesson)
        m_lesson = std::make_shared<Lesson>();
}

ExerciseSession::~ExerciseSession() = default;

int ExerciseSession::indexOf(const Lesson &lesson, const Exercise *exercise)
{
    // Compares addresses, not contents: an equal copy of an exercise from the list still gives -1.
    for (qsizetype i = 0; i < lesson.exercises.size(); ++i) {
        if (&lesson.exercises[i] == exercise)
            return int(i);
    }
    return -1;
}

void ExerciseSession::start()
{
    // A second call does nothing, so the score is not reset twice and the first question is not
    // prepared again.
    if (m_started)
        return;
    m_started = true;
    if (!judging::skipsScoreReset(m_exercise.type, m_exercise.isXpExercise, m_lesson->exam())) {
        if (m_hooks.setExerciseScore)
            m_hooks.setExerciseScore(m_lesson->lessonId, m_exerciseIndex, 0);
        m_runningScore = 0;
    }
    if (countsForExam())
        m_questionIndex = std::clamp(m_exam->resumeQuestion(m_exerciseIndex), 0, std::max(0, questionCount() - 1));
    prepareQuestion();
}

QString ExerciseSession::answer() const
{
    return hasQuestions() ? judging::answerOf(question()) : QString();
}

bool ExerciseSession::examActive() const
{
    const ExamProvider *exam = m_exam.data();
    return exam && exam->isExamActive();
}

bool ExerciseSession::countsForExam() const
{
    const ExamProvider *exam = m_exam.data();
    return exam && exam->isExamActive() && exam->coversExercise(m_lesson->lessonId, m_exerciseIndex);
}

bool ExerciseSession::canAnswer() const
{
    return m_started && !m_finished && hasQuestions() && m_feedback == Feedback::None && !m_waitingForNext;
}

QString ExerciseSession::speechText() const
{
    return hasQuestions() ? judging::speechText(m_exercise.type, question()) : QString();
}

void ExerciseSession::speakQuestion()
{
    if (hasQuestions() && !m_finished)
        speak(speechText());
}

void ExerciseSession::speak(const QString &text)
{
    if (m_hooks.speak)
        m_hooks.speak(text);
}

void ExerciseSession::prepareQuestion()
{
    // Bumping the generation makes any autoplay still pending for the previous question stay
    // silent.
    ++m_generation;
    m_choices.clear();
    m_rearrange = {};
    m_match = {};
    if (hasQuestions()) {
        const Question &q = question();
        switch (m_exercise.type) {
        case ExerciseType::Options:
            m_choices = q.choices;
            // Choices are shuffled again each time a question is prepared, using the session's own
            // generator.
            std::shuffle(m_choices.begin(), m_choices.end(), m_random);
            break;
        case ExerciseType::Rearrange:
            m_rearrange = RearrangeBoard(q.textToScramble, m_random);
            break;
        case ExerciseType::Match:
            m_match = MatchBoard(q.leftItems, q.rightItems, m_random);
            break;
        case ExerciseType::Fill:
        case ExerciseType::Hearing:
            break;
        }
    }
    // Without a clock m_shownAt stays invalid, and recordForReview then times the answer as 0 ms.
    m_shownAt = m_hooks.clock ? m_hooks.clock->now() : QDateTime();
    emit questionShown(m_questionIndex);
    emit changed();
    scheduleAutoplay();
}

void ExerciseSession::scheduleAutoplay()
{
    if (!m_exercise.autoplayTts || !hasQuestions())
        return;
    const quint64 generation = m_generation;
    m_timers.singleShot(kAutoplayDelayMs, this, [this, generation] {
        if (generation == m_generation && !m_finished)
            speak(speechText());
    });
}

void ExerciseSession::answerTyped(const QString &typed)
{
    if (!canAnswer())
        return;
    const QString trimmed = typed.trimmed();
    // The untrimmed text is judged because typedAnswerCorrect trims it itself; the mistake record
    // gets the trimmed form.
    const bool correct = judging::typedAnswerCorrect(typed, answer());
    judge(correct, {judging::mistakeText(m_exercise.type, question(), trimmed)}, {{QString(), correct}});
}

void ExerciseSession::answerChoice(const QString &choice)
{
    if (!canAnswer())
        return;
    const bool correct = judging::choiceCorrect(choice, answer());
    judge(correct, {judging::mistakeText(m_exercise.type, question(), choice)}, {{QString(), correct}});
}

bool ExerciseSession::addWord(const QString &word)
{
    // The board is only changed while input is allowed; a refused word emits nothing and returns
    // false.
    if (!canAnswer() || !m_rearrange.add(word))
        return false;
    emit changed();
    return true;
}

bool ExerciseSession::removeWord(qsizetype position)
{
    if (!canAnswer() || !m_rearrange.removeAt(position))
        return false;
    emit changed();
    return true;
}

void ExerciseSession::checkSentence()
{
    // An incomplete sentence is not judged, and the learner can keep building it.
    if (!canAnswer() || !m_rearrange.complete())
        return;
    const QString built = m_rearrange.built();
    const bool correct = judging::sentenceCorrect(built, answer());
    judge(correct, {judging::mistakeText(m_exercise.type, question(), built)}, {{QString(), correct}});
}

bool ExerciseSession::dropItem(qsizetype position, const QString &item)
{
    if (!canAnswer() || !m_match.drop(position, item))
        return false;
    emit changed();
    return true;
}

bool ExerciseSession::removeMatch(qsizetype position)
{
    if (!canAnswer() || !m_match.removeAt(position))
        return false;
    emit changed();
    return true;
}

void ExerciseSession::checkMatches()
{
    if (!canAnswer() || !m_match.complete())
        return;
    const QList<bool> verdicts = m_match.verdicts();
    QStringList mistakes;
    QList<std::pair<QString, bool>> pairs;
    for (qsizetype i = 0; i < verdicts.size(); ++i) {
        // Every left item becomes one review part with its verdict, while only wrong ones produce
        // a mistake text.
        pairs.append({m_match.left()[i], verdicts[i]});
        if (!verdicts[i])
            mistakes.append(judging::matchMistakeText(m_match.left()[i], m_match.placed()[i].value_or(QString()),
                                                      m_match.correctAt(i).value_or(QString())));
    }
    // The whole set counts as correct only when no pair was wrong.
    judge(mistakes.isEmpty(), mistakes, pairs);
}

void ExerciseSession::recordForReview(const QList<std::pair<QString, bool>> &parts)
{
    // An exam's questions stay out of review while it runs; a table drill
    // and a retry of the wrong ones (no place in the lesson's list) are
    // not the lesson's questions.
    if (!m_hooks.recordReview || m_exerciseIndex < 0 || countsForExam())
        return;
    // The time shown-to-judged is clamped at 0 in case the clock reads earlier than when the
    // question was shown.
    const qint64 took = m_hooks.clock && m_shownAt.isValid()
                          ? std::max<qint64>(0, m_shownAt.msecsTo(m_hooks.clock->now()))
                          : 0;
    // One record per part: match gives one per pair, the other kinds one with an empty part.
    for (const auto &[part, right] : parts)
        m_hooks.recordReview(ReviewAnswer{m_lesson->lessonId, m_exerciseIndex, question().question, part, right, took});
}

void ExerciseSession::judge(bool correct, const QStringList &mistakes, const QList<std::pair<QString, bool>> &parts)
{
    m_feedback = correct ? Feedback::Correct : Feedback::Incorrect;
    // Wrong indices are collected before scoring, so wrongQuestions() holds every miss whether or
    // not an exam counts this run.
    if (!correct)
        m_wrong.append(m_questionIndex);
    recordForReview(parts);

    if (countsForExam()) {
        // Inside an exam the answer goes only to the exam, with the mistakes only when wrong; no
        // stored score or XP changes.
        m_exam->recordAnswer(m_lesson->lessonId, m_exerciseIndex, m_questionIndex, correct,
                             correct ? QStringList() : mistakes);
    } else if (m_exercise.isXpExercise) {
        // XP exercises move the associated lesson's XP by +1 or -1 and leave the running score
        // alone.
        if (m_exercise.associatedLessonId && m_hooks.updateLessonXp)
            m_hooks.updateLessonXp(*m_exercise.associatedLessonId, correct ? 1 : -1);
    } else if (correct) {
        // The stored score is rewritten after each correct answer, so leaving mid-run keeps the
        // count so far.
        ++m_runningScore;
        if (m_hooks.setExerciseScore)
            m_hooks.setExerciseScore(m_lesson->lessonId, m_exerciseIndex, m_runningScore);
    }

    // A missing delay gives 800 ms and a negative one is clamped to 0. The same pause follows a
    // wrong answer when nothing is revealed.
    const int delay = std::max(0, m_exercise.correctAnswerDelay.value_or(kDefaultCorrectAnswerDelayMs));
    if (correct || !m_exercise.onMistakeReveal) {
        m_timers.singleShot(delay, this, [this] { advance(); });
        emit changed();
        return;
    }
    if (m_exercise.onMistakePlayTts) {
        if (const std::optional<QString> speech = judging::mistakeSpeech(m_exercise.type, question()))
            speak(*speech);
    }
    m_revealed = true;
    // A reveal period of 0 or less waits for the Next button; otherwise the session moves on by
    // itself after that many milliseconds.
    if (m_exercise.revealPeriod <= 0)
        m_waitingForNext = true;
    else
        m_timers.singleShot(m_exercise.revealPeriod, this, [this] { advance(); });
    emit changed();
}

void ExerciseSession::next()
{
    // Only works while waiting, so a timed reveal cannot be skipped.
    if (!m_waitingForNext || m_finished)
        return;
    advance();
}

void ExerciseSession::advance()
{
    // Guards against a timer that fires after the run has ended.
    if (m_finished)
        return;
    m_feedback = Feedback::None;
    m_revealed = false;
    m_waitingForNext = false;
    if (m_questionIndex + 1 < questionCount()) {
        ++m_questionIndex;
        prepareQuestion();
        return;
    }
    // Marked finished before emitting, so canAnswer() is already false for any listener.
    m_finished = true;
    emit changed();
    if (countsForExam()) {
        // completeExercise may destroy this session or the exam, so both are watched through
        // QPointer before anything further is touched.
        QPointer<ExerciseSession> self(this);
        QPointer<ExamProvider> exam = m_exam;
        exam->completeExercise(m_lesson->lessonId, m_exerciseIndex, parent());
        // Completing the last exercise ends the exam, and the interface then
        // has replaced the screens already.
        const ExamProvider *still = exam.data();
        if (!self || !still || !still->isExamActive())
            return;
    }
    // Reached outside an exam, or when the exam is still active after this exercise was completed.
    emit finished();
}
