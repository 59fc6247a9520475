#pragma once

#include "widgets/swipe_tracker.h"

#include "models/lesson.h"
#include "widgets/screen.h"

#include <QList>

class AppBar;
class ContentView;
class QLabel;
class QPropertyAnimation;
class QToolButton;
class QVBoxLayout;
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
    QWidget *page() const { return m_page; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Shows the current card's visible side and its note.
    void _buildFlashcardContent();
    // A tap on the card: turns it once per press, and never after a swipe.
    void tapCard();
    void fitCard();
    void refreshColors();
    void watchPointer(QWidget *widget);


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

    // Pointer tracking for taps and swipes.
    bool m_tracking = false;
    bool m_tapArmed = false;
    QPointF m_pressPos;
    // Swipe speeds come from the events' own time stamps, so a drag replayed
    // by a test pages exactly as a real one.
    qint64 m_eventTime = 0;
    qint64 m_pressTime = -1;
    SwipeTracker m_swipe{[this] { return m_eventTime; }};
};
