// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/chat_bubble.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kRadius = 10;
constexpr qreal kTailWidth = 10;
constexpr qreal kTailHeight = 20;

} // namespace

ChatBubble::ChatBubble(Side side, const QColor &color, QWidget *parent)
    : QWidget(parent), m_side(side), m_color(color)
{
    setObjectName(side == Side::Left ? QStringLiteral("chatBubbleLeft") : QStringLiteral("chatBubbleRight"));
    setContentsMargins(padding(side));
}

void ChatBubble::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QMargins ChatBubble::padding(Side side)
{
    return side == Side::Left ? QMargins(18, 10, 10, 10) : QMargins(10, 10, 18, 10);
}

void ChatBubble::paint(QPainter &painter, QSizeF size) const
{
    const qreal w = size.width();
    const qreal h = size.height();
    // The body leaves a strip free on the tail side; the tail is that strip,
    // rounded like the body, cut down to a triangle at the bottom. The body's
    // corner next to the tail is square so that the two join without a notch.
    QPolygonF triangle;
    QRectF body;
    QRectF strip;
    QRectF joint;
    if (m_side == Side::Right) {
        body = QRectF(QPointF(0, 0), QPointF(w - 8, h));
        triangle << QPointF(w - kTailWidth, h - kTailHeight) << QPointF(w - kTailWidth, h) << QPointF(w, h);
        strip = QRectF(QPointF(w - kTailWidth, 0), QPointF(w, h));
        joint = QRectF(QPointF(body.right() - kRadius, h - kRadius), body.bottomRight());
    } else {
        body = QRectF(QPointF(kTailWidth, 0), QPointF(w, h));
        triangle << QPointF(0, h - kTailHeight) << QPointF(kTailWidth, h) << QPointF(kTailWidth, h - kTailHeight);
        strip = QRectF(QPointF(0, 0), QPointF(kTailWidth, h));
        joint = QRectF(QPointF(body.left(), h - kRadius), QPointF(body.left() + kRadius, h));
    }
    QPainterPath shape;
    shape.addRoundedRect(body, kRadius, kRadius);
    QPainterPath corner;
    corner.addRect(joint.intersected(body));
    QPainterPath tail;
    tail.addRoundedRect(strip, kRadius, kRadius);
    QPainterPath clip;
    clip.addPolygon(triangle);
    clip.closeSubpath();
    // One fill of the whole outline, so a translucent colour shows no seams.
    shape = shape.united(corner).united(tail.intersected(clip));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, m_color);
    painter.restore();
}

void ChatBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QSizeF(size()));
}
