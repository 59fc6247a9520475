// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/lesson_tables_editor_screen.h"
#include "screens/editor/table_details_editor_screen.h"
#include "widgets/app_bar.h"
#include "widgets/editor_list.h"
#include "widgets/labeled_field.h"
#include "world_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <boost/json/parse.hpp>

namespace {

// One main table with speakable cells written as plain values, one table in
// the collection.
const QByteArray kLesson =
    R"({"lesson_id":"l1","lesson_name":"Tables","sort_order":1,"exercises":[],)"
    R"("tables":[{"title":"Verbs","columns":["A","B","C"],"strings":["note"],)"
    R"("data":[["<TTS word='x'>x</TTS>","b1","c1"],["a2","b2","c2"]]}],)"
    R"("table_collection":[{"title":"Nouns","columns":["N"],"data":[["n1"]]}]})";

// Builds an expected grid from plain strings, each cell with its flag false; for example
// {{"a","b"}} gives one row of two cells, which is how a save writes cells that were not retyped.
QList<QList<TableCell>> cells(const QList<QStringList> &rows)
{
    QList<QList<TableCell>> out;
    for (const QStringList &row : rows) {
        QList<TableCell> r;
        for (const QString &text : row)
            r.append(TableCell{text, false});
        out.append(r);
    }
    return out;
}

} // namespace

