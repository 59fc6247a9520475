// SPDX-License-Identifier: GPL-3.0-or-later
// wordmere_bench_idle [--idle-ms N] [--settle-ms N] [--only NAME]
//
// What the program spends while nothing happens. It starts the program as the
// host does (WordmereApp, the built-in lesson set, a fresh preferences store
// in a temporary HOME), then opens each screen and overlay in turn: the
// catalogue that opens by itself, the lesson list, the side menu, a dialog,
// the lesson details, an exercise of each kind, the tables, cards and stories
// (single and whole-set screens), the dictionary, settings, about and the
// editor. Each is left alone for --settle-ms (default 600: animations of
// opening end) and then for --idle-ms (default 2000), over which it reports
// the process CPU time (all threads) and what the event loop delivered:
// paints and timer events. A screen at rest should cost nothing; more than a
// few ms marks it ("<-- busy").
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise (under xvfb-run, use
// QT_QPA_PLATFORM=xcb). The lesson-exchange and dictionary addresses point at
// a closed local port, so no request leaves the machine.

#include "models/lesson.h"
#include "screens/about_screen.h"
#include "screens/all_flashcards_screen.h"
#include "screens/all_mini_stories_screen.h"
#include "screens/all_tables_screen.h"
#include "screens/app_context.h"
#include "screens/dictionary_screen.h"
#include "screens/editor/lesson_editor_screen.h"
#include "screens/editor/lesson_list_editor_screen.h"
#include "screens/exercise_screen.h"
#include "screens/flashcard_screen.h"
#include "screens/get_lessons_screen.h"
#include "screens/lesson_details_screen.h"
#include "screens/lesson_list_screen.h"
#include "screens/mini_story_screen.h"
#include "screens/settings_screen.h"
#include "screens/table_details_screen.h"
#include "screens/table_list_screen.h"
#include "screens/wordmere_app.h"
#include "services/localization_service.h"
#include "widgets/app_shell.h"
#include "widgets/dialog.h"
#include "widgets/drawer.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

namespace {

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts what the event loop delivers to any object.
class EventCounter : public QObject
{
public:
    int paints = 0;
    int timers = 0;
    bool counting = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (counting) {
            if (event->type() == QEvent::Paint)
                ++paints;
            else if (event->type() == QEvent::Timer)
                ++timers;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A lesson with content of every kind the screens show.
LessonPtr benchLesson()
{
    auto lesson = std::make_shared<Lesson>();
    lesson->lessonId = QStringLiteral("idle");
    lesson->lessonName = QStringLiteral("Idle lesson");
    lesson->mainContentHtml = QStringLiteral("<p>Ein <b>Haus</b>, <tts>das Haus</tts>.</p>");
    Table table;
    table.title = QStringLiteral("Articles");
    table.columns = {QStringLiteral("Case"), QStringLiteral("Masculine"), QStringLiteral("Feminine")};
    table.data = {{TableCell::fromString(QStringLiteral("Nom")), TableCell::fromString(QStringLiteral("der")),
                   TableCell::fromString(QStringLiteral("die"))},
                  {TableCell::fromString(QStringLiteral("Akk")), TableCell::fromString(QStringLiteral("den")),
                   TableCell::fromString(QStringLiteral("die"))}};
    lesson->tables = QList<Table>{table};
    lesson->tableCollection = QList<Table>{table};
    Flashcard card;
    card.front = QStringLiteral("das Haus");
    card.back = QStringLiteral("the house");
    lesson->flashCards = QList<Flashcard>{card, card};
    MiniStoryLine line;
    line.speaker = QStringLiteral("Anna");
    line.originalText = QStringLiteral("Guten Tag!");
    line.translation = QStringLiteral("Good day!");
    MiniStory story;
    story.title = QStringLiteral("Greeting");
    story.lines = {line, line};
    lesson->miniStories = QList<MiniStory>{story};

    const auto exercise = [](ExerciseType type, Question question) {
        Exercise e;
        e.type = type;
        e.title = exerciseTypeName(type);
        e.questions = {question, question};
        return e;
    };
    Question fill;
    fill.question = QStringLiteral("Das ist ___ Haus.");
    fill.answerText = QStringLiteral("ein");
    Question options = fill;
    options.choices = {QStringLiteral("ein"), QStringLiteral("eine"), QStringLiteral("einen")};
    Question match;
    match.leftItems = QStringList{QStringLiteral("Haus"), QStringLiteral("Baum"), QStringLiteral("Tür")};
    match.rightItems = QStringList{QStringLiteral("house"), QStringLiteral("tree"), QStringLiteral("door")};
    Question rearrange;
    rearrange.question = QStringLiteral("Put in order");
    rearrange.textToScramble = QStringLiteral("das ist mein Haus");
    rearrange.answerList = QStringList{QStringLiteral("das"), QStringLiteral("ist"), QStringLiteral("mein"), QStringLiteral("Haus")};
    lesson->exercises = {exercise(ExerciseType::Fill, fill), exercise(ExerciseType::Options, options),
                         exercise(ExerciseType::Match, match), exercise(ExerciseType::Rearrange, rearrange),
                         exercise(ExerciseType::Hearing, fill)};
    return lesson;
}

} // namespace

int main(int argc, char **argv)
{
    // Nothing of the user's is read or written: a scratch HOME, closed ports.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    for (const char *folder : {"data", "config", "cache", "tmp", "documents", "run"})
        QDir(home.path()).mkpath(QString::fromLatin1(folder));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + QStringLiteral("/run")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + QStringLiteral("/documents")).toUtf8());
    qputenv("TMPDIR", (home.path() + QStringLiteral("/tmp")).toUtf8());
    qputenv("WORDMERE_EXCHANGE_URL", "http://127.0.0.1:9/");
    qputenv("WORDMERE_DICTIONARY_URL", "http://127.0.0.1:9/");
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int idleMs = 2000;
    int settleMs = 600;
    QString only;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--idle-ms"))
            idleMs = qMax(100, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--settle-ms"))
            settleMs = qMax(0, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--only"))
            only = args.at(i + 1);
    }

    Theme theme;
    theme.apply(false);
    WordmereApp::Options options;
    options.storePath = home.filePath(QStringLiteral("data/prefs.sqlite"));
    options.tempDir = home.filePath(QStringLiteral("tmp"));
    options.lessonSetsFolder = home.filePath(QStringLiteral("documents/lessonsets"));
    options.setClipboardText = [](const QString &) {};
    options.openUrl = [](const QUrl &) { return true; };
    WordmereApp wordmere(theme, options);
    wordmere.initialise();
    std::unique_ptr<QWidget> window(wordmere.start());
    window->resize(1280, 720);
    window->show();
    AppContext &ctx = *wordmere.context();
    Navigator &navigator = ctx.shell.navigator();

    EventCounter counter;
    app.installEventFilter(&counter);
    double worst = 0;
    std::printf("CPU time of the process over %d ms at rest (after %d ms to settle), per screen\n", idleMs, settleMs);
    const auto measure = [&](const char *name) {
        if (!only.isEmpty() && only != QLatin1String(name))
            return;
        runFor(settleMs);
        counter.paints = counter.timers = 0;
        counter.counting = true;
        const double before = processCpuMs();
        runFor(idleMs);
        const double cpu = processCpuMs() - before;
        counter.counting = false;
        worst = std::max(worst, cpu);
        std::printf("  %-26s %7.1f ms CPU (%5.1f%% of a core), %4d paints, %4d timer events%s\n", name, cpu,
                    100.0 * cpu / idleMs, counter.paints, counter.timers, cpu > 5.0 ? "  <-- busy" : "");
        std::fflush(stdout);
    };
    const auto push = [&](Screen *screen, const char *name) {
        navigator.push(screen);
        measure(name);
        navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    // With the built-in set the catalogue opens by itself shortly after start.
    runFor(1200);
    if (qobject_cast<GetLessonsScreen *>(navigator.top())) {
        measure("catalogue");
        navigator.pop();
    } else {
        push(new GetLessonsScreen(ctx), "catalogue");
    }
    auto *list = qobject_cast<LessonListScreen *>(navigator.top());
    if (!list) {
        std::fprintf(stderr, "the lesson list is not the home screen\n");
        return 1;
    }
    measure("lesson list");
    list->openDrawer();
    measure("side menu");
    ctx.shell.drawer().close();
    runFor(settleMs);
    auto *text = new QLabel(QStringLiteral("Nothing happens here."));
    Dialog *dialog = Dialog::ask(list, QStringLiteral("A dialog"), text, {{QStringLiteral("OK"), true}}, list,
                                 [](const QVariant &) {});
    measure("dialog");
    dialog->finish(QVariant());
    runFor(settleMs);

    const LessonPtr lesson = benchLesson();
    const LessonPtr firstBuiltIn = ctx.localization.lessons().isEmpty() ? lesson : ctx.localization.lessons().first();
    push(new LessonDetailsScreen(ctx, firstBuiltIn), "lesson details (built-in)");
    push(new LessonDetailsScreen(ctx, lesson), "lesson details (tables)");
    for (const Exercise &exercise : std::as_const(lesson->exercises)) {
        const QByteArray name = QStringLiteral("exercise: %1").arg(exerciseTypeName(exercise.type)).toUtf8();
        push(makeExerciseScreen(ctx, lesson, &exercise), name.constData());
    }
    push(new TableListScreen(ctx, *lesson->tables, lesson), "table list");
    push(new TableDetailsScreen(ctx, *lesson->tables, 0, lesson), "table details");
    push(new AllTablesScreen(ctx), "all tables");
    push(new FlashcardScreen(ctx, *lesson->flashCards), "flash cards");
    push(new AllFlashcardsScreen(ctx), "all flash cards");
    push(new MiniStoryScreen(ctx, lesson->miniStories->first()), "mini story");
    push(new AllMiniStoriesScreen(ctx), "all mini stories");
    push(new DictionaryScreen(ctx), "dictionary");
    push(new SettingsScreen(ctx), "settings");
    push(new AboutScreen(ctx), "about");
    push(new LessonListEditorScreen(ctx), "editor: lesson list");
    push(new LessonEditorScreen(ctx, firstBuiltIn, ctx.localization.currentLocale()), "editor: lesson");
    std::printf("worst: %.1f ms CPU over %d ms\n", worst, idleMs);
    window.reset();
    return 0;
}
