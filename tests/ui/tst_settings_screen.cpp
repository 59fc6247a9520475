// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/about_screen.h"
#include "screens/settings_screen.h"
#include "services/password_service.h"
#include "world_fixture.h"

#include "widgets/labeled_field.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

// Qt Test class for the settings and About screens. The init slot gives every test, and every data
// row, a fresh UiWorld, and cleanup drops it, so set files, stored settings and navigator stacks
// never carry over from one test to the next.
class TestSettingsScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;

    // A custom set with English and Russian strings; `extra` goes into en/ui.json.
    void makeSet(const QByteArray &extra = {})
    {
        // extra is spliced in right after the app_title pair and before the closing brace, so it
        // must begin with a comma: extra ",\"hide_export\":true" gives
        // {"app_title":"Set","hide_export":true}.
        w->writeSetFile(QStringLiteral("en/ui.json"), "{\"app_title\":\"Set\"" + extra + "}");
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 1, 1));
        // The Russian title differs from the English one, so a test can tell from appTitle alone
        // which locale's strings are loaded.
        w->writeSetFile(QStringLiteral("ru/ui.json"), R"({"app_title":"Набор"})");
        w->writeSetFile(QStringLiteral("ru/a.json"), lessonDoc(QStringLiteral("ru_a"), 1, 1, 1));
        // Loads only after all four files exist, so the set is read with both locales present.
        w->loadSet();
    }
    SettingsScreen *open()
    {
        // A plain Screen sits under the settings screen so the navigator has a level to fall back
        // to; the unlock test relies on this when it expects depth 2 after the settings screen is
        // replaced.
        auto *home = new Screen;
        w->shell->navigator().push(home);
        auto *screen = new SettingsScreen(*w->context);
        w->shell->navigator().push(screen);
        w->show();
        return screen;
    }
    // The locale code is read from the default item data role, Qt::UserRole, and the readable mark
    // from Qt::UserRole + 1. The codes come back in list order, which the comparison with {"en",
    // "ru"} depends on.
    static QStringList greenCodes(const SettingsScreen *s)
    {
        QStringList out;
        for (int i = 0; i < s->localeBox()->count(); ++i)
            if (s->localeBox()->itemData(i, Qt::UserRole + 1).toBool())
                out << s->localeBox()->itemData(i).toString();
        return out;
    }

