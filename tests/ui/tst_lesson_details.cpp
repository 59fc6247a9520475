// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/exam_provider.h"
#include "screens/exam_announcer.h"
#include "screens/exam_result_screen.h"
#include "screens/flashcard_screen.h"
#include "screens/table_details_screen.h"
#include "screens/table_exercise_setup_screen.h"
#include "screens/lesson_details_screen.h"
#include "screens/mini_story_screen.h"
#include "screens/table_list_screen.h"
#include "services/audio_player_service.h"
#include "utils/timer_source.h"
#include "widgets/content_view.h"
#include "widgets/exercise_squares.h"
#include "widgets/table_view.h"
#include "world_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

// Qt Test suite for LessonDetailsScreen. Each test slot gets a fresh UiWorld from init, and the
// exam tests move time only through ManualTimerSource, so a countdown changes only when the test
// calls advance.
class TestLessonDetails : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;
    // This virtual clock is shared with ExamProvider through the context. init replaces it with a
    // new one, so no test inherits elapsed time or pending timers from the test before it.
    ManualTimerSource timers;
    // Only withExams creates this provider. cleanup resets the world first and this provider
    // second, the reverse of the order in which withExams wires the provider into the world's
    // context.
    std::unique_ptr<ExamProvider> exam;

    // The exam session of the run, in virtual time, ending in the results.
    void withExams()
    {
        // The provider counts on the same manual timers, so one call to timers.advance drives both
        // the exam clock and the countdown label on screen.
        exam = std::make_unique<ExamProvider>(timers);
        w->context->timers = &timers;
        w->context->exam = exam.get();
        // This is registered before any screen opens, so the end of the exam pushes
        // ExamResultScreen. leaveDialogClosesWhenTheTimeRunsOut depends on that.
        ExamResultScreen::showResultsWhenExamsEnd(*w->context);
        // This hooks up the last-minute announcement that lastMinuteIsAnnounced reads from the
        // countdown's accessible name.
        announceExamLastMinute(*w->context);
    }

    // Writes a one-lesson set extended by the extra JSON fields, then opens its details screen for
    // the learner "Ann" on top of a plain Screen. It returns only once the provider reports an
    // active exam.
    LessonDetailsScreen *openExam(const QByteArray &extra)
    {
        // The exams are wired before the set is loaded and the screen is built, so the page finds
        // the provider already in the context.
        withExams();
        // check_button is translated here and teaching is set to ru. Every other key is left
        // untranslated, so such headings and titles show their keys.
        w->writeSetFile(QStringLiteral("en/ui.json"), R"({"teaching":"ru","check_button":"Check"})");
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 2, 1, true, extra));
        w->loadSet();
        // A plain Screen sits below the details page, so the page is never the only screen on the
        // navigator stack.
        w->shell->navigator().push(new Screen);
        auto *screen = new LessonDetailsScreen(*w->context, w->localization->lessons().first(), QStringLiteral("Ann"));
        w->shell->navigator().push(screen);
        w->show();
        // QTRY_VERIFY returns from the enclosing function when it fails, which cannot compile in a
        // function that returns a pointer. It therefore runs inside a void lambda, and a failure
        // ends only that lambda.
        [&] { QTRY_VERIFY(exam->isExamActive()); }();
        return screen;
    }

    // This is the same as openExam but without the exam wiring. ui.json translates the content
    // heading to "Lesson". It does not wait, so callers use QTRY macros for anything that settles
    // after show.
    LessonDetailsScreen *open(const QByteArray &extra)
    {
        w->writeSetFile(QStringLiteral("en/ui.json"), R"({"teaching":"ru","lesson_content_title":"Lesson"})");
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 1, 1, false, extra));
        w->loadSet();
        w->shell->navigator().push(new Screen);
        auto *screen = new LessonDetailsScreen(*w->context, w->localization->lessons().first());
        w->shell->navigator().push(screen);
        w->show();
        return screen;
    }
    // Returns the text of every QLabel named sectionHeading under the screen, in the order
    // findChildren returns them. The tests compare this list with the expected order of the page's
    // sections.
    QStringList headings(const QWidget *screen) const
    {
        QStringList out;
        for (const QLabel *l : screen->findChildren<QLabel *>(QStringLiteral("sectionHeading")))
            out << l->text();
        return out;
    }

