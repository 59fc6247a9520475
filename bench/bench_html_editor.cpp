// SPDX-License-Identifier: GPL-3.0-or-later
// wordmere_bench_html_editor [--runs N] [--row NAME]
//
// The lesson content editor under load, in ms (median and worst of --runs):
//   key       one keystroke in the middle of a 200 KB lesson's HTML source
//             (highlighting, change handler, repaint), preview tab hidden;
//   key1line  the same with the whole 200 KB on a single line;
//   key+prev  a keystroke with the preview rebuilt after it, as if it were
//             rebuilt on every change (what showing the preview lazily saves);
//   preview   switching to the preview tab after a change (the rebuild of the
//             200 KB preview, laid out and painted);
//   build     the preview's document alone: parsing and building the 200 KB
//             page (ContentDocument::setHtml), then its first layout at
//             800 pixels as "layout";
//   save      writing a 1 MB lesson and reading it back (saveLesson +
//             reloadLessonFromFile), as every editor save does.
// Targets: key and key1line under 16 ms, save under 50 ms.
// --row measures only the part that reports NAME (to profile one row, e.g.
// under callgrind); the rows measured together stay together.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "bench_support.h"
#include "content/content_document.h"
#include "screens/app_context.h"
#include "screens/editor/html_editor_services.h"
#include "services/error_log_service.h"
#include "services/localization_service.h"
#include "services/storage_service.h"
#include "utils/asset_bundle.h"
#include "widgets/app_shell.h"
#include "widgets/custom_html_editor.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::elapsedMs;

// Figures in a column wide enough for "key1line".
void report(const char *name, std::vector<double> values)
{
    bench::report(name, std::move(values), 9);
}

// Lesson content of about `bytes` bytes: paragraphs with speech and sound
// elements, lists and rules, one element per line (or all on one line).
QString pageContent(int bytes, bool oneLine)
{
    QString html;
    int i = 0;
    const QString sep = oneLine ? QString() : QStringLiteral("\n");
    while (html.size() < bytes) {
        html += QStringLiteral("<p style=\"text-align: left;\">Satz %1: Das ist <b>ein Haus</b> und "
                               "<tts word=\"Haus\">Haus</tts> mit <mp3 src=\"en/audio/a%1.mp3\">Ton</mp3>.</p>")
                    .arg(i)
              + sep;
        if (i % 10 == 0)
            html += QStringLiteral("<ul>") + sep + QStringLiteral("<li>eins</li>") + sep + QStringLiteral("<li>zwei</li>")
                  + sep + QStringLiteral("</ul>") + sep + QStringLiteral("<hr>") + sep;
        ++i;
    }
    return html;
}

class Host : public Screen
{
public:
    explicit Host(QWidget *child)
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(child);
        layout->addStretch(1);
    }
};

void typeOne(QPlainTextEdit *edit, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(edit, &release);
}

