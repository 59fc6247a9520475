// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/swipe_tracker.h"

#include "widgets/content_view.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

void SwipeTracker::press(const QPointF &globalPos)
{
    // Every press starts a new drag, and its first sample is the press itself.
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
    // Samples are still recorded after the axis is decided, because release needs them for the
    // velocity.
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
    // The release point is added as the last sample before the drag ends.
    move(globalPos);
    m_active = false;
    if (m_axis != Axis::Horizontal || m_samples.size() < 2)
        return 0;
    const Sample last = m_samples.last();
    // When did the pointer arrive where it was let go? Standing still there
    // for long ends the drag at rest.
    qint64 arrived = last.time;
    // This walks back over samples at the same spot. For example, x = 60 at t = 120 and x = 60 at
    // t = 180 give arrived = 120, which is 60 ms standing still, more than kStoppedMs, so the
    // result is 0.
    for (qsizetype i = m_samples.size() - 1; i > 0 && m_samples.at(i - 1).pos == last.pos; --i)
        arrived = m_samples.at(i - 1).time;
    if (last.time - arrived > kStoppedMs)
        return 0;
    // This finds the oldest sample within kWindowMs of the last one. For example, with the last
    // sample at t = 300, x = 260 and earlier samples at t = 180 and t = 220, x = 220, t = 220 is
    // the oldest inside the window.
    qsizetype first = m_samples.size() - 1;
    while (first > 0 && last.time - m_samples.at(first - 1).time <= kWindowMs)
        --first;
    const Sample &oldest = m_samples.at(first);
    const qint64 dt = last.time - oldest.time;
    if (dt <= 0)
        return 0;
    // In that example the velocity is (260 - 220) * 1000 / 80 = 500 px/s.
    const qreal velocity = (last.pos.x() - oldest.pos.x()) * 1000.0 / qreal(dt);
    return qAbs(velocity) < kMinVelocity ? 0 : velocity;
}

void SwipeTracker::add(const QPointF &pos)
{
    // Without a clock every sample gets the time 0, so dt stays 0 and release returns 0.
    const qint64 now = m_clock ? m_clock() : 0;
    m_samples.append({now, pos});
    // Only the recent past counts; keep a little more than the window.
    while (m_samples.size() > 2 && now - m_samples.first().time > 4 * kWindowMs)
        m_samples.removeFirst();
}

SwipeArea::SwipeArea(QWidget *area, TextDrags textDrags, QObject *parent)
    : QObject(parent), m_area(area), m_textDrags(textDrags)
{
    // Every widget on the area, also those put there later (a new page).
    QCoreApplication::instance()->installEventFilter(this);
}

SwipeArea::~SwipeArea() = default;

bool SwipeArea::startsOutside(QWidget *widget, const QPointF &globalPos) const
{
    // Only widgets between the pressed one and the area are checked, so a scroll bar outside the
    // area is never consulted.
    for (QWidget *w = widget; w && w != m_area; w = w->parentWidget()) {
        if (qobject_cast<QAbstractSlider *>(w))
            return true; // a scroll bar's drag is its own
        if (m_textDrags == TextDrags::Select) {
            if (auto *view = qobject_cast<ContentView *>(w);
                view && view->isOnText(view->mapFromGlobal(globalPos)))
                return true;
        }
    }
    return false;
}

void SwipeArea::claim(QWidget *pressed)
{
    // The flag is set first, so claim runs only once per drag.
    m_claimed = true;
    for (QWidget *w = pressed; w && w != m_area; w = w->parentWidget()) {
        if (auto *view = qobject_cast<ContentView *>(w))
            view->cancelPress();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            button->setDown(false);
    }
    emit swipeStarted();
}

bool SwipeArea::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Only mouse presses, moves and releases are looked at, and nothing else is ever filtered.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !m_area->isVisible() || !(widget == m_area || m_area->isAncestorOf(widget)))
        return false;
    auto *me = static_cast<QMouseEvent *>(event);
    const Seen seen{int(type), me->timestamp(), me->globalPosition()};
    // `again` marks a copy of an event that was already seen while it propagated to a parent.
    // m_eventTime feeds the default clock.
    const bool again = seen == m_seen;
    m_seen = seen;
    m_eventTime = qint64(me->timestamp());

    switch (type) {
    case QEvent::MouseButtonPress:
        if (me->button() != Qt::LeftButton)
            return false;
        // Only the first sight of a press resets the drag; its propagated copies leave it alone.
        if (!again) {
            m_claimed = false;
            m_pressed = widget;
            m_tracking = !startsOutside(widget, me->globalPosition());
            if (m_tracking)
                m_tracker.press(me->globalPosition());
            else
                m_tracker.cancel();
        }
        // Nothing on the area took the press: the area does, so that the
        // drag comes back here.
        return m_tracking && widget == m_area;
    case QEvent::MouseMove:
        if (!m_tracking || again || !(me->buttons() & Qt::LeftButton))
            return false;
        m_tracker.move(me->globalPosition());
        // The drag is claimed at the first move that decides it is horizontal.
        if (!m_claimed && m_tracker.isHorizontalDrag())
            claim(m_pressed);
        return false;
    case QEvent::MouseButtonRelease: {
        if (!m_tracking || me->button() != Qt::LeftButton)
            return false;
        // A repeated release gets the same answer as its first sight.
        if (again)
            return m_claimed;
        m_tracking = false;
        // A drag that turns sideways only at release is still claimed.
        m_tracker.move(me->globalPosition());
        if (!m_claimed && m_tracker.isHorizontalDrag())
            claim(m_pressed);
        const qreal velocity = m_tracker.release(me->globalPosition());
        if (!m_claimed)
            return false;
        // A claimed drag that ended at rest emits nothing, but its release is still swallowed.
        if (velocity != 0)
            emit swiped(velocity);
        return true; // a swipe is no tap on what lies under the pointer
    }
    default: return false;
    }
}
