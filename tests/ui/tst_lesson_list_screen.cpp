// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/lesson_list_model.h"
#include "screens/lesson_details_screen.h"
#include "screens/lesson_list_screen.h"
#include "services/exam_result_queue.h"
#include "services/exchange_client.h"
#include "utils/timer_source.h"
#include "widgets/exercise_squares.h"
#include "world_fixture.h"
#include "widgets/snack_bar.h"
#include "widgets/drawer.h"
#include "widgets/divider.h"
#include "widgets/drawer_items.h"
#include "widgets/labeled_field.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>

// Qt Test fixture for the lesson list screen. Each test gets a fresh UiWorld from init(). The
// lesson and catalogue factories are swapped for recording lambdas, so the tests can check what
// would have opened without building real lesson pages. From the point sums asserted below,
// lessonDoc's third and fourth arguments are the exercise count and the questions per exercise.
// Its fifth argument marks an exam, and its sixth adds extra JSON fields.
class TestLessonListScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;
    ManualTimerSource timers;
    // Owned here, and the context only gets a raw pointer to it. Only the pending-results test
    // creates one.
    std::unique_ptr<ExamResultQueue> results;
    // QPointer turns null once the screen object is destroyed, for example when a test replaces
    // the world.
    QPointer<LessonListScreen> screen;
    // Counts calls to the catalogue factory, which is how the automatic catalogue opening is
    // observed.
    int catalogueOpened = 0;
    // One entry per lesson screen request: the lesson id and the student name. Ordinary lessons
    // pass std::nullopt; exams pass the name typed into the dialog.
    QList<QPair<QString, std::optional<QString>>> opened;

    // Writes a minimal ui.json with only the title, then loads. Tests that need other UI strings
    // or a broken file call loadSet() and startLoaded() themselves.
    void start()
    {
        w->writeSetFile(QStringLiteral("en/ui.json"), R"({"app_title":"My Set"})");
        w->loadSet();
        startLoaded();
    }
    void startLoaded()
    {
        // Returns no screen, so a catalogue request is only counted.
        w->context->makeCatalogueScreen = [this]() -> Screen * {
            ++catalogueOpened;
            return nullptr;
        };
        // Returns a plain Screen so the navigator has something to push; the depth checks of 2
        // below rely on this.
        w->context->makeLessonScreen = [this](const LessonPtr &l, const std::optional<QString> &name) -> Screen * {
            opened.append({l->lessonId, name});
            return new Screen;
        };
        screen = new LessonListScreen(*w->context);
        w->shell->navigator().push(screen);
        w->show();
        // Retries until the screen shows it has finished its first pass: a running catalogue
        // timer, a catalogue already opened, or a filled model.
        QTRY_VERIFY(screen->catalogueTimer().isActive() || catalogueOpened > 0 || screen->model()->rowCount() > 0);
    }
    // Ids come out in the localization's lesson order, so QStringList comparisons depend on that
    // order as well as on the content.
    QStringList lockedIds() const
    {
        QStringList out;
        for (const LessonPtr &l : w->localization->lessons())
            if (l->locked)
                out << l->lessonId;
        return out;
    }
    // Stores the maximum score, the question count, for each exercise index from 0 to exercises-1.
    // For example, fullScores("a", 2, 2) stores 2 at indexes 0 and 1, which is 4 points.
    void fullScores(const QString &id, int exercises, int questions)
    {
        for (int i = 0; i < exercises; ++i)
            w->storage.setExerciseScore(id, i, questions);
    }

