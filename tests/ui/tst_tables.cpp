// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/all_tables_screen.h"
#include "screens/media.h"
#include "screens/table_details_screen.h"
#include "screens/table_list_screen.h"
#include "widgets/content_view.h"
#include "widgets/table_view.h"
#include "world_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

namespace {

// Builds a Table from plain strings. Every cell becomes TableCell{text, false}, and rows are kept
// at the length given, with no padding or cutting here; the padding test relies on that. strings
// is moved into table.strings: nullopt means no notes list at all, and an empty list means a notes
// list with no entries.
Table makeTable(const QString &title, const QStringList &columns, const QList<QStringList> &rows = {},
                std::optional<QStringList> strings = std::nullopt)
{
    Table table;
    table.title = title;
    table.columns = columns;
    for (const QStringList &row : rows) {
        QList<TableCell> cells;
        for (const QString &text : row)
            cells.append(TableCell{text, false});
        table.data.append(cells);
    }
    table.strings = std::move(strings);
    return table;
}

// Titles carry bold tags ("<b>T0</b>", "<b>T1</b>", ...) so the paging test can compare the title
// with and without markup. Each table has column "A" and one row "x".
QList<Table> numberedTables(int count)
{
    QList<Table> tables;
    for (int i = 0; i < count; ++i)
        tables.append(makeTable(QStringLiteral("<b>T%1</b>").arg(i), {QStringLiteral("A")}, {{QStringLiteral("x")}}));
    return tables;
}

// One table of a lesson document's table_collection.
QByteArray tableJson(const QByteArray &title)
{
    // The title goes into the JSON unescaped, so callers write any quotes already escaped, as the
    // \" inside the raw strings below do. Each table has two columns and one row.
    return R"({"title":")" + title + R"(","columns":["a","b"],"data":[["1","2"]]})";
}

// With titles {"A", "B"} this gives "table_collection":[{A},{B}], with commas only between the
// entries. inlineTables, if given, go into a separate "tables" array, which the all-tables list
// leaves out. The result is passed to lessonDoc as its extra content.
QByteArray collectionLesson(const QString &id, int order, const QList<QByteArray> &titles,
                            const QByteArray &inlineTables = {})
{
    QByteArray tables;
    for (const QByteArray &t : titles)
        tables += (tables.isEmpty() ? "" : ",") + tableJson(t);
    QByteArray extra = R"("table_collection":[)" + tables + "]";
    if (!inlineTables.isEmpty())
        extra += R"(,"tables":[)" + inlineTables + "]";
    // A document built this way always has a table_collection, which is empty when titles is
    // empty.
    return lessonDoc(id, order, 0, 0, false, extra);
}

// Table titles in the order of the entries.
QStringList titlesOf(const QList<TableWithLesson> &entries)
{
    QStringList out;
    for (const TableWithLesson &e : entries)
        out << e.table->title;
    return out;
}

} // namespace

// Qt Test class for the table view, the table details screen with its paging and swipes, and the
// table list screens. Each test gets a fresh UiWorld.
class TestTables : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;

    // What the screens hand a table view: speech, sound and images of the set.
    TableView::ContentWiring wiring()
    {
        // Every ContentView a TableView creates goes to media::attach with the world's context.
        return [this](ContentView *view) { media::attach(view, *w->context); };
    }

    // Returns the pointer it was given, typed as S, so a test can push a screen and keep a typed
    // handle in one line.
    template<typename S>
    S *push(S *screen)
    {
        w->shell->navigator().push(screen);
        return screen;
    }
    // Waits until the shell is the active window so that key clicks reach the focused widget.
    void showActive()
    {
        w->show();
        w->shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w->shell.get()));
    }

