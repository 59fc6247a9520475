// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/shared_lesson_records.h"

#include "utils/failure.h"
#include "utils/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <algorithm>

SharedLessonRecords::SharedLessonRecords(QString filePath) : m_path(std::move(filePath))
{
    if (m_path.isEmpty())
        m_path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
               + QStringLiteral("/shared_lessons.json");
}

QList<SharedLessonRecord> SharedLessonRecords::load() const
{
    QList<SharedLessonRecord> records;
    QFile file(m_path);
    // A missing or unopenable file gives an empty list rather than a Failure, so a first run with
    // no file yet reads as no records.
    if (!file.open(QIODevice::ReadOnly))
        return records;
    try {
        // Any parse or conversion exception drops every record, even those already read, so load()
        // returns all records or none.
        const boost::json::value doc = json::parse(file.readAll());
        const boost::json::array *list = doc.if_array();
        if (!list)
            return records;
        for (const boost::json::value &entry : *list) {
            const boost::json::object *o = entry.if_object();
            if (!o)
                continue;
            // A missing or non-string field reads as a null QString; for "sharedAt" that parses to
            // an invalid QDateTime.
            const auto text = [o](const char *key) {
                const boost::json::value *v = o->if_contains(key);
                return v && v->is_string() ? json::toQString(v->get_string()) : QString();
            };
            const boost::json::value *isPublic = o->if_contains("isPublic");
            // Only a JSON boolean true makes the record public; a string "true" or a number counts
            // as false.
            SharedLessonRecord record{text("code"), text("locale"),
                                      QDateTime::fromString(text("sharedAt"), Qt::ISODate),
                                      isPublic && isPublic->is_bool() && isPublic->get_bool()};
            if (!record.code.isEmpty())
                records.append(record);
        }
    } catch (const std::exception &) {
        return {};
    }
    // A stable sort keeps the file's order among records with equal times.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto &a, const auto &b) { return a.sharedAt > b.sharedAt; });
    return records;
}

void SharedLessonRecords::add(const SharedLessonRecord &record)
{
    QList<SharedLessonRecord> records = load();
    // The new record goes first whatever its time; load() sorts again on the next read.
    records.prepend(record);
    boost::json::array list;
    for (const SharedLessonRecord &r : records) {
        boost::json::object o;
        o["code"] = json::toJsonString(r.code);
        o["locale"] = json::toJsonString(r.locale);
        // Stored as ISO text in UTC so that load()'s ISODate parse gives back the same instant.
        o["sharedAt"] = json::toJsonString(r.sharedAt.toUTC().toString(Qt::ISODate));
        o["isPublic"] = r.isPublic;
        list.push_back(std::move(o));
    }
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        throw Failure::fileSystem(QStringLiteral("Cannot create the folder of ") + m_path);
    QSaveFile file(m_path);
    const QByteArray bytes = json::serialize(list);
    // QSaveFile replaces the file only on commit(), so a short write or failed commit leaves the
    // previous file intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Failure::fileSystem(QStringLiteral("Cannot write ") + m_path + QStringLiteral(": ") + file.errorString());
}
