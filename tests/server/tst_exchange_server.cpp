// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange_server_process.h"
#include "smtp_sink.h"
#include "exchange_store.h"
#include "services/lesson_package.h"
#include "test_support.h"
#include "zip_writer.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <httplib.h>
#include <unistd.h>

// The exchange server as clients meet it: the real program on loopback with a
// fresh data folder per test, spoken to over HTTP.
namespace {

// The three JSON bodies used as archive members: a ui.json for the top of an archive and two
// lessons with names and sort orders. Several refusal rows reuse them beside one broken member, so
// that only that member is at fault.
const QByteArray kUiJson = R"({"app_title":"Test set","app_description":"A small test set","teaching":"es"})";
const QByteArray kLesson1 = R"({"lesson_id":"one","lesson_name":"Greetings","sort_order":1,"exercises":[]})";
const QByteArray kLesson2 = R"({"lesson_id":"two","lesson_name":"Numbers","sort_order":2,"exercises":[]})";

// Builds the archive every Form uploads by default: ui.json at the top level, two lesson documents
// and a non-JSON file under images/. The installation checks in
// publicUploadIsListedOnlyAfterApproval look for each of these four paths.
QByteArray validZip()
{
    return zipwriter::build({zipwriter::file("ui.json", kUiJson), zipwriter::file("01_greetings.json", kLesson1),
                             zipwriter::file("02_numbers.json", kLesson2),
                             zipwriter::file("images/dot.txt", "not really an image")});
}

// Renders a solid-colour RGB32 image of the given size and encodes it as PNG into memory through a
// QBuffer. It returns the PNG bytes as Base64 text, the form the photoBase64 field carries. An 80
// by 80 call is accepted; a 60 by 80 call is the "photo too small" refusal row.
QString photoBase64(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

// The upload fields with valid defaults, so each test changes only the fields it is about. photo
// stays unset unless assigned, and then no photo part is sent at all; zip is built from validZip()
// for each Form.
struct Form {
    QString language = QStringLiteral("en");
    QString authorName = QStringLiteral("Ana Autora");
    QString email = QStringLiteral("ana@example.org");
    QString website = QStringLiteral("https://example.org/ana");
    QString shortDescription = QStringLiteral("Spanish greetings");
    // Holds a space and an ampersand. deleteNeedsTheRightPassword relies on them to check that
    // form encoding delivers the password unchanged, and that the database file does not contain
    // it as text.
    QString deletePassword = QStringLiteral("s3cret & more");
    bool isPublic = true;
    std::optional<QString> photo;
    QByteArray zip = validZip();
};

// Turns a Form into multipart parts given as name, content, filename and content type. Text fields
// carry no filename, while the archive goes as a file part named lesson.zip. isPublic is sent as
// the literal text "true" or "false".
httplib::MultipartFormDataItems items(const Form &f)
{
    httplib::MultipartFormDataItems items = {
        {"language", f.language.toStdString(), "", ""},
        {"authorName", f.authorName.toStdString(), "", ""},
        {"email", f.email.toStdString(), "", ""},
        {"website", f.website.toStdString(), "", ""},
        {"shortDescription", f.shortDescription.toStdString(), "", ""},
        {"deletePassword", f.deletePassword.toStdString(), "", ""},
        {"isPublic", f.isPublic ? "true" : "false", "", ""},
    };
    // An unset optional leaves out the photoBase64 part entirely, which differs from sending an
    // empty photo.
    if (f.photo)
        items.push_back({"photoBase64", f.photo->toStdString(), "", ""});
    items.push_back({"lessonZip", f.zip.toStdString(), "lesson.zip", "application/octet-stream"});
    return items;
}

// Parses a reply body as a JSON object. A failed request (no result) and a body that is not a JSON
// object both give an empty object. Callers that compare value("success").toBool(true) therefore
// see true for a missing key and do not mistake a broken reply for a refusal.
QJsonObject jsonOf(const httplib::Result &result)
{
    if (!result)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
}

// Opens an HTTP client on loopback at the port taken from the server's base URL. The sixty-second
// read and write timeouts cover slow exchanges, such as the refusal row that posts an archive
// holding 60 MiB of zeros.
std::unique_ptr<httplib::Client> clientFor(const ExchangeServerProcess &server)
{
    auto client = std::make_unique<httplib::Client>("127.0.0.1", server.baseUrl().port());
    client->set_read_timeout(60, 0);
    client->set_write_timeout(60, 0);
    return client;
}

// Files below the package folder: a refused upload must leave none.
QStringList storedPackages(const QString &dataFolder)
{
    QStringList files;
    // A QDirIterator over a folder that does not exist yields nothing, so a server that never
    // created lessonsets also gives an empty list.
    QDirIterator it(dataFolder + QStringLiteral("/lessonsets"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

// A raw request line, so that paths reach the server exactly as written.
int rawGetStatus(quint16 port, const QByteArray &path)
{
    // Returns -1 when no connection is made within ten seconds or the reply has no second
    // space-separated field; otherwise it returns the status code. For the reply "HTTP/1.1 404 Not
    // Found\r\n" the split gives "HTTP/1.1", "404", ..., and parts.at(1) converts to 404.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return -1;
    // Connection: close asks the server to end the exchange after one reply.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    // Reads only until the first CRLF, which is enough for the status line. A silent peer ends the
    // loop after ten seconds with whatever has arrived, possibly nothing.
    while (!reply.contains("\r\n") && socket.waitForReadyRead(10000))
        reply += socket.readAll();
    const QList<QByteArray> parts = reply.split(' ');
    return parts.size() > 1 ? parts.at(1).toInt() : -1;
}

} // namespace

// Each private slot is one Qt Test case. Most start their own ExchangeServerProcess, so each sees
// an empty data folder; only the rows of uploadRefusals and badExamResultsAreRefused go through
// the shared server.
class TestExchangeServer : public QObject
{
    Q_OBJECT
private slots:
    void catalogueIsEmptyAndFiltersByLanguage();
    void publicUploadIsListedOnlyAfterApproval();
    void privateUploadIsFetchedByCode();
    void uploadRefusals_data();
    void uploadRefusals();
    void deleteNeedsTheRightPassword();
    void deleteWithoutStoredPasswordIsRefused();
    void repeatedWrongPasswordsAreRefused();
    void downloadRefusesPathsOutsideThePackages_data();
    void downloadRefusesPathsOutsideThePackages();
    void examResultIsStored();
    void badExamResultsAreRefused_data();
    void badExamResultsAreRefused();
    void examResultIsMailed();
    void legalTexts();
    void dictionaryLookups();
    void seedingSharesTheSampleSets();
    void servesHttpsWithTheGivenCertificate();
    void roundTripOnPostgres();
    void stopsCleanlyOnSigterm();
    void cleanupTestCase();

private:
    // One server for the rows of a table whose cases leave nothing behind.
    ExchangeServerProcess &shared();
    // The lazily started shared server; cleanupTestCase releases it after the last case.
    std::unique_ptr<ExchangeServerProcess> m_shared;
    // Posts a Form to /upload.php and returns the new set's code, or an empty string on any
    // failure. When reply is given it receives the parsed body even on failure, so refusal tests
    // can read the message.
    QString upload(httplib::Client &client, const Form &form, QJsonObject *reply = nullptr);
};

// Starts a new shared server when none exists or the previous one has stopped running, so one
// crash does not fail every later row. A failed start is only logged here; callers check
// isRunning() themselves.
ExchangeServerProcess &TestExchangeServer::shared()
{
    if (!m_shared || !m_shared->isRunning()) {
        m_shared = std::make_unique<ExchangeServerProcess>();
        if (!m_shared->start())
            qWarning("cannot start the exchange server: %s", qPrintable(m_shared->errorString()));
    }
    return *m_shared;
}

void TestExchangeServer::cleanupTestCase()
{
    // Resetting the pointer destroys the shared ExchangeServerProcess at the end of the run.
    m_shared.reset();
}

QString TestExchangeServer::upload(httplib::Client &client, const Form &form, QJsonObject *reply)
{
    const auto result = client.Post("/upload.php", items(form));
    const QJsonObject object = jsonOf(result);
    if (reply)
        *reply = object;
    // A code is returned only when all three hold: a reply arrived, its status is 200 and its
    // success field is true.
    if (!result || result->status != 200 || !object.value(QStringLiteral("success")).toBool())
        return {};
    return object.value(QStringLiteral("code")).toString();
}

void TestExchangeServer::catalogueIsEmptyAndFiltersByLanguage()
{
    ExchangeServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    auto client = clientFor(server);

    // A fresh data folder starts with an empty but successful catalogue.
    auto result = client->Get("/getlessons.php");
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    QCOMPARE(jsonOf(result).value(QStringLiteral("success")).toBool(), true);
    QCOMPARE(jsonOf(result).value(QStringLiteral("lessons")).toArray().size(), 0);

    Form english;
    Form russian;
    russian.language = QStringLiteral("ru");
    russian.shortDescription = QStringLiteral("English for Russian speakers");
    // russian is uploaded after english, and both must be approved before either appears in the
    // public list.
    const QString en = upload(*client, english);
    const QString ru = upload(*client, russian);
    QVERIFY(!en.isEmpty() && !ru.isEmpty());
    QVERIFY(server.approve(en));
    QVERIFY(server.approve(ru));

    const QJsonArray all = jsonOf(client->Get("/getlessons.php")).value(QStringLiteral("lessons")).toArray();
    QCOMPARE(all.size(), 2);
    // The second upload comes first, so the list runs newest first.
    QCOMPARE(all.at(0).toObject().value(QStringLiteral("code")).toString(), ru); // newest first
    const QJsonArray onlyRu = jsonOf(client->Get("/getlessons.php?lang=ru")).value(QStringLiteral("lessons")).toArray();
    QCOMPARE(onlyRu.size(), 1);
    const QJsonObject entry = onlyRu.at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("code")).toString(), ru);
    QCOMPARE(entry.value(QStringLiteral("language")).toString(), QStringLiteral("ru"));
    QCOMPARE(entry.value(QStringLiteral("authorName")).toString(), russian.authorName);
    QCOMPARE(entry.value(QStringLiteral("email")).toString(), russian.email);
    QCOMPARE(entry.value(QStringLiteral("website")).toString(), russian.website);
    QCOMPARE(entry.value(QStringLiteral("shortDescription")).toString(), russian.shortDescription);
    // No photo part was sent, so the entry carries an explicit JSON null for the photo; a missing
    // key would not pass isNull().
    QVERIFY(entry.value(QStringLiteral("photoBase64")).isNull());
    QCOMPARE(entry.value(QStringLiteral("directoryType")).toString(), QStringLiteral("public"));
    // A language with no sets gives an empty list. A filter word that is not a locale code still
    // answers with success true.
    QCOMPARE(jsonOf(client->Get("/getlessons.php?lang=de")).value(QStringLiteral("lessons")).toArray().size(), 0);
    QCOMPARE(jsonOf(client->Get("/getlessons.php?lang=Portuguese")).value(QStringLiteral("success")).toBool(), true);

    // A compressed catalogue for clients that ask for one says the same.
    httplib::Headers gzip = {{"Accept-Encoding", "gzip"}};
    // The gzip request goes through the same jsonOf parsing, so it passes only if the body the
    // client hands back is the same one-entry JSON list.
    const auto zipped = client->Get("/getlessons.php?lang=ru", gzip);
    QVERIFY(zipped);
    QCOMPARE(jsonOf(zipped).value(QStringLiteral("lessons")).toArray().size(), 1);
}

void TestExchangeServer::publicUploadIsListedOnlyAfterApproval()
{
    ExchangeServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    auto client = clientFor(server);

    Form form;
    form.language = QStringLiteral("ru");
    // An 80 by 80 PNG, the size the photo check accepts.
    form.photo = photoBase64(80, 80);
    const QString code = upload(*client, form);
    QVERIFY(!code.isEmpty());
    // Codes are ten characters long; seedingSharesTheSampleSets checks the same length for a
    // seeded private code.
    QCOMPARE(code.size(), 10);

    // Unapproved: not in the catalogue, but its author can fetch it by code.
    QCOMPARE(jsonOf(client->Get("/getlessons.php")).value(QStringLiteral("lessons")).toArray().size(), 0);
    // A fetch by code is a JSON POST with a code field, and it finds the set in whatever state it
    // is in.
    QJsonObject fetched = jsonOf(client->Post("/getlessons.php", "{\"code\":\"" + code.toStdString() + "\"}", "application/json"));
    QCOMPARE(fetched.value(QStringLiteral("success")).toBool(), true);
    QCOMPARE(fetched.value(QStringLiteral("directoryType")).toString(), QStringLiteral("unapproved"));
    // Before approval the package lives only under the unapproved folder for its language: the
    // server answers 200 there and 404 under public.
    QCOMPARE(rawGetStatus(quint16(server.baseUrl().port()), "/lessonsets/unapproved/ru/" + code.toLatin1() + ".lessonsets.zip"), 200);
    QCOMPARE(rawGetStatus(quint16(server.baseUrl().port()), "/lessonsets/public/ru/" + code.toLatin1() + ".lessonsets.zip"), 404);

    // approve() moves the set into the catalogue, and the fetch by code now reports it as public.
    QVERIFY(server.approve(code));
    const QJsonArray lessons = jsonOf(client->Get("/getlessons.php")).value(QStringLiteral("lessons")).toArray();
    QCOMPARE(lessons.size(), 1);
    // The photo comes back as the exact Base64 text that was uploaded.
    QCOMPARE(lessons.at(0).toObject().value(QStringLiteral("photoBase64")).toString(), *form.photo);
    fetched = jsonOf(client->Post("/getlessons.php", "{\"code\":\"" + code.toStdString() + "\"}", "application/json"));
    QCOMPARE(fetched.value(QStringLiteral("directoryType")).toString(), QStringLiteral("public"));

    // The package installs: en/ui.json for every learner, and the set under its own locale too.
    const auto package = client->Get(QString(QStringLiteral("/lessonsets/public/ru/") + code + QStringLiteral(".lessonsets.zip")).toStdString());
    QVERIFY(package);
    QCOMPARE(package->status, 200);
    QCOMPARE(QByteArray::fromStdString(package->get_header_value("Content-Type")), QByteArray("application/zip"));
    QTemporaryDir installed;
    // installArchive unpacks the downloaded zip below lessonsets. The loop then requires the set
    // under en/ and again under the ru/ locale it was shared for.
    LessonPackage::installArchive(QByteArray::fromStdString(package->body), installed.filePath(QStringLiteral("lessonsets")));
    for (const char *path : {"en/ui.json", "en/01_greetings.json", "en/02_numbers.json", "en/images/dot.txt",
                             "ru/ui.json", "ru/01_greetings.json"})
        QVERIFY2(QFileInfo(installed.filePath(QStringLiteral("lessonsets/") + QLatin1String(path))).isFile(), path);
    // The installed en/ui.json must match the uploaded ui.json byte for byte.
    QCOMPARE(testsupport::readFile(installed.filePath(QStringLiteral("lessonsets/en/ui.json"))), kUiJson);

    // The list command reads the same data folder while the server runs. Each of its lines starts
    // with the code, state and language, separated by tabs.
    const ExchangeServerProcess::Result listed =
        ExchangeServerProcess::run({QStringLiteral("list"), QStringLiteral("--data"), server.dataFolder()});
    QCOMPARE(listed.exitCode, 0);
    QVERIFY(listed.out.startsWith(QByteArray(code.toLatin1() + "\tpublic\tru\t")));
}

void TestExchangeServer::privateUploadIsFetchedByCode()
{
    ExchangeServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    auto client = clientFor(server);
    Form form;
    form.isPublic = false;
    const QString code = upload(*client, form);
    QVERIFY(!code.isEmpty());

    QCOMPARE(jsonOf(client->Get("/getlessons.php")).value(QStringLiteral("lessons")).toArray().size(), 0);
    // The code is upper-cased and padded with a space on each side. The test expects the lookup to
    // find the set anyway and to report the code as stored.
    const QJsonObject fetched = jsonOf(client->Post("/getlessons.php", "{\"code\":\" " + code.toUpper().toStdString() + " \"}", "application/json"));
    QCOMPARE(fetched.value(QStringLiteral("success")).toBool(), true);
    QCOMPARE(fetched.value(QStringLiteral("directoryType")).toString(), QStringLiteral("private"));
    const QJsonObject lesson = fetched.value(QStringLiteral("lesson")).toObject();
    QCOMPARE(lesson.value(QStringLiteral("code")).toString(), code);
    QCOMPARE(lesson.value(QStringLiteral("shortDescription")).toString(), form.shortDescription);

    // Private packages sit directly under lessonsets/private, with no language folder.
    const auto package = client->Get(QString(QStringLiteral("/lessonsets/private/") + code + QStringLiteral(".lessonsets.zip")).toStdString());
    QVERIFY(package);
    QCOMPARE(package->status, 200);
    QTemporaryDir installed;
    LessonPackage::installArchive(QByteArray::fromStdString(package->body), installed.filePath(QStringLiteral("set")));
    QVERIFY(QFileInfo(installed.filePath(QStringLiteral("set/en/ui.json"))).isFile());

    // Ten letters, the valid length, but no set has this code.
    const QJsonObject missing = jsonOf(client->Post("/getlessons.php", R"({"code":"zzzzzzzzzz"})", "application/json"));
    QCOMPARE(missing.value(QStringLiteral("success")).toBool(), false);
    QCOMPARE(missing.value(QStringLiteral("message")).toString(), QStringLiteral("Lesson not found"));
    // A private set is approved by nobody.
    QVERIFY(!server.approve(code));
}

// Each row is an upload that must be refused, and message is the prefix the reply's message must
// start with. The row lambda fills the other columns with no photo, language en and a valid email,
// so those rows differ from a good upload only in the archive.
void TestExchangeServer::uploadRefusals_data()
{
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QString>("photo");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("message");

    using zipwriter::file;
    const QString noPhoto;
    const QString en = QStringLiteral("en");
    const QString mail = QStringLiteral("a@example.org");
    auto row = [&](const char *name, const QByteArray &zip, const QString &message) {
        QTest::newRow(name) << zip << noPhoto << en << mail << message;
    };
    row("missing ui.json", zipwriter::build({file("01_greetings.json", kLesson1)}),
        QStringLiteral("ui.json is missing at the top of the archive"));
    // A ui.json inside en/ does not count; the server wants it at the archive's top level.
    row("ui.json only in a sub-folder", zipwriter::build({file("en/ui.json", kUiJson), file("en/01.json", kLesson1)}),
        QStringLiteral("ui.json is missing at the top of the archive"));
    // ui.json that is valid JSON but an array rather than an object.
    row("ui.json not an object", zipwriter::build({file("ui.json", "[1,2]")}), QStringLiteral("ui.json cannot be read"));
    // The broken lesson sits beside a good one and lacks lesson_name. The expected message ends at
    // the colon, so whatever detail follows is not compared.
    row("lesson without a name", zipwriter::build({file("ui.json", kUiJson), file("01_greetings.json", kLesson1),
                                                   file("02_broken.json", R"({"lesson_id":"x","exercises":[]})")}),
        QStringLiteral("Lesson document 02_broken.json cannot be read: "));
    row("lesson not JSON", zipwriter::build({file("ui.json", kUiJson), file("03_text.json", "lesson one: hello")}),
        QStringLiteral("Lesson document 03_text.json cannot be read: "));
    // This row and the next three name a member outside the extraction folder by parent steps, an
    // absolute name, backslash separators or a symbolic link. Each expects the generic "The
    // archive" prefix.
    row("zip-slip name", zipwriter::build({file("ui.json", kUiJson), file("../../evil.json", kLesson1)}),
        QStringLiteral("The archive"));
    row("absolute name", zipwriter::build({file("ui.json", kUiJson), file("/tmp/evil.json", kLesson1)}),
        QStringLiteral("The archive"));
    row("backslash name", zipwriter::build({file("ui.json", kUiJson), file("..\\..\\evil.json", kLesson1)}),
        QStringLiteral("The archive"));
    row("symbolic link", zipwriter::build({file("ui.json", kUiJson), zipwriter::symlink("link.json", "/etc/passwd")}),
        QStringLiteral("The archive"));
    // 60 << 20 is 62,914,560 bytes of zeros, 60 MiB in one member.
    row("zip bomb", zipwriter::build({file("ui.json", kUiJson), file("bomb.bin", QByteArray(60 << 20, '\0'))}),
        QStringLiteral("The archive"));
    const QByteArray whole = validZip();
    // Under the ZIP format the central directory sits at the end of the archive, so the first half
    // of a valid archive lacks it.
    row("truncated", whole.left(whole.size() / 2), QStringLiteral("The archive"));
    zipwriter::Entry damaged = file("01_greetings.json", kLesson1);
    // The entry's stored CRC field is overwritten with a fixed value while its content stays
    // kLesson1.
    damaged.crc = 0x12345678;
    row("CRC damaged", zipwriter::build({file("ui.json", kUiJson), damaged}), QStringLiteral("The archive"));
    // Two members share the name ui.json.
    row("duplicate names", zipwriter::build({file("ui.json", kUiJson), file("ui.json", "{}")}), QStringLiteral("The archive"));
    // A member name whose bytes are not valid UTF-8.
    row("non-UTF-8 name", zipwriter::build({file("ui.json", kUiJson), file("caf\xe9\xff.json", kLesson1)}),
        QStringLiteral("The archive"));
    // An archive with no members fails on the missing ui.json rather than as an unreadable
    // archive.
    row("empty archive", zipwriter::build({}), QStringLiteral("ui.json is missing"));
    // An empty lessonZip part is reported as missing; the full message serves as the prefix.
    row("no archive at all", QByteArray(), QStringLiteral("The lesson archive (lessonZip) is missing or empty."));
    row("garbage", QByteArray("this is not a zip archive at all"), QStringLiteral("The archive"));

    // The width is twenty pixels short. The message reports the size found as width x height.
    QTest::newRow("photo too small") << validZip() << photoBase64(60, 80) << en << mail
                                     << QStringLiteral("The photo must be 80x80 pixels (it is 60x80).");
    QTest::newRow("photo not base64") << validZip() << QStringLiteral("%%%not base64%%%") << en << mail
                                      << QStringLiteral("The photo is not valid base64.");
    // Valid Base64 of bytes that start like a GIF header, not PNG.
    QTest::newRow("photo not PNG") << validZip() << QString::fromLatin1(QByteArray("GIF89a....").toBase64()) << en << mail
                                   << QStringLiteral("The photo must be a PNG image.");
    // Starts with the eight-byte PNG signature and so passes the format check, but holds no image
    // data after it.
    QTest::newRow("photo broken PNG") << validZip() << QString::fromLatin1(QByteArray("\x89PNG\r\n\x1a\nbroken").toBase64())
                                      << en << mail << QStringLiteral("The photo cannot be decoded as a PNG image.");
    QTest::newRow("empty email") << validZip() << noPhoto << en << QString() << QStringLiteral("Please enter your email.");
    // A language given as a relative path and an empty one both fail the locale-code check with
    // the same prefix.
    QTest::newRow("path as language") << validZip() << noPhoto << QStringLiteral("../en") << mail
                                      << QStringLiteral("The language must be a locale code");
    QTest::newRow("empty language") << validZip() << noPhoto << QString() << mail
                                    << QStringLiteral("The language must be a locale code");
}

void TestExchangeServer::uploadRefusals()
{
    QFETCH(QByteArray, zip);
    QFETCH(QString, photo);
    QFETCH(QString, language);
    QFETCH(QString, email);
    QFETCH(QString, message);

    // Refusals leave nothing behind, so all rows share one server. The checks below prove this for
    // each row, and a stray file would also fail every later row.
    ExchangeServerProcess *server = &shared();
    QVERIFY(server->isRunning());
    auto client = clientFor(*server);
    Form form;
    form.zip = zip;
    form.language = language;
    form.email = email;
    // An empty photo column means the photo part is left out, not sent empty.
    if (!photo.isEmpty())
        form.photo = photo;
    QJsonObject reply;
    QVERIFY(upload(*client, form, &reply).isEmpty());
    // toBool(true) makes a reply without a success field count as not refused.
    QCOMPARE(reply.value(QStringLiteral("success")).toBool(true), false);
    const QString said = reply.value(QStringLiteral("message")).toString();
    // startsWith lets a row name only the stable start of a message; the full text is printed on
    // failure.
    QVERIFY2(said.startsWith(message), qPrintable(said));
    // No stored package, no staging leftover and no database row (seen through the list command)
    // may remain after a refusal.
    QCOMPARE(storedPackages(server->dataFolder()), QStringList());
    QVERIFY(QDir(server->dataFolder() + QStringLiteral("/staging")).isEmpty());
    const auto listed = ExchangeServerProcess::run({QStringLiteral("list"), QStringLiteral("--data"), server->dataFolder()});
    QCOMPARE(listed.out, QByteArray());
}

void TestExchangeServer::deleteNeedsTheRightPassword()
{
    ExchangeServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    auto client = clientFor(server);
    Form form;
    form.isPublic = false;
    const QString code = upload(*client, form);
    QVERIFY(!code.isEmpty());
    // One private upload leaves exactly one file below lessonsets.
    QCOMPARE(storedPackages(server.dataFolder()).size(), 1);

    // The real password with its trailing " & more" cut off; a prefix of the password must not be
    // accepted.
    const httplib::Params wrong = {{"code", code.toStdString()}, {"deletePassword", "s3cret"}};
    QJsonObject reply = jsonOf(client->Post("/delete.php", wrong));
    QCOMPARE(reply.value(QStringLiteral("success")).toBool(true), false);
    QCOMPARE(reply.value(QStringLiteral("message")).toString(), QStringLiteral("Wrong delete password."));
    // A wrong password leaves the package in place.
    QCOMPARE(storedPackages(server.dataFolder()).size(), 1);

    // The password holds a space and an ampersand: form encoding brings them intact.
    const httplib::Params right = {{"code", code.toStdString()}, {"deletePassword", form.deletePassword.toStdString()}};
    reply = jsonOf(client->Post("/delete.php", right));
    QCOMPARE(reply.value(QStringLiteral("success")).toBool(), true);
    QCOMPARE(reply.value(QStringLiteral("message")).toString(), QStringLiteral("Lesson deleted."));
    QCOMPARE(storedPackages(server.dataFolder()), QStringList());
    // After deletion the code no longer resolves, and a second delete reports the set as not
    // found.
    QCOMPARE(jsonOf(client->Post("/getlessons.php", "{\"code\":\"" + code.toStdString() + "\"}", "application/json"))
                 .value(QStringLiteral("success")).toBool(true), false);
    reply = jsonOf(client->Post("/delete.php", right));
    QCOMPARE(reply.value(QStringLiteral("message")).toString(), QStringLiteral("Lesson not found."));

    // The database keeps a hash, never the password.
    QVERIFY(!testsupport::readFile(server.dataFolder() + QStringLiteral("/exchange.sqlite")).contains("s3cret & more"));
}

void TestExchangeServer::deleteWithoutStoredPasswordIsRefused()
{
    ExchangeServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    auto client = clientFor(server);
    Form form;
    // The set is shared with an empty delete password.
    form.deletePassword.clear();
    const QString code = upload(*client, form);
    QVERIFY(!code.isEmpty());
    // Any non-empty guess, even a single space, gets the message about a set without a delete
    // password.
    for (const char *guess : {"x", " ", "password"}) {
        const QJsonObject reply = jsonOf(client->Post("/delete.php", httplib::Params{{"code", code.toStdString()}, {"deletePassword", guess}}));
        QCOMPARE(reply.value(QStringLiteral("success")).toBool(true), false);
        QVERIFY2(reply.value(QStringLiteral("message")).toString().contains(QLatin1String("without a delete password")),
                 qPrintable(reply.value(QStringLiteral("message")).toString()));
    }
    // An empty guess, the same value given at upload, is refused too, and the package stays.
    const QJsonObject empty = jsonOf(client->Post("/delete.php", httplib::Params{{"code", code.toStdString()}, {"deletePassword", ""}}));
    QCOMPARE(empty.value(QStringLiteral("success")).toBool(true), false);
    QCOMPARE(storedPackages(server.dataFolder()).size(), 1);
}

void TestExchangeServer::repeatedWrongPasswordsAreRefused()
{
    // Lowers this server's budget of delete attempts per code to five.
    ExchangeServerProcess server({QStringLiteral("--delete-attempts-per-code"), QStringLiteral("5")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    auto client = clientFor(server);
    Form form;
    const QString code = upload(*client, form);
    QVERIFY(!code.isEmpty());
    // Five wrong guesses use up the whole budget, and each is answered with HTTP 200 and "Wrong
    // delete password.".
    for (int i = 0; i < 5; ++i) {
        const auto result = client->Post("/delete.php", httplib::Params{{"code", code.toStdString()}, {"deletePassword", "guess" + std::to_string(i)}});
        QVERIFY(result);
        QCOMPARE(result->status, 200);
        QCOMPARE(jsonOf(result).value(QStringLiteral("message")).toString(), QStringLiteral("Wrong delete password."));
    }
    // The set's budget is spent: refused before any password is checked, even
    // the right one, in the reply form the program shows as "Error: <message>".
    const auto refused = client->Post("/delete.php", httplib::Params{{"code", code.toStdString()}, {"deletePassword", form.deletePassword.toStdString()}});
    QVERIFY(refused);
    // The refusal comes with status 200 and success false, like a wrong password, rather than as
    // an HTTP error.
    QCOMPARE(refused->status, 200);
    QCOMPARE(jsonOf(refused).value(QStringLiteral("success")).toBool(true), false);
    QCOMPARE(jsonOf(refused).value(QStringLiteral("message")).toString(), QStringLiteral("Too many attempts, try again later."));
    // Even the right password did not delete the set.
    QCOMPARE(storedPackages(server.dataFolder()).size(), 1);
}

// Each row is a raw request path that must not reach a file outside the package folders, or a set
// under a folder it does not belong to. CODE is replaced with the code of a real private set, so a
// refusal comes from the route and not from a missing set.
void TestExchangeServer::downloadRefusesPathsOutsideThePackages_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("dot-dot") << QByteArray("/lessonsets/private/../../exchange.sqlite");
    // The same parent steps as the row above, with the dots and slashes percent-encoded.
    QTest::newRow("encoded dot-dot") << QByteArray("/lessonsets/private/%2e%2e%2f%2e%2e%2fexchange.sqlite");
    QTest::newRow("encoded in language") << QByteArray("/lessonsets/public/..%2f..%2f..%2fexchange/CODE.lessonsets.zip");
    QTest::newRow("dot-dot as code") << QByteArray("/lessonsets/private/..%2fpublic%2fen%2fCODE.lessonsets.zip");
    QTest::newRow("backslash") << QByteArray("/lessonsets/private/..\\..\\exchange.sqlite");
    QTest::newRow("database") << QByteArray("/exchange.sqlite");
    QTest::newRow("staging") << QByteArray("/staging/");
    // This row and the next ask for a private set under the public and unapproved folders; it must
    // not be served there, even with the right code.
    QTest::newRow("private set under public") << QByteArray("/lessonsets/public/en/CODE.lessonsets.zip");
    QTest::newRow("private set under unapproved") << QByteArray("/lessonsets/unapproved/en/CODE.lessonsets.zip");
    // A real package name followed by parent steps back out.
    QTest::newRow("suffix") << QByteArray("/lessonsets/private/CODE.lessonsets.zip/../../../exchange.sqlite");
    QTest::newRow("absolute") << QByteArray("/lessonsets/private//etc/passwd");
}

void TestExchangeServer::downloadRefusesPathsOutsideThePackages()
{
    QFETCH(QByteArray, path);
    // A fresh server for each row, since each row needs its own uploaded private set to refer to.
    ExchangeServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    auto client = clientFor(server);
    Form form;
    form.isPublic = false;
    const QString code = upload(*client, form);
    QVERIFY(!code.isEmpty());
    const quint16 port = quint16(server.baseUrl().port());
    // The proper path must work first, so a refusal below comes from the path and not from a
    // missing set.
    QCOMPARE(rawGetStatus(port, "/lessonsets/private/" + code.toLatin1() + ".lessonsets.zip"), 200);
    const int status = rawGetStatus(port, QByteArray(path).replace("CODE", code.toLatin1()));
    // Either not found or bad request counts as refused; -1 (no reply at all) fails.
    QVERIFY2(status == 404 || status == 400, qPrintable(QString::number(status)));
}

void TestExchangeServer::examResultIsStored()
{
    ExchangeServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    auto client = clientFor(server);
    // timeTaken is in seconds: examResultIsMailed shows 125 rendered as 00:02:05.
    const char *body = R"({"studentName":"Ann","lessonName":"Final exam","score":7,"totalScore":9,"timeTaken":125,)"
                       R"("mistakes":["Question: 2+2, your answer: 5"],"examEmail":"tutor@example.org"})";
    const auto result = client->Post("/postexam.php", body, "application/json");
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    QCOMPARE(jsonOf(result).value(QStringLiteral("success")).toBool(), true);
    // Opens a store on the server's data folder and counts the stored results directly, while the
    // server still runs.
    ExchangeStore store(server.dataFolder());
    store.open();
    QCOMPARE(store.examResultCount(), 1);
}

// Each row is a body /postexam.php must refuse with 400. The rows cover wrong JSON types, a string
// or fraction where an integer is expected, a negative time, non-text mistakes, a missing
// studentName, and CR LF inside examEmail.
void TestExchangeServer::badExamResultsAreRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not JSON") << QByteArray("studentName=Ann");
    QTest::newRow("list") << QByteArray("[]");
    QTest::newRow("score as text") << QByteArray(R"({"studentName":"A","lessonName":"L","score":"7","totalScore":9,"timeTaken":1,"mistakes":[],"examEmail":""})");
    QTest::newRow("negative time") << QByteArray(R"({"studentName":"A","lessonName":"L","score":7,"totalScore":9,"timeTaken":-1,"mistakes":[],"examEmail":""})");
    QTest::newRow("fraction") << QByteArray(R"({"studentName":"A","lessonName":"L","score":7.5,"totalScore":9,"timeTaken":1,"mistakes":[],"examEmail":""})");
    QTest::newRow("mistakes not texts") << QByteArray(R"({"studentName":"A","lessonName":"L","score":7,"totalScore":9,"timeTaken":1,"mistakes":[1],"examEmail":""})");
    QTest::newRow("no student") << QByteArray(R"({"lessonName":"L","score":7,"totalScore":9,"timeTaken":1,"mistakes":[],"examEmail":""})");
    QTest::newRow("header injection") << QByteArray(R"({"studentName":"A","lessonName":"L","score":7,"totalScore":9,"timeTaken":1,"mistakes":[],"examEmail":"a@b.org\r\nBcc: x@y.org"})");
}

void TestExchangeServer::badExamResultsAreRefused()
{
    QFETCH(QByteArray, body);
    // The rows share the server, and the count stays 0 only if no row stored anything. A stored
    // result would fail this row and every later one.
    ExchangeServerProcess *server = &shared();
    QVERIFY(server->isRunning());
    auto client = clientFor(*server);
    const auto result = client->Post("/postexam.php", body.toStdString(), "application/json");
    QVERIFY(result);
    QCOMPARE(result->status, 400);
    // A refusal still carries a body.
    QVERIFY(!result->body.empty());
    ExchangeStore store(server->dataFolder());
    store.open();
    QCOMPARE(store.examResultCount(), 0);
}

void TestExchangeServer::examResultIsMailed()
{
    // Skips when the SMTP sink cannot run here.
    if (!SmtpSink::available())
        QSKIP("python3-aiosmtpd is missing (scripts/install-deps.sh installs it): no SMTP sink to deliver to");
    SmtpSink sink;
    QVERIFY(sink.start());

    // Sends the server's mail to the local sink, with a fixed sender address.
    ExchangeServerProcess server({QStringLiteral("--smtp"), sink.url(),
                                  QStringLiteral("--smtp-from"), QStringLiteral("exchange@example.org")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    auto client = clientFor(server);
    // Results are mailed only to tutors that a set shared here names.
    Form tutorsSet;
    // The uploaded lesson's exam_email equals the examEmail of the result posted below.
    tutorsSet.zip = zipwriter::build({zipwriter::file("ui.json", kUiJson),
                                      zipwriter::file("01_exam.json", R"({"lesson_id":"exam","lesson_name":"Final exam","sort_order":1,"exercises":[],"exam_email":"tutor@example.org"})")});
    QVERIFY(!upload(*client, tutorsSet).isEmpty());
    // The second mistake is a lone dot; in SMTP, a line holding only a dot marks the end of the
    // message data.
    const char *body = R"({"studentName":"Ann Lee","lessonName":"Final exam","score":7,"totalScore":9,"timeTaken":125,)"
                       R"("mistakes":["Question: 2+2, your answer: 5","."],"examEmail":"tutor@example.org"})";
    const auto result = client->Post("/postexam.php", body, "application/json");
    QVERIFY(result);
    QCOMPARE(result->status, 200);

    // The mail may arrive after the 200 reply, so the test polls the sink for up to thirty
    // seconds. 125 seconds is 2 minutes and 5 seconds, written as 00:02:05.
    QTRY_VERIFY_WITH_TIMEOUT(sink.delivered().contains("Time taken: 00:02:05"), 30000);
    const QByteArray mail = sink.delivered();
    QVERIFY2(mail.contains("tutor@example.org"), mail.constData());
    QVERIFY(mail.contains("Student: Ann Lee"));
    QVERIFY(mail.contains("Score: 7 / 9"));
    QVERIFY(mail.contains("Question: 2+2, your answer: 5"));
}

void TestExchangeServer::legalTexts()
{
    ExchangeServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    auto client = clientFor(server);
    // With no text files of its own in the data folder, the server answers with default texts that
    // start with these titles.
    auto tos = client->Get("/tos.txt");
    QVERIFY(tos);
    QCOMPARE(tos->status, 200);
    QVERIFY(QByteArray::fromStdString(tos->body).startsWith("Terms of Service"));
    QVERIFY(QByteArray::fromStdString(client->Get("/privacy.txt")->body).startsWith("Privacy Policy"));
    // A privacy.txt written into the running server's data folder is served on the next request,
    // with no restart.
    testsupport::writeFile(server.dataFolder(), QStringLiteral("privacy.txt"), "Our own policy.\n");
    QCOMPARE(QByteArray::fromStdString(client->Get("/privacy.txt")->body), QByteArray("Our own policy.\n"));
}

void TestExchangeServer::dictionaryLookups()
{
    QTemporaryDir noDictionaries;
    // An empty dictionaries folder, so no language pair is available.
    ExchangeServerProcess server({QStringLiteral("--dictionaries"), noDictionaries.path()});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    auto client = clientFor(server);
    // An empty key is refused with 401 before the language pair matters.
    auto result = client->Get("/api/v1/dicservice.json/lookup?key=&lang=en-ru&text=house");
    QVERIFY(result);
    QCOMPARE(result->status, 401);
    result = client->Get("/api/v1/dicservice.json/lookup?key=any&lang=en-ru&text=house");
    QVERIFY(result);
    QCOMPARE(result->status, 400);
    // With any key, an unsupported pair gives HTTP 400 and a JSON body whose own code field is
    // 501.
    QCOMPARE(jsonOf(result).value(QStringLiteral("code")).toInt(), 501);
    QCOMPARE(jsonOf(result).value(QStringLiteral("message")).toString(), QStringLiteral("The specified language is not supported"));
    server.stop();

    // The second half needs the system's English–Russian dict index. The server is started without
    // --dictionaries and must answer from that index.
    if (!QFileInfo::exists(QStringLiteral("/usr/share/dictd/freedict-eng-rus.index")))
        QSKIP("dict-freedict-eng-rus is not installed (scripts/install-deps.sh installs it)");
    ExchangeServerProcess installed;
    QVERIFY2(installed.start(), qPrintable(installed.errorString()));
    auto other = clientFor(installed);
    result = other->Get("/api/v1/dicservice.json/lookup?key=any&lang=en-ru&text=house");
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    // A successful lookup returns a non-empty def array.
    QVERIFY(!jsonOf(result).value(QStringLiteral("def")).toArray().isEmpty());
    result = other->Get("/api/v1/dicservice.json/lookup?key=any&lang=xx-yy&text=house");
    QVERIFY(result);
    QCOMPARE(result->status, 400);
}

void TestExchangeServer::seedingSharesTheSampleSets()
{
    // WORDMERE_SOURCE_DIR is a compile-time string macro joined with the literal path.
    const QString samples = QStringLiteral(WORDMERE_SOURCE_DIR "/samples/exchange");
    ExchangeServerProcess server({QStringLiteral("--seed"), samples});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // startupLines() holds what the server printed while starting; with --seed, one line for each
    // seeded set.
    const QStringList seeded = server.startupLines();
    // One line per set of the catalogue, in its order: public sets are
    // approved into the catalogue, private ones only get a code.
    const QJsonArray catalogue =
        QJsonDocument::fromJson(testsupport::readFile(samples + QStringLiteral("/catalogue.json"))).array();
    // The sample catalogue.json is a JSON array of set entries, and line i must match the
    // visibility of entry i.
    QCOMPARE(seeded.size(), catalogue.size());
    qsizetype privateLine = -1;
    int publicSets = 0;
    int russianSets = 0;
    for (qsizetype i = 0; i < catalogue.size(); ++i) {
        const QJsonObject entry = catalogue.at(i).toObject();
        if (entry.value(QStringLiteral("isPublic")).toBool()) {
            QVERIFY2(seeded.at(i).startsWith(QLatin1String("Seeded public set")), qPrintable(seeded.at(i)));
            ++publicSets;
            if (entry.value(QStringLiteral("language")).toString() == QLatin1String("ru"))
                ++russianSets;
        } else {
            QVERIFY2(seeded.at(i).startsWith(QLatin1String("Seeded private set")), qPrintable(seeded.at(i)));
            privateLine = i;
        }
    }
    // The samples must hold at least one private set and exactly one public Russian set; the loop
    // keeps the index of the last private line.
    QVERIFY(privateLine >= 0);
    QCOMPARE(russianSets, 1);
    // The private code is the text after "code " on its line; a line ending "code abcdefghij"
    // gives ten characters.
    const QString privateCode = seeded.at(privateLine).section(QStringLiteral("code "), 1);
    QCOMPARE(privateCode.size(), 10);

    auto client = clientFor(server);
    // Only public entries reach the catalogue, so its length equals publicSets.
    QCOMPARE(jsonOf(client->Get("/getlessons.php")).value(QStringLiteral("lessons")).toArray().size(), publicSets);
    const QJsonArray russian = jsonOf(client->Get("/getlessons.php?lang=ru")).value(QStringLiteral("lessons")).toArray();
    QCOMPARE(russian.size(), 1);
    const QString code = russian.at(0).toObject().value(QStringLiteral("code")).toString();
    const auto package = client->Get(QString(QStringLiteral("/lessonsets/public/ru/") + code + QStringLiteral(".lessonsets.zip")).toStdString());
    QVERIFY(package && package->status == 200);
    QTemporaryDir installed;
    LessonPackage::installArchive(QByteArray::fromStdString(package->body), installed.filePath(QStringLiteral("set")));
    // The same lesson file lands under ru/ and under en/, as with uploaded sets.
    QVERIFY(QFileInfo(installed.filePath(QStringLiteral("set/ru/en_02_to_be.json"))).isFile());
    QVERIFY(QFileInfo(installed.filePath(QStringLiteral("set/en/en_02_to_be.json"))).isFile());
    QCOMPARE(jsonOf(client->Post("/getlessons.php", "{\"code\":\"" + privateCode.toStdString() + "\"}", "application/json"))
                 .value(QStringLiteral("directoryType")).toString(), QStringLiteral("private"));
    // stop() must return 0 before the data folder is used again.
    QCOMPARE(server.stop(), 0);

    // A second start over the same data seeds nothing more.
    ExchangeServerProcess again({QStringLiteral("--seed"), samples, QStringLiteral("--data"), server.dataFolder()});
    QVERIFY2(again.start(), qPrintable(again.errorString()));
    QCOMPARE(again.startupLines(), QStringList());
}

void TestExchangeServer::servesHttpsWithTheGivenCertificate()
{
    // A temporary folder for a self-signed certificate and key. It also serves as the data folder
    // of the failing start below.
    QTemporaryDir keys;
    const QString cert = keys.filePath(QStringLiteral("cert.pem"));
    const QString key = keys.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                              QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                                              QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                                              QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    // Skipped rather than failed when openssl is absent or fails.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        QSKIP("openssl cannot make a test certificate here");

    ExchangeServerProcess server({QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // Given a certificate and key, the server's base URL uses https.
    QCOMPARE(server.baseUrl().scheme(), QStringLiteral("https"));
    httplib::SSLClient client("127.0.0.1", server.baseUrl().port());
    // The self-signed certificate is the only trusted CA and verification is switched on, so the
    // request succeeds only if the server presents that certificate.
    client.set_ca_cert_path(cert.toStdString().c_str());
    client.enable_server_certificate_verification(true);
    const auto result = client.Get("/getlessons.php");
    QVERIFY2(result, httplib::to_string(result.error()).c_str());
    QCOMPARE(result->status, 200);
    // Plain HTTP on the TLS port gets no catalogue.
    QCOMPARE(rawGetStatus(quint16(server.baseUrl().port()), "/getlessons.php"), -1);

    // Half a pair is refused at start.
    const auto half = ExchangeServerProcess::run({QStringLiteral("serve"), QStringLiteral("--data"), keys.path(),
                                                  QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                                  QStringLiteral("--tls-cert"), cert});
    // When only --tls-cert is given, the command exits with code 1 and a message on standard
    // error.
    QCOMPARE(half.exitCode, 1);
    QVERIFY(half.err.contains("TLS needs both"));
}

void TestExchangeServer::roundTripOnPostgres()
{
    // runuser needs root, so other users skip.
    if (::geteuid() != 0)
        QSKIP("a throwaway PostgreSQL cluster is started through runuser, which needs root");
    QString pgBin;
    // Walks the version folders under /usr/lib/postgresql in reverse name order and takes the
    // first one holding an executable pg_ctl.
    for (const QString &candidate : QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed)) {
        if (QFileInfo(QStringLiteral("/usr/lib/postgresql/%1/bin/pg_ctl").arg(candidate)).isExecutable()) {
            pgBin = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(candidate);
            break;
        }
    }
    if (pgBin.isEmpty())
        QSKIP("PostgreSQL is not installed (the postgresql package): no cluster to test against");

    // The cluster, its sockets and its log live in one temporary folder, removed when the test
    // ends.
    QTemporaryDir root(QStringLiteral("/tmp/wordmere-pg-XXXXXX"));
    QVERIFY(root.isValid());
    const QString cluster = root.filePath(QStringLiteral("cluster"));
    const QString sockets = root.filePath(QStringLiteral("sockets"));
    QDir().mkpath(sockets);
    // Runs a command as the postgres user with its output channels merged. It returns true only on
    // a normal exit with code 0 within two minutes; output, when given, receives everything
    // printed.
    auto runAsPostgres = [&](const QStringList &arguments, QByteArray *output = nullptr) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + arguments);
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (output)
            *output = p.readAll();
        return ok;
    };
    // The postgres user must own the folder before initdb can write the cluster there.
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("postgres"), root.path()});
    QByteArray output;
    // trust authentication lets the instances connect as postgres without a password. A failure
    // skips, quoting the last 300 characters of output.
    if (!runAsPostgres({pgBin + QStringLiteral("initdb"), QStringLiteral("-D"), cluster, QStringLiteral("-A"),
                        QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("postgres")}, &output))
        QSKIP(qPrintable(QStringLiteral("cannot create a PostgreSQL cluster: ") + QString::fromLocal8Bit(output.right(300))));
    // -w waits until the cluster accepts connections. The -o options put the Unix socket in the
    // sockets folder, and the empty -h listens on no TCP address.
    if (!runAsPostgres({pgBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), cluster, QStringLiteral("-w"),
                        QStringLiteral("-l"), root.filePath(QStringLiteral("log")), QStringLiteral("-o"),
                        QStringLiteral("-k %1 -h ''").arg(sockets), QStringLiteral("start")}, &output))
        QSKIP(qPrintable(QStringLiteral("cannot start the PostgreSQL cluster: ") + QString::fromLocal8Bit(output.right(300))));
    // The guard stops the cluster in immediate mode on every exit from the test, including failed
    // checks and skips after this point.
    auto stopCluster = qScopeGuard([&] {
        runAsPostgres({pgBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), cluster, QStringLiteral("-m"),
                       QStringLiteral("immediate"), QStringLiteral("stop")});
    });

    // The URI form, with the socket folder as host. The second instance gets the same database in
    // key=value form, so both spellings are exercised.
    const QString connection = QStringLiteral("postgresql://postgres@/postgres?host=%1").arg(sockets);
    // Two instances share the database (and here the package folder).
    QTemporaryDir packages;
    // Both instances also share the package folder, so a package stored through one is
    // downloadable through the other.
    ExchangeServerProcess first({QStringLiteral("--database"), connection, QStringLiteral("--data"), packages.path()});
    QVERIFY2(first.start(), qPrintable(first.errorString()));
    ExchangeServerProcess second({QStringLiteral("--database"), QStringLiteral("host=%1 dbname=postgres user=postgres").arg(sockets),
                                  QStringLiteral("--data"), packages.path()});
    QVERIFY2(second.start(), qPrintable(second.errorString()));
    auto client = clientFor(first);
    auto other = clientFor(second);

    QCOMPARE(jsonOf(other->Get("/getlessons.php")).value(QStringLiteral("lessons")).toArray().size(), 0);
    Form form;
    form.language = QStringLiteral("ru");
    const QString code = upload(*client, form);
    QVERIFY(!code.isEmpty());
    // Approval runs as a separate command against the same database.
    const auto approved = ExchangeServerProcess::run({QStringLiteral("approve"), QStringLiteral("--data"), packages.path(),
                                                      QStringLiteral("--database"), connection, code});
    QVERIFY2(approved.exitCode == 0, approved.err.constData());
    const QJsonArray lessons = jsonOf(other->Get("/getlessons.php?lang=ru")).value(QStringLiteral("lessons")).toArray();
    QCOMPARE(lessons.size(), 1);
    QCOMPARE(lessons.at(0).toObject().value(QStringLiteral("code")).toString(), code);
    // Pages and search answer from PostgreSQL as from SQLite: case-insensitive, every word.
    const QString search = QStringLiteral("/getlessons.php?lang=ru&limit=5&q=") + QString::fromLatin1(QUrl::toPercentEncoding(form.authorName.toUpper()));
    // The query is the author name, upper-cased and percent-encoded. One match on a page of up to
    // five leaves next null.
    const QJsonObject page = jsonOf(other->Get(search.toStdString()));
    QCOMPARE(page.value(QStringLiteral("total")).toInteger(), 1);
    QCOMPARE(page.value(QStringLiteral("items")).toArray().at(0).toObject().value(QStringLiteral("code")).toString(), code);
    QVERIFY(page.value(QStringLiteral("next")).isNull());
    // Mixed-case words from the description match. 100%25 decodes to "100%", and because every
    // word must match, the second query totals 0.
    QCOMPARE(jsonOf(client->Get("/getlessons.php?q=spanish%20GREETINGS&limit=5")).value(QStringLiteral("total")).toInteger(), 1);
    QCOMPARE(jsonOf(client->Get("/getlessons.php?q=100%25%20greetings&limit=5")).value(QStringLiteral("total")).toInteger(), 0);
    // A set shared through the other instance is found through the first: by
    // words of three letters or more (through the trigram index), by short
    // ones, with folding, and within its language only.
    Form german;
    // A second set in German, shared through the other instance.
    german.language = QStringLiteral("de");
    german.authorName = QStringLiteral("Émile Zola");
    german.shortDescription = QStringLiteral("Verben der Bewegung");
    const QString secondCode = upload(*other, german);
    QVERIFY(!secondCode.isEmpty());
    const auto secondApproved = ExchangeServerProcess::run({QStringLiteral("approve"), QStringLiteral("--data"), packages.path(),
                                                            QStringLiteral("--database"), connection, secondCode});
    QVERIFY2(secondApproved.exitCode == 0, secondApproved.err.constData());
    // Returns the search total, or -1 when the reply has no total field.
    auto searchTotal = [](httplib::Client &via, const char *query) {
        return jsonOf(via.Get(std::string("/getlessons.php?limit=5&q=") + query)).value(QStringLiteral("total")).toInteger(-1);
    };
    // An upper-case query finds the description word "Bewegung".
    QCOMPARE(searchTotal(*client, "BEWEGUNG"), 1);
    QCOMPARE(jsonOf(client->Get("/getlessons.php?limit=5&q=bewegung")).value(QStringLiteral("items")).toArray().at(0)
                 .toObject().value(QStringLiteral("code")).toString(), secondCode);
    // The accented first name, upper-cased and percent-encoded as UTF-8, plus a two-letter prefix
    // of the surname, matches one set.
    QCOMPARE(searchTotal(*client, "%C3%89MILE%20zo"), 1);
    // lang=ru added to the query string keeps only Russian sets, and the German set is not among
    // them.
    QCOMPARE(searchTotal(*client, "zola&lang=ru"), 0);
    // "a" occurs in the text of both sets and no language is given, so the total is 2.
    QCOMPARE(searchTotal(*other, "a"), 2);
    // Both words appear only in the first set: "aut" in its author name and "greet" in its
    // description.
    QCOMPARE(searchTotal(*other, "aut%20greet"), 1);
    {
        // The index those words go through is there.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("inspection"));
        db.setHostName(sockets);
        db.setDatabaseName(QStringLiteral("postgres"));
        db.setUserName(QStringLiteral("postgres"));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery index(db);
        QVERIFY(index.exec(QStringLiteral("SELECT 1 FROM pg_indexes WHERE indexname = 'lesson_sets_search_trigrams'")));
        QVERIFY(index.next());
        db.close();
    }
    // removeDatabase is called after the block closes, once db no longer exists; Qt warns when a
    // connection still held by a QSqlDatabase object is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("inspection"));
    // The first set's package, stored through the first instance, downloads through the second.
    const auto package = other->Get(QString(QStringLiteral("/lessonsets/public/ru/") + code + QStringLiteral(".lessonsets.zip")).toStdString());
    QVERIFY(package && package->status == 200);
    // With --database given, no SQLite file appears in the data folder.
    QVERIFY(!QFileInfo::exists(packages.filePath(QStringLiteral("exchange.sqlite"))));
    const QJsonObject deleted = jsonOf(other->Post("/delete.php", httplib::Params{{"code", code.toStdString()}, {"deletePassword", form.deletePassword.toStdString()}}));
    QCOMPARE(deleted.value(QStringLiteral("success")).toBool(), true);
    // A delete through one instance is seen by the other. One set remains, and only the German
    // set's words still match.
    QCOMPARE(jsonOf(client->Get("/getlessons.php")).value(QStringLiteral("lessons")).toArray().size(), 1);
    QCOMPARE(searchTotal(*client, "greetings"), 0);
    QCOMPARE(searchTotal(*client, "zola"), 1);
}

void TestExchangeServer::stopsCleanlyOnSigterm()
{
    ExchangeServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // An idle keep-alive connection must not hold the shutdown up.
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, quint16(server.baseUrl().port()));
    QVERIFY(idle.waitForConnected(10000));
    // stop() returns 0 while the idle connection is still open, so that connection did not block
    // the shutdown; afterwards the process is gone.
    QCOMPARE(server.stop(), 0);
    QVERIFY(!server.isRunning());
}

// Runs the tests with a QCoreApplication instead of a GUI application. The moc include supplies
// the Q_OBJECT code for the class defined in this file.
QTEST_GUILESS_MAIN(TestExchangeServer)
#include "tst_exchange_server.moc"
