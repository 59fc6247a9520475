// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/exam_result_queue.h"

#include "services/storage_service.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "utils/json.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <algorithm>
#include <limits>

namespace {

QString textMember(const boost::json::object &object, std::string_view key)
{
    const boost::json::value *v = object.if_contains(key);
    return v && v->is_string() ? json::toQString(v->get_string()) : QString();
}

// Only a signed 64-bit JSON integer is read, and any other kind gives 0; the value is clamped to
// 0..INT_MAX, so -5 becomes 0.
int intMember(const boost::json::object &object, std::string_view key)
{
    const boost::json::value *v = object.if_contains(key);
    if (!v || !v->is_int64())
        return 0;
    return int(std::clamp<qint64>(v->get_int64(), 0, std::numeric_limits<int>::max()));
}

// The shown facts of a result, read from its request body.
void describe(ExamResultQueue::Entry &entry)
{
    try {
        // A body that is not a JSON object leaves the names empty and both scores at 0.
        const boost::json::value value = json::parse(entry.body);
        if (const boost::json::object *object = value.if_object()) {
            entry.studentName = textMember(*object, "studentName");
            entry.lessonName = textMember(*object, "lessonName");
            entry.score = intMember(*object, "score");
            entry.totalScore = intMember(*object, "totalScore");
        }
    } catch (const Failure &) {
        // Shown without its facts; the server decides whether it is a result.
    }
}

} // namespace

ExamResultQueue::ExamResultQueue(StorageService &storage, ExchangeClient *exchange, std::function<QDateTime()> now,
                                 QObject *parent)
    : QObject(parent), m_storage(storage), m_exchange(exchange), m_now(std::move(now))
{
    if (!m_now)
        m_now = [] { return QDateTime::currentDateTimeUtc(); };
}

ExamResultQueue::Outcome ExamResultQueue::outcomeOf(const ExchangeClient::Reply &reply)
{
    // Examples: 200 is Delivered; 503, 408, 429 or no connection is Kept; 301, 400 or 404 is
    // Refused.
    if (reply.status == 200)
        return Outcome::Delivered;
    // No answer, a server in trouble, a timeout or "too many requests" may
    // all pass on a later try; any other refusal will not.
    if (reply.transportFailed() || reply.status >= 500 || reply.status == 408 || reply.status == 429)
        return Outcome::Kept;
    return Outcome::Refused;
}

// Stored form: a JSON array, oldest first, of {"id", "keptAt" (ISO 8601,
// UTC), "body"}. A bare text in the array is a body kept by an earlier
// version, without a date: it counts from now.
QList<ExamResultQueue::Entry> ExamResultQueue::load() const
{
    QList<Entry> entries;
    QByteArray stored;
    try {
        // A read failure only reaches the diagnostic output and counts as an empty queue.
        stored = m_storage.examResultQueueData();
    } catch (const Failure &e) {
        diag(QStringLiteral("Could not read the exam results waiting to be sent: ") + e.toString());
        return entries;
    }
    if (stored.isEmpty())
        return entries;
    const QDateTime now = m_now();
    try {
        const boost::json::value value = json::parse(stored);
        if (!value.is_array())
            return entries;
        // nextId ends one past the largest stored id, so entries without a positive id are
        // numbered after all of them in list order. Example: ids 3, none, 5 give the unnumbered
        // entry 6. The same data always gets the same numbers, so ids agree between loads.
        quint64 nextId = 1;
        for (const boost::json::value &item : value.get_array()) {
            Entry entry;
            if (item.is_string()) {
                entry.body = json::toQString(item.get_string()).toUtf8();
                entry.keptAt = now;
            } else if (const boost::json::object *object = item.if_object()) {
                const boost::json::value *id = object->if_contains("id");
                if (id && id->is_int64() && id->get_int64() > 0)
                    entry.id = quint64(id->get_int64());
                entry.body = textMember(*object, "body").toUtf8();
                entry.keptAt = QDateTime::fromString(textMember(*object, "keptAt"), Qt::ISODate);
                if (!entry.keptAt.isValid())
                    entry.keptAt = now;
            } else {
                continue;
            }
            // An entry with a missing or empty body is skipped and leaves the store at the next
            // save.
            if (entry.body.isEmpty())
                continue;
            nextId = std::max(nextId, entry.id + 1);
            describe(entry);
            entries.append(entry);
        }
        for (Entry &entry : entries) {
            if (entry.id == 0)
                entry.id = nextId++;
        }
    } catch (const Failure &) {
        // A damaged list holds nothing that could still be sent.
        return {};
    }
    return entries;
}

