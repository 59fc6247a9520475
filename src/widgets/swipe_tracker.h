#pragma once

#include <QList>
#include <QPointF>
#include <functional>

// Tells a horizontal swipe from other drags by where the pointer went, and
// measures its velocity at release over the last moments of the drag: a
// pointer that stopped before it was let go ends at rest.
class SwipeTracker
{
public:
    // Milliseconds from any fixed point.
    using Clock = std::function<qint64()>;
    explicit SwipeTracker(Clock clock) : m_clock(std::move(clock)) {}
    void setClock(Clock clock) { m_clock = std::move(clock); }

    void press(const QPointF &globalPos);
    void move(const QPointF &globalPos);
    // Ends the drag: its velocity in pixels per second, positive to the
    // right; 0 when it was no horizontal swipe or ended (nearly) at rest.
    qreal release(const QPointF &globalPos);
    void cancel() { m_active = false; }

    static constexpr qreal kSlop = 18;         // px before a drag has a direction
    static constexpr qreal kMinVelocity = 50;  // px/s below which a swipe is at rest
    static constexpr qint64 kWindowMs = 100;   // the samples the velocity is taken from
    static constexpr qint64 kStoppedMs = 40;   // no movement for this long: at rest

private:
    struct Sample
    {
        qint64 time;
        QPointF pos;
    };
    void add(const QPointF &pos);

    Clock m_clock;
    QList<Sample> m_samples;
    QPointF m_start;
    bool m_active = false;
    enum class Axis { Undecided, Horizontal, Other } m_axis = Axis::Undecided;
};