private slots:
    // Each test starts with a fresh clock and a fresh world. exam stays null until a test calls
    // openExam.
    void init()
    {
        timers = ManualTimerSource();
        w = std::make_unique<UiWorld>();
    }
    void cleanup()
    {
        w.reset();
        exam.reset();
    }

    // Time running out while the learner is asked whether to leave: the
    // question goes with the exam, and the results are all that is shown.
    void leaveDialogClosesWhenTheTimeRunsOut()
    {
        // A three-second exam is short enough for a single advance of 4000 ms to run it out.
        LessonDetailsScreen *page = openExam(R"("exam_duration":3)");
        QTest::mouseClick(page->exerciseSquares()->squares()[0], Qt::LeftButton); // the countdown starts
        QVERIFY(exam->isTimerStarted());
        // Clicking the first square pushed an exercise screen over the details page.
        Screen *exercise = w->shell->navigator().top();
        QVERIFY(exercise != page);
        // Escape leaves the exercise. The return to the page settles after the key, so it is
        // awaited with QTRY.
        QTest::keyClick(exercise, Qt::Key_Escape);
        QTRY_COMPARE(w->shell->navigator().top(), page);
        QTest::keyClick(page, Qt::Key_Escape);
        // The QPointer lets the test see the dialog widget being deleted once the exam ends.
        QPointer<Dialog> dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("exam_leave_dialog_title"));

        timers.advance(4000); // 3, 2, 1, 0, then the end
        // Advancing the manual clock runs the end right away: the exam is over and the results are
        // on top with no waiting.
        QVERIFY(!exam->isExamActive());
        QVERIFY(qobject_cast<ExamResultScreen *>(w->shell->navigator().top()));
        QCOMPARE(w->shell->currentDialog(), nullptr);
        // The shell let go of the dialog at once, but the widget itself goes later, hence the
        // wait.
        QTRY_VERIFY(!dialog);
        // The keyboard is with the results, not with a question left behind.
        QTRY_VERIFY(w->shell->navigator().top()->isAncestorOf(QApplication::focusWidget()));
    }

    // The last minute is said, not only shown: once, by the countdown of the
    // screen in front, whose accessible name becomes the message (setting it
    // sends the NameChanged event a screen reader reads; the offscreen
    // platform of the tests has no accessibility bridge to observe events).
    void lastMinuteIsAnnounced()
    {
        // Sixty-two seconds: two one-second ticks bring the countdown from 01:02 to 01:00.
        LessonDetailsScreen *page = openExam(R"("exam_duration":62)");
        QTest::mouseClick(page->exerciseSquares()->squares()[0], Qt::LeftButton);
        // Back on the page, the app bar's trailing label is the countdown that makes the
        // announcement.
        QTest::keyClick(w->shell->navigator().top(), Qt::Key_Escape);
        QTRY_COMPARE(w->shell->navigator().top(), page);
        auto *countdown = page->findChild<QLabel *>(QStringLiteral("appBarTrailing"));
        QVERIFY(countdown);
        // Reads the name a screen reader would get, through the accessibility interface rather
        // than the widget property. If no interface exists, it yields an empty string.
        const auto spoken = [countdown] {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(countdown);
            return iface ? iface->text(QAccessible::Name) : QString();
        };
        // At 01:01 nothing has been said yet.
        timers.advance(1000);
        QCOMPARE(countdown->text(), QStringLiteral("01:01"));
        QVERIFY(countdown->accessibleName().isEmpty());
        timers.advance(1000);
        QCOMPARE(countdown->text(), QStringLiteral("01:00"));
        QCOMPARE(spoken(), QStringLiteral("One minute left in the exam."));
        // Clearing the name lets the next check see whether the message is set again.
        countdown->setAccessibleName(QString());
        timers.advance(5000); // said once, not every second
        QVERIFY(countdown->accessibleName().isEmpty());
    }

    // Table drills are no part of an exam: while one runs, no button offers
    // one, and no other way in opens one.
    void noDrillsDuringAnExam()
    {
        // One table and one collection, so both try-it buttons exist on the page.
        const QByteArray tables = R"("tables":[{"title":"T","columns":["a","b"],"data":[["1","2"]]}],)"
                                  R"("table_collection":[{"title":"C","columns":["x","y"],"data":[["1","2"]]}])";
        LessonDetailsScreen *page = openExam(tables);
        auto *tableTryIt = page->findChild<QPushButton *>(QStringLiteral("tableTryItButton"));
        auto *collectionTryIt = page->findChild<QPushButton *>(QStringLiteral("collectionTryItButton"));
        QVERIFY(tableTryIt && collectionTryIt);
        // Both buttons are built but stay hidden while the exam runs.
        QVERIFY(tableTryIt->isHidden());
        QVERIFY(collectionTryIt->isHidden());

        // A details screen opened directly, as another way in, hides its try-it button as well.
        auto *details = new TableDetailsScreen(*w->context, *page->lesson()->tableCollection, 0, page->lesson());
        w->shell->navigator().push(details);
        QVERIFY(details->tryItButton()->isHidden());
        // Asking for a drill setup during the exam pushes nothing, so the details screen stays on
        // top.
        ExerciseInitiationService::showTableExerciseSetup(*w->context, page->lesson(), page->lesson()->tables->first());
        QCOMPARE(w->shell->navigator().top(), details);

        exam->resetExam(); // the exam is over: drills are back
        // The screen already shown reacts to the reset without being rebuilt.
        QVERIFY(!details->tryItButton()->isHidden());
        w->shell->navigator().pop();
        QVERIFY(!tableTryIt->isHidden());
        QVERIFY(!collectionTryIt->isHidden());
        QTest::mouseClick(tableTryIt, Qt::LeftButton);
        QVERIFY(qobject_cast<TableExerciseSetupScreen *>(w->shell->navigator().top()));
    }

    void sectionsFollowWhatTheLessonHolds()
    {
        // With main content only, the page has just the content and practice sections.
        // "practice_exercises_title" shows as its key because ui.json does not translate it.
        LessonDetailsScreen *plain = open(R"("main_content_html":"<p>Hi <tts word='privet'>привет</tts></p>")");
        QCOMPARE(headings(plain), (QStringList{QStringLiteral("Lesson"), "practice_exercises_title"}));
        // The tts tag is drawn as its text, so the plain text reads "Hi привет".
        QCOMPARE(plain->findChild<ContentView *>(QStringLiteral("lessonContent"))->plainText().trimmed(),
                 QStringLiteral("Hi привет"));
        QVERIFY(!plain->findChild<QPushButton *>(QStringLiteral("visitTablesButton")));
        QVERIFY(!plain->findChild<QPushButton *>(QStringLiteral("flashcardsButton")));

        // A second world for the second lesson. Assigning to the unique_ptr destroys the first
        // world together with its screens.
        w = std::make_unique<UiWorld>();
        LessonDetailsScreen *full = open(
            R"("tables":[{"title":"T","columns":["a","b"],"data":[["1","2"]]}],)"
            R"("table_collection":[{"title":"C","columns":["x"],"data":[["y"]]}],)"
            R"("flash_cards":[{"front":"f","back":"b"}],)"
            R"("mini_stories":[{"title":"Story","lines":[{"speaker":"A","originalText":"Да","translation":"Yes"}]}],)"
            R"("button_list":[{"button_name":"Hello","tts":"привет"}])");
        // Each kind of content adds its own section, in this order, ahead of practice.
        QCOMPARE(headings(full), (QStringList{"Lesson", "tables_grammar_title", "interactive_vocabulary_title",
                                               "mini_stories_title", "practice_exercises_title"}));
        QCOMPARE(full->findChildren<TableView *>().size(), 1); // the collection is not drawn inline

        QTest::mouseClick(full->findChild<QPushButton *>(QStringLiteral("visitTablesButton")), Qt::LeftButton);
        QVERIFY(qobject_cast<TableListScreen *>(w->shell->navigator().top()));
        w->shell->navigator().pop();
        QTest::mouseClick(full->findChild<QPushButton *>(QStringLiteral("flashcardsButton")), Qt::LeftButton);
        QVERIFY(qobject_cast<FlashcardScreen *>(w->shell->navigator().top()));
        w->shell->navigator().pop();
        // The mini story is opened through the page's own method rather than by a click.
        full->openMiniStory(0);
        QVERIFY(qobject_cast<MiniStoryScreen *>(w->shell->navigator().top()));
    }

    void pageScrollsWithTheKeyboard()
    {
        QByteArray long_;
        // Eighty paragraphs make the content taller than the window, so the scroll bar gets a
        // range above zero.
        for (int i = 0; i < 80; ++i)
            long_ += "<p>Line</p>";
        // Builds the main_content_html field around the generated paragraphs.
        LessonDetailsScreen *screen = open(QByteArray("\x22main_content_html\x22:\x22") + long_ + QByteArray("\x22"));
        auto *scroll = screen->findChild<QScrollArea *>();
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // Keys go to whatever has focus, so the test first waits until focus lies inside the
        // screen.
        QTRY_VERIFY(QApplication::focusWidget() && screen->isAncestorOf(QApplication::focusWidget()));
        // PageDown moves the page off 0, End reaches the maximum, and Home returns to 0.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QCOMPARE(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    }

    // Names written by an author are text, never markup, and a '&' in them
    // is shown, not taken as a keyboard mnemonic.
    void namesAreShownLiterally()
    {
        // This heading text contains markup that must be shown exactly as typed.
        w->writeSetFile(QStringLiteral("en/ui.json"),
                        R"({"teaching":"ru","lesson_content_title":"<i>Lesson</i> <img src=/etc/passwd>"})");
        const QString name = QStringLiteral("<b>x</b> & <img src=/etc/passwd>");
        QByteArray doc = lessonDoc(QStringLiteral("a"), 1, 1, 1, false,
                                   R"("button_list":[{"button_name":"Salt & <b>Pepper</b>","tts":"x"}],)"
                                   R"("mini_stories":[{"title":"S","lines":[{"speaker":"A","originalText":"a","translation":"b"}]}])");
        // lessonDoc writes the name "Lesson a", so the name is replaced in the document before it
        // is written.
        doc.replace("\"lesson_name\":\"Lesson a\"", "\"lesson_name\":\"<b>x</b> & <img src=/etc/passwd>\"");
        w->writeSetFile(QStringLiteral("en/a.json"), doc);
        w->loadSet();
        // The loader keeps the name exactly as written.
        QCOMPARE(w->localization->lessons().first()->lessonName, name);
        auto *screen = new LessonDetailsScreen(*w->context, w->localization->lessons().first());
        w->shell->navigator().push(screen);
        w->show();

        auto *title = screen->findChild<QLabel *>(QStringLiteral("appBarTitle"));
        QVERIFY(title);
        // PlainText is checked directly, since rich-text detection would otherwise apply to a name
        // containing tags.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        // The title may be shortened to fit the app bar, so either the full name or a shortened
        // form ending in the given character passes.
        QTRY_VERIFY(title->text() == name || title->text().endsWith(QChar(0x2026)));
        const QList<QLabel *> headings = screen->findChildren<QLabel *>(QStringLiteral("sectionHeading"));
        QVERIFY(!headings.isEmpty());
        for (const QLabel *heading : headings)
            QCOMPARE(heading->textFormat(), Qt::PlainText);
        QCOMPARE(headings.first()->text(), QStringLiteral("<i>Lesson</i> <img src=/etc/passwd>"));
        auto *button = screen->findChild<QPushButton *>(QStringLiteral("soundButton"));
        QVERIFY(button);
        // The single ampersand is doubled, so QPushButton shows one "&" and binds no shortcut key.
        QVERIFY(QKeySequence::mnemonic(button->text()).isEmpty());
        QCOMPARE(button->text(), QStringLiteral("Salt && <b>Pepper</b>"));
    }

    // Each key that must open a focused story card.
    void storyCardsOpenWithEnterOrSpace_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("enter") << int(Qt::Key_Return);
        QTest::newRow("keypad enter") << int(Qt::Key_Enter);
        QTest::newRow("space") << int(Qt::Key_Space);
    }
    void storyCardsOpenWithEnterOrSpace()
    {
        QFETCH(int, key);
        open(R"("mini_stories":[{"title":"Story","lines":[{"speaker":"A","originalText":"a","translation":"b"}]}])");
        auto *card = w->shell->findChild<QAbstractButton *>(QStringLiteral("miniStoryCard"));
        QVERIFY(card);
        // StrongFocus lets the card take focus both by tabbing and by clicking.
        QCOMPARE(card->focusPolicy(), Qt::StrongFocus);
        // Keys go to the focused card, as they do for a user tabbing to it.
        card->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(card->hasFocus());
        // Qt::Key_Return and Qt::Key_Enter are different keys, and each one must open the story.
        QTest::keyClick(card, Qt::Key(key));
        QTRY_VERIFY(qobject_cast<MiniStoryScreen *>(w->shell->navigator().top()));
    }

    // Expected starts of the info message. An empty mp3 field still speaks. The mp3 row expects
    // "File not found" because no file is written at that path.
    void soundButtonsSpeakOrPlay_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<QString>("expected");
        QTest::newRow("speech") << QByteArray(R"({"button_name":"Hi","tts":"привет"})")
                                << QStringLiteral("Speaking \"привет\" in language: ru");
        QTest::newRow("empty mp3 speaks") << QByteArray(R"({"button_name":"Hi","tts":"да","mp3":""})")
                                          << QStringLiteral("Speaking \"да\" in language: ru");
        QTest::newRow("mp3 plays") << QByteArray(R"({"button_name":"Hi","tts":"да","mp3":"en/audio/x.mp3"})")
                                   << QStringLiteral("File not found: ");
    }
    void soundButtonsSpeakOrPlay()
    {
        QFETCH(QByteArray, button);
        QFETCH(QString, expected);
        LessonDetailsScreen *screen = open(R"("button_list":[)" + button + "]");
        // A real audio service is placed in the context for the click, then removed, so the
        // context never keeps a pointer to this local after it is destroyed.
        AudioPlayerService audio(*w->localization);
        w->context->audio = &audio;
        // ignoreMessage both hides the info message and requires it: the test fails if it never
        // comes. The escape makes the text literal, and "^" anchors it at the start, so any path
        // may follow in the mp3 row.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(expected)));
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("soundButton")), Qt::LeftButton);
        w->context->audio = nullptr;
    }
};

// Creates the QApplication the widgets need and runs every private slot as a test, calling init
// before and cleanup after each one.
QTEST_MAIN(TestLessonDetails)
#include "tst_lesson_details.moc"
