// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopback_http_server.h"
#include "models/dictionary_response.h"
#include "services/dictionary_service.h"
#include "utils/failure.h"

#include <QTest>
#include <QUrlQuery>
#include <optional>

// The reply model read strictly, and the request as it reaches a real HTTP
// server on loopback.
class TestDictionary : public QObject
{
    Q_OBJECT
private slots:
    void readableReplies_data();
    void readableReplies();
    void unreadableReplies_data();
    void unreadableReplies();
    void fullReply();
    void queryValuesArriveIntact_data();
    void queryValuesArriveIntact();
    void outcomes_data();
    void outcomes();
    void refusedConnection();
    void closedAskerIsNotCalled();
    void baseAddress();

private:
    static std::optional<DictionaryService::Outcome> lookUp(DictionaryService &service, const QString &text);
};

// Runs one lookup with key "k" and pair "ru-en", then spins the event loop for up to 20 s. On a
// timeout it returns an empty optional, so each caller's `QVERIFY(outcome)` fails instead of
// hanging.
std::optional<DictionaryService::Outcome> TestDictionary::lookUp(DictionaryService &service, const QString &text)
{
    std::optional<DictionaryService::Outcome> result;
    // The stack object is the context handed to `lookupWord`. `closedAskerIsNotCalled` shows that
    // deleting the context stops the callback, so it must outlive the wait below.
    QObject context;
    service.lookupWord("k", text, "ru-en", &context, [&](const DictionaryService::Outcome &o) { result = o; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 20000))
        qWarning("no answer within 20 s");
    return result;
}

// Missing, null or empty `def` reads as zero definitions. A null in any field reads as absent.
// Unknown keys are ignored. `fr` accepts an integer or null.
void TestDictionary::readableReplies_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("definitions");
    QTest::addColumn<QString>("firstText");

    QTest::newRow("empty object") << QByteArray("{}") << 0 << QString();
    QTest::newRow("null def") << QByteArray(R"({"def":null})") << 0 << QString();
    QTest::newRow("empty def") << QByteArray(R"({"head":{},"def":[]})") << 0 << QString();
    QTest::newRow("definition without keys") << QByteArray(R"({"def":[{}]})") << 1 << QString();
    // Nulls in every field still yield one definition whose text is empty.
    QTest::newRow("nulls everywhere") << QByteArray(R"({"def":[{"text":null,"pos":null,"gen":null,"anm":null,"tr":null}]})")
                                      << 1 << QString();
    QTest::newRow("unknown keys ignored") << QByteArray(R"({"x":[1],"def":[{"text":"a","y":{},"tr":[{"z":true}]}]})")
                                          << 1 << "a";
    QTest::newRow("fr integer") << QByteArray(R"({"def":[{"text":"b","tr":[{"text":"t","fr":10,"syn":[{"fr":1}]}]}]})")
                                << 1 << "b";
    QTest::newRow("fr null") << QByteArray(R"({"def":[{"text":"c","tr":[{"fr":null}]}]})") << 1 << "c";
}

void TestDictionary::readableReplies()
{
    QFETCH(QByteArray, json);
    QFETCH(int, definitions);
    QFETCH(QString, firstText);
    const DictionaryResponse r = DictionaryResponse::fromJson(json);
    QCOMPARE(r.def.size(), definitions);
    // The text is compared only when a definition exists, because the empty rows carry a null
    // `firstText`.
    if (definitions > 0)
        QCOMPARE(r.def.first().text, firstText);
}

