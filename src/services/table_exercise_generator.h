// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"

#include <QList>
#include <optional>
#include <utility>

enum class TableExerciseType { FillIn, Options };
// "TableExerciseType.fillIn" / "TableExerciseType.options"
QString tableExerciseTypeTextForm(TableExerciseType type);

// Turns a grammar table into questions: column 0 names the rows, every other
// column header names a form, and each selected column's cell is an answer.
// Stateless; every call shuffles with a freshly seeded generator.
namespace TableExerciseGenerator {

bool canGenerateExercises(const Table &table);
// Empty, or one exercise of type fill holding one question per row that has
// an answer cell among the selected columns.
QList<Exercise> generateFillExercises(const Table &table, const QList<int> &selectedColumns);
// Empty, or one exercise of type options: the answer plus up to five other
// cells of the selected columns as choices.
QList<Exercise> generateOptionsExercises(const Table &table, const QList<int> &selectedColumns);
// The first selected column (in selection order) whose cell in `row` is not
// empty: the cell and its column.
std::optional<std::pair<TableCell, int>> _findSuitableAnswerCell(const QList<TableCell> &row,
                                                                  const QList<int> &selectedColumns);

// The columns switched on when the setup opens: every column from 1 on in
// which some cell contains "<tts".
QList<int> initialColumns(const Table &table);

// The exercise that is run: generated questions gathered, shuffled, with
// speech tags stripped, as an XP exercise of `lesson`. Nullopt when nothing
// could be generated.
std::optional<Exercise> assembleExercise(TableExerciseType type, const Lesson &lesson, const Table &table,
                                         const QList<int> &selectedColumns);

} // namespace TableExerciseGenerator