// What the key and key1line rows time: a keystroke with everything it sets
// off (the change handler, the highlighter, the relayout) and the repaint.
// Kept out of line so that a profiler can count this span alone
// (callgrind --collect-atstart=no --toggle-collect='*keystroke*').
Q_NEVER_INLINE void keystroke(QPlainTextEdit *edit, QChar c)
{
    typeOne(edit, c);
    QCoreApplication::processEvents();
    edit->viewport()->repaint();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 30;
    const QStringList args = app.arguments();
    bench::readIntOptions(args, {{"--runs", &runs, 1}});
    QString row;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2)
        if (args.at(i) == QLatin1String("--row"))
            row = args.at(i + 1);
    // Whether the part that reports any of `names` is measured.
    const auto measured = [&row](std::initializer_list<const char *> names) {
        return row.isEmpty() || std::any_of(names.begin(), names.end(), [&row](const char *name) {
                   return row == QLatin1String(name);
               });
    };

    QTemporaryDir dir;
    StorageService storage(dir.filePath(QStringLiteral("prefs.sqlite")));
    storage.init();
    ErrorLogService errorLog;
    errorLog.startRun(dir.filePath(QStringLiteral("errors.txt")));
    const QString set = dir.filePath(QStringLiteral("set"));
    QDir().mkpath(set + QStringLiteral("/en"));
    {
        QFile ui(set + QStringLiteral("/en/ui.json"));
        if (!ui.open(QIODevice::WriteOnly))
            return 1;
        ui.write(R"({"app_title":"Bench","teaching":"de"})");
    }
    LocalizationService localization(storage, errorLog, AssetBundle());
    localization.setSystemLanguageProvider([] { return QStringLiteral("en"); });
    localization.load(set);
    Theme theme;
    theme.apply(false);
    AppShell shell(theme);
    shell.resize(1280, 720);
    AppContext context{localization, storage, errorLog, shell, theme, {}, {}, {}, {}};
    shell.show();
    shell.navigator().push(new Screen);
    QCoreApplication::processEvents();

    if (measured({"build", "layout"})) {
        // The preview's document on its own, with a different page each run.
        std::vector<double> buildMs, layoutMs;
        for (int run = 0; run < std::max(3, runs / 5); ++run) {
            const QString html = pageContent(200 * 1024, false) + QString::number(run);
            content::ContentDocument document(ContentContext::EditorPreview);
            QElapsedTimer timer;
            timer.start();
            document.setHtml(html);
            // The page is built when it is first asked for.
            (void)document.elementCount();
            buildMs.push_back(elapsedMs(timer));
            timer.restart();
            document.setTextWidth(800);
            (void)document.document()->size();
            layoutMs.push_back(elapsedMs(timer));
        }
        report("build", buildMs);
        report("layout", layoutMs);
    }

    const QString lessonPath = set + QStringLiteral("/en/bench.json");
    for (const bool oneLine : {false, true}) {
        if (oneLine ? !measured({"key1line"}) : !measured({"key", "key+prev", "preview"}))
            continue;
        const QString html = pageContent(200 * 1024, oneLine);
        qint64 handled = 0;
        auto *editor = new CustomHtmlEditor(htmlEditorServices(context), html, QStringLiteral("en"), lessonPath,
                                            [&handled](const QString &text) { handled += text.size(); });
        shell.navigator().push(new Host(editor));
        QCoreApplication::processEvents();
        QPlainTextEdit *edit = editor->sourceEdit();
        edit->setFocus();
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(int(html.size() / 2));
        edit->setTextCursor(cursor);
        edit->ensureCursorVisible();
        QCoreApplication::processEvents();
        edit->viewport()->repaint();

        std::vector<double> keyMs, keyPreviewMs, previewMs;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            keystroke(edit, QLatin1Char('x'));
            keyMs.push_back(elapsedMs(timer));
        }
        if (!oneLine) {
            for (int run = 0; run < std::max(3, runs / 5); ++run) {
                QElapsedTimer timer;
                timer.start();
                typeOne(edit, QLatin1Char('y'));
                editor->refreshPreview();
                QCoreApplication::processEvents();
                edit->viewport()->repaint();
                keyPreviewMs.push_back(elapsedMs(timer));
            }
            for (int run = 0; run < std::max(3, runs / 5); ++run) {
                typeOne(edit, QLatin1Char('z'));
                QElapsedTimer timer;
                timer.start();
                editor->tabs()->setCurrentIndex(1);
                QCoreApplication::processEvents();
                editor->tabs()->repaint();
                previewMs.push_back(elapsedMs(timer));
                editor->tabs()->setCurrentIndex(0);
                QCoreApplication::processEvents();
            }
        }
        report(oneLine ? "key1line" : "key", keyMs);
        if (!oneLine) {
            report("key+prev", keyPreviewMs);
            report("preview", previewMs);
        }
        std::printf("          (change handler saw %lld characters)\n", static_cast<long long>(handled));
        shell.navigator().pop();
        QCoreApplication::processEvents();
    }

    if (!measured({"save"}))
        return 0;
    // Save and reload a 1 MB lesson.
    Lesson lesson;
    lesson.lessonId = QStringLiteral("big");
    lesson.lessonName = QStringLiteral("Big lesson");
    lesson.mainContentHtml = pageContent(1024 * 1024, false);
    std::vector<double> saveMs;
    for (int run = 0; run < runs; ++run) {
        lesson.lessonName = QStringLiteral("Big lesson %1").arg(run);
        QElapsedTimer timer;
        timer.start();
        const QString path = localization.saveLesson(lesson, QStringLiteral("en"));
        localization.reloadLessonFromFile(path);
        // From now on the lesson is the one in that file, as in the editors.
        lesson.filePath = path;
        saveMs.push_back(elapsedMs(timer));
    }
    std::printf("lesson file %lld bytes\n",
                static_cast<long long>(QFileInfo(set + QStringLiteral("/en/big.json")).size()));
    report("save", saveMs);
    return 0;
}