// Each message names the path to the first offending value, with list indices, after the fixed
// "Unreadable dictionary reply: " prefix.
void TestDictionary::unreadableReplies_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");

    QTest::newRow("not an object") << QByteArray("[]") << "Unreadable dictionary reply: the reply is not an object";
    QTest::newRow("def as object") << QByteArray(R"({"def":{}})") << "Unreadable dictionary reply: reply.def is not a list";
    QTest::newRow("definition as text") << QByteArray(R"({"def":["a"]})")
                                        << "Unreadable dictionary reply: reply.def[0] is not an object";
    QTest::newRow("text as number") << QByteArray(R"({"def":[{"text":1}]})")
                                    << "Unreadable dictionary reply: reply.def[0].text is not a text";
    QTest::newRow("gen as list") << QByteArray(R"({"def":[{"gen":[]}]})")
                                 << "Unreadable dictionary reply: reply.def[0].gen is not a text";
    QTest::newRow("anm as bool") << QByteArray(R"({"def":[{"anm":true}]})")
                                 << "Unreadable dictionary reply: reply.def[0].anm is not a text";
    QTest::newRow("fr as text") << QByteArray(R"({"def":[{"tr":[{"text":"t","fr":"10"}]}]})")
                                << "Unreadable dictionary reply: reply.def[0].tr[0].fr is not an integer";
    // 2.0 is refused even though it is whole, so `fr` must be written as an integer.
    QTest::newRow("fr as fraction") << QByteArray(R"({"def":[{"tr":[{"fr":2.0}]}]})")
                                    << "Unreadable dictionary reply: reply.def[0].tr[0].fr is not an integer";
    // The leading empty translation `{}` is accepted, so the path reports `tr[1]`: indices count
    // positions in the list.
    QTest::newRow("synonym fr as text") << QByteArray(R"({"def":[{"tr":[{},{"syn":[{"fr":"1"}]}]}]})")
                                        << "Unreadable dictionary reply: reply.def[0].tr[1].syn[0].fr is not an integer";
    QTest::newRow("synonym ts as number") << QByteArray(R"({"def":[{"tr":[{"syn":[{"ts":1}]}]}]})")
                                          << "Unreadable dictionary reply: reply.def[0].tr[0].syn[0].ts is not a text";
    QTest::newRow("meaning text as object") << QByteArray(R"({"def":[{"tr":[{"mean":[{"text":{}}]}]}]})")
                                            << "Unreadable dictionary reply: reply.def[0].tr[0].mean[0].text is not a text";
    // A list field given as text is reported as "not a list", distinct from the "not a text"
    // wording used for scalar fields.
    QTest::newRow("mean as text") << QByteArray(R"({"def":[{"tr":[{"mean":"m"}]}]})")
                                  << "Unreadable dictionary reply: reply.def[0].tr[0].mean is not a list";
    QTest::newRow("translation pos as number") << QByteArray(R"({"def":[{"tr":[{"pos":3}]}]})")
                                               << "Unreadable dictionary reply: reply.def[0].tr[0].pos is not a text";
}

// `fromJson` must throw `Failure` for these inputs. If it returns normally, `QFAIL` ends the row.
void TestDictionary::unreadableReplies()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    try {
        DictionaryResponse::fromJson(json);
        QFAIL("read an unreadable reply");
    } catch (const Failure &failure) {
        QCOMPARE(failure.toString(), message);
    }
}

// Cyrillic text and the IPA transcription must survive UTF-8 decoding. Optional fields missing
// from the second translation must read as `nullopt`.
void TestDictionary::fullReply()
{
    const DictionaryResponse r = DictionaryResponse::fromJson(QByteArray(
        R"({"head":{},"def":[{"text":"дом","pos":"noun","gen":"м","anm":"неод","tr":[)"
        R"({"text":"house","ts":"haʊs","pos":"noun","fr":10,"syn":[{"text":"home","pos":"noun","fr":5}],)"
        R"("mean":[{"text":"здание"},{"text":"жилище"}]},{"text":"building"}]}]})"));
    QCOMPARE(r.def.size(), 1);
    const Definition &d = r.def.first();
    QCOMPARE(d.text, QString::fromUtf8("дом"));
    QCOMPARE(d.pos, std::optional<QString>("noun"));
    QCOMPARE(d.gen, std::optional<QString>(QString::fromUtf8("м")));
    QCOMPARE(d.tr.size(), 2);
    QCOMPARE(d.tr[0].ts, std::optional<QString>(QString::fromUtf8("haʊs")));
    QCOMPARE(d.tr[0].fr, std::optional<qint64>(10));
    QCOMPARE(d.tr[0].syn.size(), 1);
    QCOMPARE(d.tr[0].syn[0].text, "home");
    QCOMPARE(d.tr[0].syn[0].fr, std::optional<qint64>(5));
    QCOMPARE(d.tr[0].mean.size(), 2);
    QCOMPARE(d.tr[0].mean[1].text, QString::fromUtf8("жилище"));
    QCOMPARE(d.tr[1].text, "building");
    QVERIFY(!d.tr[1].ts);
    QVERIFY(!d.tr[1].fr);
}

