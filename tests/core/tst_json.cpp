// SPDX-License-Identifier: GPL-3.0-or-later
#include "utils/failure.h"
#include "utils/json.h"

#include <QTest>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace bj = boost::json;

// The json helpers are tested here: parse turns bytes into a Boost.JSON value or throws a Format
// Failure with a byte offset, textForm and numberText render values for display, and serialize
// writes compact JSON.
class TestJson : public QObject
{
    Q_OBJECT

private slots:
    void parseKeepsOrderAndNumberKinds();
    void parseRejects_data();
    void parseRejects();
    void textForm_data();
    void textForm();
    void serializeIsCompactAndReadsBack_data();
    void serializeIsCompactAndReadsBack();
};

void TestJson::parseKeepsOrderAndNumberKinds()
{
    // The keys are deliberately unsorted, and the document mixes integer, fraction, exponent,
    // unsigned and non-ASCII values.
    const bj::value v = json::parse(QByteArray(
        R"({"z": 2, "a": 2.0, "m": 1e2, "big": 9223372036854775808, "neg": -3, "t": "Привет 🙂"})"));
    const bj::object &o = v.as_object();
    QStringList keys;
    for (const auto &kv : o)
        keys << QString::fromUtf8(kv.key().data(), qsizetype(kv.key().size()));
    // Keys come back in document order, not sorted, so later writing can keep the original order.
    QCOMPARE(keys, QStringList({"z", "a", "m", "big", "neg", "t"}));
    // Only a literal without fraction or exponent is an integer: 2.0 and 1e2 stay doubles. 2^63
    // does not fit int64, so it becomes uint64.
    QVERIFY(o.at("z").is_int64());
    QVERIFY(o.at("a").is_double());
    QVERIFY(o.at("m").is_double());
    QVERIFY(o.at("big").is_uint64());
    QCOMPARE(o.at("neg").as_int64(), -3);
    // toQString must decode multi-byte UTF-8, including the four-byte emoji.
    QCOMPARE(json::toQString(o.at("t").as_string()), QStringLiteral("Привет 🙂"));
}

void TestJson::parseRejects_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    // Offsets are zero-based byte positions. In ["a\xFF"], the bytes are [ at 0, the quote at 1, a
    // at 2 and 0xFF at 3.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}")
        << "FormatException: Unexpected byte-order mark at the start of the document";
    QTest::newRow("invalid byte in text") << QByteArray("[\"a\xFF" "b\"]")
        << "FormatException: Invalid UTF-8 byte 0xFF at byte offset 3";
    // A cut-off sequence is reported at its lead byte 0xE2, offset 3, not at the byte where it
    // stops.
    QTest::newRow("truncated sequence in key") << QByteArray("{\"k\xE2\x82\":1}")
        << "FormatException: Invalid UTF-8 byte 0xE2 at byte offset 3";
    // Overlong and surrogate encodings are rejected at their first byte, although that byte alone
    // could start a valid sequence.
    QTest::newRow("overlong form") << QByteArray("[\"\xC0\xAF\"]")
        << "FormatException: Invalid UTF-8 byte 0xC0 at byte offset 2";
    QTest::newRow("encoded surrogate") << QByteArray("[\"\xED\xA0\x80\"]")
        << "FormatException: Invalid UTF-8 byte 0xED at byte offset 2";
    QTest::newRow("invalid byte outside text") << QByteArray("[1,\xFF]")
        << "FormatException: Invalid UTF-8 byte 0xFF at byte offset 3";
    QTest::newRow("trailing comma") << QByteArray(R"({"a":1,})")
        << "FormatException: Unexpected character '}' at byte offset 7";
    QTest::newRow("missing comma") << QByteArray("[1 2]")
        << "FormatException: Unexpected character '2' at byte offset 3";
    QTest::newRow("single quotes") << QByteArray("{'a':1}")
        << "FormatException: Unexpected character ''' at byte offset 1";
    // A raw tab inside a string is refused, and it is reported as a byte value, not as a quoted
    // character.
    QTest::newRow("control character in text") << QByteArray("[\"a\tb\"]")
        << "FormatException: Unexpected byte 0x09 at byte offset 3";
    QTest::newRow("cut off") << QByteArray(R"({"a":)")
        << "FormatException: Unexpected end of input at byte offset 5";
    QTest::newRow("empty") << QByteArray()
        << "FormatException: Unexpected end of input at byte offset 0";
    // After the object, the space at offset 2 is skipped, so the extra data is reported where [
    // begins, at 3.
    QTest::newRow("second document") << QByteArray("{} []")
        << "FormatException: Unexpected data after the end of the document at byte offset 3";
    // Valid UTF-8 after a syntax error must not be blamed on the encoding, and
    // bad UTF-8 after the first syntax error is not what stops the reader.
    QTest::newRow("syntax error before bad byte") << QByteArray("[1;\"\xFF\"]")
        << "FormatException: Unexpected character ';' at byte offset 2";
}

