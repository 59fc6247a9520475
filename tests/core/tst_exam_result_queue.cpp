// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange_server_process.h"
#include "loopback_http_server.h"
#include "services/exam_result_queue.h"
#include "services/storage_service.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>
#include <memory>

// The queue of exam results without a window: against the real exchange
// server on loopback for what it takes and refuses, and against a small
// loopback server where a status must be forced.
class TestExamResultQueue : public QObject
{
    Q_OBJECT
private slots:
    // Each slot below runs with a fresh store in its own temporary folder, made by init and torn
    // down by cleanup.
    void init();
    void cleanup();
    void outcomes_data();
    void outcomes();
    void deliveredOnceThoughTheAskerLeft();
    void refusedByTheServerIsDropped();
    void laterFailuresAreKept_data();
    void laterFailuresAreKept();
    void neverTwiceOnTheWire();
    void discardOneOrAll();
    void droppedAfterTheAgeLimit();
    void readsResultsKeptByEarlierVersions();

private:
    // Builds the request body through ExchangeClient::examResultJson, so the queue holds exactly
    // the bytes the client would post; only the student name and the exam email vary between
    // calls.
    static QByteArray body(const QString &student, const QString &email = QStringLiteral("tutor@example.org"));
    // Counts the rows the exchange server itself stored, or returns -1 when its database cannot be
    // opened or queried.
    static qint64 storedResults(const ExchangeServerProcess &server);
    // The queue gets its clock as a lambda that reads m_now, so a test can move time forward
    // between calls.
    std::unique_ptr<ExamResultQueue> makeQueue(ExchangeClient *client);

    std::unique_ptr<QTemporaryDir> m_dir;
    // Must be destroyed before m_dir, because its database file lives in that folder.
    std::unique_ptr<StorageService> m_store;
    // A fixed instant rather than the wall clock, so age checks come out the same on every run.
    QDateTime m_now;
};

void TestExamResultQueue::init()
{
    // A new folder for each test, so no queued result carries over from one test to the next.
    m_dir = std::make_unique<QTemporaryDir>();
    m_store = std::make_unique<StorageService>(m_dir->filePath(QStringLiteral("prefs.sqlite")));
    m_store->init();
    m_now = QDateTime(QDate(2026, 12, 15), QTime(18, 0), QTimeZone::utc());
}

void TestExamResultQueue::cleanup()
{
    // The store goes first, while the folder holding its file still exists.
    m_store.reset();
    m_dir.reset();
}

QByteArray TestExamResultQueue::body(const QString &student, const QString &email)
{
    ExchangeClient::ExamResultPayload p;
    p.studentName = student;
    p.lessonName = QStringLiteral("Final");
    p.score = 4;
    p.totalScore = 6;
    p.timeTaken = 125;
    p.mistakes = {QStringLiteral("m1")};
    p.examEmail = email;
    return ExchangeClient::examResultJson(p);
}

