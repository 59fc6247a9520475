// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange_server_process.h"
#include "exchange_store.h"
#include "lesson_set_library.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <vector>
#include <httplib.h>

// The catalogue at scale, over the real server on loopback: pages, search,
// photos by address and validators, beside the catalogue every client of the
// first protocol reads.
namespace {

// Encodes a solid 80 by 80 PNG of the given colour as Base64 in Latin-1; the photo test compares
// the served bytes with exactly this string once it is decoded.
QString photoBase64(const QColor &colour)
{
    QImage image(80, 80, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

// Owns the temporary data folder, which goes with this object, together with the records written
// into it, so tests compute expected answers from the same list the server reads.
struct Seeded {
    QTemporaryDir data;
    QList<LessonSetRecord> records;
};

// Public sets written straight into a fresh data folder, each with the package
// file the server wants beside its row.
std::unique_ptr<Seeded> seed(const QList<LessonSetRecord> &records)
{
    auto seeded = std::make_unique<Seeded>();
    seeded->records = records;
    // The rows go in through the store first; the library then derives each set's package path
    // from that store and the same folder.
    ExchangeStore store(seeded->data.path());
    store.open();
    store.insertMany(records);
    LessonSetLibrary library(store, seeded->data.path());
    // The four-byte signature followed by 18 zero bytes, 22 bytes in all, written unchanged as
    // every set's package.
    const QByteArray emptyZip("PK\x05\x06" + QByteArray(18, '\0'));
    for (const LessonSetRecord &r : records) {
        const QString path = library.packagePath(r);
        // A fresh data folder has none of the package folders; without them the open below fails.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed or short write only warns and does not stop the seeding; the rows already
        // stored stay as they are.
        if (!file.open(QIODevice::WriteOnly) || file.write(emptyZip) != emptyZip.size())
            qWarning("cannot write %s", qPrintable(path));
    }
    return seeded;
}

LessonSetRecord record(int i, const QString &language, const QString &author, const QString &description,
                       qint64 createdMs, std::optional<QString> photo = std::nullopt)
{
    LessonSetRecord r;
    // Codes are zero-padded to at least three digits, so i = 7 gives "set007abc" and i = 12
    // "set012abc"; below 1000 they sort as strings in the same order as i.
    r.code = QStringLiteral("set%1abc").arg(i, 3, 10, QLatin1Char('0'));
    // Every set made here is public, so expectedCodes needs no directory check.
    r.directory = QStringLiteral("public");
    r.language = language;
    r.authorName = author;
    r.email = QStringLiteral("author%1@example.org").arg(i);
    r.website = QStringLiteral("https://example.org/%1").arg(i);
    r.shortDescription = description;
    r.photoBase64 = photo;
    r.createdMs = createdMs;
    return r;
}

// 40 sets: three languages, some sharing a millisecond (the order must still
// be total), Greek and accented names for case-insensitive search, and
// descriptions with LIKE's special characters.
QList<LessonSetRecord> catalogueRecords()
{
    const QStringList languages = {QStringLiteral("ru"), QStringLiteral("en"), QStringLiteral("de")};
    const QStringList authors = {QStringLiteral("Ana Autora"), QStringLiteral("ΣΟΦΙΑ Παπαδοπούλου"),
                                 QStringLiteral("Émile Zola"), QStringLiteral("Boris")};
    const QStringList descriptions = {QStringLiteral("Everyday phrases"), QStringLiteral("Numbers 100% covered"),
                                      QStringLiteral("Verbs_of motion"), QStringLiteral("ÉTUDES for beginners")};
    QList<LessonSetRecord> records;
    // Language cycles every 3 sets, author every 4, and description every 16 in runs of four;
    // createdMs rises by one every three sets, so sets 0, 1 and 2 share a millisecond and only the
    // code orders them; photos go to i = 0, 5, …, 35, eight sets.
    for (int i = 0; i < 40; ++i)
        records.append(record(i, languages.at(i % 3), authors.at(i % 4), descriptions.at((i / 4) % 4),
                              1700000000000 + (i / 3), i % 5 == 0 ? std::optional(photoBase64(Qt::darkCyan)) : std::nullopt));
    return records;
}

// What a page walk must yield: the sets of that language whose author or
// description contains every word, ignoring case; newest first, then by code
// descending.
QStringList expectedCodes(const QList<LessonSetRecord> &records, const QString &language, const QString &search)
{
    QList<LessonSetRecord> matching;
    // Empty words are dropped, so an empty search leaves no words and all_of accepts every set.
    const QStringList words = search.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const LessonSetRecord &r : records) {
        // An empty language matches any set, like a request that pagePath sends without lang.
        if (!language.isEmpty() && r.language != language)
            continue;
        const bool all = std::all_of(words.begin(), words.end(), [&](const QString &w) {
            // Each word may match either field on its own, so one word can hit the author and
            // another the description; QString::contains treats % and _ as ordinary characters.
            return r.authorName.contains(w, Qt::CaseInsensitive) || r.shortDescription.contains(w, Qt::CaseInsensitive);
        });
        if (all)
            matching.append(r);
    }
    // Newest first; within one millisecond the code, descending, decides, which makes the order
    // total because codes are unique; sets 0, 1 and 2 come out as set002abc, set001abc, set000abc.
    std::sort(matching.begin(), matching.end(), [](const LessonSetRecord &a, const LessonSetRecord &b) {
        return a.createdMs != b.createdMs ? a.createdMs > b.createdMs : a.code > b.code;
    });
    QStringList codes;
    for (const LessonSetRecord &r : std::as_const(matching))
        codes.append(r.code);
    return codes;
}

// A generated catalogue for comparing searches with a filter over every set:
// Greek, accented, CJK and astral characters, LIKE's and the index's special
// characters, two-letter and three-letter languages, hidden sets, and many
// sets sharing a millisecond, inserted out of their order.
QList<LessonSetRecord> generatedRecords(int count, int first, QRandomGenerator &random)
{
    const QStringList languages = {QStringLiteral("en"), QStringLiteral("eng"), QStringLiteral("ru"), QStringLiteral("pt-BR")};
    const QStringList authors = {QStringLiteral("Ana Autora"), QStringLiteral("ΣΟΦΙΑ Παπαδοπούλου"), QStringLiteral("Émile Zola"),
                                 QStringLiteral("Boris"), QStringLiteral("Jo"), QStringLiteral("李小龙"),
                                 QStringLiteral("Seán O\"Brien"), QStringLiteral("Ünal Öztürk")};
    const QStringList descriptions = {QStringLiteral("Everyday phrases"), QStringLiteral("Numbers 100% covered"),
                                      QStringLiteral("Verbs_of motion"), QStringLiteral("ÉTUDES for beginners"),
                                      QStringLiteral("a!b and a%b"), QStringLiteral("Straße und Fluß"),
                                      QStringLiteral("emoji \U0001F600x and \U0001F600\U0001F600x"), QStringLiteral("ab")};
    // Five of the seven entries are public, one unapproved and one private, so about two sets in
    // seven stay out of the catalogue.
    const QStringList directories = {QStringLiteral("public"), QStringLiteral("public"), QStringLiteral("public"),
                                     QStringLiteral("public"), QStringLiteral("public"), QStringLiteral("unapproved"),
                                     QStringLiteral("private")};
    QList<LessonSetRecord> records;
    for (int i = first; i < first + count; ++i) {
        const QString language = languages.at(random.bounded(languages.size()));
        const QString author = authors.at(random.bounded(authors.size()));
        const QString description = descriptions.at(random.bounded(descriptions.size()));
        // createdMs is drawn from only 40 values, so 400 sets put about ten in each millisecond.
        LessonSetRecord r = record(i, language, author, description, 1700000000000 + random.bounded(40));
        // Codes in an order of their own, unrelated to the insertion's.
        r.code = QString::number(random.bounded(100000) + 100000) + QString::number(i);
        // About one author in three and one description in two get a number appended, which
        // supplies rare words such as "12" or "lesson 17" for the search rows.
        if (random.bounded(3) == 0)
            r.authorName += QStringLiteral(" %1").arg(random.bounded(300));
        if (random.bounded(2) == 0)
            r.shortDescription += QStringLiteral(" lesson %1").arg(random.bounded(300));
        r.directory = directories.at(random.bounded(directories.size()));
        records.append(r);
    }
    return records;
}

// What a search must find: the public sets of the language whose search text
// contains every folded word, in the catalogue's order.
QStringList filtered(const QList<LessonSetRecord> &records, const QString &language, const QString &search)
{
    // The query and each record's text are prepared with the store's own static helpers, so this
    // filter shares the store's folding and differs only in how matching sets are found.
    const QStringList words = ExchangeStore::foldForSearch(search).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<LessonSetRecord> matching;
    for (const LessonSetRecord &r : records) {
        const QString text = ExchangeStore::searchText(r.authorName, r.shortDescription);
        // Only public sets count, and the language must match exactly, so "en" takes neither "eng"
        // nor "pt-BR" sets.
        if (r.directory == QLatin1String("public") && (language.isEmpty() || r.language == language)
            && std::all_of(words.begin(), words.end(), [&](const QString &w) { return text.contains(w); }))
            matching.append(r);
    }
    // The same order as expectedCodes: newest first, then code descending.
    std::sort(matching.begin(), matching.end(), [](const LessonSetRecord &a, const LessonSetRecord &b) {
        return a.createdMs != b.createdMs ? a.createdMs > b.createdMs : a.code > b.code;
    });
    QStringList codes;
    for (const LessonSetRecord &r : std::as_const(matching))
        codes.append(r.code);
    return codes;
}

// One state of a store and the sets it must hold.
struct SearchState {
    QTemporaryDir data;
    // Opened on data's path; sets mirrors what the store must hold after every change made to it.
    std::unique_ptr<ExchangeStore> store;
    QList<LessonSetRecord> sets;
};

// The same sets in three stores: as inserted; after deletions, moves out of
// and back into the catalogue, re-insertions and new sets in busy
// milliseconds; and in a database made before the search index, opened now.
std::vector<std::unique_ptr<SearchState>> searchStates(QString &error)
{
    // Keeps only the first failure, so the message names the earliest step that went wrong while
    // later steps still run.
    auto check = [&error](bool ok, const QString &what) {
        if (!ok && error.isEmpty())
            error = what;
    };
    // A fixed seed makes the generated sets, and so all three states, the same on every run.
    QRandomGenerator random(20261215);
    // Codes are built from i = 100 to 499.
    const QList<LessonSetRecord> records = generatedRecords(400, 100, random);
    std::vector<std::unique_ptr<SearchState>> states;

    auto fresh = std::make_unique<SearchState>();
    fresh->store = std::make_unique<ExchangeStore>(fresh->data.path());
    fresh->store->open();
    fresh->store->insertMany(records);
    fresh->sets = records;
    states.push_back(std::move(fresh));

    auto changed = std::make_unique<SearchState>();
    changed->store = std::make_unique<ExchangeStore>(changed->data.path());
    changed->store->open();
    changed->store->insertMany(records);
    changed->sets = records;
    QList<LessonSetRecord> removed;
    // Walks from the end so takeAt does not shift indexes still to visit; with 400 sets it removes
    // indexes 399, 394, …, 4, 80 sets, leaving 320.
    for (qsizetype i = changed->sets.size() - 1; i >= 0; i -= 5) {
        check(changed->store->remove(changed->sets.at(i).code), QStringLiteral("cannot remove a set"));
        removed.append(changed->sets.takeAt(i));
    }
    // Every seventh remaining set swaps sides: a public set leaves the catalogue, and any other,
    // private ones included, becomes public.
    for (qsizetype i = 0; i < changed->sets.size(); i += 7) {
        LessonSetRecord &r = changed->sets[i];
        r.directory = r.directory == QLatin1String("public") ? QStringLiteral("unapproved") : QStringLiteral("public");
        check(changed->store->setDirectory(r.code, r.directory), QStringLiteral("cannot move a set"));
    }
    // Every other removed set comes back under its old code: 40 re-insertions.
    for (qsizetype i = 0; i < removed.size(); i += 2) {
        check(changed->store->insert(removed.at(i)), QStringLiteral("cannot insert a set again"));
        changed->sets.append(removed.at(i));
    }
    // The generator goes on from the same state, so 30 new sets with i from 1000 land in the same
    // 40 milliseconds as the others.
    for (const LessonSetRecord &r : generatedRecords(30, 1000, random)) {
        check(changed->store->insert(r), QStringLiteral("cannot insert a set"));
        changed->sets.append(r);
    }
    states.push_back(std::move(changed));

    auto migrated = std::make_unique<SearchState>();
    {
        // This store goes out of scope at the end of the block, before the raw connection below
        // opens the same file.
        ExchangeStore before(migrated->data.path());
        before.open();
        before.insertMany(records);
    }
    {
        // What a database of an earlier version holds: the sets without an index.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("earlier-version"));
        // The store keeps its rows in exchange.sqlite inside the data folder; a connection of its
        // own name leaves Qt's default connection untouched.
        db.setDatabaseName(QDir(migrated->data.path()).filePath(QStringLiteral("exchange.sqlite")));
        check(db.open(), QStringLiteral("cannot open the database"));
        QSqlQuery query(db);
        // Drops the three triggers and then the table they write to; a failure reports the
        // driver's message.
        for (const char *sql : {"DROP TRIGGER catalogue_search_insert", "DROP TRIGGER catalogue_search_delete",
                                "DROP TRIGGER catalogue_search_update", "DROP TABLE catalogue_search"})
            check(query.exec(QString::fromLatin1(sql)), QStringLiteral("cannot drop the search index: ") + query.lastError().text());
        db.close();
    }
    // Called only once db and query are out of scope, since removeDatabase expects no object still
    // using the connection.
    QSqlDatabase::removeDatabase(QStringLiteral("earlier-version"));
    // Opening a store on a file without the search index is the case under test: the search rows
    // expect the same results here as in the other states.
    migrated->store = std::make_unique<ExchangeStore>(migrated->data.path());
    migrated->store->open();
    migrated->sets = records;
    // Kept in step from here on too.
    const LessonSetRecord gone = migrated->sets.takeAt(3);
    check(migrated->store->remove(gone.code), QStringLiteral("cannot remove a set"));
    states.push_back(std::move(migrated));
    return states;
}

std::unique_ptr<httplib::Client> clientFor(const ExchangeServerProcess &server)
{
    // Connects to IPv4 loopback on the port of the server's base URL.
    auto client = std::make_unique<httplib::Client>("127.0.0.1", server.baseUrl().port());
    client->set_read_timeout(60, 0);
    // Leaves bodies as sent, so the gzip rows see the reply's own Content-Encoding.
    client->set_decompress(false);
    return client;
}

std::string pagePath(const QString &language, const QString &search, int limit, const QString &cursor)
{
    QUrlQuery query;
    if (!language.isEmpty())
        query.addQueryItem(QStringLiteral("lang"), language);
    // Search and cursor are percent-encoded before they go in, and q is sent even when the search
    // is empty.
    query.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(search)));
    query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    if (!cursor.isEmpty())
        query.addQueryItem(QStringLiteral("cursor"), QString::fromLatin1(QUrl::toPercentEncoding(cursor)));
    // FullyEncoded gives the query string in its wire form, which is sent as the request path.
    return QString(QStringLiteral("/getlessons.php?") + query.toString(QUrl::FullyEncoded)).toStdString();
}

