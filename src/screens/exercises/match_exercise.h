// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/exercise_screen.h"
#include "screens/exercises/exercise_view.h"

#include <QPoint>
#include <optional>

class QLabel;
class QTimer;

// Match: each left item has a slot; the right items lie in a pool below and
// are dragged onto the slots with the mouse. While a chip is dragged, the
// page scrolls by itself when the pointer is near the top or bottom edge of
// the screen, wherever on the screen it is.
//
// Keyboard: Space on a chip picks it (a hint says what to do next), Space on
// a slot places it there; Esc puts a picked chip back. A filled slot empties
// when pressed.
class MatchView : public ExerciseView
{
    Q_OBJECT
public:
    explicit MatchView(ExerciseScreen &screen);

    const QList<QWidget *> &slotWidgets() const { return m_slots; }
    const QList<QWidget *> &chipWidgets() const { return m_chips; }
    QLabel *keyboardHint() const { return m_hint; }

    // The drag position in global coordinates while a chip is dragged.
    void setDragPosition(std::optional<QPoint> global);
    const std::optional<QPoint> &dragPosition() const { return m_dragPosition; }
    // One auto-scroll frame; returns the speed used (pixels per frame).
    double _handleTick();
    // The chip picked with the keyboard, waiting for a slot.
    const std::optional<QString> &pickedItem() const { return m_picked; }
    void pickItem(const QString &item);
    void placePicked(int slot);

    void build(QWidget *column, QVBoxLayout *layout) override;
    void refresh() override;
    QPushButton *checkButton() const override { return m_check; }
    bool canCheck() const override;
    QList<QWidget *> controls() const override;
    bool cancelPending() override;
    QString revealedText() const override;
    QString summaryLine(const Question &question) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handleSlotEvent(int index, QWidget *slot, QEvent *event);
    void refreshHint();

    QWidget *m_rows = nullptr;
    QWidget *m_pool = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_check = nullptr;
    QList<QWidget *> m_slots;
    QList<QWidget *> m_chips;
    std::optional<QPoint> m_dragPosition;
    std::optional<QString> m_picked;
    QTimer *m_ticker;
};

class MatchExerciseScreen : public ExerciseScreen
{
    Q_OBJECT
public:
    MatchExerciseScreen(AppContext &context, LessonPtr lesson, Exercise exercise, int index,
                        QWidget *parent = nullptr);
    MatchView &match() const { return static_cast<MatchView &>(view()); }
    const QList<QWidget *> &slotWidgets() const { return match().slotWidgets(); }
    const QList<QWidget *> &chipWidgets() const { return match().chipWidgets(); }
};
