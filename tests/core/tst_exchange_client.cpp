// SPDX-License-Identifier: GPL-3.0-or-later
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
    void catalogueQuery_data();
    void catalogueQuery();
    void requestBodies();
    void uploadFormInOrder();
    void downloadReportsProgressAndStopsWhenTooLarge();
    void photos_data();
    void photos();

private:
    // The student name mixes Cyrillic letters with double quotes, to test the encoding of the
    // body.
    static ExchangeClient::ExamResultPayload payload();
    // Returns no value if no reply comes within 20 s, which the caller's QVERIFY then catches.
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
    // The context lives for the whole wait, so the handler stays connected until the reply has
    // been stored.
    QObject context;
    client.postExamResult(payload(), &context, [&](const ExchangeClient::Reply &r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 20000))
        qWarning("no reply within 20 s");
    return result;
}

void TestExchangeClient::postsTheResultInOrder()
{
    LoopbackHttpServer server([](const auto &) { return LoopbackHttpServer::response(200, "ok"); });
    // The client joins its base path and the endpoint with one slash, so a base ending in api
    // gives /api/postexam.php.
    ExchangeClient client(QUrl(server.baseUrl() + "api"));
    const auto reply = post(client);
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(server.requests().size(), 1);
    const auto &request = server.requests().first();
    QCOMPARE(request.method, "POST");
    QCOMPARE(request.path, "/api/postexam.php");
    QCOMPARE(request.header("Content-Type"), "application/json");
    // The body must match byte for byte: fields in a fixed order, quotes escaped as \", and
    // Cyrillic sent as raw UTF-8.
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
    // raw is a complete HTTP response, and the other two columns are what the client should report
    // from it.
    QTest::newRow("delivered") << LoopbackHttpServer::response(200, "stored") << 200 << QByteArray("stored");
    QTest::newRow("500 with a body") << LoopbackHttpServer::response(500, "mail relay down") << 500
                                     << QByteArray("mail relay down");
    // The explicit length keeps the embedded NUL; the client hands the body back unchanged and
    // does not parse it.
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
    // An HTTP error status such as 500 is an answer, not a transport failure.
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
    // The 300 ms timeout lets the silent server trip the client's own time limit rather than the
    // 20 s wait in post.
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
    // The context is deleted while the request is still in flight.
    auto *context = new QObject;
    QSignalSpy finished(&client, &ExchangeClient::requestFinished);
    client.postExamResult(payload(), context, [&](const ExchangeClient::Reply &) { called = true; });
    delete context;
    QVERIFY(finished.wait(20000));
    QCOMPARE(server.requests().size(), 1);
    // The request still went out and requestFinished still fired, but the handler bound to the
    // deleted context never ran.
    QVERIFY(!called);
}

void TestExchangeClient::baseAddressFromEnvironment()
{
    // The environment variable overrides the built-in base address, and urlFor appends the
    // endpoint after a slash.
    qputenv("WORDMERE_EXCHANGE_URL", "http://127.0.0.1:9/x");
    QCOMPARE(ExchangeClient::defaultBaseUrl(), QUrl("http://127.0.0.1:9/x"));
    ExchangeClient client(ExchangeClient::defaultBaseUrl());
    QCOMPARE(client.urlFor("postexam.php"), QUrl("http://127.0.0.1:9/x/postexam.php"));
    qunsetenv("WORDMERE_EXCHANGE_URL");
    // Without the variable the client falls back to a default that is not empty.
    QVERIFY(!ExchangeClient::defaultBaseUrl().isEmpty());
}

namespace {

// Runs `start` with a fresh context and waits for its reply.
template<typename Start>
std::optional<ExchangeClient::Reply> await(Start start)
{
    // The start callback receives the context and the reply handler, so one helper can drive every
    // request kind.
    std::optional<ExchangeClient::Reply> result;
    QObject context;
    start(&context, [&](const ExchangeClient::Reply &r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 20000))
        qWarning("no reply within 20 s");
    return result;
}

} // namespace

