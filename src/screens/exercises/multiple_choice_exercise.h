// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/exercise_screen.h"
#include "screens/exercises/exercise_view.h"

// Multiple choice: the shuffled choices as buttons; pressing one is the
// answer. Number keys 1-9 press the choices in order.
class MultipleChoiceView : public ExerciseView
{
    Q_OBJECT
public:
    explicit MultipleChoiceView(ExerciseScreen &screen);

    const QList<QPushButton *> &choiceButtons() const { return m_choices; }

    void build(QWidget *column, QVBoxLayout *layout) override;
    void refresh() override;
    QList<QWidget *> controls() const override;
    bool handleKey(QKeyEvent *event) override;

private:
    QList<QPushButton *> m_choices;
};

class MultipleChoiceExerciseScreen : public ExerciseScreen
{
    Q_OBJECT
public:
    MultipleChoiceExerciseScreen(AppContext &context, LessonPtr lesson, Exercise exercise, int index,
                                 QWidget *parent = nullptr);
    MultipleChoiceView &choices() const { return static_cast<MultipleChoiceView &>(view()); }
    const QList<QPushButton *> &choiceButtons() const { return choices().choiceButtons(); }
};
