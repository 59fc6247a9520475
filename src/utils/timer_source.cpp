// SPDX-License-Identifier: GPL-3.0-or-later
#include "utils/timer_source.h"

#include <QTimer>
#include <algorithm>

// Schedules one-shot callbacks in two ways. QtTimerSource parents a single-shot QTimer to the
// context and tracks it by ticket until it fires or is cancelled. ManualTimerSource stores due
// times and runs callbacks only when advance() moves its virtual clock. Each source counts tickets
// up from 1.
QtTimerSource::QtTimerSource() = default;

QtTimerSource::~QtTimerSource()
{
    // Deleting the timers still waiting keeps their callbacks, which capture this, from running
    // after the source is gone; a QPointer whose timer died with its context yields null.
    for (auto &[ticket, timer] : m_timers)
        delete timer.data();
}

TimerSource::Ticket QtTimerSource::singleShot(int milliseconds, QObject *context, std::function<void()> callback)
{
    const Ticket ticket = m_next++;
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The ticket is erased before the callback runs, so cancelling it from inside the callback
    // does nothing.
    QObject::connect(timer, &QTimer::timeout, timer, [this, ticket, timer, callback = std::move(callback)] {
        m_timers.erase(ticket);
        timer->deleteLater();
        callback();
    });
    m_timers.emplace(ticket, timer);
    timer->start(std::max(0, milliseconds));
    return ticket;
}

void QtTimerSource::cancel(Ticket ticket)
{
    auto it = m_timers.find(ticket);
    if (it == m_timers.end())
        return;
    if (auto *timer = qobject_cast<QTimer *>(it->second.data())) {
        timer->stop();
        timer->deleteLater();
    }
    m_timers.erase(it);
}

TimerSource::Ticket ManualTimerSource::singleShot(int milliseconds, QObject *context, std::function<void()> callback)
{
    const Ticket ticket = m_next++;
    m_entries.emplace(ticket, Entry{m_now + std::max(0, milliseconds), context, std::move(callback)});
    return ticket;
}

void ManualTimerSource::cancel(Ticket ticket)
{
    m_entries.erase(ticket);
}

void ManualTimerSource::advance(qint64 milliseconds)
{
    const qint64 end = m_now + std::max<qint64>(0, milliseconds);
    for (;;) {
        // The earliest entry due by `end`; callbacks may schedule or cancel others.
        auto next = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            // Strict < keeps the lowest ticket among equal due times, because the map iterates in
            // ticket order.
            if (it->second.due <= end && (next == m_entries.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_entries.end())
            break;
        Entry entry = std::move(next->second);
        m_entries.erase(next);
        m_now = std::max(m_now, entry.due);
        // Entries whose context has died are dropped without running.
        if (entry.context)
            entry.callback();
    }
    // The clock ends at `end` even when nothing was due; from 0, advance(100) runs an entry due at
    // 30 with now() at 30, then leaves now() at 100.
    m_now = end;
}

int ManualTimerSource::pending() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [](const auto &e) { return !e.second.context.isNull(); }));
}