QJsonObject jsonOf(const httplib::Result &result)
{
    // No reply or a status other than 200 gives an empty object, so the callers' field checks fail
    // instead of reading a missing result.
    if (!result || result->status != 200)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
}

} // namespace

// Uses two kinds of catalogue: a shared server over the 40 seeded sets for the HTTP checks, and
// stores opened in this process whose pages are compared with filtered().
class TestExchangeCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pagesWalkTheSearch_data();
    void pagesWalkTheSearch();
    void firstProtocolReplyIsUnchanged();
    void catalogueAnswersNotModified_data();
    void catalogueAnswersNotModified();
    void photosHaveTheirOwnCacheableAddress();
    void badPageRequestsAreRefused_data();
    void badPageRequestsAreRefused();
    void searchFindsWhatAFilterOverEverySetFinds_data();
    void searchFindsWhatAFilterOverEverySetFinds();
    void searchTotalsFollowChanges();

private:
    // The 40 sets behind m_server; tests that change a catalogue seed one of their own.
    std::unique_ptr<Seeded> m_seeded;
    // The three stores of searchStates, read directly without any server.
    std::vector<std::unique_ptr<SearchState>> m_searchStates;
    std::unique_ptr<ExchangeServerProcess> m_server;
};

void TestExchangeCatalogue::initTestCase()
{
    // The folder is filled before the server starts, so rows and packages are there from its first
    // request.
    m_seeded = seed(catalogueRecords());
    QVERIFY(m_seeded->data.isValid());
    m_server = std::make_unique<ExchangeServerProcess>(QStringList{QStringLiteral("--data"), m_seeded->data.path()});
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    QString error;
    m_searchStates = searchStates(error);
    // Any step that failed in searchStates fails the whole case here with its message.
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestExchangeCatalogue::cleanupTestCase()
{
    // The server is reset before m_seeded, whose QTemporaryDir removes the folder the server
    // reads.
    m_searchStates.clear();
    m_server.reset();
    m_seeded.reset();
}

void TestExchangeCatalogue::pagesWalkTheSearch_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("limit");

    // With no language and no search all 40 sets match: six pages, five of 7 and one of 5.
    QTest::newRow("everything in pages of 7") << QString() << QString() << 7;
    // The 14 sets with i % 3 == 0 fit in one page.
    QTest::newRow("one language, one page") << QStringLiteral("ru") << QString() << 100;
    // The first author holds i % 4 == 0, ten sets, walked as 4, 4 and 2.
    QTest::newRow("author, any case") << QString() << QStringLiteral("ana AUTORA") << 4;
    // Four sets, i = 1, 16, 19 and 34: the en sets among the first description's runs 0–3, 16–19
    // and 32–35.
    QTest::newRow("description, any case") << QStringLiteral("en") << QStringLiteral("everyday") << 2;
    QTest::newRow("greek capitals and final sigma") << QString() << QStringLiteral("σοφια") << 3;
    QTest::newRow("accented capitals") << QStringLiteral("de") << QStringLiteral("études") << 5;
    QTest::newRow("percent is literal") << QString() << QStringLiteral("100%") << 6;
    QTest::newRow("underscore is literal") << QString() << QStringLiteral("verbs_of") << 6;
    // Needs one word from the author and one from the description: i = 7, 23 and 39, one per page.
    QTest::newRow("words across author and description") << QString() << QStringLiteral("boris numbers") << 1;
    // This row and the next match nothing, so the first page must already have a null next.
    QTest::newRow("nothing matches") << QString() << QStringLiteral("klingon") << 5;
    QTest::newRow("unknown language") << QStringLiteral("xx") << QString() << 5;
}

