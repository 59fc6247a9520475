// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/drawer.h"

#include "widgets/app_shell.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The sliding panel, in the theme's side-menu colour as it is when painted.
class DrawerPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppShell *shell = AppShell::of(this);
        QPainter painter(this);
        painter.fillRect(rect(), shell ? shell->theme().colors().drawer : palette().color(QPalette::Base));
    }
};

} // namespace

Drawer::Drawer(QWidget *parent)
    : Overlay(parent), m_panel(new DrawerPanel(this)), m_scroll(new QScrollArea(m_panel)),
      m_slide(new QPropertyAnimation(m_panel, "pos", this))
{
    setObjectName(QStringLiteral("drawer"));
    m_panel->setObjectName(QStringLiteral("drawerPanel"));
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The panel paints the background; the scroll area is not a tab stop.
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scroll);
    Overlay::setContent(m_panel);
    m_slide->setDuration(220);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(this, &Overlay::dismissed, this, &Drawer::close);
    connect(m_slide, &QPropertyAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_slide, &QPropertyAnimation::finished, this, [this] {
        if (!m_open)
            hide();
    });
    hide();
}

void Drawer::setContent(QWidget *content)
{
    // A rebuild while the menu is open keeps the focus on the same entry.
    QWidget *focused = QApplication::focusWidget();
    const bool hadFocus = m_content && focused && m_content->isAncestorOf(focused);
    const QString focusedName = hadFocus ? focused->objectName() : QString();
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false); // the panel paints the background
    if (hadFocus) {
        QWidget *same = focusedName.isEmpty() ? nullptr : content->findChild<QWidget *>(focusedName);
        QWidget *target = same ? same : firstTabStop();
        (target ? target : static_cast<QWidget *>(this))->setFocus(Qt::OtherFocusReason);
    }
}

void Drawer::open()
{
    if (m_open)
        return;
    m_open = true;
    setGeometry(parentWidget()->rect());
    layoutPanel();
    show();
    raise();
    takeFocus();
    m_slide->stop();
    m_slide->setStartValue(QPoint(-kWidth, 0));
    m_slide->setEndValue(QPoint(0, 0));
    m_slide->start();
    emit openChanged(true);
}

void Drawer::close()
{
    if (!m_open)
        return;
    m_open = false;
    // The focus goes back at once, not when the panel has slid away.
    returnFocus();
    m_slide->stop();
    m_slide->setStartValue(m_panel->pos());
    m_slide->setEndValue(QPoint(-kWidth, 0));
    m_slide->start();
    emit openChanged(false);
}

void Drawer::layoutPanel()
{
    m_panel->resize(qMin(kWidth, width() - 56), height());
}

void Drawer::paintEvent(QPaintEvent *event)
{
    // The scrim follows the panel as it slides.
    setScrimOpacity(qBound(0.0, 1.0 + qreal(m_panel->x()) / kWidth, 1.0));
    Overlay::paintEvent(event);
}

bool Drawer::eventFilter(QObject *watched, QEvent *event)
{
    const bool handled = Overlay::eventFilter(watched, event);
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        layoutPanel();
    return handled;
}
