// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/remote_lesson.h"
#include "services/lesson_discovery_service.h"

#include <QTest>

// What the catalogue makes of the server's replies: only a 200 with success
// true and well-formed entries counts; anything else is an empty list or
// "not found".
class TestLessonDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void catalogue_data();
    void catalogue();
    void cataloguePage_data();
    void cataloguePage();
    void privateLesson_data();
    void privateLesson();
    void packagePath_data();
    void packagePath();
};

namespace {
// kEntry is a well-formed entry carrying every text field the reader asks for, and the rows splice
// it into larger bodies; the rows below show that dropping authorName or giving code as a number
// rejects an entry.
const QByteArray kEntry = R"({"code":"K7","authorName":"Ann","email":"a@x.org","website":"x.org","language":"ru","shortDescription":"Verbs"})";
}

// Each row pairs an HTTP status and a raw reply body with the number of entries readCatalogue
// should return, and every rejected reply expects 0, so a bad reply gives an empty list and never
// a partial one.
void TestLessonDiscovery::catalogue_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("count");
    QTest::newRow("two entries") << 200 << R"({"success":true,"lessons":[)" + kEntry + "," + kEntry + "]}" << 2;
    QTest::newRow("empty list") << 200 << QByteArray(R"({"success":true,"lessons":[]})") << 0;
    // A status of 500 with an otherwise good body still yields nothing, so the status is checked
    // as well as the content.
    QTest::newRow("status 500") << 500 << R"({"success":true,"lessons":[)" + kEntry + "]}" << 0;
    QTest::newRow("success false") << 200 << R"({"success":false,"lessons":[)" + kEntry + "]}" << 0;
    // success has to be a JSON boolean, and the string "true" is not accepted.
    QTest::newRow("success as text") << 200 << R"({"success":"true","lessons":[)" + kEntry + "]}" << 0;
    QTest::newRow("not an object") << 200 << QByteArray("[1,2]") << 0;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << 0;
    QTest::newRow("lessons missing") << 200 << QByteArray(R"({"success":true})") << 0;
    QTest::newRow("entry without author") << 200
        << QByteArray(R"({"success":true,"lessons":[{"code":"K","email":"e","website":"w","language":"en","shortDescription":"s"}]})")
        << 0;
    QTest::newRow("code as number") << 200
        << QByteArray(R"({"success":true,"lessons":[{"code":7,"authorName":"a","email":"e","website":"w","language":"en","shortDescription":"s"}]})")
        << 0;
    // One malformed entry after a good one empties the whole result instead of dropping only that
    // entry.
    QTest::newRow("one bad entry spoils all") << 200
        << R"({"success":true,"lessons":[)" + kEntry + R"(,{"code":"x"}]})" << 0;
    // The body is 100000 opening brackets, and the call is expected to return an empty list
    // instead of failing on the deep nesting.
    QTest::newRow("deeply nested") << 200 << QByteArray(100000, '[') << 0;
}

void TestLessonDiscovery::catalogue()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, count);
    // readCatalogue is static and takes the status and body directly, so no network is involved.
    const QList<RemoteLesson> lessons = LessonDiscoveryService::readCatalogue(status, body);
    QCOMPARE(lessons.size(), count);
    // kEntry carries no directoryType, yet the first entry must read "public", so the reader fills
    // that in; photoBase64, which kEntry lacks, must stay an empty optional.
    if (count) {
        QCOMPARE(lessons.first().code, "K7");
        QCOMPARE(lessons.first().directoryType, "public");
        QVERIFY(!lessons.first().photoBase64);
    }
}

// A page reply uses "items", "next" and "total"; the "lessons" form that readCatalogue takes is
// not read as a page.
void TestLessonDiscovery::cataloguePage_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("paged");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("next");
    QTest::addColumn<qint64>("total");
    // kEntry has a single closing brace, so replacing it on this copy appends a null photoBase64
    // and a photoUrl to that one entry.
    const QByteArray withPhoto = QByteArray(kEntry).replace("}", R"(,"photoBase64":null,"photoUrl":"photos/k7.png"})");
    QTest::newRow("page with more") << 200 << R"({"success":true,"items":[)" + withPhoto + "," + kEntry
                                                  + R"(],"next":"17-k7","total":41})"
                                    << true << 2 << QStringLiteral("17-k7") << qint64(41);
    // A null "next" reads as a null QString, which compares equal to QString().
    QTest::newRow("last page") << 200 << R"({"success":true,"items":[)" + kEntry + R"(],"next":null,"total":1})"
                               << true << 1 << QString() << qint64(1);
    QTest::newRow("first form is no page") << 200 << R"({"success":true,"lessons":[)" + kEntry + "]}" << false << 0
                                           << QString() << qint64(0);
    // An entry that fails the checks gives no page at all, not an empty page.
    QTest::newRow("bad entry") << 200 << QByteArray(R"({"success":true,"items":[{"code":1}],"next":null,"total":1})")
                               << false << 0 << QString() << qint64(0);
    QTest::newRow("status 500") << 500 << QByteArray(R"({"success":true,"items":[],"next":null,"total":0})") << false << 0
                                << QString() << qint64(0);
}

