// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/lesson_editor_screen.h"
#include "screens/editor/lesson_list_editor_screen.h"
#include "screens/editor/ui_strings_editor_screen.h"
#include "screens/lesson_list_model.h"
#include "screens/lesson_list_screen.h"
#include "services/storage_service.h"
#include "utils/failure.h"
#include "utils/json.h"
#include "widgets/app_bar.h"
#include "widgets/drawer_items.h"
#include "widgets/editor_list.h"
#include "widgets/labeled_field.h"
#include "widgets/locale_item_delegate.h"
#include "widgets/switch_row.h"
#include "world_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QSignalSpy>
#include <QToolButton>

// The entry screens of the lesson-set editor against a custom lesson set on
// disk: what they write is what the loader reads back.
class TestLessonEditor : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;

    // The message the shell's snack bar is showing right now. lessonsMove expects it to be empty
    // after a move, meaning no error was reported.
    QString snack() const { return w->shell->snackBar().currentMessage(); }
    // Reads a set file's raw bytes from disk. Tests compare these bytes before and after an action
    // to prove a file was not rewritten.
    QByteArray document(const QString &rel) const { return testsupport::readFile(w->setPath() + "/" + rel); }

    // Pushes the list editor with a fixed clock, so a new lesson's id ends in 1700000000123 every
    // run. The wait for installed locales only warns, so a test that needs them fails on its own
    // checks instead.
    LessonListEditorScreen *openList()
    {
        auto *screen = new LessonListEditorScreen(*w->context);
        screen->setClock([] { return qint64(1700000000123); });
        w->shell->navigator().push(screen);
        if (!QTest::qWaitFor([screen] { return !screen->installedLocales().isEmpty(); }))
            qWarning("the editor did not list its locales");
        return screen;
    }
    // Joins the text of every label in a dialog with newlines, for substring checks.
    static QString dialogText(Dialog *dialog)
    {
        QStringList texts;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        return texts.join('\n');
    }
    // Emits activated, as a user's pick would, rather than only setting the current index. This is
    // what makes the editor react to the choice.
    static void choose(QComboBox *box, const QString &code)
    {
        emit box->activated(box->findData(code));
    }
    // Reads each card's entryTitle label in list order.
    static QStringList titles(const EditorListSection *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->card(i)->findChild<QLabel *>("entryTitle")->text();
        return out;
    }
    QStringList serviceNames() const
    {
        QStringList out;
        for (const LessonPtr &l : w->localization->lessons())
            out << l->lessonName;
        return out;
    }
    // Reads sort_order back from the lesson's file on disk, not from the loaded service.
    qint64 storedSortOrder(const QString &id) const
    {
        return json::parse(document("en/" + id + ".json")).at("sort_order").as_int64();
    }
    // Drops the card at `from` onto the far half of the card at `to`.
    static void dragCard(EditorListSection *list, int from, int to)
    {
        QMimeData data;
        // The payload is the source index as text, under the editor's own MIME type.
        data.setData("application/x-wordmere-editor-entry", QByteArray::number(from));
        const QWidget *target = list->card(to);
        // The drop point is two pixels inside the target's far edge. For a 60-pixel card moved
        // down, y is 58, past the midpoint, so the dragged card lands beyond the target.
        const QPoint at = target->mapTo(list, QPoint(target->width() / 2, to > from ? target->height() - 2 : 2));
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list, &enter);
        // The list must accept the enter event for this MIME type before the drop is sent.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list, &drop);
    }
    // Presses the mouse on the title of the card at `from`, moves it in steps
    // onto the far half of the card at `to` and lets go there: the events a
    // window gets from the mouse, found their widgets as the mouse's do.
    static void mouseDrag(EditorListSection *list, int from, int to)
    {
        QWidget *window = list->window();
        // Events go to the QWindow, so Qt finds the receiving widget just as it does for a real
        // mouse.
        QWindow *handle = window->windowHandle();
        QVERIFY(handle);
        QWidget *card = list->card(from);
        const QWidget *title = card->findChild<QLabel *>("entryTitle");
        // The cards are placed once the list has been laid out.
        QTRY_VERIFY(card->isAncestorOf(window->childAt(title->mapTo(window, title->rect().center()))));
        const QPoint start = title->mapTo(window, title->rect().center());
        const QWidget *target = list->card(to);
        const QPoint end =
            target->mapTo(window, QPoint(target->width() / 2, to > from ? target->height() - 4 : 4));
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // Six moves. At the third one the drag is under way and the drop indicator must be
        // visible.
        const int steps = 6;
        for (int i = 1; i <= steps; ++i) {
            // Integer steps along the line. With end minus start equal to (0, 120), the third step
            // lands at start plus (0, 60).
            QTest::mouseMove(handle, start + (end - start) * i / steps);
            if (i == steps / 2)
                QVERIFY(list->dropIndicator()->isVisible());
        }
        QTest::mouseRelease(handle, Qt::LeftButton, {}, end);
        // Releasing the button ends the drag and hides the indicator.
        QVERIFY(!list->dropIndicator()->isVisible());
    }
    static QToolButton *cardButton(EditorListSection *list, int index, const char *name)
    {
        return list->card(index)->findChild<QToolButton *>(name);
    }

