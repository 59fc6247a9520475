// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange_server_process.h"
#include "models/exercise_kind.h"
#include "providers/exam_provider.h"
#include "screens/about_screen.h"
#include "screens/all_flashcards_screen.h"
#include "screens/all_mini_stories_screen.h"
#include "screens/all_tables_screen.h"
#include "screens/dictionary_screen.h"
#include "screens/editor/delete_lesson_dialog.h"
#include "screens/editor/exercise_details_editor_screen.h"
#include "screens/editor/lesson_buttons_editor_screen.h"
#include "screens/editor/lesson_editor_screen.h"
#include "screens/editor/lesson_exercises_editor_screen.h"
#include "screens/editor/lesson_flashcards_editor_screen.h"
#include "screens/editor/lesson_list_editor_screen.h"
#include "screens/editor/lesson_mini_stories_editor_screen.h"
#include "screens/editor/lesson_tables_editor_screen.h"
#include "screens/editor/mini_story_details_editor_screen.h"
#include "screens/editor/mini_story_line_editor_screen.h"
#include "screens/editor/question_details_editor_screen.h"
#include "screens/editor/share_lesson_dialog.h"
#include "screens/editor/table_details_editor_screen.h"
#include "screens/editor/ui_strings_editor_screen.h"
#include "screens/error_dialog.h"
#include "screens/exam_result_screen.h"
#include "screens/exercise_screen.h"
#include "screens/exercises/typed_answer_exercise.h"
#include "screens/flashcard_screen.h"
#include "screens/get_lessons_screen.h"
#include "screens/lesson_details_screen.h"
#include "screens/lesson_list_model.h"
#include "screens/lesson_list_screen.h"
#include "screens/mini_story_screen.h"
#include "screens/pending_results_dialog.h"
#include "screens/settings_screen.h"
#include "screens/statistics_screen.h"
#include "screens/table_details_screen.h"
#include "screens/table_exercise_setup_screen.h"
#include "screens/table_list_screen.h"
#include "services/dictionary_service.h"
#include "services/exam_result_queue.h"
#include "services/exchange_client.h"
#include "services/password_service.h"
#include "services/review_store.h"
#include "utils/contrast.h"
#include "utils/timer_source.h"
#include "widgets/drawer.h"
#include "widgets/editor_list.h"
#include "widgets/exercise_squares.h"
#include "widgets/overlay.h"
#include "world_fixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSet>
#include <QStandardPaths>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <map>

// Every screen and dialog as a screen reader and a keyboard meet it, in both
// themes: each control it can reach says what it is and what it is called,
// the text of painted items reaches the reader, and Tab visits every control.
namespace {

// One program world with a small lesson set that has something of every kind,
// the exam session in virtual time, and our exchange server on loopback.
struct Walk
{
    // The fixture world. The constructor wires every service below into its context before any
    // screen is built.
    UiWorld w;
    // Virtual time: timers fire only when a case calls advance(), so timed steps never wait on the
    // wall clock.
    ManualTimerSource timers;
    // The exam session runs on the manual timers above, so its countdown moves only with
    // advance().
    ExamProvider exam{timers};
    // The context holds only raw pointers to these four services. Members are destroyed in reverse
    // order, so these go before the timers, the exam session and the world.
    std::unique_ptr<ExchangeClient> exchange;
    std::unique_ptr<DictionaryService> dictionary;
    std::unique_ptr<ExamResultQueue> results;
    std::unique_ptr<ReviewStore> review;
    // A plain screen pushed under the one being walked. Dialogs opened outside any screen use it
    // as their parent, and it keeps the navigator from emptying.
    Screen *base = nullptr;

    // The exchange client and the dictionary service both talk to the same loopback server.
    explicit Walk(const QUrl &server)
    {
        w.context->timers = &timers;
        w.context->exam = &exam;
        exchange = std::make_unique<ExchangeClient>(server);
        w.context->exchange = exchange.get();
        // Keeps lesson sets inside the fixture's own directory rather than any user folder.
        w.context->lessonSetsFolder = w.dir.filePath(QStringLiteral("lessonsets"));
        dictionary = std::make_unique<DictionaryService>(server);
        results = std::make_unique<ExamResultQueue>(w.storage, nullptr);
        w.context->examResults = results.get();
        // Uses the same database file as the world's storage, with the system clock. init() runs
        // before the store is handed to the context.
        review = std::make_unique<ReviewStore>(w.storage.databasePath(), ReviewClock::system());
        review->init();
        w.context->review = review.get();
    }

    // A history to show: the fill-in question answered wrong, then right, and
    // the match pairs answered wrong.
    void answerForReview()
    {
        // The set identity comes from the custom base path, so these keys match the set that
        // openScreen loads.
        const QString set = ReviewItemKey::lessonSetIdentity(w.localization->customBasePath());
        const QString lessonId = QStringLiteral("l1");
        // Exercise index 0 is the fill-in exercise of l1, keyed by its question text. Four answers
        // are recorded in all, which is the count the statistics case expects in "4 answers in the
        // last 30 days".
        review->recordAnswer({set, lessonId, 0, QStringLiteral("Ya ___ kot"), QString()}, false, 4000);
        review->recordAnswer({set, lessonId, 0, QStringLiteral("Ya ___ kot"), QString()}, true, 3000);
        // Index 4 is the match exercise. Its pairs are keyed by their left item with an empty
        // question text, and both are recorded as wrong.
        review->recordAnswer({set, lessonId, 4, QString(), QStringLiteral("dog")}, false, 5000);
        review->recordAnswer({set, lessonId, 4, QString(), QStringLiteral("cat")}, false, 5000);
    }

