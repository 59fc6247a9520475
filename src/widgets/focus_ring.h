#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

// The keyboard focus of a widget that paints itself (cards, tiles, lines of
// a dialogue): a ring in `color` just inside `rect`, following its corners.
// One look for all of them.
inline void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 2));
    const QRectF ring = rect.adjusted(1, 1, -1, -1);
    painter.drawRoundedRect(ring, qMax<qreal>(0, radius - 1), qMax<qreal>(0, radius - 1));
    painter.restore();
}