private slots:
    // Each test gets a custom set with lessons a and b in locale en. lessonSetsFolder points at
    // that same folder, so the editor writes where the loader reads.
    void init()
    {
        w = std::make_unique<UiWorld>();
        w->context->lessonSetsFolder = w->setPath();
        w->writeSetFile("en/ui.json", R"({"app_title":"Mine","teaching":"ru"})");
        w->writeSetFile("en/a.json", lessonDoc("a", 1, 1, 1));
        w->writeSetFile("en/b.json", lessonDoc("b", 2, 0, 0));
        w->loadSet();
        w->show();
    }
    void cleanup() { w.reset(); }

    void listsLessonsAndLocales()
    {
        LessonListEditorScreen *screen = openList();
        // The title names the current locale.
        QCOMPARE(screen->appBar()->title(), "Editing Lessons for en");
        QCOMPARE(screen->lessonList()->count(), 2);
        QCOMPARE(screen->installedLocales(), QStringList{"en"});
        QComboBox *box = screen->localeBox();
        // The current locale first, installed ones marked.
        QCOMPARE(box->itemData(0).toString(), "en");
        QVERIFY(box->itemData(0, LocaleItemDelegate::AvailableRole).toBool());
        QVERIFY(!box->itemData(1, LocaleItemDelegate::AvailableRole).toBool());
        QCOMPARE(box->itemData(1).toString(), "ar"); // then by code
    }

    void missingLocaleCancelledOrInstalled()
    {
        // Picking a locale that is not installed asks whether to install it.
        LessonListEditorScreen *screen = openList();
        choose(screen->localeBox(), "de");
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), "Locale Not Found");
        QVERIFY(dialogText(dialog).contains("This localization (de) does not exist. Would you like to install it?"));
        // Cancel keeps en, both in the service and as the box's current item.
        UiWorld::press(dialog, "Cancel");
        QTRY_COMPARE(w->localization->currentLocale(), "en");
        QCOMPARE(screen->localeBox()->currentData().toString(), "en");

        choose(screen->localeBox(), "de");
        UiWorld::press(w->waitForDialog(), "Install");
        QTRY_COMPARE(w->localization->currentLocale(), "de");
        // Installing writes de/ui.json and switches to the new locale, which has no lessons, so
        // the empty label shows.
        QCOMPARE(snack(), "Locale DE installed successfully!");
        QVERIFY(QFileInfo::exists(w->setPath() + "/de/ui.json"));
        QCOMPARE(screen->appBar()->title(), "Editing Lessons for de");
        QCOMPARE(screen->lessonList()->count(), 0);
        QVERIFY(screen->lessonList()->emptyLabel()->isVisibleTo(screen));
        QTRY_VERIFY(screen->installedLocales().contains("de"));
    }

    void installWithoutCustomSetFails()
    {
        // Loading with nullopt drops the custom base path, so the install has nowhere to write and
        // fails with the snack message below.
        w->localization->load(std::nullopt);
        LessonListEditorScreen *screen = openList();
        choose(screen->localeBox(), "de");
        UiWorld::press(w->waitForDialog(), "Install");
        QTRY_COMPARE(snack(), "Failed to install locale: Exception: Cannot install locale: customBasePath is not set.");
        QCOMPARE(w->localization->currentLocale(), "en");
    }

    void deletesALessonAfterAsking()
    {
        LessonListEditorScreen *screen = openList();
        // Deleting asks first. The file is removed only after Delete is pressed.
        QTest::mouseClick(screen->lessonList()->card(0)->findChild<QToolButton *>("deleteButton"), Qt::LeftButton);
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), "Confirm Deletion");
        QVERIFY(dialogText(dialog).contains("Are you sure you want to delete \"Lesson a\"?"));
        UiWorld::press(dialog, "Delete");
        QTRY_COMPARE(screen->lessonList()->count(), 1);
        QVERIFY(!QFileInfo::exists(w->setPath() + "/en/a.json"));
    }

    void resetIsAllOrNothing()
    {
        LessonListEditorScreen *screen = openList();
        // A lesson-sets folder that cannot be made: the reset fails and the
        // author's set stays whole.
        testsupport::writeFile(w->dir.path(), "blocker", "a file");
        // A regular file stands where a folder is needed, so the lesson-sets folder cannot be
        // created under it.
        w->context->lessonSetsFolder = w->dir.filePath("blocker/lessonsets");
        // _resetLessonSet opens the confirmation, and pressing Reset runs the reset.
        screen->_resetLessonSet();
        UiWorld::press(w->waitForDialog(), "Reset");
        QTRY_VERIFY(snack().startsWith("Failed to reset lesson set: "));
        QVERIFY(QFileInfo::exists(w->setPath() + "/en/a.json"));
        // The two lessons loaded before the failed reset are still loaded.
        QCOMPARE(w->localization->lessons().size(), 2);

        // With the real folder, the reset empties the set and keeps the same custom path, both in
        // the service and in storage.
        w->context->lessonSetsFolder = w->setPath();
        screen->_resetLessonSet();
        UiWorld::press(w->waitForDialog(), "Reset");
        QTRY_COMPARE(snack(), "Lesson set reset successfully!");
        QVERIFY(!QFileInfo::exists(w->setPath() + "/en/a.json"));
        QCOMPARE(w->localization->customBasePath(), std::optional<QString>(w->setPath()));
        QCOMPARE(w->storage.getCustomLessonSetPath(), std::optional<QString>(w->setPath()));
    }

    // Each row lists the sort orders in the lessons' new display order. The result keeps distinct
    // values but sorted, and gives a duplicate one above the value before it. So {1, 1, 2, 9}
    // becomes 1, then 2, which pushes the old 2 up to 3, and 9 stays.
    void sortOrdersForANewOrder_data()
    {
        QTest::addColumn<QList<qint64>>("inUse");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("first moved down") << QList<qint64>{2, 1, 3} << QList<qint64>{1, 2, 3};
        QTest::newRow("last moved to the top") << QList<qint64>{30, 10, 20} << QList<qint64>{10, 20, 30};
        QTest::newRow("gaps kept") << QList<qint64>{5, 50, 7, 999} << QList<qint64>{5, 7, 50, 999};
        QTest::newRow("shared orders get one each") << QList<qint64>{999, 999, 999} << QList<qint64>{999, 1000, 1001};
        QTest::newRow("a tie pushes the next up") << QList<qint64>{1, 1, 2, 9} << QList<qint64>{1, 2, 3, 9};
        QTest::newRow("negative") << QList<qint64>{0, -4} << QList<qint64>{-4, 0};
        // When both values sit at the qint64 maximum there is no room above them, and the result
        // is 1 and 2.
        QTest::newRow("no room above the highest")
            << QList<qint64>{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()}
            << QList<qint64>{1, 2};
        QTest::newRow("empty") << QList<qint64>{} << QList<qint64>{};
    }
    // sortOrdersFor is static and needs nothing from the world.
    void sortOrdersForANewOrder()
    {
        QFETCH(QList<qint64>, inUse);
        QFETCH(QList<qint64>, expected);
        QCOMPARE(EditorLessons::sortOrdersFor(inUse), expected);
    }

    // Lessons move with the buttons on their cards, with Alt+Up/Down and by
    // dragging a card. The lessons that change places get new sort orders,
    // the others are not written, and the set read again from disk and the
    // learner's lesson list show the new order.
    void lessonsMove_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("order");
        // untouched names a lesson whose file must stay the same byte for byte. It is empty when
        // every lesson changes place.
        QTest::addColumn<QString>("untouched");
        QTest::newRow("down button") << "button" << 0 << 1 << QStringList{"b", "a", "c"} << "c";
        QTest::newRow("up button") << "button" << 2 << 1 << QStringList{"a", "c", "b"} << "a";
        QTest::newRow("alt+down") << "keyboard" << 1 << 2 << QStringList{"a", "c", "b"} << "a";
        QTest::newRow("alt+up") << "keyboard" << 1 << 0 << QStringList{"b", "a", "c"} << "c";
        // Moving a to the end changes the place of all three lessons, so none is untouched.
        QTest::newRow("mouse drag to the end") << "mouse" << 0 << 2 << QStringList{"b", "c", "a"} << QString();
        QTest::newRow("mouse drag down one") << "mouse" << 1 << 2 << QStringList{"a", "c", "b"} << "a";
        QTest::newRow("drag to the top") << "drag" << 2 << 0 << QStringList{"c", "a", "b"} << QString();
    }
    void lessonsMove()
    {
        QFETCH(QString, how);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, order);
        QFETCH(QString, untouched);
        // b and c are rewritten, so the set lists three lessons a, b, c in that order before any
        // move.
        w->writeSetFile("en/b.json", lessonDoc("b", 5, 0, 0));
        w->writeSetFile("en/c.json", lessonDoc("c", 9, 0, 0));
        w->loadSet();
        // The untouched lesson's bytes are read before the editor opens, for comparison after the
        // move.
        const QByteArray untouchedBefore = untouched.isEmpty() ? QByteArray() : document("en/" + untouched + ".json");
        LessonListEditorScreen *screen = openList();
        EditorListSection *list = screen->lessonList();
        QCOMPARE(titles(list), (QStringList{"Lesson a", "Lesson b", "Lesson c"}));
        // The first card cannot move up and the last cannot move down.
        QVERIFY(!cardButton(list, 0, "moveUpButton")->isEnabled());
        QVERIFY(!cardButton(list, 2, "moveDownButton")->isEnabled());

        if (how == "button") {
            QTest::mouseClick(cardButton(list, from, to < from ? "moveUpButton" : "moveDownButton"), Qt::LeftButton);
        } else if (how == "keyboard") {
            // Alt+Up and Alt+Down act on the focused card, so focus goes to its edit button. After
            // the move, focus follows the card to its new place.
            QToolButton *edit = cardButton(list, from, "editButton");
            edit->setFocus();
            QTest::keyClick(QApplication::focusWidget(), to < from ? Qt::Key_Up : Qt::Key_Down, Qt::AltModifier);
        } else if (how == "mouse") {
            mouseDrag(list, from, to);
        } else {
            dragCard(list, from, to);
        }
        QStringList names;
        for (const QString &id : order)
            names << "Lesson " + id;
        QTRY_COMPARE(titles(list), names);
        QVERIFY(snack().isEmpty());
        if (how == "keyboard")
            QTRY_COMPARE(QApplication::focusWidget(), cardButton(list, to, "editButton"));
        // The sort orders on disk rise in the new order.
        for (int i = 1; i < order.size(); ++i)
            QVERIFY(storedSortOrder(order[i - 1]) < storedSortOrder(order[i]));
        if (!untouched.isEmpty())
            QCOMPARE(document("en/" + untouched + ".json"), untouchedBefore);

        // What the learner sees next time, read from disk, and now.
        w->loadSet();
        // The reloaded service lists the names in the new order.
        QCOMPARE(serviceNames(), names);
        auto *learner = new LessonListScreen(*w->context);
        w->shell->navigator().push(learner);
        // A learner's list screen built now shows that same order.
        QTRY_COMPARE(learner->model()->rowCount(), 3);
        QStringList shown;
        for (int row = 0; row < 3; ++row)
            shown << learner->model()->index(row).data().toString();
        QCOMPARE(shown, names);
    }

    // A tap on a card opens its lesson; a drag that comes back to where it
    // began is no tap and moves nothing.
    void cardTapOpensAndADragBackDoesNot()
    {
        LessonListEditorScreen *screen = openList();
        EditorListSection *list = screen->lessonList();
        QWidget *window = list->window();
        QWindow *handle = window->windowHandle();
        const QWidget *title = list->card(0)->findChild<QLabel *>("entryTitle");
        // Waits until layout puts the title under the computed point, so the press lands on the
        // card.
        QTRY_VERIFY(list->card(0)->isAncestorOf(window->childAt(title->mapTo(window, title->rect().center()))));
        const QPoint start = title->mapTo(window, title->rect().center());
        const QByteArray a = document("en/a.json");
        const QByteArray b = document("en/b.json");

        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // A 40-pixel move starts a drag and shows the indicator. Going back to the start and
        // releasing there drops nothing and opens nothing.
        QTest::mouseMove(handle, start + QPoint(0, 40));
        QVERIFY(list->dropIndicator()->isVisible());
        QTest::mouseMove(handle, start);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start);
        QVERIFY(!list->dropIndicator()->isVisible());
        QCOMPARE(w->shell->navigator().top(), screen);
        QCOMPARE(titles(list), (QStringList{"Lesson a", "Lesson b"}));
        // Neither file was rewritten by the drag that came back.
        QCOMPARE(document("en/a.json"), a);
        QCOMPARE(document("en/b.json"), b);

        // A plain click on the same spot opens the editor for lesson a.
        QTest::mouseClick(handle, Qt::LeftButton, {}, start);
        auto *editor = qobject_cast<LessonEditorScreen *>(w->shell->navigator().top());
        QVERIFY(editor);
        QCOMPARE(editor->idField()->text(), "a");
    }

    // A write that fails stops the move with the editors' message; the
    // lessons written before it stay written, and the list shows the lessons
    // in the order they are stored.
    void lessonMoveStopsAtAFailedWrite()
    {
        w->writeSetFile("en/c.json", lessonDoc("c", 3, 0, 0));
        w->loadSet();
        const QByteArray aBefore = document("en/a.json");
        const QByteArray bBefore = document("en/b.json");
        // This writer throws for a.json and writes every other path with the service's atomic
        // write.
        w->localization->setFileWriter([](const QString &path, const QByteArray &bytes) {
            if (path.endsWith("/a.json"))
                throw Failure::fileSystem(
                    QStringLiteral("FileSystemException: Cannot write file, path = '%1' (No space left on device)").arg(path));
            LocalizationService::writeFileAtomically(path, bytes);
        });
        LessonListEditorScreen *screen = openList();
        EditorListSection *list = screen->lessonList();
        // c to the top: c takes 1 and is written, then a fails to take 2.
        dragCard(list, 2, 0);
        QTRY_VERIFY(snack().startsWith("Error saving lesson: FileSystemException: Cannot write file, path = '"));
        QVERIFY(snack().endsWith("/en/a.json' (No space left on device)"));
        // The new order for c was written before the failure, and it stays written.
        QCOMPARE(storedSortOrder("c"), 1);
        // a and b are unchanged on disk, because a's write failed and the move stopped before b.
        QCOMPARE(document("en/a.json"), aBefore);
        QCOMPARE(document("en/b.json"), bBefore);
        // The list is redrawn in the service's order, so b, which was never rewritten, comes last.
        QCOMPARE(titles(list), serviceNames());
        QCOMPARE(titles(list).last(), "Lesson b");
    }

    // The editor's reset and its editable copy of the built-in set are the
    // program's one reset: the lesson set they replace stays restorable, the
    // folder is stored and loaded. The reset starts the scores anew; the copy
    // keeps them, as its lessons keep their ids.
    void builtInSetSwappedIn_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::newRow("reset") << false;
        QTest::newRow("editable copy") << true;
    }
    void builtInSetSwappedIn()
    {
        QFETCH(bool, copy);
        // A score for lesson a before the swap: the reset clears it, and the copy keeps it.
        w->storage.setExerciseScore("a", 0, 1);
        if (copy)
            w->localization->load(std::nullopt);
        QSignalSpy swapped(w->lessonSetSwap.get(), &LessonSetSwap::swapped);
        LessonListEditorScreen *screen = openList();
        QTest::mouseClick(screen->findChild<DrawerEntry *>(copy ? "addNewLesson" : "resetLessonSet"), Qt::LeftButton);
        UiWorld::press(w->waitForDialog(), copy ? "Make a Copy" : "Reset");
        QTRY_COMPARE(swapped.size(), 1);
        // Both paths report the Reset operation through the swap's signal.
        QCOMPARE(swapped.first().first().value<LessonSetSwap::Operation>(), LessonSetSwap::Operation::Reset);
        if (copy) {
            QTRY_VERIFY(qobject_cast<LessonEditorScreen *>(w->shell->navigator().top()));
            QCOMPARE(snack(), "Editing your own copy of the lesson set.");
        } else {
            QTRY_COMPARE(snack(), "Lesson set reset successfully!");
            QCOMPARE(screen->lessonList()->count(), 0);
        }
        QCOMPARE(w->storage.getExerciseScore("a", 0), copy ? 1 : 0);
        QCOMPARE(w->localization->customBasePath(), std::optional<QString>(w->setPath()));
        QCOMPARE(w->storage.getCustomLessonSetPath(), std::optional<QString>(w->setPath()));
        // The app title now comes from the built-in set that was written into the folder.
        QCOMPARE(w->localization->appTitle(), "Built-in");
        QVERIFY(!QFileInfo::exists(w->setPath() + "/en/a.json"));
        // The set that was replaced can still be restored from this folder.
        QVERIFY(LessonSetSwap::hasRestorableCopy(w->setPath()));
    }

    void newLessonIsWrittenUnderItsId()
    {
        LessonListEditorScreen *list = openList();
        // The editor opens prefilled: name "New Lesson", an id built from the fixed clock, and
        // sort order 999.
        list->_addNewLesson();
        auto *editor = qobject_cast<LessonEditorScreen *>(w->shell->navigator().top());
        QVERIFY(editor);
        QCOMPARE(editor->nameField()->text(), "New Lesson");
        QCOMPARE(editor->idField()->text(), "new_lesson_1700000000123");
        QCOMPARE(editor->sortOrderField()->text(), "999");
        QCOMPARE(editor->appBar()->title(), "Edit Lesson: New Lesson");

        // Exam on, its fields empty: an exam without duration and passed score.
        editor->examSwitch()->click();
        // The duration field becomes visible once the exam switch is on.
        QVERIFY(editor->examDurationField()->isVisibleTo(editor));
        editor->_saveLesson();
        QTRY_COMPARE(w->shell->navigator().top(), list);
        QCOMPARE(snack(), "Lesson saved successfully!");
        // The saved file is parsed back through Lesson::fromJson to check what the loader would
        // see.
        const Lesson saved = Lesson::fromJson(json::parse(document("en/new_lesson_1700000000123.json")), std::nullopt);
        QCOMPARE(saved.isExam, std::optional<bool>(true));
        QVERIFY(!saved.examDuration && !saved.examPassedScore);
        // The exam email is present but empty.
        QCOMPARE(saved.examEmail, std::optional<QString>(""));
        // The list now counts a, b and the new lesson.
        QCOMPARE(list->lessonList()->count(), 3);
    }

    void validationStopsTheSave_data()
    {
        QTest::addColumn<QString>("sortOrder");
        QTest::addColumn<QString>("message");
        QTest::newRow("letters") << "1a" << "Please enter a valid number";
        QTest::newRow("empty") << "" << "Please enter a sort order";
    }
    void validationStopsTheSave()
    {
        QFETCH(QString, sortOrder);
        QFETCH(QString, message);
        const QByteArray before = document("en/a.json");
        auto *editor = new LessonEditorScreen(*w->context, w->localization->lessons()[0], "en");
        w->shell->navigator().push(editor);
        // The sort order text is set directly, bypassing any typing.
        editor->sortOrderField()->lineEdit()->setText(sortOrder);
        editor->_saveLesson();
        // The save stops at the field's error message: the editor stays on top, and the file on
        // disk is unchanged.
        QCOMPARE(editor->sortOrderField()->errorLabel()->text(), message);
        QCOMPARE(w->shell->navigator().top(), editor);
        QCOMPARE(document("en/a.json"), before);
    }

    // The field says minutes: it shows and takes minutes, the document keeps seconds.
    void examDurationInMinutes_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("whole minutes") << "300" << "5" << "10" << "600";
        // Ninety seconds shows as 1.5 minutes. Typing "2,5" with a comma is read as 2.5 minutes
        // and saved as 150 seconds.
        QTest::newRow("half a minute") << "90" << "1.5" << "2,5" << "150";
        // Clearing the field leaves exam_duration either out of the file or null.
        QTest::newRow("cleared") << "300" << "5" << "" << "";
    }
    void examDurationInMinutes()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        w->writeSetFile("en/a.json", lessonDoc("a", 1, 0, 0, true, "\"exam_duration\":" + stored.toUtf8()));
        w->loadSet();
        // A plain screen below gives the save somewhere to pop back to.
        w->shell->navigator().push(new Screen);
        auto *editor = new LessonEditorScreen(*w->context, w->localization->lessons()[0], "en");
        w->shell->navigator().push(editor);
        QCOMPARE(editor->examDurationField()->label()->text(), "Exam Duration (minutes)");
        QCOMPARE(editor->examDurationField()->text(), shown);
        QVERIFY(!editor->isDirty());
        QLineEdit *field = editor->examDurationField()->lineEdit();
        // Select-all followed by Backspace empties the field the way a user would before typing.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typed);
        editor->_saveLesson();
        // A successful save pops the editor.
        QTRY_VERIFY(w->shell->navigator().top() != editor);
        const auto doc = json::parse(document("en/a.json")).as_object();
        if (saved.isEmpty())
            QVERIFY(!doc.contains("exam_duration") || doc.at("exam_duration").is_null());
        else
            QCOMPARE(doc.at("exam_duration").as_int64(), saved.toLongLong());
    }

    void editsKeepTheFileAndUnsavedEditsAsk()
    {
        w->shell->navigator().push(new Screen); // something to go back to
        auto *editor = new LessonEditorScreen(*w->context, w->localization->lessons()[0], "en");
        w->shell->navigator().push(editor);
        // Appending to the id marks the editor dirty.
        QTest::keyClicks(editor->idField()->lineEdit(), "_renamed");
        QVERIFY(editor->isDirty());
        // With unsaved edits, going back asks the discard question instead of leaving.
        QVERIFY(editor->handleBack());
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), "Discard changes?");
        UiWorld::press(dialog, "Keep Editing");
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(w->shell->navigator().top(), editor);
        // A changed id rewrites the lesson's own file.
        editor->_saveLesson();
        // If the save did not leave the editor, the snack text is printed to explain why.
        QTRY_VERIFY2(w->shell->navigator().top() != editor, qPrintable(snack()));
        QCOMPARE(json::parse(document("en/a.json")).at("lesson_id").as_string(), "a_renamed");
        // No new file appears under the new id.
        QVERIFY(!QFileInfo::exists(w->setPath() + "/en/a_renamed.json"));
    }

    void savingTheBuiltInSetFails()
    {
        // The built-in set is loaded, so there is no custom path and the save must fail, leaving
        // the editor on top.
        w->localization->load(std::nullopt);
        // A lesson built in memory, not one read from the set.
        auto lesson = std::make_shared<Lesson>();
        lesson->lessonId = "x";
        lesson->lessonName = "X";
        auto *editor = new LessonEditorScreen(*w->context, lesson, "en");
        w->shell->navigator().push(editor);
        editor->_saveLesson();
        QCOMPARE(snack(), "Error saving lesson: Exception: Cannot save lesson: customBasePath is not set.");
        QCOMPARE(w->shell->navigator().top(), editor);
    }

    void uiStringsEditor()
    {
        // ui.json holds values of several types: a string, an integer, an array and a boolean.
        w->writeSetFile("en/ui.json", R"({"app_title":"Mine","teaching":"ru","count":3,"list":[1,2],"flag":true})");
        w->loadSet();
        w->shell->navigator().push(new Screen);
        auto *editor = new UiEditorScreen(*w->context, "en");
        w->shell->navigator().push(editor);
        // The editor reads the file before it shows any entries, so the test waits for that.
        QTRY_VERIFY(!editor->isLoading());
        QCOMPARE(editor->appBar()->title(), "Editing UI for en");
        QVERIFY(!editor->hideExportSwitch()->isChecked());
        // hide_export is edited through the switch, not as an entry of its own.
        QVERIFY(!editor->entry("hide_export"));
        // Arrays are shown as unsupported, and the save writes them back as they were.
        QVERIFY(editor->entry("list")->findChild<QLabel *>("unsupportedType")->text().startsWith("Unsupported type: "));
        // Letters in an integer entry keep the integer it started with.
        auto *count = qobject_cast<LabeledField *>(editor->entry("count"));
        QTest::keyClicks(count->lineEdit(), "x");
        auto *title = qobject_cast<LabeledField *>(editor->entry("app_title"));
        title->lineEdit()->clear();
        QTest::keyClicks(title->lineEdit(), "Renamed");

        editor->_saveUiStringsChanges();
        QCOMPARE(snack(), "UI strings saved successfully!");
        auto saved = json::parse(document("en/ui.json")).as_object();
        QCOMPARE(saved.at("app_title").as_string(), "Renamed");
        QCOMPARE(saved.at("count").as_int64(), 3);
        QCOMPARE(saved.at("list").as_array().size(), 2u);
        // Neither hide_export nor the hash is written while both stay unset.
        QVERIFY(!saved.contains("hide_export"));
        QVERIFY(!saved.contains("unlock_password_hash"));

        // A password is stored hashed; an empty field later keeps it.
        editor->passwordField()->lineEdit()->setText("secret");
        // Turning the switch on makes the save write hide_export as true.
        editor->hideExportSwitch()->click();
        editor->_saveUiStringsChanges();
        QCOMPARE(snack(), "UI strings saved successfully!");
        saved = json::parse(document("en/ui.json")).as_object();
        QVERIFY2(saved.contains("unlock_password_hash"), document("en/ui.json").constData());
        QCOMPARE(saved.at("hide_export").as_bool(), true);
        const auto hash = saved.at("unlock_password_hash");
        QVERIFY(hash.is_string());
        // The typed password appears nowhere in the file.
        QVERIFY(!QString::fromUtf8(document("en/ui.json")).contains("secret"));
        editor->passwordField()->lineEdit()->clear();
        editor->_saveUiStringsChanges();
        // Saving with the password field empty leaves the stored hash as it was.
        QCOMPARE(json::parse(document("en/ui.json")).at("unlock_password_hash"), hash);
    }

    void checkReportOpensTheLesson()
    {
        // An options question whose answer is not among its choices.
        w->writeSetFile("en/c.json", R"({"lesson_id":"c","lesson_name":"Lesson c","sort_order":3,"exercises":[)"
                                     R"({"type":"options","questions":[{"question":"q","hidden_answer":"x","choices":["a","b"]}]}]})");
        w->loadSet();
        LessonListEditorScreen *screen = openList();
        QTRY_COMPARE(screen->lessonList()->count(), 3);
        // checkLessonSet opens a report dialog. Its findings are entries named "finding", each
        // labelled with its file.
        screen->checkLessonSet();
        Dialog *report = w->waitForDialog();
        QVERIFY(report->title().startsWith("Lesson Set Check: 1 error, "));
        QList<DrawerEntry *> findings;
        for (DrawerEntry *e : report->findChildren<DrawerEntry *>("finding"))
            if (e->text() == "en/c.json")
                findings << e;
        QVERIFY(!findings.isEmpty());
        // Clicking a finding closes the report and opens the editor for that lesson.
        QTest::mouseClick(findings.first(), Qt::LeftButton);
        auto *editor = qobject_cast<LessonEditorScreen *>(w->shell->navigator().top());
        QVERIFY(editor);
        QCOMPARE(editor->idField()->text(), "c");
        QVERIFY(!w->shell->currentDialog());
    }
};

// Creates the QApplication and runs every private slot, with init before and cleanup after each
// one.
QTEST_MAIN(TestLessonEditor)
#include "tst_lesson_editor.moc"