    // A lesson with its content, as the screen that leads to a deeper one
    // has read it (the list holds outlines of a custom set).
    LessonPtr lesson(const QString &id) const
    {
        // A linear scan over the outlines. loadContent fills in the matching lesson, and that same
        // pointer is returned. An unknown id yields a null pointer, which openScreen reports.
        for (const LessonPtr &l : w.localization->lessons()) {
            if (l->lessonId == id) {
                w.localization->loadContent(l);
                return l;
            }
        }
        return {};
    }
    // Returns the screen with its own type, so a case can call members of that type after pushing
    // it.
    template <typename S>
    S *push(S *screen)
    {
        w.shell->navigator().push(screen);
        return screen;
    }
    // The index follows kLesson's exercise order: 0 fill, 1 hearing, 2 options, 3 rearrange, 4
    // match.
    ExerciseScreen *exercise(int index)
    {
        const LessonPtr l = lesson(QStringLiteral("l1"));
        return push(makeExerciseScreen(*w.context, l, &l->exercises[index]));
    }
    // Waits for the dialog that the step just taken has opened.
    Dialog *dialog() { return w.waitForDialog(); }
};

// UI strings for the set. Several painted checks below look for these texts, such as "Drop here"
// in the empty match slot.
const QByteArray kUi = R"({"teaching":"ru","check_button":"Check","check_answer_button":"Check answer",)"
                       R"("next_question_button":"Next","feedback_correct":"Correct!","start_button":"Start",)"
                       R"("exam_results_passed":"Passed","exam_results_failed":"Failed",)"
                       R"("available_words_title":"Words","drag_item_here_label":"Drop here",)"
                       R"("student_name_input_label":"Your name","select_exercise_options":"Drill"})";

// One lesson with at least one item of every kind: tables, a table collection, a card, a story, a
// button and five exercise types. The painted checks quote its texts, for example "vidish" from
// the second table row and "sobaka" from the right match items.
const QByteArray kLesson =
    R"({"lesson_id":"l1","lesson_name":"Greetings at home","sort_order":1,"icon_name":"home",)"
    R"("short_description":"Saying hello","main_content_html":"<p>Intro text</p>",)"
    R"("tables":[{"title":"Verb forms","columns":["Person","Form"],"data":[["ya","vizhu"],["ty","vidish"]]}],)"
    R"("table_collection":[{"title":"Noun forms","columns":["Case","Form"],"data":[["nom","kot"]]}],)"
    R"("flash_cards":[{"front":"Front of card","back":"Back of card"}],)"
    R"("mini_stories":[{"title":"At the door","lines":[{"speaker":"Kate","originalText":"Good morning to you",)"
    R"("translation":"Dobroe utro"}]}],)"
    R"("button_list":[{"button_name":"Say hello","tts":"privet"}],)"
    R"("exercises":[)"
    R"({"title":"Fill the gap","type":"fill","questions":[{"question":"Ya ___ kot","hidden_answer":"vizhu"}]},)"
    R"({"title":"Listen well","type":"hearing","questions":[{"question":"hear","hidden_answer":"privet"}]},)"
    R"({"title":"Pick one","type":"options","questions":[{"question":"Which?","choices":["Alpha","Beta"],)"
    R"("hidden_answer":"Alpha"}]},)"
    R"({"title":"Build it","type":"rearrange","questions":[{"question":"I see","text_to_scramble":"ya vizhu"}]},)"
    R"({"title":"Pairs","type":"match","questions":[{"question":"","left_items":["dog","cat"],)"
    R"("right_items":["sobaka","koshka"]}]}]})";

// Marked as an exam, so opening it from the lesson list raises the exam prompt instead of a lesson
// page.
const QByteArray kExam = R"({"lesson_id":"x1","lesson_name":"Final test","sort_order":2,"is_exam":true,)"
                         R"("exercises":[{"title":"Exam gap","type":"fill","questions":[{"question":"q",)"
                         R"("hidden_answer":"a"}]}]})";

// A screen as the learner or author opens it; returns what to inspect (the
// screen, or the dialog it opened).
using Opener = std::function<QWidget *(Walk &)>;

// Text that only a painted item shows, and the class (or "#objectName") of
// the widget that paints it: its accessible subtree must carry the text.
struct Painted
{
    // Either a class name, matched with inherits() so subclasses count too, or "#" followed by an
    // object name.
    QString widget;
    // Looked for as a substring of all the accessible texts gathered from the matching widgets.
    QString text;
};

// The opener, plus the painted texts to check. The list is empty unless the entry gives one.
struct ScreenCase
{
    Opener open;
    QList<Painted> painted = {};
};

// Waiting for the locales lets the screen finish loading. A timeout only warns, so the checks that
// follow still run and report what is missing.
QWidget *openLessonListEditor(Walk &k)
{
    auto *screen = k.push(new LessonListEditorScreen(*k.w.context));
    if (!QTest::qWaitFor([screen] { return !screen->installedLocales().isEmpty(); }))
        qWarning("the editor did not list its locales");
    return screen;
}

// Finds the button by object name and clicks it. If the button is absent it returns null, and the
// test then fails on "the screen did not open".
QWidget *clickAndWaitForDialog(Walk &k, QWidget *screen, const char *buttonName)
{
    auto *button = screen->findChild<QAbstractButton *>(QLatin1String(buttonName));
    if (!button) {
        qWarning("no button %s", buttonName);
        return nullptr;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    return k.dialog();
}

// Adding a screen to the walk is one entry here.
const std::map<QString, ScreenCase> &screens()
{
    // Built once on first use. std::map keeps the names sorted, so the data rows of everyScreen
    // come in alphabetical order.
    static const std::map<QString, ScreenCase> table = {
        {QStringLiteral("lesson list"),
         {[](Walk &k) -> QWidget * {
              auto *screen = k.push(new LessonListScreen(*k.w.context));
              // Two rows are expected, one for each of the lessons l1 and x1 written by
              // openScreen.
              if (!QTest::qWaitFor([screen] { return screen->model()->rowCount() == 2; }))
                  qWarning("the lesson list stayed empty");
              return screen;
          },
          {{QStringLiteral("QAbstractItemView"), QStringLiteral("Greetings at home")},
           {QStringLiteral("QAbstractItemView"), QStringLiteral("Saying hello")}}}},
        {QStringLiteral("side menu"),
         {[](Walk &k) -> QWidget * {
             auto *list = k.push(new LessonListScreen(*k.w.context));
             list->openDrawer();
             // The drawer belongs to the shell rather than the screen, so the drawer itself is
             // returned as the root to inspect.
             return &k.w.shell->drawer();
         }}},
        {QStringLiteral("exam prompt"),
         {[](Walk &k) -> QWidget * {
             auto *list = k.push(new LessonListScreen(*k.w.context));
             // x1 is the exam lesson, so this opens the name prompt dialog rather than pushing a
             // screen.
             list->_navigateToLesson(k.lesson(QStringLiteral("x1")));
             return k.dialog();
         }}},
        {QStringLiteral("lesson page"),
         {[](Walk &k) -> QWidget * {
              return k.push(new LessonDetailsScreen(*k.w.context, k.lesson(QStringLiteral("l1"))));
          },
          {{QStringLiteral("ExerciseSquares"), QStringLiteral("Pick one")},
           {QStringLiteral("ExerciseSquares"), QStringLiteral("Build it")},
           {QStringLiteral("TableView"), QStringLiteral("vidish")}}}},
        {QStringLiteral("fill-in exercise"), {[](Walk &k) -> QWidget * { return k.exercise(0); }}},
        {QStringLiteral("hearing exercise"), {[](Walk &k) -> QWidget * { return k.exercise(1); }}},
        {QStringLiteral("multiple choice exercise"),
         {[](Walk &k) -> QWidget * { return k.exercise(2); },
          {{QStringLiteral("QAbstractButton"), QStringLiteral("Alpha")}}}},
        {QStringLiteral("rearrange exercise"),
         {[](Walk &k) -> QWidget * { return k.exercise(3); },
          {{QStringLiteral("QAbstractButton"), QStringLiteral("vizhu")}}}},
        {QStringLiteral("match exercise"),
         {[](Walk &k) -> QWidget * { return k.exercise(4); },
          {{QStringLiteral("QAbstractButton"), QStringLiteral("sobaka")},
           {QStringLiteral("#matchSlot"), QStringLiteral("dog")},
           {QStringLiteral("#matchSlot"), QStringLiteral("Drop here")}}}},
        {QStringLiteral("exercise summary"),
         {[](Walk &k) -> QWidget * {
             // The fill-in exercise should be a typed-answer screen. A null return fails the test
             // as a screen that did not open.
             auto *screen = qobject_cast<TypedAnswerScreen *>(k.exercise(0));
             if (!screen)
                 return nullptr;
             // Keystrokes sent before the field has focus would be lost, so the case waits for the
             // focus first.
             if (!QTest::qWaitFor([screen] { return screen->answerField() && screen->answerField()->hasFocus(); }))
                 return nullptr;
             QTest::keyClicks(screen->answerField(), "wrong");
             QTest::keyClick(screen->answerField(), Qt::Key_Return);
             // A wrong answer is submitted, then the manual timers are moved 5000 on, so the steps
             // that lead to the summary run without real waiting.
             k.timers.advance(5000);
             if (!QTest::qWaitFor([screen] { return screen->summary() != nullptr; }))
                 return nullptr;
             return screen;
         }}},
        {QStringLiteral("exam results"),
         {[](Walk &k) -> QWidget * {
             return k.push(new ExamResultScreen(
                 *k.w.context, ExamResult{k.lesson(QStringLiteral("x1")), 0, 125, {QStringLiteral("q: a")},
                                          QStringLiteral("Ann")}));
         }}},
        {QStringLiteral("table list"),
         {[](Walk &k) -> QWidget * {
              const LessonPtr l = k.lesson(QStringLiteral("l1"));
              // Dereferences the lesson's table collection, which kLesson provides with one "Noun
              // forms" table.
              return k.push(new TableListScreen(*k.w.context, *l->tableCollection, l));
          },
          {{QStringLiteral("QAbstractItemView"), QStringLiteral("Noun forms")}}}},
        {QStringLiteral("all tables"),
         {[](Walk &k) -> QWidget * { return k.push(new AllTablesScreen(*k.w.context)); },
          {{QStringLiteral("QAbstractItemView"), QStringLiteral("Noun forms")}}}},
        {QStringLiteral("table details"),
         {[](Walk &k) -> QWidget * {
              const LessonPtr l = k.lesson(QStringLiteral("l1"));
              // Shows table 0, "Verb forms", whose second row holds "vidish".
              return k.push(new TableDetailsScreen(*k.w.context, *l->tables, 0, l));
          },
          {{QStringLiteral("TableView"), QStringLiteral("vidish")}}}},
        {QStringLiteral("table drill setup"),
         {[](Walk &k) -> QWidget * {
             const LessonPtr l = k.lesson(QStringLiteral("l1"));
             return k.push(new TableExerciseSetupScreen(*k.w.context, l->tables->first(), l));
         }}},
        {QStringLiteral("flash cards"),
         {[](Walk &k) -> QWidget * {
              // The card starts on its front, which is the text the painted check expects.
              return k.push(new FlashcardScreen(*k.w.context, *k.lesson(QStringLiteral("l1"))->flashCards));
          },
          {{QStringLiteral("FlashcardScreen"), QStringLiteral("Front of card")}}}},
        {QStringLiteral("all flash cards"),
         {[](Walk &k) -> QWidget * { return k.push(new AllFlashcardsScreen(*k.w.context)); }}},
        {QStringLiteral("mini story"),
         {[](Walk &k) -> QWidget * {
              return k.push(new MiniStoryScreen(*k.w.context, k.lesson(QStringLiteral("l1"))->miniStories->first()));
          },
          {{QStringLiteral("ChatBubble"), QStringLiteral("Good morning to you")}}}},
        {QStringLiteral("all mini stories"),
         {[](Walk &k) -> QWidget * { return k.push(new AllMiniStoriesScreen(*k.w.context)); },
          {{QStringLiteral("#miniStoryEntry"), QStringLiteral("At the door")}}}},
        {QStringLiteral("dictionary"),
         {[](Walk &k) -> QWidget * {
             // No parent screen is given, and the dictionary service talks to the loopback server.
             return k.push(new DictionaryScreen(*k.w.context, nullptr, k.dictionary.get()));
         }}},
        {QStringLiteral("catalogue"),
         {[](Walk &k) -> QWidget * {
              auto *screen = k.push(new GetLessonsScreen(*k.w.context));
              auto shown = [screen] {
                  const QList<QWidget *> cards = screen->findChildren<QWidget *>("lessonCard");
                  return std::any_of(cards.begin(), cards.end(), [](QWidget *c) { return c->isVisible(); });
              };
              // The sets come from the seeded server over the network, so this waits up to 30000
              // ms instead of qWaitFor's default of 5000.
              if (!QTest::qWaitFor(shown, 30000))
                  qWarning("the catalogue showed no sets");
              return screen;
          },
          {{QStringLiteral("#lessonCard"), QStringLiteral("Английский для начинающих")}}}},
        {QStringLiteral("statistics"),
         {[](Walk &k) -> QWidget * {
              // The answers are recorded before the screen is built, so its figures include all
              // four.
              k.answerForReview();
              auto *screen = k.push(new StatisticsScreen(*k.w.context));
              // The figures are read once the screen is shown.
              if (!QTest::qWaitFor([screen] {
                      const QList<QWidget *> charts = screen->findChildren<QWidget *>();
                      return std::any_of(charts.begin(), charts.end(),
                                         [](QWidget *c) { return c->inherits("BarChart") && c->isVisible(); });
                  }))
                  qWarning("the statistics showed no chart");
              return screen;
          },
          {{QStringLiteral("BarChart"), QStringLiteral("4 answers in the last 30 days")}}}},
        {QStringLiteral("review session"),
         {[](Walk &k) -> QWidget * {
              k.answerForReview();
              auto *list = k.push(new LessonListScreen(*k.w.context));
              // The mistakes button shows only once there are wrong answers to practise. Its
              // visibility is awaited before the click.
              if (!QTest::qWaitFor([list] { return list->mistakesButton()->isVisible(); }))
                  qWarning("no mistakes to practise");
              QTest::mouseClick(list->mistakesButton(), Qt::LeftButton);
              // The click pushes the review screen, so the case inspects whatever is now on top of
              // the navigator. The match pairs answered wrong should bring back "sobaka".
              return k.w.shell->navigator().top();
          },
          {{QStringLiteral("QAbstractButton"), QStringLiteral("sobaka")}}}},
        {QStringLiteral("settings"), {[](Walk &k) -> QWidget * { return k.push(new SettingsScreen(*k.w.context)); }}},
        {QStringLiteral("about"), {[](Walk &k) -> QWidget * { return k.push(new AboutScreen(*k.w.context)); }}},
        {QStringLiteral("pending results dialog"),
         {[](Walk &k) -> QWidget * {
             // Puts one result in the queue, so the dialog has an entry to list.
             k.results->submit(ExchangeClient::examResultJson(
                 {QStringLiteral("Ann"), QStringLiteral("Final test"), 1, 2, 3, {}, {}}));
             showPendingExamResults(*k.w.context, k.base);
             return k.dialog();
         }}},
        {QStringLiteral("unlock prompt"),
         {[](Walk &k) -> QWidget * {
             // openScreen writes an unlock password into ui.json for this case only. That is what
             // makes the settings screen offer the unlock entry.
             auto *screen = k.push(new SettingsScreen(*k.w.context));
             return clickAndWaitForDialog(k, screen, "unlockEntry");
         }}},
        {QStringLiteral("editor: set list"), {openLessonListEditor}},
        {QStringLiteral("editor: checker report"),
         {[](Walk &k) -> QWidget * {
             // The static_cast holds because openLessonListEditor always returns the lesson list
             // editor screen that it pushed.
             auto *screen = static_cast<LessonListEditorScreen *>(openLessonListEditor(k));
             screen->checkLessonSet();
             return k.dialog();
         }}},
        {QStringLiteral("editor: shared sets"),
         {[](Walk &k) -> QWidget * {
             auto *screen = static_cast<LessonListEditorScreen *>(openLessonListEditor(k));
             screen->showSharedLessonSets();
             return k.dialog();
         }}},
        {QStringLiteral("editor: delete lesson"),
         {[](Walk &k) -> QWidget * {
             auto *screen = static_cast<LessonListEditorScreen *>(openLessonListEditor(k));
             screen->_confirmAndDeleteLesson(k.lesson(QStringLiteral("l1")));
             return k.dialog();
         }}},
        {QStringLiteral("editor: legal text"),
         {[](Walk &k) -> QWidget * {
             ShareLessonDialog::_showUrlContentDialog(*k.w.context, k.base, QStringLiteral("privacy.txt"));
             return k.dialog();
         }}},
        {QStringLiteral("catalogue: other language"),
         {[](Walk &k) -> QWidget * {
             auto *screen = k.push(new GetLessonsScreen(*k.w.context));
             screen->_showOtherLanguageDialog();
             return k.dialog();
         }}},
        {QStringLiteral("loading errors"),
         {[](Walk &k) -> QWidget * {
             // Logs one error, so the dialog has a line to show.
             k.w.errorLog.logError(QStringLiteral("a lesson could not be read"));
             showLoadingErrorsDialog(*k.w.context, k.base, k.base);
             return k.dialog();
         }}},
        {QStringLiteral("editor: share dialog"),
         {[](Walk &k) -> QWidget * {
             ShareLessonDialog::open(*k.w.context, k.base, QStringLiteral("en"));
             return k.dialog();
         }}},
        {QStringLiteral("editor: delete shared set dialog"),
         {[](Walk &k) -> QWidget * {
             DeleteLessonDialog::open(*k.w.context, k.base);
             return k.dialog();
         }}},
        {QStringLiteral("editor: lesson"),
         {[](Walk &k) -> QWidget * {
             return k.push(new LessonEditorScreen(*k.w.context, k.lesson(QStringLiteral("l1")), QStringLiteral("en")));
         }}},
        {QStringLiteral("editor: exercises"),
         {[](Walk &k) -> QWidget * {
             return k.push(
                 new LessonExercisesEditorScreen(*k.w.context, k.lesson(QStringLiteral("l1")), QStringLiteral("en")));
         }}},
        {QStringLiteral("editor: add exercise dialog"),
         {[](Walk &k) -> QWidget * {
             auto *screen = k.push(
                 new LessonExercisesEditorScreen(*k.w.context, k.lesson(QStringLiteral("l1")), QStringLiteral("en")));
             return clickAndWaitForDialog(k, screen, "addButton");
         }}},
        {QStringLiteral("editor: exercise"),
         {[](Walk &k) -> QWidget * {
             const LessonPtr l = k.lesson(QStringLiteral("l1"));
             // Exercise 2 is the options exercise. It matches the Options type that the next case
             // passes for the same question.
             return k.push(new ExerciseDetailsEditorScreen(*k.w.context, l, QStringLiteral("en"), l->exercises[2]));
         }}},
        {QStringLiteral("editor: choice question"),
         {[](Walk &k) -> QWidget * {
             const LessonPtr l = k.lesson(QStringLiteral("l1"));
             return k.push(new QuestionDetailsEditorScreen(*k.w.context, l->exercises[2].questions[0],
                                                           ExerciseType::Options, QStringLiteral("en")));
         }}},
        {QStringLiteral("editor: match question"),
         {[](Walk &k) -> QWidget * {
             const LessonPtr l = k.lesson(QStringLiteral("l1"));
             // Exercise 4 is the match exercise, with the left and right items that the editor
             // shows.
             return k.push(new QuestionDetailsEditorScreen(*k.w.context, l->exercises[4].questions[0],
                                                           ExerciseType::Match, QStringLiteral("en")));
         }}},
        {QStringLiteral("editor: tables"),
         {[](Walk &k) -> QWidget * {
             return k.push(
                 new LessonTablesEditorScreen(*k.w.context, k.lesson(QStringLiteral("l1")), QStringLiteral("en")));
         }}},
        {QStringLiteral("editor: table"),
         {[](Walk &k) -> QWidget * {
             const LessonPtr l = k.lesson(QStringLiteral("l1"));
             return k.push(new TableDetailsEditorScreen(*k.w.context, l, QStringLiteral("en"), l->tables->first(),
                                                        false, false));
         }}},
        {QStringLiteral("editor: flash cards"),
         {[](Walk &k) -> QWidget * {
             return k.push(
                 new LessonFlashcardsEditorScreen(*k.w.context, k.lesson(QStringLiteral("l1")), QStringLiteral("en")));
         }}},
        {QStringLiteral("editor: flash card dialog"),
         {[](Walk &k) -> QWidget * {
             auto *screen = k.push(
                 new LessonFlashcardsEditorScreen(*k.w.context, k.lesson(QStringLiteral("l1")), QStringLiteral("en")));
             return clickAndWaitForDialog(k, screen, "addButton");
         }}},
        {QStringLiteral("editor: mini stories"),
         {[](Walk &k) -> QWidget * {
             return k.push(
                 new LessonMiniStoriesEditorScreen(*k.w.context, k.lesson(QStringLiteral("l1")), QStringLiteral("en")));
         }}},
        {QStringLiteral("editor: mini story"),
         {[](Walk &k) -> QWidget * {
             const LessonPtr l = k.lesson(QStringLiteral("l1"));
             return k.push(new MiniStoryDetailsEditorScreen(*k.w.context, l, QStringLiteral("en"),
                                                            l->miniStories->first(), 0));
         }}},
        {QStringLiteral("editor: story line"),
         {[](Walk &k) -> QWidget * {
             const LessonPtr l = k.lesson(QStringLiteral("l1"));
             // The story's only line, spoken by the first speaker of "At the door".
             return k.push(new MiniStoryLineEditorScreen(*k.w.context, l->miniStories->first().lines.first()));
         }}},
        {QStringLiteral("editor: buttons"),
         {[](Walk &k) -> QWidget * {
             return k.push(
                 new LessonButtonsEditorScreen(*k.w.context, k.lesson(QStringLiteral("l1")), QStringLiteral("en")));
         }}},
        {QStringLiteral("editor: button dialog"),
         {[](Walk &k) -> QWidget * {
             auto *screen = k.push(
                 new LessonButtonsEditorScreen(*k.w.context, k.lesson(QStringLiteral("l1")), QStringLiteral("en")));
             return clickAndWaitForDialog(k, screen, "addButton");
         }}},
        {QStringLiteral("editor: UI strings"),
         {[](Walk &k) -> QWidget * { return k.push(new UiEditorScreen(*k.w.context, QStringLiteral("en"))); }}},
    };
    return table;
}

// Where a failure points: the widget's class and object name, and its
// nearest named ancestor.
QString describe(const QWidget *widget)
{
    // Builds text such as 'QPushButton "addButton" in Dialog "share"': the class, the object name
    // if set, and only the first named ancestor.
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QStringLiteral(" \"%1\"").arg(widget->objectName());
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
        if (!up->objectName().isEmpty()) {
            text += QStringLiteral(" in %1 \"%2\"").arg(QString::fromLatin1(up->metaObject()->className()),
                                                        up->objectName());
            break;
        }
    return text;
}

bool matches(const QWidget *widget, const QString &selector)
{
    // "#matchSlot" compares the object name. Anything else is taken as a class name, so
    // "QAbstractButton" matches every kind of button.
    if (selector.startsWith(QLatin1Char('#')))
        return widget->objectName() == selector.mid(1);
    return widget->inherits(selector.toLatin1().constData());
}

// The controls of `root` a keyboard user can reach: shown, enabled, taking
// focus by Tab (a widget that hands its focus on is represented by its proxy).
// A reader meets the disabled ones too.
enum class Disabled { Left, Included };
// Keeps a widget only if it is shown, enabled (or disabled ones are asked for), takes Tab focus,
// has no focus proxy, lives in root's window and has a non-empty size. The window test leaves out
// popups and other top-level windows. A widget with a proxy is left out because the proxy is
// counted in its place.
QList<QWidget *> reachableControls(QWidget *root, Disabled disabled = Disabled::Left)
{
    QList<QWidget *> out;
    // findChildren searches the whole subtree but never returns root itself.
    const QList<QWidget *> all = root->findChildren<QWidget *>();
    for (QWidget *widget : all)
        if (widget->isVisible() && (widget->isEnabled() || disabled == Disabled::Included)
            && (widget->focusPolicy() & Qt::TabFocus)
            && !widget->focusProxy() && widget->window() == root->window() && !widget->size().isEmpty())
            out << widget;
    return out;
}

// The text of `widget` against its fill, as drawn in its window: the fill is
// the commonest colour, the text the colour that stands out most from it.
// Its outer 4 pixels (border, outline, rounded corners) are left out.
double drawnContrast(QWidget *widget)
{
    QWidget *window = widget->window();
    // The widget's rectangle is mapped into window coordinates and grabbed from the window, so the
    // backgrounds that parents paint behind it are included. A 100x40 widget gives a 92x32 shot.
    const QRect inner = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).adjusted(4, 4, -4, -4);
    const QImage shot = window->grab(inner).toImage();
    // A count of each exact pixel colour in the shot.
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++counts[shot.pixel(x, y)];
    // The fill is the most frequent colour. On a tie, whichever the hash yields first wins.
    QRgb fill = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            fill = it.key();
        }
    // Starts at 1, the ratio of any colour to itself, so a single-colour shot scores 1 and fails
    // every minimum above it.
    double strongest = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        strongest = std::max(strongest, contrast::ratio(QColor(it.key()), QColor(fill)));
    return strongest;
}

