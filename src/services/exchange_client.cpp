// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/exchange_client.h"

#include "utils/json.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#ifndef WORDMERE_EXCHANGE_URL
// Build-time address; the constructor adds a missing trailing slash to whichever base is used.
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
    // A non-empty environment value takes precedence; an empty one counts as unset.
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
    // Relative resolution against the slash-ended base: with base path "/api/", "postexam.php"
    // becomes "/api/postexam.php". A path starting with '/' replaces the base path, and a full URL
    // replaces the whole address.
    return m_base.resolved(QUrl(path));
}

QByteArray ExchangeClient::examResultJson(const ExamResultPayload &payload)
{
    boost::json::array mistakes;
    for (const QString &m : payload.mistakes)
        mistakes.emplace_back(json::toJsonString(m));
    // boost::json::object keeps insertion order, so the body always lists studentName, lessonName,
    // score, totalScore, timeTaken, mistakes, examEmail. ExamResultQueue reads the names and
    // scores back from it for display.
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

// This overload posts a stored body unchanged, which lets ExamResultQueue retry with exactly what
// it kept.
void ExchangeClient::postExamResult(const QByteArray &body, QObject *context, Handler handler)
{
    QNetworkRequest r = request(urlFor(QStringLiteral("postexam.php")));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = network().post(r, body);
    finish(reply, context, std::move(handler));
}

QNetworkRequest ExchangeClient::request(const QUrl &url) const
{
    QNetworkRequest request(url);
    // Every request gets the same transfer timeout; a stalled transfer is cancelled, and finish
    // reports it as no answer in time.
    request.setTransferTimeout(m_timeoutMs);
    return request;
}

void ExchangeClient::getCatalogue(const QString &language, QObject *context, Handler handler)
{
    QUrl url = urlFor(QStringLiteral("getlessons.php"));
    // An empty language or "all" asks for the whole catalogue with no query at all.
    if (!language.isEmpty() && language != QLatin1String("all")) {
        // Percent-encoded as one query component: '+', '&' and '#' stay part of the value.
        url.setQuery(QStringLiteral("lang=") + QString::fromLatin1(QUrl::toPercentEncoding(language)),
                     QUrl::StrictMode);
    }
    finish(network().get(request(url)), context, std::move(handler));
}

void ExchangeClient::getCataloguePage(const QString &language, const QString &search, int limit,
                                      const QString &cursor, QObject *context, Handler handler)
{
    QUrl url = urlFor(QStringLiteral("getlessons.php"));
    QStringList query;
    const auto add = [&query](const char *name, const QString &value) {
        query.append(QLatin1String(name) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    // Parameters come in the order lang, q, limit, cursor, and limit is always sent. Example:
    // "en", search "a+b", limit 20 and no cursor give "lang=en&q=a%2Bb&limit=20".
    if (!language.isEmpty() && language != QLatin1String("all"))
        add("lang", language);
    if (!search.isEmpty())
        add("q", search);
    add("limit", QString::number(limit));
    if (!cursor.isEmpty())
        add("cursor", cursor);
    url.setQuery(query.join(QLatin1Char('&')), QUrl::StrictMode);
    finish(network().get(request(url)), context, std::move(handler));
}

void ExchangeClient::getPhoto(const QString &address, QObject *context, std::function<void(QByteArray)> handler)
{
    // Relative photo addresses resolve against the catalogue script's URL. The check then requires
    // the base's scheme, host and port, and a path under the base path. Any other address gets an
    // empty result at once, without a request.
    const QUrl url = urlFor(QStringLiteral("getlessons.php")).resolved(QUrl(address));
    // Only the exchange itself: a catalogue entry must not make the program fetch from elsewhere.
    if (!url.isValid() || url.scheme() != m_base.scheme() || url.host() != m_base.host()
        || url.port() != m_base.port() || !url.path().startsWith(m_base.path())) {
        handler({});
        return;
    }
    // A cached photo is handed over at once, even when context is already gone.
    if (const auto cached = m_photos.constFind(url); cached != m_photos.cend()) {
        handler(*cached);
        return;
    }
    // finish calls this lambda only while context still exists; when the asker is gone, the photo
    // is not cached either.
    download(url, context, {}, [this, url, handler = std::move(handler)](const Reply &reply) {
        QByteArray photo;
        // A non-200 reply, a failure or a body over kMaxPhotoBytes gives an empty photo, which is
        // passed on but never cached.
        if (reply.status == 200 && reply.body.size() <= kMaxPhotoBytes)
            photo = reply.body;
        // Bounded: a long scroll through the catalogue must not hold every photo it passed.
        if (!photo.isEmpty()) {
            // The cache is emptied completely, not trimmed: with 60 MiB cached, a 5 MiB photo
            // clears it, and afterwards only that photo is held.
            if (m_photoBytes + photo.size() > 64 * 1024 * 1024) {
                m_photos.clear();
                m_photoBytes = 0;
            }
            m_photos.insert(url, photo);
            m_photoBytes += photo.size();
        }
        handler(photo);
    }, kMaxPhotoBytes);
}

void ExchangeClient::getPrivateLesson(const QString &code, QObject *context, Handler handler)
{
    // The private code is posted in a JSON body to the catalogue script rather than sent in the
    // query.
    QNetworkRequest r = request(urlFor(QStringLiteral("getlessons.php")));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    boost::json::object o;
    o.emplace("code", json::toJsonString(code));
    finish(network().post(r, json::serialize(o)), context, std::move(handler));
}

void ExchangeClient::download(const QUrl &address, QObject *context, Progress progress, Handler handler,
                              qint64 maxBytes)
{
    QNetworkReply *reply = network().get(request(address));
    QPointer<QObject> guard(context);
    // The reply is the receiver, so this watcher is disconnected when the reply is deleted.
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, guard, progress, maxBytes](qint64 done, qint64 total) {
                // A body beyond the budget is not worth receiving: it could only be refused later.
                if (done > maxBytes || total > maxBytes) {
                    // The property lets finish tell this abort from a timeout, since both end as
                    // OperationCanceledError.
                    reply->setProperty("wordmereTooLarge", true);
                    reply->abort();
                    return;
                }
                // Progress reports stop once the context is gone, but the download itself goes on.
                if (progress && guard)
                    progress(done, total);
            });
    finish(reply, context, std::move(handler));
}

void ExchangeClient::upload(const UploadForm &form, QObject *context, Progress progress, Handler handler)
{
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const auto addText = [multipart](const char *name, const QString &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(name)));
        part.setBody(value.toUtf8());
        multipart->append(part);
    };
    addText("language", form.language);
    addText("authorName", form.authorName);
    addText("email", form.email);
    addText("website", form.website);
    addText("shortDescription", form.shortDescription);
    addText("deletePassword", form.deletePassword);
    // The flag is sent as the word true or false; photoBase64 is added only when present.
    addText("isPublic", form.isPublic ? QStringLiteral("true") : QStringLiteral("false"));
    if (form.photoBase64)
        addText("photoBase64", *form.photoBase64);
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"lessonZip\"; filename=\"lesson.zip\""));
    file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    file.setBody(form.lessonZip);
    multipart->append(file);

    QNetworkRequest r = request(urlFor(QStringLiteral("upload.php")));
    // Otherwise progress comes at most every 100 ms, and a quick upload reports none.
    r.setAttribute(QNetworkRequest::EmitAllUploadProgressSignalsAttribute, true);
    QNetworkReply *reply = network().post(r, multipart);
    // The multipart body must outlive the upload; parenting it to the reply deletes it along with
    // the reply after finish.
    multipart->setParent(reply);
    QPointer<QObject> guard(context);
    if (progress) {
        connect(reply, &QNetworkReply::uploadProgress, reply, [guard, progress](qint64 done, qint64 total) {
            // Qt reports (0, 0) once the upload is over: no news for a progress bar.
            if (guard && (done || total))
                progress(done, total);
        });
    }
    finish(reply, context, std::move(handler));
}

