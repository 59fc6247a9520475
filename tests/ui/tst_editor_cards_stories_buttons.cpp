// SPDX-License-Identifier: GPL-3.0-or-later
#include "scripted_file_dialogs.h"
#include "screens/editor/lesson_buttons_editor_screen.h"
#include "screens/editor/lesson_flashcards_editor_screen.h"
#include "screens/editor/lesson_mini_stories_editor_screen.h"
#include "screens/editor/mini_story_details_editor_screen.h"
#include "screens/editor/mini_story_line_editor_screen.h"
#include "utils/json.h"
#include "widgets/editor_list.h"
#include "widgets/labeled_field.h"
#include "world_fixture.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QQueue>
#include <QToolButton>

namespace {

// Three JSON object members with no surrounding braces, passed as the last argument of lessonDoc
// in init: one flash card with a note, two mini stories (the first with one line, the second with
// none) and one button with no MP3. Counts checked later, such as one card, two stories and
// "Lines: 1", come from here.
const QByteArray kParts = R"("flash_cards":[{"front":"Haus","back":"house","note":"das"}],)"
                          R"("mini_stories":[{"title":"Morning","lines":[{"speaker":"A","originalText":"Hallo",)"
                          R"("translation":"Hello","notes":"greeting"}]},{"title":"Evening","lines":[]}],)"
                          R"("button_list":[{"button_name":"Hi","tts":"hallo"}])";

} // namespace

// The editors of a lesson's flash cards, mini stories and sound buttons,
// judged by what the loader reads back from the lesson's file.
class TestEditorCardsStoriesButtons : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;
    // Scripted answers for the file picker. init installs this object in the context and empties
    // its queue, so a pick made with nothing enqueued acts as a cancel, which
    // buttonsWithAndWithoutMp3 relies on.
    ScriptedFileDialogs files;

    // The one lesson document in the active set; every check of what was written reads this path.
    QString lessonFile() const { return w->setPath() + QStringLiteral("/en/l1.json"); }
    // Parses the lesson afresh from the file on each call instead of using the in-memory lesson,
    // so a check sees only what an editor really wrote. Two calls in one test read the file twice.
    Lesson onDisk() const
    {
        return Lesson::fromJson(json::parse(testsupport::readFile(lessonFile())), lessonFile());
    }
    // value(0) yields a default LessonPtr when the list is empty; init asserts exactly one lesson,
    // so every test gets the lesson from l1.json.
    LessonPtr lesson() const { return w->localization->lessons().value(0); }
    // The snack bar's current text. Tests read it right after a press, so it holds the message
    // from the action just taken.
    QString snack() const { return w->shell->snackBar().currentMessage(); }
    Screen *top() const { return w->shell->navigator().top(); }

    // Pushes the screen, then shows the world so its widgets are visible and can take clicks and
    // focus. It returns the same pointer with its own type, so a test can keep using the screen's
    // accessors.
    template <typename S>
    S *push(S *screen)
    {
        w->shell->navigator().push(screen);
        w->show();
        return screen;
    }
    // QVERIFY2 reports the missing field by name. A failing check only returns from fill, so the
    // calling test goes on running after that.
    static void fill(Dialog *dialog, const QString &fieldName, const QString &text)
    {
        auto *field = dialog->findChild<LabeledField *>(fieldName);
        QVERIFY2(field, qPrintable(fieldName));
        field->lineEdit()->setText(text);
    }
    // Reads the entrySubtitle label of card i. It gives texts such as "Lines: 1" or "TTS:
    // hallo\nMP3: none".
    static QString subtitle(EditorListSection *list, int i)
    {
        return list->card(i)->findChild<QLabel *>(QStringLiteral("entrySubtitle"))->text();
    }
    // Left-clicks the tool button with that object name inside one card, such as editButton,
    // deleteButton or moveDownButton.
    static void clickIn(QWidget *card, const char *name)
    {
        QTest::mouseClick(card->findChild<QToolButton *>(QString::fromLatin1(name)), Qt::LeftButton);
    }

