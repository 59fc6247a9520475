// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/remote_lesson.h"

#include "utils/json.h"

#include <QUrl>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <stdexcept>

namespace {

QString requiredText(const boost::json::object &o, const char *key)
{
    // A missing key and a value of any other type, null included, both throw and name the key, so
    // an entry yields every required text or no entry at all.
    const boost::json::value *v = o.if_contains(key);
    if (!v || !v->is_string())
        throw std::runtime_error(std::string("catalogue entry without a text '") + key + "'");
    return json::toQString(v->get_string());
}

std::optional<QString> optionalText(const boost::json::object &o, const char *key)
{
    // Absent and null both mean none; any type other than those two and a string throws.
    const boost::json::value *v = o.if_contains(key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        throw std::runtime_error(std::string("catalogue entry whose '") + key + "' is not a text");
    return json::toQString(v->get_string());
}

QString segment(const QString &part)
{
    // Every byte outside letters, digits, '-', '.', '_' and '~' is percent-encoded, so a '/' stays
    // inside one segment: "a b/c" becomes "a%20b%2Fc".
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

} // namespace

RemoteLesson RemoteLesson::fromJson(const boost::json::value &value)
{
    if (!value.is_object())
        throw std::runtime_error("catalogue entry that is not an object");
    const boost::json::object &o = value.get_object();
    RemoteLesson l;
    l.code = requiredText(o, "code");
    l.authorName = requiredText(o, "authorName");
    l.email = requiredText(o, "email");
    l.website = requiredText(o, "website");
    l.language = requiredText(o, "language");
    l.shortDescription = requiredText(o, "shortDescription");
    l.photoBase64 = optionalText(o, "photoBase64");
    l.photoUrl = optionalText(o, "photoUrl");
    // Absent or null keeps the default "public".
    if (auto type = optionalText(o, "directoryType"))
        l.directoryType = *type;
    return l;
}

QString RemoteLesson::packagePath() const
{
    QString path = QStringLiteral("lessonsets/") + segment(directoryType) + QLatin1Char('/');
    // The folder test uses the raw value: language "de" and code "x1" give
    // lessonsets/public/de/x1.lessonsets.zip, while "private" gives
    // lessonsets/private/x1.lessonsets.zip.
    if (directoryType == QLatin1String("public") || directoryType == QLatin1String("unapproved"))
        path += segment(language) + QLatin1Char('/');
    return path + segment(code) + QStringLiteral(".lessonsets.zip");
}