private slots:
    // Runs before every test function, so no scores, files or counters carry over between tests.
    void init()
    {
        w = std::make_unique<UiWorld>();
        catalogueOpened = 0;
        opened.clear();
    }
    void cleanup()
    {
        w.reset();
        results.reset();
    }

    // A learner who opens a mastered exercise and leaves at once stores 0 for
    // it, and still keeps every lesson that exercise had opened.
    void openingAMasteredExerciseKeepsLaterLessonsOpen()
    {
        // Replaced with a fresh source in case an earlier test left state in the member.
        timers = ManualTimerSource();
        w->context->timers = &timers;
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 1, 1));
        w->writeSetFile(QStringLiteral("en/b.json"), lessonDoc(QStringLiteral("b"), 2, 1, 1));
        w->writeSetFile(QStringLiteral("en/c.json"), lessonDoc(QStringLiteral("c"), 3, 1, 1));
        // With a's only exercise at its full 1 / 1, b is open and only c is locked.
        fullScores(QStringLiteral("a"), 1, 1);
        start();
        // Swapped in after start() so that a click pushes a real details page with exercise
        // squares.
        w->context->makeLessonScreen = [this](const LessonPtr &l, const std::optional<QString> &name) -> Screen * {
            return new LessonDetailsScreen(*w->context, l, name);
        };
        QTRY_COMPARE(lockedIds(), QStringList{QStringLiteral("c")});

        QListView *view = screen->lessonView();
        // Clicks the centre of row 0, which is lesson a.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(screen->model()->index(0)).center());
        auto *page = qobject_cast<LessonDetailsScreen *>(w->shell->navigator().top());
        QVERIFY(page);
        QTest::mouseClick(page->exerciseSquares()->squares()[0], Qt::LeftButton);
        Screen *exercise = w->shell->navigator().top();
        QVERIFY(exercise != page);
        // Merely opening the exercise has already overwritten the earlier score of 1 with 0.
        QCOMPARE(w->storage.getExerciseScore(QStringLiteral("a"), 0), 0); // only looked
        QTest::keyClick(exercise, Qt::Key_Escape);
        QTRY_COMPARE(w->shell->navigator().top(), page);
        QTest::keyClick(page, Qt::Key_Escape);
        QTRY_COMPARE(w->shell->navigator().top(), screen.data());
        // Earned points drop to 0, yet b stays unlocked, as the next check shows.
        QCOMPARE(screen->earnedPoints(), 0); // the points follow the current score
        QCOMPARE(lockedIds(), QStringList{QStringLiteral("c")});
    }

    // Resetting every score offers to drop the exam results still waiting
    // to be sent, and leaves them unless asked.
    void resetOffersToDropWaitingResults()
    {
        // The queue works on the same storage the world uses.
        results = std::make_unique<ExamResultQueue>(w->storage, nullptr);
        w->context->examResults = results.get();
        // One pending result, which is the count the checkbox text must show as "(1)".
        results->submit(ExchangeClient::examResultJson({QStringLiteral("Ann"), QStringLiteral("Final"), 1, 2, 3, {}, {}}));
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 1, 2));
        w->storage.setExerciseScore(QStringLiteral("a"), 0, 2);
        start();

        screen->openDrawer();
        screen->_resetAllScores();
        Dialog *dialog = w->waitForDialog();
        auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("discardPendingResultsBox"));
        QVERIFY(box);
        // Unchecked by default, so a plain Reset leaves the waiting results alone.
        QVERIFY(!box->isChecked());
        QVERIFY(box->text().contains(QStringLiteral("(1)")));
        UiWorld::press(dialog, QStringLiteral("Reset"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(w->storage.getExerciseScore(QStringLiteral("a"), 0), 0);
        QCOMPARE(results->pendingCount(), 1);

        screen->openDrawer();
        screen->_resetAllScores();
        dialog = w->waitForDialog();
        box = dialog->findChild<QCheckBox *>(QStringLiteral("discardPendingResultsBox"));
        // Clicks near the left edge at mid-height, where the check indicator sits, so the box
        // toggles.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QVERIFY(box->isChecked());
        UiWorld::press(dialog, QStringLiteral("Reset"));
        QCOMPARE(results->pendingCount(), 0);

        // Nothing waits: the question is not asked.
        screen->openDrawer();
        screen->_resetAllScores();
        // The queue is now empty, so this dialog has no discard checkbox at all.
        QVERIFY(!w->waitForDialog()->findChild<QCheckBox *>(QStringLiteral("discardPendingResultsBox")));
    }

    void lockChainFollowsCompletedLessons()
    {
        // Points per lesson: a is 2×2=4, b is 1×3=3, the exam is 1×4, c is 1, d is 0 and e is 1.
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 2, 2));
        w->writeSetFile(QStringLiteral("en/b.json"), lessonDoc(QStringLiteral("b"), 2, 1, 3));
        w->writeSetFile(QStringLiteral("en/x.json"), lessonDoc(QStringLiteral("exam"), 3, 1, 4, true));
        w->writeSetFile(QStringLiteral("en/c.json"), lessonDoc(QStringLiteral("c"), 4, 1, 1));
        w->writeSetFile(QStringLiteral("en/d.json"), lessonDoc(QStringLiteral("d"), 5, 0, 0));
        w->writeSetFile(QStringLiteral("en/e.json"), lessonDoc(QStringLiteral("e"), 6, 1, 1));
        start();
        // The six files make six rows, the exam included.
        QTRY_COMPARE(screen->model()->rowCount(), 6);
        // d has nothing to score, so it counts as complete and e is open.
        QCOMPARE(lockedIds(), (QStringList{"b", "c", "d"}));
        // 4 + 3 + 1 + 0 + 1 = 9; the exam's 4 are left out.
        QCOMPARE(screen->possiblePoints(), 4 + 3 + 1 + 0 + 1); // the exam adds nothing
        QCOMPARE(screen->earnedPoints(), 0);

        // Filling a to 4 / 4 completes it, which unlocks b; c waits on b.
        fullScores(QStringLiteral("a"), 2, 2);
        screen->_calculateScores();
        QCOMPARE(lockedIds(), (QStringList{"c", "d"}));

        // More than the maximum (questions removed later) is not complete.
        w->storage.setExerciseScore(QStringLiteral("b"), 0, 4);
        screen->_calculateScores();
        QCOMPARE(lockedIds(), (QStringList{"c", "d"}));
        // Earned points sum the stored values even above the maximum: a's 4 plus b's 4 is 8.
        QCOMPARE(screen->earnedPoints(), 8);

        // The exam between b and c neither locks nor breaks the chain; a
        // lesson without exercises is complete at 0 / 0.
        w->storage.setExerciseScore(QStringLiteral("b"), 0, 3);
        w->storage.setExerciseScore(QStringLiteral("exam"), 0, 1);
        fullScores(QStringLiteral("c"), 1, 1);
        screen->_calculateScores();
        QCOMPARE(lockedIds(), QStringList());
        QCOMPARE(screen->earnedPoints(), 8);

        // The tile of the exam still shows its own sum.
        const QModelIndex examRow = screen->model()->index(2);
        // Row 2 is the exam, sorted by its sort order of 3.
        QCOMPARE(examRow.data(LessonListModel::ScoreTextRole).toString(), QStringLiteral("Score: 1 / 4"));
    }

    // XP exercises never store a score, so they cannot hold a lesson back.
    void xpExercisesDoNotBlockTheChain()
    {
        // Lesson a has one ordinary exercise with 1 question and one XP exercise with 2 questions
        // that names b.
        w->writeSetFile(QStringLiteral("en/a.json"),
                        R"({"lesson_id":"a","lesson_name":"A","sort_order":1,"exercises":[)"
                        R"({"type":"fill","questions":[{"question":"q","hidden_answer":"a"}]},)"
                        R"({"type":"fill","is_xp_exercise":true,"associated_lesson_id":"b",)"
                        R"("questions":[{"question":"q","hidden_answer":"a"},{"question":"q","hidden_answer":"a"}]}]})");
        w->writeSetFile(QStringLiteral("en/b.json"), lessonDoc(QStringLiteral("b"), 2, 1, 1));
        start();
        QTRY_COMPARE(screen->model()->rowCount(), 2);
        // a's ordinary 1 plus b's 1; the XP exercise's 2 questions add no possible points.
        QCOMPARE(screen->possiblePoints(), 1 + 1);
        QCOMPARE(lockedIds(), QStringList{"b"});
        // Filling only the ordinary exercise completes a and unlocks b.
        w->storage.setExerciseScore(QStringLiteral("a"), 0, 1);
        screen->_calculateScores();
        QCOMPARE(lockedIds(), QStringList());
        QCOMPARE(screen->model()->index(0).data(LessonListModel::ScoreTextRole).toString(),
                 QStringLiteral("Score: 1 / 1"));
    }

    void xpCountsEveryLessonIncludingExams()
    {
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 1, 1));
        w->writeSetFile(QStringLiteral("en/x.json"), lessonDoc(QStringLiteral("exam"), 2, 1, 1, true));
        // XP comes from storage, not from lesson files.
        w->storage.updateLessonXp(QStringLiteral("a"), 3);
        w->storage.updateLessonXp(QStringLiteral("exam"), 4);
        start();
        // 3 + 4 = 7, with the exam's XP counted.
        QTRY_COMPARE(screen->totalXp(), 7);
        // Each loaded lesson object also carries its own stored XP.
        QCOMPARE(w->localization->lessons().at(0)->xp, 3);
        QCOMPARE(w->localization->lessons().at(1)->xp, 4);
    }

    void contentFlagsIgnoreTableCollections()
    {
        // No exercises; a non-empty table collection, one flash card, and an empty mini_stories
        // list.
        w->writeSetFile(QStringLiteral("en/a.json"),
                        lessonDoc(QStringLiteral("a"), 1, 0, 0, false,
                                  R"("table_collection":[{"data":[["x"]]}],"flash_cards":[{"front":"f","back":"b"}],"mini_stories":[])"));
        start();
        QTRY_COMPARE(screen->model()->rowCount(), 1);
        // A table collection alone does not set the tables flag.
        QVERIFY(!screen->hasTables());
        QVERIFY(screen->hasFlashcards());
        // An empty mini_stories array does not count as having mini stories.
        QVERIFY(!screen->hasMiniStories());
    }

    void catalogueOpensByItselfOnlyWithTheBuiltInSet()
    {
        // The file goes under the bundle's assets folder, and load(std::nullopt) loads the
        // built-in set rather than a custom path.
        testsupport::writeFile(w->dir.filePath(QStringLiteral("bundle")), QStringLiteral("assets/en/a.json"),
                               lessonDoc(QStringLiteral("a"), 1, 1, 1));
        w->localization->load(std::nullopt);
        startLoaded();
        QTRY_COMPARE(catalogueOpened, 1);

        // A second world in the same test, this time with a custom set, for the contrasting case.
        w = std::make_unique<UiWorld>();
        catalogueOpened = 0;
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 1, 1));
        start();
        QTRY_COMPARE(screen->model()->rowCount(), 1);
        // The timer still runs out, but opens nothing for a custom set.
        QTRY_VERIFY(!screen->catalogueTimer().isActive());
        QCOMPARE(catalogueOpened, 0);
    }

    void examAsksForTheStudentsName()
    {
        w->writeSetFile(QStringLiteral("en/x.json"),
                        lessonDoc(QStringLiteral("exam"), 1, 1, 1, true, R"("exam_email":"tutor@example.org")"));
        start();
        QTRY_COMPARE(screen->model()->rowCount(), 1);
        const LessonPtr exam = w->localization->lessons().first();

        // Called directly instead of clicking a tile; for an exam it shows the name dialog first.
        screen->_navigateToLesson(exam);
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Exam: Lesson exam"));
        // Gathers every label's text, because the messages are checked by content rather than by
        // object name.
        const QStringList texts = [&] {
            QStringList t;
            for (QLabel *l : dialog->findChildren<QLabel *>())
                t << l->text();
            return t;
        }();
        QVERIFY(texts.contains(QStringLiteral("This is an exam. Your performance will be recorded.")));
        QVERIFY(texts.contains(QStringLiteral("Your tutor will be emailed your performance on end.")));

        auto *error = dialog->findChild<QLabel *>(QStringLiteral("studentNameError"));
        // With the field empty, the press shows the error and keeps the dialog open without
        // opening the exam.
        UiWorld::press(dialog, QStringLiteral("Take it"));
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), QStringLiteral("Please enter your name"));
        QVERIFY(opened.isEmpty());
        QVERIFY(dialog->isVisible());

        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("studentNameField"));
        QTest::keyClicks(name, QStringLiteral("   "));
        UiWorld::press(dialog, QStringLiteral("Take it"));
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first, QStringLiteral("exam"));
        QCOMPARE(opened.first().second, std::optional<QString>(QStringLiteral("   ")));

        // Cancel and a tap beside the dialog open nothing.
        screen->_navigateToLesson(exam);
        UiWorld::press(w->waitForDialog(), QStringLiteral("Cancel"));
        screen->_navigateToLesson(exam);
        Dialog *third = w->waitForDialog();
        // The click lands at the dialog widget's top-left corner, outside its card, and the dialog
        // closes without opening anything.
        QTest::mouseClick(third, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(opened.size(), 1);
    }

    void examDialogWorksFromTheKeyboardAndKeepsItsLayout()
    {
        w->writeSetFile(QStringLiteral("en/ui.json"), R"({"app_title":"My Set","student_name_input_label":"Your name"})");
        w->writeSetFile(QStringLiteral("en/x.json"), lessonDoc(QStringLiteral("exam"), 1, 1, 1, true));
        w->loadSet();
        startLoaded();
        QTRY_COMPARE(screen->model()->rowCount(), 1);
        screen->_navigateToLesson(w->localization->lessons().first());
        Dialog *dialog = w->waitForDialog();
        auto *field = dialog->findChild<LabeledField *>();
        QVERIFY(field);
        QCOMPARE(field->label()->text(), QStringLiteral("Your name"));
        QLineEdit *name = field->lineEdit();
        // The name field has focus as soon as the dialog opens, so keyboard input works without a
        // click.
        QCOMPARE(QApplication::focusWidget(), name);
        // Waits for the first layout before recording geometries; a zero-height field would make
        // the later comparisons meaningless.
        QTRY_VERIFY(name->height() > 0);
        const QRect fieldBefore = name->geometry();
        const QRect cardBefore = dialog->findChild<QWidget *>(QStringLiteral("dialogCard"))->geometry();

        // Enter in the empty field asks for the name; nothing moves.
        QTest::keyClick(name, Qt::Key_Return);
        auto *error = dialog->findChild<QLabel *>(QStringLiteral("studentNameError"));
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), QStringLiteral("Please enter your name"));
        QVERIFY(opened.isEmpty());
        // Delivers posted layout requests, so any shift the error message causes would show up
        // before the comparisons.
        QCoreApplication::sendPostedEvents(); // any relayout the message asked for
        QCOMPARE(name->geometry(), fieldBefore);
        QVERIFY(name->height() >= name->sizeHint().height());
        QCOMPARE(dialog->findChild<QWidget *>(QStringLiteral("dialogCard"))->geometry(), cardBefore);
        // The error message must sit beside or below the field, never on top of it.
        QVERIFY(!error->geometry().intersects(name->geometry()));
        QVERIFY(field->label()->isVisible()); // the label stays while typing

        // Typing clears the message; Enter takes the exam, once.
        QTest::keyClicks(name, QStringLiteral("Ann"));
        // The first keystroke hides the error again.
        QVERIFY(!error->isVisible());
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.first().second, std::optional<QString>(QStringLiteral("Ann")));
        // The list plus one lesson screen: the dialog is gone and Enter opened the exam only once.
        QCOMPARE(w->shell->navigator().depth(), 2);
    }

    void resetDialogDefaultsToCancel()
    {
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 1, 2));
        w->storage.setExerciseScore(QStringLiteral("a"), 0, 2);
        start();
        QTRY_COMPARE(screen->earnedPoints(), 2);
        screen->openDrawer();
        screen->_resetAllScores();
        Dialog *dialog = w->waitForDialog();
        // Cancel holds the initial focus, so a stray Return cannot wipe scores.
        QCOMPARE(QApplication::focusWidget(), dialog->button(QStringLiteral("Cancel")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(w->storage.getExerciseScore(QStringLiteral("a"), 0), 2);
        // Even cancelling closes the drawer the reset was started from.
        QVERIFY(!w->shell->drawer().isOpen());
        // The focus is back on the screen's side, not lost.
        QVERIFY(QApplication::focusWidget());
        // Focus must land on the screen or one of its children, not stay on the destroyed dialog
        // or become null.
        QVERIFY(screen->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == screen);
    }

    void drawerDividersTakeTheThemeOfTheShell()
    {
        // Switches the theme to dark before the screen and drawer are built.
        w->theme.apply(true);
        start();
        screen->openDrawer();
        const QList<Divider *> dividers = w->shell->drawer().content()->findChildren<Divider *>();
        QVERIFY(!dividers.isEmpty());
        for (Divider *d : dividers)
            QCOMPARE(d->grab().toImage().pixelColor(1, 0), ThemeColors::darkTheme().divider);
    }

    void ordinaryLessonOpensAndScoresAreRecomputedWhenItCloses()
    {
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 1, 1));
        w->writeSetFile(QStringLiteral("en/b.json"), lessonDoc(QStringLiteral("b"), 2, 1, 1));
        start();
        QTRY_COMPARE(screen->model()->rowCount(), 2);
        // A click on a locked tile does nothing; on an open one it opens the lesson.
        QListView *view = screen->lessonView();
        // Row 1 is b, which is locked while a has no score.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(screen->model()->index(1)).center());
        QVERIFY(opened.isEmpty());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(screen->model()->index(0)).center());
        QCOMPARE(opened.size(), 1);
        // Ordinary lessons get no student name.
        QCOMPARE(opened.first().second, std::nullopt);
        QCOMPARE(w->shell->navigator().depth(), 2);

        // The score is stored while the lesson screen is still on top, as a finished exercise
        // would do.
        w->storage.setExerciseScore(QStringLiteral("a"), 0, 1);
        // Popping back to the list recomputes locks and points; there is no explicit
        // _calculateScores() call here.
        w->shell->navigator().pop();
        QCOMPARE(lockedIds(), QStringList());
        QCOMPARE(screen->earnedPoints(), 1);
    }

    void loadingErrorsAreShownOnceAndTheLogEmptied()
    {
        w->writeSetFile(QStringLiteral("en/ui.json"), R"({"app_title":"My Set"})");
        w->writeSetFile(QStringLiteral("en/bad.json"), "{");
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 1, 1));
        w->loadSet();
        // The error is logged while loading, before any screen exists.
        QCOMPARE(w->errorLog.getErrors().size(), 1);
        startLoaded();
        // The screen shows the logged errors on its own as it starts.
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Error Loading Lessons"));
        const QList<QLabel *> messages = dialog->findChildren<QLabel *>(QStringLiteral("errorMessage"));
        QCOMPARE(messages.size(), 1);
        // The file path has been replaced by the wording that _stripFilePathFromError produces.
        QVERIFY2(messages.first()->text().startsWith(QStringLiteral("Error loading lesson in lesson file for locale en: ")),
                 qPrintable(messages.first()->text()));
        // The log is emptied once shown, so a later start would not show the same errors again.
        QCOMPARE(w->errorLog.getErrors(), QStringList());

        UiWorld::press(dialog, QStringLiteral("Copy"));
        // Copy puts the same message text on the world's clipboard.
        QCOMPARE(w->clipboard, QStringList{messages.first()->text()});
        QCOMPARE(w->shell->snackBar().currentMessage(), QStringLiteral("Errors copied to clipboard"));
        UiWorld::press(dialog, QStringLiteral("OK"));
        QTRY_VERIFY(!w->shell->currentDialog());
    }

    void stripFilePathFromError_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        // An asset key counts as a path and is replaced.
        QTest::newRow("asset key") << "Error loading lesson from assets/en/a.json for locale en: x"
                                   << "Error loading lesson in lesson file for locale en: x";
        // A path with a space in it is still replaced whole.
        QTest::newRow("unix path") << "Error loading lesson from /home/u/set/en/a b.json for locale en: bad"
                                   << "Error loading lesson in lesson file for locale en: bad";
        // A backslash path is left exactly as it was.
        QTest::newRow("windows path keeps") << "Error loading lesson from C:\\sets\\en\\a.json for locale en: bad"
                                            << "Error loading lesson from C:\\sets\\en\\a.json for locale en: bad";
        // Greedy: without a colon between them, two paths are one match.
        QTest::newRow("two paths, greedy") << "from /a.json and from assets/b.json" << "in lesson file";
        // A colon after each path ends each match, so both paths are replaced separately.
        QTest::newRow("two messages") << "from /a.json: x, from assets/b.json: y" << "in lesson file: x, in lesson file: y";
        // A path without a .json ending is not replaced.
        QTest::newRow("no json") << "from /etc/passwd: x" << "from /etc/passwd: x";
        // Matching is case-sensitive, so "From" is left alone.
        QTest::newRow("capital From") << "From /a.json" << "From /a.json";
    }
    void stripFilePathFromError()
    {
        // Runs once for each row added by the _data function above.
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(LessonListScreen::_stripFilePathFromError(message), expected);
    }

    void resetAllScoresAsksFirst()
    {
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 1, 2));
        w->storage.setCustomLessonSetPath(w->setPath());
        w->storage.setExerciseScore(QStringLiteral("a"), 0, 2);
        w->storage.updateLessonXp(QStringLiteral("a"), 5);
        start();
        QTRY_COMPARE(screen->earnedPoints(), 2);

        screen->openDrawer();
        auto *group = w->shell->drawer().content()->findChild<DrawerGroup *>(QStringLiteral("drawerLessonOptions"));
        // The lesson options group starts collapsed, so its header must be clicked to reach the
        // reset entry.
        QVERIFY(group && !group->isExpanded());
        QTest::mouseClick(group->header(), Qt::LeftButton);
        QVERIFY(group->isExpanded());
        auto *reset = group->findChild<DrawerEntry *>(QStringLiteral("drawerResetScores"));
        QTest::mouseClick(reset, Qt::LeftButton);
        UiWorld::press(w->waitForDialog(), QStringLiteral("Cancel"));
        // Cancel still closes the drawer but keeps the score.
        QTRY_VERIFY(!w->shell->drawer().isOpen());
        QCOMPARE(w->storage.getExerciseScore(QStringLiteral("a"), 0), 2);

        screen->openDrawer();
        screen->_resetAllScores();
        UiWorld::press(w->waitForDialog(), QStringLiteral("Reset"));
        // After Reset, the score, earned points and XP all drop to 0, and the set path stays.
        QCOMPARE(w->storage.getExerciseScore(QStringLiteral("a"), 0), 0);
        QCOMPARE(screen->earnedPoints(), 0);
        QCOMPARE(screen->totalXp(), 0);
        QCOMPARE(w->storage.getCustomLessonSetPath(), std::optional<QString>(w->setPath()));
        QCOMPARE(w->shell->snackBar().currentMessage(), QStringLiteral("Scores reset"));
        QVERIFY(!w->shell->drawer().isOpen());
    }

    // A locked tile opens nothing, but says why, from the keyboard as well.
    void lockedTileSaysWhy()
    {
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 1, 2));
        w->writeSetFile(QStringLiteral("en/b.json"), lessonDoc(QStringLiteral("b"), 2, 1, 2));
        start();
        QTRY_COMPARE(lockedIds(), QStringList{QStringLiteral("b")});
        QListView *view = screen->lessonView();
        // Row 1 is b, locked because a is at 0 / 2.
        const QRect tile = view->visualRect(screen->model()->index(1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, tile.center());
        QVERIFY(opened.isEmpty());
        // The snack bar explains the lock instead of opening anything.
        QCOMPARE(w->shell->snackBar().currentMessage(), LessonListScreen::lockedLessonText());
        QVERIFY(LessonListScreen::lockedLessonText().contains(QStringLiteral("locked")));
        // Return on the current index opens the open tile, just as a click does.
        view->setCurrentIndex(screen->model()->index(0));
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(opened.size(), 1);
    }

    void drawerShowsTotalsAndTheLocaleChangeRebuildsTheScreen()
    {
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 1, 2));
        // The ru set has one lesson of 1×1, so its totals differ from en's 0 / 2.
        w->writeSetFile(QStringLiteral("ru/ui.json"), R"({"app_title":"Мой набор"})");
        w->writeSetFile(QStringLiteral("ru/a.json"), lessonDoc(QStringLiteral("ru_a"), 1, 1, 1));
        start();
        QTRY_COMPARE(screen->possiblePoints(), 2);
        screen->openDrawer();
        auto *total = w->shell->drawer().content()->findChild<QLabel *>(QStringLiteral("drawerTotalProgress"));
        QCOMPARE(total->text(), QStringLiteral("Total Progress: 0 / 2"));

        // Switching the locale reloads the lessons and rebuilds the screen's model and totals
        // right away.
        w->localization->switchLocale(QStringLiteral("ru"));
        QCOMPARE(screen->model()->rowCount(), 1);
        QCOMPARE(screen->possiblePoints(), 1);
        // Looked up again rather than reusing the earlier pointer, since the locale switch
        // rebuilds the screen.
        total = w->shell->drawer().content()->findChild<QLabel *>(QStringLiteral("drawerTotalProgress"));
        QCOMPARE(total->text(), QStringLiteral("Total Progress: 0 / 1"));
    }
};

// Creates the QApplication and runs each private slot as a test, calling init and cleanup around
// each one. The moc include is needed because the Q_OBJECT class lives in this .cpp.
QTEST_MAIN(TestLessonListScreen)
#include "tst_lesson_list_screen.moc"
