// SPDX-License-Identifier: GPL-3.0-or-later
// wordmere_bench_load LESSONSET_DIR [--runs N] [--only floor|load]
// wordmere_bench_load --remember-lesson-set LESSONSET_DIR   (for startup.sh)
//
// Measures how fast a custom lesson set loads, against the floor that no
// loader can beat with this JSON library:
//   floor  read every lesson file of LESSONSET_DIR/en and decode it with
//          json::parse, nothing else;
//   load   LocalizationService::load(LESSONSET_DIR), which also reads the UI
//          strings, builds the Lesson objects and sorts them; it keeps the
//          lessons' outlines (what the lesson list shows), as a first start
//          of the program does;
//   cached the same load with the outline cache of an earlier load, as every
//          later start does: one small file and the directory are read.
// It also times opening one lesson (its content read on demand) and reading
// the whole set's content (what the all-tables screen waits for).
// Each is run N times (default 6), alternating, and the first run of each is
// dropped as warm-up (page cache, allocator). Reports median and minimum in ms
// and MB/s of lesson JSON, and the ratio load/floor. Because a process's first
// load has to fault in every page its lessons occupy while later loads reuse
// freed heap, loads are also timed after handing freed memory back to the
// system (glibc): the cost that a start of the program sees.
//
// Then it times the lesson list's score pass: for every lesson its XP and the
// stored score of each exercise read through StorageService, plus the maximum
// score and lock chain the list derives from them. The list does this on every
// refresh, inside a turn of the event loop, so the pass runs in one too; for
// comparison it also runs outside any event loop, where every read first
// checks the store for other writers.
//
// Only the load's own work is timed: services are built before and destroyed
// after the timer, so the release of an earlier lesson list is not counted.

#include "bench_support.h"
#include "models/lesson.h"
#include "services/error_log_service.h"
#include "services/localization_service.h"
#include "services/storage_service.h"
#include "utils/failure.h"
#include "utils/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using bench::elapsedMs;

#ifdef __GLIBC__
constexpr bool canHandBack = true;
#else
constexpr bool canHandBack = false; // no portable way to give freed memory back
#endif

struct Stats
{
    double medianMs = 0;
    double minMs = 0;
};

Stats summarise(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    return {median, ms.front()};
}

// The lesson documents as the loader finds them: the files of the locale
// folder (not its sub-folders) in name order, *.json but not *ui.json.
QStringList lessonFiles(const QString &localeDir)
{
    QStringList files;
    const QFileInfoList entries = QDir(localeDir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.filePath();
        if (path.endsWith(QLatin1String(".json")) && !path.endsWith(QLatin1String("ui.json")))
            files.append(path);
    }
    return files;
}

// Reads and decodes every file; returns the number of decoded documents so
// that the work cannot be optimised away.
std::size_t floorPass(const QStringList &files)
{
    std::size_t objects = 0;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
            std::exit(1);
        }
        const boost::json::value value = json::parse(file.readAll());
        objects += value.is_object() ? 1 : 0;
    }
    return objects;
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Everything LocalizationService::load needs, with the preferences store and
// the error log in a temporary folder.
struct Services
{
    explicit Services(const QString &folder)
        : storage(folder + QStringLiteral("/preferences.sqlite")),
          errorLog(folder + QStringLiteral("/errors.txt"))
    {
        storage.init();
    }
    std::unique_ptr<LocalizationService> makeLocalization(const QString &outlineCache = {})
    {
        auto service = std::make_unique<LocalizationService>(storage, errorLog, AssetBundle());
        service->setOutlineCacheFolder(outlineCache);
        // Independent of the machine's language: always the en folder.
        service->setSystemLanguageProvider([] { return QStringLiteral("en"); });
        return service;
    }
    StorageService storage;
    ErrorLogService errorLog;
};

struct ScoreTotals
{
    long long sum = 0;
    long long possible = 0;
    long long xp = 0;
    int locked = 0;
};

