// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "widgets/screen.h"

#include <QList>

class AppBar;
class ContentView;
class QLabel;
class QPropertyAnimation;
class QToolButton;
class QVBoxLayout;
class FocusKeeper;
class SwipeArea;
struct AppContext;

// The flash cards of one lesson, one at a time: a tap turns the card, the
// arrows (or a horizontal swipe, or the Left and Right keys) page through the
// cards, wrapping around at both ends.
class FlashcardScreen : public Screen
{
    Q_OBJECT
public:
    FlashcardScreen(AppContext &context, QList<Flashcard> cards, QWidget *parent = nullptr);

    void onShown() override;

    void _flipCard();
    // Both show the front of the card they move to.
    void _nextCard();
    void _previousCard();

    int currentIndex() const { return m_index; }
    bool showingBack() const { return m_showBack; }
    const QList<Flashcard> &cards() const { return m_cards; }
    QWidget *card() const { return m_card; }
    ContentView *faceView() const { return m_face; }
    ContentView *noteView() const { return m_note; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    QLabel *positionLabel() const { return m_position; }
    QLabel *hintLabel() const { return m_hint; }
    QWidget *page() const { return m_page; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Shows the current card's visible side and its note.
    void _buildFlashcardContent();
    void fitCard();
    void refreshColors();

    AppContext &m_ctx;
    QList<Flashcard> m_cards;
    int m_index = 0;
    bool m_showBack = false;

    AppBar *m_appBar;
    QWidget *m_page;
    QWidget *m_card;
    QWidget *m_faces;
    ContentView *m_face;
    ContentView *m_note;
    QVBoxLayout *m_cardLayout;
    QToolButton *m_previous;
    QToolButton *m_next;
    QLabel *m_position;
    QPropertyAnimation *m_fade;

    QLabel *m_hint;
    SwipeArea *m_swipe;
    FocusKeeper *m_focus;
};
