// SPDX-License-Identifier: GPL-3.0-or-later
#include "scripted_file_dialogs.h"
#include "screens/editor/exercise_details_editor_screen.h"
#include "screens/editor/lesson_exercises_editor_screen.h"
#include "screens/editor/question_details_editor_screen.h"
#include "widgets/choice_box.h"
#include "widgets/editor_list.h"
#include "widgets/labeled_field.h"
#include "world_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QQueue>
#include <QToolButton>
#include <boost/json/parse.hpp>

namespace {

// Two exercises titled alike, a fill question with an answer, and settings
// the clearing rows look at.
const QByteArray kLesson = R"({"lesson_id":"l1","lesson_name":"First & <b>last</b>","sort_order":1,"exercises":[)"
                           R"({"title":"Same","type":"fill","reveal_period":2000,"correct_answer_delay":1500,)"
                           R"("questions":[{"question":"q1","hidden_answer":"a1"}]},)"
                           R"({"title":"Same","type":"hearing","questions":[]},)"
                           R"({"title":"Words","type":"rearrange","questions":[{"question":"build","text_to_scramble":"one two"}]}]})";

// Typed character by character (keyClicks cannot type beyond ASCII).
void typeText(QWidget *widget, const QString &text)
{
    // Each character goes as a press/release pair with key code 0 and the character as the event
    // text, so a line edit inserts the text whatever key it stands for.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// Select-all then Backspace clears the field through key events, as a user would, before the new
// text is typed. With an empty text the field ends empty.
void retype(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    typeText(edit, text);
}

} // namespace

// The exercise, question and exercise-list editors, judged by what they
// leave on disk as the loader reads it back.
class TestEditorExercises : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;
    // The editor screens hold the lessons' content while the editor is open;
    // these screens are built here without the screens that lead to them.
    std::shared_ptr<void> contentHold;
    // init assigns a fresh object, so answers queued by one data row never reach the next.
    ScriptedFileDialogs dialogs;

