// SPDX-License-Identifier: GPL-3.0-or-later
#include "exam_mailer.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>
#include <curl/curl.h>
#include <cstdio>
#include <cstring>

namespace {

// Results waiting for the worker; send() refuses more once this many are queued.
constexpr size_t kMaxQueued = 1000;

// A header value in RFC 2047 form when it is not plain ASCII; line breaks never pass.
QByteArray headerText(const QString &text)
{
    // CR, LF and tab runs become one space, so a value can never start a new header line. The
    // value is then cut to 200 UTF-16 units. One character outside 0x20–0x7e makes the whole value
    // a base64 encoded-word; for example, a name with "ë" turns the subject into =?UTF-8?B?…?=.
    QString clean = text;
    clean.replace(QRegularExpression(QStringLiteral("[\\r\\n\\t]+")), QStringLiteral(" "));
    clean = clean.left(200);
    bool ascii = true;
    for (const QChar c : std::as_const(clean))
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    if (ascii)
        return clean.toLatin1();
    return "=?UTF-8?B?" + clean.toUtf8().toBase64() + "?=";
}

struct Payload
{
    QByteArray bytes;
    qsizetype offset = 0;
};

// libcurl read callback: copies at most size × count bytes from the current offset. Once offset
// reaches the end it returns 0, which ends the upload.
size_t readPayload(char *buffer, size_t size, size_t count, void *user)
{
    auto *payload = static_cast<Payload *>(user);
    const size_t room = size * count;
    const size_t left = size_t(payload->bytes.size() - payload->offset);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, payload->bytes.constData() + payload->offset, n);
    payload->offset += qsizetype(n);
    return n;
}

} // namespace

// m_worker is declared last, so the thread starts only after the other members, including the
// mutex and queue, are constructed.
ExamMailer::ExamMailer(QString smtpUrl, QString from)
    : m_url(std::move(smtpUrl)),
      m_from(from.isEmpty() ? QStringLiteral("wordmere-exchange@localhost") : std::move(from)),
      m_worker([this] { run(); })
{
}

ExamMailer::~ExamMailer()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag is set under the lock that run() waits with, so the wakeup cannot be missed
        // between its predicate check and its wait.
        m_stopping = true;
    }
    m_wake.notify_all();
    // run() returns only when the queue is empty, so results queued before destruction are still
    // delivered before join() returns.
    m_worker.join();
}

bool ExamMailer::isAddress(const QString &address)
{
    // One '@' with non-empty parts on each side, neither holding white space, '@', angle brackets,
    // parentheses, square brackets, comma, semicolon, colon, double quote or backslash. The whole
    // address is limited to 254 characters.
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s<>()\\[\\],;:\"\\\\]+@[^@\\s<>()\\[\\],;:\"\\\\]+$"));
    return address.size() <= 254 && pattern.match(address).hasMatch();
}

void ExamMailer::setPolicy(const Policy &policy)
{
    std::lock_guard lock(m_mutex);
    m_policy = policy;
}

bool ExamMailer::send(const ExamResultRecord &result)
{
    // The address is lowercased for both the hosting check and the daily count, so case variants
    // share one count.
    const QString recipient = result.examEmail.toLower();
    const ExchangeStore *hostedBy = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // The pointer is copied under the lock but used after it is released, so the hosting
        // lookup does not block other senders.
        hostedBy = m_policy.hostedBy;
    }
    if (hostedBy && !hostedBy->hostsTutorAddress(recipient)) {
        std::fprintf(stderr, "mail: exam result not mailed: no lesson set here names its tutor address\n");
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        // Whole UTC days since the epoch. Counts restart with the first send after the day number
        // changes.
        const qint64 day = QDateTime::currentSecsSinceEpoch() / 86400;
        if (day != m_day) {
            m_day = day;
            m_sentToday.clear();
        }
        if (m_policy.perRecipientPerDay > 0) {
            // Bounded: past this many recipients in a day, nothing more goes out until the next.
            if (m_sentToday.size() >= 100000 && !m_sentToday.count(recipient)) {
                std::fprintf(stderr, "mail: exam result not mailed: too many recipients today\n");
                return false;
            }
            // The count rises before the queue-size check, so a result then refused for a full
            // queue has still used one of the day's slots.
            int &sent = m_sentToday[recipient];
            if (sent >= m_policy.perRecipientPerDay) {
                std::fprintf(stderr, "mail: exam result not mailed: its tutor address had %d today\n", sent);
                return false;
            }
            ++sent;
        }
        if (m_queue.size() >= kMaxQueued) {
            std::fprintf(stderr, "mail: exam result not mailed: the queue is full\n");
            return false;
        }
        m_queue.push_back(result);
    }
    // Notifying after the lock is released lets the woken worker take the lock at once.
    m_wake.notify_one();
    return true;
}

