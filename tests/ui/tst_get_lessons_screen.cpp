// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopback_http_server.h"
#include "screens/get_lessons_screen.h"
#include "services/exchange_client.h"
#include "world_fixture.h"

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>

// The catalogue screen against a recording HTTP server on loopback: what it
// asks for, and what it shows of the answers.
class TestGetLessonsScreen : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsAndFilters();
    void otherLanguage();
    void privateLessonByCode();
    void linksOpenOnlyWebAndMail();
    void failedInstallationKeepsTheCatalogue();

private:
    // Pushes a new catalogue screen; the tests then wait for its first fetch to finish.
    GetLessonsScreen *open();
    QList<QWidget *> cards(const QWidget *in) const;
    // Counts recorded requests whose path, query included, starts with the prefix;
    // "/getlessons.php" therefore counts the catalogue GETs and the private POSTs alike.
    int requestsTo(const QByteArray &pathPrefix) const;

    std::unique_ptr<UiWorld> m_world;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<ExchangeClient> m_client;
    // Body the server sends for the private POST; the handler reads it when each request arrives,
    // so a test can change it between fetches.
    QByteArray m_privateReply;
};

namespace {

// An 80 × 80 PNG in base64, a photo the screen can decode, unlike the BAD entry's text.
QString photoBase64()
{
    QImage image(80, 80, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

// One lesson object: %1 code, %2 language, %3 website, %4 extra fields put before the closing
// brace. The author name holds markup and the description an '&', to check plain-text display;
// only the code "BAD" gets a website that is no web address.
QByteArray entry(const QString &code, const QString &language, const QString &extra = {})
{
    return QStringLiteral(R"({"code":"%1","authorName":"Ann <b>Lee</b>","email":"ann@example.org",)"
                          R"("website":"%3","language":"%2","shortDescription":"Verbs & nouns %1"%4})")
        .arg(code, language, code == "BAD" ? QStringLiteral("javascript:alert(1)") : QStringLiteral("example.org/ann"),
             extra)
        .toUtf8();
}

} // namespace

void TestGetLessonsScreen::init()
{
    m_world = std::make_unique<UiWorld>();
    // The default private reply is a failure, so a code lookup finds nothing until a test changes
    // it.
    m_privateReply = R"({"success":false,"message":"Lesson not found"})";
    m_server = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request &r) {
        // A POST to the catalogue path is the private lookup by code.
        if (r.method == "POST" && r.path == "/getlessons.php")
            return LoopbackHttpServer::response(200, m_privateReply, "application/json");
        // Any GET on that path, with or without a query, gets the same two lessons, so a page, a
        // language filter and a search all see both.
        if (r.path.startsWith("/getlessons.php")) {
            // PUB1 in ru with a real photo, BAD in pt with a photo that is not base64.
            const QByteArray lessons = entry("PUB1", "ru", QStringLiteral(R"(,"photoBase64":"%1")").arg(photoBase64()))
                                     + "," + entry("BAD", "pt", QStringLiteral(R"(,"photoBase64":"not base64!")"));
            return LoopbackHttpServer::response(200, R"({"success":true,"lessons":[)" + lessons + "]}",
                                                "application/json");
        }
        // Every other path answers 404, which is what makes the lesson-set download fail.
        return LoopbackHttpServer::response(404, "no such package");
    });
    // The client talks to the loopback server; the lesson-set folder lies inside the world's
    // temporary folder.
    m_client = std::make_unique<ExchangeClient>(QUrl(m_server->baseUrl()));
    m_world->context->exchange = m_client.get();
    m_world->context->lessonSetsFolder = m_world->dir.filePath(QStringLiteral("lessonsets"));
    m_world->show();
}

void TestGetLessonsScreen::cleanup()
{
    // The world goes first: its context holds a raw pointer to the client, so the client and then
    // the server are destroyed only after nothing can use them.
    m_world.reset();
    m_client.reset();
    m_server.reset();
}

GetLessonsScreen *TestGetLessonsScreen::open()
{
    auto *screen = new GetLessonsScreen(*m_world->context);
    m_world->shell->navigator().push(screen);
    return screen;
}

QList<QWidget *> TestGetLessonsScreen::cards(const QWidget *in) const
{
    QList<QWidget *> result;
    // Only cards visible within `in` count, so cards hidden by a filter or search are left out.
    for (QWidget *w : in->findChildren<QWidget *>(QStringLiteral("lessonCard")))
        if (w->isVisibleTo(in))
            result << w;
    return result;
}

int TestGetLessonsScreen::requestsTo(const QByteArray &pathPrefix) const
{
    int n = 0;
    for (const auto &r : m_server->requests())
        n += r.path.startsWith(pathPrefix) ? 1 : 0;
    return n;
}

