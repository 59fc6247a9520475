// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <functional>

// A small real HTTP/1.1 server on 127.0.0.1 for client tests: it reads each
// request whole (headers and Content-Length body) and answers with whatever
// the test's responder returns. A responder returning an empty array leaves
// the request unanswered (a server that never replies).
class LoopbackHttpServer : public QTcpServer
{
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
    };
    using Responder = std::function<QByteArray(const Request &)>;

    explicit LoopbackHttpServer(Responder responder);
    QString baseUrl() const;
    const QList<Request> &requests() const { return m_requests; }

    // A complete response with a status line, Content-Length and the body.
    static QByteArray response(int status, const QByteArray &body,
                               const QByteArray &contentType = "text/plain; charset=utf-8");

private:
    void serve();
    Responder m_responder;
    QList<Request> m_requests;
};
