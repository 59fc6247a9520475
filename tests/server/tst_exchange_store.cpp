// SPDX-License-Identifier: GPL-3.0-or-later
#include "attempt_limiter.h"
#include "exchange_server_process.h"
#include "smtp_sink.h"
#include "exchange_store.h"
#include "lesson_set_library.h"
#include "log_redaction.h"
#include "rate_limiter.h"
#include "test_support.h"
#include "zip_writer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <httplib.h>
#include <sodium.h>
#include <QScopeGuard>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <atomic>
#include <thread>

// The exchange's store and library under what the open internet does to
// them: crashes at every step of an upload or deletion, parallel password
// guessing, floods of uploads and exam results, and archives that weigh far
// more unpacked than sent. Crashes and parallel requests hit the real server
// process; recovery and the budgets are also driven in-process.
namespace {

// Drives the exchange through spawned server processes reached over HTTP with httplib clients, and
// through ExchangeStore, LessonSetLibrary and the limiter classes created in the test process.
// Helpers build a valid lesson zip and a multipart upload form, post uploads and deletions and
// fetch packages, and reduce each reply to its JSON object or HTTP status, with a lost reply read
// as an empty object or -1. Folder state is checked by listing the files below the data folder and
// by opening a separate ExchangeStore on it to read the rows. initTestCase initialises libsodium
// before any test runs, and the limiter tests pass explicit time points, so no test waits on the
// real clock for a pause. One server is started lazily for the rows of a single data-driven test
// and dropped in cleanupTestCase.
const QByteArray kUiJson = R"({"app_title":"Test set","app_description":"A small test set","teaching":"es"})";
// A lesson with sort order 1 and no exercises; it is validZip's default and also sits beside the
// oversized entries below, so that those rows are refused only for the limit they test.
const QByteArray kLesson = R"({"lesson_id":"one","lesson_name":"Greetings","sort_order":1,"exercises":[]})";

// Builds an archive with ui.json plus one numbered lesson document; every call builds a new
// archive, and the argument swaps in a different lesson body.
QByteArray validZip(const QByteArray &lesson = kLesson)
{
    return zipwriter::build({zipwriter::file("ui.json", kUiJson), zipwriter::file("01_greetings.json", lesson)});
}

// Defaults make an upload the server accepts; tests change a single field (zip or website) so that
// a refusal has exactly one cause. The default delete password is the one the deletion tests send
// as the owner's.
struct Form {
    QString language = QStringLiteral("ru");
    QString website = QStringLiteral("https://example.org/ana");
    QString deletePassword = QStringLiteral("owner's password");
    bool isPublic = false;
    // Evaluated again for every Form constructed, so each form carries its own archive.
    QByteArray zip = validZip();
};

// Author name, email and short description are fixed; isPublic travels as the text "true" or
// "false". Only lessonZip has a filename and content type, which makes it a file part, while the
// parts with empty strings there are sent as plain fields.
httplib::MultipartFormDataItems items(const Form &f)
{
    return {
        {"language", f.language.toStdString(), "", ""},
        {"authorName", "Ana", "", ""},
        {"email", "ana@example.org", "", ""},
        {"website", f.website.toStdString(), "", ""},
        {"shortDescription", "Greetings", "", ""},
        {"deletePassword", f.deletePassword.toStdString(), "", ""},
        {"isPublic", f.isPublic ? "true" : "false", "", ""},
        {"lessonZip", f.zip.toStdString(), "lesson.zip", "application/octet-stream"},
    };
}

QJsonObject jsonOf(const httplib::Result &result)
{
    // A failed request (null result) or a body that is not a JSON object gives an empty object, so
    // callers' value() lookups fall back to their defaults; this is why the checks below use
    // toBool(true) to make a missing "success" count as a failure of the test.
    return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object() : QJsonObject();
}

std::unique_ptr<httplib::Client> clientFor(const ExchangeServerProcess &server)
{
    // A new client for each call, always to the loopback address on the port the server reports.
    auto client = std::make_unique<httplib::Client>("127.0.0.1", server.baseUrl().port());
    // Sixty-second timeouts let a slow reply under a burst of parallel requests be waited for
    // rather than read as a lost connection.
    client->set_read_timeout(60, 0);
    client->set_write_timeout(60, 0);
    return client;
}

// The code of a successful upload, else empty (and the reply in `reply`).
QString upload(const ExchangeServerProcess &server, const Form &form = Form(), QJsonObject *reply = nullptr)
{
    const QJsonObject object = jsonOf(clientFor(server)->Post("/upload.php", items(form)));
    if (reply)
        *reply = object;
    // A reply without success true gives an empty string even if it carries a code, so an empty
    // result covers both a refusal and a lost connection.
    return object.value(QStringLiteral("success")).toBool() ? object.value(QStringLiteral("code")).toString() : QString();
}

QJsonObject deleteSet(const ExchangeServerProcess &server, const QString &code, const QString &password)
{
    // Sent as form-encoded parameters, not multipart, with the code and password as the only
    // fields.
    return jsonOf(clientFor(server)->Post("/delete.php", httplib::Params{{"code", code.toStdString()},
                                                                          {"deletePassword", password.toStdString()}}));
}

int downloadStatus(const ExchangeServerProcess &server, const QString &code)
{
    // Always asks under the private path, which is where an upload with the default isPublic false
    // is served; -1 means no reply at all.
    const auto result = clientFor(server)->Get("/lessonsets/private/" + code.toStdString() + ".lessonsets.zip");
    return result ? result->status : -1;
}

// Every file below a folder, relative to it.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // Hidden and System are included so dot-files such as .lock and .partial.zip.* planted by the
    // tests are counted; the list is sorted so it can be compared with an expected list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

QStringList rows(const QString &dataFolder)
{
    // A store opened separately on the folder, also while a server process is using it; codes come
    // back in allSets order, unsorted.
    ExchangeStore store(dataFolder);
    store.open();
    QStringList codes;
    for (const LessonSetRecord &record : store.allSets())
        codes.append(record.code);
    return codes;
}

// `megabytes` that deflate about 58 to 1: a random kilobyte in every 64.
QByteArray looselyCompressible(int megabytes)
{
    // 140 megabytes gives 140 << 20 = 146,800,640 bytes, all zero until the loop writes into them.
    QByteArray data(qsizetype(megabytes) << 20, '\0');
    // A fixed seed makes the archive, and so its packed size, the same on every run.
    QRandomGenerator random(15);
    for (qsizetype at = 0; at < data.size(); at += 64 * 1024)
        random.fillRange(reinterpret_cast<quint32 *>(data.data() + at), 256);
    return data;
}

QByteArray randomBytes(int size)
{
    QByteArray data(size, '\0');
    // size / 4 words are written from seed 7; for 200 * 1024 bytes that is 51,200 words covering
    // every byte, while any remainder of a size not divisible by 4 stays zero.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    return data;
}

} // namespace

