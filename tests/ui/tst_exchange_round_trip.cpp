// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange_server_process.h"
#include "screens/editor/delete_lesson_dialog.h"
#include "screens/editor/share_lesson_dialog.h"
#include "screens/get_lessons_screen.h"
#include "screens/lesson_list_screen.h"
#include "services/exchange_client.h"
#include "utils/json.h"
#include "widgets/labeled_field.h"
#include "widgets/switch_row.h"
#include "world_fixture.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>

// An author shares a locale with our real exchange server on loopback; a
// learner finds it by its code, installs it and sees its lessons; the author
// deletes it again, first with a wrong password.
class TestExchangeRoundTrip : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;
    std::unique_ptr<ExchangeServerProcess> server;
    std::unique_ptr<ExchangeClient> client;
    // Base screen over which the share dialog and the refusal cases open.
    Screen *base = nullptr;

    QString snack() const { return w->shell->snackBar().currentMessage(); }
    // Folder that sets installed from the exchange go into; init also gives it to the context.
    QString installed() const { return w->dir.filePath("lessonsets"); }
    template<typename T>
    static T *field(Dialog *dialog, const char *name)
    {
        T *found = dialog->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning("no field %s", name);
        return found;
    }
    // Sets the text directly instead of typing it, so focus does not matter for these fields.
    static void type(Dialog *dialog, const char *name, const QString &text)
    {
        field<LabeledField>(dialog, name)->lineEdit()->setText(text);
    }

