// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/exercise_screen.h"
#include "screens/exercises/exercise_view.h"

class QLineEdit;

// Fill in the blank and hearing: the answer is typed into one field and
// checked with the button or with Enter in the field. Hearing shows no
// question text; its card always offers the sound again.
class TypedAnswerView : public ExerciseView
{
    Q_OBJECT
public:
    using ExerciseView::ExerciseView;

    QLineEdit *answerField() const { return m_field; }

    void build(QWidget *column, QVBoxLayout *layout) override;
    void refresh() override;
    QPushButton *checkButton() const override { return m_check; }
    bool canCheck() const override;
    QList<QWidget *> controls() const override;

private:
    void check();

    QWidget *m_box = nullptr;
    QLineEdit *m_field = nullptr;
    QPushButton *m_check = nullptr;
};

class TypedAnswerScreen : public ExerciseScreen
{
    Q_OBJECT
public:
    TypedAnswerView &typed() const { return static_cast<TypedAnswerView &>(view()); }
    QLineEdit *answerField() const { return typed().answerField(); }

protected:
    TypedAnswerScreen(AppContext &context, LessonPtr lesson, Exercise exercise, int index, QWidget *parent);
};

class FillInTheBlankExerciseScreen : public TypedAnswerScreen
{
    Q_OBJECT
public:
    FillInTheBlankExerciseScreen(AppContext &context, LessonPtr lesson, Exercise exercise, int index,
                                 QWidget *parent = nullptr);
};

class HearingExerciseScreen : public TypedAnswerScreen
{
    Q_OBJECT
public:
    HearingExerciseScreen(AppContext &context, LessonPtr lesson, Exercise exercise, int index,
                          QWidget *parent = nullptr);
};
