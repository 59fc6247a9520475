// SPDX-License-Identifier: GPL-3.0-or-later
// A custom lesson set is listed from outlines; what a learner opens must
// still show the whole of it: a lesson's page and exercises, and every
// table, card and story of the set, also when that is read on a worker.
#include "screens/all_flashcards_screen.h"
#include "screens/all_mini_stories_screen.h"
#include "screens/all_tables_screen.h"
#include "screens/lesson_details_screen.h"
#include "screens/lesson_list_model.h"
#include "screens/lesson_list_screen.h"
#include "utils/json.h"
#include "widgets/drawer.h"
#include "widgets/drawer_items.h"
#include "widgets/exercise_squares.h"
#include "world_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>

namespace {

// Lesson `id` with one table, one table of the collection, `n` cards and a story.
QByteArray richDoc(const QString &id, int sortOrder, int cards)
{
    // Builds the comma-separated card objects; for id l05 with 3 cards the fronts are "l05 card
    // 0", "l05 card 1" and "l05 card 2".
    QByteArray list;
    for (int i = 0; i < cards; ++i)
        list += (i ? "," : "") + QStringLiteral(R"({"front":"%1 card %2","back":"b"})").arg(id).arg(i).toUtf8();
    // Each field ends in a comma so the flash_cards array can be appended last, giving lessonDoc
    // one run of extra fields that names the lesson in its page, table, collected table and story.
    const QByteArray extra = QStringLiteral(R"("main_content_html":"<p>Page %1</p>",)"
                                            R"("tables":[{"title":"T %1","columns":["a"],"data":[["x"]]}],)"
                                            R"("table_collection":[{"title":"Collected %1","columns":["a"],"data":[["x"]]}],)"
                                            R"("mini_stories":[{"title":"Story %1","lines":[]}],)")
                                 .arg(id)
                                 .toUtf8()
                           + R"("flash_cards":[)" + list + "]";
    return lessonDoc(id, sortOrder, 2, 3, false, extra);
}

} // namespace

class TestLargeSets : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;
    QPointer<LessonListScreen> list;

    // Sets up twelve lessons, applies the given inline limit, loads the set and shows the lesson
    // list, returning only once all twelve rows are listed.
    void startList(qint64 inlineLimit)
    {
        // The zero-padded ids l00 to l11 get sort orders 0 to 11 and three cards each, so the set
        // holds 12 tables, 12 collected tables, 36 cards and 12 stories.
        for (int i = 0; i < 12; ++i)
            w->writeSetFile(QStringLiteral("en/l%1.json").arg(i, 2, 10, QLatin1Char('0')),
                            richDoc(QStringLiteral("l%1").arg(i, 2, 10, QLatin1Char('0')), i, 3));
        w->localization->setOutlineCacheFolder(w->dir.filePath(QStringLiteral("cache")));
        // The test rows call 4 MiB "read at once" and 0 "on a worker"; the limit must be set
        // before loadSet to take effect on this load.
        w->localization->setContentReadInlineLimit(inlineLimit);
        w->loadSet();
        // Tapping a lesson tile goes through this factory, so a LessonDetailsScreen is pushed for
        // the tapped lesson.
        w->context->makeLessonScreen = [this](const LessonPtr &lesson, const std::optional<QString> &name) {
            return new LessonDetailsScreen(*w->context, lesson, name);
        };
        list = new LessonListScreen(*w->context);
        w->shell->navigator().push(list);
        w->show();
        // QTRY keeps polling until the model has filled, since the list may be populated after the
        // screen is shown.
        QTRY_COMPARE(list->model()->rowCount(), 12);
    }
    // Opens an entry of the side menu as a learner does.
    void openFromDrawer(const QString &name)
    {
        list->openDrawer();
        // Drawer entries are found by object name, so a wrong name fails here with that name in
        // the message.
        auto *entry = w->shell->drawer().content()->findChild<DrawerEntry *>(name);
        QVERIFY2(entry, qPrintable(name));
        QTest::mouseClick(entry, Qt::LeftButton);
    }
    // Yields null when the top screen is not a T, which the callers' QVERIFY then reports.
    template <typename T> T *top() { return qobject_cast<T *>(w->shell->navigator().top()); }

