// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange_server_process.h"
#include "zip_writer.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <memory>
#include <vector>
#include <zlib.h>

// The exchange server's HTTP layer against clients that do not play fair:
// encoded and chunked bodies, heads sent a byte at a time, malformed framing,
// ranges. Spoken over raw loopback sockets so requests reach the server
// exactly as written.
namespace {

// One reply as read off the socket. `status` stays -1 until a head is found. `head` holds
// everything before the blank line, without that line. `body` holds at most Content-Length bytes
// when that header parses, otherwise everything after the head. `closed` records that the peer was
// gone before the loop stopped.
struct Reply {
    int status = -1;
    QByteArray head;
    QByteArray body;
    bool closed = false;

    // Returns the trimmed value of the first line whose name matches case-insensitively, or an
    // empty array. The head is split on '\n' only, and trimmed() drops each line's '\r'. The
    // status line has no colon, so `colon > 0` keeps it from matching.
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    // True even when the value is empty, e.g. "Accept-Ranges:". A line without a colon gives
    // indexOf -1, and left(-1) is the whole line, so that line is compared in full.
    bool hasHeader(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n'))
            if (line.left(line.indexOf(':')).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

// Reads one reply from `socket` (waiting up to `timeoutMs`); a reply to HEAD has no body.
Reply readReply(QTcpSocket &socket, int timeoutMs = 20000, bool toHead = false)
{
    Reply reply;
    QByteArray data;
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype headEnd = -1;
    qint64 length = -1;
    // Each pass first looks for the end of the head, then checks whether the body is complete,
    // then checks for a closed peer, and only then waits for more bytes.
    while (!deadline.hasExpired()) {
        // The head is parsed once, on the first pass where the blank line is in `data`. After that
        // `headEnd` no longer changes.
        if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
            reply.head = data.left(headEnd);
            const QList<QByteArray> first = reply.head.split(' ');
            // The status is the second space-separated token, e.g. "HTTP/1.1 413 Payload Too
            // Large" gives "413" and so 413. A head with no space leaves -1.
            reply.status = first.size() > 1 ? first.at(1).toInt() : -1;
            bool ok = false;
            length = reply.header("Content-Length").toLongLong(&ok);
            // A missing or unparsable Content-Length means the length is unknown. The loop then
            // runs until the peer closes or the deadline passes.
            if (!ok)
                length = -1;
            // A reply to HEAD announces the length of a body it does not carry. Forcing 0 ends the
            // loop as soon as the head is in.
            if (toHead)
                length = 0;
        }
        // Done once the bytes after the four-byte separator reach `length`. For example, with
        // headEnd 100 and length 15, the loop ends when data.size() is at least 119.
        if (headEnd >= 0 && length >= 0 && data.size() - headEnd - 4 >= length)
            break;
        // The peer has gone and nothing is left buffered, so nothing more can arrive.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
            reply.closed = true;
            break;
        }
        // The wait is at least 1 ms because remainingTime() can reach 0. A false return means
        // either a timeout or a disconnect. After a disconnect, the last bytes are drained and the
        // loop runs once more, so a head that came together with the close is still parsed. After
        // a plain timeout, reading stops.
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (socket.state() != QAbstractSocket::ConnectedState)
                reply.closed = true;
            data += socket.readAll();
            if (reply.closed)
                continue;
            break;
        }
        data += socket.readAll();
    }
    // With no head found, the body stays empty and the status stays -1. An unknown length takes
    // everything after the head, because mid(-1) runs to the end.
    if (headEnd >= 0)
        reply.body = data.mid(headEnd + 4, length >= 0 ? length : -1);
    return reply;
}

// One request on a fresh connection.
Reply exchange(quint16 port, const QByteArray &request, int timeoutMs = 20000)
{
    // A new socket per call, so no keep-alive state carries over between requests. A failed
    // connect returns a default Reply whose status of -1 fails any status comparison.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return {};
    socket.write(request);
    return readReply(socket, timeoutMs);
}

QByteArray catalogueRequest()
{
    // Connection: close makes the server end the connection after replying, so readReply finishes
    // even if no length is given.
    return "GET /getlessons.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// Used after each hostile request to show that the server still answers others. It needs both
// status 200 and a JSON "success" of true.
bool answersCatalogue(quint16 port)
{
    const Reply reply = exchange(port, catalogueRequest());
    return reply.status == 200
        && QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("success")).toBool();
}

QByteArray gzip(const QByteArray &data)
{
    z_stream stream{};
    // windowBits 15 + 16 asks zlib for a gzip wrapper rather than a zlib one. Level 9 and memLevel
    // 9 compress as hard as zlib can.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound plus 64 spare bytes lets a single Z_FINISH call hold the whole output. The
    // result is then checked for Z_STREAM_END, and anything else yields an empty array.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    // avail_in is a uInt, so the input must fit in one. The 64 MiB used below does.
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

QByteArray validZip()
{
    // A ui.json plus one lesson file with no exercises, which the tests below expect the upload to
    // accept.
    return zipwriter::build(
        {zipwriter::file("ui.json", R"({"app_title":"Test set","app_description":"A small test set","teaching":"es"})"),
         zipwriter::file("01_greetings.json", R"({"lesson_id":"one","lesson_name":"Greetings","sort_order":1,"exercises":[]})")});
}

// A private upload as the program sends it: a multipart form with a Content-Length.
QByteArray uploadRequest()
{
    const QByteArray boundary = "boundary_1a2b3c";
    QByteArray body;
    // Each part opens with "--boundary", then a form-data disposition. A file part adds a filename
    // and a zip content type. A blank line, the value and a CRLF follow.
    auto field = [&](const QByteArray &name, const QByteArray &value, const QByteArray &filename = {}) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
        if (!filename.isEmpty())
            body += "; filename=\"" + filename + "\"\r\nContent-Type: application/zip";
        body += "\r\n\r\n" + value + "\r\n";
    };
    field("language", "en");
    field("authorName", "Ana");
    field("email", "ana@example.org");
    field("website", "https://example.org");
    field("shortDescription", "Private greetings");
    field("deletePassword", "pw");
    field("isPublic", "false");
    field("lessonZip", validZip(), "lesson.zip");
    // The closing delimiter ends with "--", after the last part.
    body += "--" + boundary + "--\r\n";
    // Content-Length is taken from the finished body, so the server can frame the upload without
    // chunking.
    return "POST /upload.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: multipart/form-data; boundary=" + boundary + "\r\nContent-Length: "
         + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Returns the "code" from the JSON reply. Any status other than 200, or a "success" that is not
// true, gives an empty string, which callers test with isEmpty().
QString uploadPrivate(quint16 port)
{
    const Reply reply = exchange(port, uploadRequest());
    const QJsonObject object = QJsonDocument::fromJson(reply.body).object();
    return reply.status == 200 && object.value(QStringLiteral("success")).toBool()
               ? object.value(QStringLiteral("code")).toString()
               : QString();
}

// Builds a chunked body of 'x' in 64 KiB chunks, with the last one shorter, each size written in
// hex. For 3 << 20 = 3145728 bytes that makes 48 chunks of size "10000", then the "0\r\n\r\n"
// terminator. A total of 0 yields only the terminator.
QByteArray chunked(qsizetype total)
{
    QByteArray body;
    const QByteArray chunk(64 * 1024, 'x');
    for (qsizetype sent = 0; sent < total; sent += chunk.size()) {
        const QByteArray part = chunk.left(qMin<qsizetype>(chunk.size(), total - sent));
        body += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return body + "0\r\n\r\n";
}

// The server with its log captured, for tests that read the log.
class LoggedServer
{
public:
    // Port 0 lets the system choose the listening port, which waitForPort then reads from the
    // server's output. Each server gets its own temporary data folder, and `extra` arguments are
    // appended after the fixed ones.
    explicit LoggedServer(const QStringList &extra = {})
    {
        m_process.start(ExchangeServerProcess::programPath(),
                        QStringList{QStringLiteral("serve"), QStringLiteral("--data"), m_data.path(),
                                    QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                    QStringLiteral("--password-cost"), QStringLiteral("minimum")}
                            + extra);
    }
    // Stops the server so that it never outlives the test that made it.
    ~LoggedServer() { stopAndLog(); }

    // Collects standard output for up to 60 s until the "Listening on" line appears, then returns
    // the captured port. It returns 0 on timeout, or when waitForReadyRead fails because the
    // process has ended.
    quint16 waitForPort()
    {
        static const QRegularExpression listening(QStringLiteral("Listening on http://127\\.0\\.0\\.1:(\\d+)/"));
        QByteArray out;
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            out += m_process.readAllStandardOutput();
            const auto match = listening.match(QString::fromUtf8(out));
            if (match.hasMatch())
                return quint16(match.captured(1).toUInt());
        }
        return 0;
    }

    // Sends SIGTERM first so the server can shut down and write its last log lines itself. It
    // kills the process only if that takes over 30 s. A second call finds no running process and
    // returns the log already gathered, plus any new standard error.
    QByteArray stopAndLog()
    {
        if (m_process.state() == QProcess::Running) {
            ::kill(pid_t(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(30000))
                m_process.kill();
            m_process.waitForFinished(30000);
        }
        m_log += m_process.readAllStandardError();
        return m_log;
    }

private:
    // Created before the constructor body starts the process, and removed only after the
    // destructor has stopped it.
    QTemporaryDir m_data;
    QProcess m_process;
    QByteArray m_log;
};

// The access log's lines: "stamp METHOD path status bytes time address".
QList<QByteArray> accessLines(const QByteArray &log)
{
    // Matches a date-led stamp, two tokens (method and path), a three-digit status and a byte
    // count. For example, "2024-01-01T10:00:00Z GET /tos.txt 200 512 ..." matches. Log lines of
    // any other shape are skipped.
    static const QRegularExpression access(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\S+ \\S+ \\S+ \\d{3} \\d+ "));
    QList<QByteArray> lines;
    for (const QByteArray &line : log.split('\n'))
        if (access.match(QString::fromUtf8(line)).hasMatch())
            lines.append(line);
    return lines;
}

} // namespace

// Most tests share one server. Those that need their own options or its log start a separate one.
class TestExchangeHttp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void malformedFramingIsRefused_data();
    void malformedFramingIsRefused();
    void gzipBodyIsRefusedWithoutInflating();
    void chunkedBodiesCountAgainstTheLimit_data();
    void chunkedBodiesCountAgainstTheLimit();
    void headerDripIsCutOffWhileOthersAreServed();
    void rangesGetTheWholePackage_data();
    void rangesGetTheWholePackage();
    void headRequestsGetNoBody();
    void connectionCapsHold();
    void privateCodesStayOutOfTheAccessLog();
    void forwardedForIsTakenOnlyFromTrustedProxies_data();
    void forwardedForIsTakenOnlyFromTrustedProxies();

private:
    std::unique_ptr<ExchangeServerProcess> m_server;
    quint16 m_port = 0;
};

void TestExchangeHttp::initTestCase()
{
    m_server = std::make_unique<ExchangeServerProcess>();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    // All shared-server tests reach it on this loopback port.
    m_port = quint16(m_server->baseUrl().port());
}

void TestExchangeHttp::cleanupTestCase()
{
    m_server.reset();
}

void TestExchangeHttp::malformedFramingIsRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    const QByteArray post = "POST /getlessons.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    // Exactly 15 bytes, so the rows that declare Content-Length 15 are correctly framed apart from
    // the fault each row adds.
    const QByteArray body = R"({"code":"abcd"})"; // 15 bytes
    QTest::newRow("two equal Content-Lengths")
        << post + "Content-Length: 15\r\nContent-Length: 15\r\n\r\n" + body << 400;
    QTest::newRow("conflicting Content-Lengths")
        << post + "Content-Length: 15\r\nContent-Length: 4\r\n\r\n" + body << 400;
    QTest::newRow("Content-Length list") << post + "Content-Length: 15, 15\r\n\r\n" + body << 400;
    QTest::newRow("negative Content-Length") << post + "Content-Length: -15\r\n\r\n" + body << 400;
    QTest::newRow("non-numeric Content-Length") << post + "Content-Length: 1e2\r\n\r\n" + body << 400;
    // "f" is hex for 15, so the chunk framing is itself valid. Only sending both framings together
    // is expected to be refused.
    QTest::newRow("Content-Length and chunked")
        << post + "Content-Length: 15\r\nTransfer-Encoding: chunked\r\n\r\nf\r\n" + body + "\r\n0\r\n\r\n" << 400;
    QTest::newRow("HTTP/1.1 without Host") << QByteArray("GET /getlessons.php HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("two Hosts") << QByteArray("GET /getlessons.php HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n") << 400;
    // Unlike the HTTP/1.1 row above, HTTP/1.0 without a Host header is expected to be served.
    QTest::newRow("HTTP/1.0 without Host") << QByteArray("GET /getlessons.php HTTP/1.0\r\n\r\n") << 200;
    QTest::newRow("well formed") << post + "Content-Length: 15\r\nConnection: close\r\n\r\n" + body << 200;
    // The same body and length as the "well formed" row. Only the Content-Encoding differs, and
    // deflate is expected to get 415 where identity gets 200.
    QTest::newRow("deflate body") << post + "Content-Encoding: deflate\r\nContent-Length: 15\r\n\r\n" + body << 415;
    QTest::newRow("identity body")
        << post + "Content-Encoding: identity\r\nContent-Length: 15\r\nConnection: close\r\n\r\n" + body << 200;
    // Refused from the head alone: the body is never sent.
    QTest::newRow("upload over 65 MB")
        << QByteArray("POST /upload.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=x\r\n"
                      "Content-Length: 70000000\r\n\r\n") << 413;
    QTest::newRow("delete form over its limit")
        << QByteArray("POST /delete.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 5000000\r\n\r\n") << 413;
    // A GET that declares a 100-byte body is expected to be refused as too large, from the head
    // alone.
    QTest::newRow("body on a GET")
        << QByteArray("GET /getlessons.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n") << 413;
    // A single 20000-byte header value pushes the head past 16 KB.
    QTest::newRow("head over 16 KB")
        << QByteArray("GET /getlessons.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + QByteArray(20000, 'a') + "\r\n\r\n")
        << 431;
}

void TestExchangeHttp::malformedFramingIsRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    // Rows without Connection: close still finish, because readReply stops at Content-Length.
    const Reply reply = exchange(m_port, request);
    QCOMPARE(reply.status, status);
    // Every row, refused or not, must leave the server answering a fresh connection.
    QVERIFY(answersCatalogue(m_port));
}

void TestExchangeHttp::gzipBodyIsRefusedWithoutInflating()
{
    // 64 MB of zeros packs to about 64 KB: inflated, it would pass every
    // Content-Length check and still cost the server its memory.
    const QByteArray bomb = gzip(QByteArray(64 << 20, '\0'));
    QVERIFY(!bomb.isEmpty());
    // The packed size is checked to be under 1 MiB. So the 415 below cannot come from a size
    // limit, only from the encoding.
    QVERIFY(bomb.size() < 1 << 20);
    const QByteArray request = "POST /postexam.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                               "Content-Encoding: gzip\r\nContent-Length: "
                             + QByteArray::number(bomb.size()) + "\r\n\r\n" + bomb;
    const Reply reply = exchange(m_port, request);
    QCOMPARE(reply.status, 415);
    QVERIFY(answersCatalogue(m_port));
}

void TestExchangeHttp::chunkedBodiesCountAgainstTheLimit_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    const QByteArray exam = R"({"studentName":"Ann","lessonName":"Exam","score":1,"totalScore":2,"timeTaken":3,"mistakes":[],"examEmail":""})";
    // The size line is the hex length of `exam`, so the row is a single valid chunk and then the
    // terminator.
    QTest::newRow("small exam result") << QByteArray("/postexam.php")
                                       << QByteArray::number(exam.size(), 16) + "\r\n" + exam + "\r\n0\r\n\r\n" << 200;
    // 3 << 20 is 3145728 bytes, over the 1 MB limit for exam results. A chunked body has no
    // Content-Length, so the limit can only be applied to the bytes as they arrive.
    QTest::newRow("exam result over 1 MB") << QByteArray("/postexam.php") << chunked(3 << 20) << 413;
    // 66 << 20 is 69206016 bytes, just over the 65 MB upload limit.
    QTest::newRow("upload over 65 MB") << QByteArray("/upload.php") << chunked(66 << 20) << 413;
}

void TestExchangeHttp::chunkedBodiesCountAgainstTheLimit()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    // Uploads are sent as multipart and the exam as JSON, the same types the well-formed requests
    // in this file use.
    const QByteArray type = path == "/upload.php" ? "multipart/form-data; boundary=x" : "application/json";
    const Reply reply = exchange(m_port, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                         "Content-Type: " + type + "\r\nTransfer-Encoding: chunked\r\n\r\n" + body);
    QCOMPARE(reply.status, status);
    QVERIFY(answersCatalogue(m_port));
}

