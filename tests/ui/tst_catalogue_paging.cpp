// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange_server_process.h"
#include "exchange_store.h"
#include "lesson_set_library.h"
#include "screens/get_lessons_screen.h"
#include "services/exchange_client.h"
#include "widgets/scroll_page.h"
#include "world_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>

// The catalogue screen against our real exchange server holding more sets
// than one page: the learner types a search, and scrolling down brings the
// next page of results.
class TestCataloguePaging : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void searchThenScrollLoadsTheNextPage();

private:
    // Lesson card widgets inside publicLessonList, leaving out any that are not visible relative
    // to the list.
    QList<QWidget *> cards() const;
    // Short descriptions of the lessons the screen holds, in its own order, independent of which
    // cards are shown.
    QStringList titles() const;

    // Holds the server's database and package files; the seeding in init writes into it before the
    // server starts.
    QTemporaryDir m_data;
    std::unique_ptr<ExchangeServerProcess> m_server;
    std::unique_ptr<UiWorld> m_world;
    std::unique_ptr<ExchangeClient> m_client;
    GetLessonsScreen *m_screen = nullptr;
};

namespace {

// An 80×80 solid-colour PNG in base64; the base64 text is ASCII, so Latin-1 decoding keeps it
// intact.
QString photoBase64()
{
    QImage image(80, 80, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

// 50 public sets: 40 about greetings (more than a page of 30), 10 about numbers.
// Written straight into the server's database with their package files, as
// a long-running exchange would hold them.
bool seed(const QString &dataFolder)
{
    ExchangeStore store(dataFolder);
    store.open();
    QList<LessonSetRecord> records;
    for (int i = 0; i < 50; ++i) {
        LessonSetRecord r;
        // The zero padding gives codes page00set to page49set.
        r.code = QStringLiteral("page%1set").arg(i, 2, 10, QLatin1Char('0'));
        r.directory = QStringLiteral("public");
        r.language = QStringLiteral("ru");
        r.authorName = QStringLiteral("Author %1").arg(i);
        r.email = QStringLiteral("a%1@example.org").arg(i);
        r.website = QStringLiteral("https://example.org/%1").arg(i);
        // Sets 0–39 are "Greetings 00" to "Greetings 39" and sets 40–49 are "Numbers 40" to
        // "Numbers 49".
        r.shortDescription = i < 40 ? QStringLiteral("Greetings %1").arg(i, 2, 10, QLatin1Char('0'))
                                    : QStringLiteral("Numbers %1").arg(i);
        // Sets 0, 10, 20, 30 and 40 get a photo, so among the greetings only 00, 10, 20 and 30
        // have one.
        if (i % 10 == 0)
            r.photoBase64 = photoBase64();
        // createdMs grows with i, so "newest first" puts set 49 at the top, and set 39 at the top
        // of the greetings.
        r.createdMs = 1700000000000 + i;
        records.append(r);
    }
    store.insertMany(records);
    LessonSetLibrary library(store, dataFolder);
    const QByteArray emptyZip("PK\x05\x06" + QByteArray(18, '\0'));
    for (const LessonSetRecord &r : std::as_const(records)) {
        const QString path = library.packagePath(r);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed open or a short write makes seed return false, which fails the QVERIFY in init.
        if (!file.open(QIODevice::WriteOnly) || file.write(emptyZip) != emptyZip.size())
            return false;
    }
    return true;
}

} // namespace

void TestCataloguePaging::init()
{
    QVERIFY(seed(m_data.path()));
    m_server = std::make_unique<ExchangeServerProcess>(QStringList{QStringLiteral("--data"), m_data.path()});
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    m_world = std::make_unique<UiWorld>();
    // The context holds a plain pointer to this client, and it is set before the screen is built
    // from that context.
    m_client = std::make_unique<ExchangeClient>(m_server->baseUrl());
    m_world->context->exchange = m_client.get();
    m_world->context->lessonSetsFolder = m_world->dir.filePath(QStringLiteral("lessonsets"));
    m_world->show();
    m_screen = new GetLessonsScreen(*m_world->context);
    m_world->shell->navigator().push(m_screen);
}

// The world, holding the screen and the context that points at the client, goes first; then the
// client; then the server it talks to.
void TestCataloguePaging::cleanup()
{
    m_world.reset();
    m_client.reset();
    m_server.reset();
}

QList<QWidget *> TestCataloguePaging::cards() const
{
    QWidget *list = m_screen->findChild<QWidget *>(QStringLiteral("publicLessonList"));
    QList<QWidget *> result;
    for (QWidget *w : list->findChildren<QWidget *>(QStringLiteral("lessonCard")))
        if (w->isVisibleTo(list))
            result << w;
    return result;
}

QStringList TestCataloguePaging::titles() const
{
    QStringList result;
    for (const RemoteLesson &lesson : m_screen->publicLessons())
        result << lesson.shortDescription;
    return result;
}

void TestCataloguePaging::searchThenScrollLoadsTheNextPage()
{
    // The first page of everything: newest first, one page only.
    QTRY_COMPARE(m_screen->publicLessons().size(), 30);
    // 30 of the 50 sets come back, the newest being set 49.
    QCOMPARE(m_screen->publicLessons().first().shortDescription, "Numbers 49");
    QVERIFY(m_screen->hasMoreLessons());

    // The learner types a search (in other letter case than the sets say).
    QLineEdit *search = m_screen->searchField();
    QCOMPARE(search->accessibleName(), "Search lesson sets");
    search->setFocus();
    QTest::keyClicks(search, "GREETINGS");
    // The upper-case search still matches the 40 greetings, so the first page runs from Greetings
    // 39 down to Greetings 10.
    QTRY_VERIFY(!m_screen->isLoading() && !m_screen->publicLessons().isEmpty()
                && m_screen->publicLessons().first().shortDescription == "Greetings 39");
    QCOMPARE(m_screen->publicLessons().size(), 30);
    QVERIFY(m_screen->hasMoreLessons());
    QTRY_COMPARE(cards().size(), 30);

    // Photos come by their own address and show once they arrive.
    QTRY_VERIFY(cards().at(9)->findChild<QLabel *>(QStringLiteral("avatar"))->property("hasPhoto").toBool());
    QVERIFY(!cards().at(0)->findChild<QLabel *>(QStringLiteral("avatar"))->property("hasPhoto").toBool());

    // Scrolling down with the wheel brings the rest of the results.
    auto *scroll = m_screen->findChild<PageScrollArea *>(QStringLiteral("publicLessonList"));
    QVERIFY(scroll);
    QScrollBar *bar = scroll->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QWidget *viewport = scroll->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    // Each event is one wheel notch down (−120), up to 400 notches, and the loop stops once all 40
    // results are loaded.
    for (int turns = 0; turns < 400 && m_screen->publicLessons().size() < 40; ++turns) {
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        QCoreApplication::processEvents();
        // At the bottom, waits until the next page has arrived or has grown the range, so the next
        // notch can scroll again.
        if (bar->value() == bar->maximum())
            QTRY_VERIFY(m_screen->publicLessons().size() == 40 || bar->value() < bar->maximum());
    }
    QTRY_COMPARE(m_screen->publicLessons().size(), 40);
    QVERIFY(!m_screen->hasMoreLessons());
    QTRY_COMPARE(cards().size(), 40);
    QStringList expected;
    // The expected order is Greetings 39 down to Greetings 00, the newest first, across both
    // pages.
    for (int i = 39; i >= 0; --i)
        expected << QStringLiteral("Greetings %1").arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(titles(), expected);
    const QList<QWidget *> shown = cards();
    QCOMPARE(shown.last()->findChild<QLabel *>(QStringLiteral("lessonTitle"))->text(), "Greetings 00");
    // The title label shows the description as plain text, not as rich text.
    QCOMPARE(shown.last()->findChild<QLabel *>(QStringLiteral("lessonTitle"))->textFormat(), Qt::PlainText);
}

QTEST_MAIN(TestCataloguePaging)
#include "tst_catalogue_paging.moc"