// The lesson list's computation on refresh: XP and stored scores of every
// lesson, and with `derived` also the maximum score and the lock chain.
ScoreTotals scorePass(const QList<LessonPtr> &lessons, const StorageService &storage, bool derived)
{
    ScoreTotals t;
    bool previousComplete = true;
    for (const LessonPtr &lesson : lessons) {
        t.xp += storage.getLessonXp(lesson->lessonId);
        int sum = 0;
        for (int i = 0; i < int(lesson->exerciseCount()); ++i)
            sum += storage.getExerciseScore(lesson->lessonId, i);
        t.sum += sum;
        if (!derived || lesson->exam())
            continue;
        const int total = lesson->totalScore();
        t.possible += total;
        t.locked += previousComplete ? 0 : 1;
        previousComplete = sum == total;
    }
    return t;
}

// Runs `pass` `runs` times, each in its own turn of an event loop, as the
// screens do; returns the times in ms.
std::vector<double> timeInEventLoop(int runs, const std::function<void()> &pass)
{
    std::vector<double> ms;
    QEventLoop loop;
    std::function<void()> step = [&] {
        QElapsedTimer timer;
        timer.start();
        pass();
        ms.push_back(elapsedMs(timer));
        if (int(ms.size()) < runs)
            QTimer::singleShot(0, &loop, step);
        else
            loop.quit();
    };
    QTimer::singleShot(0, &loop, step);
    loop.exec();
    return ms;
}

int usage()
{
    std::fprintf(stderr, "usage: wordmere_bench_load LESSONSET_DIR [--runs N] [--only floor|load]\n"
                         "       wordmere_bench_load --remember-lesson-set LESSONSET_DIR\n");
    return 2;
}

// Stores `folder` as the custom lesson set in the program's own preferences
// store (as found from the environment's XDG folders), so that the next start
// loads it: the start-up benchmark's way to start with a large set.
int rememberLessonSet(const QString &folder)
{
    QCoreApplication::setApplicationName(QStringLiteral("Wordmere"));
    const QString path = StorageService::defaultPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    try {
        StorageService storage(path);
        storage.init();
        storage.setCustomLessonSetPath(folder);
    } catch (const Failure &e) {
        std::fprintf(stderr, "failure: %s\n", qPrintable(e.toString()));
        return 1;
    }
    std::printf("%s now starts with %s\n", qPrintable(path), qPrintable(folder));
    return 0;
}

