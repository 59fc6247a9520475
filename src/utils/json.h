// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <boost/json/value.hpp>
#include <string_view>

// JSON as the lesson format needs it: key order kept, integers told from
// fractions (2.0 is not an integer), UTF-8 checked.
namespace json {

// Decodes UTF-8 JSON text. A byte-order mark, invalid UTF-8 or malformed JSON
// throws Failure(Kind::Format) with a message that names the problem and the
// byte offset. The result owns its memory as one arena (freed with the value),
// so values moved out of it into other storage are copied.
boost::json::value parse(const QByteArray &utf8);
boost::json::value parse(std::string_view utf8);

// Compact JSON (no added white space), UTF-8. Only quote, backslash and
// control characters are escaped; numbers are written as numberText does. A
// non-finite number, which JSON cannot hold, throws Failure(Kind::Format).
QByteArray serialize(const boost::json::value &value);

// The text form of a decoded value, as logs show it: objects as
// {key: value, key: value}, lists as [a, b], texts without quotes, null as
// "null", integers in decimal, fractions in their shortest form with ".0" for
// whole numbers (2.0 -> "2.0").
QString textForm(const boost::json::value &value);

// A JSON number written as text, as above (5 -> "5", 5.5 -> "5.5", 2.0 -> "2.0").
// Fractions use the shortest digits that read back as the same value, in fixed
// notation for decimal exponents -6 to 20 and as 1.5e+21 / 1e-7 beyond. A
// value that is not a number gives its text form.
QString numberText(const boost::json::value &number);

// A decoded text as a QString, allocated to its exact length: the loaded
// lesson set keeps every text, and a plain QString::fromUtf8 would reserve one
// UTF-16 unit per byte (two to three times the need for Cyrillic or CJK).
QString toQString(const boost::json::string &s);
QString toQString(std::string_view utf8);
inline boost::json::string toJsonString(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return boost::json::string(std::string_view(utf8.constData(), size_t(utf8.size())));
}

} // namespace json