void TestGetLessonsScreen::listsAndFilters()
{
    GetLessonsScreen *screen = open();
    // Both catalogue entries arrived and were parsed.
    QTRY_COMPARE(screen->publicLessons().size(), 2);
    QVERIFY(!screen->isLoading());
    // The first ask is for a page; this server answers the whole catalogue
    // (it speaks only the first protocol), so from then on the screen asks
    // in that form.
    QCOMPARE(m_server->requests().first().path, "/getlessons.php?limit=30");
    QWidget *list = screen->findChild<QWidget *>(QStringLiteral("publicLessonList"));
    // Widgets added to a shown layout are shown on the next turn of the event loop.
    QTRY_COMPARE(cards(list).size(), 2);
    const QList<QWidget *> shown = cards(list);
    // Server text is shown as it is, never as markup.
    QCOMPARE(shown[0]->findChild<QLabel *>(QStringLiteral("lessonAuthor"))->text(), "Author: Ann <b>Lee</b>");
    QCOMPARE(shown[0]->findChild<QLabel *>(QStringLiteral("lessonAuthor"))->textFormat(), Qt::PlainText);
    QCOMPARE(shown[0]->findChild<QLabel *>(QStringLiteral("lessonLanguage"))->text(), "Russian");
    QCOMPARE(shown[1]->findChild<QLabel *>(QStringLiteral("lessonLanguage"))->text(), "pt");
    // A real photo, and the person symbol for one that can't be read.
    QCOMPARE(shown[0]->findChild<QLabel *>(QStringLiteral("avatar"))->property("hasPhoto").toBool(), true);
    QCOMPARE(shown[1]->findChild<QLabel *>(QStringLiteral("avatar"))->property("hasPhoto").toBool(), false);

    QComboBox *filter = screen->languageFilter();
    QCOMPARE(filter->currentText(), "All");
    // Emitting activated imitates the user picking the entry whose data is "en".
    emit filter->activated(filter->findData("en"));
    QTRY_COMPARE(requestsTo("/getlessons.php"), 2);
    // The server answers the whole list anyway; only the request's query is checked here.
    QCOMPARE(m_server->requests().last().path, "/getlessons.php?lang=en");
    QCOMPARE(screen->selectedLanguage(), "en");
    QTRY_VERIFY(!screen->isLoading());
    emit filter->activated(filter->findData("all"));
    QTRY_COMPARE(requestsTo("/getlessons.php"), 3);
    // "All" sends no language at all.
    QCOMPARE(m_server->requests().last().path, "/getlessons.php");

    // A search on such a server filters the whole catalogue here, ignoring case.
    QTRY_VERIFY(!screen->isLoading());
    // Typed lower-case yet matches PUB1, since the search ignores case.
    QTest::keyClicks(screen->searchField(), "pub1");
    QTRY_COMPARE(requestsTo("/getlessons.php"), 4);
    QCOMPARE(m_server->requests().last().path, "/getlessons.php");
    QTRY_COMPARE(cards(list).size(), 1);
    QCOMPARE(cards(list).at(0)->findChild<QLabel *>(QStringLiteral("lessonTitle"))->text(), "Verbs & nouns PUB1");
    // A server that sends the whole catalogue leaves no further page to ask for.
    QVERIFY(!screen->hasMoreLessons());
}

void TestGetLessonsScreen::otherLanguage()
{
    GetLessonsScreen *screen = open();
    QTRY_COMPARE(screen->publicLessons().size(), 2);
    QComboBox *filter = screen->languageFilter();

    // Cancel: Other stays selected, nothing is fetched, the list stays.
    emit filter->activated(filter->findData("other"));
    // Choosing Other opens the language dialog instead of fetching.
    Dialog *dialog = m_world->waitForDialog();
    QCOMPARE(dialog->title(), "Enter Language");
    UiWorld::press(dialog, "Cancel");
    QTRY_VERIFY(!m_world->shell->currentDialog());
    QCOMPARE(screen->selectedLanguage(), "other");
    QCOMPARE(filter->currentText(), "Other");
    // Still only the first request: cancelling fetched nothing.
    QCOMPARE(requestsTo("/getlessons.php"), 1);
    QTRY_COMPARE(cards(screen->findChild<QWidget *>(QStringLiteral("publicLessonList"))).size(), 2);

    // Search: the typed language joins the list and is fetched.
    emit filter->activated(filter->findData("other"));
    dialog = m_world->waitForDialog();
    QLineEdit *field = dialog->findChild<QLineEdit *>();
    QVERIFY(field);
    QTest::keyClicks(field, "Portuguese");
    UiWorld::press(dialog, "Search");
    QTRY_COMPARE(requestsTo("/getlessons.php"), 2);
    QCOMPARE(m_server->requests().last().path, "/getlessons.php?lang=Portuguese");
    QCOMPARE(filter->currentText(), "Portuguese");
    // The typed language is added after the Other entry.
    QVERIFY(filter->findData("Portuguese") > filter->findData("other"));
}