void ExchangeClient::deleteLesson(const QString &code, const QString &deletePassword, QObject *context,
                                  Handler handler)
{
    QNetworkRequest r = request(urlFor(QStringLiteral("delete.php")));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // toPercentEncoding, not QUrlQuery: a '+' or '&' in a password must arrive as typed.
    const QByteArray body = "code=" + QUrl::toPercentEncoding(code)
                          + "&deletePassword=" + QUrl::toPercentEncoding(deletePassword);
    finish(network().post(r, body), context, std::move(handler));
}

void ExchangeClient::getText(const QString &path, QObject *context, Handler handler)
{
    finish(network().get(request(urlFor(path))), context, std::move(handler));
}

void ExchangeClient::finish(QNetworkReply *reply, QObject *context, Handler handler)
{
    QPointer<QObject> guard(context);
    // A null context means nobody can vanish, so the handler always runs; a non-null context gets
    // it only while it still exists.
    const bool guarded = context != nullptr;
    connect(reply, &QNetworkReply::finished, this, [this, reply, guard, guarded, handler = std::move(handler)] {
        reply->deleteLater();
        Reply result;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // With any HTTP status the body is read too, so a 404 or 500 page reaches the handler with
        // its status and an empty error.
        if (status.isValid()) {
            result.status = status.toInt();
            result.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            result.body = reply->readAll();
        }
        // An oversized download discards everything received, status included, and reports only
        // the size error.
        if (reply->property("wordmereTooLarge").toBool()) {
            result = Reply{};
            result.error = QStringLiteral("The download is larger than any lesson set may be.");
        } else if (!status.isValid()) {
            // Without a status, a cancelled operation is reported as a timeout, since the size
            // abort was handled above.
            result.error = reply->error() == QNetworkReply::OperationCanceledError
                               ? QStringLiteral("The server did not answer in time.")
                               : reply->errorString();
        }
        // The asker may be gone (its screen closed): then nobody is told.
        if (!guarded || guard) {
            try {
                handler(result);
            } catch (const std::exception &e) {
                // A throwing handler is logged and swallowed, so requestFinished is still emitted.
                qWarning("Handling the exchange server's reply failed: %s", e.what());
            }
        }
        // Emitted for every reply, including those whose handler was skipped.
        emit requestFinished();
    });
}
