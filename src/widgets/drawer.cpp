#include "widgets/drawer.h"

#include "widgets/app_shell.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>

Drawer::Drawer(QWidget *parent)
    : Overlay(parent), m_panel(new QWidget(this)), m_scroll(new QScrollArea(m_panel)),
      m_slide(new QPropertyAnimation(m_panel, "pos", this))
{
    setObjectName(QStringLiteral("drawer"));
    m_panel->setObjectName(QStringLiteral("drawerPanel"));
    m_panel->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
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
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    content->setAutoFillBackground(false);
    m_scroll->setWidget(content);
}

void Drawer::open()
{
    if (m_open)
        return;
    m_open = true;
    setGeometry(parentWidget()->rect());
    layoutPanel();
    if (auto *shell = AppShell::of(this)) {
        QPalette p = m_panel->palette();
        p.setColor(QPalette::Window, shell->theme().colors().drawer);
        m_panel->setPalette(p);
        m_scroll->viewport()->setPalette(p);
    }
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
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
