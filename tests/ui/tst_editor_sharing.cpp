// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange_server_process.h"
#include "screens/editor/delete_lesson_dialog.h"
#include "screens/editor/lesson_list_editor_screen.h"
#include "screens/editor/share_lesson_dialog.h"
#include "services/exchange_client.h"
#include "services/shared_lesson_records.h"
#include "utils/json.h"
#include "widgets/labeled_field.h"
#include "widgets/switch_row.h"
#include "world_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

// Sharing with our real exchange server on loopback, as the author does it
// with the keyboard: once a share is on its way the author cannot walk away
// from it, so the code needed to delete the set is always seen.
class TestEditorSharing : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;
    std::unique_ptr<ExchangeServerProcess> server;
    std::unique_ptr<ExchangeClient> client;
    // Plain screen pushed as the navigator's first entry; every dialog in the test is opened over
    // it, and the delete dialog is opened over it again once the editor is popped.
    Screen *base = nullptr;

    // Reads the snack bar's current text; the test uses it to tell a finished delete from one that
    // reported an error.
    QString snack() const { return w->shell->snackBar().currentMessage(); }
    // Looks a child of the dialog up by object name and warns with that name when nothing matches,
    // so a renamed field shows up by name in the log before the null result is used.
    template <typename T>
    static T *field(Dialog *dialog, const char *name)
    {
        T *found = dialog->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning("no field %s", name);
        return found;
    }
    // Sends the key to whichever widget holds focus, so the test goes where a keyboard user would;
    // a failed QVERIFY here returns only from this helper.
    static void press(int key)
    {
        QWidget *target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, Qt::Key(key));
    }

private slots:
    // With test mode on, standard locations point at test-only folders for the whole run, so the
    // record file removed and read below is not a real user's.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // Starts each test with no shared-lesson records, so the single record checked later can
        // only come from this test's share.
        QFile::remove(SharedLessonRecords().filePath());
        server = std::make_unique<ExchangeServerProcess>();
        // A server that does not start stops init with the server's own error text.
        QVERIFY2(server->start(), qPrintable(server->errorString()));
        w = std::make_unique<UiWorld>();
        client = std::make_unique<ExchangeClient>(server->baseUrl());
        // The context holds only a raw pointer to the client, which is why cleanup destroys the
        // world before the client and the server last.
        w->context->exchange = client.get();
        w->context->lessonSetsFolder = w->dir.filePath("lessonsets");
        w->writeSetFile("en/ui.json", R"({"app_title":"Verbs of motion","teaching":"ru"})");
        w->writeSetFile("en/motion.json", lessonDoc("motion", 1, 1, 2));
        w->loadSet();
        base = new Screen;
        w->shell->navigator().push(base);
        w->show();
    }
    void cleanup()
    {
        w.reset();
        client.reset();
        server.reset();
    }

    void shareCannotBeLeftWhileSending()
    {
        ShareLessonDialog::open(*w->context, base, "en");
        Dialog *share = w->waitForDialog();
        // The form starts in its first field, and its legal sentence is whole.
        QCOMPARE(QApplication::focusWidget(), field<LabeledField>(share, "authorNameField")->lineEdit());
        auto *sentence = field<QWidget>(share, "legalSentence");
        for (QWidget *piece : {field<QWidget>(share, "policyLink"), field<QWidget>(share, "termsLink")}) {
            QVERIFY(piece->isVisible());
            QVERIFY(piece->width() >= piece->sizeHint().width());
            QVERIFY(sentence->rect().contains(QRect(piece->mapTo(sentence, QPoint(0, 0)), piece->size())));
        }

        QTest::keyClicks(QApplication::focusWidget(), "Ann");
        field<LabeledField>(share, "emailField")->lineEdit()->setText("ann@example.org");
        field<LabeledField>(share, "deletePasswordField")->lineEdit()->setText("secret pw");
        field<SwitchRow>(share, "acceptSwitch")->click();
        // Name, email, password and the accepted terms are all set before Share, so the form
        // passes its checks and the upload really starts.
        UiWorld::press(share, "Share");
        // The upload is on its way: neither Cancel nor Escape leaves it.
        QVERIFY(field<QWidget>(share, "sharingIndicator")->isVisible());
        // Cancel is both disabled and clicked, and Escape is pressed too; the share dialog must
        // still be the current one after all three.
        QVERIFY(!share->button("Cancel")->isEnabled());
        QTest::mouseClick(share->button("Cancel"), Qt::LeftButton);
        press(Qt::Key_Escape);
        QCOMPARE(w->shell->currentDialog(), share);

        Dialog *done = nullptr;
        // Waits up to 20000 ms; the assignment inside the condition keeps the success dialog so
        // its code label can be read next.
        QTRY_VERIFY_WITH_TIMEOUT((done = w->shell->currentDialog()) && done->title() == "Lesson Shared Successfully",
                                 20000);
        const QString code = done->findChild<QLabel *>("sharedCode")->text();
        QVERIFY(code.size() >= 8);
        UiWorld::press(done, "Close");
        QTRY_VERIFY(!w->shell->currentDialog());

        // The code is remembered here, the password never is; the editor shows it.
        const QList<SharedLessonRecord> records = SharedLessonRecords().load();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].code, code);
        QCOMPARE(records[0].locale, "en");
        QVERIFY(!records[0].isPublic);
        // Reads the raw record file, so the password text cannot be there in any field.
        QVERIFY(!testsupport::readFile(SharedLessonRecords().filePath()).contains("secret"));
        auto *editor = new LessonListEditorScreen(*w->context);
        w->shell->navigator().push(editor);
        editor->showSharedLessonSets();
        Dialog *list = w->waitForDialog();
        QCOMPARE(list->title(), "Shared Lesson Sets");
        QCOMPARE(list->findChild<QLabel *>("sharedCode")->text(), code);
        // The copy button puts the code on the fixture's clipboard as its only entry.
        QTest::mouseClick(list->findChild<QPushButton *>("copyCodeButton"), Qt::LeftButton);
        QCOMPARE(w->clipboard, QStringList{code});
        UiWorld::press(list, "Close");
        QTRY_VERIFY(!w->shell->currentDialog());
        // Pops the editor so the delete dialog opens over the base screen, as at the start.
        w->shell->navigator().pop();

        // With that code the author deletes the set again; Enter in the
        // password field confirms.
        DeleteLessonDialog::open(*w->context, base);
        Dialog *remove = w->waitForDialog();
        field<LabeledField>(remove, "lessonCodeField")->lineEdit()->setText(code);
        QLineEdit *password = field<LabeledField>(remove, "deletePasswordField")->lineEdit();
        password->setFocus();
        QTest::keyClicks(password, "secret pw");
        // Return is sent to the password field itself, so Enter has to confirm the dialog without
        // Delete being clicked.
        QTest::keyClick(password, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!w->shell->currentDialog(), 20000);
        QVERIFY2(!snack().startsWith("Error"), qPrintable(snack()));

        std::optional<bool> found;
        // Asks the server directly; found is true only for status 200 with success true, so after
        // the delete it must come back false.
        client->getPrivateLesson(code, w->shell.get(), [&](const ExchangeClient::Reply &r) {
            found = r.status == 200 && json::parse(r.body).at("success").as_bool();
        });
        QTRY_VERIFY_WITH_TIMEOUT(found.has_value(), 20000);
        QVERIFY(!*found);
    }
};

// Builds the application object and runs every private slot, with init before and cleanup after
// each test.
QTEST_MAIN(TestEditorSharing)
#include "tst_editor_sharing.moc"
