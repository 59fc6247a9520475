#pragma once

#include "models/remote_lesson.h"

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

class ExchangeClient;

// The two catalogue queries of the exchange server. Whatever goes wrong (no
// connection, another status, a reply of the wrong shape) ends as an empty
// list or "not found": the catalogue screen has nothing else to show.
class LessonDiscoveryService
{
public:
    explicit LessonDiscoveryService(ExchangeClient &client) : m_client(client) {}

    using ListHandler = std::function<void(QList<RemoteLesson>)>;
    using EntryHandler = std::function<void(std::optional<RemoteLesson>)>;

    // Handlers run only while `context` lives.
    void getPublicLessons(const QString &language, QObject *context, ListHandler handler);
    void getPrivateLesson(const QString &code, QObject *context, EntryHandler handler);

    // The reply readers, open for tests.
    static QList<RemoteLesson> readCatalogue(int status, const QByteArray &body);
    static std::optional<RemoteLesson> readPrivate(int status, const QByteArray &body);

private:
    ExchangeClient &m_client;
};
