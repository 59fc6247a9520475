#include "widgets/swipe_tracker.h"

void SwipeTracker::press(const QPointF &globalPos)
{
    m_active = true;
    m_axis = Axis::Undecided;
    m_start = globalPos;
    m_samples.clear();
    add(globalPos);
}

void SwipeTracker::move(const QPointF &globalPos)
{
    if (!m_active)
        return;
    add(globalPos);
    if (m_axis != Axis::Undecided)
        return;
    const QPointF d = globalPos - m_start;
    // The first direction that goes past the slop decides what the drag is.
    if (qAbs(d.x()) > kSlop || qAbs(d.y()) > kSlop)
        m_axis = qAbs(d.x()) > qAbs(d.y()) ? Axis::Horizontal : Axis::Other;
}

qreal SwipeTracker::release(const QPointF &globalPos)
{
    if (!m_active)
        return 0;
    move(globalPos);
    m_active = false;
    if (m_axis != Axis::Horizontal || m_samples.size() < 2)
        return 0;
    const Sample last = m_samples.last();
    // When did the pointer arrive where it was let go? Standing still there
    // for long ends the drag at rest.
    qint64 arrived = last.time;
    for (qsizetype i = m_samples.size() - 1; i > 0 && m_samples.at(i - 1).pos == last.pos; --i)
        arrived = m_samples.at(i - 1).time;
    if (last.time - arrived > kStoppedMs)
        return 0;
    qsizetype first = m_samples.size() - 1;
    while (first > 0 && last.time - m_samples.at(first - 1).time <= kWindowMs)
        --first;
    const Sample &oldest = m_samples.at(first);
    const qint64 dt = last.time - oldest.time;
    if (dt <= 0)
        return 0;
    const qreal velocity = (last.pos.x() - oldest.pos.x()) * 1000.0 / qreal(dt);
    return qAbs(velocity) < kMinVelocity ? 0 : velocity;
}

void SwipeTracker::add(const QPointF &pos)
{
    const qint64 now = m_clock ? m_clock() : 0;
    m_samples.append({now, pos});
    // Only the recent past counts; keep a little more than the window.
    while (m_samples.size() > 2 && now - m_samples.first().time > 4 * kWindowMs)
        m_samples.removeFirst();
}
