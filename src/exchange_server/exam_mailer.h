// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange_store.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

// Mails posted exam results to the tutor's address through an SMTP server
// (libcurl), on a worker thread of its own: a request never waits for mail.
// Failures are logged to stderr; nothing is retried. A bounded queue drops
// results beyond its size rather than growing without end.
//
// The exchange must not become a way to mail anyone: by default a result is
// mailed only to a tutor address that a lesson set hosted here names (as its
// lessons' exam_email), so a stranger would first have to share a set naming
// the victim; and each address gets at most a number of results a day. An
// operator whose tutors hand out sets by other ways may allow any address.
class ExamMailer
{
public:
    // `smtpUrl` such as smtp://127.0.0.1:2525 or smtps://mail.example.org;
    // `from` is the sender address (a default when empty).
    ExamMailer(QString smtpUrl, QString from);
    ~ExamMailer();
    ExamMailer(const ExamMailer &) = delete;
    ExamMailer &operator=(const ExamMailer &) = delete;

    struct Policy {
        const ExchangeStore *hostedBy = nullptr;  // recipients must be hosted tutors; null: any address
        int perRecipientPerDay = 50;              // 0: no cap
    };
    void setPolicy(const Policy &policy);

    // Queues one message; false (and a log line) when the policy refuses the
    // recipient or the queue is full.
    bool send(const ExamResultRecord &result);

    // The message as it goes out (headers and body, CRLF line ends).
    static QByteArray compose(const ExamResultRecord &result, const QString &from, const QString &messageId);
    // A plain address: one '@', no white space, no control characters, no angle brackets.
    static bool isAddress(const QString &address);

private:
    void run();
    bool deliver(const ExamResultRecord &result);

    QString m_url;
    QString m_from;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<ExamResultRecord> m_queue;
    Policy m_policy;
    qint64 m_day = -1;                         // days since the epoch the counts are for
    std::unordered_map<QString, int> m_sentToday;
    bool m_stopping = false;
    std::thread m_worker;
};
