#include "widgets/overlay.h"

#include "widgets/app_shell.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

Overlay::Overlay(QWidget *parent) : QWidget(parent)
{
    setGeometry(parent->rect());
    setFocusPolicy(Qt::StrongFocus);
    parent->installEventFilter(this);
}

void Overlay::setScrimOpacity(qreal opacity)
{
    m_opacity = opacity;
    update();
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
    if (event->key() == Qt::Key_Escape) {
        emit dismissed();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Overlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

bool Overlay::focusNextPrevChild(bool next)
{
    QList<QWidget *> chain;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain.append(w);
    }
    if (chain.isEmpty())
        return true;
    const qsizetype n = chain.size();
    qsizetype i = chain.indexOf(QApplication::focusWidget());
    i = i < 0 ? 0 : (next ? (i + 1) % n : (i - 1 + n) % n);
    chain[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
