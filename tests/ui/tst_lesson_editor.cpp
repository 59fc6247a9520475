#include "screens/editor/lesson_editor_screen.h"
#include "screens/editor/lesson_list_editor_screen.h"
#include "screens/editor/ui_strings_editor_screen.h"
#include "services/storage_service.h"
#include "utils/json.h"
#include "widgets/app_bar.h"
#include "widgets/drawer_items.h"
#include "widgets/editor_list.h"
#include "widgets/labeled_field.h"
#include "widgets/locale_item_delegate.h"
#include "widgets/switch_row.h"
#include "world_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

// The entry screens of the lesson-set editor against a custom lesson set on
// disk: what they write is what the loader reads back.
class TestLessonEditor : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;

    QString snack() const { return w->shell->snackBar().currentMessage(); }
    QByteArray document(const QString &rel) const { return testsupport::readFile(w->setPath() + "/" + rel); }

    LessonListEditorScreen *openList()
    {
        auto *screen = new LessonListEditorScreen(*w->context);
        screen->setClock([] { return qint64(1700000000123); });
        w->shell->navigator().push(screen);
        if (!QTest::qWaitFor([screen] { return !screen->installedLocales().isEmpty(); }))
            qWarning("the editor did not list its locales");
        return screen;
    }
    static QString dialogText(Dialog *dialog)
    {
        QStringList texts;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        return texts.join('\n');
    }
    static void choose(QComboBox *box, const QString &code)
    {
        emit box->activated(box->findData(code));
    }

