// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/exercise_screen.h"
#include "screens/exercises/exercise_view.h"

// Rearrange: the sentence is built by pressing the words of a shuffled bank
// in order; a word in the sentence goes back when pressed. Number keys 1-9
// press the bank's words.
class RearrangeView : public ExerciseView
{
    Q_OBJECT
public:
    using ExerciseView::ExerciseView;

    const QList<QPushButton *> &bankButtons() const { return m_bank; }
    const QList<QPushButton *> &sentenceButtons() const { return m_sentence; }

    void build(QWidget *column, QVBoxLayout *layout) override;
    void refresh() override;
    QPushButton *checkButton() const override { return m_check; }
    bool canCheck() const override;
    QList<QWidget *> controls() const override;
    bool handleKey(QKeyEvent *event) override;

private:
    QWidget *m_sentenceArea = nullptr;
    QWidget *m_bankArea = nullptr;
    QPushButton *m_check = nullptr;
    QList<QPushButton *> m_bank;
    QList<QPushButton *> m_sentence;
};

class RearrangeExerciseScreen : public ExerciseScreen
{
    Q_OBJECT
public:
    RearrangeExerciseScreen(AppContext &context, LessonPtr lesson, Exercise exercise, int index,
                            QWidget *parent = nullptr);
    RearrangeView &rearrange() const { return static_cast<RearrangeView &>(view()); }
    const QList<QPushButton *> &bankButtons() const { return rearrange().bankButtons(); }
    const QList<QPushButton *> &sentenceButtons() const { return rearrange().sentenceButtons(); }
};