void TestExchangeClient::catalogueQuery_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("path");
    // "all" and an empty language both send no lang parameter; any other value is passed through.
    QTest::newRow("all") << "all" << QByteArray("/getlessons.php");
    QTest::newRow("empty") << "" << QByteArray("/getlessons.php");
    QTest::newRow("en") << "en" << QByteArray("/getlessons.php?lang=en");
    QTest::newRow("typed name") << "Portuguese" << QByteArray("/getlessons.php?lang=Portuguese");
    // Reserved characters are percent-encoded: + as %2B, & as %26, # as %23 and a space as %20.
    QTest::newRow("reserved characters") << "a+b&c#d e" << QByteArray("/getlessons.php?lang=a%2Bb%26c%23d%20e");
}

void TestExchangeClient::catalogueQuery()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, path);
    LoopbackHttpServer server([](const auto &) { return LoopbackHttpServer::response(200, "{}"); });
    ExchangeClient client{QUrl(server.baseUrl())};
    const auto reply = await([&](QObject *c, auto h) { client.getCatalogue(language, c, h); });
    QVERIFY(reply);
    QCOMPARE(server.requests().first().method, "GET");
    QCOMPARE(server.requests().first().path, path);
}

void TestExchangeClient::requestBodies()
{
    LoopbackHttpServer server([](const auto &) { return LoopbackHttpServer::response(200, "{}"); });
    ExchangeClient client{QUrl(server.baseUrl())};
    // A private lesson is asked for with a POST of a JSON body holding its code.
    QVERIFY(await([&](QObject *c, auto h) { client.getPrivateLesson(QString::fromUtf8("ab\"ц"), c, h); }));
    // Delete sends a form-urlencoded body in which space, &, +, = and % are all percent-encoded.
    QVERIFY(await([&](QObject *c, auto h) { client.deleteLesson("K7 &x", "p w+d&=%", c, h); }));
    // getText fetches a file by a path relative to the base address.
    QVERIFY(await([&](QObject *c, auto h) { client.getText("tos.txt", c, h); }));
    const auto &r = server.requests();
    QCOMPARE(r.size(), 3);
    QCOMPARE(r[0].method, "POST");
    QCOMPARE(r[0].path, "/getlessons.php");
    QCOMPARE(r[0].header("Content-Type"), "application/json");
    QCOMPARE(r[0].body, QString::fromUtf8("{\"code\":\"ab\\\"ц\"}").toUtf8());
    QCOMPARE(r[1].path, "/delete.php");
    QCOMPARE(r[1].header("Content-Type"), "application/x-www-form-urlencoded");
    QCOMPARE(r[1].body, "code=K7%20%26x&deletePassword=p%20w%2Bd%26%3D%25");
    QCOMPARE(r[2].method, "GET");
    QCOMPARE(r[2].path, "/tos.txt");
}

void TestExchangeClient::uploadFormInOrder()
{
    LoopbackHttpServer server([](const auto &) { return LoopbackHttpServer::response(200, "{}"); });
    ExchangeClient client{QUrl(server.baseUrl())};
    ExchangeClient::UploadForm form;
    form.language = "ru";
    form.authorName = QString::fromUtf8("Анна");
    form.email = "a@example.org";
    form.website = "https://example.org";
    form.shortDescription = "Two\nlines";
    // The surrounding spaces must reach the server unchanged.
    form.deletePassword = " secret ";
    form.isPublic = true;
    form.photoBase64 = "iVBORw0KGgo=";
    // The 12-byte head is followed by 256 KiB of filler, a body large enough to report upload
    // progress.
    form.lessonZip = QByteArray("PK\x03\x04zipbytes", 12) + QByteArray(256 * 1024, '\x01');
    qint64 sent = 0;
    const auto reply = await([&](QObject *c, auto h) {
        // The progress callback gets bytes done and bytes total; only the last done value is kept.
        client.upload(form, c, [&](qint64 done, qint64) { sent = done; }, h);
    });
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    const auto &request = server.requests().first();
    QCOMPARE(request.path, "/upload.php");
    QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
    QVERIFY(sent > 0);
    // The parts, in order, with their exact values.
    const QList<QPair<QByteArray, QByteArray>> expected{
        {"name=\"language\"", "ru"},
        {"name=\"authorName\"", QString::fromUtf8("Анна").toUtf8()},
        {"name=\"email\"", "a@example.org"},
        {"name=\"website\"", "https://example.org"},
        {"name=\"shortDescription\"", "Two\nlines"},
        {"name=\"deletePassword\"", " secret "},
        {"name=\"isPublic\"", "true"},
        {"name=\"photoBase64\"", "iVBORw0KGgo="},
        {"name=\"lessonZip\"; filename=\"lesson.zip\"", form.lessonZip},
    };
    // Each part is searched for after the start of the previous one, so the parts must come in
    // this order.
    qsizetype at = 0;
    for (const auto &[disposition, value] : expected) {
        const qsizetype found = request.body.indexOf(QByteArray("form-data; " + disposition), at);
        QVERIFY2(found >= 0, disposition.constData());
        // A part's value starts after the blank line that ends its headers and must be followed by
        // CRLF: for language, that is "ru\r\n".
        const qsizetype start = request.body.indexOf("\r\n\r\n", found) + 4;
        QCOMPARE(request.body.mid(start, value.size() + 2), value + "\r\n");
        at = start;
    }
    // The zip part is sent as application/octet-stream.
    QVERIFY(request.body.contains("Content-Type: application/octet-stream"));
}