void TestExchangeHttp::headerDripIsCutOffWhileOthersAreServed()
{
    // A 1.5 s deadline for the whole head keeps the test short.
    ExchangeServerProcess server({QStringLiteral("--head-timeout"), QStringLiteral("1.5")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const quint16 port = quint16(server.baseUrl().port());

    // Twenty clients each send a request line, then one header line every
    // 200 ms: every single read is prompt, the head never ends.
    std::vector<std::unique_ptr<QTcpSocket>> drips;
    for (int i = 0; i < 20; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket->waitForConnected(10000));
        socket->write("GET /getlessons.php HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        drips.push_back(std::move(socket));
    }
    QTimer drip;
    int sent = 0;
    // On each 200 ms tick, every socket still connected gets one more header line. `sent` counts
    // the ticks, and the lambda captures locals that outlive the waits below.
    connect(&drip, &QTimer::timeout, this, [&] {
        ++sent;
        for (const auto &socket : drips)
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write("X-Drip: " + QByteArray::number(sent) + "\r\n");
    });
    drip.start(200);

    // Meanwhile another learner's catalogue look-up is answered.
    QTcpSocket learner;
    QByteArray answer;
    connect(&learner, &QTcpSocket::readyRead, this, [&] { answer += learner.readAll(); });
    learner.connectToHost(QHostAddress::LocalHost, port);
    learner.write(catalogueRequest());
    // QTRY spins the event loop, which lets the drip timer keep firing while the test waits for
    // the learner's reply.
    QTRY_VERIFY_WITH_TIMEOUT(answer.startsWith("HTTP/1.1 200"), 10000);
    // At least one dripping client still being connected when the learner is answered shows that
    // the slow heads did not block other clients.
    const bool answeredBeforeCutOff = std::any_of(drips.begin(), drips.end(), [](const auto &socket) {
        return socket->state() == QAbstractSocket::ConnectedState;
    });
    QVERIFY(answeredBeforeCutOff);

    // The head deadline holds for the whole head, not for each read.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(drips.begin(), drips.end(),
                                         [](const auto &socket) {
                                             return socket->state() == QAbstractSocket::UnconnectedState;
                                         }),
                             15000);
    // Ticks come every 200 ms and the deadline is 1.5 s, so about seven ticks pass before the cut.
    // Five or more shows the clients were still sending headers when they were cut off.
    QVERIFY(sent >= 5); // they were still dripping when cut off
    // Whatever the server sent before closing a dripping connection must not be a successful
    // reply.
    for (const auto &socket : drips)
        QVERIFY(!socket->readAll().startsWith("HTTP/1.1 200"));
    QVERIFY(answersCatalogue(port));
}

