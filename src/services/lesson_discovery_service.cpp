// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/lesson_discovery_service.h"

#include "services/exchange_client.h"
#include "utils/json.h"

#include <QDebug>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <algorithm>
#include <exception>

namespace {

// A catalogue reply is a few kilobytes per entry; anything far larger is not one.
constexpr qsizetype kMaxReplyBytes = 64 * 1024 * 1024;

const boost::json::object *successfulReply(int status, const QByteArray &body, boost::json::value &holder)
{
    // A non-200 status and a body over kMaxReplyBytes are both refused before any parsing, so an
    // oversized body is never parsed.
    if (status != 200 || body.size() > kMaxReplyBytes)
        return nullptr;
    // The returned pointer points into `holder`, so the caller's `holder` must outlive every use
    // of it; callers catch whatever the parse throws.
    holder = json::parse(body);
    if (!holder.is_object())
        return nullptr;
    const boost::json::object &o = holder.get_object();
    const boost::json::value *success = o.if_contains("success");
    // Only a boolean true passes; a missing key, a string "true" or the number 1 all make the
    // reply count as failed.
    if (!success || !success->is_bool() || !success->get_bool())
        return nullptr;
    return &o;
}

} // namespace

namespace {

// The first form's reply: none when the reply is not one.
std::optional<QList<RemoteLesson>> wholeCatalogue(int status, const QByteArray &body)
{
    try {
        boost::json::value holder;
        const boost::json::object *o = successfulReply(status, body, holder);
        if (!o)
            return std::nullopt;
        const boost::json::value *lessons = o->if_contains("lessons");
        if (!lessons || !lessons->is_array())
            return std::nullopt;
        QList<RemoteLesson> result;
        result.reserve(qsizetype(lessons->get_array().size()));
        // Every array element goes through RemoteLesson::fromJson; nothing is filtered here, so
        // the list keeps the server's order and count.
        for (const boost::json::value &entry : lessons->get_array())
            result.append(RemoteLesson::fromJson(entry));
        return result;
    } catch (const std::exception &e) {
        // A throw from parsing or from fromJson ends the same way as a reply of the wrong shape:
        // nullopt.
        qDebug().noquote() << "Unreadable catalogue reply:" << e.what();
        return std::nullopt;
    }
}

} // namespace

QList<RemoteLesson> LessonDiscoveryService::readCatalogue(int status, const QByteArray &body)
{
    // Failure and an empty catalogue both come out as an empty list, so callers cannot tell them
    // apart.
    return wholeCatalogue(status, body).value_or(QList<RemoteLesson>());
}

std::optional<LessonDiscoveryService::CataloguePage> LessonDiscoveryService::readCataloguePage(int status,
                                                                                               const QByteArray &body)
{
    try {
        boost::json::value holder;
        const boost::json::object *o = successfulReply(status, body, holder);
        if (!o)
            return std::nullopt;
        // A paged reply lists its entries under "items", a whole catalogue under "lessons", so a
        // whole-catalogue reply yields nullopt here; getPublicPage relies on that to recognise the
        // first protocol.
        const boost::json::value *items = o->if_contains("items");
        if (!items || !items->is_array())
            return std::nullopt;
        CataloguePage page;
        page.lessons.reserve(qsizetype(items->get_array().size()));
        for (const boost::json::value &entry : items->get_array())
            page.lessons.append(RemoteLesson::fromJson(entry));
        // A missing or non-string "next" leaves `next` empty, which marks the last page.
        if (const boost::json::value *next = o->if_contains("next"); next && next->is_string())
            page.next = json::toQString(next->get_string());
        // Without an integer "total", the count of this page stands in: a page of 30 items with no
        // total reports 30.
        if (const boost::json::value *total = o->if_contains("total"); total && total->is_int64())
            page.total = total->get_int64();
        else
            page.total = page.lessons.size();
        return page;
    } catch (const std::exception &e) {
        qDebug().noquote() << "Unreadable catalogue page:" << e.what();
        return std::nullopt;
    }
}