void TestExchangeClient::downloadReportsProgressAndStopsWhenTooLarge()
{
    const QByteArray package(300000, 'z');
    LoopbackHttpServer server([package](const auto &) {
        return LoopbackHttpServer::response(200, package, "application/zip");
    });
    ExchangeClient client{QUrl(server.baseUrl())};
    qint64 lastDone = 0;
    qint64 lastTotal = 0;
    auto reply = await([&](QObject *c, auto h) {
        client.download(client.urlFor("lessonsets/public/ru/K.lessonsets.zip"), c,
                        [&](qint64 done, qint64 total) { lastDone = done; lastTotal = total; }, h);
    });
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(reply->body, package);
    // The last progress call reports the whole package as both done and total.
    QCOMPARE(lastDone, package.size());
    QCOMPARE(lastTotal, package.size());

    reply = await([&](QObject *c, auto h) {
        // The fifth argument caps the size at 1000 bytes; the 300000-byte package exceeds it, so
        // the client gives up and returns no body.
        client.download(client.urlFor("big.zip"), c, {}, h, 1000);
    });
    QVERIFY(reply);
    QVERIFY(reply->transportFailed());
    QVERIFY(reply->body.isEmpty());
    QCOMPARE(reply->error, "The download is larger than any lesson set may be.");
}

void TestExchangeClient::photos_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<bool>("kept");
    QTest::newRow("relative to the catalogue") << QStringLiteral("photos/a.png") << 3000 << true << true;
    // One byte over kMaxPhotoBytes: the photo is fetched but handed back empty.
    QTest::newRow("larger than the cap") << QStringLiteral("photos/a.png") << int(ExchangeClient::kMaxPhotoBytes + 1)
                                         << true << false;
    // An absolute address on another host is never requested.
    QTest::newRow("another host") << QStringLiteral("http://example.org/photos/a.png") << 3000 << false << false;
    // A path outside the /exchange/ base is refused the same way.
    QTest::newRow("outside the base path") << QStringLiteral("/elsewhere/a.png") << 3000 << false << false;
}

void TestExchangeClient::photos()
{
    QFETCH(QString, address);
    QFETCH(int, bytes);
    QFETCH(bool, fetched);
    QFETCH(bool, kept);
    LoopbackHttpServer server([bytes](const auto &) {
        return LoopbackHttpServer::response(200, QByteArray(bytes, 'p'), "image/png");
    });
    // The base ends in exchange/, so "photos/a.png" resolves beneath it.
    ExchangeClient client(QUrl(server.baseUrl() + "exchange/"));
    QObject context;
    // Two rounds show caching: a kept photo costs 1 request, an oversized one 2, and a refused
    // address none.
    for (int round = 0; round < 2; ++round) {
        std::optional<QByteArray> photo;
        client.getPhoto(address, &context, [&](const QByteArray &b) { photo = b; });
        QTRY_VERIFY_WITH_TIMEOUT(photo.has_value(), 20000);
        // When a photo is not kept, the handler still runs, but with empty bytes.
        QCOMPARE(photo->size(), kept ? bytes : 0);
    }
    // A photo kept is fetched once for the run; one refused is never asked of another host.
    QCOMPARE(int(server.requests().size()), fetched ? (kept ? 1 : 2) : 0);
}

QTEST_GUILESS_MAIN(TestExchangeClient)
#include "tst_exchange_client.moc"