void ExamResultQueue::save(const QList<Entry> &entries)
{
    boost::json::array array;
    for (const Entry &entry : entries) {
        boost::json::object object;
        object["id"] = qint64(entry.id);
        object["keptAt"] = json::toJsonString(entry.keptAt.toUTC().toString(Qt::ISODateWithMs));
        object["body"] = json::toJsonString(QString::fromUtf8(entry.body));
        array.emplace_back(std::move(object));
    }
    try {
        // An empty list stores an empty value, which load treats as no queue at all.
        m_storage.setExamResultQueueData(entries.isEmpty() ? QByteArray() : json::serialize(array));
    } catch (const Failure &e) {
        diag(QStringLiteral("Could not keep the exam results waiting to be sent: ") + e.toString());
    }
}

QList<ExamResultQueue::Entry> ExamResultQueue::pending() const
{
    QList<Entry> entries = load();
    // Filtering happens only in memory; stale entries stay stored until a later save writes a
    // filtered list.
    const QDateTime oldest = m_now().addDays(-kMaxAgeDays);
    entries.removeIf([&](const Entry &e) { return e.keptAt < oldest; });
    return entries;
}

bool ExamResultQueue::isKept(quint64 id) const
{
    const QList<Entry> entries = pending();
    return std::any_of(entries.cbegin(), entries.cend(), [id](const Entry &e) { return e.id == id; });
}

quint64 ExamResultQueue::submit(const QByteArray &body)
{
    QList<Entry> entries = pending();
    // One past the largest kept id, but never below m_nextId. Example: kept ids 4 and 7 with
    // m_nextId 10 give id 10, and m_nextId becomes 11.
    quint64 id = 1;
    for (const Entry &e : std::as_const(entries))
        id = std::max(id, e.id + 1);
    // Ids of results settled earlier in this run are not given out again, so
    // a late answer cannot settle a newer result.
    id = std::max(id, m_nextId);
    m_nextId = id + 1;
    Entry entry;
    entry.id = id;
    entry.body = body;
    entry.keptAt = m_now();
    describe(entry);
    entries.append(entry);
    // Saved before sending, so the result stays kept even if no answer ever arrives.
    save(entries);
    send(entry);
    emit changed();
    return id;
}

void ExamResultQueue::resend(quint64 id)
{
    // Only pending entries are searched, so an expired or discarded id sends nothing and emits no
    // change.
    const QList<Entry> entries = pending();
    for (const Entry &entry : entries) {
        if (entry.id == id) {
            send(entry);
            emit changed();
            return;
        }
    }
}

void ExamResultQueue::resendAll()
{
    const QList<Entry> entries = pending();
    // Results past their age leave the store here too.
    save(entries);
    for (const Entry &entry : entries)
        send(entry);
    emit changed();
}

void ExamResultQueue::send(const Entry &entry)
{
    // With no exchange client (null at construction, or deleted since, which turns the QPointer
    // null) nothing is sent and the entry stays kept.
    if (!m_exchange || m_inFlight.contains(entry.id))
        return;
    m_inFlight.insert(entry.id);
    const quint64 id = entry.id;
    // Passing this as the context means the answer is dropped if the queue is gone by then.
    m_exchange->postExamResult(entry.body, this, [this, id](const ExchangeClient::Reply &reply) {
        try {
            settle(id, reply);
        } catch (const std::exception &e) {
            diag(QStringLiteral("Could not settle an exam result: ") + QString::fromUtf8(e.what()));
        }
    });
}

void ExamResultQueue::settle(quint64 id, const ExchangeClient::Reply &reply)
{
    // Cleared first, so a listener of attemptFinished may resend the same id at once.
    m_inFlight.remove(id);
    const Outcome outcome = outcomeOf(reply);
    // A discarded result is no longer pending, so removing it finds nothing; the save still writes
    // out any expired entries dropped by pending().
    if (outcome != Outcome::Kept) {
        QList<Entry> entries = pending();
        entries.removeIf([id](const Entry &e) { return e.id == id; });
        save(entries);
    }
    emit attemptFinished(id, outcome, reply);
    emit changed();
}

void ExamResultQueue::discard(quint64 id)
{
    QList<Entry> entries = pending();
    entries.removeIf([id](const Entry &e) { return e.id == id; });
    save(entries);
    emit changed();
}

void ExamResultQueue::discardAll()
{
    // Results still in flight are cleared too; their answers later remove nothing.
    save({});
    emit changed();
}
