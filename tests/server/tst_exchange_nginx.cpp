// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange_server_process.h"
#include "smtp_sink.h"
#include "zip_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <httplib.h>
#include <unistd.h>

// The deployment the operator's guide describes: Debian's nginx in front of the
// exchange server, both on loopback, with the guide's limits and timeouts.
namespace {

// @USER@, @DIR@, @PORT@ and @UPSTREAM@ are replaced before the file is written. Every log, pid and
// temporary path sits under the test folder, and the limits match the server's 65 MB upload cap.
const char *const kConfig = R"(# The reverse proxy of docs/exchange-server.md, with paths in a test folder.
@USER@
worker_processes 1;
pid @DIR@/nginx.pid;
error_log @DIR@/error.log warn;
events { worker_connections 256; }
http {
    access_log @DIR@/access.log;
    client_body_temp_path @DIR@/client_body;
    proxy_temp_path @DIR@/proxy;
    fastcgi_temp_path @DIR@/fastcgi;
    uwsgi_temp_path @DIR@/uwsgi;
    scgi_temp_path @DIR@/scgi;

    client_max_body_size 65m;
    client_header_timeout 10s;
    client_body_timeout 60s;
    send_timeout 60s;
    keepalive_timeout 5s;
    keepalive_requests 100;

    upstream exchange {
        server 127.0.0.1:@UPSTREAM@;
        keepalive 16;
    }
    server {
        listen 127.0.0.1:@PORT@;
        location / {
            proxy_pass http://exchange;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_set_header Host $host;
            proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
            proxy_set_header X-Forwarded-Proto $scheme;
            proxy_request_buffering on;
            proxy_read_timeout 120s;
        }
    }
}
)";

// Looks only in these two locations. An empty result makes the test skip.
QString nginxProgram()
{
    for (const char *path : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return QString::fromLatin1(path);
    return {};
}

QJsonObject jsonOf(const httplib::Result &result)
{
    // A failed request gives an empty object, so lookups on it give false or empty values.
    return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object() : QJsonObject();
}

} // namespace

class TestExchangeNginx : public QObject
{
    Q_OBJECT
private slots:
    void roundTripThroughTheProxy();
};

void TestExchangeNginx::roundTripThroughTheProxy()
{
    const QString nginx = nginxProgram();
    if (nginx.isEmpty())
        QSKIP("nginx is missing (scripts/install-deps.sh installs it)");

    ExchangeServerProcess server({QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const quint16 port = freeLoopbackPort();
    // A port of 0 means no free port could be found for nginx to listen on.
    QVERIFY(port != 0);
    QByteArray config(kConfig);
    config.replace("@DIR@", dir.path().toUtf8())
        .replace("@PORT@", QByteArray::number(port))
        .replace("@UPSTREAM@", QByteArray::number(server.baseUrl().port()))
        // As root nginx would hand its workers to nobody, who cannot enter the test folder.
        .replace("@USER@", ::geteuid() == 0 ? "user root;" : "");
    const QString configPath = dir.filePath(QStringLiteral("nginx.conf"));
    QFile file(configPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(config);
    file.close();

    QProcess proxy;
    // nginx's own output goes straight into the test output.
    proxy.setProcessChannelMode(QProcess::ForwardedChannels);
    // -p sets the prefix folder and -e the early error log. "daemon off;" keeps nginx in the
    // foreground, so QProcess tracks the real process and can stop it.
    proxy.start(nginx, {QStringLiteral("-p"), dir.path(), QStringLiteral("-e"), dir.filePath(QStringLiteral("error.log")),
                        QStringLiteral("-c"), configPath, QStringLiteral("-g"), QStringLiteral("daemon off;")});
    QVERIFY(proxy.waitForStarted(10000));
    // Runs on every way out of the test, including a failed QVERIFY, so nginx is always stopped.
    auto stopProxy = qScopeGuard([&proxy] {
        proxy.terminate();
        if (!proxy.waitForFinished(10000))
            proxy.kill();
        proxy.waitForFinished(10000);
    });
    // Waits until nginx accepts connections or has exited. If it exited, its error log is shown in
    // the failure.
    QTRY_VERIFY_WITH_TIMEOUT(loopbackPortOpen(port) || proxy.state() == QProcess::NotRunning, 10000);
    if (proxy.state() == QProcess::NotRunning) {
        QFile log(dir.filePath(QStringLiteral("error.log")));
        log.open(QIODevice::ReadOnly);
        QFAIL(qPrintable(QStringLiteral("nginx ended: ") + QString::fromUtf8(log.readAll())));
    }

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    const auto catalogue = client.Get("/getlessons.php", httplib::Headers{{"Accept-Encoding", "gzip"}});
    QVERIFY(catalogue);
    QCOMPARE(catalogue->status, 200);
    QCOMPARE(jsonOf(catalogue).value(QStringLiteral("success")).toBool(), true);

    // Large enough that nginx buffers the body in its temporary folder; random so it does not shrink.
    QByteArray notes(3 << 20, '\0');
    QRandomGenerator(42).fillRange(reinterpret_cast<quint32 *>(notes.data()), notes.size() / 4);
    const QByteArray zip = zipwriter::build(
        {zipwriter::file("ui.json", R"({"app_title":"Proxied","app_description":"Through nginx","teaching":"es"})"),
         zipwriter::file("01_one.json", R"({"lesson_id":"one","lesson_name":"One","sort_order":1,"exercises":[]})"),
         zipwriter::file("images/notes.txt", notes)});
    const httplib::MultipartFormDataItems form = {
        {"language", "es", "", ""},          {"authorName", "Ana", "", ""},
        {"email", "ana@example.org", "", ""}, {"website", "https://example.org", "", ""},
        {"shortDescription", "Proxied", "", ""}, {"deletePassword", "pw", "", ""},
        {"isPublic", "false", "", ""},        {"lessonZip", zip.toStdString(), "lesson.zip", "application/zip"}};
    const auto uploaded = client.Post("/upload.php", form);
    QVERIFY(uploaded);
    QCOMPARE(uploaded->status, 200);
    const QString code = jsonOf(uploaded).value(QStringLiteral("code")).toString();
    QVERIFY2(!code.isEmpty(), uploaded->body.c_str());

    const std::string path = "/lessonsets/private/" + code.toStdString() + ".lessonsets.zip";
    // The same package is fetched through the proxy and straight from the server, and the two
    // bodies must be identical.
    const auto proxied = client.Get(path);
    QVERIFY(proxied);
    QCOMPARE(proxied->status, 200);
    httplib::Client direct("127.0.0.1", server.baseUrl().port());
    const auto served = direct.Get(path);
    QVERIFY(served);
    QCOMPARE(served->status, 200);
    QVERIFY(served->body.size() > 1000);
    QVERIFY(proxied->body == served->body);

    // The proxy's own limit answers first for bodies the server would refuse anyway.
    QTcpSocket big;
    big.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(big.waitForConnected(10000));
    big.write("POST /upload.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=x\r\n"
              "Content-Length: 90000000\r\n\r\n");
    QByteArray reply;
    // Only the status line is needed, so reading stops at the first CRLF or after a 10 s silence.
    while (!reply.contains("\r\n") && big.waitForReadyRead(10000))
        reply += big.readAll();
    QVERIFY2(reply.startsWith("HTTP/1.1 413"), reply.constData());
}

QTEST_GUILESS_MAIN(TestExchangeNginx)
#include "tst_exchange_nginx.moc"