void TestExchangeHttp::rangesGetTheWholePackage_data()
{
    QTest::addColumn<QByteArray>("range");
    // A valid range, an unsatisfiable one, a suffix, a multi-range and a malformed one. Every row
    // expects the full package.
    QTest::newRow("first 100 bytes") << QByteArray("bytes=0-99");
    QTest::newRow("past the end") << QByteArray("bytes=99999999-");
    QTest::newRow("suffix") << QByteArray("bytes=-10");
    QTest::newRow("two ranges") << QByteArray("bytes=0-1,5-9");
    QTest::newRow("garbage") << QByteArray("bytes=x-y");
}

void TestExchangeHttp::rangesGetTheWholePackage()
{
    QFETCH(QByteArray, range);
    // Each row uploads its own private set and fetches it by the returned code.
    const QString code = uploadPrivate(m_port);
    QVERIFY(!code.isEmpty());
    const QByteArray get = "GET /lessonsets/private/" + code.toLatin1()
                         + ".lessonsets.zip HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    const Reply whole = exchange(m_port, get + "\r\n");
    QCOMPARE(whole.status, 200);
    QVERIFY(whole.body.size() > 200);
    // "PK" opens a zip local file header, so the body really is the package.
    QVERIFY(whole.body.startsWith("PK"));

    // No range support: never a 200 carrying a part that a cache would keep as the package.
    const Reply ranged = exchange(m_port, get + "Range: " + range + "\r\n\r\n");
    QCOMPARE(ranged.status, 200);
    QCOMPARE(ranged.body, whole.body);
    // The declared length is that of the whole package, not of the part that was asked for.
    QCOMPARE(ranged.header("Content-Length"), QByteArray::number(whole.body.size()));
    QVERIFY(!ranged.hasHeader("Accept-Ranges"));
    QVERIFY(!ranged.hasHeader("Content-Range"));
}

