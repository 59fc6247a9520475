// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/focus_halo.h"

#include "widgets/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace {
constexpr int kGap = 4; // room for the two 2 px lines around the control
}

FocusHalo::FocusHalo(QWidget *scope, Theme &theme) : QWidget(scope), m_scope(scope), m_theme(theme)
{
    setObjectName(QStringLiteral("focusHalo"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    // Layouts of the scope move the target without it being told.
    scope->installEventFilter(this);
    // Every focus change in the application reaches follow, which keeps only buttons inside scope.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
}

void FocusHalo::follow(QWidget *now)
{
    // The old target's filter is dropped first, so its moves stop repositioning the halo. QPointer
    // leaves m_target null if that widget was destroyed.
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = nullptr;
    // Focus on anything other than a button inside scope hides the halo.
    if (!now || !m_scope->isAncestorOf(now) || !qobject_cast<QAbstractButton *>(now)) {
        hide();
        return;
    }
    m_target = now;
    m_target->installEventFilter(this);
    place();
}

void FocusHalo::place()
{
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    // The target's top-left is mapped into scope, which is also the halo's own parent space, then
    // grown by kGap on every side.
    const QRect at(m_target->mapTo(m_scope, QPoint(0, 0)), m_target->size());
    setGeometry(at.adjusted(-kGap, -kGap, kGap, kGap));
    show();
    // Keeps the halo above siblings added or raised after it.
    raise();
    update();
}

bool FocusHalo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target || watched == m_scope) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::LayoutRequest: place(); break;
        default: break;
        }
    }
    // Events are only watched, never consumed.
    return QWidget::eventFilter(watched, event);
}

void FocusHalo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF outer = QRectF(rect());
    // Outer ring in the theme colour, then a white ring 2 px inside with a smaller radius.
    Theme::paintFocusRing(p, outer, 12, m_theme.colors().focusRing);
    Theme::paintFocusRing(p, outer.adjusted(2, 2, -2, -2), 10, Qt::white);
}
