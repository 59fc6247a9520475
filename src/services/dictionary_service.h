// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <boost/json/value.hpp>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// The request to the dictionary service: one GET of its look-up path per
// word. Certificates are checked as usual; a request never retries and gives
// up after the timeout.
class DictionaryService : public QObject
{
    Q_OBJECT
public:
    // What a look-up came to: the decoded reply, or the failure's text form
    // ("Exception: Failed to lookup word" for a status other than 200, the
    // network's description when no reply arrived, the reading error for a
    // body that is not JSON).
    struct Outcome {
        std::optional<boost::json::value> reply;
        QByteArray body;    // the reply as it came, for the diagnostic output
        QString error;
    };
    using Handler = std::function<void(const Outcome &)>;

    explicit DictionaryService(QUrl baseUrl = defaultBaseUrl(), QObject *parent = nullptr);

    // The build's address unless the environment's WORDMERE_DICTIONARY_URL names one.
    static QUrl defaultBaseUrl();
    const QUrl &baseUrl() const { return m_base; }
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    // The address asked for `text` in the language pair `lang`: every query
    // value percent-encoded as a query component, in the order key, lang, text.
    QUrl lookupUrl(const QString &key, const QString &text, const QString &lang) const;

    // GET of lookupUrl(). `handler` runs once, on this thread, unless
    // `context` is gone by then.
    void lookupWord(const QString &key, const QString &text, const QString &lang, QObject *context, Handler handler);

signals:
    void requestFinished();

private:
    QUrl m_base;
    QNetworkAccessManager *m_network = nullptr;
    int m_timeoutMs = 20000;
};