private slots:
    // Each test gets a fresh world, so files, scores and screens never carry over between tests.
    void init() { w = std::make_unique<UiWorld>(); }
    void cleanup()
    {
        w.reset();
    }

    void openedLessonShowsItsContent()
    {
        startList(4 * 1024 * 1024);
        // Only outlines are read at load time, so the fourth lesson has no content before it is
        // opened.
        QVERIFY(!w->localization->lessons().at(3)->hasContent());
        QListView *view = list->lessonView();
        // Complete the first lessons so that the fourth tile is open.
        for (int i = 0; i < 3; ++i)
            for (int e = 0; e < 2; ++e)
                w->storage.setExerciseScore(QStringLiteral("l%1").arg(i, 2, 10, QLatin1Char('0')), e, 3);
        // Scores are recalculated after storing them so the fourth tile shows as open before it is
        // clicked.
        list->_calculateScores();
        // Row 3 is l03; the click lands in the centre of its tile as a learner's would.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(list->model()->index(3)).center());
        auto *details = top<LessonDetailsScreen>();
        QVERIFY(details);
        const QString path = w->setPath() + QStringLiteral("/en/l03.json");
        // The reference lesson is parsed straight from the file, independent of the outline path.
        const Lesson full = Lesson::fromJson(json::parse(testsupport::readFile(path)), path);
        Lesson shown = *details->lesson();
        QVERIFY(shown.hasContent());
        // xp and locked are taken from the reference so that only the file's content is compared.
        shown.xp = full.xp;
        shown.locked = full.locked;
        QCOMPARE(shown, full);
        QCOMPARE(details->exerciseSquares()->squares().size(), 2);
    }

    // Each whole-set screen lists everything, read at once or on a worker.
    void wholeSetScreensListEverything_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<qint64>("inlineLimit");
        // Three entries times two limits gives six data rows.
        for (const char *entry : {"drawerAllTables", "drawerAllFlashcards", "drawerAllMiniStories"}) {
            QTest::addRow("%s, read at once", entry) << QString::fromLatin1(entry) << qint64(4 * 1024 * 1024);
            QTest::addRow("%s, on a worker", entry) << QString::fromLatin1(entry) << qint64(0);
        }
    }
    void wholeSetScreensListEverything()
    {
        QFETCH(QString, entry);
        QFETCH(qint64, inlineLimit);
        startList(inlineLimit);
        openFromDrawer(entry);
        if (entry == QLatin1String("drawerAllTables")) {
            auto *screen = top<AllTablesScreen>();
            QVERIFY(screen);
            // Waits for the content to arrive; the last entry is the collected table of l11, not
            // "T l11", so the list follows sort order and holds only collection tables.
            QTRY_COMPARE(screen->allTables().size(), 12);
            QCOMPARE(screen->filteredTables().size(), 12);
            QVERIFY(screen->emptyText()->isHidden());
            QCOMPARE(screen->allTables().last().table->title, QStringLiteral("Collected l11"));
        } else if (entry == QLatin1String("drawerAllFlashcards")) {
            auto *screen = top<AllFlashcardsScreen>();
            QVERIFY(screen);
            // 12 lessons times 3 cards is 36, ending with the last card of l11.
            QTRY_COMPARE(screen->cards().size(), 36);
            QCOMPARE(screen->entries().size(), 36);
            QCOMPARE(screen->cards().last().front, QStringLiteral("l11 card 2"));
        } else {
            auto *screen = top<AllMiniStoriesScreen>();
            QVERIFY(screen);
            QTRY_COMPARE(screen->stories().size(), 12);
            QCOMPARE(screen->entries().size(), 12);
        }
        // Reading on a worker must not log any error either.
        QVERIFY(w->errorLog.getErrors().isEmpty());
    }

    // A search typed while the tables are still being read applies to them.
    void searchTypedWhileReadingApplies()
    {
        startList(0);
        openFromDrawer(QStringLiteral("drawerAllTables"));
        auto *screen = top<AllTablesScreen>();
        QVERIFY(screen);
        // With limit 0 the search is typed before the tables arrive; "l07" then matches only
        // "Collected l07".
        QTest::keyClicks(screen->searchField(), QStringLiteral("l07"));
        QTRY_COMPARE(screen->allTables().size(), 12);
        QCOMPARE(screen->filteredTables().size(), 1);
        QVERIFY(screen->emptyText()->isHidden());
    }

    // Leaving a whole-set screen before its content arrives is safe, and the
    // next one gets the content all the same.
    void screenLeftBeforeTheContentArrives()
    {
        startList(0);
        openFromDrawer(QStringLiteral("drawerAllTables"));
        QPointer<AllTablesScreen> tables = top<AllTablesScreen>();
        QVERIFY(tables);
        // The screen is popped while its content may still be on the way.
        w->shell->navigator().pop();
        // Waits until the popped screen has actually been destroyed, which clears the QPointer.
        QTRY_VERIFY(!tables);
        openFromDrawer(QStringLiteral("drawerAllMiniStories"));
        auto *stories = top<AllMiniStoriesScreen>();
        QVERIFY(stories);
        QTRY_COMPARE(stories->stories().size(), 12);
        // Even with the first screen gone, every lesson ends up with its content.
        for (const LessonPtr &lesson : w->localization->lessons())
            QVERIFY(lesson->hasContent());
    }
};

QTEST_MAIN(TestLargeSets)
#include "tst_large_sets.moc"
