// SPDX-License-Identifier: GPL-3.0-or-later
#include "scripted_file_dialogs.h"
#include "screens/editor/exercise_details_editor_screen.h"
#include "screens/editor/lesson_editor_screen.h"
#include "screens/editor/lesson_exercises_editor_screen.h"
#include "screens/editor/lesson_flashcards_editor_screen.h"
#include "screens/editor/lesson_list_editor_screen.h"
#include "screens/editor/ui_strings_editor_screen.h"
#include "screens/wordmere_app.h"
#include "utils/json.h"
#include "widgets/app_bar.h"
#include "widgets/custom_html_editor.h"
#include "widgets/drawer_items.h"
#include "widgets/editor_list.h"
#include "widgets/labeled_field.h"
#include "widgets/scroll_page.h"
#include "world_fixture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

// What keeps an author's work: typed fields that survive a part editor's
// save, a renamed lesson that can still be deleted, a window that asks before
// it closes over unsaved edits, a damaged strings file never overwritten, the
// built-in set edited through a copy, and a keyboard that never loses its place.
class TestEditorSafety : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;
    // Installed as the context's file dialogs in init, so no editor in these tests opens a real
    // file dialog.
    ScriptedFileDialogs files;

    // Tests compare this against exact snack-bar texts, so any change of wording in the screens
    // breaks them.
    QString snack() const { return w->shell->snackBar().currentMessage(); }
    // Raw bytes, so a comparison with an earlier read shows whether a file was rewritten at all,
    // not just whether its meaning changed.
    QByteArray document(const QString &rel) const { return testsupport::readFile(w->setPath() + "/" + rel); }
    Screen *top() const { return w->shell->navigator().top(); }
    // Linear search by id over the loaded lessons; a null result is how the tests prove a lesson
    // is gone after a delete.
    LessonPtr lesson(const QString &id) const
    {
        for (const LessonPtr &l : w->localization->lessons())
            if (l->lessonId == id)
                return l;
        return nullptr;
    }
    LessonListEditorScreen *openList()
    {
        auto *screen = new LessonListEditorScreen(*w->context);
        // A fixed clock makes the id of a new lesson predictable: the built-in set test expects
        // "new_lesson_1700000000123".
        screen->setClock([] { return qint64(1700000000123); });
        w->shell->navigator().push(screen);
        // The locales arrive later, not during the push; a timeout only warns, so the test goes on
        // and fails at its own checks.
        if (!QTest::qWaitFor([screen] { return !screen->installedLocales().isEmpty(); }))
            qWarning("the editor did not list its locales");
        return screen;
    }
    LessonEditorScreen *openLesson(const QString &id)
    {
        // Opens the lesson for locale "en"; if no lesson has the id, a null lesson reaches the
        // editor.
        auto *editor = new LessonEditorScreen(*w->context, lesson(id), "en");
        w->shell->navigator().push(editor);
        return editor;
    }
    static void click(QWidget *widget)
    {
        // A failed QVERIFY here returns from this helper only, but the failure is still recorded
        // for the test.
        QVERIFY(widget);
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    static void retype(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // A key as the author presses it: to whatever has the focus.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget();
        QVERIFY(target);
        // The int is cast to Qt::Key so callers can pass values such as Qt::Key_Backtab without a
        // cast.
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }
    static QToolButton *cardButton(EditorListSection *list, int index, const char *name)
    {
        // Looks the button up by object name inside one card; null if the card has no such button,
        // which click() then reports.
        return list->card(index)->findChild<QToolButton *>(QLatin1String(name));
    }

private slots:
    void init()
    {
        // A fresh world for each test, so every test starts from the files written below.
        w = std::make_unique<UiWorld>();
        // This folder is not created here: the copy test expects the built-in set to be copied
        // into it, and the decline test expects it to stay absent.
        w->context->lessonSetsFolder = w->dir.filePath("lessonsets");
        w->context->fileDialogs = &files;
        w->writeSetFile("en/ui.json", R"({"app_title":"Mine","teaching":"ru"})");
        // Lesson a starts with two exercise cards (indexes 0 and 1) and b with none; the focus
        // tests and the exercise count check below depend on this.
        w->writeSetFile("en/a.json", lessonDoc("a", 1, 2, 1));
        w->writeSetFile("en/b.json", lessonDoc("b", 2, 0, 0));
        w->loadSet();
        // A plain screen at the bottom of the stack, so leaving an editor always leaves some
        // screen on top for the checks to compare against.
        w->shell->navigator().push(new Screen);
        w->show();
    }
    // Destroying the world here keeps screens and files from one test out of the next.
    void cleanup() { w.reset(); }

    // Typed and not yet saved: a part editor's save stores its part and
    // leaves the typing in place, still counted as unsaved.
    void typedFieldsSurviveAPartEditorsSave()
    {
        LessonEditorScreen *editor = openLesson("a");
        retype(editor->nameField()->lineEdit(), "Typed name");
        retype(editor->sortOrderField()->lineEdit(), "5");
        QPlainTextEdit *source = editor->contentEditor()->sourceEdit();
        source->setFocus();
        QTest::keyClicks(source, "<b>new</b>");

        // The drawer entry is found by object name and pushes the flashcards editor over the
        // lesson editor.
        click(editor->findChild<DrawerEntry *>("editFlashcards"));
        auto *cards = qobject_cast<LessonFlashcardsEditorScreen *>(top());
        QVERIFY(cards);
        click(cards->list()->addButton());
        Dialog *dialog = w->waitForDialog();
        // Dialog fields are set directly; only the lesson form's fields need real typing.
        dialog->findChild<LabeledField *>("subjectField")->lineEdit()->setText("Haus");
        dialog->findChild<LabeledField *>("meansField")->lineEdit()->setText("house");
        UiWorld::press(dialog, "Add");
        QTRY_VERIFY(!w->shell->currentDialog());
        // The leading button is Back; it returns to the lesson editor without touching its fields.
        click(cards->appBar()->leadingButton());
        QTRY_COMPARE(top(), editor);

        QCOMPARE(editor->nameField()->text(), "Typed name");
        QCOMPARE(editor->sortOrderField()->text(), "5");
        QCOMPARE(editor->mainContentHtml(), "<b>new</b>");
        // The title still shows the stored name, not the typed one.
        QCOMPARE(editor->appBar()->title(), "Edit Lesson: Lesson a");
        // The part editor stored only the new card, so the typed fields still count as unsaved.
        QVERIFY(editor->isDirty());
        // Leaving asks, as the typing is not stored.
        click(editor->appBar()->leadingButton());
        Dialog *ask = w->waitForDialog();
        QCOMPARE(ask->title(), "Discard changes?");
        UiWorld::press(ask, "Keep Editing");
        QTRY_VERIFY(!w->shell->currentDialog());

        // Saving now writes the typed fields and the card added in the part editor together into
        // a.json.
        click(editor->saveButton());
        QTRY_VERIFY(top() != editor);
        const Lesson saved = Lesson::fromJson(json::parse(document("en/a.json")), std::nullopt);
        QCOMPARE(saved.lessonName, "Typed name");
        QCOMPARE(saved.sortOrder, 5);
        QCOMPARE(saved.mainContentHtml, "<b>new</b>");
        QVERIFY(saved.flashCards && saved.flashCards->size() == 1);
    }

    // Fields the author left alone follow the stored lesson; the form counts
    // as unchanged then.
    void untouchedFormStaysClean()
    {
        LessonEditorScreen *editor = openLesson("b");
        click(editor->findChild<DrawerEntry *>("editExercises"));
        auto *exercises = qobject_cast<LessonExercisesEditorScreen *>(top());
        QVERIFY(exercises);
        click(exercises->list()->addButton());
        Dialog *dialog = w->waitForDialog();
        // The dialog's only or first line edit is the one the new exercise name goes into.
        QTest::keyClicks(dialog->findChild<QLineEdit *>(), "Words");
        UiWorld::press(dialog, "Add");
        QTRY_VERIFY(!w->shell->currentDialog());
        click(exercises->appBar()->leadingButton());
        QTRY_COMPARE(top(), editor);
        // Nothing was typed in the form, so after the part editor's save it matches the stored
        // lesson and is not dirty.
        QVERIFY(!editor->isDirty());
        // Lesson b started with no exercises, so exactly one means the added one was stored.
        QCOMPARE(editor->currentLesson()->exercises.size(), 1);
    }

    void renamedLessonCanBeDeleted()
    {
        LessonListEditorScreen *list = openList();
        // Card 0 is lesson a here; the note about the id stays hidden until the id is changed.
        click(cardButton(list->lessonList(), 0, "editButton"));
        auto *editor = qobject_cast<LessonEditorScreen *>(top());
        QVERIFY(editor);
        QVERIFY(editor->idNote()->isHidden());
        retype(editor->idField()->lineEdit(), "a_renamed");
        // Scores are kept by id: the author is told they stay behind.
        QVERIFY(editor->idNote()->isVisibleTo(editor));
        // The note names the old id in quotes, where the scores stay behind.
        QVERIFY(editor->idNote()->text().contains("\"a\""));
        click(editor->saveButton());
        QTRY_COMPARE(top(), list);
        // Saving under a new id keeps the old file path: the lesson still lives in a.json.
        QCOMPARE(lesson("a_renamed")->filePath, std::optional<QString>(w->setPath() + "/en/a.json"));

        // Deleting goes by that file path, so the file is removed even though its name no longer
        // matches the id.
        click(cardButton(list->lessonList(), 0, "deleteButton"));
        UiWorld::press(w->waitForDialog(), "Delete");
        // One card left means only lesson b remains.
        QTRY_COMPARE(list->lessonList()->count(), 1);
        QVERIFY(!QFileInfo::exists(w->setPath() + "/en/a.json"));
        QVERIFY(!lesson("a_renamed"));
        QCOMPARE(w->errorLog.getErrors(), QStringList());
    }

    void idTakenByAnotherLessonIsRefused()
    {
        const QByteArray before = document("en/a.json");
        LessonEditorScreen *editor = openLesson("a");
        retype(editor->idField()->lineEdit(), "b");
        click(editor->saveButton());
        // The clash is shown on the id field; the editor stays open and a.json is left byte for
        // byte unchanged.
        QCOMPARE(editor->idField()->errorLabel()->text(), "Another lesson of this locale has this ID");
        QCOMPARE(top(), editor);
        QCOMPARE(document("en/a.json"), before);
    }

    // A real close of the main window while an editor holds unsaved edits.
    void closingTheWindowAsksFirst()
    {
        // A full app in its own temporary folder, apart from the test world.
        QTemporaryDir dir;
        WordmereApp::Options options;
        options.storePath = dir.filePath("store/prefs.sqlite");
        options.tempDir = dir.path();
        options.lessonSetsFolder = dir.filePath("lessonsets");
        // Clipboard and URL opening are stubbed, so the test has no effect outside the app.
        options.setClipboardText = [](const QString &) {};
        options.openUrl = [](const QUrl &) { return true; };
        testsupport::writeFile(dir.filePath("set"), "en/ui.json", R"({"app_title":"Set","teaching":"ru"})");
        testsupport::writeFile(dir.filePath("set"), "en/a.json", lessonDoc("a", 1, 0, 0));
        {
            StorageService store(options.storePath);
            store.init();
            store.setCustomLessonSetPath(dir.filePath("set"));
        }
        Theme theme;
        WordmereApp app(theme, options);
        app.initialise();
        std::unique_ptr<QWidget> window(app.start());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        AppShell &shell = app.context()->shell;

        // Index 0 is the set's only lesson, a.
        auto *editor = new LessonEditorScreen(*app.context(), app.localization().lessons()[0], "en");
        shell.navigator().push(editor);
        // Unchanged: the window closes at once.
        QVERIFY(!editor->isDirty());
        retype(editor->nameField()->lineEdit(), "Half done");

        // close() returns false because the close is refused while the question is shown; the
        // window stays visible.
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        Dialog *ask = nullptr;
        QTRY_VERIFY((ask = shell.currentDialog()) != nullptr);
        QCOMPARE(ask->title(), "Discard changes?");
        UiWorld::press(ask, "Keep Editing");
        QTRY_VERIFY(!shell.currentDialog());
        QVERIFY(window->isVisible());
        QCOMPARE(shell.navigator().top(), editor);

        // A second close asks again, since the edits are still unsaved.
        QVERIFY(!window->close());
        QTRY_VERIFY((ask = shell.currentDialog()) != nullptr);
        UiWorld::press(ask, "Close Without Saving");
        // Discarding lets the refused close go through and the window hides.
        QTRY_VERIFY(!window->isVisible());
    }

    void closingWithoutChangesDoesNotAsk()
    {
        LessonEditorScreen *editor = openLesson("a");
        // The test world's shell gets the close guard here, so this checks the guard itself, not
        // only a missing one.
        EditorScreen::guardWindowClose(*w->context, w->shell.get());
        QVERIFY(!editor->isDirty());
        // With a clean form the close succeeds at once and no dialog appears.
        QVERIFY(w->shell->close());
        QVERIFY(!w->shell->currentDialog());
    }

    // After a failed read the screen holds no strings of the file: saving
    // would replace the author's file with them.
    void damagedStringsCannotBeSaved()
    {
        // Invalid JSON for a locale the set did not have before.
        w->writeSetFile("de/ui.json", "{\"app_title\": damaged");
        auto *editor = new UiEditorScreen(*w->context, "de");
        w->shell->navigator().push(editor);
        QTRY_VERIFY(!editor->isLoading());
        QVERIFY(editor->loadFailed());
        QVERIFY(snack().startsWith("Error loading UI strings: "));
        QToolButton *save = editor->findChild<QToolButton *>("saveUiStrings");
        // The save button is off, and the shortcut below is refused with its own message instead
        // of writing.
        QVERIFY(save && !save->isEnabled());
        // The editor takes the focus so that Ctrl+S reaches it through press().
        editor->setFocus();
        press(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(snack(), "The UI strings could not be loaded, so they cannot be saved.");
        // The damaged text is still there exactly as written.
        QCOMPARE(document("de/ui.json"), QByteArray("{\"app_title\": damaged"));
    }

    void stringsSaveWithCtrlS()
    {
        auto *editor = new UiEditorScreen(*w->context, "en");
        w->shell->navigator().push(editor);
        QTRY_VERIFY(!editor->isLoading());
        // The entry for a key is a generic widget; the app title is shown as a labeled field.
        auto *title = qobject_cast<LabeledField *>(editor->entry("app_title"));
        retype(title->lineEdit(), "Renamed");
        press(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(snack(), "UI strings saved successfully!");
        // The file is parsed again to check that the typed value was stored, not only shown.
        QCOMPARE(json::parse(document("en/ui.json")).at("app_title").as_string(), "Renamed");
    }

    // Back from a part editor, by saving or by Back: the focus is where the
    // author left the list, so Enter and the arrows work at once.
    void focusReturnsToTheList()
    {
        auto *exercises = new LessonExercisesEditorScreen(*w->context, lesson("a"), "en");
        w->shell->navigator().push(exercises);
        // Card 1's edit button, the second of lesson a's two exercises.
        QToolButton *edit = cardButton(exercises->list(), 1, "editButton");
        edit->setFocus();
        // Space activates the focused tool button, as a keyboard user would open the card.
        press(Qt::Key_Space);
        QTRY_VERIFY(qobject_cast<ExerciseDetailsEditorScreen *>(top()));
        press(Qt::Key_S, Qt::ControlModifier); // saves and returns
        QTRY_COMPARE(top(), exercises);
        // The button is looked up again, so the check holds even if the list rebuilt its cards
        // after the save.
        QTRY_COMPARE(QApplication::focusWidget(), cardButton(exercises->list(), 1, "editButton"));

        press(Qt::Key_Space);
        QTRY_VERIFY(qobject_cast<ExerciseDetailsEditorScreen *>(top()));
        // Escape leaves without saving and must restore the focus just as a save does.
        press(Qt::Key_Escape);
        QTRY_COMPARE(top(), exercises);
        QTRY_COMPARE(QApplication::focusWidget(), cardButton(exercises->list(), 1, "editButton"));
    }

    // A form opens in its first field: the author can start typing at once.
    void formStartsInItsFirstField()
    {
        LessonEditorScreen *editor = openLesson("a");
        // No click is needed: the name field has the focus when the form opens.
        QTRY_COMPARE(QApplication::focusWidget(), editor->nameField()->lineEdit());
        QTest::keyClicks(QApplication::focusWidget(), "X");
        // A single typed key is enough to mark the form unsaved.
        QVERIFY(editor->isDirty());
    }

    void focusStaysOnTheListAfterADeletion()
    {
        LessonListEditorScreen *list = openList();
        cardButton(list->lessonList(), 0, "deleteButton")->setFocus();
        press(Qt::Key_Space);
        UiWorld::press(w->waitForDialog(), "Delete");
        QTRY_COMPARE(list->lessonList()->count(), 1);
        // After lesson a is deleted, card 0 is lesson b, and its edit button takes the focus.
        QTRY_COMPARE(QApplication::focusWidget(), cardButton(list->lessonList(), 0, "editButton"));
    }

    // Shift+Tab from the title bar lands on the last control of a long list:
    // it is scrolled into view.
    void focusedControlIsScrolledIntoView()
    {
        // Thirty exercises give cards 0 to 29, more than the short window below can show.
        w->writeSetFile("en/a.json", lessonDoc("a", 1, 30, 1));
        w->loadSet();
        w->shell->resize(800, 420);
        auto *exercises = new LessonExercisesEditorScreen(*w->context, lesson("a"), "en");
        w->shell->navigator().push(exercises);
        exercises->appBar()->leadingButton()->setFocus();
        // Backtab from the title bar's leading button wraps round to the last control, the delete
        // button of card 29.
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget *focused = QApplication::focusWidget();
        QCOMPARE(focused, cardButton(exercises->list(), 29, "deleteButton"));
        QWidget *viewport = exercises->scroll()->viewport();
        // The button's whole rectangle, in viewport coordinates, must lie inside the visible
        // viewport.
        QTRY_VERIFY(viewport->rect().contains(QRect(focused->mapTo(viewport, QPoint(0, 0)), focused->size())));
    }

    // The built-in set cannot be written: the editor offers a copy and goes
    // on in it.
    void builtInSetIsEditedThroughACopy()
    {
        // Loading without a path loads the built-in set, which the editor cannot write to.
        w->localization->load(std::nullopt);
        LessonListEditorScreen *list = openList();
        click(list->findChild<DrawerEntry *>("addNewLesson"));
        Dialog *offer = w->waitForDialog();
        QCOMPARE(offer->title(), "Make an Editable Copy?");
        UiWorld::press(offer, "Make a Copy");
        LessonEditorScreen *editor = nullptr;
        QTRY_VERIFY((editor = qobject_cast<LessonEditorScreen *>(top())) != nullptr);
        // The copy goes into the context's lesson sets folder set in init.
        const QString copy = w->dir.filePath("lessonsets");
        // Both the loaded set and the stored preference now point at the copy, so later loads go
        // on in it.
        QCOMPARE(w->localization->customBasePath(), std::optional<QString>(copy));
        QCOMPARE(w->storage.getCustomLessonSetPath(), std::optional<QString>(copy));
        QCOMPARE(editor->idField()->text(), "new_lesson_1700000000123");
        click(editor->saveButton());
        QTRY_COMPARE(top(), list);
        QCOMPARE(snack(), "Lesson saved successfully!");
        QVERIFY(QFileInfo::exists(copy + "/en/new_lesson_1700000000123.json"));
        // The copy holds the set's UI strings as well as the new lesson.
        QVERIFY(QFileInfo::exists(copy + "/en/ui.json"));
    }

    void builtInSetCopyDeclinedChangesNothing()
    {
        w->localization->load(std::nullopt);
        LessonListEditorScreen *list = openList();
        click(list->findChild<DrawerEntry *>("editUiStrings"));
        UiWorld::press(w->waitForDialog(), "Cancel");
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(top(), list);
        QVERIFY(!w->localization->customBasePath());
        // Cancelling creates no copy folder and leaves the built-in set loaded.
        QVERIFY(!QFileInfo::exists(w->dir.filePath("lessonsets")));
    }
};

// Runs each private slot as a test, with init before and cleanup after every one.
QTEST_MAIN(TestEditorSafety)
#include "tst_editor_safety.moc"
