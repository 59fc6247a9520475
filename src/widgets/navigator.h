// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <functional>

#include "widgets/screen.h"

// The one navigator of the program: a stack of screens, the top one visible.
// Screens are owned by the navigator and deleted (later) when popped.
class Navigator : public QStackedWidget
{
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);

    // Pushes `screen`; `onClosed` runs once after it has been popped (not when
    // the whole stack is replaced or the program ends).
    void push(Screen *screen, std::function<void()> onClosed = {});
    // Pops the top screen; the last screen is never popped.
    void pop();
    // Pops `screen` and everything above it.
    void popScreen(Screen *screen);
    // Puts `screen` in place of the top one.
    void replaceTop(Screen *screen);
    // Replaces the whole stack with `screen`.
    void replaceAll(Screen *screen);

    Screen *top() const;
    int depth() const { return int(m_stack.size()); }
    // Whether `screen` is still on the stack: asynchronous steps check this
    // before they touch their screen.
    bool contains(const Screen *screen) const;

    // Escape / back: asks the top screen, else pops it.
    void back();

signals:
    void topChanged(Screen *top);

private:
    struct Entry {
        QPointer<Screen> screen;
        std::function<void()> onClosed;
        // Where the focus was in this screen when another was pushed over
        // it: it goes back there when the screen is on top again.
        QPointer<QWidget> focus;
    };
    void showTop();
    QList<Entry> m_stack;
};