private slots:
    // Runs before each test function and each data row: a new world, a ui.json and l1.json written
    // from kParts, a load, and a check that exactly one lesson exists. After that it installs the
    // scripted dialogs and clears any answers left by an earlier row.
    void init()
    {
        w = std::make_unique<UiWorld>();
        w->writeSetFile(QStringLiteral("en/ui.json"), R"({"app_title":"Mine","teaching":"de"})");
        w->writeSetFile(QStringLiteral("en/l1.json"), lessonDoc(QStringLiteral("l1"), 1, 1, 1, false, kParts));
        w->loadSet();
        QCOMPARE(w->localization->lessons().size(), 1);
        w->context->fileDialogs = &files;
        files.answers.clear();
    }
    // Drops the world, which takes down its screens, so the next init starts from nothing.
    void cleanup() { w.reset(); }

    // One card goes through add, edit and delete. An Add with only the subject filled is refused
    // and the dialog stays open. The second Add appends "Baum" as index 1. Editing card 0 changes
    // only its means. Deleting card 0 ("Haus") moves "Baum" to index 0.
    void flashcardsAddEditDelete()
    {
        auto *screen = push(new LessonFlashcardsEditorScreen(*w->context, lesson(), QStringLiteral("en")));
        QCOMPARE(screen->list()->count(), 1);
        QTest::mouseClick(screen->list()->addButton(), Qt::LeftButton);
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Add New Flashcard"));
        fill(dialog, QStringLiteral("subjectField"), QStringLiteral("Baum"));
        UiWorld::press(dialog, QStringLiteral("Add"));
        // The means field is still empty, so nothing is written and the same dialog is still the
        // current one.
        QCOMPARE(snack(), QStringLiteral("Please enter both subject and means"));
        QCOMPARE(w->shell->currentDialog(), dialog);
        fill(dialog, QStringLiteral("meansField"), QStringLiteral("tree & more"));
        UiWorld::press(dialog, QStringLiteral("Add"));
        // QTRY_VERIFY retries while processing events until the dialog has closed.
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(snack(), QStringLiteral("Flashcard added successfully!"));
        QCOMPARE(onDisk().flashCards->size(), 2);
        // The empty third member: a card added through the dialog is stored with no note.
        QCOMPARE(onDisk().flashCards->at(1), (Flashcard{QStringLiteral("Baum"), QStringLiteral("tree & more"), {}}));
        // Everything else of the lesson is written back unchanged.
        QCOMPARE(onDisk().miniStories->size(), 2);
        QCOMPARE(onDisk().exercises.size(), 1);

        clickIn(screen->list()->card(0), "editButton");
        dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Edit Flashcard"));
        QCOMPARE(dialog->findChild<LabeledField *>(QStringLiteral("subjectField"))->text(), QStringLiteral("Haus"));
        fill(dialog, QStringLiteral("meansField"), QStringLiteral("home"));
        UiWorld::press(dialog, QStringLiteral("Save"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(snack(), QStringLiteral("Flashcard updated successfully!"));
        // Only means was changed, yet the note "das" from kParts is still stored with the card.
        QCOMPARE(onDisk().flashCards->at(0), (Flashcard{QStringLiteral("Haus"), QStringLiteral("home"),
                                                        QStringLiteral("das")}));

        clickIn(screen->list()->card(0), "deleteButton");
        dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Delete Flashcard"));
        // The confirmation dialog carries a text label.
        QVERIFY(dialog->findChild<QLabel *>() != nullptr);
        UiWorld::press(dialog, QStringLiteral("Delete"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(snack(), QStringLiteral("Flashcard deleted successfully!"));
        QCOMPARE(onDisk().flashCards->size(), 1);
        // With "Haus" at index 0 deleted, the card added earlier as "Baum" is now first and only.
        QCOMPARE(onDisk().flashCards->at(0).front, QStringLiteral("Baum"));
    }

    // A write that fails is shown where it happened, in the same words on
    // every editor, and is not kept for the loading-error dialog.
    void failedWriteIsShownWhereItHappened_data()
    {
        // Each row names the editor that makes one write: a card added, a button added, or the
        // first story deleted.
        QTest::addColumn<QString>("editor");
        QTest::newRow("flash card added") << "cards";
        QTest::newRow("button added") << "buttons";
        QTest::newRow("mini story deleted") << "stories";
    }
    // Opens the row's editor, puts a folder where the lesson file was, then makes one write. It
    // checks that the error snack is shown, a dialog is still open, the editor is still on top,
    // the error log stays empty and the list count is unchanged.
    void failedWriteIsShownWhereItHappened()
    {
        QFETCH(QString, editor);
        // Held as base types so the checks after the branch serve all three editors.
        EditorScreen *screen = nullptr;
        EditorListSection *list = nullptr;
        if (editor == "cards") {
            auto *s = push(new LessonFlashcardsEditorScreen(*w->context, lesson(), QStringLiteral("en")));
            screen = s;
            list = s->list();
        } else if (editor == "buttons") {
            auto *s = push(new LessonButtonsEditorScreen(*w->context, lesson(), QStringLiteral("en")));
            screen = s;
            list = s->list();
        } else {
            auto *s = push(new LessonMiniStoriesEditorScreen(*w->context, lesson(), QStringLiteral("en")));
            screen = s;
            list = s->list();
        }
        // The document's place is taken by a folder: every write fails.
        QVERIFY(QFile::remove(lessonFile()));
        QVERIFY(QDir().mkpath(lessonFile()));
        // The stories row deletes story 0 through its confirmation. The other rows add an entry
        // with the values "a" and "b" in that editor's two fields.
        if (editor == "stories") {
            clickIn(list->card(0), "deleteButton");
            UiWorld::press(w->waitForDialog(), QStringLiteral("Delete"));
        } else {
            QTest::mouseClick(list->addButton(), Qt::LeftButton);
            Dialog *dialog = w->waitForDialog();
            // Flash cards use subject and means fields; buttons use button name and TTS fields.
            fill(dialog, editor == "cards" ? QStringLiteral("subjectField") : QStringLiteral("buttonNameField"), "a");
            fill(dialog, editor == "cards" ? QStringLiteral("meansField") : QStringLiteral("ttsField"), "b");
            UiWorld::press(dialog, QStringLiteral("Add"));
        }
        QVERIFY2(snack().startsWith(QStringLiteral("Error saving lesson: ")), qPrintable(snack()));
        // The dialog that made the failed write is still open.
        QVERIFY(w->shell->currentDialog());
        QCOMPARE(top(), screen);
        QCOMPARE(w->errorLog.getErrors(), QStringList());
        // Nothing was added or removed in memory either: one card or one button from kParts, or
        // both stories, since the deletion did not happen.
        QCOMPARE(list->count(), editor == "stories" ? 2 : 1);
    }

    // The remove buttons drop a button's MP3 and a line's notes, which an
    // emptied field would keep.
    void removeButtonsDropSoundAndNotes()
    {
        // Replaces the lesson with one whose only button has an MP3, and reloads, so lesson() now
        // returns this new lesson.
        w->writeSetFile(QStringLiteral("en/l1.json"),
                        lessonDoc(QStringLiteral("l1"), 1, 0, 0, false,
                                  R"("button_list":[{"button_name":"Hi","tts":"hallo","mp3":"en/audio/hi.mp3"}])"));
        w->loadSet();
        auto *buttons = push(new LessonButtonsEditorScreen(*w->context, lesson(), QStringLiteral("en")));
        clickIn(buttons->list()->card(0), "editButton");
        Dialog *dialog = w->waitForDialog();
        // The first removeValueButton in the dialog empties the MP3 field. On save the mp3 is then
        // stored as absent, not kept as an emptied field would be.
        QTest::mouseClick(dialog->findChild<QToolButton *>(QStringLiteral("removeValueButton")), Qt::LeftButton);
        QCOMPARE(dialog->findChild<LabeledField *>(QStringLiteral("mp3Field"))->text(), QString());
        UiWorld::press(dialog, QStringLiteral("Save"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(onDisk().buttons->at(0), (Button{QStringLiteral("Hi"), QStringLiteral("hallo"), std::nullopt}));

        // The line editor is built directly from a line, without the story screens. Its result is
        // caught through the lineSaved signal.
        MiniStoryLine line{QStringLiteral("A"), QStringLiteral("Hallo"), QStringLiteral("Hello"), QStringLiteral("greeting")};
        auto *editor = push(new MiniStoryLineEditorScreen(*w->context, line));
        std::optional<MiniStoryLine> saved;
        // Keeps the line emitted on save so its fields can be checked afterwards.
        connect(editor, &MiniStoryLineEditorScreen::lineSaved, this, [&saved](const MiniStoryLine &l) { saved = l; });
        QTest::mouseClick(editor->findChild<QToolButton *>(QStringLiteral("removeValueButton")), Qt::LeftButton);
        // Removing a value marks the editor dirty, so saving emits the line.
        QVERIFY(editor->isDirty());
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QVERIFY(saved);
        // The notes are dropped entirely, while the other fields of the line stay as they were.
        QCOMPARE(saved->notes, std::optional<QString>());
        QCOMPARE(saved->originalText, QStringLiteral("Hallo"));
    }

    // Entries move with their buttons, with Alt+Up/Down and by dragging; the
    // new order is stored at once and the focus stays with the moved entry.
    void flashcardsMove_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << "button";
        QTest::newRow("keyboard") << "keyboard";
        QTest::newRow("drag") << "drag";
    }
    // Three cards: Haus, Baum, Auto. In every row card 0 moves one place down, so the stored order
    // becomes Baum, Haus, Auto.
    void flashcardsMove()
    {
        QFETCH(QString, how);
        w->writeSetFile(QStringLiteral("en/l1.json"),
                        lessonDoc(QStringLiteral("l1"), 1, 0, 0, false,
                                  R"("flash_cards":[{"front":"Haus","back":"house"},{"front":"Baum","back":"tree"},)"
                                  R"({"front":"Auto","back":"car"}])"));
        w->loadSet();
        auto *screen = push(new LessonFlashcardsEditorScreen(*w->context, lesson(), QStringLiteral("en")));
        EditorListSection *list = screen->list();
        // The first card cannot move up and the last cannot move down.
        QVERIFY(!list->card(0)->findChild<QToolButton *>(QStringLiteral("moveUpButton"))->isEnabled());
        QVERIFY(!list->card(2)->findChild<QToolButton *>(QStringLiteral("moveDownButton"))->isEnabled());
        if (how == "button") {
            clickIn(list->card(0), "moveDownButton");
        } else if (how == "keyboard") {
            // Alt+Down is sent to card 0's focused edit button, not to the list.
            QToolButton *edit = list->card(0)->findChild<QToolButton *>(QStringLiteral("editButton"));
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
        } else {
            // The drag is simulated by sending drag-enter and drop events directly. The mime data
            // names the source entry as index "0".
            QMimeData data;
            data.setData(QStringLiteral("application/x-wordmere-editor-entry"), "0");
            const QWidget *target = list->card(1);
            // The drop point is half the width across and 2 pixels above the bottom of card 1,
            // mapped into list coordinates. With source 0 this ends with Haus at index 1.
            const QPoint at = target->mapTo(list, QPoint(target->width() / 2, target->height() - 2));
            QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list, &enter);
            // The list accepts this mime type on enter, before the drop is sent.
            QVERIFY(enter.isAccepted());
            QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list, &drop);
        }
        // Retried because the new order may reach the file only after events are processed. Each
        // retry rereads the file.
        QTRY_COMPARE(onDisk().flashCards->at(1).front, QStringLiteral("Haus"));
        QCOMPARE(onDisk().flashCards->at(0).front, QStringLiteral("Baum"));
        // The screen's own copy of the cards agrees with the file.
        QCOMPARE(screen->flashcards().at(1).front, QStringLiteral("Haus"));
        // In the keyboard row the focus moves to the edit button of card 1, where the moved entry
        // now sits.
        if (how == "keyboard")
            QTRY_COMPARE(QApplication::focusWidget(), list->card(1)->findChild<QToolButton *>(QStringLiteral("editButton")));
    }

    // Without a custom lesson set nothing can be written: no success is
    // claimed, the dialog stays, and trying again adds no second card.
    void failedWriteClaimsNothing()
    {
        // The screen is opened first, then the set is unloaded. The press of Add is made twice,
        // and neither press adds a card in memory or on disk.
        auto *screen = push(new LessonFlashcardsEditorScreen(*w->context, lesson(), QStringLiteral("en")));
        w->localization->load(std::nullopt);
        QTest::mouseClick(screen->list()->addButton(), Qt::LeftButton);
        Dialog *dialog = w->waitForDialog();
        fill(dialog, QStringLiteral("subjectField"), QStringLiteral("a"));
        fill(dialog, QStringLiteral("meansField"), QStringLiteral("b"));
        UiWorld::press(dialog, QStringLiteral("Add"));
        UiWorld::press(dialog, QStringLiteral("Add"));
        QCOMPARE(w->shell->currentDialog(), dialog);
        // The file is untouched, so it still holds the single card from kParts.
        QVERIFY(snack() != QStringLiteral("Flashcard added successfully!"));
        QCOMPARE(screen->flashcards().size(), 1);
        QCOMPARE(onDisk().flashCards->size(), 1);
    }

    // Add on the story list opens a details screen titled "New Mini Story" without storing
    // anything. A line begun and cancelled leaves the screen clean, so going back does not ask,
    // and both the list and the file still hold two stories.
    void storyAddedAndLeftWithoutLineStoresNothing()
    {
        auto *list = push(new LessonMiniStoriesEditorScreen(*w->context, lesson(), QStringLiteral("en")));
        QCOMPARE(subtitle(list->list(), 0), QStringLiteral("Lines: 1"));
        QTest::mouseClick(list->list()->addButton(), Qt::LeftButton);
        auto *details = qobject_cast<MiniStoryDetailsEditorScreen *>(top());
        QVERIFY(details);
        QCOMPARE(details->titleField()->text(), QStringLiteral("New Mini Story"));
        // A line begun and cancelled leaves nothing to lose: leaving does not ask.
        QTest::mouseClick(details->list()->addButton(), Qt::LeftButton);
        details->findChild<QPlainTextEdit *>(QStringLiteral("newLineOriginalTextField"))->setPlainText("Zug");
        QTest::mouseClick(details->findChild<QPushButton *>(QStringLiteral("cancelLineButton")), Qt::LeftButton);
        QVERIFY(!details->newLineForm()->isVisible());
        QVERIFY(!details->isDirty());
        w->shell->navigator().back();
        QTRY_COMPARE(top(), list);
        QCOMPARE(list->list()->count(), 2);
        QCOMPARE(onDisk().miniStories->size(), 2);
    }

    void renamedStoryThenLineStoresBoth()
    {
        auto *list = push(new LessonMiniStoriesEditorScreen(*w->context, lesson(), QStringLiteral("en")));
        QTest::mouseClick(list->list()->addButton(), Qt::LeftButton);
        auto *details = qobject_cast<MiniStoryDetailsEditorScreen *>(top());
        details->titleField()->lineEdit()->setText(QStringLiteral("Am Bahnhof"));
        QTest::mouseClick(details->list()->addButton(), Qt::LeftButton);
        QVERIFY(details->newLineForm()->isVisible());
        auto *save = details->findChild<QPushButton *>(QStringLiteral("saveLineButton"));
        QTest::mouseClick(save, Qt::LeftButton);
        // An empty original text is refused with a snack, before the speaker and texts are filled
        // in.
        QCOMPARE(snack(), QStringLiteral("Original Text cannot be empty"));
        details->findChild<LabeledField *>(QStringLiteral("newLineSpeakerField"))->lineEdit()->setText("B");
        details->findChild<QPlainTextEdit *>(QStringLiteral("newLineOriginalTextField"))->setPlainText("Zug");
        details->findChild<QPlainTextEdit *>(QStringLiteral("newLineTranslationField"))->setPlainText("train");
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(!details->newLineForm()->isVisible());
        // One saved line in the new story's list. It is stored at once as story index 2 with its
        // new title; its notes are absent.
        QCOMPARE(details->list()->count(), 1);
        const Lesson stored = onDisk();
        QCOMPARE(stored.miniStories->size(), 3);
        QCOMPARE(stored.miniStories->at(2).title, QStringLiteral("Am Bahnhof"));
        QCOMPARE(stored.miniStories->at(2).lines.at(0),
                 (MiniStoryLine{QStringLiteral("B"), QStringLiteral("Zug"), QStringLiteral("train"), {}}));

        // A second line goes into the same story, not a new one.
        QTest::mouseClick(details->list()->addButton(), Qt::LeftButton);
        details->findChild<QPlainTextEdit *>(QStringLiteral("newLineOriginalTextField"))->setPlainText("Gleis");
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(onDisk().miniStories->size(), 3);
        QCOMPARE(onDisk().miniStories->at(2).lines.size(), 2);

        w->shell->navigator().back();
        QTRY_COMPARE(top(), list);
        QCOMPARE(list->list()->count(), 3);
        // Back on the list, the new story's card shows its two lines.
        QCOMPARE(subtitle(list->list(), 2), QStringLiteral("Lines: 2"));
    }

    // Each of the two stories is renamed and given a line "x" in turn. Story 0 had one line from
    // kParts and ends with 2; story 1 had none and ends with 1. Both titles are on disk, so the
    // second save did not undo the first.
    void twoStoriesEditedInTurnKeepBoth()
    {
        auto *list = push(new LessonMiniStoriesEditorScreen(*w->context, lesson(), QStringLiteral("en")));
        for (int i = 0; i < 2; ++i) {
            clickIn(list->list()->card(i), "editButton");
            auto *details = qobject_cast<MiniStoryDetailsEditorScreen *>(top());
            QVERIFY(details);
            details->titleField()->lineEdit()->setText(QStringLiteral("Story %1").arg(i));
            QTest::mouseClick(details->list()->addButton(), Qt::LeftButton);
            details->findChild<QPlainTextEdit *>(QStringLiteral("newLineOriginalTextField"))->setPlainText("x");
            QTest::mouseClick(details->findChild<QPushButton *>(QStringLiteral("saveLineButton")), Qt::LeftButton);
            w->shell->navigator().back();
            QTRY_COMPARE(top(), list);
        }
        const Lesson stored = onDisk();
        QCOMPARE(stored.miniStories->size(), 2);
        QCOMPARE(stored.miniStories->at(0).title, QStringLiteral("Story 0"));
        QCOMPARE(stored.miniStories->at(0).lines.size(), 2);
        QCOMPARE(stored.miniStories->at(1).title, QStringLiteral("Story 1"));
        QCOMPARE(stored.miniStories->at(1).lines.size(), 1);
    }

    void clearingLineNotesKeepsOldNotes()
    {
        push(new LessonMiniStoriesEditorScreen(*w->context, lesson(), QStringLiteral("en")));
        // Reads the pushed screen back through the navigator, which checks that it is on top.
        auto *list = qobject_cast<LessonMiniStoriesEditorScreen *>(top());
        clickIn(list->list()->card(0), "editButton");
        auto *details = qobject_cast<MiniStoryDetailsEditorScreen *>(top());
        clickIn(details->list()->card(0), "editButton");
        auto *line = qobject_cast<MiniStoryLineEditorScreen *>(top());
        QVERIFY(line);
        QCOMPARE(line->notesField()->toPlainText(), QStringLiteral("greeting"));
        // The notes field is emptied and the translation changed. Only the translation reaches the
        // file; the notes "greeting" stay, as the assertions check.
        line->notesField()->clear();
        line->translationField()->setPlainText(QStringLiteral("Hi there"));
        QTest::mouseClick(line->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(top(), details);
        const MiniStoryLine stored = onDisk().miniStories->at(0).lines.at(0);
        QCOMPARE(stored.translation, QStringLiteral("Hi there"));
        QCOMPARE(stored.notes, std::optional<QString>(QStringLiteral("greeting")));
        // The line's card in the story shows its translation as subtitle.
        QCOMPARE(subtitleOf(details), QStringLiteral("Hi there"));

        // The back button hands back nothing.
        clickIn(details->list()->card(0), "editButton");
        line = qobject_cast<MiniStoryLineEditorScreen *>(top());
        line->speakerField()->lineEdit()->setText(QStringLiteral("Z"));
        // Marked clean so back leaves without asking. The speaker "Z" typed here is never written,
        // so the file keeps "A".
        line->setDirty(false);
        w->shell->navigator().back();
        QTRY_COMPARE(top(), details);
        QCOMPARE(onDisk().miniStories->at(0).lines.at(0).speaker, QStringLiteral("A"));
    }

    // Deletes the only line of "Morning", then the whole "Evening" story (card 1), leaving
    // "Morning" as the single story.
    void deletingLineAndStory()
    {
        auto *list = push(new LessonMiniStoriesEditorScreen(*w->context, lesson(), QStringLiteral("en")));
        clickIn(list->list()->card(0), "editButton");
        auto *details = qobject_cast<MiniStoryDetailsEditorScreen *>(top());
        clickIn(details->list()->card(0), "deleteButton");
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Delete Mini Story Line"));
        UiWorld::press(dialog, QStringLiteral("Delete"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(onDisk().miniStories->at(0).lines.size(), 0);
        w->shell->navigator().back();
        QTRY_COMPARE(top(), list);
        // The story list, when shown again, reflects the deleted line as "Lines: 0".
        QCOMPARE(subtitle(list->list(), 0), QStringLiteral("Lines: 0"));
        clickIn(list->list()->card(1), "deleteButton");
        dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Delete Mini Story"));
        UiWorld::press(dialog, QStringLiteral("Delete"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(snack(), QStringLiteral("Mini Story deleted successfully!"));
        QCOMPARE(onDisk().miniStories->size(), 1);
        QCOMPARE(onDisk().miniStories->at(0).title, QStringLiteral("Morning"));
    }

    void buttonsWithAndWithoutMp3()
    {
        auto *screen = push(new LessonButtonsEditorScreen(*w->context, lesson(), QStringLiteral("en")));
        // The subtitle puts TTS and MP3 on two lines, with "none" when the button has no MP3.
        QCOMPARE(subtitle(screen->list(), 0), QStringLiteral("TTS: hallo\nMP3: none"));

        // A source file outside the set, with a space and non-ASCII letters in its name and the
        // three bytes "ID3" as content to compare the copy against.
        const QString source = w->dir.filePath(QStringLiteral("picked/Grüß Gott.mp3"));
        QDir().mkpath(QFileInfo(source).absolutePath());
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ID3");
        f.close();

        QTest::mouseClick(screen->list()->addButton(), Qt::LeftButton);
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Add New Button"));
        fill(dialog, QStringLiteral("buttonNameField"), QStringLiteral("Greet"));
        UiWorld::press(dialog, QStringLiteral("Add"));
        // TTS is still empty, so the Add is refused.
        QCOMPARE(snack(), QStringLiteral("Please enter both button name and TTS"));
        fill(dialog, QStringLiteral("ttsField"), QStringLiteral("grüß gott"));
        // Cancelling the file dialog leaves the field as it was.
        QTest::mouseClick(dialog->findChild<QToolButton *>(QStringLiteral("pickMp3Button")), Qt::LeftButton);
        QCOMPARE(dialog->findChild<LabeledField *>(QStringLiteral("mp3Field"))->text(), QString());
        // The next pick returns this file. It is copied into the set, and the field shows the path
        // relative to the set, "en/audio/" plus the original file name.
        files.answers.enqueue(source);
        QTest::mouseClick(dialog->findChild<QToolButton *>(QStringLiteral("pickMp3Button")), Qt::LeftButton);
        QCOMPARE(dialog->findChild<LabeledField *>(QStringLiteral("mp3Field"))->text(),
                 QStringLiteral("en/audio/Grüß Gott.mp3"));
        // The MP3 field is read-only, so only the pick and remove buttons change it.
        QVERIFY(dialog->findChild<LabeledField *>(QStringLiteral("mp3Field"))->lineEdit()->isReadOnly());
        UiWorld::press(dialog, QStringLiteral("Add"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(snack(), QStringLiteral("Button added successfully!"));
        // Copied into the active lesson set, where the program plays it from.
        QCOMPARE(testsupport::readFile(w->setPath() + QStringLiteral("/en/audio/Grüß Gott.mp3")), QByteArray("ID3"));
        QCOMPARE(onDisk().buttons->at(1), (Button{QStringLiteral("Greet"), QStringLiteral("grüß gott"),
                                                  QStringLiteral("en/audio/Grüß Gott.mp3")}));
        QCOMPARE(subtitle(screen->list(), 1), QStringLiteral("TTS: grüß gott\nMP3: en/audio/Grüß Gott.mp3"));

        // Editing with an empty MP3 field keeps the stored MP3.
        clickIn(screen->list()->card(1), "editButton");
        dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Edit Button"));
        dialog->findChild<LabeledField *>(QStringLiteral("mp3Field"))->lineEdit()->clear();
        // The MP3 field was cleared, but the stored MP3 stays; only the new name is written.
        fill(dialog, QStringLiteral("buttonNameField"), QStringLiteral("Greeting"));
        UiWorld::press(dialog, QStringLiteral("Save"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(snack(), QStringLiteral("Button updated successfully!"));
        QCOMPARE(onDisk().buttons->at(1).buttonName, QStringLiteral("Greeting"));
        QCOMPARE(onDisk().buttons->at(1).mp3, std::optional<QString>(QStringLiteral("en/audio/Grüß Gott.mp3")));

        // Deletes "Hi", the button from kParts, leaving "Greeting".
        clickIn(screen->list()->card(0), "deleteButton");
        dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Delete Button"));
        UiWorld::press(dialog, QStringLiteral("Delete"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(snack(), QStringLiteral("Button deleted successfully!"));
        QCOMPARE(onDisk().buttons->size(), 1);
    }

    // The lesson is written without kParts, so each editor shows its empty-list text. The three
    // screens are pushed one on top of another.
    void emptyListsShowTheirTexts()
    {
        w->writeSetFile(QStringLiteral("en/l1.json"), lessonDoc(QStringLiteral("l1"), 1, 0, 0));
        w->loadSet();
        auto *cards = push(new LessonFlashcardsEditorScreen(*w->context, lesson(), QStringLiteral("en")));
        QVERIFY(cards->list()->emptyLabel()->isVisible());
        QCOMPARE(cards->list()->emptyLabel()->text(), QStringLiteral("No flashcards found."));
        QCOMPARE(cards->findChild<QLabel *>(QStringLiteral("lessonHeading"))->text(),
                 QStringLiteral("Flashcards for Lesson: Lesson l1"));
        auto *stories = push(new LessonMiniStoriesEditorScreen(*w->context, lesson(), QStringLiteral("en")));
        QCOMPARE(stories->list()->emptyLabel()->text(), QStringLiteral("No mini stories found."));
        auto *buttons = push(new LessonButtonsEditorScreen(*w->context, lesson(), QStringLiteral("en")));
        QCOMPARE(buttons->list()->emptyLabel()->text(), QStringLiteral("No buttons found."));
    }

private:
    // Subtitle of the first line card in a story's details screen.
    static QString subtitleOf(MiniStoryDetailsEditorScreen *details) { return subtitle(details->list(), 0); }
};

// QTEST_MAIN supplies main, which creates the application and runs the private slots. The moc
// include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestEditorCardsStoriesButtons)
#include "tst_editor_cards_stories_buttons.moc"