// Each word contains a character that is reserved in query strings, is non-ASCII, or has
// surrounding spaces that must not be trimmed.
void TestDictionary::queryValuesArriveIntact_data()
{
    QTest::addColumn<QString>("word");
    QTest::newRow("ampersand") << "salt & pepper";
    QTest::newRow("number sign") << "C#";
    QTest::newRow("space") << "ice cream";
    QTest::newRow("plus") << "1+1";
    QTest::newRow("equals and question mark") << "a=b?c";
    QTest::newRow("percent") << "100%";
    QTest::newRow("cyrillic") << QString::fromUtf8("ёлка");
    QTest::newRow("untrimmed") << "  дом ";
}

// What the server decodes is exactly the word, key and pair, in that order.
void TestDictionary::queryValuesArriveIntact()
{
    QFETCH(QString, word);
    // The server answers every request with an empty definition list, so only the request itself
    // is under test.
    LoopbackHttpServer server([](const auto &) { return LoopbackHttpServer::response(200, R"({"def":[]})"); });
    // The base URL ends in "dict/", and the API path is expected to follow it (checked below).
    DictionaryService service(QUrl(server.baseUrl() + "dict/"));
    std::optional<DictionaryService::Outcome> result;
    QObject context;
    // The key also holds reserved characters, so it is checked for encoding as well as the word.
    service.lookupWord("key&=+", word, "ru-en", &context, [&](const DictionaryService::Outcome &o) { result = o; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
    QCOMPARE(result->error, QString());
    QCOMPARE(server.requests().size(), 1);
    const LoopbackHttpServer::Request &request = server.requests().first();
    QCOMPARE(request.method, "GET");
    const QByteArray path = request.path;
    QVERIFY2(path.startsWith("/dict/api/v1/dicservice.json/lookup?key="), path.constData());
    QList<QPair<QString, QString>> values;
    // Splitting on raw '&' works only if each value's own '&' was percent-encoded. Unencoded,
    // "salt & pepper" would split into extra pairs and the comparison would fail.
    for (const QByteArray &pair : path.mid(path.indexOf('?') + 1).split('&')) {
        const qsizetype eq = pair.indexOf('=');
        // Decoded as servers decode a query: '+' is a space.
        QByteArray value = pair.mid(eq + 1);
        // '+' becomes a space before percent decoding, so an encoded %2B still decodes to '+'. For
        // example, "1+1" sent with a raw '+' would arrive as "1 1" and fail.
        value.replace('+', ' ');
        values.append({QString::fromUtf8(pair.left(eq)), QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    // The order is part of the check: key, then lang, then text.
    QCOMPARE(values, (QList<QPair<QString, QString>>{{"key", "key&=+"}, {"lang", "ru-en"}, {"text", word}}));
    // The key travels only in the query; no Authorization header is sent.
    QVERIFY(!request.header("Authorization").size());
}

// `decoded` says whether the outcome carries a parsed reply. An error of "*" means any non-empty
// message.
void TestDictionary::outcomes_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<QString>("error");

    QTest::newRow("200") << LoopbackHttpServer::response(200, R"({"def":[]})", "application/json") << true << QString();
    // A non-2xx status gives the fixed message and no reply, even though the body here would
    // parse.
    QTest::newRow("500") << LoopbackHttpServer::response(500, R"({"def":[]})") << false
                         << "Exception: Failed to lookup word";
    QTest::newRow("403") << LoopbackHttpServer::response(403, "bad key") << false << "Exception: Failed to lookup word";
    // The exact wording for a body that is not JSON is left open, so only a non-empty error is
    // required.
    QTest::newRow("not JSON") << LoopbackHttpServer::response(200, "<html>") << false << "*";
    // A top-level list on a 200 is expected to yield a reply with no error, unlike `fromJson`
    // given "[]" directly.
    QTest::newRow("list") << LoopbackHttpServer::response(200, "[1]") << true << QString();
}

void TestDictionary::outcomes()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, decoded);
    QFETCH(QString, error);
    // The canned bytes are written back verbatim for every request, status line included.
    LoopbackHttpServer server([raw](const auto &) { return raw; });
    DictionaryService service{QUrl(server.baseUrl())};
    const auto outcome = lookUp(service, "x");
    QVERIFY(outcome);
    QCOMPARE(outcome->reply.has_value(), decoded);
    if (error == "*")
        QVERIFY(!outcome->error.isEmpty());
    else
        QCOMPARE(outcome->error, error);
}

// The server lives only in the inner block, so the port comes from a listener that is gone before
// the lookup runs. The outcome must carry an error and no reply.
void TestDictionary::refusedConnection()
{
    quint16 port = 0;
    {
        LoopbackHttpServer closed([](const auto &) { return QByteArray(); });
        port = closed.serverPort();
    }
    DictionaryService service(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    const auto outcome = lookUp(service, "x");
    QVERIFY(outcome);
    QVERIFY(!outcome->reply);
    QVERIFY(!outcome->error.isEmpty());
}

void TestDictionary::closedAskerIsNotCalled()
{
    LoopbackHttpServer server([](const auto &) { return LoopbackHttpServer::response(200, "{}"); });
    DictionaryService service{QUrl(server.baseUrl())};
    bool called = false;
    // The context is on the heap so it can be deleted while the request is still in flight.
    auto *context = new QObject;
    service.lookupWord("k", "x", "ru-en", context, [&](const DictionaryService::Outcome &) { called = true; });
    delete context;
    bool finished = false;
    // Connecting after the request starts is enough: the reply can only arrive once
    // `QTRY_VERIFY_WITH_TIMEOUT` spins the event loop.
    connect(&service, &DictionaryService::requestFinished, this, [&] { finished = true; });
    QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
    QVERIFY(!called);
}

// The environment variable overrides the base address. In the fully encoded URL a space in the
// word appears as %20.
void TestDictionary::baseAddress()
{
    qputenv("WORDMERE_DICTIONARY_URL", "http://127.0.0.1:9/x/");
    QCOMPARE(DictionaryService::defaultBaseUrl(), QUrl("http://127.0.0.1:9/x/"));
    DictionaryService service(DictionaryService::defaultBaseUrl());
    QCOMPARE(service.lookupUrl("k", "a b", "ru-en").toString(QUrl::FullyEncoded),
             "http://127.0.0.1:9/x/api/v1/dicservice.json/lookup?key=k&lang=ru-en&text=a%20b");
    // Clearing the variable checks the fallback to the compile-time `WORDMERE_DICTIONARY_URL` and
    // leaves no override behind. A base with no trailing slash still gains "/api/…".
    qunsetenv("WORDMERE_DICTIONARY_URL");
    QCOMPARE(DictionaryService::defaultBaseUrl(), QUrl(WORDMERE_DICTIONARY_URL));
    QCOMPARE(DictionaryService(QUrl("https://d.example")).lookupUrl("k", "w", "en-de").toString(QUrl::FullyEncoded),
             "https://d.example/api/v1/dicservice.json/lookup?key=k&lang=en-de&text=w");
}

QTEST_GUILESS_MAIN(TestDictionary)
#include "tst_dictionary.moc"
