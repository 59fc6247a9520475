// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/exchange_client.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>

class StorageService;

// Exam results on their way to the lesson-exchange server, and the ones kept
// for another try: one object for the whole run, owned beside the exchange
// client, so a reply is handled even when the screen that sent the result has
// gone (a result the server took is never sent again).
//
// Keeping rules:
// - a result stays in the preferences store from submit() until an answer
//   settles it: the server took it (200), or refused it for good (any other
//   4xx but 408 and 429, which like 5xx and a failed connection may pass
//   later and leave it kept);
// - a kept result is dropped after kMaxAgeDays even when never delivered,
//   since it holds a student's name and mistakes;
// - the learner can discard any kept result.
// A result is never on the wire twice at once: a resend while an earlier
// try of it is still under way waits for that try's answer instead.
class ExamResultQueue : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxAgeDays = 14;

    enum class Outcome {
        Delivered, // the server took it: dropped
        Kept,      // may pass later: kept for another try
        Refused,   // the server will never take it: dropped
    };
    Q_ENUM(Outcome)

    struct Entry {
        quint64 id = 0;
        QByteArray body;  // the request body, as posted
        QDateTime keptAt; // UTC, when it was first submitted
        // Read from the body, for showing.
        QString studentName;
        QString lessonName;
        int score = 0;
        int totalScore = 0;
    };

    // `exchange` may be null (nothing is sent; results are kept). `now` is
    // the wall clock (tests pass their own).
    ExamResultQueue(StorageService &storage, ExchangeClient *exchange,
                    std::function<QDateTime()> now = {}, QObject *parent = nullptr);

    // Keeps the result and sends it; returns its id.
    quint64 submit(const QByteArray &body);
    // Sends a kept result again (nothing when it is no longer kept or a try
    // is under way).
    void resend(quint64 id);
    // Sends every kept result that is not under way.
    void resendAll();
    // Removes a kept result (or all); an answer still on its way for it
    // then only settles what the server did.
    void discard(quint64 id);
    void discardAll();

    // The kept results, oldest first (results older than kMaxAgeDays are
    // dropped on the way).
    QList<Entry> pending() const;
    int pendingCount() const { return int(pending().size()); }
    bool isSending(quint64 id) const { return m_inFlight.contains(id); }
    bool isKept(quint64 id) const;

    // How an answer of the server settles a result.
    static Outcome outcomeOf(const ExchangeClient::Reply &reply);

signals:
    // A try has ended (after the store was updated).
    void attemptFinished(quint64 id, ExamResultQueue::Outcome outcome, const ExchangeClient::Reply &reply);
    // The kept results or the tries under way changed.
    void changed();

private:
    QList<Entry> load() const;
    void save(const QList<Entry> &entries);
    void send(const Entry &entry);
    void settle(quint64 id, const ExchangeClient::Reply &reply);

    StorageService &m_storage;
    QPointer<ExchangeClient> m_exchange;
    std::function<QDateTime()> m_now;
    QSet<quint64> m_inFlight;
    quint64 m_nextId = 1;
};

Q_DECLARE_METATYPE(ExchangeClient::Reply)
