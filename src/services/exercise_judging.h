// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"

#include <QString>
#include <QStringList>
#include <optional>

// How answers are judged and what is said about them: pure functions, one
// rule per exercise kind, shared by the exercise session and its tests.
// Lower-casing is Unicode's default case mapping, the same in every locale;
// trimming removes Unicode white space.
namespace judging {

// The answer of a question as every kind compares and shows it: hidden_answer
// as text, else text_to_scramble, else "".
QString answerOf(const Question &question);

// Fill in the blank and hearing: the typed text trimmed, both sides
// lower-cased, the answer not trimmed.
bool typedAnswerCorrect(const QString &typed, const QString &answer);
// Multiple choice: both sides lower-cased, nothing trimmed.
bool choiceCorrect(const QString &chosen, const QString &answer);
// Rearrange: both sides lower-cased and trimmed.
bool sentenceCorrect(const QString &built, const QString &answer);

// What autoplay and the speaker button say for a question of this kind.
QString speechText(ExerciseType type, const Question &question);
// What is said when a wrong answer is revealed, or nothing. For match the
// question's pairs; otherwise the answer when it is not empty.
std::optional<QString> mistakeSpeech(ExerciseType type, const Question &question);
// The UI-string key of the banner after a wrong answer.
QString incorrectKey(ExerciseType type);
// Whether the kind offers a speaker button on its question card.
bool hasSpeakerButton(ExerciseType type);
// Whether opening the exercise leaves its stored score alone (exams always do).
bool skipsScoreReset(ExerciseType type, bool isXpExercise, bool isExam);

// The exam's record of a wrong answer. `given` is the chosen choice, the
// trimmed typed text or the built sentence.
QString mistakeText(ExerciseType type, const Question &question, const QString &given);
// One text for a wrongly matched left item.
QString matchMistakeText(const QString &left, const QString &placed, const QString &correct);
// The exam's record of a question that was never answered (time ran out):
// "Question: " + the question (for match without a text, its left items) +
// " - Not answered", and for every kind but match ", Correct answer: " + answer.
QString unansweredText(ExerciseType type, const Question &question);

// The text spoken for a question: every "_" replaced by " ".
QString withoutUnderscores(QString text);

} // namespace judging
