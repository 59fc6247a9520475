// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>

// A raised surface with rounded corners in the theme's card colour, a thin
// border in the light theme. Follows theme switches by itself.
class Card : public QFrame
{
    Q_OBJECT
public:
    explicit Card(QWidget *parent = nullptr, int radius = 14);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius;
};