void TestExchangeCatalogue::pagesWalkTheSearch()
{
    QFETCH(QString, language);
    QFETCH(QString, search);
    QFETCH(int, limit);
    const QStringList expected = expectedCodes(m_seeded->records, language, search);
    auto client = clientFor(*m_server);

    QStringList walked;
    QString cursor;
    // At most 100 pages, so a cursor that never ends fails the comparison instead of looping.
    for (int pages = 0; pages < 100; ++pages) {
        const auto result = client->Get(pagePath(language, search, limit, cursor));
        QVERIFY(result);
        QCOMPARE(result->status, 200);
        // Every page must carry this header with exactly this list.
        QCOMPARE(QByteArray::fromStdString(result->get_header_value("X-Catalogue-Parameters")), QByteArray("q, limit, cursor"));
        const QJsonObject page = jsonOf(result);
        QCOMPARE(page.value(QStringLiteral("success")).toBool(), true);
        // total counts all matches, not those of this page, and must be the same on every page.
        QCOMPARE(page.value(QStringLiteral("total")).toInteger(), qint64(expected.size()));
        const QJsonArray items = page.value(QStringLiteral("items")).toArray();
        QVERIFY(items.size() <= limit);
        for (const QJsonValue &item : items) {
            const QJsonObject entry = item.toObject();
            walked.append(entry.value(QStringLiteral("code")).toString());
            // Pages carry no inline photo; the field must be present and null even for the eight
            // sets that have one.
            QVERIFY(entry.value(QStringLiteral("photoBase64")).isNull());
        }
        // A null next ends the walk; any other page must be full and give a non-empty cursor.
        if (page.value(QStringLiteral("next")).isNull())
            break;
        QCOMPARE(items.size(), limit);
        cursor = page.value(QStringLiteral("next")).toString();
        QVERIFY(!cursor.isEmpty());
    }
    QCOMPARE(walked, expected);
}

