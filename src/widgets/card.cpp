// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/card.h"

#include "widgets/app_shell.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QPainterPath>

Card::Card(QWidget *parent, int radius) : QFrame(parent), m_radius(radius)
{
    setObjectName(QStringLiteral("card"));
    setFrameShape(QFrame::NoFrame);
}

void Card::paintEvent(QPaintEvent *)
{
    const AppShell *shell = AppShell::of(this);
    const ThemeColors colors = shell ? shell->theme().colors() : ThemeColors::light();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the 1 px border on whole pixels inside the widget, so antialiasing
    // does not blur or clip it.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    painter.fillPath(path, colors.surface);
    // The border is drawn only in the light theme; the dark theme shows the filled surface alone.
    if (!colors.dark) {
        painter.setPen(QPen(colors.divider, 1));
        painter.drawPath(path);
    }
}
