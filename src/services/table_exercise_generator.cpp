// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/table_exercise_generator.h"

#include "content/content_markup.h"

#include <algorithm>
#include <random>

// Any value other than FillIn gets the options form.
QString tableExerciseTypeTextForm(TableExerciseType type)
{
    return type == TableExerciseType::FillIn ? QStringLiteral("TableExerciseType.fillIn")
                                             : QStringLiteral("TableExerciseType.options");
}

namespace TableExerciseGenerator {

namespace {

// Seeded from std::random_device at each call, so no generator state is kept between calls and
// every caller's shuffles differ from run to run.
std::mt19937 freshRandom()
{
    return std::mt19937(std::random_device{}());
}

// A table needs at least one row and a header with column 0 plus at least one form column. The
// selected indices are not range-checked here: each cell lookup later skips indices outside the
// row.
bool preconditions(const Table &table, const QList<int> &selectedColumns)
{
    return !table.data.isEmpty() && table.columns.size() >= 2 && !selectedColumns.isEmpty();
}

// "<first column header> for <row's first cell> and <header of column c>"
QString subject(const Table &table, const QList<TableCell> &row, int column)
{
    const QString rowName = row.isEmpty() ? QString() : row.first().content;
    const QString columnName = column < table.columns.size() ? table.columns[column] : QString();
    return table.columns.first() + QStringLiteral(" for ") + rowName + QStringLiteral(" and ") + columnName;
}

QList<Exercise> wrap(QList<Question> questions, ExerciseType type, std::mt19937 &random)
{
    // No questions means no exercise at all, rather than an exercise with zero questions.
    if (questions.isEmpty())
        return {};
    // Questions arrive in table row order, so they are shuffled before they are wrapped.
    std::shuffle(questions.begin(), questions.end(), random);
    Exercise exercise;
    exercise.type = type;
    exercise.questions = std::move(questions);
    return {exercise};
}

Question makeQuestion(QString text, QString hint, QString answer, QStringList choices)
{
    Question q;
    q.question = std::move(text);
    q.hint = std::move(hint);
    q.answerText = std::move(answer);
    q.choices = std::move(choices);
    return q;
}

} // namespace

bool canGenerateExercises(const Table &table)
{
    if (table.data.isEmpty() || table.columns.size() < 2)
        return false;
    // Only cells from column 1 on count, because column 0 names the rows. The selection is not
    // consulted, so true here does not mean a given selection yields questions.
    return std::any_of(table.data.cbegin(), table.data.cend(), [](const QList<TableCell> &row) {
        for (qsizetype i = 1; i < row.size(); ++i) {
            if (!row[i].content.isEmpty())
                return true;
        }
        return false;
    });
}

std::optional<std::pair<TableCell, int>> _findSuitableAnswerCell(const QList<TableCell> &row,
                                                                  const QList<int> &selectedColumns)
{
    // Selection order decides which column answers when several are filled. With selection {3, 1}
    // and both cells filled, column 3 is chosen. Negative indices and indices past the row's end
    // are skipped.
    for (int c : selectedColumns) {
        if (c >= 0 && c < row.size() && !row[c].content.isEmpty())
            return std::make_pair(row[c], c);
    }
    return std::nullopt;
}

QList<Exercise> generateFillExercises(const Table &table, const QList<int> &selectedColumns)
{
    if (!preconditions(table, selectedColumns))
        return {};
    QList<Question> questions;
    // Each row gives at most one question, asking for its first filled selected cell. Rows with no
    // such cell are left out.
    for (const QList<TableCell> &row : table.data) {
        const auto found = _findSuitableAnswerCell(row, selectedColumns);
        if (!found)
            continue;
        const QString about = subject(table, row, found->second);
        questions.append(makeQuestion(QStringLiteral("Fill the ") + about + QLatin1Char('.'),
                                      QStringLiteral("Think about the ") + about + QLatin1Char('.'),
                                      found->first.content, {}));
    }
    std::mt19937 random = freshRandom();
    return wrap(std::move(questions), ExerciseType::Fill, random);
}

QList<Exercise> generateOptionsExercises(const Table &table, const QList<int> &selectedColumns)
{
    if (!preconditions(table, selectedColumns))
        return {};
    // The pool of distractors holds every non-empty selected cell of every row, duplicates
    // included, so it also contains each row's own answer cell.
    QStringList pool;
    for (const QList<TableCell> &row : table.data) {
        for (int c : selectedColumns) {
            if (c >= 0 && c < row.size() && !row[c].content.isEmpty())
                pool.append(row[c].content);
        }
    }
    std::mt19937 random = freshRandom();
    QList<Question> questions;
    for (const QList<TableCell> &row : table.data) {
        const auto found = _findSuitableAnswerCell(row, selectedColumns);
        if (!found)
            continue;
        const QString answer = found->first.content;
        // removeOne drops only the first entry equal to the answer. Equal texts coming from other
        // cells stay in the pool.
        QStringList others = pool;
        others.removeOne(answer);
        std::shuffle(others.begin(), others.end(), random);
        QStringList choices{answer};
        // At most five distractors are taken, so a question has between one and six choices. A
        // pool of ten cells leaves nine after the removal, then five are taken and six choices
        // result.
        choices.append(others.mid(0, 5));
        // Without this shuffle the answer would always be the first choice.
        std::shuffle(choices.begin(), choices.end(), random);
        const QString about = subject(table, row, found->second);
        questions.append(makeQuestion(QStringLiteral("What is the ") + about + QLatin1Char('?'),
                                      QStringLiteral("Think about the ") + about + QLatin1Char('.'), answer,
                                      choices));
    }
    // The same generator shuffles the choices of every row and then the question order.
    return wrap(std::move(questions), ExerciseType::Options, random);
}

QList<int> initialColumns(const Table &table)
{
    QList<int> columns;
    for (int i = 1; i < table.columns.size(); ++i) {
        const bool speaks = std::any_of(table.data.cbegin(), table.data.cend(), [i](const QList<TableCell> &row) {
            // A short row is skipped, and the match is a substring test, so the marker anywhere in
            // the cell switches the column on.
            return i < row.size() && row[i].content.contains(QLatin1String("<tts"));
        });
        if (speaks)
            columns.append(i);
    }
    return columns;
}

std::optional<Exercise> assembleExercise(TableExerciseType type, const Lesson &lesson, const Table &table,
                                         const QList<int> &selectedColumns)
{
    const QList<Exercise> generated = type == TableExerciseType::FillIn
                                          ? generateFillExercises(table, selectedColumns)
                                          : generateOptionsExercises(table, selectedColumns);
    if (generated.isEmpty())
        return std::nullopt;
    QList<Question> questions;
    // Each generator returns at most one exercise, but all returned questions are gathered
    // regardless.
    for (const Exercise &e : generated)
        questions.append(e.questions);
    std::mt19937 random = freshRandom();
    std::shuffle(questions.begin(), questions.end(), random);
    for (Question &q : questions) {
        // Tags are stripped only after generation. The choice pool and the answers were therefore
        // built from the raw cell text, and all fields, including the answer and the choices, are
        // cleaned the same way.
        q.question = markup::stripTtsTags(q.question);
        if (q.answerText)
            q.answerText = markup::stripTtsTags(*q.answerText);
        q.hint = markup::stripTtsTags(q.hint);
        for (QString &choice : q.choices)
            choice = markup::stripTtsTags(choice);
        if (q.textToScramble)
            q.textToScramble = markup::stripTtsTags(*q.textToScramble);
    }
    // The generated exercise's own type is discarded. The final type is mapped again from `type`,
    // the title comes from the table's stripped title, and the fixed reveal, speech and XP
    // settings are applied.
    Exercise exercise(QStringLiteral("Table: ") + markup::stripTtsTags(table.title),
                      type == TableExerciseType::FillIn ? ExerciseType::Fill : ExerciseType::Options,
                      std::move(questions), /*onMistakeReveal*/ true, /*revealPeriod*/ 3000,
                      /*autoplayTts*/ false, /*onMistakePlayTts*/ true, lesson.lessonId,
                      /*correctAnswerDelay*/ std::nullopt, /*isXpExercise*/ true);
    return exercise;
}

} // namespace TableExerciseGenerator
