// SPDX-License-Identifier: GPL-3.0-or-later
// wordmere_bench_all_tables [--tables N] [--runs N]
//
// Measures the all-tables screen over a large lesson set: N tables (default
// 10,000) in table collections of 100 lessons, written to a temporary folder
// and loaded like any custom lesson set. Reported, in ms:
//   open       building the screen (collecting and lower-casing the titles,
//              first layout and paint of the list);
//   keystroke  one change of the search text as typing makes it: setText on
//              the field (filtering and resetting the list's model), then the
//              list's pending relayout and a repaint of its viewport; taken
//              over a word typed letter by letter and deleted again, the
//              whole cycle repeated --runs times (default 10); median and
//              worst, against the 16 ms of one frame;
//   table      a 50 x 10 table view built, laid out and painted (median of
//              --runs).
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "bench_support.h"
#include "screens/all_tables_screen.h"
#include "screens/app_context.h"
#include "screens/media.h"
#include "screens/table_list_screen.h"
#include "services/error_log_service.h"
#include "services/localization_service.h"
#include "services/storage_service.h"
#include "utils/asset_bundle.h"
#include "widgets/app_shell.h"
#include "widgets/navigator.h"
#include "widgets/table_view.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::elapsedMs;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const char *const kWords[] = {"present", "past",   "future", "nouns",  "verbs",   "adjectives", "cases",
                              "plural",  "gender", "motion", "aspect", "pronouns", "numbers",   "irregular"};

// A title like the ones authors write: a few words, some with markup.
QString makeTitle(QRandomGenerator &random, int number)
{
    const auto word = [&random] { return QString::fromLatin1(kWords[random.bounded(int(std::size(kWords)))]); };
    QString title = word() + QLatin1Char(' ') + word();
    switch (random.bounded(4)) {
    case 0: title = QStringLiteral("<b>") + title + QStringLiteral("</b>"); break;
    case 1: title += QStringLiteral(R"( <tts word=\"slovo\">slovo</tts>)"); break;
    default: break;
    }
    return title + QStringLiteral(" %1").arg(number);
}

bool writeLessonSet(const QString &root, int tables)
{
    const int lessons = 100;
    QRandomGenerator random(7);
    if (!QDir().mkpath(root + QStringLiteral("/en")))
        return false;
    QFile ui(root + QStringLiteral("/en/ui.json"));
    if (!ui.open(QIODevice::WriteOnly) || ui.write(R"({"app_title":"Bench","teaching":"ru"})") < 0)
        return false;
    ui.close();
    int made = 0;
    for (int l = 0; l < lessons; ++l) {
        const int count = tables / lessons + (l < tables % lessons ? 1 : 0);
        QString collection;
        for (int t = 0; t < count; ++t, ++made) {
            if (t)
                collection += QLatin1Char(',');
            collection += QStringLiteral(R"({"title":"%1","columns":["A","B","C"],"data":[["a","b","c"],["d","e","f"]]})")
                              .arg(makeTitle(random, made));
        }
        const QString doc = QStringLiteral(R"({"lesson_id":"l%1","lesson_name":"Lesson %1","sort_order":%1,)"
                                           R"("exercises":[],"table_collection":[%2]})")
                                .arg(l)
                                .arg(collection);
        QFile file(root + QStringLiteral("/en/lesson%1.json").arg(l, 3, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(doc.toUtf8()) < 0)
            return false;
    }
    return true;
}

Table bigTable()
{
    Table table;
    table.title = QStringLiteral("<p>Fifty rows, ten columns</p>");
    for (int c = 0; c < 10; ++c)
        table.columns << QStringLiteral("<b>Column %1</b>").arg(c);
    for (int r = 0; r < 50; ++r) {
        QList<TableCell> row;
        for (int c = 0; c < 10; ++c)
            row.append(TableCell{QStringLiteral(R"(<tts word="w%1">word %1</tts> %2)").arg(r).arg(c), true});
        table.data.append(row);
    }
    return table;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int tables = 10000;
    int runs = 10;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--tables"))
            tables = qMax(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--runs"))
            runs = qMax(1, args.at(i + 1).toInt());
    }

    QTemporaryDir dir;
    if (!dir.isValid() || !writeLessonSet(dir.filePath(QStringLiteral("set")), tables)) {
        std::fprintf(stderr, "cannot write the lesson set\n");
        return 1;
    }
    StorageService storage(dir.filePath(QStringLiteral("prefs.sqlite")));
    storage.init();
    ErrorLogService errorLog;
    errorLog.startRun(dir.filePath(QStringLiteral("errors.txt")));
    LocalizationService localization(storage, errorLog, AssetBundle());
    localization.setSystemLanguageProvider([] { return QStringLiteral("en"); });
    localization.load(dir.filePath(QStringLiteral("set")));
    Theme theme;
    theme.apply(false);
    AppShell shell(theme);
    shell.resize(1280, 720);
    AppContext context{localization, storage, errorLog, shell, theme, {}, {}, {}, {}};
    shell.show();
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    auto *screen = new AllTablesScreen(context);
    shell.navigator().push(screen);
    QCoreApplication::processEvents();
    screen->listView()->viewport()->repaint();
    const double openMs = elapsedMs(timer);
    std::printf("tables     %lld in %d lessons\n", qlonglong(screen->allTables().size()),
                int(localization.lessons().size()));
    std::printf("open       %.2f ms\n", openMs);

    // Type a word and delete it again, letter by letter.
    const QString word = QStringLiteral("verbs");
    QStringList texts;
    for (qsizetype i = 1; i <= word.size(); ++i)
        texts << word.left(i);
    for (qsizetype i = word.size() - 1; i >= 0; --i)
        texts << word.left(i);
    std::vector<double> filterMs;
    std::vector<double> keystrokeMs;
    qsizetype shown = 0;
    for (int run = 0; run < runs; ++run) {
        for (const QString &text : std::as_const(texts)) {
            timer.restart();
            screen->searchField()->setText(text);
            const double filtered = elapsedMs(timer);
            QCoreApplication::processEvents(); // the list's delayed relayout
            screen->listView()->viewport()->repaint();
            keystrokeMs.push_back(elapsedMs(timer));
            filterMs.push_back(filtered);
            if (text == QLatin1String("v"))
                shown = screen->filteredTables().size();
        }
    }
    std::printf("keystroke  filter only: median %.2f ms, worst %.2f ms\n", median(filterMs),
                *std::max_element(filterMs.begin(), filterMs.end()));
    std::printf("keystroke  median %.2f ms, worst %.2f ms over %zu keystrokes (\"v\" finds %lld)%s\n",
                median(keystrokeMs), *std::max_element(keystrokeMs.begin(), keystrokeMs.end()), keystrokeMs.size(),
                qlonglong(shown), *std::max_element(keystrokeMs.begin(), keystrokeMs.end()) < 16 ? "" : "  OVER 16 ms");

    const Table big = bigTable();
    std::vector<double> tableMs;
    for (int run = 0; run < runs; ++run) {
        timer.restart();
        TableView view(context.theme, [&context](ContentView *v) { media::attach(v, context); }, big);
        view.resize(1200, view.heightForWidth(1200));
        const QPixmap drawn = view.grab();
        tableMs.push_back(elapsedMs(timer));
        if (drawn.isNull())
            return 1;
    }
    std::printf("table      50 x 10: median %.2f ms, worst %.2f ms (built, laid out, painted)\n", median(tableMs),
                *std::max_element(tableMs.begin(), tableMs.end()));
    return 0;
}
