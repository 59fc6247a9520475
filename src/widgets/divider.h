// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// A thin horizontal line in the theme's divider colour, read when it paints,
// so it follows a change of theme and is right wherever it was created.
class Divider : public QWidget
{
    Q_OBJECT
public:
    explicit Divider(QWidget *parent = nullptr);
    // The colour it paints now.
    QColor color() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
