// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QMargins>
#include <QSizeF>
#include <QWidget>

class QPainter;

// A speech bubble of a dialogue: a rounded body with a small tail at its
// bottom edge, on the left or on the right side, in one colour. The widget
// hosts the bubble's content with padding that keeps it clear of the tail.
class ChatBubble : public QWidget
{
    Q_OBJECT
public:
    enum class Side { Left, Right };

    ChatBubble(Side side, const QColor &color, QWidget *parent = nullptr);

    Side side() const { return m_side; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // Fills the bubble shape for a bubble of `size`, from (0, 0), in the
    // bubble colour. The painter's state is left unchanged.
    void paint(QPainter &painter, QSizeF size) const;

    // The space between the bubble's edge and its content: wider on the tail
    // side.
    static QMargins padding(Side side);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Side m_side;
    QColor m_color;
};