private slots:
    void init()
    {
        server = std::make_unique<ExchangeServerProcess>();
        QVERIFY2(server->start(), qPrintable(server->errorString()));
        w = std::make_unique<UiWorld>();
        client = std::make_unique<ExchangeClient>(server->baseUrl());
        w->context->exchange = client.get();
        w->context->lessonSetsFolder = installed();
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
        // The client goes after the world whose context points at it, and the server goes last.
        client.reset();
        server.reset();
    }

    void shareFindInstallDelete()
    {
        // The author's ui.json is read before sharing so that, after a locked share, it can be
        // checked byte for byte.
        const QByteArray authorsUi = testsupport::readFile(w->setPath() + "/en/ui.json");
        ShareLessonDialog::open(*w->context, base, "en");
        Dialog *share = w->waitForDialog();
        QCOMPARE(share->title(), "Share Lesson");
        type(share, "authorNameField", "Ann & Co");
        type(share, "emailField", "ann@example.org");
        // The name and password use "&", "=" and "+", which URL form encoding treats specially;
        // the wrong password tried later is the prefix "pass word".
        type(share, "deletePasswordField", "pass word&=+");
        field<SwitchRow>(share, "lockSwitch")->click();
        field<SwitchRow>(share, "acceptSwitch")->click();
        UiWorld::press(share, "Share");
        Dialog *done = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((done = w->shell->currentDialog()) && done->title() == "Lesson Shared Successfully",
                                 20000);
        const QString code = done->findChild<QLabel *>("sharedCode")->text();
        QVERIFY(code.size() >= 8);
        UiWorld::press(done, "Close");
        QTRY_VERIFY(!w->shell->currentDialog());
        // The lock went out with the copy; the author's own file is untouched.
        QCOMPARE(testsupport::readFile(w->setPath() + "/en/ui.json"), authorsUi);

        // A learner fetches it by its code and installs it.
        auto *catalogue = new GetLessonsScreen(*w->context);
        w->shell->navigator().push(catalogue);
        // The code is padded with spaces on both sides; the fetch still has to find the lesson.
        catalogue->codeField()->setText(" " + code + " ");
        catalogue->_fetchPrivateLesson();
        QTRY_VERIFY_WITH_TIMEOUT(catalogue->privateLesson().has_value(), 20000);
        QCOMPARE(catalogue->privateLesson()->directoryType, "private");
        QCOMPARE(catalogue->privateLesson()->authorName, "Ann & Co");
        catalogue->_installLesson(*catalogue->privateLesson());
        // Installing ends with the lesson list as the only screen, which takes up to 30000 ms; the
        // set then comes from the install folder.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<LessonListScreen *>(w->shell->navigator().top()), 30000);
        QCOMPARE(w->shell->navigator().depth(), 1);
        QCOMPARE(snack(), "Lesson set loaded successfully!");
        QCOMPARE(w->localization->customBasePath(), std::optional<QString>(installed()));
        QCOMPARE(w->localization->lessons().size(), 1);
        QCOMPARE(w->localization->lessons()[0]->lessonId, "motion");
        // The lock set at sharing travels in the installed copy as a hidden export.
        QCOMPARE(w->localization->hideExport(), true);

        // The author deletes it: a wrong password keeps the dialog, the right one removes it.
        DeleteLessonDialog::open(*w->context, w->shell->navigator().top());
        Dialog *remove = w->waitForDialog();
        type(remove, "lessonCodeField", code);
        // The wrong password keeps the dialog open with an "Error: " snack and leaves the code
        // field as it was.
        type(remove, "deletePasswordField", "pass word");
        UiWorld::press(remove, "Delete");
        QTRY_VERIFY_WITH_TIMEOUT(snack().startsWith("Error: "), 20000);
        QCOMPARE(w->shell->currentDialog(), remove);
        QCOMPARE(field<LabeledField>(remove, "lessonCodeField")->text(), code);
        type(remove, "deletePasswordField", "pass word&=+");
        UiWorld::press(remove, "Delete");
        QTRY_VERIFY_WITH_TIMEOUT(!w->shell->currentDialog(), 20000);
        QVERIFY(!snack().startsWith("Error"));

        std::optional<bool> found;
        // Asks the server directly; found is true only for status 200 with success true, so it
        // must be false once the set is deleted.
        client->getPrivateLesson(code, w->shell.get(), [&](const ExchangeClient::Reply &r) {
            found = r.status == 200 && json::parse(r.body).at("success").as_bool();
        });
        QTRY_VERIFY(found.has_value());
        QVERIFY(!*found);
    }

    // Each row is a share the dialog must refuse without sending. An empty email gives no snack
    // text but an error under the email field, while the other rows give a snack message.
    void shareRefusesBeforeSending_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("lock");
        QTest::addColumn<bool>("builtIn");
        QTest::addColumn<QString>("message");
        QTest::newRow("no email") << "" << true << false << false << "";
        QTest::newRow("terms not accepted") << "a@b.c" << false << false << false
                                            << "You must accept the Policy and Terms of Service.";
        QTest::newRow("lock without password") << "a@b.c" << true << true << false
                                               << "You can't lock a lesson without setting a delete password.";
        QTest::newRow("built-in set") << "a@b.c" << true << false << true << "Sharing of bundled lessons is not supported.";
    }
    void shareRefusesBeforeSending()
    {
        QFETCH(QString, email);
        QFETCH(bool, accept);
        QFETCH(bool, lock);
        QFETCH(bool, builtIn);
        QFETCH(QString, message);
        // Reloading with no custom path is the case the row expects to be refused as a bundled
        // set.
        if (builtIn)
            w->localization->load(std::nullopt);
        ShareLessonDialog::open(*w->context, base, "en");
        Dialog *share = w->waitForDialog();
        type(share, "emailField", email);
        if (accept)
            field<SwitchRow>(share, "acceptSwitch")->click();
        if (lock)
            field<SwitchRow>(share, "lockSwitch")->click();
        UiWorld::press(share, "Share");
        QCOMPARE(snack(), message);
        // The error label is compared after trimming, and only an empty email should fill it.
        QCOMPARE(field<LabeledField>(share, "emailField")->errorLabel()->text().trimmed(),
                 email.isEmpty() ? QString("Please enter your email") : QString());
        QCOMPARE(w->shell->currentDialog(), share);
        // Lists what the server has stored; the test email must not be there, so nothing was saved
        // by the refused share.
        const auto listing = ExchangeServerProcess::run({"list", "--data", server->dataFolder()});
        QVERIFY(!listing.out.contains("a@b.c"));
    }

    // A 300 by 150 JPEG whose name has a space and a non-ASCII letter comes back as base64 PNG
    // text of exactly 80 by 80, so the 2:1 picture is stretched to 1:1. A text file with a .png
    // name gives no photo.
    void photoIsStretchedTo80By80()
    {
        QImage wide(300, 150, QImage::Format_RGB32);
        wide.fill(Qt::red);
        const QString path = w->dir.filePath("wide photo é.jpg");
        QVERIFY(wide.save(path, "JPG"));
        const std::optional<QString> photo = ShareLessonDialog::photoFromFile(path);
        QVERIFY(photo);
        const QImage sent = QImage::fromData(QByteArray::fromBase64(photo->toLatin1()), "PNG");
        QCOMPARE(sent.size(), QSize(80, 80));
        testsupport::writeFile(w->dir.path(), "not an image.png", "plain text");
        QVERIFY(!ShareLessonDialog::photoFromFile(w->dir.filePath("not an image.png")));
    }
};

// Runs every private slot and data row, with init before and cleanup after each.
QTEST_MAIN(TestExchangeRoundTrip)
#include "tst_exchange_round_trip.moc"