qint64 TestExamResultQueue::storedResults(const ExchangeServerProcess &server)
{
    const QString name = QStringLiteral("exchange-count");
    qint64 count = -1;
    {
        // The named connection lives only inside this block; removeDatabase below runs after the
        // handle is gone, so Qt does not remove a connection that is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(server.dataFolder() + QStringLiteral("/exchange.sqlite"));
        // Opened read-only with a busy timeout, so counting neither writes to nor fails against a
        // file the server process may be using.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM exam_results")) && query.next())
                count = query.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

std::unique_ptr<ExamResultQueue> TestExamResultQueue::makeQueue(ExchangeClient *client)
{
    // The lambda captures this, so the queue must not outlive the test object; m_now is read on
    // every call rather than once.
    return std::make_unique<ExamResultQueue>(*m_store, client, [this] { return m_now; });
}

void TestExamResultQueue::outcomes_data()
{
    // Status 0 stands for a try that got no HTTP answer at all, as the row name says.
    QTest::addColumn<int>("status");
    QTest::addColumn<ExamResultQueue::Outcome>("outcome");
    // Only 200 counts as delivered, and even 201 is refused; 400, 404 and 413 are dropped as
    // hopeless, while 0, 408, 429, 500 and 503 are kept for a later try.
    QTest::newRow("taken") << 200 << ExamResultQueue::Outcome::Delivered;
    QTest::newRow("no connection") << 0 << ExamResultQueue::Outcome::Kept;
    QTest::newRow("bad request") << 400 << ExamResultQueue::Outcome::Refused;
    QTest::newRow("not found") << 404 << ExamResultQueue::Outcome::Refused;
    QTest::newRow("too large") << 413 << ExamResultQueue::Outcome::Refused;
    QTest::newRow("request timeout") << 408 << ExamResultQueue::Outcome::Kept;
    QTest::newRow("too many requests") << 429 << ExamResultQueue::Outcome::Kept;
    QTest::newRow("server error") << 500 << ExamResultQueue::Outcome::Kept;
    QTest::newRow("unavailable") << 503 << ExamResultQueue::Outcome::Kept;
    QTest::newRow("created") << 201 << ExamResultQueue::Outcome::Refused;
}

void TestExamResultQueue::outcomes()
{
    QFETCH(int, status);
    QFETCH(ExamResultQueue::Outcome, outcome);
    ExchangeClient::Reply reply;
    reply.status = status;
    // outcomeOf is static and judges from the reply's status alone.
    QCOMPARE(ExamResultQueue::outcomeOf(reply), outcome);
}

// The asker (a results screen) goes before the server answers: the queue
// still hears the answer, so the result is neither kept nor sent again.
void TestExamResultQueue::deliveredOnceThoughTheAskerLeft()
{
    ExchangeServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    ExchangeClient client(server.baseUrl());
    auto queue = makeQueue(&client);
    // The spy is attached before submit, so it cannot miss a signal that comes quickly.
    QSignalSpy finished(queue.get(), &ExamResultQueue::attemptFinished);
    quint64 id = 0;
    {
        QObject screen;
        // Qt drops a connection when its context object is destroyed, so this lambda could only
        // run if the answer arrived while the screen still existed.
        connect(queue.get(), &ExamResultQueue::attemptFinished, &screen, [] { QFAIL("the screen is gone"); });
        id = queue->submit(body(QStringLiteral("Анна")));
        QVERIFY(queue->isSending(id));
        // While the request is in flight the entry still counts as pending, so a crash at this
        // point would leave it stored.
        QCOMPARE(queue->pendingCount(), 1); // kept until the answer
    }
    QVERIFY(finished.wait(20000));
    // In attemptFinished, argument 1 carries the outcome and argument 2 carries the server's
    // reply.
    QCOMPARE(finished.first().at(1).value<ExamResultQueue::Outcome>(), ExamResultQueue::Outcome::Delivered);
    QCOMPARE(queue->pendingCount(), 0);
    QVERIFY(m_store->examResultQueueData().isEmpty()); // the name and mistakes are gone with it

    // A later start, or the learner, asking again sends nothing.
    auto nextRun = makeQueue(&client);
    // A second queue over the same store finds nothing to send, so neither resendAll nor resend
    // for the old id reaches the server.
    nextRun->resendAll();
    nextRun->resend(id);
    QVERIFY(!nextRun->isSending(id));
    // Counted in the server's own database: one row means the result went over exactly once.
    QCOMPARE(storedResults(server), 1);
}

void TestExamResultQueue::refusedByTheServerIsDropped()
{
    ExchangeServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    ExchangeClient client(server.baseUrl());
    auto queue = makeQueue(&client);
    QSignalSpy finished(queue.get(), &ExamResultQueue::attemptFinished);
    // The real server rejects the malformed exam email with 400, which the queue treats as
    // refused.
    queue->submit(body(QStringLiteral("Ann"), QStringLiteral("not an address")));
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().at(1).value<ExamResultQueue::Outcome>(), ExamResultQueue::Outcome::Refused);
    QCOMPARE(finished.first().at(2).value<ExchangeClient::Reply>().status, 400);
    QCOMPARE(queue->pendingCount(), 0); // it would never pass
    QCOMPARE(storedResults(server), 0);
}

void TestExamResultQueue::laterFailuresAreKept_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("no connection") << 0;
    QTest::newRow("408") << 408;
    QTest::newRow("429") << 429;
    QTest::newRow("500") << 500;
    QTest::newRow("503") << 503;
}

void TestExamResultQueue::laterFailuresAreKept()
{
    QFETCH(int, status);
    // The server's handler captures answer by reference, so setting it to 200 later changes what
    // the next request gets.
    int answer = status;
    LoopbackHttpServer server([&](const auto &) { return LoopbackHttpServer::response(answer, "later"); });
    QUrl address(server.baseUrl());
    // For status 0, a server is bound and then closed to get a port on which nothing listens, so
    // the connection is refused.
    if (status == 0) {
        quint16 port = 0;
        {
            LoopbackHttpServer closed([](const auto &) { return QByteArray(); });
            port = closed.serverPort();
        }
        address = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    }
    ExchangeClient client(address);
    auto queue = makeQueue(&client);
    QSignalSpy finished(queue.get(), &ExamResultQueue::attemptFinished);
    const quint64 id = queue->submit(body(QStringLiteral("Ann")));
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().at(1).value<ExamResultQueue::Outcome>(), ExamResultQueue::Outcome::Kept);
    QVERIFY(queue->isKept(id));

    // The next run sends it again; once taken it is gone.
    ExchangeClient working{QUrl(server.baseUrl())};
    auto nextRun = makeQueue(&working);
    QCOMPARE(nextRun->pending().first().studentName, QStringLiteral("Ann"));
    QSignalSpy again(nextRun.get(), &ExamResultQueue::attemptFinished);
    answer = 200;
    nextRun->resendAll();
    QVERIFY(again.wait(20000));
    QCOMPARE(again.first().at(1).value<ExamResultQueue::Outcome>(), ExamResultQueue::Outcome::Delivered);
    QCOMPARE(nextRun->pendingCount(), 0);
    // With status 0 the first try never reached this server, so it saw only the resend (1
    // request); otherwise it saw both tries (2).
    QCOMPARE(server.requests().size(), status == 0 ? 1 : 2);
}