bool LessonDiscoveryService::matchesSearch(const RemoteLesson &lesson, const QString &search)
{
    const QString author = lesson.authorName.toCaseFolded();
    const QString description = lesson.shortDescription.toCaseFolded();
    // Splitting on spaces and skipping empty parts turns "Ann  French" into two words; an empty or
    // all-space search gives none, and all_of over none is true, so every lesson matches.
    const QStringList words = search.toCaseFolded().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return std::all_of(words.cbegin(), words.cend(), [&](const QString &word) {
        // Each word is a substring test and may sit in either field: "fren" matches a description
        // holding "French".
        return author.contains(word) || description.contains(word);
    });
}

std::optional<RemoteLesson> LessonDiscoveryService::readPrivate(int status, const QByteArray &body)
{
    try {
        boost::json::value holder;
        const boost::json::object *o = successfulReply(status, body, holder);
        if (!o)
            return std::nullopt;
        const boost::json::value *lesson = o->if_contains("lesson");
        if (!lesson)
            return std::nullopt;
        RemoteLesson entry = RemoteLesson::fromJson(*lesson);
        // An absent or null "directoryType" keeps whatever fromJson set; any other non-string
        // value refuses the whole reply.
        if (const boost::json::value *type = o->if_contains("directoryType"); type && !type->is_null()) {
            if (!type->is_string())
                return std::nullopt;
            entry.directoryType = json::toQString(type->get_string());
        }
        return entry;
    } catch (const std::exception &e) {
        qDebug().noquote() << "Unreadable private lesson reply:" << e.what();
        return std::nullopt;
    }
}

void LessonDiscoveryService::getPublicLessons(const QString &language, QObject *context, ListHandler handler)
{
    m_client.getCatalogue(language, context, [handler = std::move(handler)](const ExchangeClient::Reply &reply) {
        handler(readCatalogue(reply.status, reply.body));
    });
}

void LessonDiscoveryService::getPublicPage(const QString &language, const QString &search, const QString &cursor,
                                           QObject *context, PageHandler handler)
{
    // Filters a whole list locally and counts only the matches as the total; `next` stays empty,
    // so the result is a single, last page.
    const auto searched = [search](const QList<RemoteLesson> &lessons) {
        CataloguePage page;
        for (const RemoteLesson &lesson : lessons)
            if (matchesSearch(lesson, search))
                page.lessons.append(lesson);
        page.total = page.lessons.size();
        return page;
    };
    if (!m_client.cataloguePages()) {
        // With a non-paging server there is only one page, so any cursor asks past the end and
        // gets an empty page.
        if (!cursor.isEmpty()) {
            handler({});
            return;
        }
        m_client.getCatalogue(language, context, [handler, searched](const ExchangeClient::Reply &reply) {
            handler(searched(readCatalogue(reply.status, reply.body)));
        });
        return;
    }
    // The client is captured by address, so it must outlive the callback.
    ExchangeClient *client = &m_client;
    m_client.getCataloguePage(language, search, kPageSize, cursor, context,
                              [client, handler, searched](const ExchangeClient::Reply &reply) {
        // A paged reply is passed on as it is: the server has already applied the search.
        if (std::optional<CataloguePage> page = readCataloguePage(reply.status, reply.body)) {
            handler(std::move(*page));
            return;
        }
        // A server of the first protocol ignored the paging and sent the whole catalogue.
        const std::optional<QList<RemoteLesson>> whole = wholeCatalogue(reply.status, reply.body);
        // Only a reply that parses as a whole catalogue switches the client to the first form; a
        // failed reply leaves the setting alone and yields an empty page.
        if (whole)
            client->setCataloguePages(false);
        handler(searched(whole.value_or(QList<RemoteLesson>())));
    });
}

void LessonDiscoveryService::getPrivateLesson(const QString &code, QObject *context, EntryHandler handler)
{
    m_client.getPrivateLesson(code, context, [handler = std::move(handler)](const ExchangeClient::Reply &reply) {
        handler(readPrivate(reply.status, reply.body));
    });
}