private slots:
    void init() { w = std::make_unique<UiWorld>(); }
    void cleanup() { w.reset(); }

    // --- The table view --------------------------------------------------

    void rowsArePaddedOrCutToTheColumns_data()
    {
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<QStringList>("shown");
        // Every row is shown with exactly four cells: a short row is filled with empty cells, and
        // a long row is cut at the fourth.
        QTest::newRow("short row filled up") << QStringList{"a", "b"} << QStringList{"a", "b", "", ""};
        QTest::newRow("exact row") << QStringList{"a", "b", "c", "d"} << QStringList{"a", "b", "c", "d"};
        QTest::newRow("long row cut") << QStringList{"a", "b", "c", "d", "e"} << QStringList{"a", "b", "c", "d"};
        QTest::newRow("empty row") << QStringList{} << QStringList{"", "", "", ""};
    }
    void rowsArePaddedOrCutToTheColumns()
    {
        QFETCH(QStringList, row);
        QFETCH(QStringList, shown);
        // The first row has a single cell, "first"; the row under test is row 1.
        const Table table = makeTable(QStringLiteral("T"), {"1", "2", "3", "4"}, {{"first"}, row});
        TableView view(w->theme, wiring(), table);
        view.resize(view.sizeHint());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.columnCount(), 4);
        QCOMPARE(view.rowCount(), 2);
        QStringList actual;
        for (int c = 0; c < 4; ++c) {
            // Each of the four cells exists even where the row had no text.
            QVERIFY(view.cellView(1, c));
            actual << view.cellView(1, c)->html();
        }
        QCOMPARE(actual, shown);
        // Nothing exists past the last column.
        QVERIFY(!view.cellView(1, 4));
        // Every cell of the row sits inside the data table.
        for (int c = 0; c < 4; ++c)
            QVERIFY(view.cellView(1, c)->geometry().right() < view.cellView(1, c)->parentWidget()->width());
    }

    void headersAreRenderedOrPlainBold()
    {
        // The first header holds a speech element and the second holds bold tags.
        const Table table = makeTable(QStringLiteral("T"), {R"(<tts word="x">Case</tts>)", "<b>Form</b>"});
        TableView rendered(w->theme, wiring(), table);
        // By default each header is a ContentView in the TableColumnHeader context, holding its
        // markup unchanged.
        auto *header = qobject_cast<ContentView *>(rendered.headerWidget(0));
        QVERIFY(header);
        QCOMPARE(header->context(), ContentContext::TableColumnHeader);
        QCOMPARE(header->html(), table.columns.at(0));

        // In PlainBold mode the headers are QLabels instead.
        TableView plain(w->theme, wiring(), table, TableView::Headers::PlainBold);
        auto *label = qobject_cast<QLabel *>(plain.headerWidget(1));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("<b>Form</b>")); // shown as written, not rendered
        // Plain text, so the tags show up literally instead of being rendered; boldness comes from
        // the label's font.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->font().bold());
        QCOMPARE(plain.titleView()->context(), ContentContext::TableTitle);
        QCOMPARE(plain.titleView()->html(), QStringLiteral("T"));
    }

    void tallCellsAreCutAt50Pixels()
    {
        // Six paragraphs. The QVERIFY2 with an unlimited ContentView proves this content is really
        // taller than 50 px at the cell's width, so the cut is actually exercised.
        const QString tall = QStringLiteral("<p>1</p><p>2</p><p>3</p><p>4</p><p>5</p><p>6</p>");
        const Table table = makeTable(QStringLiteral("T"), {"A", "B"}, {{tall, "short"}, {"x", "y"}});
        TableView view(w->theme, wiring(), table);
        view.resize(500, view.heightForWidth(500));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ContentView *cell = view.cellView(0, 0);
        ContentView unlimited(ContentContext::LessonMain);
        unlimited.setHtml(tall);
        QVERIFY2(unlimited.heightForWidth(cell->width()) > 50, "the fixture's cell must be taller than the limit");
        // The cell is clamped to exactly 50 px.
        QCOMPARE(cell->height(), 50);
        const auto [top, height] = view.rowSpan(0);
        QVERIFY(top > 0);
        // The row may take at most 50 + 2 × 8 = 66 px, and the message prints the actual height
        // when it is larger.
        QVERIFY2(height <= 50 + 2 * 8, qPrintable(QString::number(height)));
        // The second row, with short content, is no taller than the first.
        QVERIFY(view.rowSpan(1).second <= height);
    }

    void cellThatGrowsLaterTakesItsRoom()
    {
        const Table table = makeTable(QStringLiteral("T"), {"A", "B"}, {{"x", "y"}, {"z", "w"}});
        TableView view(w->theme, wiring(), table);
        view.resize(500, view.heightForWidth(500));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int before = view.rowSpan(0).second;
        const int heightBefore = view.heightForWidth(500);
        // As when an image in a cell has loaded: the cell asks for more room.
        view.cellView(0, 1)->setHtml(QStringLiteral("<p>1</p><p>2</p>"));
        // Changing the cell's content after layout, as a loaded image would, grows the row, but
        // only on a later pass; QTRY waits for it.
        QTRY_VERIFY(view.rowSpan(0).second > before);
        QVERIFY(view.heightForWidth(500) > heightBefore);
        // The grown cell gets exactly the height it asks for at its width.
        QCOMPARE(view.cellView(0, 1)->height(), view.cellView(0, 1)->heightForWidth(view.cellView(0, 1)->width()));
        // The row below moves with it: its cell starts at or below row 1's new top.
        QVERIFY(view.cellView(1, 0)->y() >= view.rowSpan(1).first);
    }

    void dataTableFillsTheWidthAndScrollsWhenWider()
    {
        const Table narrow = makeTable(QStringLiteral("T"), {"A", "B"}, {{"1", "2"}});
        TableView small(w->theme, wiring(), narrow);
        small.resize(800, small.heightForWidth(800));
        small.show();
        QVERIFY(QTest::qWaitForWindowExposed(&small));
        // Two short columns at 800 px are stretched to the viewport's width, so there is nothing
        // to scroll.
        QScrollArea *area = small.dataArea();
        QCOMPARE(area->widget()->width(), area->viewport()->width());
        QCOMPARE(area->horizontalScrollBar()->maximum(), 0);

        QStringList columns;
        QStringList cells;
        // Twelve long headers and cells at a width of 400 px are wider than the viewport, so the
        // data area scrolls sideways.
        for (int c = 0; c < 12; ++c) {
            columns << QStringLiteral("Column number %1").arg(c);
            cells << QStringLiteral("a rather long cell text %1").arg(c);
        }
        TableView wide(w->theme, wiring(), makeTable(QStringLiteral("T"), columns, {cells}));
        wide.resize(400, wide.heightForWidth(400));
        wide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wide));
        QVERIFY(wide.dataArea()->widget()->width() > wide.dataArea()->viewport()->width());
        // The horizontal scroll bar has a range.
        QVERIFY(wide.dataArea()->horizontalScrollBar()->maximum() > 0);
        // The scroll bar gets room of its own below the rows.
        QVERIFY(wide.dataArea()->viewport()->height() >= wide.dataArea()->widget()->height());
    }

    void tableWithoutColumnsShowsItsTitleAlone()
    {
        // A table without columns drops its cells: there is no data area and no cell views, yet
        // its height is still more than the two margins, because of the title.
        const Table table = makeTable(QStringLiteral("Only a title"), {}, {{"lost", "cells"}});
        TableView view(w->theme, wiring(), table);
        QCOMPARE(view.columnCount(), 0);
        QVERIFY(!view.dataArea());
        QVERIFY(!view.cellView(0, 0));
        QVERIFY(view.heightForWidth(300) > 2 * TableView::kMargin);
        view.resize(300, view.heightForWidth(300));
        // The table paints without a column, and the grab is not null.
        QVERIFY(!view.grab().isNull());

        // The details screen shows it as well.
        auto *screen = push(new TableDetailsScreen(*w->context, {table}, 0, nullptr));
        // The details screen also accepts such a table, here with a null lesson.
        w->show();
        QCOMPARE(screen->title(), QStringLiteral("Only a title"));
        QCOMPARE(screen->tableView()->columnCount(), 0);
    }

    // --- Details: paging -------------------------------------------------

    void pagingWrapsAround_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("steps"); // n/p: buttons, R/L: arrow keys
        QTest::addColumn<int>("expected");
        // Paging wraps in both directions: with 3 tables, next from index 2 gives 0 and previous
        // from 0 gives 2.
        QTest::newRow("next on the last shows the first") << 3 << 2 << "n" << 0;
        QTest::newRow("previous on the first shows the last") << 3 << 0 << "p" << 2;
        QTest::newRow("right key on the last") << 3 << 2 << "R" << 0;
        QTest::newRow("left key on the first") << 3 << 0 << "L" << 2;
        QTest::newRow("once round") << 3 << 1 << "nnn" << 1;
        // With one table every step, button or key, lands back on index 0.
        QTest::newRow("one table stays") << 1 << 0 << "npRL" << 0;
    }
    void pagingWrapsAround()
    {
        QFETCH(int, count);
        QFETCH(int, start);
        QFETCH(QString, steps);
        QFETCH(int, expected);
        auto *screen = push(new TableDetailsScreen(*w->context, numberedTables(count), start, nullptr));
        showActive();
        // The position is 1-based: start 1 of 3 shows "2 / 3".
        QCOMPARE(screen->positionText(), QStringLiteral("%1 / %2").arg(start + 1).arg(count));
        QCOMPARE(screen->previousButton()->toolTip(), QStringLiteral("Previous"));
        QCOMPARE(screen->nextButton()->toolTip(), QStringLiteral("Next"));
        // Steps are applied in order; n and p click the buttons, and the arrow keys go to the
        // table view.
        for (const QChar step : steps) {
            if (step == QLatin1Char('n'))
                QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
            else if (step == QLatin1Char('p'))
                QTest::mouseClick(screen->previousButton(), Qt::LeftButton);
            else
                QTest::keyClick(screen->tableView(), step == QLatin1Char('R') ? Qt::Key_Right : Qt::Key_Left);
        }
        QCOMPARE(screen->currentIndex(), expected);
        QCOMPARE(screen->positionText(), QStringLiteral("%1 / %2").arg(expected + 1).arg(count));
        // The title bar shows the title without its tags.
        QCOMPARE(screen->title(), QStringLiteral("T%1").arg(expected));
        // The title bar shows "T0" without tags, while the title view keeps "<b>T0</b>".
        QCOMPARE(screen->tableView()->titleView()->html(), QStringLiteral("<b>T%1</b>").arg(expected));
    }

    void notesAreShownOnlyWhenThereAreSome()
    {
        // Three tables: one with two notes, one with an empty notes list, and one with no notes
        // list (nullopt). Only the first gets a notes card.
        QList<Table> tables{makeTable(QStringLiteral("With"), {"A"}, {{"x"}}, QStringList{"one", "<b>two</b>"}),
                            makeTable(QStringLiteral("Empty"), {"A"}, {{"x"}}, QStringList{}),
                            makeTable(QStringLiteral("None"), {"A"}, {{"x"}})};
        auto *screen = push(new TableDetailsScreen(*w->context, tables, 0, nullptr));
        w->show();
        QVERIFY(screen->notesCard());
        const QList<ContentView *> notes = screen->notesCard()->findChildren<ContentView *>();
        // One ContentView per note.
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes.at(1)->html(), QStringLiteral("<b>two</b>"));
        // Note markup is rendered in the TableNote context; each note's bullet is a separate label
        // with the text "• ".
        QCOMPARE(notes.at(1)->context(), ContentContext::TableNote);
        for (const QLabel *bullet : screen->notesCard()->findChildren<QLabel *>())
            QCOMPARE(bullet->text(), QStringLiteral("• "));
        // _nextTable moves on to "Empty" and then to "None", and neither shows a card.
        screen->_nextTable();
        QVERIFY(!screen->notesCard());
        screen->_nextTable();
        QVERIFY(!screen->notesCard());
    }

    // --- Details: swipes -------------------------------------------------

    void swipeDirection_data()
    {
        QTest::addColumn<QPoint>("step");     // pointer movement per move event
        QTest::addColumn<int>("moves");
        QTest::addColumn<int>("stepMs");      // time between move events
        QTest::addColumn<int>("restMs");      // still before release
        QTest::addColumn<int>("expected");    // index after release, from 1 of 3
        // Six moves of 30 px every 16 ms is 180 px in 96 ms, released at once: a right fling pages
        // back from 1 to 0.
        QTest::newRow("fling right: previous") << QPoint(30, 0) << 6 << 16 << 0 << 0;
        QTest::newRow("fling left: next") << QPoint(-30, 0) << 6 << 16 << 0 << 2;
        QTest::newRow("slightly diagonal left: next") << QPoint(-30, 8) << 6 << 16 << 5 << 2;
        // The same drag, held still for 200 ms before release, does not page, because only recent
        // movement counts toward the speed.
        QTest::newRow("dragged, then held still") << QPoint(-30, 0) << 6 << 16 << 200 << 1;
        // 20 px per second is too slow to page.
        QTest::newRow("crawling") << QPoint(-20, 0) << 6 << 1000 << 0 << 1;
        // A drag that moves mostly downward does not page.
        QTest::newRow("vertical drag") << QPoint(2, 40) << 6 << 16 << 0 << 1;
        // Two moves of 5 px, 10 px in all, are too short to page.
        QTest::newRow("short twitch") << QPoint(-5, 0) << 2 << 16 << 0 << 1;
    }
    void swipeDirection()
    {
        QFETCH(QPoint, step);
        QFETCH(int, moves);
        QFETCH(int, stepMs);
        QFETCH(int, restMs);
        QFETCH(int, expected);
        auto *screen = push(new TableDetailsScreen(*w->context, numberedTables(3), 1, nullptr));
        w->show();
        qint64 now = 1000;
        // The screen reads time from this lambda, so the test sets every timestamp exactly by
        // advancing now before each move.
        screen->setSwipeClock([&now] { return now; });
        // Over a cell: the swipe is seen wherever it starts on the body.
        QWidget *target = screen->tableView()->cellView(0, 0);
        // The drag starts at the centre of the first cell.
        QPoint pos = target->rect().center();
        QTest::mousePress(target, Qt::LeftButton, {}, pos);
        for (int i = 0; i < moves; ++i) {
            now += stepMs;
            pos += step;
            QTest::mouseMove(target, pos);
        }
        now += restMs;
        QTest::mouseRelease(target, Qt::LeftButton, {}, pos);
        QCOMPARE(screen->currentIndex(), expected);
    }

    // Drags that belong to what they start on never page: selecting the
    // text of a cell, moving the table's own scroll bar.
    void dragsOfTheContentDoNotPage()
    {
        QList<Table> tables;
        const QString words = QStringLiteral("words to select ").repeated(10);
        QStringList wide;
        for (int c = 0; c < 14; ++c)
            wide << QStringLiteral("wwwwwwwwwwwwww%1").arg(c);
        tables << makeTable(QStringLiteral("text"), {QStringLiteral("A")}, {{words}});
        tables << makeTable(QStringLiteral("wide"), wide, {wide});
        tables << makeTable(QStringLiteral("other"), {QStringLiteral("A")}, {{QStringLiteral("x")}});
        auto *screen = push(new TableDetailsScreen(*w->context, tables, 0, nullptr));
        w->show();
        qint64 now = 1000;
        screen->setSwipeClock([&now] { return now; });
        // The same fling as the fast rows above: six moves 16 ms apart, then an immediate release.
        auto fling = [&](QWidget *target, QPoint pos, QPoint step) {
            QTest::mousePress(target, Qt::LeftButton, {}, pos);
            for (int i = 0; i < 6; ++i) {
                now += 16;
                pos += step;
                QTest::mouseMove(target, pos);
            }
            QTest::mouseRelease(target, Qt::LeftButton, {}, pos);
        };

        // A QPointer, so the later check fails cleanly if the cell has been deleted.
        QPointer<ContentView> cell = screen->tableView()->cellView(0, 0);
        QVERIFY(cell);
        fling(cell, QPoint(cell->width() / 2, cell->height() / 2), QPoint(-30, 0));
        QCOMPARE(screen->currentIndex(), 0);
        // The drag selected text in the cell instead of paging, and the cell is still there.
        QVERIFY(cell && !cell->selectedText().isEmpty());

        // Moves on to the wide table, whose 14 columns are wide enough to scroll.
        screen->_nextTable();
        QScrollArea *area = screen->tableView()->dataArea();
        QVERIFY(area);
        QScrollBar *bar = area->horizontalScrollBar();
        QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);
        // The drag starts 12 px into the scroll bar, on the bar itself.
        fling(bar, QPoint(12, bar->height() / 2), QPoint(30, 0));
        QCOMPARE(screen->currentIndex(), 1);
        // The drag moved the bar and left the page where it was.
        QVERIFY(bar->value() > 0);

        // Beside the text, the same fling still pages.
        fling(screen->tableView(), QPoint(screen->tableView()->width() - 4, 40), QPoint(-30, 0));
        // A fling 4 px from the table view's right edge, away from any cell text, pages from 1 to
        // 2.
        QCOMPARE(screen->currentIndex(), 2);
    }

    void swipeTrackerVelocity()
    {
        qint64 now = 0;
        SwipeTracker tracker([&now] { return now; });
        // 10 px every 10 ms: 1000 px/s; only the last 100 ms count.
        tracker.press({0, 0});
        // For i < 20 each move adds 2 px, reaching x = 38 at 190 ms. From i = 20 each move adds 10
        // px: 48 at 200 ms, up to 148 at 300 ms.
        for (int i = 1; i <= 30; ++i) {
            now += 10;
            tracker.move({i < 20 ? i * 2.0 : 38.0 + (i - 19) * 10.0, 0});
        }
        // Only the last 100 ms count, from x = 48 at 200 ms to x = 148 at 300 ms: 100 px in 0.1 s
        // gives 1000 px/s. The slow start is left out.
        QCOMPARE(tracker.release({148, 0}), 1000.0);
        // A release without a press, or after a cancel, is no swipe.
        QCOMPARE(tracker.release({0, 0}), 0.0);
        // The release above also reset the tracker, which is why a second release gave 0.
        tracker.press({0, 0});
        now += 10;
        tracker.move({-100, 0});
        tracker.cancel();
        // cancel dropped the press, so the later release reports no speed.
        QCOMPARE(tracker.release({-200, 0}), 0.0);
    }

    // --- Table list of one lesson -------------------------------------------

    void tableListOpensTheTappedTable()
    {
        const auto lesson = std::make_shared<Lesson>();
        lesson->lessonId = QStringLiteral("L");
        // The first title holds bold tags, an &amp; entity and a speech element.
        QList<Table> tables{makeTable(QStringLiteral("<b>Nouns</b> &amp; <tts word=\"x\">cases</tts>"), {"A"}),
                            makeTable(QStringLiteral("Verbs"), {"A"})};
        auto *list = push(new TableListScreen(*w->context, tables, lesson));
        w->show();
        QCOMPARE(list->findChild<QLabel *>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("Tables"));
        const QModelIndex first = list->listView()->model()->index(0, 0);
        // The list shows the title with its tags removed, and the entity stays as written.
        QCOMPARE(first.data().toString(), QStringLiteral("Nouns &amp; cases"));

        QListView *view = list->listView();
        // Clicks the centre of the second row.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
        QCOMPARE(w->shell->navigator().depth(), 2);
        auto *details = qobject_cast<TableDetailsScreen *>(w->shell->navigator().top());
        QVERIFY(details);
        // Details receive the whole list, open at the tapped index, together with the same lesson
        // pointer.
        QCOMPARE(details->tables(), tables);
        QCOMPARE(details->currentIndex(), 1);
        QCOMPARE(details->lesson(), lesson);
    }

    // --- All tables --------------------------------------------------------

    // A search that finds nothing says so; Escape takes the search back
    // first, and leaves the screen only then.
    void allTablesSearchFromTheKeyboard()
    {
        // One lesson with two collection tables.
        w->writeSetFile(QStringLiteral("en/a.json"), collectionLesson(QStringLiteral("a"), 1, {"Articles", "Nouns"}));
        w->loadSet();
        w->shell->navigator().push(new Screen);
        auto *screen = push(new AllTablesScreen(*w->context));
        showActive();
        // The search field takes focus when the screen is shown; QTRY waits for that.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(screen->searchField()));
        QVERIFY(!screen->emptyText()->isVisible());
        // The query contains tags, and it matches nothing.
        QTest::keyClicks(screen->searchField(), QStringLiteral("<b>zz"));
        QVERIFY(screen->filteredTables().isEmpty());
        QVERIFY(screen->emptyText()->isVisible());
        // The empty text is plain text, so the query's tags appear literally inside it instead of
        // being rendered.
        QCOMPARE(screen->emptyText()->textFormat(), Qt::PlainText);
        QVERIFY(screen->emptyText()->text().contains(QStringLiteral("<b>zz")));

        // The first Escape only clears the search and restores both tables; the screen stays.
        QTest::keyClick(screen->searchField(), Qt::Key_Escape);
        QCOMPARE(w->shell->navigator().top(), screen);
        QCOMPARE(screen->searchField()->text(), QString());
        QCOMPARE(screen->filteredTables().size(), 2);
        QVERIFY(!screen->emptyText()->isVisible());
        // The second Escape, with the search already empty, leaves the screen.
        QTest::keyClick(screen->searchField(), Qt::Key_Escape);
        QVERIFY(w->shell->navigator().top() != screen);
    }

    void allTablesListsCollectionsInLessonOrderAndSearches()
    {
        // Lesson b (order 2) is written before lesson a (order 1), yet the list follows lesson
        // order, not the order of writing.
        w->writeSetFile(QStringLiteral("en/b.json"),
                        collectionLesson(QStringLiteral("b"), 2, {R"(Past <tts word=\"ging\">ging</tts>)", "Nouns"}));
        w->writeSetFile(QStringLiteral("en/a.json"),
                        collectionLesson(QStringLiteral("a"), 1, {"Articles", R"(<TTS>Shout</TTS>)"},
                                         tableJson(R"(Inline <tts word=\"x\">x</tts>)")));
        // Lesson c has no collection, and a's inline tables array is left out, so four titles
        // remain.
        w->writeSetFile(QStringLiteral("en/c.json"), lessonDoc(QStringLiteral("c"), 3, 0, 0));
        w->loadSet();
        AllTablesScreen screen(*w->context);
        // JSON parsing turned the escaped quotes back into plain quotes, which is the form the
        // titles are compared in.
        const QStringList all{"Articles", "<TTS>Shout</TTS>", R"(Past <tts word="ging">ging</tts>)", "Nouns"};
        QCOMPARE(titlesOf(screen.allTables()), all);
        QCOMPARE(titlesOf(screen.filteredTables()), all);
        QCOMPARE(screen.listView()->model()->rowCount(), 4);

        struct Case { QString query; QStringList titles; };
        // The cases run one after another against the same field, as if the user kept typing into
        // it.
        const QList<Case> cases{
            // Only inside the markup, in any case.
            {QStringLiteral("tts"), {all.at(1), all.at(2)}},
            {QStringLiteral("WORD="), {all.at(2)}},
            {QStringLiteral("n"), {all.at(2), all.at(3)}},
            // Typing on narrows the list; deleting widens it again.
            {QStringLiteral("no"), {all.at(3)}},
            {QStringLiteral("n"), {all.at(2), all.at(3)}},
            {QStringLiteral("zzz"), {}},
            {QString(), all},
        };
        // For each query, both the filtered list and the model's row count are checked.
        for (const Case &c : cases) {
            screen.searchField()->setText(c.query);
            QCOMPARE(titlesOf(screen.filteredTables()), c.titles);
            QCOMPARE(screen.listView()->model()->rowCount(), c.titles.size());
        }
        // With the search cleared, entry 2 is the "Past" table, which belongs to lesson b.
        QCOMPARE(screen.filteredTables().at(2).lesson->lessonId, QStringLiteral("b"));
        // Plain text is wrapped in a paragraph.
        QCOMPARE(AllTablesScreen::_buildHtmlContent(QStringLiteral("x")), QStringLiteral("<p>x</p>"));
    }

    void filteredDetailsKeepTheTappedEntrysLesson()
    {
        // Two "Verbs" tables from different lessons; the search leaves only these two, with "Verbs
        // then" (lesson b) at index 1.
        w->writeSetFile(QStringLiteral("en/a.json"), collectionLesson(QStringLiteral("a"), 1, {"Verbs now", "Nouns"}));
        w->writeSetFile(QStringLiteral("en/b.json"), collectionLesson(QStringLiteral("b"), 2, {"Verbs then"}));
        w->loadSet();
        auto *screen = push(new AllTablesScreen(*w->context));
        w->show();
        QTest::keyClicks(screen->searchField(), QStringLiteral("verbs"));
        QCOMPARE(screen->filteredTables().size(), 2);

        QListView *view = screen->listView();
        // The click lands 40 px in from the card's left edge, on the icon, and still opens the
        // table.
        const QRect card = view->visualRect(view->model()->index(1, 0));
        // Beside the title: on the icon.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(card.left() + 40, card.center().y()));
        auto *details = qobject_cast<TableDetailsScreen *>(w->shell->navigator().top());
        QVERIFY(details);
        // Details receive only the two filtered tables, open at the tapped index.
        QCOMPARE(details->tableCount(), 2);
        QCOMPARE(details->currentIndex(), 1);
        QCOMPARE(details->title(), QStringLiteral("Verbs then"));
        // Lessons are kept in order, so entry 1 is lesson b.
        const LessonPtr b = w->localization->lessons().at(1);
        QCOMPARE(details->lesson(), b);
        // Paging to a table of lesson a keeps the lesson of the entry that was tapped.
        details->_nextTable();
        QCOMPARE(details->title(), QStringLiteral("Verbs now")); // a table of lesson a...
        QCOMPARE(details->lesson(), b);                          // ...for the tapped entry's lesson
    }

    void speechElementInATitleSpeaksInsteadOfOpening()
    {
        w->writeSetFile(QStringLiteral("en/a.json"),
                        collectionLesson(QStringLiteral("a"), 1, {R"(<tts word=\"sagen\">Sagen</tts> forms)"}));
        w->loadSet();
        auto *screen = push(new AllTablesScreen(*w->context));
        w->show();
        // A single titleStamp ContentView renders the titles; its speakRequested signal carries
        // the word to say.
        auto *stamp = screen->findChild<ContentView *>(QStringLiteral("titleStamp"));
        QVERIFY(stamp);
        QSignalSpy spoken(stamp, &ContentView::speakRequested);
        QListView *view = screen->listView();
        // The rectangle of the speech element in row 0's title; it must lie inside that row's
        // card.
        const QRect element = screen->titleElementRect(0, 0);
        QVERIFY(!element.isEmpty());
        QVERIFY(view->visualRect(view->model()->index(0, 0)).contains(element));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, element.center());
        // One request, carrying the element's word attribute "sagen", not its text "Sagen".
        QCOMPARE(spoken.size(), 1);
        QCOMPARE(spoken.at(0).at(0).toString(), QStringLiteral("sagen"));
        // Tapping the element did not open the table.
        QCOMPARE(w->shell->navigator().depth(), 1);
        // The rest of the title opens the table.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, element.center() + QPoint(element.width() / 2 + 20, 0));
        // The second click lands half the element's width plus 20 px right of its centre, so 20 px
        // past its right edge. It speaks nothing more and opens the details.
        QCOMPARE(spoken.size(), 1);
        QCOMPARE(w->shell->navigator().depth(), 2);
    }
};

QTEST_MAIN(TestTables)
#include "tst_tables.moc"