// The table list and the table editor, judged by what they leave on disk
// as the loader reads it back.
class TestEditorTables : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;
    // The editor screens hold the lessons' content while the editor is open;
    // these screens are built here without the screens that lead to them.
    std::shared_ptr<void> contentHold;

    // Path of the only lesson file the test writes, under the set path of the world.
    QString lessonPath() const { return w->setPath() + QStringLiteral("/en/l1.json"); }
    // The first loaded lesson, which is the one from l1.json because no other lesson file is
    // written.
    LessonPtr lesson() const { return w->localization->lessons().first(); }
    // Parses the file again on every call, so assertions see what the editor wrote to disk and not
    // what it holds in memory.
    Lesson onDisk() const
    {
        return Lesson::fromJson(boost::json::parse(testsupport::readFile(lessonPath()).toStdString()), lessonPath());
    }
    QString snack() const { return w->shell->snackBar().currentMessage(); }
    // Gives null when the top screen is not a T; save relies on this to see that the editor has
    // closed.
    template <typename T>
    T *top() const
    {
        return qobject_cast<T *>(w->shell->navigator().top());
    }
    static void press(QAbstractButton *button, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(button, Qt::LeftButton);
    }
    // Clears the field with select-all and Backspace, then types, so the new text arrives as key
    // events as it would from a user.
    static void retype(QLineEdit *edit, const QString &text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // Builds the list screen directly for the "en" locale and pushes it over the base screen.
    LessonTablesEditorScreen *openList()
    {
        auto *screen = new LessonTablesEditorScreen(*w->context, lesson(), QStringLiteral("en"));
        w->shell->navigator().push(screen);
        return screen;
    }
    // Edits a copy of the first table from the main tables or, when inCollection is set, from the
    // collection.
    TableDetailsEditorScreen *openTable(bool inCollection = false)
    {
        const Table table = inCollection ? lesson()->tableCollection->first() : lesson()->tables->first();
        auto *screen = new TableDetailsEditorScreen(*w->context, lesson(), QStringLiteral("en"), table, inCollection,
                                                    false);
        w->shell->navigator().push(screen);
        return screen;
    }
    // Expects the success text at once and then waits for the editor to leave the top of the
    // navigator.
    void save(TableDetailsEditorScreen *editor)
    {
        press(editor->saveButton());
        QCOMPARE(snack(), QStringLiteral("Table saved successfully!"));
        QTRY_VERIFY(!top<TableDetailsEditorScreen>());
    }

private slots:
    void init()
    {
        w = std::make_unique<UiWorld>();
        w->writeSetFile(QStringLiteral("en/ui.json"), R"({"teaching":"ru"})");
        w->writeSetFile(QStringLiteral("en/l1.json"), kLesson);
        // Taken before the set loads and kept in the member until the next init replaces it.
        contentHold = w->localization->keepContent();
        w->loadSet();
        // Base screen, so the screens pushed later have something below them and popping one
        // leaves the stack non-empty.
        w->shell->navigator().push(new Screen);
        w->show();
    }
    void cleanup() { w.reset(); }

    // A table added from the collection list starts with three columns titled "Column 1" to
    // "Column 3" and three empty rows; column index 1 is labelled "Column 2". Saving appends it at
    // index 1 of the collection, leaves the single main table alone and refreshes the list.
    void newTableSavedUnchanged()
    {
        LessonTablesEditorScreen *list = openList();
        QCOMPARE(list->findChild<QLabel *>(QStringLiteral("lessonHeading"))->text(),
                 QStringLiteral("Tables for Lesson: Tables"));
        // The subtitle counts the Verbs table from kLesson: three columns and two data rows.
        QCOMPARE(list->mainList()->card(0)->findChild<QLabel *>(QStringLiteral("entrySubtitle"))->text(),
                 QStringLiteral("Columns: 3, Rows: 2"));
        press(list->collectionList()->addButton());
        auto *editor = top<TableDetailsEditorScreen>();
        QVERIFY(editor);
        QCOMPARE(editor->cellLabel(2, 1), QStringLiteral("Column 2"));
        save(editor);
        const Lesson stored = onDisk();
        QCOMPARE(stored.tableCollection->size(), 2);
        const Table added = stored.tableCollection->at(1);
        QCOMPARE(added.columns, (QStringList{"Column 1", "Column 2", "Column 3"}));
        QCOMPARE(added.data, cells({{"", "", ""}, {"", "", ""}, {"", "", ""}}));
        QCOMPARE(stored.tables->size(), 1);
        QCOMPARE(list->collectionList()->count(), 2);
        QCOMPARE(list->tableCollection(), *stored.tableCollection);
    }

    // Column B is retyped to two spaces and the cell label follows it at once; on save the blank
    // title is left out, so A, B, C becomes A, C. Each row keeps its three cells, the strings
    // survive, and the table is replaced in place rather than appended.
    void editKeepsItsPlace()
    {
        TableDetailsEditorScreen *editor = openTable();
        QCOMPARE(editor->appBar()->title(), QStringLiteral("Edit Table: Verbs"));
        retype(editor->columnTitle(1), QStringLiteral("  "));
        QCOMPARE(editor->cellLabel(0, 1), QStringLiteral("  "));
        retype(editor->cell(1, 2), QStringLiteral("C2"));
        save(editor);
        const Table stored = onDisk().tables->first();
        // A cleared column title is left out; its cells stay in every row.
        QCOMPARE(stored.columns, (QStringList{"A", "C"}));
        QCOMPARE(stored.data.size(), 2);
        // Only the retyped cell changes: row 1 goes from a2, b2, c2 to a2, b2, C2.
        QCOMPARE(stored.data[1], cells({{"a2", "b2", "C2"}})[0]);
        QCOMPARE(stored.strings, std::optional<QStringList>(QStringList{QStringLiteral("note")}));
        QCOMPARE(onDisk().tables->size(), 1);
    }

    // The tag cell is marked when it is loaded, but a save without retyping writes it unmarked.
    // Retyping it with a tag in mixed case marks it again, while the plain cell stays unmarked.
    void speakableCellsAreMarkedWhenRetyped()
    {
        QVERIFY(lesson()->tables->first().data[0][0].isTtsTarget);
        TableDetailsEditorScreen *editor = openTable();
        save(editor);
        QVERIFY(!onDisk().tables->first().data[0][0].isTtsTarget);

        editor = openTable();
        retype(editor->cell(0, 0), QStringLiteral("<tTs word='y'>y</tts>"));
        retype(editor->cell(0, 1), QStringLiteral("plain"));
        save(editor);
        const Table stored = onDisk().tables->first();
        QVERIFY(stored.data[0][0].isTtsTarget);
        QVERIFY(!stored.data[0][1].isTtsTarget);
    }

    // Four presses on minus take two rows and three columns down to one each and stop there; the
    // save keeps only the first title and the first cell.
    void countersStopAtOne()
    {
        TableDetailsEditorScreen *editor = openTable();
        press(editor->rowsMinusButton(), 4);
        press(editor->columnsMinusButton(), 4);
        QCOMPARE(editor->rowCount(), 1);
        QCOMPARE(editor->columnCount(), 1);
        save(editor);
        const Table stored = onDisk().tables->first();
        QCOMPARE(stored.columns, QStringList{"A"});
        QCOMPARE(stored.data, cells({{"<TTS word='x'>x</TTS>"}}));
    }

    void shrinkingRowsLosesThem()
    {
        TableDetailsEditorScreen *editor = openTable();
        // Two rows plus three presses gives five rows; text goes into row index 4, the last of
        // them.
        press(editor->rowsPlusButton(), 3);
        QCOMPARE(editor->rowCount(), 5);
        retype(editor->cell(4, 0), QStringLiteral("fifth"));
        // Minus three leaves two rows and plus one adds back an empty third row, so the "fifth"
        // text is gone and does not come back.
        press(editor->rowsMinusButton(), 3);
        press(editor->rowsPlusButton(), 1);
        QCOMPARE(editor->cell(2, 0)->text(), QString());
        press(editor->columnsPlusButton());
        // A new column takes the default title for its place: the fourth column is "Column 4".
        QCOMPARE(editor->columnTitle(3)->text(), QStringLiteral("Column 4"));
        save(editor);
        const Table stored = onDisk().tables->first();
        QCOMPARE(stored.columns, (QStringList{"A", "B", "C", "Column 4"}));
        QCOMPARE(stored.data, cells({{"<TTS word='x'>x</TTS>", "b1", "c1", ""}, {"a2", "b2", "c2", ""}, {"", "", "", ""}}));
    }

    // The delete button is hidden until a cell has focus. The window is activated first, because
    // focus is not given inside an inactive window. Deleting row 1 of the two leaves one row,
    // clears the selection to -1 and hides the button again.
    void deleteSelectedRow()
    {
        TableDetailsEditorScreen *editor = openTable();
        QVERIFY(editor->deleteRowButton()->isHidden());
        w->shell->activateWindow();
        editor->cell(1, 1)->setFocus();
        QTRY_COMPARE(editor->selectedRow(), 1);
        QVERIFY(!editor->deleteRowButton()->isHidden());
        QCOMPARE(editor->deleteRowButton()->toolTip(), QStringLiteral("Delete Row"));
        press(editor->deleteRowButton());
        QCOMPARE(editor->rowCount(), 1);
        QCOMPARE(editor->selectedRow(), -1);
        QVERIFY(editor->deleteRowButton()->isHidden());
        save(editor);
        QCOMPARE(onDisk().tables->first().data.size(), 1);
    }

    // Nine more columns make twelve; the grid must then scroll sideways instead of growing wider
    // than the screen.
    void wideGridScrollsSideways()
    {
        TableDetailsEditorScreen *editor = openTable();
        press(editor->columnsPlusButton(), 9);
        QTRY_VERIFY(editor->gridScroll()->horizontalScrollBar()->maximum() > 0);
        QVERIFY(editor->gridScroll()->width() <= editor->width());
    }

    // Deleting the first card of the main list asks first, naming the table in quotes. Afterwards
    // the file has no main tables, the collection still has its one table, and the empty-list text
    // is shown.
    void deleteAsksAndWrites()
    {
        LessonTablesEditorScreen *list = openList();
        QTest::mouseClick(list->mainList()->card(0)->findChild<QToolButton *>(QStringLiteral("deleteButton")),
                          Qt::LeftButton);
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Delete Table"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogText"))->text(),
                 QStringLiteral("Are you sure you want to delete \"Verbs\"?"));
        // A title with markup in it would be drawn as markup otherwise.
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogText"))->textFormat(), Qt::PlainText);
        UiWorld::press(dialog, QStringLiteral("Delete"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(snack(), QStringLiteral("Table deleted successfully!"));
        QVERIFY(onDisk().tables->isEmpty());
        QCOMPARE(onDisk().tableCollection->size(), 1);
        QCOMPARE(list->mainList()->emptyLabel()->text(), QStringLiteral("No main tables found."));
        QVERIFY(!list->mainList()->emptyLabel()->isHidden());
    }

    // A directory is put where the lesson file was, so the write fails; the error shows in the
    // snack bar and the editor stays on top.
    void failedSaveStaysOpen()
    {
        TableDetailsEditorScreen *editor = openTable();
        QVERIFY(QFile::remove(lessonPath()));
        QVERIFY(QDir().mkpath(lessonPath()));
        press(editor->saveButton());
        QVERIFY(snack().startsWith(QStringLiteral("Error saving lesson: ")));
        QCOMPARE(top<TableDetailsEditorScreen>(), editor);
    }
};

// Runs every private slot as a separate test, with init before and cleanup after each.
QTEST_MAIN(TestEditorTables)
#include "tst_editor_tables.moc"