void TestGetLessonsScreen::privateLessonByCode()
{
    GetLessonsScreen *screen = open();
    QTRY_COMPARE(screen->publicLessons().size(), 2);
    QLabel *notFound = screen->findChild<QLabel *>(QStringLiteral("notFoundLabel"));

    // An empty code does nothing; a code is sent trimmed.
    QTest::keyClicks(screen->codeField(), "   ");
    screen->_fetchPrivateLesson();
    QCOMPARE(m_server->requests().size(), 1);
    screen->codeField()->setText("  K7  ");
    // Return in the code field starts the same fetch as the slot called above.
    QTest::keyClick(screen->codeField(), Qt::Key_Return);
    QTRY_VERIFY(screen->notFound());
    // The code is sent trimmed, as JSON in the POST body.
    QCOMPARE(m_server->requests().last().body, R"({"code":"K7"})");
    QVERIFY(notFound->isVisibleTo(screen));
    QCOMPARE(notFound->text(), "Lesson not found for the provided code.");

    // A successful reply that also carries a directoryType, which the screen keeps with the
    // lesson.
    m_privateReply = R"({"success":true,"lesson":)" + entry("K7", "ru") + R"(,"directoryType":"unapproved"})";
    screen->_fetchPrivateLesson();
    QTRY_VERIFY(screen->privateLesson().has_value());
    QVERIFY(!screen->notFound());
    QVERIFY(!notFound->isVisibleTo(screen));
    QCOMPARE(screen->privateLesson()->directoryType, "unapproved");
    QWidget *card = screen->findChild<QWidget *>(QStringLiteral("privateLessonCard"));
    QTRY_COMPARE(cards(card).size(), 1);
    // The public list survives a private fetch.
    QCOMPARE(screen->publicLessons().size(), 2);
}

void TestGetLessonsScreen::linksOpenOnlyWebAndMail()
{
    GetLessonsScreen *screen = open();
    QTRY_COMPARE(cards(screen->findChild<QWidget *>(QStringLiteral("publicLessonList"))).size(), 2);
    const QList<QWidget *> shown = cards(screen->findChild<QWidget *>(QStringLiteral("publicLessonList")));
    // Clicks both links of PUB1 and the website link of BAD; BAD's opens nothing.
    QTest::mouseClick(shown[0]->findChild<QPushButton *>(QStringLiteral("emailLink")), Qt::LeftButton);
    QTest::mouseClick(shown[0]->findChild<QPushButton *>(QStringLiteral("websiteLink")), Qt::LeftButton);
    QTest::mouseClick(shown[1]->findChild<QPushButton *>(QStringLiteral("websiteLink")), Qt::LeftButton);
    // The email is opened as mailto and the scheme-less website gets https.
    QCOMPARE(m_world->openedUrls, (QList<QUrl>{QUrl("mailto:ann@example.org"), QUrl("https://example.org/ann")}));
    // '&' in a button text is text, not a mnemonic.
    QCOMPARE(shown[0]->findChild<QLabel *>(QStringLiteral("lessonTitle"))->text(), "Verbs & nouns PUB1");
}

void TestGetLessonsScreen::failedInstallationKeepsTheCatalogue()
{
    GetLessonsScreen *screen = open();
    QTRY_COMPARE(cards(screen->findChild<QWidget *>(QStringLiteral("publicLessonList"))).size(), 2);
    QList<QWidget *> shown = cards(screen->findChild<QWidget *>(QStringLiteral("publicLessonList")));
    // Installing shows loading at once, before the download answers.
    QTest::mouseClick(shown[0]->findChild<QPushButton *>(QStringLiteral("installButton")), Qt::LeftButton);
    QVERIFY(screen->isLoading());
    QTRY_VERIFY(!screen->isLoading());
    // The download path is built from the lesson's language and code.
    QCOMPARE(m_server->requests().last().path, "/lessonsets/public/ru/PUB1.lessonsets.zip");
    QTRY_COMPARE(m_world->shell->snackBar().currentMessage(),
                 "Failed to load lesson set: Exception: Failed to download lesson set.");
    // The screen stays on top and no custom base path is set, so a failed install changes nothing.
    QCOMPARE(m_world->shell->navigator().top(), screen);
    QVERIFY(!m_world->localization->customBasePath());
}

// Creates the application and runs the slots above in order.
QTEST_MAIN(TestGetLessonsScreen)
#include "tst_get_lessons_screen.moc"
