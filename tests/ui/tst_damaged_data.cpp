// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged data met while the interface runs (a preference of the wrong type,
// a mistyped lock in ui.json) is reported where it is met: it never ends the
// program, and never opens a lock.

#include "screens/lesson_list_model.h"
#include "screens/lesson_list_screen.h"
#include "screens/settings_screen.h"
#include "widgets/snack_bar.h"
#include "world_fixture.h"

#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>

class TestDamagedData : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;

    void makeSet(const QByteArray &extraStrings = {})
    {
        w->writeSetFile(QStringLiteral("en/ui.json"), "{\"app_title\":\"Set\"" + extraStrings + "}");
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 1, 1));
        w->loadSet();
    }

    // Stores `sqlValue` under `key` behind the program's back, as another
    // program (or a damaged disk) could.
    void damage(const QString &key, const QString &sqlValue)
    {
        const QString name = QStringLiteral("damage");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(w->storage.databasePath());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("INSERT INTO prefs(key, value) VALUES ('%1', %2) "
                                          "ON CONFLICT (key) DO UPDATE SET value = excluded.value")
                               .arg(key, sqlValue)));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    LessonListScreen *openLessonList()
    {
        auto *screen = new LessonListScreen(*w->context);
        w->shell->navigator().push(screen);
        w->show();
        return screen;
    }

    bool logged(const QString &start) const
    {
        const QStringList errors = w->errorLog.getErrors();
        return std::any_of(errors.begin(), errors.end(), [&](const QString &e) { return e.startsWith(start); });
    }

private slots:
    void init() { w = std::make_unique<UiWorld>(); }
    void cleanup() { w.reset(); }

    // The first frame of the lesson list runs from a timer.
    void lessonListStartWithDamagedPreference()
    {
        makeSet();
        damage(QStringLiteral("a_xp"), QStringLiteral("'lots'"));
        LessonListScreen *screen = openLessonList();
        QTRY_VERIFY(logged(QStringLiteral("Error while showing the lesson list: ")));
        QVERIFY(w->errorLog.getErrors().join(QLatin1Char('\n')).contains(QStringLiteral("\"a_xp\" holds a text")));
        QVERIFY2(w->shell->snackBar().currentMessage().contains(QStringLiteral("a_xp")),
                 qPrintable(w->shell->snackBar().currentMessage()));
        QCOMPARE(w->shell->navigator().top(), screen);
    }

    // The lesson list refreshes inside the change signal of a locale switch:
    // its failure stays with the lesson list and is not the switch's.
    void lessonListRefreshWithDamagedPreference()
    {
        makeSet();
        LessonListScreen *screen = openLessonList();
        QTRY_COMPARE(screen->model()->rowCount(), 1);
        damage(QStringLiteral("a_exercise_0"), QStringLiteral("'full'"));
        w->localization->switchLocale(QStringLiteral("en"));
        QCOMPARE(w->localization->currentLocale(), QStringLiteral("en"));
        QVERIFY(logged(QStringLiteral("Error while refreshing the lesson list: ")));
        QVERIFY(w->shell->snackBar().currentMessage().contains(QStringLiteral("a_exercise_0")));

        // Once the value is repaired, the next refresh works again.
        damage(QStringLiteral("a_exercise_0"), QStringLiteral("1"));
        w->localization->switchLocale(QStringLiteral("en"));
        QCOMPARE(screen->earnedPoints(), 1);
    }

    // The settings screen reads the stored locale in its start step (a timer).
    void settingsStartWithDamagedPreference()
    {
        makeSet();
        damage(QStringLiteral("locale_override"), QStringLiteral("42"));
        w->shell->navigator().push(new Screen);
        auto *settings = new SettingsScreen(*w->context);
        w->shell->navigator().push(settings);
        w->show();
        QTRY_VERIFY(logged(QStringLiteral("Error while opening the settings: ")));
        QVERIFY(w->shell->snackBar().currentMessage().contains(QStringLiteral("locale_override")));
        QCOMPARE(w->shell->navigator().top(), settings);
    }

    // A lock whose password is stored in a form that cannot be a password is
    // not a lock without password: no entry opens it.
    void mistypedPasswordKeepsTheLock_data()
    {
        QTest::addColumn<QByteArray>("lock");
        QTest::newRow("hash a number")
            << QByteArray(R"(,"hide_export":true,"unlock_password_salt":"AAAAAAAAAAAAAAAAAAAAAA==","unlock_password_hash":5)");
        QTest::newRow("salt a list")
            << QByteArray(R"(,"hide_export":true,"unlock_password_salt":[],"unlock_password_hash":"x")");
        QTest::newRow("hash alone, an object")
            << QByteArray(R"(,"hide_export":true,"unlock_password_hash":{})");
    }
    void mistypedPasswordKeepsTheLock()
    {
        QFETCH(QByteArray, lock);
        makeSet(lock);
        w->shell->navigator().push(new Screen);
        auto *settings = new SettingsScreen(*w->context);
        w->shell->navigator().push(settings);
        w->show();
        QVERIFY(settings->unlockEntryVisible());
        settings->unlock();
        Dialog *dialog = w->waitForDialog();
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("passwordField"));
        QTest::keyClicks(field, QStringLiteral("anything"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(!w->shell->currentDialog());
        QVERIFY(w->localization->hideExport());
        QVERIFY(testsupport::readFile(w->setPath() + QStringLiteral("/en/ui.json")).contains("\"hide_export\":true"));
        QCOMPARE(w->shell->snackBar().currentMessage(), QStringLiteral("Wrong password"));
        QCOMPARE(w->shell->navigator().top(), settings);
    }
};

QTEST_MAIN(TestDamagedData)
#include "tst_damaged_data.moc"
