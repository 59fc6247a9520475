#include "services/exchange_client.h"

#include "utils/json.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#ifndef WORDMERE_EXCHANGE_URL
#define WORDMERE_EXCHANGE_URL "https://exchange.wordmere.app/"
#endif

ExchangeClient::ExchangeClient(QUrl baseUrl, QObject *parent)
    : QObject(parent), m_base(std::move(baseUrl))
{
    // Paths are appended: the base must end in a slash to keep its last segment.
    if (!m_base.path().endsWith(QLatin1Char('/')))
        m_base.setPath(m_base.path() + QLatin1Char('/'));
}

QUrl ExchangeClient::defaultBaseUrl()
{
    const QByteArray fromEnvironment = qgetenv("WORDMERE_EXCHANGE_URL");
    if (!fromEnvironment.isEmpty())
        return QUrl(QString::fromUtf8(fromEnvironment));
    return QUrl(QStringLiteral(WORDMERE_EXCHANGE_URL));
}

QNetworkAccessManager &ExchangeClient::network()
{
    // Made on the first request: start-up never pays for the network stack.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return *m_network;
}

QUrl ExchangeClient::urlFor(const QString &path) const
{
    return m_base.resolved(QUrl(path));
}

QByteArray ExchangeClient::examResultJson(const ExamResultPayload &payload)
{
    boost::json::array mistakes;
    for (const QString &m : payload.mistakes)
        mistakes.emplace_back(json::toJsonString(m));
    boost::json::object o;
    o.emplace("studentName", json::toJsonString(payload.studentName));
    o.emplace("lessonName", json::toJsonString(payload.lessonName));
    o.emplace("score", payload.score);
    o.emplace("totalScore", payload.totalScore);
    o.emplace("timeTaken", payload.timeTaken);
    o.emplace("mistakes", std::move(mistakes));
    o.emplace("examEmail", json::toJsonString(payload.examEmail));
    return json::serialize(o);
}

void ExchangeClient::postExamResult(const ExamResultPayload &payload, QObject *context, Handler handler)
{
    postExamResult(examResultJson(payload), context, std::move(handler));
}

void ExchangeClient::postExamResult(const QByteArray &body, QObject *context, Handler handler)
{
    QNetworkRequest request(urlFor(QStringLiteral("postexam.php")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(m_timeoutMs);
    QNetworkReply *reply = network().post(request, body);
    finish(reply, context, std::move(handler));
}

void ExchangeClient::finish(QNetworkReply *reply, QObject *context, Handler handler)
{
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    connect(reply, &QNetworkReply::finished, this, [this, reply, guard, guarded, handler = std::move(handler)] {
        reply->deleteLater();
        Reply result;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            result.status = status.toInt();
            result.body = reply->readAll();
        } else {
            result.error = reply->error() == QNetworkReply::OperationCanceledError
                               ? QStringLiteral("The server did not answer in time.")
                               : reply->errorString();
        }
        // The asker may be gone (its screen closed): then nobody is told.
        if (!guarded || guard) {
            try {
                handler(result);
            } catch (const std::exception &e) {
                qWarning("Handling the exchange server's reply failed: %s", e.what());
            }
        }
        emit requestFinished();
    });
}