void TestExamResultQueue::neverTwiceOnTheWire()
{
    // A server that takes the request and never answers.
    LoopbackHttpServer server([](const auto &) { return QByteArray(); });
    ExchangeClient client{QUrl(server.baseUrl())};
    // A short timeout, so the silent server makes the try give up within half a second.
    client.setTimeout(500);
    auto queue = makeQueue(&client);
    QSignalSpy finished(queue.get(), &ExamResultQueue::attemptFinished);
    const quint64 id = queue->submit(body(QStringLiteral("Ann")));
    // Both calls come while the first request is still in flight, and neither may start a second
    // one.
    queue->resend(id);
    queue->resendAll();
    QVERIFY(finished.wait(20000)); // the try gave up: no answer came
    // One finished signal and one request on the wire, and after the timeout the entry is kept but
    // no longer sending.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(queue->isKept(id));
    QVERIFY(!queue->isSending(id));
}

void TestExamResultQueue::discardOneOrAll()
{
    // With no client nothing can be sent, so every submitted entry just waits in the queue.
    auto queue = makeQueue(nullptr); // no server: everything waits
    QSignalSpy changed(queue.get(), &ExamResultQueue::changed);
    const quint64 ann = queue->submit(body(QStringLiteral("Ann")));
    const quint64 bob = queue->submit(body(QStringLiteral("Bob")));
    queue->submit(body(QStringLiteral("Cy")));
    // Each submit returns its own id, which discard then uses to pick one entry.
    QVERIFY(ann != bob);
    QCOMPARE(queue->pendingCount(), 3);
    queue->discard(bob);
    QStringList names;
    for (const auto &entry : queue->pending())
        names << entry.studentName;
    // Discarding one entry keeps the others in the order they were submitted.
    QCOMPARE(names, (QStringList{"Ann", "Cy"}));
    queue->discardAll();
    QCOMPARE(queue->pendingCount(), 0);
    QVERIFY(m_store->examResultQueueData().isEmpty());
    // Three submits, one discard and one discardAll give at least 5 changed signals; more are
    // allowed.
    QVERIFY(changed.size() >= 5);
}

void TestExamResultQueue::droppedAfterTheAgeLimit()
{
    auto queue = makeQueue(nullptr);
    queue->submit(body(QStringLiteral("Old")));
    // Old was submitted at T, and New three days later.
    m_now = m_now.addDays(3);
    queue->submit(body(QStringLiteral("New")));
    // Now is T plus kMaxAgeDays plus one second: Old is one second past the limit, while New is
    // three days younger and still within it.
    m_now = m_now.addDays(ExamResultQueue::kMaxAgeDays - 3).addSecs(1);
    // Expired entries are already left out when counting and listing, before any resend.
    QCOMPARE(queue->pendingCount(), 1);
    QCOMPARE(queue->pending().first().studentName, QStringLiteral("New"));
    // The expired entry stays in the stored text until resendAll prunes it, which the two checks
    // on the raw store data confirm.
    queue->resendAll(); // also clears the store of it
    QVERIFY(!m_store->examResultQueueData().contains("Old"));
    QVERIFY(m_store->examResultQueueData().contains("New"));
}

void TestExamResultQueue::readsResultsKeptByEarlierVersions()
{
    // An earlier version kept the bare request bodies.
    m_store->setExamResultQueueData(R"(["{\"studentName\":\"Анна\",\"lessonName\":\"Final\",\"score\":3,\"totalScore\":5}"])");
    auto queue = makeQueue(nullptr);
    const QList<ExamResultQueue::Entry> entries = queue->pending();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().studentName, QStringLiteral("Анна"));
    QCOMPARE(entries.first().score, 3);
    QCOMPARE(entries.first().totalScore, 5);
    // Ids are given out on load, and a later submit gets a different one.
    QVERIFY(entries.first().id > 0);
    const quint64 next = queue->submit(body(QStringLiteral("Bob")));
    QVERIFY(next != entries.first().id);
    QCOMPARE(queue->pendingCount(), 2);
}

QTEST_GUILESS_MAIN(TestExamResultQueue)
#include "tst_exam_result_queue.moc"
