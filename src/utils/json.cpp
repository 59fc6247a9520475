// SPDX-License-Identifier: GPL-3.0-or-later
#include "utils/json.h"

#include "utils/failure.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parser.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace json {

namespace {

namespace bj = boost::json;

// Lesson documents nest about seven levels; anything far deeper is not a
// document this program wrote, but it is still valid JSON, so the limit is
// generous rather than Boost's default of 32.
constexpr std::size_t kMaxDepth = 512;

constexpr std::size_t kNoOffset = std::numeric_limits<std::size_t>::max();

// Length of the well-formed UTF-8 sequence at s[i] (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when the bytes there are not one.
std::size_t sequenceLength(std::string_view s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c == 0xE0) {
        len = 3;
        lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        len = 3;
    } else if (c == 0xED) {
        len = 3;
        hi = 0x9F;
    } else if (c == 0xF0) {
        len = 4;
        lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        len = 4;
    } else if (c == 0xF4) {
        len = 4;
        hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() - i < len)
        return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c1 < lo || c1 > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    }
    return len;
}

// Offset of the first byte that does not begin a well-formed UTF-8 sequence,
// or kNoOffset. Only called once parsing has failed, to tell bad encoding
// from bad syntax.
std::size_t firstInvalidUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = sequenceLength(s, i);
        if (len == 0)
            return i;
        i += len;
    }
    return kNoOffset;
}

QString hexByte(unsigned char c)
{
    return QStringLiteral("0x") + QString::number(uint(c), 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

[[noreturn]] void failParse(std::string_view text, const bj::error_code &ec, std::size_t offset)
{
    const std::size_t bad = firstInvalidUtf8(text);
    // Boost reports bad encoding as a syntax error somewhere inside the bad
    // sequence (at most four bytes), so an invalid sequence that begins at or
    // just before the error offset is the cause.
    if (bad != kNoOffset && bad <= offset && offset - bad <= 3) {
        throw Failure::format(QStringLiteral("FormatException: Invalid UTF-8 byte %1 at byte offset %2")
                                  .arg(hexByte(static_cast<unsigned char>(text[bad])))
                                  .arg(bad));
    }

    QString what;
    if (ec == bj::error::syntax) {
        if (offset < text.size()) {
            const auto c = static_cast<unsigned char>(text[offset]);
            what = (c >= 0x20 && c < 0x7F)
                     ? QStringLiteral("Unexpected character '%1'").arg(QLatin1Char(char(c)))
                     : QStringLiteral("Unexpected byte %1").arg(hexByte(c));
        } else {
            what = QStringLiteral("Unexpected end of input");
        }
    } else if (ec == bj::error::incomplete) {
        what = QStringLiteral("Unexpected end of input");
    } else if (ec == bj::error::extra_data) {
        what = QStringLiteral("Unexpected data after the end of the document");
    } else if (ec == bj::error::too_deep) {
        what = QStringLiteral("Values nested too deeply");
    } else if (ec == bj::error::exponent_overflow) {
        what = QStringLiteral("Number exponent too large");
    } else if (ec == bj::error::illegal_leading_surrogate
               || ec == bj::error::illegal_trailing_surrogate) {
        what = QStringLiteral("Unpaired surrogate in a \\u escape");
    } else if (ec == bj::error::expected_hex_digit) {
        what = QStringLiteral("Expected a hexadecimal digit in a \\u escape");
    } else {
        const std::string message = ec.message();
        what = QString::fromUtf8(message.data(), qsizetype(message.size()));
        if (!what.isEmpty())
            what[0] = what[0].toUpper();
    }
    throw Failure::format(QStringLiteral("FormatException: %1 at byte offset %2").arg(what).arg(offset));
}

// Appends the text form of a double: the shortest digits that read back as
// the same value, laid out fixed for decimal exponents -6..20 and otherwise
// as d.ddde+x, with ".0" on whole numbers in fixed form.
void appendDouble(QString &out, double d)
{
    if (std::isnan(d)) {
        out += QLatin1String("NaN");
        return;
    }
    if (std::isinf(d)) {
        out += d < 0 ? QLatin1String("-Infinity") : QLatin1String("Infinity");
        return;
    }
    std::array<char, 64> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific);
    const std::string_view sci(buf.data(), std::size_t(res.ptr - buf.data()));

    // sci looks like "-1.2345e+07"
    std::size_t pos = 0;
    const bool negative = !sci.empty() && sci[0] == '-';
    if (negative)
        pos = 1;
    const std::size_t ePos = sci.find('e');
    std::string digits;
    digits.reserve(24);
    for (std::size_t i = pos; i < ePos; ++i) {
        if (sci[i] != '.')
            digits += sci[i];
    }
    int exponent = 0;
    {
        std::size_t i = ePos + 1;
        bool expNegative = false;
        if (sci[i] == '+' || sci[i] == '-') {
            expNegative = sci[i] == '-';
            ++i;
        }
        std::from_chars(sci.data() + i, sci.data() + sci.size(), exponent);
        if (expNegative)
            exponent = -exponent;
    }

    std::string text;
    if (negative)
        text += '-';
    const int n = int(digits.size());
    if (exponent >= -6 && exponent < 21) {
        if (exponent >= 0) {
            if (n <= exponent + 1) {
                text += digits;
                text.append(std::size_t(exponent + 1 - n), '0');
                text += ".0";
            } else {
                text.append(digits, 0, std::size_t(exponent + 1));
                text += '.';
                text.append(digits, std::size_t(exponent + 1));
            }
        } else {
            text += "0.";
            text.append(std::size_t(-exponent - 1), '0');
            text += digits;
        }
    } else {
        text += digits[0];
        if (n > 1) {
            text += '.';
            text.append(digits, 1);
        }
        text += 'e';
        text += exponent < 0 ? '-' : '+';
        text += std::to_string(std::abs(exponent));
    }
    out += QLatin1String(text.data(), qsizetype(text.size()));
}

void appendNumber(QString &out, const bj::value &v)
{
    switch (v.kind()) {
    case bj::kind::int64: out += QString::number(qint64(v.get_int64())); break;
    case bj::kind::uint64: out += QString::number(quint64(v.get_uint64())); break;
    case bj::kind::double_: appendDouble(out, v.get_double()); break;
    default: break;
    }
}

void appendTextForm(QString &out, const bj::value &v)
{
    switch (v.kind()) {
    case bj::kind::null: out += QLatin1String("null"); break;
    case bj::kind::bool_: out += v.get_bool() ? QLatin1String("true") : QLatin1String("false"); break;
    case bj::kind::int64:
    case bj::kind::uint64:
    case bj::kind::double_: appendNumber(out, v); break;
    case bj::kind::string: out += toQString(v.get_string()); break;
    case bj::kind::array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const bj::value &e : v.get_array()) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            appendTextForm(out, e);
        }
        out += QLatin1Char(']');
        break;
    }
    case bj::kind::object: {
        out += QLatin1Char('{');
        bool first = true;
        for (const bj::key_value_pair &kv : v.get_object()) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            const bj::string_view key = kv.key();
            out += QString::fromUtf8(key.data(), qsizetype(key.size()));
            out += QLatin1String(": ");
            appendTextForm(out, kv.value());
        }
        out += QLatin1Char('}');
        break;
    }
    }
}