void TestExchangeCatalogue::firstProtocolReplyIsUnchanged()
{
    // Two sets only, so the whole reply can be written out byte for byte.
    const QString face = photoBase64(Qt::red);
    // The first set is newer, 2000 against 1000, so it leads the reply.
    auto seeded = seed({record(1, QStringLiteral("ru"), QStringLiteral("Ana"), QStringLiteral("Greetings"), 2000, face),
                        record(2, QStringLiteral("ru"), QStringLiteral("Boris"), QStringLiteral("Numbers"), 1000)});
    // Declared after seeded so it is destroyed first, before the folder it reads goes away.
    ExchangeServerProcess server({QStringLiteral("--data"), seeded->data.path()});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    auto client = clientFor(server);
    // Key order, the absence of spaces and the inline photo are all compared byte for byte.
    const QByteArray expected =
        R"({"success":true,"lessons":[)"
        R"({"code":"set001abc","authorName":"Ana","email":"author1@example.org","website":"https://example.org/1",)"
        R"("language":"ru","shortDescription":"Greetings","photoBase64":")" + face.toLatin1() + R"(","directoryType":"public"},)"
        R"({"code":"set002abc","authorName":"Boris","email":"author2@example.org","website":"https://example.org/2",)"
        R"("language":"ru","shortDescription":"Numbers","photoBase64":null,"directoryType":"public"}]})";
    // Both sets are ru, so the language filter and no filter must give the same bytes.
    for (const char *path : {"/getlessons.php?lang=ru", "/getlessons.php"}) {
        const auto result = client->Get(path);
        QVERIFY(result);
        QCOMPARE(result->status, 200);
        QCOMPARE(QByteArray::fromStdString(result->body), expected);
    }
}

