// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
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
    // A drag under way that went sideways past the slop first.
    bool isHorizontalDrag() const { return m_active && m_axis == Axis::Horizontal; }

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

class QWidget;

// Watches the pointer over `area` and everything on it for horizontal
// swipes, and reports each as `swiped(velocity)` (positive to the right)
// when it is let go with some speed. Nothing is taken from the widgets
// beneath until a drag turns out to be a swipe; from then on it is no tap
// and no text selection on anything: content views under it drop what the
// press began, and the release goes to no widget.
//
// A drag never counts as a swipe when it starts on a scroll bar, nor, with
// TextDrags::Select, when it starts on the text of a content view (it
// selects that text instead).
class SwipeArea : public QObject
{
    Q_OBJECT
public:
    enum class TextDrags { Swipe, Select };
    SwipeArea(QWidget *area, TextDrags textDrags, QObject *parent = nullptr);
    ~SwipeArea() override;

    // The time source of velocities (milliseconds); by default the time
    // stamps of the events themselves, so replayed drags page as real ones.
    void setClock(SwipeTracker::Clock clock) { m_clock = std::move(clock); }

signals:
    void swiped(qreal velocity);
    // The press that started the drag will make no tap.
    void swipeStarted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool startsOutside(QWidget *widget, const QPointF &globalPos) const;
    void claim(QWidget *pressed);

    QWidget *m_area;
    TextDrags m_textDrags;
    SwipeTracker::Clock m_clock;
    qint64 m_eventTime = 0;
    SwipeTracker m_tracker{[this] { return m_clock ? m_clock() : m_eventTime; }};
    bool m_tracking = false;
    bool m_claimed = false;
    QPointer<QWidget> m_pressed; // where the press went
    // The same event passes here once per widget it propagates through.
    struct Seen
    {
        int type = 0;
        quint64 timestamp = 0;
        QPointF global;
        bool operator==(const Seen &) const = default;
    } m_seen;
};
