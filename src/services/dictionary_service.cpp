// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/dictionary_service.h"

#include "utils/failure.h"
#include "utils/json.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#ifndef WORDMERE_DICTIONARY_URL
#define WORDMERE_DICTIONARY_URL "https://dictionary.wordmere.app"
#endif

namespace {
// A reply is a few kilobytes; anything far larger is not read.
constexpr qint64 kMaxReplyBytes = 4 << 20;
} // namespace

// Build-time address; defaultBaseUrl uses it only when the environment variable of the same name
// is unset or empty.
DictionaryService::DictionaryService(QUrl baseUrl, QObject *parent) : QObject(parent), m_base(std::move(baseUrl)) {}

QUrl DictionaryService::defaultBaseUrl()
{
    const QByteArray fromEnvironment = qgetenv("WORDMERE_DICTIONARY_URL");
    if (!fromEnvironment.isEmpty())
        return QUrl(QString::fromUtf8(fromEnvironment));
    return QUrl(QStringLiteral(WORDMERE_DICTIONARY_URL));
}

QUrl DictionaryService::lookupUrl(const QString &key, const QString &text, const QString &lang) const
{
    QUrl url = m_base;
    // Trailing slashes are stripped first so the fixed path is joined with exactly one: a base
    // path "/x//" gives "/x/api/v1/dicservice.json/lookup".
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/api/v1/dicservice.json/lookup"));
    // QUrlQuery would leave '+' (read as a space by servers) and other
    // delimiters as they are: encode every value completely instead.
    const QByteArray query = "key=" + QUrl::toPercentEncoding(key) + "&lang=" + QUrl::toPercentEncoding(lang)
                           + "&text=" + QUrl::toPercentEncoding(text);
    // The query is already fully percent-encoded, so text "a+b" travels as "text=a%2Bb" and the
    // server reads a plus, not a space.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

void DictionaryService::lookupWord(const QString &key, const QString &text, const QString &lang, QObject *context,
                                   Handler handler)
{
    // Made on the first look-up and parented to this object, so it is deleted with the service.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(lookupUrl(key, text, lang));
    request.setTransferTimeout(m_timeoutMs);
    QNetworkReply *reply = m_network->get(request);
    // Aborts once more than kMaxReplyBytes (4 MiB) have arrived; finished then sees the abort as
    // an error and handles it below.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxReplyBytes)
            reply->abort();
    });
    // A null context counts as gone here, so its handler never runs.
    QPointer<QObject> guard(context);
    connect(reply, &QNetworkReply::finished, this, [this, reply, guard, handler = std::move(handler)] {
        reply->deleteLater();
        Outcome outcome;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        try {
            // No HTTP status means no answer at all; both the transfer timeout and the size abort
            // end as OperationCanceledError.
            if (!status.isValid()) {
                outcome.error = reply->error() == QNetworkReply::OperationCanceledError
                                    ? QStringLiteral("The dictionary did not answer in time.")
                                    : reply->errorString();
            } else if (status.toInt() != 200) {
                outcome.error = Failure(QStringLiteral("Failed to lookup word")).toString();
            } else if (reply->error() != QNetworkReply::NoError) {
                // A 200 whose body broke off, or grew past the limit.
                outcome.error = reply->errorString();
            } else {
                // The body is stored before parsing, so it is still available for diagnostics when
                // json::parse throws and the error is set.
                outcome.body = reply->readAll();
                outcome.reply = json::parse(outcome.body);
            }
        } catch (const Failure &failure) {
            outcome.error = failure.toString();
        }
        if (guard) {
            try {
                handler(outcome);
            } catch (const std::exception &e) {
                qWarning("Handling the dictionary's reply failed: %s", e.what());
            }
        }
        // Emitted after every reply, whether or not the handler ran.
        emit requestFinished();
    });
}