// QTest runs the private slots in declaration order, calling each *_data slot first to supply the
// rows of the test of the same name.
class TestExchangeStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void crashAtAnyStepLeavesRowsAndFilesAgreeing_data();
    void crashAtAnyStepLeavesRowsAndFilesAgreeing();
    void packageIsServedOnlyWithItsRow();
    void recoveryPutsRowsAndFilesInAgreement();
    void parallelWrongPasswordsCostAtMostTheCodeBudget();
    void ownerGetsInAfterOthersFailedFromTheSameAddress();
    void spentBudgetLetsOneAttemptThroughAfterThePause();
    void logLinesCarryNoPrivateCode();
    void requestTargetsAreRedacted_data();
    void requestTargetsAreRedacted();
    void heavyOrForeignUploadsAreRefused_data();
    void heavyOrForeignUploadsAreRefused();
    void uploadsAndExamResultsAreLimitedPerAddress();
    void rateRefillsOverTheHour();
    void unpackBudgetMakesUploadsWaitThenRefuses();
    void examResultsAreMailedOnlyToHostedTutorsWithinTheDailyCap();
    void cleanupTestCase();

private:
    // One server for the rows of a table whose cases leave nothing behind.
    std::unique_ptr<ExchangeServerProcess> m_shared;
};

void TestExchangeStore::cleanupTestCase()
{
    // Destroys the shared server if the table test created one; on an empty pointer reset does
    // nothing.
    m_shared.reset();
}

void TestExchangeStore::initTestCase()
{
    // sodium_init returns 0 when it initialises and 1 when already initialised, both fine here;
    // only -1 means failure.
    QVERIFY(sodium_init() >= 0);
}

void TestExchangeStore::crashAtAnyStepLeavesRowsAndFilesAgreeing_data()
{
    // crashAt is handed to the server as --crash-at; setStays says whether the set must exist
    // after the restart.
    QTest::addColumn<QString>("crashAt");
    QTest::addColumn<bool>("setStays");
    // Killed before the answer: the uploader never learns a code, so nothing may stay.
    QTest::newRow("upload, package staged") << QStringLiteral("after-package-written") << false;
    QTest::newRow("upload, row inserted") << QStringLiteral("after-row-inserted") << false;
    // Killed half-way through a deletion the owner asked for: it completes at the next start.
    QTest::newRow("delete, package removed") << QStringLiteral("after-package-removed") << false;
}

