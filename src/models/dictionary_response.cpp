// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/dictionary_response.h"

#include "utils/failure.h"
#include "utils/json.h"

#include <boost/json/value.hpp>
#include <limits>

namespace {

// A reply larger than this is not read: a real one is a few kilobytes.
constexpr int kMaxListItems = 1000;

// Builds the message "Unreadable dictionary reply: <where> is not <expected>" and throws it as a
// Failure of kind Format. It never returns, so callers that end in it need no return value.
[[noreturn]] void refuse(const QString &where, const char *expected)
{
    throw Failure(QStringLiteral("Unreadable dictionary reply: ") + where + QStringLiteral(" is not ")
                      + QLatin1String(expected),
                  Failure::Kind::Format);
}

const boost::json::object &objectAt(const boost::json::value &value, const QString &where)
{
    if (!value.is_object())
        refuse(where, "an object");
    return value.get_object();
}

// The value under `key`, or nullptr when it is absent or null.
const boost::json::value *member(const boost::json::object &o, const char *key)
{
    const boost::json::value *v = o.if_contains(key);
    // A null member is reported as absent, so "pos": null reads the same as a missing "pos" and
    // takes the field's default instead of failing the type check.
    return v && !v->is_null() ? v : nullptr;
}

QString keyPath(const QString &where, const char *key)
{
    return where + QLatin1Char('.') + QLatin1String(key);
}

// Absent or null gives nullopt, a string gives its text, and anything else throws with the
// member's path, e.g. "reply.def[0].pos is not a text".
std::optional<QString> optionalText(const boost::json::object &o, const char *key, const QString &where)
{
    const boost::json::value *v = member(o, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        refuse(keyPath(where, key), "a text");
    return json::toQString(v->get_string());
}

QString requiredText(const boost::json::object &o, const char *key, const QString &where)
{
    // Only a wrong type fails here: an absent or null key gives an empty string, so the "required"
    // part is only that the field is never nullopt.
    return optionalText(o, key, where).value_or(QString());
}

std::optional<qint64> optionalInteger(const boost::json::object &o, const char *key, const QString &where)
{
    const boost::json::value *v = member(o, key);
    if (!v)
        return std::nullopt;
    if (v->is_int64())
        return v->get_int64();
    // Integers that do not fit in qint64 are refused along with every non-integer kind. A JSON 2.0
    // is stored as a double, so it fails here even though its value is whole.
    if (v->is_uint64() && v->get_uint64() <= quint64(std::numeric_limits<qint64>::max()))
        return qint64(v->get_uint64());
    refuse(keyPath(where, key), "an integer");
}

template <typename Item>
QList<Item> list(const boost::json::object &o, const char *key, const QString &where)
{
    QList<Item> items;
    const boost::json::value *v = member(o, key);
    if (!v)
        return items;
    // The path is built only after the absence check, so absent keys cost no string work.
    const QString path = keyPath(where, key);
    if (!v->is_array())
        refuse(path, "a list");
    const boost::json::array &array = v->get_array();
    // The length is checked before reserve, so an oversized list is refused without allocating for
    // it. For example, 1001 elements fail and 1000 are read.
    if (array.size() > size_t(kMaxListItems))
        refuse(path, "a list of a sensible length");
    items.reserve(qsizetype(array.size()));
    for (size_t i = 0; i < array.size(); ++i)
        items.append(Item::fromJson(array[i], path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']')));
    return items;
}

} // namespace

Synonym Synonym::fromJson(const boost::json::value &value, const QString &where)
{
    const boost::json::object &o = objectAt(value, where);
    Synonym s;
    s.text = requiredText(o, "text", where);
    s.pos = optionalText(o, "pos", where);
    s.ts = optionalText(o, "ts", where);
    s.fr = optionalInteger(o, "fr", where);
    return s;
}

Meaning Meaning::fromJson(const boost::json::value &value, const QString &where)
{
    const boost::json::object &o = objectAt(value, where);
    return Meaning{requiredText(o, "text", where)};
}

Translation Translation::fromJson(const boost::json::value &value, const QString &where)
{
    const boost::json::object &o = objectAt(value, where);
    Translation t;
    t.text = requiredText(o, "text", where);
    t.ts = optionalText(o, "ts", where);
    t.pos = optionalText(o, "pos", where);
    t.fr = optionalInteger(o, "fr", where);
    t.syn = list<Synonym>(o, "syn", where);
    t.mean = list<Meaning>(o, "mean", where);
    return t;
}

Definition Definition::fromJson(const boost::json::value &value, const QString &where)
{
    const boost::json::object &o = objectAt(value, where);
    Definition d;
    d.text = requiredText(o, "text", where);
    d.pos = optionalText(o, "pos", where);
    d.gen = optionalText(o, "gen", where);
    d.anm = optionalText(o, "anm", where);
    d.tr = list<Translation>(o, "tr", where);
    return d;
}

DictionaryResponse DictionaryResponse::fromJson(const boost::json::value &value)
{
    // The top-level object is described as "the reply" in the message, while member paths below
    // start from the shorter "reply" given to list.
    const boost::json::object &o = objectAt(value, QStringLiteral("the reply"));
    DictionaryResponse r;
    r.def = list<Definition>(o, "def", QStringLiteral("reply"));
    return r;
}

DictionaryResponse DictionaryResponse::fromJson(const QByteArray &utf8)
{
    return fromJson(json::parse(utf8));
}