// Gathers the texts of a whole accessible subtree. The depth limit stops the descent past 12
// levels below the widget.
void collectTexts(QAccessibleInterface *iface, QStringList &texts, int depth = 0)
{
    if (!iface || depth > 12)
        return;
    // Name, description and value are all gathered, since a painted item may expose its text
    // through any of them. Empty texts are skipped.
    for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
        if (const QString t = iface->text(kind); !t.isEmpty())
            texts << t;
    for (int i = 0; i < iface->childCount(); ++i)
        collectTexts(iface->child(i), texts, depth + 1);
}

} // namespace

// Each data row builds a fresh world through openScreen, and cleanup discards it. The exchange
// server lives for the whole run.
class TestAccessibility : public QObject
{
    Q_OBJECT

    std::unique_ptr<ExchangeServerProcess> m_server;
    // Kept as a member so a test can reach the world after openScreen returns, and so cleanup can
    // release it after each row.
    std::unique_ptr<Walk> m_walk;

    QWidget *openScreen(const QString &name, bool dark)
    {
        // A new world for every row, so no screen, answer or theme carries over from the row
        // before.
        m_walk = std::make_unique<Walk>(m_server->baseUrl());
        Walk &k = *m_walk;
        // The theme is applied before any file is written or screen is built, so every widget
        // starts out with its colours.
        k.w.theme.apply(dark);
        k.w.writeSetFile(QStringLiteral("en/ui.json"), kUi);
        k.w.writeSetFile(QStringLiteral("en/l1.json"), kLesson);
        k.w.writeSetFile(QStringLiteral("en/x1.json"), kExam);
        if (name == QLatin1String("unlock prompt")) {
            const QString salt = PasswordService::generateSalt();
            QByteArray ui = kUi;
            // Removes kUi's closing brace, appends the salt and hash keys, then closes the object
            // again. The salt is new on each run, and the hash comes from the same password
            // service that checks it.
            ui.chop(1);
            ui += ",\"unlock_password_salt\":\"" + salt.toUtf8() + "\",\"unlock_password_hash\":\""
                + PasswordService::hashPassword(QStringLiteral("secret"), salt).toUtf8() + "\"}";
            k.w.writeSetFile(QStringLiteral("en/ui.json"), ui);
        }
        // Reads the files just written. For the l1 check below, this must come before any case
        // opens a screen.
        k.w.loadSet();
        // This only warns. A missing lesson then shows up as a failure in the case that needs it.
        if (!k.lesson(QStringLiteral("l1")) || !k.lesson(QStringLiteral("x1")))
            qWarning() << "fixture set not loaded:" << k.w.errorLog.content();
        // The screen under the one walked: the navigator never pops its last.
        k.base = k.push(new Screen);
        // The world is shown before the case opens its screen, so the visibility checks see
        // widgets that are actually on screen.
        k.w.show();
        // std::map::at throws for an unknown name. The data rows take their names from this same
        // table.
        return screens().at(name).open(k);
    }

private slots:
    void initTestCase()
    {
        // Points the standard locations at test folders, so a run leaves the user's own settings
        // and data alone.
        QStandardPaths::setTestModeEnabled(true);
        // The server is seeded from the sample folder. If it fails to start, the whole test case
        // stops with the server's error.
        m_server = std::make_unique<ExchangeServerProcess>(
            QStringList{QStringLiteral("--seed"), QStringLiteral(WORDMERE_SOURCE_DIR "/samples/exchange")});
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    }
    void cleanup() { m_walk.reset(); }
    void cleanupTestCase() { m_server.reset(); }

