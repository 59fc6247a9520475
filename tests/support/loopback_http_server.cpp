// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopback_http_server.h"

#include <QTcpSocket>

// Names match case-insensitively and the first match wins. A missing header gives an empty array.
QByteArray LoopbackHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

LoopbackHttpServer::LoopbackHttpServer(Responder responder) : m_responder(std::move(responder))
{
    connect(this, &QTcpServer::newConnection, this, &LoopbackHttpServer::serve);
    // Port 0 lets the system choose a free port; `baseUrl` reads the chosen one from
    // `serverPort()`.
    listen(QHostAddress::LocalHost, 0);
}

QString LoopbackHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort());
}

// The reason phrase is a fixed "X". "Connection: close" goes with the disconnect after each
// answer.
QByteArray LoopbackHttpServer::response(int status, const QByteArray &body, const QByteArray &contentType)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + contentType
           + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void LoopbackHttpServer::serve()
{
    // One `newConnection` signal can stand for several waiting sockets, so all of them are taken.
    while (QTcpSocket *socket = nextPendingConnection()) {
        // Each connection gets its own buffer, shared into its lambda, so bytes of one request
        // that arrive in several reads add up.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Nothing is parsed until the blank line that ends the headers has arrived.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            // Lines are split on '\n' and trimmed, which drops the '\r'. "POST /api/x HTTP/1.1"
            // gives method "POST" and path "/api/x".
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                // A colon at position 0 or none at all means the line has no header name, so it is
                // skipped.
                if (colon > 0)
                    request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
            }
            // Without Content-Length the length is 0. With the headers ending at 100 and a length
            // of 5, the request is complete at 109 bytes.
            const qsizetype length = request.header("Content-Length").toLongLong();
            if (buffer->size() < end + 4 + length)
                return;
            request.body = buffer->mid(end + 4, length);
            // The buffer is emptied once the request is taken; any bytes after the body are
            // dropped with it.
            buffer->clear();
            m_requests.append(request);
            const QByteArray answer = m_responder(request);
            // An empty answer leaves the socket open and unanswered.
            if (!answer.isEmpty()) {
                socket->write(answer);
                socket->disconnectFromHost();
            }
        });
    }
}