    QString lessonPath() const { return w->setPath() + QStringLiteral("/en/l1.json"); }
    // Looks the lesson up by its id "l1". The result is null if the set has no such lesson.
    LessonPtr lesson() const
    {
        for (const LessonPtr &l : w->localization->lessons())
            if (l->lessonId == QLatin1String("l1"))
                return l;
        return nullptr;
    }
    // The lesson as a fresh load of the set reads it.
    Lesson onDisk() const
    {
        // Unlike the in-memory lesson, this shows only what a write actually left in the file.
        return Lesson::fromJson(boost::json::parse(testsupport::readFile(lessonPath()).toStdString()), lessonPath());
    }
    QString snack() const { return w->shell->snackBar().currentMessage(); }
    // Null when the top screen is of another type. Tests use that null to check that an editor has
    // been left.
    template <typename T>
    T *top() const
    {
        return qobject_cast<T *>(w->shell->navigator().top());
    }
    // Pushed without another show; init has already shown the world.
    LessonExercisesEditorScreen *openList()
    {
        auto *screen = new LessonExercisesEditorScreen(*w->context, lesson(), QStringLiteral("en"));
        w->shell->navigator().push(screen);
        return screen;
    }
    // The exercise passed in is read from the in-memory lesson at the moment of the call, so it
    // reflects earlier saves.
    ExerciseDetailsEditorScreen *openExercise(int index)
    {
        auto *screen = new ExerciseDetailsEditorScreen(*w->context, lesson(), QStringLiteral("en"),
                                                       lesson()->exercises[index]);
        w->shell->navigator().push(screen);
        return screen;
    }
    static void press(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    static QToolButton *cardButton(EditorListSection *list, int index, const char *name)
    {
        return list->card(index)->findChild<QToolButton *>(QLatin1String(name));
    }

private slots:
    // The content hold is taken before loading. A plain Screen is pushed first, so editors opened
    // later have a screen beneath them to return to when they close.
    void init()
    {
        w = std::make_unique<UiWorld>();
        w->writeSetFile(QStringLiteral("en/ui.json"), R"({"teaching":"ru"})");
        w->writeSetFile(QStringLiteral("en/l1.json"), kLesson);
        contentHold = w->localization->keepContent();
        w->loadSet();
        dialogs = ScriptedFileDialogs();
        w->context->fileDialogs = &dialogs;
        w->shell->navigator().push(new Screen);
        w->show();
    }
    void cleanup() { w.reset(); }

    // The heading shows the lesson name as plain text, with its markup left as written. Card 1 is
    // the hearing exercise. The add dialog starts at "options" and refuses an empty title. Then
    // the first "Same" is deleted, which leaves the hearing exercise first.
    void listAddsAndDeletes()
    {
        LessonExercisesEditorScreen *list = openList();
        QCOMPARE(list->findChild<QLabel *>(QStringLiteral("lessonHeading"))->text(),
                 QStringLiteral("Exercises for Lesson: First & <b>last</b>"));
        QCOMPARE(list->list()->count(), 3);
        QCOMPARE(list->list()->card(1)->findChild<QLabel *>(QStringLiteral("entrySubtitle"))->text(),
                 QStringLiteral("Type: hearing"));

        press(list->list()->addButton());
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Add New Exercise"));
        QCOMPARE(dialog->findChild<ChoiceBox *>()->currentText(), QStringLiteral("options"));
        UiWorld::press(dialog, QStringLiteral("Add"));
        QCOMPARE(snack(), QStringLiteral("Please enter title and select a type"));
        QCOMPARE(w->shell->currentDialog(), dialog);

        // Two spaces count as a title and are stored unchanged.
        QTest::keyClicks(dialog->findChild<QLineEdit *>(), QStringLiteral("  "));
        UiWorld::press(dialog, QStringLiteral("Add"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(snack(), QStringLiteral("Exercise added successfully!"));
        Lesson stored = onDisk();
        QCOMPARE(stored.exercises.size(), 4);
        // The whole exercise is compared: title of two spaces, type Options, no questions and the
        // default values of the other members.
        QCOMPARE(stored.exercises[3], Exercise(QStringLiteral("  "), ExerciseType::Options, {}, false, 0, false, false));
        QCOMPARE(list->list()->count(), 4);

        press(cardButton(list->list(), 0, "deleteButton"));
        dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Delete Exercise"));
        // The confirmation quotes the title of the exercise being deleted.
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogText"))->text(),
                 QStringLiteral("Are you sure you want to delete \"Same\"?"));
        UiWorld::press(dialog, QStringLiteral("Delete"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(snack(), QStringLiteral("Exercise deleted successfully!"));
        stored = onDisk();
        QCOMPARE(stored.exercises.size(), 3);
        QCOMPARE(stored.exercises[0].type, ExerciseType::Hearing);
    }

    // With a folder in the lesson file's place, the Add fails. The dialog stays, and neither the
    // list nor the screen's exercises gain a fourth entry.
    void failedWriteKeepsDialogAndList()
    {
        LessonExercisesEditorScreen *list = openList();
        // The document's place is taken by a folder: every write fails.
        QVERIFY(QFile::remove(lessonPath()));
        QVERIFY(QDir().mkpath(lessonPath()));
        press(list->list()->addButton());
        Dialog *dialog = w->waitForDialog();
        QTest::keyClicks(dialog->findChild<QLineEdit *>(), QStringLiteral("New"));
        UiWorld::press(dialog, QStringLiteral("Add"));
        QVERIFY(snack().startsWith(QStringLiteral("Error saving lesson: ")));
        // Shown here, not kept for the loading-error dialog.
        QCOMPARE(w->errorLog.getErrors(), QStringList());
        QCOMPARE(w->shell->currentDialog(), dialog);
        QCOMPARE(list->list()->count(), 3);
        QCOMPARE(list->exercises().size(), 3);
    }

    // Saving either of two exercises titled alike replaces the first.
    void sameTitleReplacesTheFirst()
    {
        // Exercise 1 is the hearing one with no questions. Its XP switch is flipped and it is
        // saved. On disk the fill exercise at index 0, with its question, is gone; the saved
        // hearing exercise is there instead, and the old hearing entry at index 1 is unchanged.
        ExerciseDetailsEditorScreen *editor = openExercise(1);
        QCOMPARE(editor->typeBox()->currentText(), QStringLiteral("hearing"));
        press(editor->findChild<QAbstractButton *>(QStringLiteral("isXpExerciseSwitch")));
        press(editor->saveButton());
        QCOMPARE(snack(), QStringLiteral("Exercise saved successfully!"));
        // Saving closes the editor, so the base Screen is on top and the cast yields null.
        QTRY_VERIFY(!top<ExerciseDetailsEditorScreen>());
        const Lesson stored = onDisk();
        QCOMPARE(stored.exercises.size(), 3);
        QCOMPARE(stored.exercises[0].type, ExerciseType::Hearing);
        QVERIFY(stored.exercises[0].isXpExercise);
        QVERIFY(stored.exercises[0].questions.isEmpty());
        QCOMPARE(stored.exercises[1].type, ExerciseType::Hearing);
        QVERIFY(!stored.exercises[1].isXpExercise);
    }

    // Card 2 ("Words") is renamed. Its card shows the new title, and reopening shows it too. A
    // delay of 900 is then saved; one entry titled "Renamed" is stored, still with its single
    // question.
    void renameThenReopen()
    {
        LessonExercisesEditorScreen *list = openList();
        press(cardButton(list->list(), 2, "editButton"));
        auto *editor = top<ExerciseDetailsEditorScreen>();
        QVERIFY(editor);
        retype(editor->titleField()->lineEdit(), QStringLiteral("Renamed"));
        press(editor->saveButton());
        QTRY_COMPARE(top<LessonExercisesEditorScreen>(), list);
        QCOMPARE(list->list()->card(2)->findChild<QLabel *>(QStringLiteral("entryTitle"))->text(),
                 QStringLiteral("Renamed"));

        press(cardButton(list->list(), 2, "editButton"));
        editor = top<ExerciseDetailsEditorScreen>();
        QCOMPARE(editor->titleField()->text(), QStringLiteral("Renamed"));
        retype(editor->correctAnswerDelayField()->lineEdit(), QStringLiteral("900"));
        press(editor->saveButton());
        QTRY_COMPARE(top<LessonExercisesEditorScreen>(), list);
        const Lesson stored = onDisk();
        QCOMPARE(stored.exercises.size(), 3);
        QCOMPARE(stored.exercises[2].title, QStringLiteral("Renamed"));
        QCOMPARE(stored.exercises[2].correctAnswerDelay, std::optional<int>(900));
        QCOMPARE(stored.exercises[2].questions.size(), 1);
    }

    // expected is a string for every row. Number rows compare it with toInt, for example "1500"
    // becomes 1500.
    void clearedFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // The question's answer and the delay stay when cleared; the reveal period becomes 0.
        QTest::newRow("hidden answer cleared") << "hiddenAnswer" << "" << "a1";
        QTest::newRow("hidden answer typed") << "hiddenAnswer" << "b2" << "b2";
        QTest::newRow("delay cleared") << "delay" << "" << "1500";
        // A delay that is not a number is treated like a cleared one: the stored 1500 stays.
        QTest::newRow("delay not a number") << "delay" << "soon" << "1500";
        QTest::newRow("reveal cleared") << "reveal" << "" << "0";
        QTest::newRow("reveal typed") << "reveal" << "30" << "30";
    }
    // Exercise 0 starts with delay 1500, reveal period 2000 and answer "a1". The answer rows go
    // through the question editor and return early. The other rows retype one field and save the
    // exercise.
    void clearedFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        ExerciseDetailsEditorScreen *editor = openExercise(0);
        if (field == QLatin1String("hiddenAnswer")) {
            press(cardButton(editor->questionList(), 0, "editButton"));
            auto *question = top<QuestionDetailsEditorScreen>();
            QVERIFY(question);
            QCOMPARE(question->hiddenAnswerField()->text(), QStringLiteral("a1"));
            retype(question->hiddenAnswerField()->lineEdit(), typed);
            press(question->saveButton());
            QTRY_COMPARE(top<ExerciseDetailsEditorScreen>(), editor);
            QCOMPARE(onDisk().exercises[0].questions[0].answerText, std::optional<QString>(expected));
            QCOMPARE(editor->questionList()->card(0)->findChild<QLabel *>(QStringLiteral("entrySubtitle"))->text(),
                     QStringLiteral("Answer: ") + expected);
            return;
        }
        // The reveal rows use the reveal period field; the delay rows use the delay field.
        LabeledField *f = field == QLatin1String("delay") ? editor->correctAnswerDelayField() : editor->revealPeriodField();
        retype(f->lineEdit(), typed);
        press(editor->saveButton());
        const Exercise stored = onDisk().exercises[0];
        // A missing delay becomes -1 and so could never equal 1500. The reveal period is a plain
        // int: cleared gives 0, typed gives 30.
        QCOMPARE(field == QLatin1String("delay") ? stored.correctAnswerDelay.value_or(-1) : stored.revealPeriod,
                 expected.toInt());
    }

    // The question editor follows the kind chosen on screen; the stored
    // exercise keeps its kind until the exercise is saved.
    void typeChangeThenAddQuestion()
    {
        ExerciseDetailsEditorScreen *editor = openExercise(0);
        // Index 2 is the kind later stored as Match. activated is emitted by hand after the index
        // is set, the way a user's choice would send it.
        editor->typeBox()->setCurrentIndex(2);
        emit editor->typeBox()->activated(2);
        // The existing question q1 is now shown as a match question with no pairs.
        QCOMPARE(editor->questionList()->card(0)->findChild<QLabel *>(QStringLiteral("entrySubtitle"))->text(),
                 QStringLiteral("Pairs: 0"));
        press(editor->questionList()->addButton());
        auto *question = top<QuestionDetailsEditorScreen>();
        QVERIFY(question);
        // A match question has no hidden answer field.
        QVERIFY(!question->hiddenAnswerField());
        press(question->findChild<QAbstractButton *>(QStringLiteral("addPairButton")));
        press(question->findChild<QAbstractButton *>(QStringLiteral("addPairButton")));
        QCOMPARE(question->matchPairs().size(), 2);
        const auto lefts = question->findChildren<LabeledField *>(QStringLiteral("leftItemField"));
        QCOMPARE(lefts.size(), 2);
        // Only the left side of pair 0 and the right side of pair 1 are filled. On save " cat " is
        // trimmed, and the unfilled sides stay as empty strings, so both lists keep length 2.
        QTest::keyClicks(lefts[0]->lineEdit(), QStringLiteral(" cat "));
        typeText(question->findChildren<LabeledField *>(QStringLiteral("rightItemField"))[1]->lineEdit(),
                 QStringLiteral("кот"));
        QTest::keyClicks(question->questionField()->lineEdit(), QStringLiteral("Match"));
        press(question->saveButton());
        QTRY_COMPARE(top<ExerciseDetailsEditorScreen>(), editor);

        Exercise stored = onDisk().exercises[0];
        // Saving the question appends it as index 1 but leaves the stored kind Fill.
        QCOMPARE(stored.type, ExerciseType::Fill);
        QCOMPARE(stored.questions.size(), 2);
        QCOMPARE(stored.questions[1].question, QStringLiteral("Match"));
        QCOMPARE(stored.questions[1].leftItems, std::optional<QStringList>({QStringLiteral("cat"), QString()}));
        QCOMPARE(stored.questions[1].rightItems, std::optional<QStringList>({QString(), QStringLiteral("кот")}));

        // Only saving the exercise writes the new kind, with both questions kept.
        press(editor->saveButton());
        stored = onDisk().exercises[0];
        QCOMPARE(stored.type, ExerciseType::Match);
        QCOMPARE(stored.questions.size(), 2);
    }

    // Three left items against one right item open as three rows, with the missing right side
    // shown as an empty text.
    void matchPairsOpenToTheLongerSide()
    {
        Question q;
        q.question = QStringLiteral("pairs");
        q.leftItems = QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        q.rightItems = QStringList{QStringLiteral("x")};
        auto *screen = new QuestionDetailsEditorScreen(*w->context, q, ExerciseType::Match, QStringLiteral("en"));
        w->shell->navigator().push(screen);
        QCOMPARE(screen->findChildren<QWidget *>(QStringLiteral("pairRow")).size(), 3);
        QCOMPARE(screen->matchPairs()[2].leftText, QStringLiteral("c"));
        QCOMPARE(screen->matchPairs()[2].rightText, QString());
        // Removing row 1 drops "b" from the left side and "x"'s missing partner slot, which leaves
        // left a, c and right x, "".
        press(screen->findChildren<QToolButton *>(QStringLiteral("removePairButton"))[1]);
        // result() builds the question from the screen without saving.
        const Question saved = screen->result();
        QCOMPARE(saved.leftItems, std::optional<QStringList>({QStringLiteral("a"), QStringLiteral("c")}));
        QCOMPARE(saved.rightItems, std::optional<QStringList>({QStringLiteral("x"), QString()}));
    }

    // For an Options question the input is labelled "Add Choice". Return with an empty input adds
    // nothing, " two " is trimmed to "two", and three spaces added with the button become an empty
    // choice. The input is emptied after each add.
    void itemsAndChoices()
    {
        Question q;
        q.choices = {QStringLiteral("one")};
        auto *screen = new QuestionDetailsEditorScreen(*w->context, q, ExerciseType::Options, QStringLiteral("en"));
        w->shell->navigator().push(screen);
        QLineEdit *input = screen->itemInputField()->lineEdit();
        QCOMPARE(screen->itemInputField()->label()->text(), QStringLiteral("Add Choice"));
        QTest::keyClick(input, Qt::Key_Return); // empty: nothing
        QTest::keyClicks(input, QStringLiteral(" two "));
        QTest::keyClick(input, Qt::Key_Return);
        QTest::keyClicks(input, QStringLiteral("   "));
        press(screen->findChild<QToolButton *>(QStringLiteral("addItemButton")));
        QCOMPARE(screen->choices(), (QStringList{"one", "two", ""}));
        QCOMPARE(input->text(), QString());
        press(screen->findChildren<QToolButton *>(QStringLiteral("deleteItemButton"))[0]);
        // Deleting row 0 removes "one".
        QCOMPARE(screen->result().choices, (QStringList{"two", ""}));
    }

    // The author marks the right choice; the mark follows the choice through
    // renames and removals and is stored as the single hidden answer.
    void rightChoiceIsMarkedAndKept()
    {
        Question q;
        q.question = QStringLiteral("Which?");
        q.choices = {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
        // "TWO" matches "two" only when case is ignored, so the mark starts on index 1.
        q.answerText = QStringLiteral("TWO"); // judged ignoring case
        auto *screen = new QuestionDetailsEditorScreen(*w->context, q, ExerciseType::Options, QStringLiteral("en"));
        w->shell->navigator().push(screen);
        std::optional<Question> stored;
        connect(screen, &QuestionDetailsEditorScreen::saved, this, [&stored](const Question &question) { stored = question; });
        // Both lookups run again on each use, so they see the rows as they are after each change.
        const auto marks = [screen] { return screen->findChildren<QToolButton *>(QStringLiteral("rightChoiceButton")); };
        const auto fields = [screen] { return screen->findChildren<QLineEdit *>(QStringLiteral("choiceField")); };
        QCOMPARE(marks().size(), 3);
        QVERIFY(marks()[1]->isChecked());
        QCOMPARE(screen->rightChoice(), 1);

        // Marking index 2 moves the mark there. Renaming that choice to "drei" then makes "drei"
        // the answer.
        press(marks()[2]);
        QCOMPARE(screen->rightChoice(), 2);
        QVERIFY(marks()[2]->isChecked() && !marks()[1]->isChecked());
        retype(fields()[2], QStringLiteral("drei"));
        QCOMPARE(screen->result().answerText, std::optional<QString>(QStringLiteral("drei")));
        // Deleting choice 0 shifts the marked choice from index 2 to index 1.
        press(screen->findChildren<QToolButton *>(QStringLiteral("deleteItemButton"))[0]);
        QCOMPARE(screen->choices(), (QStringList{"two", "drei"}));
        QCOMPARE(screen->rightChoice(), 1);
        const Question answered = screen->result();
        QCOMPARE(answered.answerText, std::optional<QString>(QStringLiteral("drei")));
        // The answer is written under "hidden_answer".
        QCOMPARE(answered.toJson().at("hidden_answer").as_string(), "drei");
        QVERIFY(answered.hasAnswer());

        // Removing the marked choice leaves no answer at all.
        press(screen->findChildren<QToolButton *>(QStringLiteral("deleteItemButton"))[1]);
        // The marked choice "drei" is removed, so no choice is marked and the JSON has no
        // "hidden_answer" key.
        QCOMPARE(screen->rightChoice(), -1);
        QVERIFY(!screen->result().toJson().contains("hidden_answer"));
        QTest::keyClicks(screen->itemInputField()->lineEdit(), QStringLiteral("vier"));
        QTest::keyClick(screen->itemInputField()->lineEdit(), Qt::Key_Return);
        press(marks()[1]);
        // Ctrl+S on the screen saves; the saved signal delivers choices two and vier, with "vier"
        // marked.
        QTest::keyClick(screen, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(stored);
        QCOMPARE(stored->choices, (QStringList{"two", "vier"}));
        QCOMPARE(stored->answerText, std::optional<QString>(QStringLiteral("vier")));
    }

    // An emptied answer field keeps the stored answer; the remove button
    // next to a value drops it.
    void removeButtonsDropValues_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("useRemoveButton");
        QTest::newRow("answer emptied") << "hiddenAnswerField" << false;
        QTest::newRow("answer removed") << "hiddenAnswerField" << true;
        QTest::newRow("image removed") << "imageField" << true;
    }
    // The answer is emptied either by retyping or by its remove button; the image only by its
    // button. The row uses remove button 0 under the field's parent for the image and button 1 for
    // the answer.
    void removeButtonsDropValues()
    {
        QFETCH(QString, field);
        QFETCH(bool, useRemoveButton);
        Question q;
        q.question = QStringLiteral("q");
        q.answerText = QStringLiteral("a1");
        q.image = QStringLiteral("en/images/x.png");
        auto *screen = new QuestionDetailsEditorScreen(*w->context, q, ExerciseType::Fill, QStringLiteral("en"));
        w->shell->navigator().push(screen);
        auto *labeled = screen->findChild<LabeledField *>(field);
        QVERIFY(labeled);
        if (useRemoveButton)
            press(labeled->parentWidget()->findChildren<QToolButton *>(QStringLiteral("removeValueButton"))
                      .value(field == QLatin1String("imageField") ? 0 : 1));
        else
            retype(labeled->lineEdit(), QString());
        // Either way the field looks empty and the screen is dirty. Only the result tells the two
        // ways apart.
        QVERIFY(labeled->text().isEmpty());
        QVERIFY(screen->isDirty());
        const Question result = screen->result();
        const bool dropped = useRemoveButton;
        if (field == QLatin1String("imageField")) {
            QCOMPARE(result.image, std::optional<QString>());
            QCOMPARE(result.answerText, std::optional<QString>(QStringLiteral("a1")));
        } else {
            QCOMPARE(result.answerText, dropped ? std::optional<QString>() : std::optional<QString>(QStringLiteral("a1")));
            QCOMPARE(result.image, std::optional<QString>(QStringLiteral("en/images/x.png")));
        }
    }

    // A rearrange question whose answer was its sentence keeps judging by
    // the sentence after the sentence is changed.
    void rearrangeAnswerFollowsTheSentence()
    {
        // Exercise 2's question has a sentence to scramble and no stored answer, shown as "N/A". A
        // word is added and the sentence is retyped; on save the answer equals the new sentence,
        // "three four".
        ExerciseDetailsEditorScreen *editor = openExercise(2);
        QCOMPARE(editor->questionList()->card(0)->findChild<QLabel *>(QStringLiteral("entrySubtitle"))->text(),
                 QStringLiteral("Answer: N/A"));
        press(cardButton(editor->questionList(), 0, "editButton"));
        auto *question = top<QuestionDetailsEditorScreen>();
        QTest::keyClicks(question->itemInputField()->lineEdit(), QStringLiteral("three"));
        QTest::keyClick(question->itemInputField()->lineEdit(), Qt::Key_Return);
        retype(question->textToScrambleField()->lineEdit(), QStringLiteral("three four"));
        press(question->saveButton());
        QTRY_COMPARE(top<ExerciseDetailsEditorScreen>(), editor);
        const Question stored = onDisk().exercises[2].questions[0];
        QCOMPARE(stored.textToScramble, std::optional<QString>(QStringLiteral("three four")));
        QCOMPARE(stored.answerText, std::optional<QString>(QStringLiteral("three four")));
    }

    // The confirmation quotes the question's text. After the delete the exercise has no questions
    // but keeps its delay of 1500.
    void deleteQuestionAsks()
    {
        ExerciseDetailsEditorScreen *editor = openExercise(0);
        press(cardButton(editor->questionList(), 0, "deleteButton"));
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Delete Question"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogText"))->text(),
                 QStringLiteral("Are you sure you want to delete \"q1\"?"));
        UiWorld::press(dialog, QStringLiteral("Delete"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QVERIFY(onDisk().exercises[0].questions.isEmpty());
        QCOMPARE(onDisk().exercises[0].correctAnswerDelay, std::optional<int>(1500));
    }

    // One file name has Cyrillic letters and a space; the other ends in .png but holds plain text.
    void pickImage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("image");
        QTest::newRow("image with spaces and letters") << QStringLiteral("мой кот.png") << true;
        QTest::newRow("not an image") << QStringLiteral("notes.png") << false;
    }
    // A real 4×4 PNG is copied into the set's en/images under the same name, and the field shows
    // the relative path. The text file is refused with a snack that names it: the old path stays
    // and no copy is made.
    void pickImage()
    {
        QFETCH(QString, name);
        QFETCH(bool, image);
        const QString source = w->dir.filePath(QStringLiteral("pictures/") + name);
        QVERIFY(QDir().mkpath(QFileInfo(source).absolutePath()));
        if (image) {
            QImage picture(4, 4, QImage::Format_RGB32);
            picture.fill(Qt::red);
            QVERIFY(picture.save(source, "PNG"));
        } else {
            testsupport::writeFile(w->dir.path(), QStringLiteral("pictures/") + name, "just words");
        }
        Question q;
        q.image = QStringLiteral("en/images/old.png");
        auto *screen = new QuestionDetailsEditorScreen(*w->context, q, ExerciseType::Fill, QStringLiteral("en"));
        w->shell->navigator().push(screen);
        dialogs.answers.enqueue(source);
        press(screen->pickImageButton());
        const QString copy = w->setPath() + QStringLiteral("/en/images/") + name;
        if (image) {
            QCOMPARE(screen->imageField()->text(), QStringLiteral("en/images/") + name);
            QCOMPARE(testsupport::readFile(copy), testsupport::readFile(source));
            QCOMPARE(screen->result().image, std::optional<QString>(QStringLiteral("en/images/") + name));
        } else {
            QCOMPARE(screen->imageField()->text(), QStringLiteral("en/images/old.png"));
            QVERIFY(!QFileInfo::exists(copy));
            QCOMPARE(snack(), QStringLiteral("\"notes.png\" is not an image that can be shown."));
        }
        // Cancelling changes nothing.
        press(screen->pickImageButton());
        // The queue is empty now, so the second pick is a cancel and the image stays set in both
        // rows.
        QCOMPARE(screen->result().image.has_value(), true);
    }

    // Typing one character makes the editor dirty, so back asks first. Discard leaves without a
    // write, and the title on disk is still "Same".
    void unsavedEditsAskBeforeLeaving()
    {
        ExerciseDetailsEditorScreen *editor = openExercise(0);
        QTest::keyClicks(editor->titleField()->lineEdit(), QStringLiteral("x"));
        w->shell->navigator().back();
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Discard changes?"));
        UiWorld::press(dialog, QStringLiteral("Discard"));
        QTRY_VERIFY(top<ExerciseDetailsEditorScreen>() == nullptr);
        QCOMPARE(onDisk().exercises[0].title, QStringLiteral("Same"));
    }
};

// Generates main, which runs each private slot with init and cleanup around it; the moc include is
// needed for the Q_OBJECT class defined in this .cpp file.
QTEST_MAIN(TestEditorExercises)
#include "tst_editor_exercises.moc"