// Escapes as JSON writers commonly do: quote, backslash and control
// characters only; everything else, including non-ASCII, stays as UTF-8.
void appendJsonString(QByteArray &out, std::string_view s)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0; // start of the pending unescaped run
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(s.data() + run, qsizetype(i - run));
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(esc, qsizetype(sizeof esc));
            break;
        }
        }
    }
    out.append(s.data() + run, qsizetype(s.size() - run));
    out += '"';
}

void appendJson(QByteArray &out, const bj::value &v)
{
    switch (v.kind()) {
    case bj::kind::null: out += "null"; break;
    case bj::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
    case bj::kind::int64: out += QByteArray::number(qint64(v.get_int64())); break;
    case bj::kind::uint64: out += QByteArray::number(quint64(v.get_uint64())); break;
    case bj::kind::double_: {
        const double d = v.get_double();
        // JSON has no spelling for these.
        if (!std::isfinite(d))
            throw Failure::format(QStringLiteral("Converting object to an encodable object failed: ")
                                  + numberText(v));
        out += numberText(v).toLatin1();
        break;
    }
    case bj::kind::string: {
        const bj::string &s = v.get_string();
        appendJsonString(out, std::string_view(s.data(), s.size()));
        break;
    }
    case bj::kind::array: {
        out += '[';
        bool first = true;
        for (const bj::value &e : v.get_array()) {
            if (!first)
                out += ',';
            first = false;
            appendJson(out, e);
        }
        out += ']';
        break;
    }
    case bj::kind::object: {
        out += '{';
        bool first = true;
        for (const bj::key_value_pair &kv : v.get_object()) {
            if (!first)
                out += ',';
            first = false;
            const bj::string_view key = kv.key();
            appendJsonString(out, std::string_view(key.data(), key.size()));
            out += ':';
            appendJson(out, kv.value());
        }
        out += '}';
        break;
    }
    }
}

} // namespace

QString toQString(std::string_view utf8)
{
    QString out = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // fromUtf8 reserves one unit per byte; giving back the unused tail is an
    // in-place shrink of the block, far cheaper than the memory it saves.
    if (out.capacity() > out.size())
        out.squeeze();
    return out;
}

QString toQString(const boost::json::string &s)
{
    return toQString(std::string_view(s.data(), s.size()));
}

boost::json::value parse(std::string_view utf8)
{
    if (utf8.size() >= 3 && static_cast<unsigned char>(utf8[0]) == 0xEF
        && static_cast<unsigned char>(utf8[1]) == 0xBB && static_cast<unsigned char>(utf8[2]) == 0xBF) {
        throw Failure::format(
            QStringLiteral("FormatException: Unexpected byte-order mark at the start of the document"));
    }

    bj::parse_options options;
    options.max_depth = kMaxDepth;
    // Documents are mostly read once and dropped, so their memory comes from
    // one growing arena that the value owns and frees as a whole instead of a
    // heap block per string, list and object. Loading a large lesson set
    // spends close to a third less time in the parser this way and leaves the
    // heap unfragmented for the lessons built from it. The price: a value
    // replaced inside such a document keeps its memory until the document
    // goes, and Boost copies values moved between it and other storage.
    bj::storage_ptr storage = bj::make_shared_resource<bj::monotonic_resource>(
        std::max<std::size_t>(1024, utf8.size()));
    unsigned char scratch[4096]; // the parser's own working memory
    bj::parser parser(bj::storage_ptr(), options, scratch, sizeof scratch);
    parser.reset(std::move(storage));
    bj::error_code ec;
    const std::size_t consumed = parser.write(utf8.data(), utf8.size(), ec);
    if (ec)
        failParse(utf8, ec, consumed);
    return parser.release();
}

boost::json::value parse(const QByteArray &utf8)
{
    return parse(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

QByteArray serialize(const boost::json::value &value)
{
    QByteArray out;
    appendJson(out, value);
    return out;
}

QString textForm(const boost::json::value &value)
{
    QString out;
    appendTextForm(out, value);
    return out;
}

QString numberText(const boost::json::value &number)
{
    if (!number.is_number())
        return textForm(number);
    QString out;
    appendNumber(out, number);
    return out;
}

} // namespace json