void printStats(const char *label, const Stats &s, double megabytes)
{
    std::printf("%-38s median %8.1f ms (%6.1f MB/s)   min %8.1f ms (%6.1f MB/s)\n", label, s.medianMs,
                megabytes / (s.medianMs / 1000), s.minMs, megabytes / (s.minMs / 1000));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // keep order with the program's diagnostics on stderr
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return usage();
    if (args.at(1) == QLatin1String("--remember-lesson-set")) {
        if (args.size() != 3)
            return usage();
        return rememberLessonSet(QDir(args.at(2)).absolutePath());
    }
    const QString setDir = QDir(args.at(1)).absolutePath();
    int runs = 6;
    QString only;
    for (int i = 2; i < args.size(); ++i) {
        if (i + 1 >= args.size())
            return usage();
        if (args.at(i) == QLatin1String("--runs"))
            runs = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--only"))
            only = args.at(++i);
        else
            return usage();
    }
    if (runs < 2 || (!only.isEmpty() && only != QLatin1String("floor") && only != QLatin1String("load")))
        return usage();
    const bool doFloor = only.isEmpty() || only == QLatin1String("floor");
    const bool doLoad = only.isEmpty() || only == QLatin1String("load");

    const QStringList files = lessonFiles(setDir + QStringLiteral("/en"));
    if (files.isEmpty()) {
        std::fprintf(stderr, "no lesson documents in %s/en\n", qPrintable(setDir));
        return 1;
    }
    qint64 bytes = 0;
    for (const QString &f : files)
        bytes += QFileInfo(f).size();
    const double megabytes = double(bytes) / 1e6;
    std::printf("Lesson set %s/en: %lld lesson documents, %.1f MB\n", qPrintable(setDir), qlonglong(files.size()),
                megabytes);
    std::printf("%d runs each, first dropped as warm-up\n\n", runs);

    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }

    try {
        Services services(temp.path());
        std::unique_ptr<LocalizationService> loaded;
        long rssBefore = 0, rssAfter = 0;
        // Loads the set once and returns the time taken. With handBack, the
        // memory freed by the previous lesson list goes back to the system
        // first, so the load has to fault in fresh pages as the program's
        // start does; without, it reuses the freed blocks.
        const QString outlineCache = temp.filePath(QStringLiteral("outlines"));
        auto timeLoad = [&](bool handBack, bool cached = false) {
            loaded.reset();
#ifdef __GLIBC__
            if (handBack)
                malloc_trim(0);
#endif
            auto service = services.makeLocalization(cached ? outlineCache : QString());
            const long rss = residentKb();
            QElapsedTimer timer;
            timer.start();
            service->load(setDir);
            const double ms = elapsedMs(timer);
            if (rssBefore == 0) {
                rssBefore = rss;
                rssAfter = residentKb();
            }
            if (service->lessons().size() != files.size()) {
                std::fprintf(stderr, "load read %lld of %lld lessons; errors:\n%s\n",
                             qlonglong(service->lessons().size()), qlonglong(files.size()),
                             qPrintable(services.errorLog.content()));
                std::exit(1);
            }
            loaded = std::move(service);
            return ms;
        };

        std::vector<double> floorMs, loadMs, freshMs, cachedMs;
        double floorFirstMs = 0, loadFirstMs = 0;
        for (int run = 0; run < runs; ++run) {
            if (doFloor) {
                QElapsedTimer timer;
                timer.start();
                const std::size_t decoded = floorPass(files);
                const double ms = elapsedMs(timer);
                if (decoded != std::size_t(files.size())) {
                    std::fprintf(stderr, "only %zu of %lld documents are objects\n", decoded, qlonglong(files.size()));
                    return 1;
                }
                if (run == 0)
                    floorFirstMs = ms;
                else
                    floorMs.push_back(ms);
            }
            if (doLoad) {
                const double ms = timeLoad(false);
                if (run == 0)
                    loadFirstMs = ms;
                else
                    loadMs.push_back(ms);
                if (run > 0 && canHandBack)
                    freshMs.push_back(timeLoad(true));
                const double cached = timeLoad(canHandBack, true);
                if (run > 0)
                    cachedMs.push_back(cached);
            }
        }

        Stats floorStats, loadStats;
        if (doFloor) {
            floorStats = summarise(floorMs);
            printStats("floor (read + json::parse)", floorStats, megabytes);
        }
        if (doLoad) {
            loadStats = summarise(loadMs);
            printStats("load (LocalizationService::load)", loadStats, megabytes);
        }
        if (doFloor && doLoad)
            std::printf("ratio load/floor: median %.2f, min %.2f (target: at most 1.5)\n",
                        loadStats.medianMs / floorStats.medianMs, loadStats.minMs / floorStats.minMs);
        // The first run is what a start of the program pays: its heap is new,
        // so every block is a fresh page; the later runs reuse freed memory.
        std::printf("\nfirst run (dropped as warm-up):        ");
        if (doFloor)
            std::printf(" floor %.1f ms", floorFirstMs);
        if (doLoad)
            std::printf("  load %.1f ms", loadFirstMs);
        std::printf("\n");
        if (!doLoad)
            return 0;
        if (!freshMs.empty()) {
            const Stats fresh = summarise(freshMs);
            printStats("load into fresh pages (as at start)", fresh, megabytes);
            if (doFloor)
                std::printf("ratio fresh-page load/floor: median %.2f\n", fresh.medianMs / floorStats.medianMs);
        }
        if (!cachedMs.empty()) {
            const Stats cached = summarise(cachedMs);
            printStats("load from the outline cache (warm start)", cached, megabytes);
        }
        if (rssBefore > 0 && rssAfter > 0)
            std::printf("resident memory grown by the first load: %.1f MB\n", double(rssAfter - rssBefore) / 1024);

        // Content on demand: one lesson opened, then the whole set's.
        {
            QElapsedTimer timer;
            timer.start();
            const LessonPtr middle = loaded->lessons().at(loaded->lessons().size() / 2);
            loaded->loadContent(middle);
            const double openMs = elapsedMs(timer);
            timer.restart();
            loaded->loadAllContent();
            const double allMs = elapsedMs(timer);
            std::printf("open one lesson (its content read): %.2f ms; the whole set's content: %.1f ms, then %.1f MB resident\n",
                        openMs, allMs, double(residentKb()) / 1024);
            timeLoad(false); // back to outlines
        }

        // The score pass, over a store that holds some progress: every
        // exercise of the first tenth of the lessons scored, XP for some.
        const QList<LessonPtr> &lessons = loaded->lessons();
        int exercises = 0;
        for (const LessonPtr &l : lessons)
            exercises += int(l->exerciseCount());
        const int scored = std::max(1, int(lessons.size()) / 10);
        QElapsedTimer writeTimer;
        writeTimer.start();
        int writes = 0;
        for (int i = 0; i < scored; ++i) {
            const Lesson &l = *lessons.at(i);
            for (int e = 0; e < int(l.exerciseCount()); ++e, ++writes)
                services.storage.setExerciseScore(l.lessonId, e, 5);
            if (i % 3 == 0) {
                services.storage.updateLessonXp(l.lessonId, 10);
                ++writes;
            }
        }
        const double writeMs = elapsedMs(writeTimer);
        std::printf("\nscore pass over %lld lessons, %d exercises (store: %d keys written in %.0f ms, %.2f ms each)\n",
                    qlonglong(lessons.size()), exercises, writes, writeMs, writeMs / std::max(1, writes));

        // Outside an event loop first: once a loop has run, the store may
        // take a still pending end-of-turn call for the current turn.
        ScoreTotals check;
        std::vector<double> outside;
        for (int i = 0; i < 4; ++i) {
            QElapsedTimer timer;
            timer.start();
            check = scorePass(lessons, services.storage, false);
            outside.push_back(elapsedMs(timer));
        }
        outside.erase(outside.begin());
        const Stats outsideStats = summarise(outside);

        const int passes = std::max(runs, 20);
        auto reads = timeInEventLoop(passes, [&] { check = scorePass(lessons, services.storage, false); });
        reads.erase(reads.begin());
        const Stats readStats = summarise(reads);
        std::printf("%-38s median %8.2f ms   min %8.2f ms   (%d reads, %.0f ns each)\n",
                    "score reads, in an event-loop turn", readStats.medianMs, readStats.minMs,
                    exercises + int(lessons.size()), readStats.medianMs * 1e6 / (exercises + int(lessons.size())));
        ScoreTotals totals;
        auto full = timeInEventLoop(passes, [&] { totals = scorePass(lessons, services.storage, true); });
        full.erase(full.begin());
        const Stats fullStats = summarise(full);
        std::printf("%-38s median %8.2f ms   min %8.2f ms\n", "  + totalScore and lock chain", fullStats.medianMs,
                    fullStats.minMs);
        std::printf("%-38s median %8.2f ms   min %8.2f ms\n", "score reads, no event loop running",
                    outsideStats.medianMs, outsideStats.minMs);
        std::printf("score pass (list refresh): %.2f ms per full pass (target: well under 16 ms, one frame)\n",
                    fullStats.medianMs);
        if (check.sum != totals.sum || check.xp != totals.xp)
            std::fprintf(stderr, "warning: the passes disagree\n");
        std::printf("(check: %lld points of %lld, %lld XP, %d locked)\n", totals.sum, totals.possible, totals.xp,
                    totals.locked);
    } catch (const Failure &e) {
        std::fprintf(stderr, "failure: %s\n", qPrintable(e.toString()));
        return 1;
    }
    return 0;
}