void TestExchangeStore::crashAtAnyStepLeavesRowsAndFilesAgreeing()
{
    QFETCH(QString, crashAt);
    QFETCH(bool, setStays);
    QTemporaryDir data;
    QVERIFY(data.isValid());
    // Only the deletion row's crash point contains "removed", so this picks the deletion path.
    const bool deleting = crashAt.contains(QLatin1String("removed"));
    const QString dataArg = data.path();

    QString code;
    // A deletion needs an existing set: a first server uploads one and is stopped cleanly (exit
    // code 0) before the crashing run starts on the same folder.
    if (deleting) {
        ExchangeServerProcess first({QStringLiteral("--data"), dataArg});
        QVERIFY2(first.start(), qPrintable(first.errorString()));
        code = upload(first);
        QVERIFY(!code.isEmpty());
        QCOMPARE(first.stop(), 0);
    }
    {
        ExchangeServerProcess crashing({QStringLiteral("--data"), dataArg, QStringLiteral("--crash-at"), crashAt});
        QVERIFY2(crashing.start(), qPrintable(crashing.errorString()));
        const auto result = deleting
            ? clientFor(crashing)->Post("/delete.php", httplib::Params{{"code", code.toStdString()},
                                                                       {"deletePassword", "owner's password"}})
            : clientFor(crashing)->Post("/upload.php", items(Form()));
        // The process is to die at the named point before replying, so httplib must report no
        // result.
        QVERIFY2(!result, "the server answered although it was to be killed first");
        // Waits up to 30 seconds for the process to be gone before the folder is inspected.
        QTRY_VERIFY_WITH_TIMEOUT(!crashing.isRunning(), 30000);
        // Left as the kill found it: something lies in staging or a row lacks its file.
        QVERIFY(!filesBelow(data.filePath(QStringLiteral("staging"))).isEmpty() || !rows(dataArg).isEmpty());
    }

    ExchangeServerProcess restarted({QStringLiteral("--data"), dataArg});
    QVERIFY2(restarted.start(), qPrintable(restarted.errorString()));
    // Read after start() returns, so whatever the restarted server did to the folder at start is
    // already visible.
    const QStringList stored = rows(dataArg);
    const QStringList packages = filesBelow(data.filePath(QStringLiteral("lessonsets")));
    QCOMPARE(stored.size(), setStays ? 1 : 0);
    QCOMPARE(packages.size(), setStays ? 1 : 0);
    // Whatever the crash left in staging must be gone after the restart.
    QCOMPARE(filesBelow(data.filePath(QStringLiteral("staging"))), QStringList());
    if (deleting) {
        // A deleted set must be refused both as a download and as a lookup by code; toBool(true)
        // makes a missing "success" key fail the comparison.
        QCOMPARE(downloadStatus(restarted, code), 404);
        const auto found = clientFor(restarted)->Post("/getlessons.php", "{\"code\":\"" + code.toStdString() + "\"}",
                                                      "application/json");
        QCOMPARE(jsonOf(found).value(QStringLiteral("success")).toBool(true), false);
    }
    // The restarted server works on the recovered folder.
    const QString fresh = upload(restarted);
    QVERIFY(!fresh.isEmpty());
    // The new upload must also be downloadable, not only accepted.
    QCOMPARE(downloadStatus(restarted, fresh), 200);
}

void TestExchangeStore::packageIsServedOnlyWithItsRow()
{
    // Default arguments: the server's folder comes from dataFolder() rather than from the test.
    ExchangeServerProcess server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QString code = upload(server);
    QVERIFY(!code.isEmpty());
    QCOMPARE(downloadStatus(server, code), 200);

    // A package file that no row names (what a crash left before recovery existed).
    const QString orphan = QStringLiteral("zzzzorphan");
    // The default form is not public, so the upload sits under private/.
    const QString folder = server.dataFolder() + QStringLiteral("/lessonsets/private/");
    // The orphan copy has the same bytes as a served package, so its 404 shows that serving
    // depends on the row and not just on the file being there.
    QVERIFY(QFile::copy(folder + code + QStringLiteral(".lessonsets.zip"), folder + orphan + QStringLiteral(".lessonsets.zip")));
    QCOMPARE(downloadStatus(server, orphan), 404);
    // A row in the catalogue's directories is served only from its own address.
    const auto misplaced = clientFor(server)->Get("/lessonsets/unapproved/ru/" + code.toStdString() + ".lessonsets.zip");
    QVERIFY(misplaced);
    QCOMPARE(misplaced->status, 404);

    // After a clean stop and a start, only the real package remains below lessonsets: the copied
    // orphan is gone.
    QCOMPARE(server.stop(), 0);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QCOMPARE(filesBelow(server.dataFolder() + QStringLiteral("/lessonsets")),
             QStringList{QStringLiteral("private/") + code + QStringLiteral(".lessonsets.zip")});
}

