// SPDX-License-Identifier: GPL-3.0-or-later
// wordmere_bench_render [--runs N]
//
// Measures the content renderer against Qt's own HTML import on the same page:
//   ours   ContentDocument::setHtml of a generated lesson page (about 200 KB,
//          500 speech elements): parse, build, then the first full layout at
//          800 pixels;
//   qt     QTextDocument::setHtml of the same page with every <tts> turned
//          into a <span> (Qt's import cannot keep our elements), then the same
//          layout.
// Each is run N times (default 7), alternating; the first run of each is a
// warm-up. Reports median and minimum in ms, the ratio ours/qt, and the
// resident memory that ten documents of each kind take.
//
// Then a table collection as the table screens draw it: 50 tables of 10 rows
// and 3 columns, one document per title, column header and cell, each laid
// out at a cell's width.
//
// Last, hostile markup: one row per kind of input meant to be expensive
// (about half a megabyte each, or the size named), each timed as a page is
// shown: parse, build and the first layout at 800 pixels, the slowest of
// three runs. `--hostile-only` runs just these rows; `--row TEXT` just the
// hostile rows whose name contains TEXT (for a profiler); `--skip-slow` leaves out
// the rows that take seconds without the pre-pass's budgets.

#include "content/content_document.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A lesson page of the usual kind: headings, paragraphs with speech elements,
// lists and a small table per section.
QString lessonPage(int speechElements, qsizetype targetBytes)
{
    static const char *const words[] = {"здравствуйте", "привет", "до свидания", "спасибо", "пожалуйста",
                                        "доброе утро", "добрый вечер", "как дела", "хорошо", "очень приятно"};
    QString page;
    int spoken = 0;
    int section = 0;
    const auto tts = [&](int i) {
        const QString word = QString::fromUtf8(words[i % 10]);
        if (spoken >= speechElements)
            return word; // the last section ends in plain words
        ++spoken;
        return QStringLiteral("<tts word=\"%1\">%1</tts>").arg(word);
    };
    while (spoken < speechElements) {
        ++section;
        QString s = QStringLiteral("<h3>Section %1: everyday phrases</h3>").arg(section);
        s += QStringLiteral("<p style=\"text-align: left;\">Russian has two ways of saying <i>you</i>: <b>ты</b> for"
                            " family and friends, and <b>вы</b> for strangers. Say ")
           + tts(spoken) + QStringLiteral(" when you meet someone, and ") + tts(spoken)
           + QStringLiteral(" when you leave. <span style=\"color: red;\">Careful</span> with the"
                            " <span style=\"background-color: yellow;\">stress</span>.</p><ul>");
        for (int i = 0; i < 4; ++i)
            s += QStringLiteral("<li>") + tts(spoken) + QStringLiteral(" — a common greeting</li>");
        s += QStringLiteral("</ul><table border=\"1\" cellpadding=\"4\"><tr><th>English</th><th>Russian</th></tr>");
        for (int i = 0; i < 2; ++i)
            s += QStringLiteral("<tr><td><b>Phrase</b></td><td>") + tts(spoken) + QStringLiteral("</td></tr>");
        s += QStringLiteral("</table><hr>");
        page += s;
    }
    // Pad with plain prose to the target size.
    const QString prose = QStringLiteral(
        "<p>Listen to each word, repeat it aloud and compare your pronunciation. Stress marks show which"
        " vowel is long; unstressed <i>o</i> sounds like <i>a</i>. Practise every day for a few minutes.</p>");
    while (page.toUtf8().size() < targetBytes)
        page += prose;
    return page;
}

QString withoutSpeechElements(QString page)
{
    static const QRegularExpression open(QStringLiteral("<tts word="));
    page.replace(open, QStringLiteral("<span data-word="));
    page.replace(QStringLiteral("</tts>"), QStringLiteral("</span>"));
    return page;
}

struct Stats
{
    double median = 0;
    double minimum = 0;
};

Stats stats(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front()};
}

double timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Resident memory in KB, where the system tells it.
long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * 4 : -1;
}