QByteArray ExamMailer::compose(const ExamResultRecord &r, const QString &from, const QString &messageId)
{
    QByteArray m;
    // The C locale keeps day and month names in English whatever the process locale is.
    m += "Date: " + QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss +0000")).toLatin1() + "\r\n";
    m += "From: " + from.toLatin1() + "\r\n";
    m += "To: " + r.examEmail.toLatin1() + "\r\n";
    m += "Message-ID: <" + messageId.toLatin1() + ">\r\n";
    m += "Subject: " + headerText(QStringLiteral("Exam result: ") + r.studentName + QStringLiteral(" - ") + r.lessonName) + "\r\n";
    m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    QString body;
    body += QStringLiteral("Student: ") + r.studentName + QLatin1Char('\n');
    body += QStringLiteral("Lesson: ") + r.lessonName + QLatin1Char('\n');
    body += QStringLiteral("Score: %1 / %2\n").arg(r.score).arg(r.totalScore);
    // timeTaken is in seconds; for example, 3725 gives 3725/3600 = 1, 3725/60 % 60 = 2 and 3725 %
    // 60 = 5, printed as 01:02:05.
    body += QStringLiteral("Time taken: %1:%2:%3\n")
                .arg(r.timeTaken / 3600, 2, 10, QLatin1Char('0'))
                .arg(r.timeTaken / 60 % 60, 2, 10, QLatin1Char('0'))
                .arg(r.timeTaken % 60, 2, 10, QLatin1Char('0'));
    if (r.mistakes.isEmpty()) {
        body += QStringLiteral("Mistakes: none\n");
    } else {
        body += QStringLiteral("Mistakes:\n");
        for (const QString &mistake : r.mistakes)
            body += QStringLiteral("- ") + mistake + QLatin1Char('\n');
    }
    // SMTP wants CRLF line ends, and a line holding a single dot would end the message early.
    QByteArray text = body.toUtf8();
    // Stray CRs are removed first, so every line end becomes exactly one CRLF. The body ends with
    // '\n', so split() yields a final empty piece and the message ends with one extra CRLF. A
    // mistake line ".x" goes out as "..x".
    text.replace("\r", "");
    QByteArray out;
    for (const QByteArray &line : text.split('\n')) {
        out += line.startsWith('.') ? "." + line : line;
        out += "\r\n";
    }
    m += out;
    return m;
}

void ExamMailer::run()
{
    for (;;) {
        ExamResultRecord next;
        {
            std::unique_lock lock(m_mutex);
            // The wait ends when there is work or shutdown is asked for.
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // An empty queue here means stopping was asked for. Work still queued is delivered
            // first.
            if (m_queue.empty())
                return;
            // The record is moved out under the lock and delivered after it is released, so send()
            // never waits on the network.
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        deliver(next);
    }
}

bool ExamMailer::deliver(const ExamResultRecord &result)
{
    CURL *curl = curl_easy_init();
    if (!curl) {
        std::fprintf(stderr, "mail: cannot start libcurl\n");
        return false;
    }
    // Each delivery gets a fresh random Message-ID.
    const QString messageId = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@wordmere-exchange");
    Payload payload{compose(result, m_from, messageId), 0};
    const QByteArray url = m_url.toUtf8();
    const QByteArray from = "<" + m_from.toUtf8() + ">";
    const QByteArray to = "<" + result.examEmail.toUtf8() + ">";
    curl_slist *recipients = curl_slist_append(nullptr, to.constData());
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &payload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters on this worker
    // thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The connection must open within 10 s and the whole transfer must finish within 60 s, so one
    // slow server cannot hold the worker indefinitely.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK)
        std::fprintf(stderr, "mail: cannot send the exam result to %s: %s\n", to.constData(), curl_easy_strerror(code));
    else
        std::fprintf(stderr, "mail: exam result sent to %s\n", to.constData());
    // The recipient list and handle are freed on success and failure alike; run() ignores the
    // returned result, so nothing is retried.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    return code == CURLE_OK;
}
