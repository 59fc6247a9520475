// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange_store.h"
#include "http_server.h"
#include "lesson_set_library.h"

#include <QString>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class ExamMailer;
class FreeDictionaries;

struct ExchangeOptions
{
    QString dataFolder;
    QString host = QStringLiteral("127.0.0.1");
    int port = 8080;                  // 0: any free port
    QString tlsCert;
    QString tlsKey;
    QString database;                 // empty: SQLite in the data folder
    QString smtpUrl;                  // empty: exam results are stored, not mailed
    QString smtpFrom;
    QString dictionaryFolder = QStringLiteral("/usr/share/dictd");
    LessonSetLibrary::PasswordCost passwordCost = LessonSetLibrary::PasswordCost::Interactive;
    int threads = 16;                 // handler workers
    HttpLimits http;                  // deadlines, caps and the trusted proxies
};

// The HTTP side of the exchange: every endpoint the program uses, at the root
// of the listening address. Handlers never let a failure escape: a store
// failure answers 500 with a JSON reason and is logged. Each request logs one
// line to stderr.
class ExchangeServer
{
public:
    ExchangeServer(ExchangeOptions options, ExchangeStore &store);
    ~ExchangeServer();
    ExchangeServer(const ExchangeServer &) = delete;
    ExchangeServer &operator=(const ExchangeServer &) = delete;

    // Binds the listening socket; throws std::runtime_error when it cannot.
    void bind();
    // The address clients use, such as http://127.0.0.1:8080/ (after bind).
    QString baseUrl() const;
    // Serves until stop(); false when serving failed.
    bool run();
    // Safe from any thread (not from a signal handler); heard only while running.
    void stop();
    bool isRunning() const;

    LessonSetLibrary &library() { return m_library; }
    ExamMailer *mailer() { return m_mailer.get(); }   // null without --smtp

private:
    struct CachedCatalogue {
        qint64 version = 0;
        std::string json;
        std::string gzip;
    };

    void routes();
    void getCatalogue(const HttpRequest &req, HttpResponse &res);
    void getCataloguePage(const HttpRequest &req, HttpResponse &res, qint64 version, const QString &language);
    void photo(const HttpRequest &req, HttpResponse &res, const QString &code);
    void getPrivate(const HttpRequest &req, HttpResponse &res);
    void download(const HttpRequest &req, HttpResponse &res, const QString &directory,
                  const QString &language, const QString &code);
    void upload(const HttpRequest &req, HttpResponse &res);
    void remove(const HttpRequest &req, HttpResponse &res);
    void postExam(const HttpRequest &req, HttpResponse &res);
    void legalText(HttpResponse &res, const QString &name);
    void dictionary(const HttpRequest &req, HttpResponse &res);
    std::shared_ptr<const CachedCatalogue> catalogue(const QString &language, qint64 version);

    ExchangeOptions m_options;
    ExchangeStore &m_store;
    LessonSetLibrary m_library;
    std::unique_ptr<ExamMailer> m_mailer;
    std::shared_ptr<FreeDictionaries> m_dictionaries;
    std::unique_ptr<HttpServer> m_http;
    int m_boundPort = -1;
    std::mutex m_buildMutex;
    std::mutex m_cacheMutex;
    std::map<QString, std::shared_ptr<const CachedCatalogue>> m_cache;
    // Pages by their request, while the catalogue version holds.
    std::map<std::string, std::shared_ptr<const CachedCatalogue>> m_pageCache;
};
