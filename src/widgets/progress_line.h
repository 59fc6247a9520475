// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

// A thin rounded progress bar, painted by the lesson list and its header.
inline void paintProgressLine(QPainter &painter, const QRectF &rect, double value, const QColor &track,
                              const QColor &fill)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A radius of half the height gives both ends round caps.
    const qreal radius = rect.height() / 2;
    painter.setBrush(track);
    painter.drawRoundedRect(rect, radius, radius);
    const double clamped = value < 0 ? 0 : (value > 1 ? 1 : value);
    // At zero only the track is drawn.
    if (clamped > 0) {
        QRectF done = rect;
        // The fill is never narrower than it is tall. For example, a 200×4 line at 0.01 would be 2
        // px wide and is widened to 4, a full round dot.
        done.setWidth(qMax(rect.height(), rect.width() * clamped));
        painter.setBrush(fill);
        painter.drawRoundedRect(done, radius, radius);
    }
    painter.restore();
}
