// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "widgets/screen.h"

#include <QList>
#include <QPointer>
#include <QStringList>

class AppBar;
class ChatBubble;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class FocusKeeper;
class PageScrollArea;
class QVBoxLayout;
struct AppContext;

// Plays a mini story as a chat: the lines appear one at a time as speech
// bubbles, each speaker always on the same side; a tap on a line speaks it.
class MiniStoryScreen : public Screen
{
    Q_OBJECT
public:
    MiniStoryScreen(AppContext &context, MiniStory story, QWidget *parent = nullptr);

    void onShown() override;

    // Appends the next line and scrolls to it; does nothing once every line
    // is shown.
    void _revealNextLine();
    // Speaks a line's text in the teaching language.
    void _speak(const QString &text);
    // Opens the notes of a revealed line.
    void showNotes(int revealedIndex);

    const MiniStory &story() const { return m_story; }
    // Every speaker of the story in the order of first appearance; a
    // speaker's position here fixes its side (even: left, odd: right).
    const QStringList &speakers() const { return m_speakers; }
    const QList<MiniStoryLine> &revealedLines() const { return m_revealed; }
    int nextLineIndex() const { return m_nextIndex; }
    // The bubbles of the revealed lines, in order.
    const QList<ChatBubble *> &bubbles() const { return m_bubbles; }
    QPushButton *continueButton() const { return m_continue; }
    QScrollArea *scrollArea() const;
    QPropertyAnimation *scrollAnimation() const { return m_scrollAnimation; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildLine(const MiniStoryLine &line, int revealedIndex);
    void rebuildLines();
    void applyBubbleWidth();
    void scrollToEnd();

    AppContext &m_ctx;
    MiniStory m_story;
    QStringList m_speakers;
    QList<MiniStoryLine> m_revealed;
    int m_nextIndex = 0;
    AppBar *m_appBar;
    PageScrollArea *m_scroll;
    QWidget *m_page;
    QVBoxLayout *m_lines;
    QWidget *m_continueRow;
    QPushButton *m_continue;
    QList<ChatBubble *> m_bubbles;
    QList<QWidget *> m_rows;
    QPropertyAnimation *m_scrollAnimation;
    FocusKeeper *m_focus = nullptr;
};
