#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The one client of the lesson-exchange server. Every path is appended to the
// base address; certificates are checked as usual; a request never retries
// and gives up after the timeout instead of waiting forever.
class ExchangeClient : public QObject
{
    Q_OBJECT
public:
    // What came back: a status and body, or a transport error.
    struct Reply {
        int status = 0;             // HTTP status; 0 when none arrived
        QByteArray body;
        QString error;              // the failure's description when no reply arrived
        bool transportFailed() const { return status == 0; }
    };
    using Handler = std::function<void(const Reply &)>;

    struct ExamResultPayload {
        QString studentName;
        QString lessonName;
        int score = 0;
        int totalScore = 0;
        qint64 timeTaken = 0;
        QStringList mistakes;
        QString examEmail;
    };

    explicit ExchangeClient(QUrl baseUrl, QObject *parent = nullptr);

    // The build's address unless the environment's WORDMERE_EXCHANGE_URL names one.
    static QUrl defaultBaseUrl();
    const QUrl &baseUrl() const { return m_base; }
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    // POST postexam.php: the result as one JSON object, members in a fixed order.
    void postExamResult(const ExamResultPayload &payload, QObject *context, Handler handler);
    // The same request with a body made earlier (a result kept for a second try).
    void postExamResult(const QByteArray &body, QObject *context, Handler handler);
    static QByteArray examResultJson(const ExamResultPayload &payload);

    QUrl urlFor(const QString &path) const;

signals:
    // A request has ended, answered or not (after its handler ran, if any).
    void requestFinished();

private:
    void finish(QNetworkReply *reply, QObject *context, Handler handler);
    QNetworkAccessManager &network();

    QUrl m_base;
    QNetworkAccessManager *m_network = nullptr;
    int m_timeoutMs = 30000;
};