QString repeated(const QString &piece, int times)
{
    QString out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

struct HostileRow
{
    const char *name;
    QString html;
    bool slowBefore; // takes seconds without the pre-pass's budgets
};

std::vector<HostileRow> hostileRows()
{
    std::vector<HostileRow> rows;
    const auto attributes = [](int count, const QString &tag, const QString &last) -> QString {
        QString s = QLatin1Char('<') + tag;
        for (int i = 0; i < count; ++i)
            s += QStringLiteral(" a%1").arg(i);
        return s + QLatin1Char(' ') + last + QStringLiteral(">label</") + tag + QLatin1Char('>');
    };
    rows.push_back({"80,000 attributes on one tag", attributes(80000, QStringLiteral("tts"), QStringLiteral("word=w")), true});
    {
        QString many;
        for (int t = 0; t < 250; ++t)
            many += attributes(300, QStringLiteral("span"), QStringLiteral("style=\"color:red\""));
        rows.push_back({"250 tags x 300 attributes", many, false});
    }
    {
        QString s;
        for (int i = 0; i < 20000; ++i)
            s += QStringLiteral("<b a%1>").arg(i);
        rows.push_back({"20,000 nested b, distinct attributes", s + QStringLiteral("x"), true});
    }
    {
        QString s;
        for (int i = 0; i < 20000; ++i)
            s += QStringLiteral("<div><b c%1></div>").arg(i);
        rows.push_back({"20,000 b left open by div", s + QStringLiteral("x"), true});
    }
    rows.push_back({"100,000 nested div", repeated(QStringLiteral("<div>"), 100000) + QStringLiteral("x"), false});
    rows.push_back({"100,000 nested span + tts", repeated(QStringLiteral("<span>"), 100000)
                                                     + QStringLiteral("<tts word=w>deep</tts>"), false});
    rows.push_back({"50,000 nested tts", repeated(QStringLiteral("<tts word=a>"), 50000) + QStringLiteral("x"), false});
    rows.push_back({"30,000 nested tables", repeated(QStringLiteral("<table><tr><td>"), 30000) + QStringLiteral("x"), false});
    rows.push_back({"50,000 nested lists", repeated(QStringLiteral("<ul><li>"), 50000) + QStringLiteral("x"), true});
    rows.push_back({"abrupt comment, then 20,000 div", QStringLiteral("<!-->") + repeated(QStringLiteral("<div>"), 20000), true});
    rows.push_back({"noscript, then 20,000 div", QStringLiteral("<noscript>") + repeated(QStringLiteral("<div>"), 20000), true});
    rows.push_back({"svg style, then 20,000 g", QStringLiteral("<svg><style>") + repeated(QStringLiteral("<g>"), 20000), false});
    rows.push_back({"100,000 unclosed p", repeated(QStringLiteral("<p>x"), 100000), false});
    rows.push_back({"100,000 unclosed li", repeated(QStringLiteral("<li>x"), 100000), false});
    rows.push_back({"100,000 elements", repeated(QStringLiteral("<i>x</i> "), 100000), false});
    rows.push_back({"30,000 tts elements", repeated(QStringLiteral("<tts word=\"w\">word</tts> "), 30000), false});
    rows.push_back({"10,000 mp3 elements", repeated(QStringLiteral("<mp3 src=\"a.mp3\">s</mp3>"), 10000), false});
    rows.push_back({"30,000 table cells", QStringLiteral("<table>") + repeated(QStringLiteral("<tr><td>a<td>b<td>c"), 10000)
                                             + QStringLiteral("</table>"), false});
    rows.push_back({"1 MB text, one word", QString(1 << 20, QLatin1Char('w')), false});
    rows.push_back({"1 MB text, words", repeated(QStringLiteral("word "), 1 << 18), false});
    rows.push_back({"100,000 br", repeated(QStringLiteral("a<br>"), 100000), false});
    rows.push_back({"1 MB attribute value", QStringLiteral("<tts word=\"") + QString(1 << 20, QLatin1Char('A'))
                                                + QStringLiteral("\">big</tts>"), false});
    rows.push_back({"unclosed tag to the end", QStringLiteral("<tts word=\"") + repeated(QStringLiteral("<div>"), 100000), false});
    return rows;
}

void benchPages(int runs);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 7;
    bool hostileOnly = false;
    bool skipSlow = false;
    QString only;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--row") == 0 && i + 1 < argc) {
            only = QString::fromLocal8Bit(argv[i + 1]);
            hostileOnly = true;
        }
        if (qstrcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(2, atoi(argv[i + 1]));
        hostileOnly = hostileOnly || qstrcmp(argv[i], "--hostile-only") == 0;
        skipSlow = skipSlow || qstrcmp(argv[i], "--skip-slow") == 0;
    }
    if (!hostileOnly)
        benchPages(runs);

    std::printf("\nhostile markup (parse + build + layout at 800 px, slowest of 3):\n");
    double worst = 0;
    for (const HostileRow &row : hostileRows()) {
        if (!only.isEmpty() && !QString::fromLatin1(row.name).contains(only))
            continue;
        if (skipSlow && row.slowBefore) {
            std::printf("  %-40s %8lld bytes    skipped\n", row.name, static_cast<long long>(row.html.toUtf8().size()));
            continue;
        }
        double slowest = 0;
        int elements = 0;
        for (int run = 0; run < 3; ++run) {
            slowest = std::max(slowest, timed([&] {
                content::ContentDocument doc(ContentContext::LessonMain);
                doc.setHtml(row.html);
                doc.setTextWidth(800);
                doc.document()->size();
                elements = doc.elementCount();
            }));
        }
        worst = std::max(worst, slowest);
        std::printf("  %-40s %8lld bytes %9.1f ms  (%d live elements)\n", row.name,
                    static_cast<long long>(row.html.toUtf8().size()), slowest, elements);
    }
    std::printf("worst hostile row: %.1f ms (target: under 100)\n", worst);
    return 0;
}