void TestExchangeCatalogue::catalogueAnswersNotModified_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("gzip");

    // Two first-protocol and two paged requests, alternately without and with gzip.
    QTest::newRow("first protocol, all") << QStringLiteral("/getlessons.php") << false;
    QTest::newRow("first protocol, one language, gzip") << QStringLiteral("/getlessons.php?lang=en") << true;
    QTest::newRow("page") << QStringLiteral("/getlessons.php?lang=de&limit=5") << false;
    QTest::newRow("search page, gzip") << QStringLiteral("/getlessons.php?q=ana&limit=3") << true;
}

void TestExchangeCatalogue::catalogueAnswersNotModified()
{
    QFETCH(QString, path);
    QFETCH(bool, gzip);
    // A server of its own: the row changes the catalogue.
    auto seeded = seed(catalogueRecords());
    // Declared after seeded, so it stops before the folder is removed.
    ExchangeServerProcess server({QStringLiteral("--data"), seeded->data.path()});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    auto client = clientFor(server);
    httplib::Headers headers;
    if (gzip)
        headers.emplace("Accept-Encoding", "gzip");

    const auto first = client->Get(path.toStdString(), headers);
    QVERIFY(first);
    QCOMPARE(first->status, 200);
    // Compression must follow Accept-Encoding, and set_decompress(false) keeps the header as sent.
    QCOMPARE(first->get_header_value("Content-Encoding") == "gzip", gzip);
    const std::string etag = first->get_header_value("ETag");
    // The tag must be a quoted string with something between the quotes.
    QVERIFY(etag.size() > 2 && etag.front() == '"' && etag.back() == '"');

    // Another request has another validator.
    const auto other = client->Get("/getlessons.php?lang=ru&limit=2", headers);
    QVERIFY(other && other->get_header_value("ETag") != etag);

    httplib::Headers revalidate = headers;
    // A list with a non-matching tag first: the current tag must be found anywhere in the list.
    revalidate.emplace("If-None-Match", "\"stale\", " + etag);
    const auto unchanged = client->Get(path.toStdString(), revalidate);
    QVERIFY(unchanged);
    // A match answers 304 with no body and repeats the same tag.
    QCOMPARE(unchanged->status, 304);
    QVERIFY(unchanged->body.empty());
    QCOMPARE(unchanged->get_header_value("ETag"), etag);

    // A change of the catalogue (here a set withdrawn from it) makes the validator stale.
    ExchangeStore store(seeded->data.path());
    // A second store on the same folder while the server runs; its write must show in the next
    // request.
    store.open();
    // set000abc is ru, so the lang=en and lang=de rows return the same sets as before; their tag
    // must still change, so it follows the whole catalogue rather than only the reply.
    QVERIFY(store.setDirectory(seeded->records.at(0).code, QStringLiteral("unapproved")));
    const auto changed = client->Get(path.toStdString(), revalidate);
    QVERIFY(changed);
    QCOMPARE(changed->status, 200);
    QVERIFY(!changed->body.empty());
    QVERIFY(changed->get_header_value("ETag") != etag);
}

