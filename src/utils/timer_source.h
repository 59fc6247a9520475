// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>

// Where the program's pauses and countdowns come from: the exercise pauses,
// the autoplay delay, the reveal period and the exam countdown all ask this
// seam for a one-shot callback, so tests can run them in virtual time.
//
// A callback runs on the interface thread, never inside the call that
// scheduled it, and never after `context` has been destroyed. The returned
// ticket cancels it.
class TimerSource
{
public:
    using Ticket = quint64;
    virtual ~TimerSource() = default;

    virtual Ticket singleShot(int milliseconds, QObject *context, std::function<void()> callback) = 0;
    // Cancelling a ticket that already ran, or 0, does nothing.
    virtual void cancel(Ticket ticket) = 0;
};

// Real time, through QTimer.
class QtTimerSource final : public TimerSource
{
public:
    QtTimerSource();
    ~QtTimerSource() override;
    Ticket singleShot(int milliseconds, QObject *context, std::function<void()> callback) override;
    void cancel(Ticket ticket) override;

private:
    // Timers are owned by their context, so they die with it.
    std::map<Ticket, QPointer<QObject>> m_timers;
    Ticket m_next = 1;
};

// Virtual time for tests: nothing runs until advance() is called, which then
// runs every callback falling due, in due order (ties in scheduling order).
class ManualTimerSource final : public TimerSource
{
public:
    Ticket singleShot(int milliseconds, QObject *context, std::function<void()> callback) override;
    void cancel(Ticket ticket) override;

    void advance(qint64 milliseconds);
    qint64 now() const { return m_now; }
    // Callbacks still waiting (cancelled or dead-context ones excluded).
    int pending() const;

private:
    struct Entry {
        qint64 due;
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    std::map<Ticket, Entry> m_entries;
    qint64 m_now = 0;
    Ticket m_next = 1;
};