namespace {

// The lesson page against Qt's import, its memory, and the table collection.
void benchPages(int runs)
{
    const QString page = lessonPage(500, 200 * 1024);
    const QString plainPage = withoutSpeechElements(page);
    constexpr qreal width = 800;

    std::vector<double> ours, oursBuild, qt;
    int elements = 0;
    for (int run = 0; run < runs; ++run) {
        double build = 0;
        const double total = timed([&] {
            content::ContentDocument doc(ContentContext::LessonMain);
            // The page is built when first asked about, here for its elements.
            build = timed([&] {
                doc.setHtml(page);
                elements = doc.elementCount();
            });
            doc.setTextWidth(width);
            doc.document()->size();
        });
        const double reference = timed([&] {
            QTextDocument doc;
            doc.setHtml(plainPage);
            doc.setTextWidth(width);
            doc.size();
        });
        if (run == 0)
            continue; // warm-up
        ours.push_back(total);
        oursBuild.push_back(build);
        qt.push_back(reference);
    }
    const Stats o = stats(ours), b = stats(oursBuild), q = stats(qt);
    std::printf("page: %lld bytes of UTF-8, %d speech elements, layout width %.0f, %d runs after warm-up\n",
                static_cast<long long>(page.toUtf8().size()), elements, width, runs - 1);
    std::printf("ours (parse + build + layout): median %8.2f ms  min %8.2f ms  (parse + build alone: median %.2f ms)\n",
                o.median, o.minimum, b.median);
    std::printf("qt setHtml + layout:           median %8.2f ms  min %8.2f ms\n", q.median, q.minimum);
    std::printf("ratio ours/qt (median):        %8.2f  (target: at most 2)\n", o.median / q.median);

    {
        const long before = residentKb();
        std::vector<std::unique_ptr<content::ContentDocument>> docs;
        for (int i = 0; i < 10; ++i) {
            docs.push_back(std::make_unique<content::ContentDocument>(ContentContext::LessonMain));
            docs.back()->setHtml(page + QString::number(i));
            docs.back()->setTextWidth(width);
            docs.back()->document()->size();
        }
        const long oursKb = residentKb() - before;
        std::vector<std::unique_ptr<QTextDocument>> plain;
        const long middle = residentKb();
        for (int i = 0; i < 10; ++i) {
            plain.push_back(std::make_unique<QTextDocument>());
            plain.back()->setHtml(plainPage + QString::number(i));
            plain.back()->setTextWidth(width);
            plain.back()->size();
        }
        const long qtKb = residentKb() - middle;
        if (before >= 0)
            std::printf("memory, 10 laid-out pages:     ours %ld KB, qt %ld KB\n", oursKb, qtKb);
    }

    // A table collection: titles, headers and cells, one view each.
    constexpr int tables = 50, rows = 10, columns = 3;
    std::vector<double> collection;
    for (int run = 0; run < std::max(2, runs / 2); ++run) {
        std::vector<std::unique_ptr<content::ContentDocument>> docs;
        const double ms = timed([&] {
            const auto add = [&](ContentContext context, const QString &html, qreal w) {
                docs.push_back(std::make_unique<content::ContentDocument>(context));
                docs.back()->setHtml(html);
                docs.back()->setTextWidth(w);
                docs.back()->document()->size();
            };
            for (int t = 0; t < tables; ++t) {
                add(ContentContext::TableTitle, QStringLiteral("<p>Table %1 <tts word=\"x\">слово</tts></p>").arg(t),
                    600);
                for (int c = 0; c < columns; ++c)
                    add(ContentContext::TableColumnHeader, QStringLiteral("Column %1").arg(c), 200);
                for (int r = 0; r < rows; ++r)
                    for (int c = 0; c < columns; ++c)
                        add(ContentContext::TableCell,
                            c == 0 ? QStringLiteral("row %1").arg(r)
                                   : QStringLiteral("<tts word=\"привет\">приве́т</tts> %1").arg(r),
                            200);
            }
        });
        if (run > 0)
            collection.push_back(ms);
    }
    const Stats c = stats(collection);
    const int views = tables * (1 + columns + rows * columns);
    std::printf("table collection %dx%dx%d (%d documents): median %8.2f ms  min %8.2f ms  (%.3f ms each)\n", tables,
                rows, columns, views, c.median, c.minimum, c.median / views);
}

} // namespace
