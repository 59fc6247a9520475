// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/overlay.h"

#include "widgets/app_shell.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

Overlay::Overlay(QWidget *parent) : QWidget(parent)
{
    setGeometry(parent->rect());
    setFocusPolicy(Qt::NoFocus);
    parent->installEventFilter(this);
}

void Overlay::setScrimOpacity(qreal opacity)
{
    // Only a change repaints: a layer that sets its opacity while painting
    // (the side menu follows its panel) must not schedule paint after paint.
    if (qFuzzyCompare(1.0 + m_opacity, 1.0 + opacity))
        return;
    m_opacity = opacity;
    update();
}

void Overlay::setVisible(bool visible)
{
    // Before hiding: Qt would otherwise pass the focus to whatever follows
    // in the chain, or drop it.
    if (!visible && isVisible())
        returnFocus();
    QWidget::setVisible(visible);
}

QList<QWidget *> Overlay::tabStops() const
{
    QList<QWidget *> chain;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
    }
    return chain;
}

QWidget *Overlay::firstTabStop() const
{
    const QList<QWidget *> chain = tabStops();
    return chain.isEmpty() ? nullptr : chain.first();
}

void Overlay::takeFocus(QWidget *target)
{
    QWidget *current = QApplication::focusWidget();
    if (current && current != this && !isAncestorOf(current))
        m_returnFocus = current;
    if (!target)
        target = firstTabStop();
    // With nothing to focus inside, the layer holds the focus itself (for
    // Escape) without being a tab stop.
    (target ? target : this)->setFocus(Qt::PopupFocusReason);
}

void Overlay::returnFocus()
{
    QWidget *current = QApplication::focusWidget();
    if (current && current != this && !isAncestorOf(current))
        return; // the focus has already moved on (a new screen, another layer)
    QWidget *target = m_returnFocus;
    if (!target || !target->isVisible() || !target->isEnabled() || target->window() != window()) {
        target = nullptr;
        if (AppShell *shell = AppShell::of(this))
            target = shell->navigator().top();
        if (!target)
            target = parentWidget();
    }
    m_returnFocus = nullptr;
    if (target)
        target->setFocus(Qt::PopupFocusReason);
}

void Overlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor scrim(0, 0, 0, 0x80);
    if (auto *shell = AppShell::of(this))
        scrim = shell->theme().colors().scrim;
    scrim.setAlphaF(float(scrim.alphaF() * m_opacity));
    painter.fillRect(rect(), scrim);
}

void Overlay::mousePressEvent(QMouseEvent *event)
{
    if (!m_content || !m_content->geometry().contains(event->position().toPoint()))
        emit dismissed();
    event->accept();
}

void Overlay::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Escape) {
        emit dismissed();
        event->accept();
        return;
    }
    // Up and Down that no control inside used move between the controls.
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && mods == Qt::NoModifier) {
        focusNextPrevChild(event->key() == Qt::Key_Down);
        event->accept();
        return;
    }
    // Keys stay in the layer: nothing beneath it reacts while it is open.
    event->accept();
}

bool Overlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

bool Overlay::focusNextPrevChild(bool next)
{
    if (!isVisible())
        return QWidget::focusNextPrevChild(next);
    const QList<QWidget *> chain = tabStops();
    if (chain.isEmpty())
        return true;
    const qsizetype n = chain.size();
    qsizetype i = chain.indexOf(QApplication::focusWidget());
    i = i < 0 ? (next ? 0 : n - 1) : (next ? (i + 1) % n : (i - 1 + n) % n);
    chain[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
