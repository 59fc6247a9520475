// SPDX-License-Identifier: GPL-3.0-or-later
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

    // One page of the public catalogue. `next` is empty on the last page;
    // `total` counts every matching entry.
    struct CataloguePage {
        QList<RemoteLesson> lessons;
        QString next;
        qint64 total = 0;
    };
    using PageHandler = std::function<void(CataloguePage)>;
    static constexpr int kPageSize = 30;

    // Handlers run only while `context` lives.
    // The catalogue a page at a time, searched by the server, from a server
    // that pages; from one that answers the whole catalogue, all of it at
    // once (searched here), and the first form from then on.
    void getPublicPage(const QString &language, const QString &search, const QString &cursor, QObject *context,
                       PageHandler handler);
    void getPublicLessons(const QString &language, QObject *context, ListHandler handler);
    void getPrivateLesson(const QString &code, QObject *context, EntryHandler handler);

    // The reply readers, open for tests.
    static QList<RemoteLesson> readCatalogue(int status, const QByteArray &body);
    // A paged reply; none when the reply is not one (a whole catalogue, or garbage).
    static std::optional<CataloguePage> readCataloguePage(int status, const QByteArray &body);
    // Whether an entry's author or description holds every word of `search`, ignoring case.
    static bool matchesSearch(const RemoteLesson &lesson, const QString &search);
    static std::optional<RemoteLesson> readPrivate(int status, const QByteArray &body);

private:
    ExchangeClient &m_client;
};
