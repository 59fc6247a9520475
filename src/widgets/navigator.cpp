// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/navigator.h"

#include "widgets/screen.h"

#include <QApplication>
#include <QTimer>

Navigator::Navigator(QWidget *parent) : QStackedWidget(parent) {}

void Navigator::push(Screen *screen, std::function<void()> onClosed)
{
    // Focus is recorded only when it lies in the screen being covered, so pop can return to it
    // later.
    if (!m_stack.isEmpty()) {
        QWidget *focused = QApplication::focusWidget();
        Screen *current = top();
        if (current && focused && (focused == current || current->isAncestorOf(focused)))
            m_stack.last().focus = focused;
    }
    addWidget(screen);
    m_stack.append(Entry{screen, std::move(onClosed), {}});
    showTop();
}

void Navigator::pop()
{
    // The bottom screen is never popped, so a stack of one is left as it is.
    if (m_stack.size() <= 1)
        return;
    // The entry comes off the stack before showTop, so top() is already the screen beneath.
    Entry entry = m_stack.takeLast();
    if (entry.screen) {
        removeWidget(entry.screen);
        entry.screen->hide();
        entry.screen->deleteLater();
    }
    showTop();
    if (!m_stack.isEmpty()) {
        QWidget *focus = m_stack.last().focus;
        // A remembered widget that is hidden or disabled is skipped; the screen keeps the focus
        // that showTop gave it.
        if (focus && focus->isVisible() && focus->isEnabled())
            focus->setFocus(Qt::OtherFocusReason);
    }
    // onClosed runs last, after the new top is shown and focused, so it may push or pop itself.
    if (entry.onClosed)
        entry.onClosed();
}

void Navigator::popScreen(Screen *screen)
{
    if (!contains(screen))
        return;
    // This stops at the bottom entry. If `screen` is the bottom one, the final pop does nothing.
    while (m_stack.size() > 1 && top() != screen)
        pop();
    if (top() == screen)
        pop();
}

void Navigator::replaceTop(Screen *screen)
{
    if (m_stack.isEmpty()) {
        push(screen);
        return;
    }
    // The replacement inherits the old entry's onClosed, which runs when the replacement is
    // popped. The old screen is removed only after the new one is current.
    Entry old = m_stack.takeLast();
    addWidget(screen);
    m_stack.append(Entry{screen, std::move(old.onClosed), {}});
    showTop();
    if (old.screen) {
        removeWidget(old.screen);
        old.screen->deleteLater();
    }
}

void Navigator::replaceAll(Screen *screen)
{
    // The old entries' onClosed callbacks are dropped without being run.
    const QList<Entry> old = std::exchange(m_stack, {});
    addWidget(screen);
    m_stack.append(Entry{screen, {}, {}});
    showTop();
    for (const Entry &entry : old) {
        if (entry.screen) {
            removeWidget(entry.screen);
            entry.screen->deleteLater();
        }
    }
}

Screen *Navigator::top() const
{
    // The pointer is null if the top screen was deleted elsewhere.
    return m_stack.isEmpty() ? nullptr : m_stack.last().screen.data();
}

bool Navigator::contains(const Screen *screen) const
{
    if (!screen)
        return false;
    for (const Entry &entry : m_stack)
        if (entry.screen == screen)
            return true;
    return false;
}

void Navigator::back()
{
    Screen *screen = top();
    // handleBack returning true means the screen has dealt with Back itself.
    if (!screen || screen->handleBack())
        return;
    pop();
}

void Navigator::showTop()
{
    Screen *screen = top();
    if (!screen)
        return;
    setCurrentWidget(screen);
    screen->setFocus(Qt::OtherFocusReason);
    emit topChanged(screen);
    // Let the screen lay itself out before it reacts to being shown.
    QPointer<Screen> guard(screen);
    // Using `screen` as the context cancels the call if the screen is destroyed. The top() check
    // skips onShown if another screen went on top before the event loop ran.
    QTimer::singleShot(0, screen, [this, guard] {
        if (guard && top() == guard)
            guard->onShown();
    });
}