private slots:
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
        LessonListEditorScreen *screen = openList();
        choose(screen->localeBox(), "de");
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), "Locale Not Found");
        QVERIFY(dialogText(dialog).contains("This localization (de) does not exist. Would you like to install it?"));
        UiWorld::press(dialog, "Cancel");
        QTRY_COMPARE(w->localization->currentLocale(), "en");
        QCOMPARE(screen->localeBox()->currentData().toString(), "en");

        choose(screen->localeBox(), "de");
        UiWorld::press(w->waitForDialog(), "Install");
        QTRY_COMPARE(w->localization->currentLocale(), "de");
        QCOMPARE(snack(), "Locale DE installed successfully!");
        QVERIFY(QFileInfo::exists(w->setPath() + "/de/ui.json"));
        QCOMPARE(screen->appBar()->title(), "Editing Lessons for de");
        QCOMPARE(screen->lessonList()->count(), 0);
        QVERIFY(screen->lessonList()->emptyLabel()->isVisibleTo(screen));
        QTRY_VERIFY(screen->installedLocales().contains("de"));
    }

    void installWithoutCustomSetFails()
    {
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
        w->context->lessonSetsFolder = w->dir.filePath("blocker/lessonsets");
        screen->_resetLessonSet();
        UiWorld::press(w->waitForDialog(), "Reset");
        QTRY_VERIFY(snack().startsWith("Failed to reset lesson set: "));
        QVERIFY(QFileInfo::exists(w->setPath() + "/en/a.json"));
        QCOMPARE(w->localization->lessons().size(), 2);

        w->context->lessonSetsFolder = w->setPath();
        screen->_resetLessonSet();
        UiWorld::press(w->waitForDialog(), "Reset");
        QTRY_COMPARE(snack(), "Lesson set reset successfully!");
        QVERIFY(!QFileInfo::exists(w->setPath() + "/en/a.json"));
        QCOMPARE(w->localization->customBasePath(), std::optional<QString>(w->setPath()));
        QCOMPARE(w->storage.getCustomLessonSetPath(), std::optional<QString>(w->setPath()));
    }

    void newLessonIsWrittenUnderItsId()
    {
        LessonListEditorScreen *list = openList();
        list->_addNewLesson();
        auto *editor = qobject_cast<LessonEditorScreen *>(w->shell->navigator().top());
        QVERIFY(editor);
        QCOMPARE(editor->nameField()->text(), "New Lesson");
        QCOMPARE(editor->idField()->text(), "new_lesson_1700000000123");
        QCOMPARE(editor->sortOrderField()->text(), "999");
        QCOMPARE(editor->appBar()->title(), "Edit Lesson: New Lesson");

        // Exam on, its fields empty: an exam without duration and passed score.
        editor->examSwitch()->click();
        QVERIFY(editor->examDurationField()->isVisibleTo(editor));
        editor->_saveLesson();
        QTRY_COMPARE(w->shell->navigator().top(), list);
        QCOMPARE(snack(), "Lesson saved successfully!");
        const Lesson saved = Lesson::fromJson(json::parse(document("en/new_lesson_1700000000123.json")), std::nullopt);
        QCOMPARE(saved.isExam, std::optional<bool>(true));
        QVERIFY(!saved.examDuration && !saved.examPassedScore);
        QCOMPARE(saved.examEmail, std::optional<QString>(""));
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
        editor->sortOrderField()->lineEdit()->setText(sortOrder);
        editor->_saveLesson();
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
        QTest::newRow("half a minute") << "90" << "1.5" << "2,5" << "150";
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
        w->shell->navigator().push(new Screen);
        auto *editor = new LessonEditorScreen(*w->context, w->localization->lessons()[0], "en");
        w->shell->navigator().push(editor);
        QCOMPARE(editor->examDurationField()->label()->text(), "Exam Duration (minutes)");
        QCOMPARE(editor->examDurationField()->text(), shown);
        QVERIFY(!editor->isDirty());
        QLineEdit *field = editor->examDurationField()->lineEdit();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typed);
        editor->_saveLesson();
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
        QTest::keyClicks(editor->idField()->lineEdit(), "_renamed");
        QVERIFY(editor->isDirty());
        QVERIFY(editor->handleBack());
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), "Discard changes?");
        UiWorld::press(dialog, "Keep Editing");
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(w->shell->navigator().top(), editor);
        // A changed id rewrites the lesson's own file.
        editor->_saveLesson();
        QTRY_VERIFY2(w->shell->navigator().top() != editor, qPrintable(snack()));
        QCOMPARE(json::parse(document("en/a.json")).at("lesson_id").as_string(), "a_renamed");
        QVERIFY(!QFileInfo::exists(w->setPath() + "/en/a_renamed.json"));
    }

    void savingTheBuiltInSetFails()
    {
        w->localization->load(std::nullopt);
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
        w->writeSetFile("en/ui.json", R"({"app_title":"Mine","teaching":"ru","count":3,"list":[1,2],"flag":true})");
        w->loadSet();
        w->shell->navigator().push(new Screen);
        auto *editor = new UiEditorScreen(*w->context, "en");
        w->shell->navigator().push(editor);
        QTRY_VERIFY(!editor->isLoading());
        QCOMPARE(editor->appBar()->title(), "Editing UI for en");
        QVERIFY(!editor->hideExportSwitch()->isChecked());
        QVERIFY(!editor->entry("hide_export"));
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
        QVERIFY(!saved.contains("hide_export"));
        QVERIFY(!saved.contains("unlock_password_hash"));

        // A password is stored hashed; an empty field later keeps it.
        editor->passwordField()->lineEdit()->setText("secret");
        editor->hideExportSwitch()->click();
        editor->_saveUiStringsChanges();
        QCOMPARE(snack(), "UI strings saved successfully!");
        saved = json::parse(document("en/ui.json")).as_object();
        QVERIFY2(saved.contains("unlock_password_hash"), document("en/ui.json").constData());
        QCOMPARE(saved.at("hide_export").as_bool(), true);
        const auto hash = saved.at("unlock_password_hash");
        QVERIFY(hash.is_string());
        QVERIFY(!QString::fromUtf8(document("en/ui.json")).contains("secret"));
        editor->passwordField()->lineEdit()->clear();
        editor->_saveUiStringsChanges();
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
        screen->checkLessonSet();
        Dialog *report = w->waitForDialog();
        QVERIFY(report->title().startsWith("Lesson Set Check: 1 error, "));
        QList<DrawerEntry *> findings;
        for (DrawerEntry *e : report->findChildren<DrawerEntry *>("finding"))
            if (e->text() == "en/c.json")
                findings << e;
        QVERIFY(!findings.isEmpty());
        QTest::mouseClick(findings.first(), Qt::LeftButton);
        auto *editor = qobject_cast<LessonEditorScreen *>(w->shell->navigator().top());
        QVERIFY(editor);
        QCOMPARE(editor->idField()->text(), "c");
        QVERIFY(!w->shell->currentDialog());
    }
};

QTEST_MAIN(TestLessonEditor)
#include "tst_lesson_editor.moc"
