// SPDX-License-Identifier: GPL-3.0-or-later
#include "scripted_file_dialogs.h"
#include "screens/lesson_details_screen.h"
#include "screens/lesson_list_model.h"
#include "screens/lesson_list_screen.h"
#include "services/lesson_package.h"
#include "test_archives.h"
#include "world_fixture.h"
#include "widgets/drawer.h"
#include "widgets/drawer_items.h"
#include "widgets/snack_bar.h"

#include <QListView>
#include <QQueue>
#include <QSignalSpy>

using testarchives::file;
using Files = QMap<QString, QByteArray>;

namespace {

// The ui.json given to every imported package. Its title "Imported" differs from the custom set's
// "Mine" and from "Built-in", so appTitle() shows which set is loaded after each step.
const QByteArray kPackageUi = R"({"app_title":"Imported","teaching":"de"})";

// Every test lesson is made with the same trailing lessonDoc arguments, so lessons differ only in
// id and sort order.
QByteArray lesson(const QString &id, int sortOrder)
{
    return lessonDoc(id, sortOrder, 1, 2);
}

} // namespace

// The package entries of the side menu on the lesson list: import, export
// and reset, with the file dialogs answered by the test.
class TestLessonSetPackages : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;
    // Tests queue answers for the next file dialogs and read back the recorded calls (kind, title,
    // filter, suggested name). When no answer is queued, the app acts as if the dialog was
    // cancelled, and the second half of importRefusesOtherFilesUnread relies on this.
    ScriptedFileDialogs dialogs;
    // QPointer, so the pointer reads as null once the navigator or cleanup() deletes the lesson
    // list.
    QPointer<LessonListScreen> screen;

    // The same folder init() hands to the context as lessonSetsFolder. Imports and resets write
    // here, and the tests check whether it exists at all.
    QString lessonSets() const { return w->dir.filePath(QStringLiteral("docs/lessonsets")); }
    // The current snack bar text. It is empty when nothing is shown, which is how the cancel cases
    // prove that nothing happened.
    QString snack() const { return w->shell->snackBar().currentMessage(); }

    // Loads the given custom set, or the built-in one for nullopt. The catalogue screen factory
    // returns null so no catalogue screen is built. A fresh lesson list is then pushed and shown.
    void startWith(const std::optional<QString> &customSet)
    {
        w->localization->load(customSet);
        w->context->makeCatalogueScreen = []() -> Screen * { return nullptr; };
        screen = new LessonListScreen(*w->context);
        w->shell->navigator().push(screen);
        w->show();
        // The wait passes at once for a custom set. For the built-in set it waits until the screen
        // has rows or its catalogue timer is running, so the drawer is built before the test
        // presses anything.
        QTRY_VERIFY(screen->catalogueTimer().isActive() || screen->model()->rowCount() > 0 || customSet);
    }
    // Writes a one-lesson custom set (title "Mine", lesson mine_a) under setPath() and waits for
    // exactly one row. The failed-import checks compare against this state.
    void startWithCustomSet(const QByteArray &ui = R"({"app_title":"Mine"})")
    {
        w->writeSetFile(QStringLiteral("en/ui.json"), ui);
        w->writeSetFile(QStringLiteral("en/a.json"), lesson(QStringLiteral("mine_a"), 1));
        startWith(w->setPath());
        QTRY_COMPARE(screen->model()->rowCount(), 1);
    }
    // Writes the package under downloads/ in the test folder and returns its absolute path, ready
    // to enqueue as the open dialog's answer.
    QString writePackage(const QString &name, const QByteArray &bytes)
    {
        testsupport::writeFile(w->dir.path(), QStringLiteral("downloads/") + name, bytes);
        return w->dir.filePath(QStringLiteral("downloads/") + name);
    }
    // Object names of the entries in the lesson options group, skipping the group's header, in the
    // order findChildren returns them. drawerEntries compares this order exactly. The result is an
    // empty list when the group is missing.
    QStringList lessonOptions()
    {
        screen->openDrawer();
        auto *group = w->shell->drawer().content()->findChild<DrawerGroup *>(QStringLiteral("drawerLessonOptions"));
        if (!group)
            return {};
        QStringList names;
        for (DrawerEntry *e : group->findChildren<DrawerEntry *>())
            if (e != group->header())
                names << e->objectName();
        return names;
    }
    // Opens the drawer and expands the options group before clicking the named entry by its object
    // name. A missing entry fails with its name as the message.
    void press(const QString &entryName)
    {
        screen->openDrawer();
        auto *group = w->shell->drawer().content()->findChild<DrawerGroup *>(QStringLiteral("drawerLessonOptions"));
        QVERIFY(group);
        group->setExpanded(true);
        auto *entry = group->findChild<DrawerEntry *>(entryName);
        QVERIFY2(entry, qPrintable(entryName));
        QTest::mouseClick(entry, Qt::LeftButton);
    }

