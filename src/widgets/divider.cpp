// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/divider.h"

#include "widgets/app_shell.h"
#include "widgets/theme.h"

#include <QPainter>

Divider::Divider(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("divider"));
    // One pixel high, and as wide as its layout allows.
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor Divider::color() const
{
    // Uses the theme's divider colour inside an AppShell; anywhere else, the palette's Mid colour.
    if (const AppShell *shell = AppShell::of(this))
        return shell->theme().colors().divider;
    return palette().color(QPalette::Mid);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), color());
}