void TestExchangeCatalogue::photosHaveTheirOwnCacheableAddress()
{
    auto client = clientFor(*m_server);
    // limit=100 gives one page holding all 40 sets.
    const QJsonObject page = jsonOf(client->Get("/getlessons.php?limit=100"));
    const QJsonArray items = page.value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), m_seeded->records.size());
    int photos = 0;
    for (const QJsonValue &item : items) {
        const QJsonObject entry = item.toObject();
        const QString code = entry.value(QStringLiteral("code")).toString();
        const auto stored = std::find_if(m_seeded->records.cbegin(), m_seeded->records.cend(),
                                         [&](const LessonSetRecord &r) { return r.code == code; });
        QVERIFY(stored != m_seeded->records.cend());
        const QJsonValue url = entry.value(QStringLiteral("photoUrl"));
        // photoUrl must be null exactly for the sets stored without a photo.
        QCOMPARE(url.isNull(), !stored->photoBase64.has_value());
        if (url.isNull())
            continue;
        ++photos;
        // Relative to the catalogue's address.
        const QUrl photoUrl = m_server->url(QStringLiteral("getlessons.php")).resolved(QUrl(url.toString()));
        // Only the path is sent; the client is already bound to the server's host and port.
        const auto photo = client->Get(photoUrl.path().toStdString());
        QVERIFY(photo);
        QCOMPARE(photo->status, 200);
        QCOMPARE(photo->get_header_value("Content-Type"), std::string("image/png"));
        // The body must be the very PNG bytes that were stored as Base64.
        QCOMPARE(QByteArray::fromStdString(photo->body), QByteArray::fromBase64(stored->photoBase64->toLatin1()));
        QVERIFY(photo->get_header_value("Cache-Control").find("max-age=") != std::string::npos);
        const std::string etag = photo->get_header_value("ETag");
        QVERIFY(!etag.empty());
        // Sending back the photo's ETag must give 304 with an empty body.
        const auto again = client->Get(photoUrl.path().toStdString(), {{"If-None-Match", etag}});
        QVERIFY(again);
        QCOMPARE(again->status, 304);
        QVERIFY(again->body.empty());
    }
    // i % 5 == 0 among 0 to 39: i = 0, 5, …, 35, eight sets.
    QCOMPARE(photos, 8);

    // Sets without a photo, and codes that are no public set, have none.
    const QString withoutPhoto = m_seeded->records.at(1).code;
    // set001abc has no photo, since 1 % 5 is not 0.
    QCOMPARE(client->Get(QString(QStringLiteral("/photos/") + withoutPhoto + QStringLiteral(".png")).toStdString())->status, 404);
    QCOMPARE(client->Get("/photos/nosuchset.png")->status, 404);
}