private slots:
    void init() { w = std::make_unique<UiWorld>(); }
    void cleanup() { w.reset(); }

    void listsEveryKnownLocaleAndMarksTheReadableOnes()
    {
        makeSet();
        SettingsScreen *s = open();
        // Just after open no entry is marked yet, because the marks arrive from a later step; the
        // QTRY_COMPARE that follows polls until they appear.
        QCOMPARE(greenCodes(s), QStringList()); // before the start step has run
        QTRY_COMPARE(greenCodes(s), (QStringList{"en", "ru"}));
        // All 16 known locales are listed even though only en and ru have files; readability only
        // sets the mark. The checks on entries 0 and 15 pin the order at both ends of the list.
        QCOMPARE(s->localeBox()->count(), 16);
        QCOMPARE(s->localeBox()->itemText(0), QStringLiteral("English"));
        QCOMPARE(s->localeBox()->itemText(15), QStringLiteral("Greek"));
        // No override: the current locale is shown.
        QCOMPARE(s->localeBox()->currentData().toString(), QStringLiteral("en"));
        // A set without hide_export shows no unlock entry.
        QVERIFY(!s->unlockEntryVisible());
    }

    void currentLocaleOutsideTheTableShowsNoSelection()
    {
        makeSet();
        // xx gets a ui.json so the switch to it succeeds, yet xx is not one of the listed locales.
        w->writeSetFile(QStringLiteral("xx/ui.json"), R"({"app_title":"?"})");
        w->localization->switchLocale(QStringLiteral("xx"));
        SettingsScreen *s = open();
        QTRY_VERIFY(!s->availableLocales().isEmpty());
        // An unlisted current locale leaves the box with no selection (-1) instead of falling back
        // to the first entry.
        QCOMPARE(s->localeBox()->currentIndex(), -1);
    }

    void choosingALocaleStoresItAndSwitches()
    {
        makeSet();
        SettingsScreen *s = open();
        QTRY_VERIFY(!s->availableLocales().isEmpty());
        const int ru = s->localeBox()->findData(QStringLiteral("ru"));
        // Emits activated directly, which is the signal a real choice from the list sends; setting
        // currentIndex would not send it.
        s->localeBox()->activated(ru);
        QCOMPARE(w->storage.getLocaleOverride(), std::optional<QString>(QStringLiteral("ru")));
        QCOMPARE(w->localization->currentLocale(), QStringLiteral("ru"));
        QCOMPARE(w->localization->appTitle(), QStringLiteral("Набор"));
        QCOMPARE(s->selectedLocale(), std::optional<QString>(QStringLiteral("ru")));
        QCOMPARE(w->shell->snackBar().currentMessage(), QStringLiteral("Locale set to Russian"));

        // The same locale again reloads it and says so again.
        w->shell->snackBar().dismiss();
        // Saving the locale that is already current still reloads it. The snack bar shows the
        // message again after the dismiss, and the lessons are loaded once more, not doubled.
        s->_saveLocaleOverride(QStringLiteral("ru"));
        QCOMPARE(w->shell->snackBar().currentMessage(), QStringLiteral("Locale set to Russian"));
        QCOMPARE(w->localization->lessons().size(), 1);
    }

    void choosingALocaleWithoutStringsKeepsTheCurrentOne()
    {
        // Storing the override first and switching after would leave the
        // program without strings or lessons, and the next start in German.
        makeSet();
        SettingsScreen *s = open();
        QTRY_VERIFY(!s->availableLocales().isEmpty());
        // The spy is created after the start step has finished, so it counts only what the save
        // call emits.
        QSignalSpy changed(w->localization.get(), &LocalizationService::changed);
        s->_saveLocaleOverride(QStringLiteral("de"));
        // The set has no de files, so the override is never written.
        QCOMPARE(w->storage.getLocaleOverride(), std::nullopt);
        QCOMPARE(w->localization->currentLocale(), QStringLiteral("en"));
        QCOMPARE(w->localization->appTitle(), QStringLiteral("Set"));
        QCOMPARE(w->localization->lessons().size(), 1);
        QCOMPARE(s->selectedLocale(), std::optional<QString>(QStringLiteral("en")));
        QCOMPARE(s->localeBox()->currentData().toString(), QStringLiteral("en"));
        QCOMPARE(w->shell->snackBar().currentMessage(),
                 QStringLiteral("No interface texts for German in this lesson set; the language stays as it was"));
        // No changed signal at all, so listeners never reload for a locale that was refused.
        QCOMPARE(changed.size(), 0);
    }

    void onlyAChoiceFromTheOpenListCounts()
    {
        makeSet();
        SettingsScreen *s = open();
        QTRY_VERIFY(!s->availableLocales().isEmpty());
        QComboBox *box = s->localeBox();
        // The box needs keyboard focus so that the key clicks below reach it.
        box->setFocus(Qt::TabFocusReason);
        // Arrows on the closed box open the list; they choose nothing.
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(w->storage.getLocaleOverride(), std::nullopt);
        QCOMPARE(w->localization->currentLocale(), QStringLiteral("en"));
        QTRY_VERIFY(box->view()->isVisible());
        // Escape closes the list without a choice.
        QTest::keyClick(box->view(), Qt::Key_Escape);
        QTRY_VERIFY(!box->view()->isVisible());
        QCOMPARE(w->localization->currentLocale(), QStringLiteral("en"));
        QCOMPARE(box->currentData().toString(), QStringLiteral("en"));

        // Walking the open list chooses nothing until Enter.
        QTest::keyClick(box, Qt::Key_Space);
        QTRY_VERIFY(box->view()->isVisible());
        const int ru = box->findData(QStringLiteral("ru"));
        QVERIFY(ru > 0);
        // The loop is capped at ru presses, so it cannot spin if Down stops moving the row. It
        // also ends as soon as the current row reaches ru.
        for (int i = 0; i < ru && box->view()->currentIndex().row() < ru; ++i)
            QTest::keyClick(box->view(), Qt::Key_Down);
        QCOMPARE(box->view()->currentIndex().row(), ru);
        QCOMPARE(w->localization->currentLocale(), QStringLiteral("en"));
        // Return in the open list is the only step in this test that commits a choice; the switch
        // to ru shows up only after it.
        QTest::keyClick(box->view(), Qt::Key_Return);
        QTRY_COMPARE(w->localization->currentLocale(), QStringLiteral("ru"));
        QCOMPARE(w->storage.getLocaleOverride(), std::optional<QString>(QStringLiteral("ru")));
        QCOMPARE(w->shell->snackBar().currentMessage(), QStringLiteral("Locale set to Russian"));
    }

    void passwordFieldKeepsItsLabelWhileTyping()
    {
        // hide_export makes the set locked; password_input_label supplies the field's label text.
        makeSet(",\"hide_export\":true,\"password_input_label\":\"Password\"");
        SettingsScreen *s = open();
        s->unlock();
        Dialog *dialog = w->waitForDialog();
        auto *field = dialog->findChild<LabeledField *>();
        QVERIFY(field);
        QCOMPARE(field->label()->text(), QStringLiteral("Password"));
        // The label is a separate QLabel tied to the line edit as its buddy, not placeholder text,
        // which is why it stays visible once text has been typed.
        QCOMPARE(field->label()->buddy(), field->lineEdit());
        QTest::keyClicks(field->lineEdit(), QStringLiteral("abc"));
        QVERIFY(field->label()->isVisible());
    }

    void unlock_data()
    {
        // An empty password means the set carries hide_export but no salt or hash.
        QTest::addColumn<QString>("password"); // "" = a lock without password
        QTest::addColumn<QString>("entered");
        QTest::addColumn<bool>("unlocks");
        // Without a stored hash, any entry unlocks, including an empty one.
        QTest::newRow("no password, empty entry") << QString() << QString() << true;
        QTest::newRow("no password, any entry") << QString() << QStringLiteral("x") << true;
        QTest::newRow("right password") << QStringLiteral("Geheim 1") << QStringLiteral("Geheim 1") << true;
        // With a hash the check is exact: a change of case or an added trailing space is refused.
        QTest::newRow("wrong case") << QStringLiteral("Geheim 1") << QStringLiteral("geheim 1") << false;
        QTest::newRow("trailing space") << QStringLiteral("Geheim 1") << QStringLiteral("Geheim 1 ") << false;
    }
    void unlock()
    {
        QFETCH(QString, password);
        QFETCH(QString, entered);
        QFETCH(bool, unlocks);
        // hide_export alone is enough to make the unlock entry visible, as the check after open
        // shows.
        QByteArray lock = ",\"hide_export\":true";
        if (!password.isEmpty()) {
            // Each row gets a fresh salt, and the hash comes from the same PasswordService the
            // screen checks against, so the set holds exactly what that service would accept.
            const QString salt = PasswordService::generateSalt();
            lock += ",\"unlock_password_salt\":\"" + salt.toUtf8() + "\",\"unlock_password_hash\":\""
                  + PasswordService::hashPassword(password, salt).toUtf8() + "\"";
        }
        makeSet(lock);
        SettingsScreen *s = open();
        QVERIFY(s->unlockEntryVisible());
        QTest::mouseClick(s->findChild<QPushButton *>(QStringLiteral("unlockEntry")), Qt::LeftButton);
        Dialog *dialog = w->waitForDialog();
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("passwordField"));
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QTest::keyClicks(field, entered);
        QTest::keyClick(field, Qt::Key_Return);
        // Return submits the entry, and the dialog closes whether or not the password was right.
        QTRY_VERIFY(!w->shell->currentDialog());

        if (unlocks) {
            QVERIFY(!w->localization->hideExport());
            QVERIFY(!w->localization->unlockPasswordHash());
            // Unlocking rewrites en/ui.json on disk without the hide_export flag, so the lock does
            // not come back when the set is loaded again.
            QVERIFY(!testsupport::readFile(w->setPath() + QStringLiteral("/en/ui.json")).contains("\"hide_export\":true"));
            QCOMPARE(w->shell->snackBar().currentMessage(), QStringLiteral("Unlocked"));
            // A fresh settings screen, without the unlock entry, took its place.
            auto *fresh = qobject_cast<SettingsScreen *>(w->shell->navigator().top());
            QVERIFY(fresh && fresh != s);
            // The fresh screen replaced the old one rather than being pushed on top: the stack is
            // still the plain Screen plus one settings screen.
            QCOMPARE(w->shell->navigator().depth(), 2);
            QVERIFY(!fresh->unlockEntryVisible());
        } else {
            QVERIFY(w->localization->hideExport());
            QCOMPARE(w->shell->snackBar().currentMessage(), QStringLiteral("Wrong password"));
            // On a wrong password the original screen stays on top and the set stays locked.
            QCOMPARE(w->shell->navigator().top(), s);
        }
    }

    void cancelKeepsTheLock()
    {
        makeSet(",\"hide_export\":true");
        SettingsScreen *s = open();
        s->unlock();
        // Cancel closes the dialog without checking anything, so the lock stays as it was.
        UiWorld::press(w->waitForDialog(), QStringLiteral("Cancel"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QVERIFY(w->localization->hideExport());
    }

    void aboutOpensTheWebSite()
    {
        makeSet();
        auto *about = new AboutScreen(*w->context);
        w->shell->navigator().push(new Screen);
        w->shell->navigator().push(about);
        w->show();
        QTest::mouseClick(about->findChild<QPushButton *>(QStringLiteral("websiteButton")), Qt::LeftButton);
        // UiWorld records each opened address in openedUrls, so the test checks the address
        // without opening anything.
        QCOMPARE(w->openedUrls, QList<QUrl>{QUrl(AboutScreen::websiteAddress())});
        // Escape goes back.
        QTest::keyClick(about, Qt::Key_Escape);
        // Escape popped the About screen, leaving only the plain Screen.
        QCOMPARE(w->shell->navigator().depth(), 1);
    }

    // The licence and the notices of the work Wordmere builds on are part of
    // the program, readable from the About screen with the keyboard.
    void aboutShowsTheLicences()
    {
        makeSet();
        auto *about = new AboutScreen(*w->context);
        // Here the About screen is the only screen on the stack, because this test never navigates
        // back.
        w->shell->navigator().push(about);
        w->show();
        auto *notices = about->findChild<QPlainTextEdit *>(QStringLiteral("noticesText"));
        QVERIFY(notices);
        QVERIFY(notices->isReadOnly());
        // Each name is checked on its own, and QVERIFY2 reports the one that is missing.
        for (const char *work : {"GNU General Public License", "Qt 6", "Boost", "libzip", "libsodium", "ICU",
                                 "Material Icons", "FreeDict"})
            QVERIFY2(notices->toPlainText().contains(QLatin1String(work)), work);

        auto *button = about->findChild<QPushButton *>(QStringLiteral("licenceButton"));
        QVERIFY(button);
        // Space on the focused button presses it, so the licence can be reached with the keyboard
        // alone.
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        Dialog *dialog = w->waitForDialog();
        auto *licence = dialog->findChild<QPlainTextEdit *>(QStringLiteral("licenceText"));
        QVERIFY(licence);
        QVERIFY(licence->toPlainText().contains(QLatin1String("GNU GENERAL PUBLIC LICENSE")));
        QVERIFY(licence->toPlainText().contains(QLatin1String("Version 3, 29 June 2007")));
        UiWorld::press(dialog, QStringLiteral("Close"));
        QTRY_VERIFY(!w->shell->currentDialog());
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
