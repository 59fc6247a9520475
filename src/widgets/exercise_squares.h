// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class Theme;

// The exercise squares of a lesson page: one coloured square per exercise,
// by kind, with the marks of its state; 2 per row, 4 when wider than 600 px.
class ExerciseSquares : public QWidget
{
    Q_OBJECT
public:
    struct State {
        bool examCompleted = false; // finished in the running exam: grey, no taps
        bool inExam = false;
        bool mastered = false;      // stored score reaches the question count
    };

    ExerciseSquares(const QList<Exercise> &exercises, Theme &theme, QWidget *parent = nullptr);

    void setStates(const QList<State> &states);
    const QList<State> &states() const { return m_states; }
    QList<QAbstractButton *> squares() const { return m_squares; }
    int columns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void squareActivated(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    QList<QAbstractButton *> m_squares;
    QList<State> m_states;
};