void TestExchangeCatalogue::badPageRequestsAreRefused_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("limit zero") << QStringLiteral("limit=0");
    QTest::newRow("limit not a number") << QStringLiteral("limit=ten");
    QTest::newRow("cursor not ours") << QStringLiteral("cursor=abc");
    QTest::newRow("cursor with SQL") << QStringLiteral("cursor=1-x'%20OR%201=1");
    // A search of 201 characters must be refused rather than run.
    QTest::newRow("search too long") << QStringLiteral("q=") + QString(201, QLatin1Char('a'));
}

void TestExchangeCatalogue::badPageRequestsAreRefused()
{
    QFETCH(QString, query);
    auto client = clientFor(*m_server);
    const auto result = client->Get(QString(QStringLiteral("/getlessons.php?") + query).toStdString());
    QVERIFY(result);
    QCOMPARE(result->status, 400);
    const QJsonObject reply = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    // toBool(true) treats a missing success field as true, so the reply must say false.
    QCOMPARE(reply.value(QStringLiteral("success")).toBool(true), false);
}

void TestExchangeCatalogue::searchFindsWhatAFilterOverEverySetFinds_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("search");

    QTest::newRow("common word") << QString() << QStringLiteral("lesson");
    QTest::newRow("common word, two-letter language") << QStringLiteral("en") << QStringLiteral("LESSON");
    // eng must not take en sets, nor en eng ones.
    QTest::newRow("common word, three-letter language") << QStringLiteral("eng") << QStringLiteral("lesson");
    QTest::newRow("language with a region") << QStringLiteral("pt-BR") << QStringLiteral("phrases");
    QTest::newRow("rare words") << QString() << QStringLiteral("lesson 17");
    QTest::newRow("number in the author's name") << QString() << QStringLiteral("autora 12");
    // Expected results come from foldForSearch too, so these rows check that the store's search
    // agrees with that folding, whatever it makes of final sigma, ß or astral characters.
    QTest::newRow("greek capitals and final sigma") << QString() << QStringLiteral("ΣΟΦΙΑ");
    QTest::newRow("accented capitals") << QStringLiteral("ru") << QStringLiteral("études");
    QTest::newRow("sharp s") << QString() << QStringLiteral("STRAßE");
    QTest::newRow("chinese") << QString() << QStringLiteral("李小龙");
    QTest::newRow("astral characters, two") << QString() << QStringLiteral("\U0001F600x");
    QTest::newRow("astral characters, three") << QString() << QStringLiteral("\U0001F600\U0001F600x");
    QTest::newRow("double quote") << QString() << QStringLiteral("o\"brien");
    QTest::newRow("percent") << QString() << QStringLiteral("100%");
    QTest::newRow("percent between letters") << QString() << QStringLiteral("a%b");
    QTest::newRow("underscore") << QString() << QStringLiteral("verbs_of");
    QTest::newRow("escape character") << QString() << QStringLiteral("a!b");
    QTest::newRow("short words only") << QStringLiteral("en") << QStringLiteral("a jo");
    QTest::newRow("short and long words") << QString() << QStringLiteral("jo lesson 2");
    // The expected matches depend on how searchText joins author and description; the store must
    // agree either way.
    QTest::newRow("word across author and description") << QString() << QStringLiteral("zolaeveryday");
    QTest::newRow("words from author and description") << QString() << QStringLiteral("zola everyday");
    QTest::newRow("end of author, start of description") << QString() << QStringLiteral("la ev");
    // Words that mean something to the index's query syntax must be searched as plain text.
    QTest::newRow("index syntax as text") << QString() << QStringLiteral("language:{en} AND OR NEAR(x)");
    // Repeated words and words inside others must not change an all-words match.
    QTest::newRow("words repeated and inside others") << QString() << QStringLiteral("less LESSON lesson ss zo 1 ZOLA");
    QTest::newRow("no search") << QStringLiteral("ru") << QString();
    QTest::newRow("nothing matches") << QString() << QStringLiteral("klingon");
}

