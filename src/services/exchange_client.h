// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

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
        QString reason;             // the status line's reason phrase
        QString error;              // the failure's description when no reply arrived
        bool transportFailed() const { return status == 0; }
    };
    using Handler = std::function<void(const Reply &)>;
    // Bytes moved so far and in all (-1 while the total is unknown).
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // The share form of upload.php; its text fields go out in this order.
    struct UploadForm {
        QString language;
        QString authorName;
        QString email;
        QString website;
        QString shortDescription;
        QString deletePassword;
        bool isPublic = false;
        std::optional<QString> photoBase64;
        QByteArray lessonZip;       // sent as the file part "lessonZip", file name lesson.zip
    };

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

    // GET getlessons.php, with ?lang= unless `language` is empty or "all".
    void getCatalogue(const QString &language, QObject *context, Handler handler);
    // GET getlessons.php in the paged form: lang as above, q (when not
    // empty), limit, and cursor (when not empty). A server that does not page
    // ignores them and answers the whole catalogue.
    void getCataloguePage(const QString &language, const QString &search, int limit, const QString &cursor,
                          QObject *context, Handler handler);
    // Whether catalogue requests should ask for pages: true until a server
    // answers a page request with the whole catalogue.
    bool cataloguePages() const { return m_cataloguePages; }
    void setCataloguePages(bool pages) { m_cataloguePages = pages; }
    // A catalogue photo by its address (relative to the catalogue's). Only
    // addresses on the exchange server itself, at most kMaxPhotoBytes; kept
    // for the run, so a photo scrolled past twice is fetched once. The handler
    // gets the bytes, or nothing when the photo cannot be had.
    static constexpr qint64 kMaxPhotoBytes = 512 * 1024;
    void getPhoto(const QString &address, QObject *context, std::function<void(QByteArray)> handler);
    // POST getlessons.php with {"code": code}.
    void getPrivateLesson(const QString &code, QObject *context, Handler handler);
    // GET of a full address (a package), reporting progress; a body larger
    // than `maxBytes` is abandoned as a failure.
    void download(const QUrl &address, QObject *context, Progress progress, Handler handler,
                  qint64 maxBytes = qint64(1) << 30);
    // POST upload.php as multipart/form-data.
    void upload(const UploadForm &form, QObject *context, Progress progress, Handler handler);
    // POST delete.php, form-URL-encoded code and deletePassword.
    void deleteLesson(const QString &code, const QString &deletePassword, QObject *context, Handler handler);
    // GET of a text of the server, such as tos.txt or privacy.txt.
    void getText(const QString &path, QObject *context, Handler handler);

    QUrl urlFor(const QString &path) const;

signals:
    // A request has ended, answered or not (after its handler ran, if any).
    void requestFinished();

private:
    QNetworkRequest request(const QUrl &url) const;
    void finish(QNetworkReply *reply, QObject *context, Handler handler);
    QNetworkAccessManager &network();

    QUrl m_base;
    QNetworkAccessManager *m_network = nullptr;
    bool m_cataloguePages = true;
    QHash<QUrl, QByteArray> m_photos;
    qint64 m_photoBytes = 0;
    int m_timeoutMs = 30000;
};