void TestExchangeStore::recoveryPutsRowsAndFilesInAgreement()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    // Runs in-process, so recover() can be called directly and its counts read.
    ExchangeStore store(data.path());
    store.open();
    auto library = std::make_unique<LessonSetLibrary>(store, data.path(), LessonSetLibrary::PasswordCost::Minimum);
    LessonSetLibrary::UploadForm form;
    form.language = QStringLiteral("ru");
    form.email = QStringLiteral("ana@example.org");
    form.lessonZip = validZip();
    // Public uploads in language ru land under unapproved/ru/, as the renames below show, and
    // approve moves one to public/ru/.
    form.isPublic = true;
    auto shared = [&] {
        const LessonSetLibrary::Outcome outcome = library->upload(form);
        return outcome.ok ? outcome.code : QString();
    };
    // Four sets from the same form; each gets a role below, and any failed upload shows up as an
    // empty code at the next check.
    const QString kept = shared();
    const QString approved = shared();
    const QString fileLost = shared();
    const QString inFlight = shared();
    QVERIFY(!kept.isEmpty() && !approved.isEmpty() && !fileLost.isEmpty() && !inFlight.isEmpty());
    QVERIFY(library->approve(approved).ok);
    // No staging folders after successful uploads, so every staging folder recovery meets comes
    // from what the test plants next.
    QCOMPARE(QDir(data.path() + QStringLiteral("/staging")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());

    const QString root = data.path() + QStringLiteral("/lessonsets/");
    // Approval cut short: the row says public, the file still lies in unapproved.
    QVERIFY(QFile::rename(root + QStringLiteral("public/ru/") + approved + QStringLiteral(".lessonsets.zip"),
                          root + QStringLiteral("unapproved/ru/") + approved + QStringLiteral(".lessonsets.zip")));
    // fileLost keeps its row but loses its file: the one row without a package.
    QVERIFY(QFile::remove(root + QStringLiteral("unapproved/ru/") + fileLost + QStringLiteral(".lessonsets.zip")));
    // The stray private file and the half-written partial file are the two files below lessonsets
    // that no row names.
    testsupport::writeFile(root, QStringLiteral("private/strayfile9.lessonsets.zip"), "left over");
    testsupport::writeFile(root, QStringLiteral("unapproved/ru/.partial.zip.Xy12Ab"), "half written");
    // A dead process's staging folder, and a live one (its lock held) in the
    // middle of an upload: row inserted, package not yet renamed into place.
    testsupport::writeFile(data.path(), QStringLiteral("staging/4242-deadbeef/upload-abc/set/ru/ui.json"), "{}");
    testsupport::writeFile(data.path(), QStringLiteral("staging/4242-deadbeef/.lock"), "");
    const QString live = data.path() + QStringLiteral("/staging/4343-cafe0000/");
    testsupport::writeFile(live, QStringLiteral(".lock"), "");
    // flock locks belong to the open file description, so the library's own open of the same file
    // in this process still finds the lock held; the guard closes the descriptor, and so releases
    // the lock, when the test returns.
    const int lock = ::open(QFile::encodeName(live + QStringLiteral(".lock")).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0);
    auto unlock = qScopeGuard([lock] { ::close(lock); });
    // inFlight's row stays while its package lies only in the live staging folder, as in an upload
    // between inserting the row and renaming the package.
    QVERIFY(QFile::rename(root + QStringLiteral("unapproved/ru/") + inFlight + QStringLiteral(".lessonsets.zip"),
                          live + inFlight + QStringLiteral(".lessonsets.zip")));

    const LessonSetLibrary::Recovery recovered = library->recover();
    QCOMPARE(recovered.stagingFolders, 1);
    QCOMPARE(recovered.rowsWithoutPackage, 1);
    QCOMPARE(recovered.filesWithoutRow, 2);
    // Besides the stray files, the approved package moved back to unapproved is the only file left
    // out of place.
    QCOMPARE(recovered.filesMoved, 1);

    QStringList codes;
    for (const LessonSetRecord &record : store.allSets())
        codes.append(record.code);
    codes.sort();
    QStringList expected{kept, approved, inFlight};
    expected.sort();
    // fileLost's row is dropped, while inFlight's row survives because its staging folder is still
    // locked.
    QCOMPARE(codes, expected);
    for (const QString &code : {kept, approved})
        QVERIFY2(QFileInfo(library->packagePath(*store.find(code))).isFile(), qPrintable(code));
    // Two files remain below lessonsets, kept's and approved's; inFlight's package still sits in
    // the live staging folder, outside this tree.
    QCOMPARE(filesBelow(root).size(), 2);
    QCOMPARE(QDir(data.path() + QStringLiteral("/staging")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("4343-cafe0000")});
}

