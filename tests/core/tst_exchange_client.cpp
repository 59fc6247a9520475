#include "loopback_http_server.h"
#include "services/exchange_client.h"
#include "utils/json.h"

#include <QSignalSpy>
#include <QTest>
#include <boost/json/object.hpp>
#include <optional>

// The client against a real HTTP server on loopback: what it sends, and what
// it makes of every kind of answer, including none.
class TestExchangeClient : public QObject
{
    Q_OBJECT
private slots:
    void postsTheResultInOrder();
    void replies_data();
    void replies();
    void refusedConnection();
    void serverThatNeverAnswers();
    void closedAskerIsNotCalled();
    void baseAddressFromEnvironment();

private:
    static ExchangeClient::ExamResultPayload payload();
    static std::optional<ExchangeClient::Reply> post(ExchangeClient &client);
};

ExchangeClient::ExamResultPayload TestExchangeClient::payload()
{
    ExchangeClient::ExamResultPayload p;
    p.studentName = QString::fromUtf8("Анна \"A\"");
    p.lessonName = "Final";
    p.score = 4;
    p.totalScore = 6;
    p.timeTaken = 125;
    p.mistakes = {"m1", "m2"};
    p.examEmail = "tutor@example.org";
    return p;
}

std::optional<ExchangeClient::Reply> TestExchangeClient::post(ExchangeClient &client)
{
    std::optional<ExchangeClient::Reply> result;
    QObject context;
    client.postExamResult(payload(), &context, [&](const ExchangeClient::Reply &r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 20000))
        qWarning("no reply within 20 s");
    return result;
}

void TestExchangeClient::postsTheResultInOrder()
{
    LoopbackHttpServer server([](const auto &) { return LoopbackHttpServer::response(200, "ok"); });
    ExchangeClient client(QUrl(server.baseUrl() + "api"));
    const auto reply = post(client);
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(server.requests().size(), 1);
    const auto &request = server.requests().first();
    QCOMPARE(request.method, "POST");
    QCOMPARE(request.path, "/api/postexam.php");
    QCOMPARE(request.header("Content-Type"), "application/json");
    QCOMPARE(request.body,
             QString::fromUtf8("{\"studentName\":\"Анна \\\"A\\\"\",\"lessonName\":\"Final\",\"score\":4,\"totalScore\":6,"
                               "\"timeTaken\":125,\"mistakes\":[\"m1\",\"m2\"],\"examEmail\":\"tutor@example.org\"}")
                 .toUtf8());
}

void TestExchangeClient::replies_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("delivered") << LoopbackHttpServer::response(200, "stored") << 200 << QByteArray("stored");
    QTest::newRow("500 with a body") << LoopbackHttpServer::response(500, "mail relay down") << 500
                                     << QByteArray("mail relay down");
    QTest::newRow("garbage body") << LoopbackHttpServer::response(200, QByteArray("\xff\x00{{", 4)) << 200
                                  << QByteArray("\xff\x00{{", 4);
}

void TestExchangeClient::replies()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    LoopbackHttpServer server([raw](const auto &) { return raw; });
    ExchangeClient client{QUrl(server.baseUrl())};
    const auto reply = post(client);
    QVERIFY(reply);
    QCOMPARE(reply->status, status);
    QCOMPARE(reply->body, body);
    QVERIFY(!reply->transportFailed());
}

void TestExchangeClient::refusedConnection()
{
    quint16 port = 0;
    {
        LoopbackHttpServer closed([](const auto &) { return QByteArray(); });
        port = closed.serverPort();
    }
    ExchangeClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    const auto reply = post(client);
    QVERIFY(reply);
    QVERIFY(reply->transportFailed());
    QVERIFY(!reply->error.isEmpty());
}

void TestExchangeClient::serverThatNeverAnswers()
{
    LoopbackHttpServer server([](const auto &) { return QByteArray(); });
    ExchangeClient client{QUrl(server.baseUrl())};
    client.setTimeout(300);
    const auto reply = post(client);
    QVERIFY(reply);
    QVERIFY(reply->transportFailed());
    QCOMPARE(reply->error, "The server did not answer in time.");
}

void TestExchangeClient::closedAskerIsNotCalled()
{
    LoopbackHttpServer server([](const auto &) { return LoopbackHttpServer::response(200, "ok"); });
    ExchangeClient client{QUrl(server.baseUrl())};
    bool called = false;
    auto *context = new QObject;
    QSignalSpy finished(&client, &ExchangeClient::requestFinished);
    client.postExamResult(payload(), context, [&](const ExchangeClient::Reply &) { called = true; });
    delete context;
    QVERIFY(finished.wait(20000));
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(!called);
}

void TestExchangeClient::baseAddressFromEnvironment()
{
    qputenv("WORDMERE_EXCHANGE_URL", "http://127.0.0.1:9/x");
    QCOMPARE(ExchangeClient::defaultBaseUrl(), QUrl("http://127.0.0.1:9/x"));
    ExchangeClient client(ExchangeClient::defaultBaseUrl());
    QCOMPARE(client.urlFor("postexam.php"), QUrl("http://127.0.0.1:9/x/postexam.php"));
    qunsetenv("WORDMERE_EXCHANGE_URL");
    QVERIFY(!ExchangeClient::defaultBaseUrl().isEmpty());
}

QTEST_GUILESS_MAIN(TestExchangeClient)
#include "tst_exchange_client.moc"