void TestLessonDiscovery::cataloguePage()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, paged);
    QFETCH(int, count);
    QFETCH(QString, next);
    QFETCH(qint64, total);
    const auto page = LessonDiscoveryService::readCataloguePage(status, body);
    // has_value must match paged, and for rows without a page the remaining columns go unchecked.
    QCOMPARE(page.has_value(), paged);
    if (!page)
        return;
    QCOMPARE(page->lessons.size(), count);
    QCOMPARE(page->next, next);
    QCOMPARE(page->total, total);
    // Every row that yields a page has at least one entry built from kEntry, so the first entry
    // always has the code K7.
    QCOMPARE(page->lessons.first().code, "K7");
    if (count == 2) {
        // The first entry's photoUrl comes from the JSON text and its null photoBase64 does not
        // reject it; the second entry, plain kEntry, has no photoUrl key and stays empty.
        QCOMPARE(page->lessons.first().photoUrl.value_or(QString()), "photos/k7.png");
        QVERIFY(!page->lessons.at(1).photoUrl);
    }
}

// An empty directoryType column means readPrivate is expected to return nothing.
void TestLessonDiscovery::privateLesson_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("directoryType");   // empty: not found
    QTest::newRow("private") << R"({"success":true,"lesson":)" + kEntry + R"(,"directoryType":"private"})"
                             << "private";
    // When the reply's top level and the lesson object both carry directoryType, the top-level
    // value is the one kept.
    QTest::newRow("top level wins") << QByteArray(R"({"success":true,"lesson":{"code":"K7","authorName":"a","email":"e","website":"w","language":"ru","shortDescription":"s","directoryType":"public"},"directoryType":"unapproved"})")
                                    << "unapproved";
    QTest::newRow("entry's own type") << QByteArray(R"({"success":true,"lesson":{"code":"K7","authorName":"a","email":"e","website":"w","language":"ru","shortDescription":"s","directoryType":"private"}})")
                                      << "private";
    // A null top-level type, with no type inside the entry, falls back to "public".
    QTest::newRow("null type means public") << R"({"success":true,"lesson":)" + kEntry + R"(,"directoryType":null})"
                                            << "public";
    QTest::newRow("not found") << QByteArray(R"({"success":false,"message":"Lesson not found"})") << "";
    QTest::newRow("no lesson") << QByteArray(R"({"success":true})") << "";
    // A photoBase64 that is not text rejects the whole lesson.
    QTest::newRow("photo not text") << QByteArray(R"({"success":true,"lesson":{"code":"K7","authorName":"a","email":"e","website":"w","language":"ru","shortDescription":"s","photoBase64":5}})")
                                    << "";
}

void TestLessonDiscovery::privateLesson()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, directoryType);
    // The status is fixed at 200, so the rows vary only the body.
    const std::optional<RemoteLesson> lesson = LessonDiscoveryService::readPrivate(200, body);
    QCOMPARE(bool(lesson), !directoryType.isEmpty());
    if (lesson)
        QCOMPARE(lesson->directoryType, directoryType);
}

// Public and unapproved paths include a language folder, and private paths leave it out.
void TestLessonDiscovery::packagePath_data()
{
    QTest::addColumn<QString>("directoryType");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("path");
    QTest::newRow("public") << "public" << "ru" << "K7" << "lessonsets/public/ru/K7.lessonsets.zip";
    QTest::newRow("unapproved") << "unapproved" << "en" << "K7" << "lessonsets/unapproved/en/K7.lessonsets.zip";
    QTest::newRow("private") << "private" << "en" << "K7" << "lessonsets/private/K7.lessonsets.zip";
    // The unknown type becomes one segment with its slash encoded as %2F, no language folder
    // appears, and ? and # in the code are percent-encoded, so no part leaves lessonsets or starts
    // a query or fragment.
    QTest::newRow("hostile parts stay parts") << "../.." << "x/../../y" << "a?b#c"
                                              << "lessonsets/..%2F../a%3Fb%23c.lessonsets.zip";
}

void TestLessonDiscovery::packagePath()
{
    QFETCH(QString, directoryType);
    QFETCH(QString, language);
    QFETCH(QString, code);
    QFETCH(QString, path);
    // Only the three fields that packagePath reads are set.
    RemoteLesson lesson;
    lesson.directoryType = directoryType;
    lesson.language = language;
    lesson.code = code;
    QCOMPARE(lesson.packagePath(), path);
}

QTEST_GUILESS_MAIN(TestLessonDiscovery)
#include "tst_lesson_discovery.moc"
