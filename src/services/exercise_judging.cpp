// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/exercise_judging.h"

#include "models/exercise_kind.h"
#include "utils/text_case.h"

namespace judging {

namespace {
// A question whose text is exactly this marker has no readable prompt of its own, so speechText
// speaks the answer for it instead.
const QString kLoudspeaker = QStringLiteral("\U0001F4E2");
}

QString answerOf(const Question &question)
{
    // A question without answerText gives "", so the comparisons then test against empty text and
    // mistakeSpeech says nothing.
    return question.answerText.value_or(QString());
}

bool typedAnswerCorrect(const QString &typed, const QString &answer)
{
    // Only the typed side is trimmed: " Hola " matches "hola", but an answer stored as "hola "
    // never matches anything typed.
    return unicodeLower(typed.trimmed()) == unicodeLower(answer);
}

bool choiceCorrect(const QString &chosen, const QString &answer)
{
    // Nothing is trimmed, because a choice comes from the question's own list: "Casa" matches
    // "casa", but "casa " does not.
    return unicodeLower(chosen) == unicodeLower(answer);
}

bool sentenceCorrect(const QString &built, const QString &answer)
{
    // Lower-cased first, then trimmed on both sides, so stray spaces around the built sentence or
    // the stored answer do not matter.
    return unicodeLower(built).trimmed() == unicodeLower(answer).trimmed();
}

QString withoutUnderscores(QString text)
{
    // Works on the by-value copy, so the caller's text is left unchanged.
    return text.replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString speechText(ExerciseType type, const Question &question)
{
    switch (type) {
    case ExerciseType::Hearing:
        return withoutUnderscores(answerOf(question));
    case ExerciseType::Options:
        // Options normally speaks its prompt, except when the prompt is only the marker.
        if (question.question == kLoudspeaker)
            return withoutUnderscores(answerOf(question));
        return withoutUnderscores(question.question);
    case ExerciseType::Fill:
    case ExerciseType::Rearrange:
    case ExerciseType::Match:
        return withoutUnderscores(question.question);
    }
    // Reached only for a value outside the listed kinds.
    return {};
}

std::optional<QString> mistakeSpeech(ExerciseType type, const Question &question)
{
    if (type == ExerciseType::Match) {
        // Pairs are built index by index up to the shorter list: left [a, b] with right [x] gives
        // "a matches x. ", and b is dropped.
        const QStringList left = question.leftItems.value_or(QStringList());
        const QStringList right = question.rightItems.value_or(QStringList());
        QString text;
        for (qsizetype i = 0; i < left.size() && i < right.size(); ++i)
            text += left[i] + QStringLiteral(" matches ") + right[i] + QStringLiteral(". ");
        // With no pairs there is nothing to say, so the caller stays silent rather than speaking
        // "".
        if (text.isEmpty())
            return std::nullopt;
        return text;
    }
    const QString answer = answerOf(question);
    // An empty answer is not spoken.
    if (answer.isEmpty())
        return std::nullopt;
    return answer;
}

QString incorrectKey(ExerciseType type)
{
    const std::string_view key = exerciseKind(type).incorrectKey;
    // The length is passed explicitly because a string_view need not end in a null character.
    return QString::fromLatin1(key.data(), qsizetype(key.size()));
}

bool hasSpeakerButton(ExerciseType type)
{
    return exerciseKind(type).speakerButton;
}

bool skipsScoreReset(ExerciseType type, bool isXpExercise, bool isExam)
{
    // An exam keeps its scores whatever the kind or XP flag is.
    if (isExam)
        return true;
    // Among non-exam runs, only XP exercises of the fill and multiple-choice kinds skip the reset.
    return isXpExercise && (type == ExerciseType::Fill || type == ExerciseType::Options);
}

QString mistakeText(ExerciseType type, const Question &question, const QString &given)
{
    const QString answer = answerOf(question);
    switch (type) {
    case ExerciseType::Options:
    case ExerciseType::Hearing:
        return QStringLiteral("Question: ") + question.question + QStringLiteral(" - Your answer: ") + given
               + QStringLiteral(", Correct answer: ") + answer;
    case ExerciseType::Fill:
        return question.question + QStringLiteral(" - Your answer: ") + given + QStringLiteral(", Correct answer: ")
               + answer;
    case ExerciseType::Rearrange:
        return QStringLiteral("For \"") + question.question + QStringLiteral("\", you answered \"") + given
               + QStringLiteral("\", but the correct answer is \"") + answer + QStringLiteral("\".");
    case ExerciseType::Match:
        // Match has no single answer; its mistakes are made per pair by matchMistakeText, so this
        // gives "".
        break;
    }
    return {};
}

QString matchMistakeText(const QString &left, const QString &placed, const QString &correct)
{
    return QStringLiteral("For \"") + left + QStringLiteral("\", you matched \"") + placed
           + QStringLiteral("\", but the correct answer is \"") + correct + QStringLiteral("\".");
}

QString unansweredText(ExerciseType type, const Question &question)
{
    QString what = question.question;
    if (type == ExerciseType::Match) {
        // A match question with blank text is named by its left items joined with ", ".
        if (what.trimmed().isEmpty())
            what = question.leftItems.value_or(QStringList()).join(QStringLiteral(", "));
        return QStringLiteral("Question: ") + what + QStringLiteral(" - Not answered");
    }
    // Every kind except match also shows its answer, which may be "".
    return QStringLiteral("Question: ") + what + QStringLiteral(" - Not answered, Correct answer: ")
           + answerOf(question);
}

} // namespace judging
