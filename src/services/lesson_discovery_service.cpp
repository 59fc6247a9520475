#include "services/lesson_discovery_service.h"

#include "services/exchange_client.h"
#include "utils/json.h"

#include <QDebug>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <exception>

namespace {

// A catalogue reply is a few kilobytes per entry; anything far larger is not one.
constexpr qsizetype kMaxReplyBytes = 64 * 1024 * 1024;

const boost::json::object *successfulReply(int status, const QByteArray &body, boost::json::value &holder)
{
    if (status != 200 || body.size() > kMaxReplyBytes)
        return nullptr;
    holder = json::parse(body);
    if (!holder.is_object())
        return nullptr;
    const boost::json::object &o = holder.get_object();
    const boost::json::value *success = o.if_contains("success");
    if (!success || !success->is_bool() || !success->get_bool())
        return nullptr;
    return &o;
}

} // namespace

QList<RemoteLesson> LessonDiscoveryService::readCatalogue(int status, const QByteArray &body)
{
    try {
        boost::json::value holder;
        const boost::json::object *o = successfulReply(status, body, holder);
        if (!o)
            return {};
        const boost::json::value *lessons = o->if_contains("lessons");
        if (!lessons || !lessons->is_array())
            return {};
        QList<RemoteLesson> result;
        result.reserve(qsizetype(lessons->get_array().size()));
        for (const boost::json::value &entry : lessons->get_array())
            result.append(RemoteLesson::fromJson(entry));
        return result;
    } catch (const std::exception &e) {
        qDebug().noquote() << "Unreadable catalogue reply:" << e.what();
        return {};
    }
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

void LessonDiscoveryService::getPrivateLesson(const QString &code, QObject *context, EntryHandler handler)
{
    m_client.getPrivateLesson(code, context, [handler = std::move(handler)](const ExchangeClient::Reply &reply) {
        handler(readPrivate(reply.status, reply.body));
    });
}