    void everyScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("dark");
        // Two rows for each screen, such as "about, light" and "about, dark".
        for (const auto &[name, _] : screens())
            for (const bool dark : {false, true})
                QTest::newRow(qPrintable(name + (dark ? QStringLiteral(", dark") : QStringLiteral(", light"))))
                    << name << dark;
    }

    // Each control a keyboard reaches has a role and a name; painted items
    // carry their text; Tab from the screen's first control visits them all.
    void everyScreen()
    {
        QFETCH(QString, screen);
        QFETCH(bool, dark);
        QWidget *root = openScreen(screen, dark);
        QVERIFY2(root, "the screen did not open");
        // QTRY waits up to five seconds for the screen to show and for at least one control to
        // become reachable.
        QTRY_VERIFY(root->isVisible());
        QTRY_VERIFY(!reachableControls(root).isEmpty());

        QStringList failures;
        // Only enabled controls take part in the Tab walk. The role and name checks also cover
        // disabled ones, since a reader meets those too.
        const QList<QWidget *> controls = reachableControls(root);
        for (QWidget *control : reachableControls(root, Disabled::Included)) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
            if (!iface) {
                failures << QStringLiteral("no accessible interface: ") + describe(control);
                continue;
            }
            // A scrolling area may report the Client role because the keyboard uses it to scroll.
            // Any other control must report a real role.
            const QAccessible::Role role = iface->role();
            // A bare pane says nothing of what it is; only a scrolling area
            // (the keyboard's way to scroll it) may be one.
            if (role == QAccessible::NoRole
                || (role == QAccessible::Client && !qobject_cast<QAbstractScrollArea *>(control)))
                failures << QStringLiteral("no role: ") + describe(control);
            // The name is trimmed, so a name made only of spaces counts as none.
            if (iface->text(QAccessible::Name).trimmed().isEmpty())
                failures << QStringLiteral("no name: ") + describe(control);
            // The items of a list speak their text.
            if (auto *view = qobject_cast<QAbstractItemView *>(control); view && view->model()) {
                // Scroll bars are accessible children of a view too, but they are not items, so
                // they need no name.
                for (int i = 0; i < iface->childCount(); ++i) {
                    QAccessibleInterface *item = iface->child(i);
                    if (item && item->role() != QAccessible::ScrollBar && item->text(QAccessible::Name).trimmed().isEmpty())
                        failures << QStringLiteral("unnamed item %1 of ").arg(i) + describe(control);
                }
            }
        }

        for (const Painted &painted : screens().at(screen).painted) {
            QStringList texts;
            bool found = false;
            // root is added because findChildren leaves it out, and some painted text is drawn by
            // root itself, as with FlashcardScreen.
            QList<QWidget *> candidates = root->findChildren<QWidget *>();
            candidates << root;
            // as_const keeps the range loop from detaching the list.
            for (QWidget *widget : std::as_const(candidates))
                if (widget->isVisible() && matches(widget, painted.widget)) {
                    found = true;
                    collectTexts(QAccessible::queryAccessibleInterface(widget), texts);
                }
            // A missing widget and a text not exposed are reported as separate failures. The texts
            // are joined with newlines and then searched.
            if (!found)
                failures << QStringLiteral("no %1 shown").arg(painted.widget);
            else if (!texts.join(QLatin1Char('\n')).contains(painted.text))
                failures << QStringLiteral("\"%1\" painted by %2 is not exposed").arg(painted.text, painted.widget);
        }

        // Tab visits every control; out of a dialog or the side menu it
        // never goes to the screen behind.
        const bool isDialog = qobject_cast<Overlay *>(root) != nullptr;
        QSet<QWidget *> visited;
        // value(0) gives null on an empty list, and then the Tab walk is skipped.
        QWidget *start = controls.value(0);
        if (start) {
            start->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), start);
            // At most 3n+10 presses, so 4 controls give 22. That is enough to cycle round, and the
            // loop still ends if focus gets stuck.
            for (int i = 0; i < 3 * controls.size() + 10; ++i) {
                QWidget *focused = QApplication::focusWidget();
                if (!focused)
                    break;
                visited.insert(focused);
                // The focused widget is recorded before this check, so a widget outside the dialog
                // still counts as visited when it is reported.
                if (isDialog && !root->isAncestorOf(focused)) {
                    failures << QStringLiteral("Tab left for the screen behind: ") + describe(focused);
                    break;
                }
                QTest::keyClick(focused, Qt::Key_Tab);
            }
            // The controls are listed again after the walk, so the check covers what is reachable
            // now.
            for (QWidget *control : reachableControls(root))
                if (!visited.contains(control))
                    failures << QStringLiteral("not reached by Tab: ") + describe(control);
        }
        // Every failure of the screen is reported at once, one per line under the screen's name.
        QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1:\n  ").arg(screen) + failures.join("\n  ")));
    }

    // Text the screens colour themselves, as drawn: small text 4.5:1, the
    // text of a disabled button 3:1.
    void drawnTextIsReadable_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {false, true}) {
            const QString theme = dark ? QStringLiteral(", dark") : QStringLiteral(", light");
            // The last slot: the first has the focus and its outline.
            QTest::newRow(qPrintable("\"Drop here\"" + theme))
                << QStringLiteral("match exercise") << QStringLiteral("matchSlot") << contrast::kText << dark;
            QTest::newRow(qPrintable("disabled check button" + theme))
                << QStringLiteral("match exercise") << QStringLiteral("checkButton") << contrast::kNonText << dark;
            QTest::newRow(qPrintable("exam warning" + theme))
                << QStringLiteral("exam prompt") << QStringLiteral("examText") << contrast::kText << dark;
        }
    }
    void drawnTextIsReadable()
    {
        QFETCH(QString, screen);
        QFETCH(QString, widget);
        QFETCH(double, minimum);
        QFETCH(bool, dark);
        QWidget *root = openScreen(screen, dark);
        QVERIFY(root);
        QList<QWidget *> found;
        // The search is assigned inside the retry, so the list is searched again on every attempt
        // until a visible last match appears.
        QTRY_VERIFY(!(found = root->findChildren<QWidget *>(widget)).isEmpty() && found.last()->isVisible());
        QWidget *target = found.last();
        // A focus outline would add colours to the shot, so the target must be unfocused.
        QVERIFY(!target->hasFocus());
        const double ratio = drawnContrast(target);
        // On failure the message gives the measured ratio to two decimals, such as "3.87:1".
        QVERIFY2(ratio >= minimum, qPrintable(QStringLiteral("%1:1").arg(ratio, 0, 'f', 2)));
    }

    // The main action of a screen, with the keyboard alone.
    void mainActionByKeyboard_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("dark");
        // Light theme only. The screen names double as the row names.
        for (const char *name : {"lesson list", "lesson page", "flash cards", "exam prompt"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
    }
    void mainActionByKeyboard()
    {
        QFETCH(QString, screen);
        QFETCH(bool, dark);
        QWidget *root = openScreen(screen, dark);
        QVERIFY(root);
        Walk &k = *m_walk;
        // The context's lesson screen factory is replaced, so opening a lesson pushes a
        // LessonDetailsScreen. The lambda captures k by reference and is valid until cleanup
        // resets the walk.
        k.w.context->makeLessonScreen = [&k](const LessonPtr &lesson, const std::optional<QString> &name) {
            return new LessonDetailsScreen(*k.w.context, lesson, name);
        };
        Navigator &nav = k.w.shell->navigator();
        // Gives focus as Tab would and waits for it. A timeout returns false, so the QVERIFY
        // fails.
        auto focusOn = [](QWidget *control) {
            control->setFocus(Qt::TabFocusReason);
            return QTest::qWaitFor([control] { return control->hasFocus(); });
        };
        if (screen == QLatin1String("lesson list")) {
            auto *list = root->findChild<QAbstractItemView *>(QStringLiteral("lessonList"));
            QVERIFY(list && focusOn(list));
            // Home moves to the first row, then Return opens it.
            QTest::keyClick(list, Qt::Key_Home);
            QTest::keyClick(list, Qt::Key_Return);
            QTRY_VERIFY(qobject_cast<LessonDetailsScreen *>(nav.top()));
        } else if (screen == QLatin1String("lesson page")) {
            auto *squares = root->findChild<ExerciseSquares *>();
            QVERIFY(squares);
            QWidget *first = nullptr;
            // Takes the first reachable control inside the squares, in findChildren order.
            for (QWidget *w : reachableControls(squares))
                if (!first)
                    first = w;
            QVERIFY(first && focusOn(first));
            QTest::keyClick(first, Qt::Key_Return);
            QTRY_VERIFY(qobject_cast<ExerciseScreen *>(nav.top()));
        } else if (screen == QLatin1String("flash cards")) {
            auto *card = root->findChild<QWidget *>(QStringLiteral("flashcard"));
            QVERIFY(card && focusOn(card));
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(card);
            QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Front of card"));
            // Space turns the card over, and the accessible name follows the side shown.
            QTest::keyClick(card, Qt::Key_Space);
            QTRY_COMPARE(iface->text(QAccessible::Name), QStringLiteral("Back of card"));
            // A reader's press turns it back, as Space does.
            QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QTRY_COMPARE(iface->text(QAccessible::Name), QStringLiteral("Front of card"));
        } else if (screen == QLatin1String("exam prompt")) {
            auto *field = root->findChild<QLineEdit *>(QStringLiteral("studentNameField"));
            QVERIFY(field);
            // The prompt puts focus in the name field by itself, and this waits for that to
            // happen.
            QTRY_VERIFY(field->hasFocus());
            QTest::keyClicks(field, "Ann");
            QTest::keyClick(field, Qt::Key_Return);
            // Return submits the name and should open the exam lesson's page.
            QTRY_VERIFY(qobject_cast<LessonDetailsScreen *>(nav.top()));
        } else {
            QFAIL("no main action for this screen");
        }
    }

    // The open list of a drop-down shows its highlighted entry readable:
    // opened and stepped through with the keyboard, as drawn.
    void dropDownHighlightIsReadable_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {false, true}) {
            const QString theme = dark ? QStringLiteral(", dark") : QStringLiteral(", light");
            QTest::newRow(qPrintable("catalogue language filter" + theme))
                << QStringLiteral("catalogue") << QStringLiteral("languageFilter") << dark;
            QTest::newRow(qPrintable("editor exercise kind" + theme))
                << QStringLiteral("editor: add exercise dialog") << QStringLiteral("exerciseTypeBox") << dark;
            QTest::newRow(qPrintable("settings language" + theme))
                << QStringLiteral("settings") << QStringLiteral("localeBox") << dark;
            QTest::newRow(qPrintable("editor language" + theme))
                << QStringLiteral("editor: set list") << QStringLiteral("editorLocaleBox") << dark;
        }
    }
    void dropDownHighlightIsReadable()
    {
        QFETCH(QString, screen);
        QFETCH(QString, box);
        QFETCH(bool, dark);
        QWidget *root = openScreen(screen, dark);
        QVERIFY(root);
        auto *combo = root->findChild<QComboBox *>(box);
        QVERIFY(combo);
        QTRY_VERIFY(combo->isVisible());
        combo->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(combo->hasFocus());
        // F4 opens a combo box's list, as a keyboard user would.
        QTest::keyClick(combo, Qt::Key_F4);
        QAbstractItemView *list = combo->view();
        QTRY_VERIFY(list->isVisible());
        // Down moves the highlight to an entry. The row under the highlight is then grabbed from
        // the viewport.
        QTest::keyClick(list, Qt::Key_Down);
        const QModelIndex current = list->currentIndex();
        QVERIFY(current.isValid());
        const QRect row = list->visualRect(current);
        QVERIFY(!row.isEmpty());
        const QImage shot = list->viewport()->grab(row).toImage();
        const ThemeColors &c = m_walk->w.theme.colors();
        // The entry's fill is the selection colour, and its text stands out.
        const QColor fill = shot.pixelColor(2, shot.height() / 2);
        // A ratio below 1.1 means the highlight is drawn in very nearly the theme's selection
        // colour.
        QVERIFY2(contrast::ratio(fill, c.selection) < 1.1,
                 qPrintable(QStringLiteral("fill %1, selection %2").arg(fill.name(), c.selection.name())));
        // Starts at 1, like drawnContrast, and keeps the best contrast any pixel of the row
        // reaches against the fill.
        double strongest = 1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                strongest = std::max(strongest, contrast::ratio(shot.pixelColor(x, y), fill));
        QVERIFY2(strongest >= contrast::kText, qPrintable(QString::number(strongest, 'f', 2)));
        // Escape closes the list, and the test waits for it to hide before the row ends and the
        // world is reset.
        QTest::keyClick(list, Qt::Key_Escape);
        QTRY_VERIFY(!list->isVisible());
    }
};

// Widgets need a QApplication. QTEST_MAIN creates one when the test is built with Qt Widgets.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