void TestExchangeCatalogue::searchFindsWhatAFilterOverEverySetFinds()
{
    QFETCH(QString, language);
    QFETCH(QString, search);
    // Names of the states, in the order searchStates builds them.
    const char *states[] = {"as inserted", "after changes", "made before the index"};
    // Every plan, also those a catalogue this small would not reach otherwise:
    // common words, through the index or by walking the catalogue's order.
    SearchPlan smallCatalogue;
    smallCatalogue.rareMatches = 3;
    smallCatalogue.filteredMatchBudget = 20;
    // Six runs: s / 2 picks the store and s % 2 the plan, so s = 3 is the changed store under the
    // small plan.
    for (size_t s = 0; s < m_searchStates.size() * 2; ++s) {
        const SearchState &state = *m_searchStates.at(s / 2);
        // Every run sets its own plan, so a plan left by a previous row does not carry over.
        state.store->setSearchPlan(s % 2 ? smallCatalogue : SearchPlan());
        const QByteArray where = QByteArray(states[s / 2]) + (s % 2 ? " (small catalogue's plan)" : "");
        const QStringList expected = filtered(state.sets, language, search);
        QStringList walked;
        CatalogueQuery query;
        query.language = language;
        query.search = search;
        // The largest state holds 400 sets, at most 58 pages of 7, well under the 200-page guard.
        query.limit = 7;
        for (int pages = 0; pages < 200; ++pages) {
            const CataloguePage page = state.store->publicPage(query);
            // QVERIFY2 names the run, since six runs share this row.
            QVERIFY2(page.total == expected.size(), where.constData());
            for (const LessonSetRecord &r : page.items)
                walked.append(r.code);
            if (!page.next)
                break;
            QVERIFY2(page.items.size() == query.limit, where.constData());
            // The next page starts after the cursor the store returned.
            query.after = page.next;
        }
        QVERIFY2(walked == expected, qPrintable(QStringLiteral("%1: %2 found, %3 expected")
                                                    .arg(QString::fromUtf8(where)).arg(walked.size()).arg(expected.size())));
    }
}

// Counts of repeated searches are kept between requests: every change to the
// catalogue must show in the next page's total and items.
void TestExchangeCatalogue::searchTotalsFollowChanges()
{
    QTemporaryDir data;
    ExchangeStore store(data.path());
    store.open();
    QRandomGenerator random(7);
    // 120 sets under a fixed seed; the limit of 500 below puts them all in one page.
    QList<LessonSetRecord> sets = generatedRecords(120, 100, random);
    store.insertMany(sets);
    SearchPlan smallCatalogue;
    smallCatalogue.rareMatches = 3;
    smallCatalogue.filteredMatchBudget = 20;
    // QVERIFY cannot be used in a lambda that returns bool, so a mismatch warns with the step and
    // counts and returns false for the caller's QVERIFY.
    const auto agrees = [&](const char *step) {
        for (const SearchPlan &plan : {SearchPlan(), smallCatalogue}) {
            store.setSearchPlan(plan);
            // A common word, a common word with a short one, and a word of the first author's
            // name.
            for (const QString &search : {QStringLiteral("lesson"), QStringLiteral("lesson ab"), QStringLiteral("autora")}) {
                CatalogueQuery query;
                query.search = search;
                query.limit = 500;
                const QStringList expected = filtered(sets, QString(), search);
                const CataloguePage page = store.publicPage(query);
                QStringList found;
                for (const LessonSetRecord &r : page.items)
                    found.append(r.code);
                if (page.total != expected.size() || found != expected) {
                    qWarning("%s, \"%s\": %lld counted, %lld found, %lld expected", step, qPrintable(search),
                             static_cast<long long>(page.total), static_cast<long long>(found.size()),
                             static_cast<long long>(expected.size()));
                    return false;
                }
            }
        }
        return true;
    };
    QVERIFY(agrees("as inserted"));
    // The same searches again, so counts kept from the first round are reused and must still be
    // right.
    QVERIFY(agrees("asked again"));

    // createdMs 1800000000000 is newer than every generated set, at most 1700000000039, so it
    // heads each list; it matches all three searches.
    LessonSetRecord added = record(5000, QStringLiteral("en"), QStringLiteral("Ana Autora"),
                                   QStringLiteral("lesson ab"), 1800000000000);
    QVERIFY(store.insert(added));
    sets.append(added);
    QVERIFY(agrees("after an insert"));

    QVERIFY(store.setDirectory(added.code, QStringLiteral("unapproved")));
    // sets.last() is the set just added.
    sets.last().directory = QStringLiteral("unapproved");
    QVERIFY(agrees("after a move out of the catalogue"));

    // The first public set with "lesson" in its description, so the lesson totals must drop by
    // one.
    const auto shown = std::find_if(sets.begin(), sets.end(), [](const LessonSetRecord &r) {
        return r.directory == QLatin1String("public") && r.shortDescription.contains(QLatin1String("lesson"));
    });
    QVERIFY(shown != sets.end());
    QVERIFY(store.remove(shown->code));
    sets.erase(shown);
    QVERIFY(agrees("after a delete"));
}

// Runs the slots in declaration order under a QCoreApplication, initTestCase first and
// cleanupTestCase last.
QTEST_GUILESS_MAIN(TestExchangeCatalogue)
#include "tst_exchange_catalogue.moc"