void TestJson::parseRejects()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    try {
        json::parse(bytes);
        // Reaching this line means parse accepted invalid input, which fails the row.
        QFAIL("parsed");
    } catch (const Failure &failure) {
        QCOMPARE(failure.kind(), Failure::Kind::Format);
        QCOMPARE(failure.toString(), message);
    }
}

void TestJson::textForm_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("text");

    // The text form leaves keys and strings unquoted, separates items with ", " and puts ": "
    // after keys.
    QTest::newRow("object with nested values")
        << QByteArray(R"({"b":"two words","a":[1,null,true,{"c":false}],"e":{}})")
        << "{b: two words, a: [1, null, true, {c: false}], e: {}}";
    QTest::newRow("empty list") << QByteArray("[]") << "[]";
    QTest::newRow("text is unquoted") << QByteArray(R"("say \"hi\"")") << "say \"hi\"";
    QTest::newRow("integer") << QByteArray("-42") << "-42";
    QTest::newRow("big unsigned integer") << QByteArray("18446744073709551615") << "18446744073709551615";
    // Whole doubles keep ".0", so 2.0 stays distinguishable from the integer 2, and -0.0 keeps its
    // sign.
    QTest::newRow("whole fraction") << QByteArray("2.0") << "2.0";
    QTest::newRow("negative zero") << QByteArray("-0.0") << "-0.0";
    QTest::newRow("fraction") << QByteArray("2.5") << "2.5";
    // Digits are the shortest that read back to the same double: 0.1, not its full binary
    // expansion.
    QTest::newRow("shortest digits") << QByteArray("0.1") << "0.1";
    QTest::newRow("long fraction") << QByteArray("123456.789012") << "123456.789012";
    // Fixed notation holds up to 1e20, and 1.5e21 switches to an exponent with an explicit plus
    // sign. On the small side, 0.000001 is fixed but 1e-7 is not.
    QTest::newRow("exponent, whole") << QByteArray("1e2") << "100.0";
    QTest::newRow("large whole stays fixed") << QByteArray("1e20") << "100000000000000000000.0";
    QTest::newRow("very large uses exponent") << QByteArray("1.5e21") << "1.5e+21";
    QTest::newRow("small stays fixed") << QByteArray("0.000001") << "0.000001";
    QTest::newRow("very small uses exponent") << QByteArray("1e-7") << "1e-7";
    QTest::newRow("very small with digits") << QByteArray("-2.5e-10") << "-2.5e-10";
}

void TestJson::textForm()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, text);
    const bj::value value = json::parse(document);
    QCOMPARE(json::textForm(value), text);
    // numberText applies only to numbers and must agree exactly with textForm for them.
    if (value.is_number())
        QCOMPARE(json::numberText(value), text);
}

void TestJson::serializeIsCompactAndReadsBack_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("compact");

    // Serializing drops all white space but keeps the parsed key order and the ".0" of whole
    // doubles.
    QTest::newRow("white space removed, order kept")
        << QByteArray("{ \"b\" : [ 1 , 2.0 , -0.5 ] ,\n \"a\" : { } , \"n\" : null , \"t\" : true }")
        << QByteArray(R"({"b":[1,2.0,-0.5],"a":{},"n":null,"t":true})");
    QTest::newRow("non-ASCII stays UTF-8")
        << QByteArray("[\"\\u041f\\u0440\\u0438\\u0432\\u0435\\u0442 \\ud83d\\ude42\"]")
        << QByteArray("[\"Привет 🙂\"]");
    // Only the quote, the backslash and control characters below 0x20 are escaped. \/ comes back
    // as a plain slash, DEL (0x7f) is written raw, and \b \f \n \r \t keep their short forms.
    QTest::newRow("only quote, backslash and control characters escaped")
        << QByteArray(R"(["q\" b\\ s\/ <tag> \u0001\u001f\u007f\b\f\n\r\t"])")
        << QByteArray("[\"q\\\" b\\\\ s/ <tag> \\u0001\\u001f\x7f\\b\\f\\n\\r\\t\"]");
    QTest::newRow("escaped key") << QByteArray(R"({"a\"b":1})") << QByteArray(R"({"a\"b":1})");
    // The uint64 maximum and int64 minimum stay exact, and the double 1e300 is written with an
    // explicit plus sign.
    QTest::newRow("large numbers")
        << QByteArray("[18446744073709551615,-9223372036854775808,1e300]")
        << QByteArray("[18446744073709551615,-9223372036854775808,1e+300]");
}

void TestJson::serializeIsCompactAndReadsBack()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, compact);
    const bj::value value = json::parse(document);
    const QByteArray written = json::serialize(value);
    QCOMPARE(written, compact);
    // Reading the written bytes must give an equal value, so nothing is lost between parse and
    // serialize.
    QCOMPARE(json::parse(written), value);
}

// GUI-less main, since only JSON values are handled.
QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