private slots:
    // Each test gets a new world. bundle/assets stands for the built-in lessons, with builtin_1 in
    // English plus a Russian ui.json. Export and reset are compared against a snapshot of that
    // folder.
    void init()
    {
        w = std::make_unique<UiWorld>();
        testsupport::writeFile(w->dir.filePath(QStringLiteral("bundle")), QStringLiteral("assets/en/builtin.json"),
                               lesson(QStringLiteral("builtin_1"), 1));
        testsupport::writeFile(w->dir.filePath(QStringLiteral("bundle")), QStringLiteral("assets/ru/ui.json"),
                               R"({"app_title":"Встроенный"})");
        // The dialogs member outlives each UiWorld, so its queued answers and recorded calls are
        // cleared here. Otherwise they would carry into the next test.
        dialogs = ScriptedFileDialogs();
        w->context->fileDialogs = &dialogs;
        // Keeps every import and reset inside the test's own folder.
        w->context->lessonSetsFolder = lessonSets();
    }
    void cleanup()
    {
        w.reset();
    }

    // Rows: whether a custom set is loaded, its ui.json, and the expected entries in order. Unload
    // appears only for a custom set. hide_export removes export for true, and also for the string
    // "no", which is not a boolean.
    void drawerEntries_data()
    {
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QByteArray>("ui");
        QTest::addColumn<QStringList>("entries");

        QTest::newRow("built-in set") << false << QByteArray()
                                      << QStringList{"drawerLoadLessonSets", "drawerExportLessonSets", "drawerResetScores"};
        QTest::newRow("custom set") << true << QByteArray(R"({"app_title":"Mine"})")
                                    << QStringList{"drawerLoadLessonSets", "drawerExportLessonSets", "drawerUnloadLessons",
                                                   "drawerResetScores"};
        QTest::newRow("locked custom set") << true << QByteArray(R"({"app_title":"Mine","hide_export":true})")
                                           << QStringList{"drawerLoadLessonSets", "drawerUnloadLessons", "drawerResetScores"};
        QTest::newRow("unreadable lock") << true << QByteArray(R"({"app_title":"Mine","hide_export":"no"})")
                                         << QStringList{"drawerLoadLessonSets", "drawerUnloadLessons", "drawerResetScores"};
    }
    // The built-in row's empty ui is never used, since startWith(nullopt) writes no set.
    void drawerEntries()
    {
        QFETCH(bool, custom);
        QFETCH(QByteArray, ui);
        QFETCH(QStringList, entries);
        if (custom)
            startWithCustomSet(ui);
        else
            startWith(std::nullopt);
        QCOMPARE(lessonOptions(), entries);
    }

    void importRefusesOtherFilesUnread()
    {
        startWithCustomSet();
        // Named wrongly: refused before reading, so even a good package is not used.
        dialogs.answers.enqueue(writePackage(QStringLiteral("lessons.zip"), testarchives::make({file("en/ui.json", kPackageUi)})));
        // An error logged beforehand must be the only log entry afterwards. The refusal shows a
        // snack but logs nothing.
        w->errorLog.logError(QStringLiteral("earlier"));
        press(QStringLiteral("drawerLoadLessonSets"));
        QCOMPARE(snack(), QStringLiteral("invalid_file_snackbar"));
        // The drawer closes as soon as the entry is used, before any result is shown.
        QVERIFY(!w->shell->drawer().isOpen());
        // Exactly one open dialog was shown, with the load title and a filter that admits zip
        // files.
        QCOMPARE(dialogs.calls.size(), 1);
        QCOMPARE(dialogs.calls[0].kind, QStringLiteral("open"));
        QCOMPARE(dialogs.calls[0].title, QStringLiteral("load_lesson_sets_title"));
        QVERIFY(dialogs.calls[0].filter.contains(QStringLiteral("*.zip")));
        // The refused package created no lesson sets folder.
        QVERIFY(!QFileInfo::exists(lessonSets()));
        QCOMPARE(w->errorLog.getErrors(), QStringList{QStringLiteral("earlier")});

        // Cancelled: nothing at all.
        w->shell->snackBar().dismiss();
        // No answer is queued this time, so the dialog counts as cancelled. No snack appears and
        // the custom set stays loaded.
        press(QStringLiteral("drawerLoadLessonSets"));
        QCOMPARE(snack(), QString());
        QCOMPARE(w->localization->customBasePath(), std::optional<QString>(w->setPath()));
    }

    // The expected snack is the message key with any exception text appended directly. loaded says
    // whether the package replaced the set; errorDialog says whether an error dialog remains open.
    void import_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<QString>("snackBar");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("errorDialog");

        // A valid package: ui.json plus lessons p1 and p2, so a successful import shows two rows.
        const QByteArray good = testarchives::make({file("en/ui.json", kPackageUi), file("en/p1.json", lesson("p1", 1)),
                                                    file("en/p2.json", lesson("p2", 2))});
        QTest::newRow("package") << good << "lesson_set_loaded_snackbar" << true << false;
        // One unreadable lesson does not stop the import. The set loads, an error dialog opens,
        // and only p1 appears as a row (one instead of two).
        QTest::newRow("package with a broken lesson")
            << testarchives::make({file("en/ui.json", kPackageUi), file("en/p1.json", lesson("p1", 1)),
                                   file("en/p2.json", "{broken")})
            << "lesson_set_loaded_snackbar" << true << true;
        // The entry ../../escaped.json climbs from docs/lessonsets up to the test folder. The
        // import still succeeds, and import() checks that escaped.json exists neither there nor in
        // docs.
        QTest::newRow("package with a hostile entry")
            << testarchives::make({file("en/ui.json", kPackageUi), file("en/p1.json", lesson("p1", 1)),
                                   file("en/p2.json", lesson("p2", 2)), file("../../escaped.json", "x")})
            << "lesson_set_loaded_snackbar" << true << false;
        // Without en/ui.json the package is refused as invalid, and nothing is extracted.
        QTest::newRow("only fr/ui.json") << testarchives::make({file("fr/ui.json", kPackageUi)})
                                         << "invalid_lesson_set_snackbar" << false << false;
        // The package has en/ui.json, but a file `en` before it keeps the
        // folder from being made: a file-system failure, not a missing file.
        QTest::newRow("file en before en/ui.json")
            << testarchives::make({file("en", "x"), file("en/ui.json", kPackageUi)})
            << "failed_to_load_lesson_set_snackbarFileSystemException: Cannot create directory, path = 'en' (a file of "
               "the package has that name)"
            << false << false;
        // The archive is built with a placeholder name, which is then patched to "en/ui.json",
        // giving two entries with that name. The placeholder has the same length, so the archive's
        // name-length fields stay valid. The second copy wins: the title ends up "Imported", not
        // "First".
        QTest::newRow("same name twice")
            << [] {
                   QByteArray archive = testarchives::make({file("en/ui.json", R"({"app_title":"First"})"),
                                                            file("en/ui.jsoX", kPackageUi), file("en/p1.json", lesson("p1", 1)),
                                                            file("en/p2.json", lesson("p2", 2))});
                   testarchives::patchBytes(archive, "en/ui.jsoX", "en/ui.json");
                   return archive;
               }()
            << "lesson_set_loaded_snackbar" << true << false;
        // Dropping the last 10 bytes cuts into the end record that a zip reader needs, so the
        // package is rejected as not a zip.
        QTest::newRow("damaged") << good.left(good.size() - 10)
                                 << "failed_to_load_lesson_set_snackbarException: The lesson set package is not a zip "
                                    "archive, or it is incomplete."
                                 << false << false;
    }
    void import()
    {
        QFETCH(QByteArray, package);
        QFETCH(QString, snackBar);
        QFETCH(bool, loaded);
        QFETCH(bool, errorDialog);

        // Score 2 on mine_a shows whether the import reset the scores (0) or left them alone (2).
        startWithCustomSet();
        w->storage.setExerciseScore(QStringLiteral("mine_a"), 0, 2);
        dialogs.answers.enqueue(writePackage(QStringLiteral("set.lessonsets.zip"), package));
        press(QStringLiteral("drawerLoadLessonSets"));
        QTRY_COMPARE(snack(), snackBar);
        QCOMPARE(w->shell->currentDialog() != nullptr, errorDialog);
        if (errorDialog)
            QCOMPARE(w->shell->currentDialog()->title(), QStringLiteral("Error Loading Lessons"));
        if (loaded) {
            QCOMPARE(w->localization->customBasePath(), std::optional<QString>(lessonSets()));
            QCOMPARE(w->localization->appTitle(), QStringLiteral("Imported"));
            // The broken-lesson row leaves only p1, so one row instead of two.
            QCOMPARE(screen->model()->rowCount(), errorDialog ? 1 : 2);
            QCOMPARE(w->storage.getExerciseScore(QStringLiteral("mine_a"), 0), 0);
            // The import does not store the folder as the custom lesson set.
            QCOMPARE(w->storage.getCustomLessonSetPath(), std::nullopt);
            // The hostile entry would land at the test folder (../../) or in docs (../), seen from
            // docs/lessonsets. Neither file may exist.
            QVERIFY(!QFileInfo::exists(w->dir.filePath(QStringLiteral("escaped.json"))));
            QVERIFY(!QFileInfo::exists(w->dir.filePath(QStringLiteral("docs/escaped.json"))));
            // Only a clean import leaves the error log empty. The broken lesson is logged.
            if (!errorDialog)
                QVERIFY(w->errorLog.getErrors().isEmpty());
        } else {
            // A failed import keeps the old set, title, rows and scores unchanged.
            QCOMPARE(w->localization->customBasePath(), std::optional<QString>(w->setPath()));
            QCOMPARE(w->localization->appTitle(), QStringLiteral("Mine"));
            QCOMPARE(screen->model()->rowCount(), 1);
            QCOMPARE(w->storage.getExerciseScore(QStringLiteral("mine_a"), 0), 2);
            // The failure is logged with exactly the text the snack bar shows.
            QCOMPARE(w->errorLog.getErrors(), QStringList{snackBar});
            // A failed import leaves no partial lesson sets folder behind.
            QVERIFY(!QFileInfo::exists(lessonSets()));
        }
    }

    // Export from the built-in set gives the layout without "assets/", and
    // importing that package again gives the same lesson set.
    void exportBuiltInAndImportAgain()
    {
        startWith(std::nullopt);
        const QString target = w->dir.filePath(QStringLiteral("out/exported.lessonsets.zip"));
        // The save target's folder is created here. Writing into a missing folder is the
        // exportFailures "unwritable place" case.
        QDir().mkpath(QFileInfo(target).absolutePath());
        dialogs.answers.enqueue(target);
        press(QStringLiteral("drawerExportLessonSets"));
        QTRY_COMPARE(snack(), QStringLiteral("export_lessonsets_success_snackbar") + target);
        QCOMPARE(dialogs.calls.size(), 1);
        QCOMPARE(dialogs.calls[0].kind, QStringLiteral("save"));
        // The suggested file name carries the .lessonsets.zip suffix that the import accepts.
        QCOMPARE(dialogs.calls[0].suggestedName, QStringLiteral("exported_lessonsets.lessonsets.zip"));

        const QString unpacked = w->dir.filePath(QStringLiteral("unpacked"));
        LessonPackage::extractArchive(testsupport::readFile(target), unpacked);
        const Files bundle = testarchives::snapshot(w->dir.filePath(QStringLiteral("bundle/assets")));
        // Unpacking the export gives exactly the files under bundle/assets, with paths that do not
        // start with "assets/".
        QCOMPARE(testarchives::snapshot(unpacked), bundle);
        // The three files rule out a pass where both snapshots are empty.
        QCOMPARE(bundle.size(), 3);

        // The exported file is fed straight back to the import.
        dialogs.answers.enqueue(target);
        press(QStringLiteral("drawerLoadLessonSets"));
        QTRY_COMPARE(snack(), QStringLiteral("lesson_set_loaded_snackbar"));
        QCOMPARE(testarchives::snapshot(lessonSets()), bundle);
        QCOMPARE(screen->model()->rowCount(), 1);
        // No staging folder stays behind in the temporary folder.
        QCOMPARE(QDir::temp().entryList({QStringLiteral("export_lessonsets_source*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // Rows: whether the set has no files, the save dialog's answer (nullopt means no path), and
    // the expected start of the snack.
    void exportFailures_data()
    {
        QTest::addColumn<bool>("emptySet");
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<QString>("snackBar");

        QTest::newRow("no path chosen") << false << std::optional<QString>() << "export_lessonsets_no_path_snackbar";
        QTest::newRow("empty lesson set") << true << std::optional<QString>(QStringLiteral("/unused"))
                                          << "export_lessonsets_failed_snackbarException: export_lessonsets_empty_source_error";
        // The snack is matched with startsWith because the exception text may continue past this
        // prefix.
        QTest::newRow("unwritable place") << false << std::optional<QString>(QStringLiteral("/nonexistent-folder/x.lessonsets.zip"))
                                          << "export_lessonsets_failed_snackbarFileSystemException: Cannot write file";
    }
    void exportFailures()
    {
        QFETCH(bool, emptySet);
        QFETCH(std::optional<QString>, answer);
        QFETCH(QString, snackBar);
        if (emptySet) {
            // The set folder holds only an empty images folder, so there is nothing to export.
            QDir().mkpath(w->setPath() + QStringLiteral("/en/images"));
            startWith(w->setPath());
        } else {
            startWithCustomSet();
        }
        dialogs.answers.enqueue(answer);
        press(QStringLiteral("drawerExportLessonSets"));
        QTRY_VERIFY2(snack().startsWith(snackBar), qPrintable(snack()));
        // An empty set fails before the save dialog opens, so the "/unused" answer is never taken.
        QCOMPARE(dialogs.calls.size(), emptySet ? 0 : 1);
    }

    void resetToBuiltIn()
    {
        startWithCustomSet();
        // Score 2 on mine_a shows whether the reset cleared scores.
        w->storage.setExerciseScore(QStringLiteral("mine_a"), 0, 2);
        // Cancelled: nothing changes.
        press(QStringLiteral("drawerUnloadLessons"));
        QVERIFY(!w->shell->drawer().isOpen());
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("reset_lessonsets_confirm_dialog_title"));
        UiWorld::press(dialog, QStringLiteral("Cancel"));
        QCOMPARE(w->storage.getExerciseScore(QStringLiteral("mine_a"), 0), 2);
        QVERIFY(!QFileInfo::exists(lessonSets()));

        // A stale file is put into the target folder first. The snapshot comparison below then
        // proves the reset replaces the folder's contents rather than adding to them.
        testsupport::writeFile(lessonSets(), QStringLiteral("en/stale.json"), lesson(QStringLiteral("stale"), 9));
        press(QStringLiteral("drawerUnloadLessons"));
        UiWorld::press(w->waitForDialog(), QStringLiteral("reset_lessonsets_confirm_dialog_confirm"));
        QTRY_COMPARE(snack(), QStringLiteral("reset_lessonsets_success_snackbar"));
        QCOMPARE(testarchives::snapshot(lessonSets()), testarchives::snapshot(w->dir.filePath(QStringLiteral("bundle/assets"))));
        // Unlike an import, the reset stores the folder as the custom lesson set path.
        QCOMPARE(w->storage.getCustomLessonSetPath(), std::optional<QString>(lessonSets()));
        QCOMPARE(w->localization->customBasePath(), std::optional<QString>(lessonSets()));
        QCOMPARE(w->storage.getExerciseScore(QStringLiteral("mine_a"), 0), 0);
        QCOMPARE(screen->model()->rowCount(), 1);
        QCOMPARE(w->localization->lessons().first()->lessonId, QStringLiteral("builtin_1"));
        // Unload is still offered, because the reset set is loaded from the folder as a custom
        // set.
        QVERIFY(lessonOptions().contains(QStringLiteral("drawerUnloadLessons")));
    }

    // The set an import or reset replaced comes back from the side menu,
    // after asking, and is loaded like any new set, with the scores reset.
    void restorePreviousSet()
    {
        startWithCustomSet();
        dialogs.answers.enqueue(writePackage(
            QStringLiteral("set.lessonsets.zip"),
            testarchives::make({file("en/ui.json", kPackageUi), file("en/p1.json", lesson("p1", 1)),
                                file("en/p2.json", lesson("p2", 2))})));
        press(QStringLiteral("drawerLoadLessonSets"));
        // The import fills the empty folder. Only the reset below leaves a previous set to
        // restore.
        QTRY_COMPARE(snack(), QStringLiteral("lesson_set_loaded_snackbar"));
        // The folder held nothing before: nothing to restore.
        QVERIFY(!lessonOptions().contains(QStringLiteral("drawerRestoreLessonSet")));

        press(QStringLiteral("drawerUnloadLessons"));
        UiWorld::press(w->waitForDialog(), QStringLiteral("reset_lessonsets_confirm_dialog_confirm"));
        QTRY_COMPARE(snack(), QStringLiteral("reset_lessonsets_success_snackbar"));
        QCOMPARE(w->localization->appTitle(), QStringLiteral("Built-in"));
        QVERIFY(lessonOptions().contains(QStringLiteral("drawerRestoreLessonSet")));
        // A score on the built-in lesson shows that the restore resets scores too.
        w->storage.setExerciseScore(QStringLiteral("builtin_1"), 0, 1);

        // Cancelled: nothing changes.
        press(QStringLiteral("drawerRestoreLessonSet"));
        QVERIFY(!w->shell->drawer().isOpen());
        Dialog *dialog = w->waitForDialog();
        // Cancelling the confirmation must leave both the title and the score as they were.
        QCOMPARE(dialog->title(), QStringLiteral("Restore the previous lesson set?"));
        UiWorld::press(dialog, QStringLiteral("Cancel"));
        QCOMPARE(w->localization->appTitle(), QStringLiteral("Built-in"));
        QCOMPARE(w->storage.getExerciseScore(QStringLiteral("builtin_1"), 0), 1);

        press(QStringLiteral("drawerRestoreLessonSet"));
        UiWorld::press(w->waitForDialog(), QStringLiteral("Restore"));
        QTRY_COMPARE(snack(), QStringLiteral("The previous lesson set is back."));
        QCOMPARE(w->localization->appTitle(), QStringLiteral("Imported"));
        QCOMPARE(w->localization->customBasePath(), std::optional<QString>(lessonSets()));
        QCOMPARE(w->storage.getCustomLessonSetPath(), std::optional<QString>(lessonSets()));
        QCOMPARE(w->storage.getExerciseScore(QStringLiteral("builtin_1"), 0), 0);
        // The restored set is the imported one, so p1 and p2 are the rows.
        QCOMPARE(screen->model()->rowCount(), 2);
        // The reset copy is now the one to go back to.
        QVERIFY(lessonOptions().contains(QStringLiteral("drawerRestoreLessonSet")));
    }

    // The learner moves on while the new set is copied in the background:
    // opens a lesson, or a catalogue install replaces every screen with a
    // fresh lesson list. The swap still brings scores, stored path and loaded
    // set in line with the folder; the message waits for the lesson list.
    void swapCompletesUnderAnotherScreen_data()
    {
        QTest::addColumn<bool>("reset");          // else an import
        QTest::addColumn<bool>("replaceAll");     // else a lesson is opened on top

        QTest::newRow("import, lesson on top") << false << false;
        QTest::newRow("import, screens replaced") << false << true;
        QTest::newRow("reset, lesson on top") << true << false;
        QTest::newRow("reset, screens replaced") << true << true;
    }
    void swapCompletesUnderAnotherScreen()
    {
        QFETCH(bool, reset);
        QFETCH(bool, replaceAll);

        // Clicking a row must open a real lesson screen so the navigator has something above the
        // list.
        w->context->makeLessonScreen = [this](const LessonPtr &l, const std::optional<QString> &name) -> Screen * {
            return new LessonDetailsScreen(*w->context, l, name);
        };
        startWithCustomSet();
        w->storage.setExerciseScore(QStringLiteral("mine_a"), 0, 2);
        // p1 belongs to the incoming package, so its score must also be 0 after the swap, not only
        // mine_a's.
        w->storage.setExerciseScore(QStringLiteral("p1"), 0, 1);
        // swapped is emitted once the background copy has been applied. The test waits on it
        // instead of on the snack.
        QSignalSpy swapped(w->lessonSetSwap.get(), &LessonSetSwap::swapped);

        if (reset) {
            press(QStringLiteral("drawerUnloadLessons"));
            UiWorld::press(w->waitForDialog(), QStringLiteral("reset_lessonsets_confirm_dialog_confirm"));
        } else {
            dialogs.answers.enqueue(writePackage(
                QStringLiteral("set.lessonsets.zip"),
                testarchives::make({file("en/ui.json", kPackageUi), file("en/p1.json", lesson("p1", 1)),
                                    file("en/p2.json", lesson("p2", 2))})));
            press(QStringLiteral("drawerLoadLessonSets"));
        }
        // Still copying: the learner is already elsewhere.
        QCOMPARE(swapped.size(), 0);
        // home is the lesson list expected on top at the end. replaceAll deletes the original
        // screen, so a new list is used then.
        QPointer<LessonListScreen> home = screen;
        if (replaceAll) {
            home = new LessonListScreen(*w->context);
            w->shell->navigator().replaceAll(home);
        } else {
            // Clicks the centre of the first row, which opens the lesson screen on top of the
            // list.
            QTest::mouseClick(screen->lessonView()->viewport(), Qt::LeftButton, {},
                              screen->lessonView()->visualRect(screen->model()->index(0, 0)).center());
            QCOMPARE(w->shell->navigator().top()->objectName(), QStringLiteral("lessonDetailsScreen"));
        }
        // Up to 20 seconds for the background copy to finish.
        QVERIFY(swapped.wait(20000));

        const QString title = reset ? QStringLiteral("Built-in") : QStringLiteral("Imported");
        const QStringList ids = reset ? QStringList{"builtin_1"} : QStringList{"p1", "p2"};
        QCOMPARE(w->localization->customBasePath(), std::optional<QString>(lessonSets()));
        QCOMPARE(w->localization->appTitle(), title);
        QCOMPARE(w->storage.getExerciseScore(QStringLiteral("mine_a"), 0), 0);
        QCOMPARE(w->storage.getExerciseScore(QStringLiteral("p1"), 0), 0);
        // Reset stores the folder for the next start; import leaves the stored path alone.
        QCOMPARE(w->storage.getCustomLessonSetPath(),
                 reset ? std::optional<QString>(lessonSets()) : std::optional<QString>());

        // While the lesson screen is on top no snack is shown. Going back brings the list up, and
        // the message follows there.
        if (!replaceAll) {
            QCOMPARE(snack(), QString());
            w->shell->navigator().back();
        }
        QTRY_COMPARE(w->shell->navigator().top(), static_cast<Screen *>(home.data()));
        const QString done = reset ? QStringLiteral("reset_lessonsets_success_snackbar")
                                   : QStringLiteral("lesson_set_loaded_snackbar");
        // With replaceAll, the message may already have been shown while the new list came up, so
        // it is not waited for.
        if (!replaceAll)
            QTRY_COMPARE(snack(), done);
        // The list shows the new set's lessons in order, for example p1 then p2 after an import.
        QTRY_COMPARE(home->model()->rowCount(), int(ids.size()));
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(home->model()->lessonAt(i)->lessonId, ids[i]);
        // The cleared scores also show on screen as zero earned points.
        QCOMPARE(home->earnedPoints(), 0);
    }
};

QTEST_MAIN(TestLessonSetPackages)
#include "tst_lesson_set_packages.moc"
