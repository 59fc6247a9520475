// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "utils/icon_mapper.h"

class QLabel;
class QVBoxLayout;
class QToolButton;
class Theme;

// A flat symbol button of the editors (add, edit, delete, counters); red when
// it destroys something. Follows the theme.
QToolButton *makeIconButton(Theme &theme, const QString &glyph, const QString &tip, bool danger, QWidget *parent);

// One entry of an editor list: a title, a subtitle and optionally a symbol.
struct EditorListEntry
{
    QString title;
    QString subtitle;
    std::optional<IconRef> icon;
};

// The list pattern of the editor screens: a heading with an add button, then
// one card per entry (title, subtitle, an edit and a red delete button), or a
// text while the list is empty. A tap on a card edits it too. Every editor
// list (exercises, questions, tables, flash cards, stories, lines, buttons,
// lessons) is one of these.
class EditorListSection : public QWidget
{
    Q_OBJECT
public:
    EditorListSection(Theme &theme, const QString &title, const QString &emptyText, QWidget *parent = nullptr);

    void setEntries(const QList<EditorListEntry> &entries);
    int count() const { return int(m_cards.size()); }
    QWidget *card(int index) const { return m_cards.value(index); }
    QToolButton *addButton() const { return m_add; }
    QLabel *emptyLabel() const { return m_empty; }
    // Without a heading row (the lesson list of the editor has its own).
    void setHeadingVisible(bool visible);
    // Puts the focus back on the card the author was last at (the nearest
    // one when it is gone), else on the add button. False when the list has
    // never had the focus.
    bool restoreFocus();
    // Entries that can be reordered: a move up and a move down button on
    // each card, Alt+Up and Alt+Down on a card's buttons, and dragging a card
    // onto another place (a line shows where it goes; dropped back on its
    // own place it stays). Each asks moveRequested; the owner moves the
    // entry, stores the list and sets the entries again. The drag stays
    // inside the list and is made of the mouse's own press, moves and
    // release, so it works on every platform plug-in (offscreen too, where
    // QDrag ends at once); a drop event carrying one of this list's entries
    // is taken as well.
    void setMovable(bool movable);
    // The line that shows where a dragged card goes (hidden unless dragging).
    QWidget *dropIndicator() const { return m_indicator; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void requestMove(int from, int to);
    // The index the entry at `from`, dropped at `y` (in this widget), goes to.
    int dropIndex(int from, int y) const;
    int cardIndexOf(const QObject *object) const;
    // The gap between cards (0 above the first) that `y` falls into.
    int gapAt(int y) const;
    void showDropIndicator(int y);
    void endDrag();

signals:
    void addRequested();
    void editRequested(int index);
    void deleteRequested(int index);
    void moveRequested(int from, int to);

private:
    Theme &m_theme;
    QWidget *m_heading;
    QToolButton *m_add;
    QLabel *m_empty;
    QVBoxLayout *m_cardsLayout;
    QList<QWidget *> m_cards;
    int m_lastFocused = -1;
    bool m_movable = false;
    QPoint m_pressAt;
    int m_pressed = -1;
    bool m_dragging = false;
    QWidget *m_indicator;
};