void TestExchangeStore::parallelWrongPasswordsCostAtMostTheCodeBudget()
{
    // Five failures per set and twenty per address, with forty server threads so the forty guesses
    // can be handled at the same time.
    ExchangeServerProcess server({QStringLiteral("--delete-attempts-per-code"), QStringLiteral("5"),
                                  QStringLiteral("--delete-attempts-per-address"), QStringLiteral("20"),
                                  QStringLiteral("--threads"), QStringLiteral("40")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QString code = upload(server);
    QVERIFY(!code.isEmpty());

    constexpr int kGuesses = 40;
    std::vector<QJsonObject> replies(kGuesses);
    std::vector<int> statuses(kGuesses, -1);
    std::atomic<int> ready{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < kGuesses; ++i) {
        guessers.emplace_back([&, i] {
            // Each thread builds its own client before counting itself ready, so no connection
            // setup delays the burst.
            auto client = clientFor(server);
            ++ready;
            // A spin barrier: no thread posts until all forty exist, so the guesses reach the
            // server together.
            while (ready < kGuesses)
                std::this_thread::yield();
            // A connection the listener drops under the burst is made again:
            // the guess still counts once it is heard.
            for (int attempt = 0; attempt < 5 && statuses[size_t(i)] < 0; ++attempt) {
                const auto result = client->Post("/delete.php", httplib::Params{{"code", code.toStdString()},
                                                                                {"deletePassword", "guess" + std::to_string(i)}});
                // A lost reply leaves -1, which makes the loop try again, up to five times in all.
                statuses[size_t(i)] = result ? result->status : -1;
                replies[size_t(i)] = jsonOf(result);
            }
        });
    }
    for (std::thread &guesser : guessers)
        guesser.join();

    int checked = 0;
    int refused = 0;
    for (int i = 0; i < kGuesses; ++i) {
        // Every guess must in the end get an HTTP 200 answer with success false; none may delete
        // the set.
        QCOMPARE(statuses[size_t(i)], 200);
        QCOMPARE(replies[size_t(i)].value(QStringLiteral("success")).toBool(true), false);
        const QString message = replies[size_t(i)].value(QStringLiteral("message")).toString();
        if (message == QLatin1String("Wrong delete password."))
            ++checked;
        else if (message == QLatin1String("Too many attempts, try again later."))
            ++refused;
    }
    // Only a wrong-password answer ran a hash check; a request whose answer
    // was lost with its connection may have run one too, within the budget.
    QVERIFY2(checked >= 1 && checked <= 5, qPrintable(QString::number(checked)));
    // Every answer must be one of the two messages; with the budget of five per set that is, for
    // example, 5 checked and 35 refused.
    QCOMPARE(checked + refused, kGuesses);
    // The budget of this set is spent: even its owner waits for the pause.
    QCOMPARE(deleteSet(server, code, QStringLiteral("owner's password")).value(QStringLiteral("message")).toString(),
             QStringLiteral("Too many attempts, try again later."));
    // The set is still served: no guess deleted it.
    QCOMPARE(downloadStatus(server, code), 200);
}

void TestExchangeStore::ownerGetsInAfterOthersFailedFromTheSameAddress()
{
    // Five failures per set and six per address, so with three sets the address budget is what
    // runs out first.
    ExchangeServerProcess server({QStringLiteral("--delete-attempts-per-code"), QStringLiteral("5"),
                                  QStringLiteral("--delete-attempts-per-address"), QStringLiteral("6")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QString owners = upload(server);
    const QString others = upload(server);
    const QString third = upload(server);
    QVERIFY(!owners.isEmpty() && !others.isEmpty() && !third.isEmpty());
    const QString wrong = QStringLiteral("Wrong delete password.");
    auto said = [&](const QString &code, const char *password) {
        return deleteSet(server, code, QString::fromLatin1(password)).value(QStringLiteral("message")).toString();
    };
    // A classmate behind the same address gets passwords wrong, one on the owner's set.
    QCOMPARE(said(owners, "guess"), wrong);
    QCOMPARE(said(others, "guess"), wrong);
    QCOMPARE(said(others, "guess"), wrong);
    // The owner gets in with one failure on this set and three from the address, inside both
    // budgets.
    QCOMPARE(said(owners, "owner's password"), QStringLiteral("Lesson deleted."));
    QCOMPARE(downloadStatus(server, owners), 404);
    // Three more failures spend the address's budget (six): from now on nobody
    // behind it gets a password checked, whatever the set.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(said(others, "guess"), wrong);
    // 1 + 2 + 3 failures reach the address budget of six, so even a correct password on an
    // untouched set is refused and the set stays downloadable.
    QCOMPARE(said(third, "owner's password"), QStringLiteral("Too many attempts, try again later."));
    QCOMPARE(downloadStatus(server, third), 200);
}

void TestExchangeStore::spentBudgetLetsOneAttemptThroughAfterThePause()
{
    using namespace std::chrono;
    // Two failures already refuse a fresh address on the same code while the first budget, of 100,
    // is nowhere near spent; so the budget of two is the one keyed by code, and its pause starts
    // at 60 seconds.
    AttemptLimiter limiter(AttemptLimiter::Budget{100, seconds(1), hours(1)}, AttemptLimiter::Budget{2, seconds(60), hours(1)});
    // A default time point; every time below is an offset from it, so no real clock is read.
    const AttemptLimiter::Clock::time_point t0{};
    for (int i = 0; i < 2; ++i) {
        // Each failed ticket counts against address "a" and the shared code; two of them spend the
        // code's budget at t0.
        const auto ticket = limiter.reserve("a", "code", t0);
        QVERIFY(ticket);
        limiter.failed(*ticket, t0);
    }
    QVERIFY(!limiter.reserve("b", "code", t0 + seconds(59)));
    // Another code is unaffected by the pause on this one.
    QVERIFY(limiter.reserve("b", "other", t0 + seconds(59)));
    // After the pause one attempt at a time, and the next failure doubles the pause.
    const auto ticket = limiter.reserve("b", "code", t0 + seconds(60));
    QVERIFY(ticket);
    // While b's ticket is still open, a second caller at the same instant is refused: one attempt
    // at a time after the pause.
    QVERIFY(!limiter.reserve("c", "code", t0 + seconds(60)));
    limiter.failed(*ticket, t0 + seconds(60));
    // The failure at 60 s doubles the pause to 120 s, so 60 + 119 is still refused and 60 + 120 is
    // admitted.
    QVERIFY(!limiter.reserve("c", "code", t0 + seconds(60 + 119)));
    QVERIFY(limiter.reserve("c", "code", t0 + seconds(60 + 120)));
}

void TestExchangeStore::logLinesCarryNoPrivateCode()
{
    QTemporaryDir logs;
    const QString log = logs.filePath(QStringLiteral("server.log"));
    ExchangeServerProcess server;
    // The server's error output goes to a file read after stop(), once every line is flushed.
    server.setErrorLog(log);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QString code = upload(server);
    QVERIFY(!code.isEmpty());
    QCOMPARE(deleteSet(server, code, QStringLiteral("owner's password")).value(QStringLiteral("success")).toBool(), true);
    QCOMPARE(server.stop(), 0);
    QStringList ours;
    for (const QByteArray &line : testsupport::readFile(log).split('\n')) {
        // Only lines with these prefixes are checked; other output in the log is ignored.
        if (line.startsWith("upload:") || line.startsWith("delete:") || line.startsWith("error:"))
            ours.append(QString::fromUtf8(line));
    }
    QCOMPARE(ours.size(), 3); // the library's and the handler's upload lines, the deletion
    for (const QString &line : std::as_const(ours)) {
        QVERIFY2(!line.contains(code), qPrintable(line));
        // Each line must carry the redacted form instead of the raw code.
        QVERIFY2(line.contains(redactedCode(code)), qPrintable(line));
    }
}

void TestExchangeStore::requestTargetsAreRedacted_data()
{
    // target is a request path as received and logged is the exact text expected in the log.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("logged");
    // The code segment keeps its first three characters plus "...", and the suffix stays, so
    // "abcdefgh23.lessonsets.zip" becomes "abc....lessonsets.zip" with four dots.
    QTest::newRow("private package") << QStringLiteral("/lessonsets/private/abcdefgh23.lessonsets.zip")
                                     << QStringLiteral("/lessonsets/private/abc....lessonsets.zip");
    QTest::newRow("public package") << QStringLiteral("/lessonsets/public/pt-BR/k7m2p9qrst.lessonsets.zip")
                                    << QStringLiteral("/lessonsets/public/pt-BR/k7m....lessonsets.zip");
    QTest::newRow("code in query") << QStringLiteral("/getlessons.php?lang=en&code=abcdefgh23&x=1")
                                   << QStringLiteral("/getlessons.php?lang=en&code=abc...&x=1");
    // A request without a code passes through unchanged.
    QTest::newRow("catalogue") << QStringLiteral("/getlessons.php?lang=ru") << QStringLiteral("/getlessons.php?lang=ru");
    QTest::newRow("mistyped package, doubled slash") << QStringLiteral("/lessonsets/private//abcdefgh23.lessonsets.zip")
                                                     << QStringLiteral("/lessonsets/private//abc....lessonsets.zip");
    QTest::newRow("package without its suffix") << QStringLiteral("/lessonsets/private/abcdefgh23")
                                                << QStringLiteral("/lessonsets/private/abc...");
}

void TestExchangeStore::requestTargetsAreRedacted()
{
    QFETCH(QString, target);
    QFETCH(QString, logged);
    // Compared exactly, not by prefix, so stray characters are caught too.
    QCOMPARE(QString::fromStdString(redactedRequestTarget(target.toStdString())), logged);
}

void TestExchangeStore::heavyOrForeignUploadsAreRefused_data()
{
    // Each row is an archive, a website and the prefix of the expected refusal message.
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QString>("website");
    QTest::addColumn<QString>("message");
    using zipwriter::file;
    const QString site = QStringLiteral("https://example.org");
    // Under the zip-bomb ratio (about 58 to 1), over what a lesson set weighs.
    QTest::newRow("2.5 MB that unpacks to 140 MB")
        << zipwriter::build({file("ui.json", kUiJson), file("01_greetings.json", kLesson),
                             file("audio/long.mp3", looselyCompressible(140))})
        << site << QStringLiteral("The archive cannot be read: The lesson set package unpacks to more than 128 MB.");
    zipwriter::Entry noise = file("images/noise.png", randomBytes(200 * 1024));
    // 200 KiB of random bytes stored uncompressed raise the packed size to about 210 KB against
    // about 9.6 MB unpacked, a ratio of roughly 46 to 1, so this row trips the document size check
    // rather than the zip-bomb ratio.
    noise.deflate = false;
    // 9 << 20 = 9,437,184 letters, more than 8 MB (8,388,608 bytes), in a single lesson document.
    const QByteArray huge = R"({"lesson_id":"big","lesson_name":")" + QByteArray(9 << 20, 'a') + R"(","sort_order":2,"exercises":[]})";
    QTest::newRow("9 MB lesson document") << zipwriter::build({file("ui.json", kUiJson), file("02_big.json", huge), noise})
                                          << site << QStringLiteral("Lesson document 02_big.json is larger than 8 MB");
    // Each website, including one with a scheme but no host, becomes a row named after itself,
    // with a valid archive so only the address can cause the refusal.
    for (const char *website : {"javascript:alert(1)", "ftp://example.org/", "file:///etc/passwd", "example.org",
                                "data:text/html,<b>x</b>", "https://"})
        QTest::newRow(website) << validZip() << QString::fromLatin1(website)
                               << QStringLiteral("The website must be an http:// or https:// address.");
}

void TestExchangeStore::heavyOrForeignUploadsAreRefused()
{
    QFETCH(QByteArray, zip);
    QFETCH(QString, website);
    QFETCH(QString, message);
    // The server is started on the first row and reused by the rest, which is why every row must
    // leave lessonsets empty.
    if (!m_shared) {
        m_shared = std::make_unique<ExchangeServerProcess>();
        QVERIFY2(m_shared->start(), qPrintable(m_shared->errorString()));
    }
    ExchangeServerProcess *server = m_shared.get();
    Form form;
    form.zip = zip;
    form.website = website;
    QJsonObject reply;
    QVERIFY(upload(*server, form, &reply).isEmpty());
    // Compared by prefix, since the reply may add detail after the expected message.
    QVERIFY2(reply.value(QStringLiteral("message")).toString().startsWith(message),
             qPrintable(reply.value(QStringLiteral("message")).toString()));
    QCOMPARE(filesBelow(server->dataFolder() + QStringLiteral("/lessonsets")), QStringList());
}

void TestExchangeStore::uploadsAndExamResultsAreLimitedPerAddress()
{
    // Two uploads and two exam results per address per hour.
    ExchangeServerProcess server({QStringLiteral("--uploads-per-hour"), QStringLiteral("2"),
                                  QStringLiteral("--exam-results-per-hour"), QStringLiteral("2")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    Form broken;
    broken.zip = "not a zip";
    QVERIFY(upload(server, broken).isEmpty());   // refused ones count: they cost an unpacking too
    QVERIFY(!upload(server).isEmpty());
    QJsonObject reply;
    // The third upload from this address is refused, and only the one valid upload left a row.
    QVERIFY(upload(server, Form(), &reply).isEmpty());
    QCOMPARE(reply.value(QStringLiteral("success")).toBool(true), false);
    QCOMPARE(reply.value(QStringLiteral("message")).toString(),
             QStringLiteral("Too many uploads from your address; please try again later."));
    QCOMPARE(rows(server.dataFolder()).size(), 1);

    // An empty examEmail, so these results are checked only for being counted and stored.
    const char *exam = R"({"studentName":"Ann","lessonName":"Exam","score":1,"totalScore":2,"timeTaken":3,"mistakes":[],"examEmail":""})";
    for (int i = 0; i < 2; ++i) {
        const auto result = clientFor(server)->Post("/postexam.php", exam, "application/json");
        QVERIFY(result);
        QCOMPARE(result->status, 200);
    }
    const auto refused = clientFor(server)->Post("/postexam.php", exam, "application/json");
    QVERIFY(refused);
    // The third result is refused with HTTP 429 and a plain-text body, not JSON.
    QCOMPARE(refused->status, 429);
    QCOMPARE(QByteArray::fromStdString(refused->body).trimmed(),
             QByteArray("Too many exam results from your address; please try again later."));
    ExchangeStore store(server.dataFolder());
    store.open();
    // The refused result was not stored: only the two accepted ones were counted.
    QCOMPARE(store.examResultCount(), 2);
}

void TestExchangeStore::rateRefillsOverTheHour()
{
    using namespace std::chrono;
    // A burst of four per address; four per hour refill one token every 60 / 4 = 15 minutes.
    RateLimiter limiter(4);
    const RateLimiter::Clock::time_point t0{};
    for (int i = 0; i < 4; ++i)
        QVERIFY(limiter.admit("a", t0));
    QVERIFY(!limiter.admit("a", t0));
    QVERIFY(limiter.admit("b", t0));               // per address
    QVERIFY(!limiter.admit("a", t0 + minutes(14))); // one token every 15 minutes
    QVERIFY(limiter.admit("a", t0 + minutes(15)));
    // The token added at 15 minutes is used at once, leaving none.
    QVERIFY(!limiter.admit("a", t0 + minutes(15)));
    // A quiet day refills to the burst, not beyond.
    for (int i = 0; i < 4; ++i)
        QVERIFY(limiter.admit("a", t0 + hours(24)));
    // Twenty-four hours would refill 96 tokens, but the count stops at four.
    QVERIFY(!limiter.admit("a", t0 + hours(24)));
}

void TestExchangeStore::unpackBudgetMakesUploadsWaitThenRefuses()
{
    // A budget of 100 bytes; a reservation converts to true when granted and gives its bytes back
    // when destroyed.
    ByteBudget budget(100);
    ByteBudget::Reservation first = budget.reserve(70, std::chrono::milliseconds(0));
    QVERIFY(first);
    // 70 + 40 exceeds 100, so this waits its 20 ms and fails.
    QVERIFY(!budget.reserve(40, std::chrono::milliseconds(20)));
    // 70 + 30 fits exactly; the temporary reservation is destroyed at the end of this statement,
    // so the 30 is free again.
    QVERIFY(budget.reserve(30, std::chrono::milliseconds(0)));
    // More than the whole budget waits for all of it rather than for ever.
    std::atomic<bool> got{false};
    // 500 is more than the whole budget of 100, so the request can be granted only once first's 70
    // is released.
    std::thread waiter([&] { got = bool(budget.reserve(500, std::chrono::seconds(60))); });
    { ByteBudget::Reservation done = std::move(first); }
    QTRY_VERIFY_WITH_TIMEOUT(got, 30000);
    waiter.join();
    // The waiter's reservation was a temporary and has been released too, so the whole 100 is
    // free.
    QVERIFY(budget.reserve(100, std::chrono::milliseconds(0)));
}

void TestExchangeStore::examResultsAreMailedOnlyToHostedTutorsWithinTheDailyCap()
{
    // Without the SMTP sink the test is skipped, not failed.
    if (!SmtpSink::available())
        QSKIP("python3-aiosmtpd is missing (scripts/install-deps.sh installs it): no SMTP sink to deliver to");
    SmtpSink sink;
    QVERIFY(sink.start());

    // Mail goes to the local sink, with at most one mail per recipient per day.
    ExchangeServerProcess server({QStringLiteral("--smtp"), sink.url(),
                                  QStringLiteral("--mails-per-recipient-per-day"), QStringLiteral("1")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    Form form;
    // Two lessons with different exam addresses, one written with a capital letter, make both of
    // them addresses of a hosted tutor.
    form.zip = zipwriter::build({zipwriter::file("ui.json", kUiJson),
                                 zipwriter::file("01.json", R"({"lesson_id":"a","lesson_name":"A","sort_order":1,"exercises":[],"exam_email":"Tutor@example.org"})"),
                                 zipwriter::file("02.json", R"({"lesson_id":"b","lesson_name":"B","sort_order":2,"exercises":[],"exam_email":"other@example.org"})")});
    QVERIFY(!upload(server, form).isEmpty());
    auto post = [&](const char *student, const char *tutor) {
        const std::string body = std::string(R"({"studentName":")") + student
                               + R"(","lessonName":"Exam","score":1,"totalScore":2,"timeTaken":3,"mistakes":[],"examEmail":")"
                               + tutor + "\"}";
        const auto result = clientFor(server)->Post("/postexam.php", body, "application/json");
        return result ? result->status : -1;
    };
    // Every result is taken and stored; only the mail is held back.
    QCOMPARE(post("Stranger", "victim@example.net"), 200);
    QCOMPARE(post("First", "tutor@example.org"), 200);
    // A second mail to the same tutor on the same day is over the cap of one.
    QCOMPARE(post("Second", "tutor@example.org"), 200);
    QCOMPARE(post("Last", "other@example.org"), 200);
    // Waits up to 30 seconds for the last mail before checking which mails did not arrive.
    QTRY_VERIFY_WITH_TIMEOUT(sink.delivered().contains("Student: Last"), 30000);
    const QByteArray mail = sink.delivered();
    QVERIFY(mail.contains("Student: First"));
    QVERIFY(!mail.contains("Student: Second"));
    QVERIFY(!mail.contains("Stranger"));
    ExchangeStore store(server.dataFolder());
    store.open();
    // All four results are stored, whatever happened to their mail.
    QCOMPARE(store.examResultCount(), 4);
}

// Runs the tests under a QCoreApplication; the .moc include after it supplies the Q_OBJECT code
// for a class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestExchangeStore)
#include "tst_exchange_store.moc"