void TestExchangeHttp::headRequestsGetNoBody()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(socket.waitForConnected(10000));
    socket.write("HEAD /tos.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // `toHead` stops reading at the blank line, even though Content-Length announces a body.
    const Reply head = readReply(socket, 20000, true);
    QCOMPARE(head.status, 200);
    QVERIFY(head.header("Content-Length").toInt() > 100);
    // The next reply on the same connection starts right after the head.
    socket.write("GET /tos.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const Reply get = readReply(socket);
    QCOMPARE(get.status, 200);
    // The HEAD reply must announce exactly the length that the GET delivers.
    QCOMPARE(QByteArray::number(get.body.size()), head.header("Content-Length"));
}

void TestExchangeHttp::connectionCapsHold()
{
    // Allows three connections per address and two requests per connection.
    ExchangeServerProcess server({QStringLiteral("--max-connections-per-address"), QStringLiteral("3"),
                                  QStringLiteral("--max-requests-per-connection"), QStringLiteral("2")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const quint16 port = quint16(server.baseUrl().port());

    // A kept-alive connection serves two requests, then closes.
    QTcpSocket kept;
    kept.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(kept.waitForConnected(10000));
    const QByteArray get = "GET /getlessons.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    kept.write(get);
    const Reply first = readReply(kept);
    QCOMPARE(first.status, 200);
    // The first reply must not announce a close, so the connection stays open for the second
    // request.
    QVERIFY(first.header("Connection").compare("close", Qt::CaseInsensitive) != 0);
    kept.write(get);
    const Reply second = readReply(kept);
    QCOMPARE(second.status, 200);
    QCOMPARE(second.header("Connection").toLower(), QByteArray("close"));
    // After the second request the cap is reached, so the server both says close and actually
    // closes.
    QTRY_COMPARE_WITH_TIMEOUT(kept.state(), QAbstractSocket::UnconnectedState, 10000);

    // Three idle connections from one address; a fourth is turned away at once.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(idle.back()->waitForConnected(10000));
    }
    // The server counts a connection once it has accepted it: a request on
    // each proves all three are in before the fourth comes.
    for (const auto &socket : idle) {
        socket->write(get);
        QCOMPARE(readReply(*socket).status, 200);
    }
    // A fourth connection from the same loopback address is expected to get 503.
    QCOMPARE(exchange(port, catalogueRequest()).status, 503);
    // Destroying the sockets closes them. The retry then waits for the server to notice and free
    // the slots.
    idle.clear();
    QTRY_VERIFY_WITH_TIMEOUT(answersCatalogue(port), 10000);
}

void TestExchangeHttp::privateCodesStayOutOfTheAccessLog()
{
    LoggedServer server;
    const quint16 port = server.waitForPort();
    QVERIFY(port != 0);
    const QString code = uploadPrivate(port);
    QVERIFY(!code.isEmpty());
    const Reply package = exchange(port, "GET /lessonsets/private/" + code.toLatin1()
                                             + ".lessonsets.zip HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QCOMPARE(package.status, 200);
    // A mistyped address still names the code.
    QCOMPARE(exchange(port, "GET /lessonsets/private//" + code.toLatin1()
                                + ".lessonsets.zip HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                 .status,
             404);
    // A wrong delete password is expected to get status 200 here. The form still carries the code.
    const QByteArray form = "code=" + code.toLatin1() + "&deletePassword=wrong";
    QCOMPARE(exchange(port, "POST /delete.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                                + QByteArray::number(form.size()) + "\r\n\r\n" + form)
                 .status,
             200);

    const QList<QByteArray> lines = accessLines(server.stopAndLog());
    // Four requests give four lines, in order: upload, download, mistyped address and delete. So
    // index 1 is the download.
    QCOMPARE(lines.size(), 4);
    for (const QByteArray &line : lines)
        QVERIFY2(!line.contains(code.toLatin1()), line.constData());
    // The download is still told apart, by the first characters of its code.
    const QByteArray shown = " GET /lessonsets/private/" + code.left(3).toLatin1() + "....lessonsets.zip 200 ";
    QVERIFY2(lines.at(1).contains(shown),
             lines.at(1).constData());
}

void TestExchangeHttp::forwardedForIsTakenOnlyFromTrustedProxies_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("forwarded");
    QTest::addColumn<QByteArray>("logged");
    // With no trusted proxy set, the header is ignored and the loopback peer is logged.
    QTest::newRow("no proxy set") << QStringList() << QByteArray("203.0.113.7") << QByteArray("127.0.0.1");
    const QStringList trusted{QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")};
    QTest::newRow("trusted proxy") << trusted << QByteArray("203.0.113.7") << QByteArray("203.0.113.7");
    // From a trusted proxy, the rightmost entry of the list is the address logged.
    QTest::newRow("last hop counts") << trusted << QByteArray("198.51.100.1, 203.0.113.9") << QByteArray("203.0.113.9");
    // A value that is not an address falls back to the peer address.
    QTest::newRow("not an address") << trusted << QByteArray("evil") << QByteArray("127.0.0.1");
}

void TestExchangeHttp::forwardedForIsTakenOnlyFromTrustedProxies()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, forwarded);
    QFETCH(QByteArray, logged);
    // Each row starts its own server, so the trusted-proxy option and the log are per row.
    LoggedServer server(arguments);
    const quint16 port = server.waitForPort();
    QVERIFY(port != 0);
    QCOMPARE(exchange(port, "GET /tos.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nX-Forwarded-For: "
                                + forwarded + "\r\n\r\n")
                 .status,
             200);
    const QList<QByteArray> lines = accessLines(server.stopAndLog());
    QCOMPARE(lines.size(), 1);
    // The client address is the last field of an access line.
    QVERIFY2(lines.at(0).endsWith(QByteArray(" " + logged)), lines.at(0).constData());
}

QTEST_GUILESS_MAIN(TestExchangeHttp)
#include "tst_exchange_http.moc"
