// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "services/table_exercise_generator.h"
#include "widgets/screen.h"

#include <QList>

class QCheckBox;
class QPushButton;
struct AppContext;

// The learner picks the kind of drill and the columns to practise, then
// starts it; the setup stays underneath the exercise.
class TableExerciseSetupScreen : public Screen
{
    Q_OBJECT
public:
    TableExerciseSetupScreen(AppContext &context, Table table, LessonPtr lesson, QWidget *parent = nullptr);

    TableExerciseType type() const { return m_type; }
    const QList<int> &selectedColumns() const { return m_selected; }
    QPushButton *fillButton() const { return m_fill; }
    QPushButton *optionsButton() const { return m_options; }
    QList<QCheckBox *> columnSwitches() const { return m_switches; }
    QPushButton *startButton() const { return m_start; }

    void onShown() override;

private:
    void refresh();

    AppContext &m_ctx;
    Table m_table;
    LessonPtr m_lesson;
    TableExerciseType m_type = TableExerciseType::Options;
    QList<int> m_selected;
    QPushButton *m_fill;
    QPushButton *m_options;
    QList<QCheckBox *> m_switches;
    QPushButton *m_start;
};

// Opening drills: from one table, or from the first table of a collection.
namespace ExerciseInitiationService {

void showTableExerciseSetup(AppContext &context, const LessonPtr &lesson, const Table &singleTable);
void showTableExerciseSetup(AppContext &context, const LessonPtr &lesson, const QList<Table> &tableCollection);
// Generates, assembles and opens the exercise over `from` (the setup screen).
void initiateTableExercise(AppContext &context, Screen *from, TableExerciseType type, const LessonPtr &lesson,
                           const QList<int> &selectedColumns, const Table &table);

} // namespace ExerciseInitiationService
