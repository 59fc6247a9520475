// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput of the lesson-exchange server (wordmere-exchange) on loopback:
// a catalogue of 10,000 shared sets written straight into its database, then
// N keep-alive clients asking for the catalogue of one language at a time
// (as the program does, gzip accepted) for a fixed time; requests per second
// and latency percentiles. Then the full catalogue; catalogue look-ups while 20
// clients drip header lines; 200 keep-alive clients arriving at once (time to
// each one's first answer); and one 5 MB upload.
// Then the catalogue at scale, on a server of its own holding --scale-entries
// sets (100,000): the first page of a search, paced at 1,000 requests a second
// (latency from each request's due time, so a stall counts against every
// request it delays), once with searches that repeat (as many learners typing
// the same words) and once with every search new (answered from SQL each
// time, with rare words and with common ones); and one language's first page
// from keep-alive clients as fast as they go.
// Then, on a fresh server, its memory under hostile uploads: the peak growth
// of its resident memory (VmHWM over the idle VmRSS) for one upload of 3.4 MB
// that unpacks to 253 MB, for one worst-case upload the server still unpacks
// (many lesson documents of the largest size it reads), and for six of those
// at once.
//
//   wordmere_bench_exchange [--clients N] [--seconds S] [--entries E] [--scale-entries E] [--scale-only yes] [--password-cost C]
//
// Prints figures; judges nothing. Targets: >= 5,000 req/s, p99 < 20 ms,
// under slow clients p99 < 100 ms, at 100,000 entries a search's first page
// p99 < 20 ms at 1,000 req/s and one language's page >= 5,000 req/s, every one of 200 clients answered within
// 1 s, upload < 300 ms; one hostile upload < 150 MB, six in parallel < 1 GB.
#include "exchange_store.h"
#include "lesson_set_library.h"
#include "services/lesson_package.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QStringList kLanguages = {QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("uk"), QStringLiteral("pl"),
                                QStringLiteral("cs"), QStringLiteral("sk"), QStringLiteral("bg"), QStringLiteral("sr"),
                                QStringLiteral("es"), QStringLiteral("it"), QStringLiteral("fr"), QStringLiteral("de"),
                                QStringLiteral("ja"), QStringLiteral("zh"), QStringLiteral("ar"), QStringLiteral("pt"),
                                QStringLiteral("nl"), QStringLiteral("sv"), QStringLiteral("tr"), QStringLiteral("ko")};

QString photo()
{
    QImage image(80, 80, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < 80; y += 8)
        for (int x = 0; x < 80; x += 8)
            for (int dy = 0; dy < 8; ++dy)
                for (int dx = 0; dx < 8; ++dx)
                    image.setPixel(x + dx, y + dy, random.generate() | 0xff000000u);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

// A "Vm...:" figure of a process, in KB (-1 when unreadable).
qint64 memoryKb(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts the peak (VmHWM) afresh at the current resident size.
void resetPeak(qint64 pid)
{
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

int startServer(QProcess &server, const QString &dataFolder, const QStringList &extra)
{
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.setStandardErrorFile(QDir::temp().filePath(QStringLiteral("wordmere-bench-exchange-%1.log").arg(QCoreApplication::applicationPid())),
                                QIODevice::Append);
    server.start(QStringLiteral(WORDMERE_EXCHANGE_SERVER),
                 QStringList{QStringLiteral("serve"), QStringLiteral("--data"), dataFolder, QStringLiteral("--listen"),
                             QStringLiteral("127.0.0.1:0")} + extra);
    if (!server.waitForStarted() || !server.waitForReadyRead(30000))
        return -1;
    const QString line = QString::fromUtf8(server.readLine()).trimmed();
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral(":(\\d+)/$")).match(line);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

httplib::MultipartFormDataItems uploadForm(const QByteArray &zip)
{
    return {{"language", "ru", "", ""}, {"authorName", "Bench", "", ""}, {"email", "bench@example.org", "", ""},
            {"website", "", "", ""}, {"shortDescription", "Upload benchmark", "", ""}, {"deletePassword", "x", "", ""},
            {"isPublic", "true", "", ""}, {"lessonZip", zip.toStdString(), "lesson.zip", "application/octet-stream"}};
}

// ui.json, a lesson and `noise` bytes of random media, plus the named extra files.
QByteArray hostileArchive(int noiseBytes, const QList<std::pair<QString, QByteArray>> &extra)
{
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("images"));
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QByteArray media(noiseBytes, Qt::Uninitialized);
    QRandomGenerator(13).fillRange(reinterpret_cast<quint32 *>(media.data()), media.size() / 4);
    write(QStringLiteral("ui.json"), R"({"app_title":"Bench","teaching":"es"})");
    write(QStringLiteral("01_lesson.json"), R"({"lesson_id":"one","lesson_name":"One","exercises":[]})");
    write(QStringLiteral("images/noise.png"), media);
    for (const auto &[name, bytes] : extra)
        write(name, bytes);
    return LessonPackage::buildArchive(folder.path());
}

void memoryUnderHostileUploads()
{
    QTemporaryDir data;
    QProcess server;
    const int port = startServer(server, data.path(), {QStringLiteral("--uploads-per-hour"), QStringLiteral("0")});
    if (port < 0) {
        std::fprintf(stderr, "the exchange server did not start\n");
        return;
    }
    const qint64 pid = server.processId();
    auto post = [port](const QByteArray &zip) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(300, 0);
        client.set_write_timeout(300, 0);
        const auto result = client.Post("/upload.php", uploadForm(zip));
        return result ? result->body.substr(0, 90) : std::string("no reply");
    };
    // One small upload first: the server's own first-use allocations are not the attack's.
    post(hostileArchive(64 * 1024, {}));
    const qint64 idle = memoryKb(pid, "VmRSS:");
    std::printf("memory: idle server after one upload: %.1f MB resident\n", double(idle) / 1024);

    const QByteArray bomb = hostileArchive(2400 * 1024, {{QStringLiteral("images/zeros.png"), QByteArray(250 << 20, '\0')}});
    // The largest documents the server reads (8 MB each), as many as fit in the unpacked limit.
    QList<std::pair<QString, QByteArray>> documents;
    for (int i = 0; i < 14; ++i)
        documents.append({QStringLiteral("%1_lesson.json").arg(i + 10),
                          R"({"lesson_id":"l)" + QByteArray::number(i) + R"(","lesson_name":")" + QByteArray((8 << 20) - 100, 'a')
                              + R"(","sort_order":2,"exercises":[]})"});
    const QByteArray worst = hostileArchive(3000 * 1024, documents);

    auto measure = [&](const char *what, int parallel, const std::function<std::string(int)> &request) {
        resetPeak(pid);
        const qint64 before = memoryKb(pid, "VmRSS:");
        std::vector<std::string> answers(static_cast<size_t>(parallel));
        std::vector<std::thread> threads;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < parallel; ++i)
            threads.emplace_back([&, i] { answers[size_t(i)] = request(i); });
        for (std::thread &t : threads)
            t.join();
        const qint64 peak = memoryKb(pid, "VmHWM:");
        std::printf("memory: %-44s peak growth %7.1f MB in %6.0f ms\n", what, double(peak - before) / 1024,
                    double(timer.nsecsElapsed()) / 1e6);
        std::map<std::string, int> counted;
        for (const std::string &answer : answers)
            ++counted[answer];
        for (const auto &[answer, count] : counted)
            std::printf("          %2d x %s\n", count, answer.c_str());
    };
    std::printf("memory: archives of %.1f MB (bomb) and %.1f MB (worst case)\n", double(bomb.size()) / 1048576.0,
                double(worst.size()) / 1048576.0);
    measure("one upload, 3.4 MB unpacking to 253 MB", 1, [&](int) { return post(bomb); });
    measure("one worst-case upload (14 x 8 MB documents)", 1, [&](int) { return post(worst); });
    measure("six worst-case uploads at once", 6, [&](int) { return post(worst); });

    // Every delete-password check takes Argon2id's 64 MB: many at once on different sets.
    constexpr int kDeletes = 16;
    const QByteArray small = hostileArchive(16 * 1024, {});
    std::vector<std::string> codes;
    for (int i = 0; i < kDeletes; ++i) {
        const std::string answer = post(small);
        const size_t at = answer.find("\"code\":\"");
        codes.push_back(at == std::string::npos ? std::string() : answer.substr(at + 8, 10));
    }
    measure("16 wrong delete passwords at once, 16 sets", kDeletes, [&](int i) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(300, 0);
        const auto result = client.Post("/delete.php", httplib::Params{{"code", codes[size_t(i)]}, {"deletePassword", "wrong"}});
        return result ? result->body.substr(0, 90) : std::string("no reply");
    });
    ::kill(pid_t(pid), SIGTERM);
    server.waitForFinished(30000);
}

double percentile(std::vector<double> &values, double p)
{
    if (values.empty())
        return 0;
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size())));
    std::nth_element(values.begin(), values.begin() + qsizetype(at), values.end());
    return values[at];
}

struct Run {
    double seconds = 0;
    size_t requests = 0;
    size_t failures = 0;
    size_t bytes = 0;
    std::vector<double> latencies;
};

using PathFor = std::function<std::string(size_t)>;

const httplib::Headers kAcceptCompressed = {{"Accept-Encoding", "gzip, deflate"}};

// A keep-alive connection that leaves replies compressed, as the program's.
void asTheProgramAsks(httplib::Client &client)
{
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_decompress(false);
    client.set_read_timeout(30, 0);
}

// The clients' runs as one, timed from `start` until now.
Run combined(const std::vector<Run> &runs, std::chrono::steady_clock::time_point start)
{
    Run sum;
    sum.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const Run &run : runs) {
        sum.requests += run.requests;
        sum.failures += run.failures;
        sum.bytes += run.bytes;
        sum.latencies.insert(sum.latencies.end(), run.latencies.begin(), run.latencies.end());
    }
    return sum;
}

// As many requests as `clients` keep-alive clients get answered, the i-th for pathFor(i).
Run hammerPaths(int port, int clients, double seconds, const PathFor &pathFor)
{
    std::atomic<bool> stop{false};
    std::atomic<size_t> next{0};
    std::vector<Run> runs(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            asTheProgramAsks(client);
            const httplib::Headers &headers = kAcceptCompressed;
            Run &run = runs[size_t(c)];
            while (!stop) {
                const std::string path = pathFor(next++);
                const auto t0 = std::chrono::steady_clock::now();
                const auto result = client.Get(path, headers);
                const auto t1 = std::chrono::steady_clock::now();
                if (!result || result->status != 200) {
                    ++run.failures;
                    continue;
                }
                ++run.requests;
                run.bytes += result->body.size();
                run.latencies.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread &t : threads)
        t.join();
    return combined(runs, start);
}

// The catalogue as the program asks for it: one language per request, cycling
// through them, or every language at once.
Run hammer(int port, int clients, double seconds, bool perLanguage)
{
    return hammerPaths(port, clients, seconds, [perLanguage](size_t i) {
        return perLanguage ? "/getlessons.php?lang=" + kLanguages.at(qsizetype(i % size_t(kLanguages.size()))).toStdString()
                           : std::string("/getlessons.php");
    });
}

// `rate` requests a second, spread over `clients` keep-alive connections; each
// request has a due time, and its latency runs from then, not from when a
// busy connection got round to sending it.
Run paced(int port, int clients, double rate, double seconds, const PathFor &pathFor)
{
    const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    const size_t total = size_t(rate * seconds);
    std::atomic<size_t> next{0};
    std::vector<Run> runs(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            asTheProgramAsks(client);
            const httplib::Headers &headers = kAcceptCompressed;
            Run &run = runs[size_t(c)];
            for (size_t i = next++; i < total; i = next++) {
                const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(double(i) / rate));
                std::this_thread::sleep_until(due);
                const auto result = client.Get(pathFor(i), headers);
                const auto done = std::chrono::steady_clock::now();
                if (!result || result->status != 200) {
                    ++run.failures;
                    continue;
                }
                ++run.requests;
                run.bytes += result->body.size();
                run.latencies.push_back(std::chrono::duration<double, std::milli>(done - due).count());
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    return combined(runs, start);
}

void report(const char *what, Run run)
{
    const double rate = double(run.requests) / run.seconds;
    const double p50 = percentile(run.latencies, 0.50);
    const double p99 = percentile(run.latencies, 0.99);
    std::printf("%-34s %9.0f req/s   p50 %6.2f ms   p99 %6.2f ms   %zu requests, %zu failed, %.1f KB per reply\n", what,
                rate, p50, p99, run.requests, run.failures,
                run.requests ? double(run.bytes) / double(run.requests) / 1024.0 : 0.0);
}

int connectRaw(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Catalogue look-ups from one client while `drippers` connections each send a
// request line and then one header line every 2 s, reconnecting when cut off.
Run underSlowClients(int port, int drippers, double seconds)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int d = 0; d < drippers; ++d) {
        threads.emplace_back([&] {
            while (!stop) {
                const int fd = connectRaw(port);
                if (fd < 0)
                    return;
                const char line[] = "GET /getlessons.php HTTP/1.1\r\nHost: 127.0.0.1\r\n";
                bool open = ::send(fd, line, sizeof line - 1, MSG_NOSIGNAL) > 0;
                for (int n = 0; open && !stop; ++n) {
                    for (int waited = 0; waited < 2000 && !stop; waited += 50)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    const std::string drip = "X-Drip-" + std::to_string(n) + ": x\r\n";
                    open = ::send(fd, drip.data(), drip.size(), MSG_NOSIGNAL) > 0;
                }
                ::close(fd);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the drippers are in
    Run run = hammer(port, 1, seconds, true);
    stop = true;
    for (std::thread &t : threads)
        t.join();
    return run;
}

// `clients` keep-alive clients arrive at once; each asks for a catalogue and
// keeps asking on its connection. The figure is the time to each one's first answer.
void keepAliveCrowd(int port, int clients, double seconds)
{
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::vector<double> first(size_t(clients), -1);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_read_timeout(30, 0);
            client.set_decompress(false);
            while (!go)
                std::this_thread::yield();
            const auto t0 = std::chrono::steady_clock::now();
            const std::string path = "/getlessons.php?lang=" + kLanguages.at(c % kLanguages.size()).toStdString();
            const auto result = client.Get(path, {{"Accept-Encoding", "gzip"}});
            if (result && result->status == 200)
                first[size_t(c)] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            while (!stop)
                client.Get(path, {{"Accept-Encoding", "gzip"}});
        });
    }
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread &t : threads)
        t.join();
    std::vector<double> answered;
    for (double ms : first)
        if (ms >= 0)
            answered.push_back(ms);
    const size_t late = size_t(std::count_if(answered.begin(), answered.end(), [](double ms) { return ms > 1000; }));
    const double slowest = answered.empty() ? 0 : *std::max_element(answered.begin(), answered.end());
    std::printf("%-34s %zu of %d answered; first answer p50 %.1f ms, p99 %.1f ms, slowest %.1f ms, %zu over 1 s\n",
                "200 keep-alive clients", answered.size(), clients, percentile(answered, 0.5), percentile(answered, 0.99),
                slowest, late);
}

QList<LessonSetRecord> catalogueRecords(int entries, const QString &face)
{
    static const QStringList topics = {QStringLiteral("everyday phrases"), QStringLiteral("numbers and time"),
                                       QStringLiteral("verbs of motion"), QStringLiteral("food and cooking"),
                                       QStringLiteral("travel words"), QStringLiteral("grammar drills")};
    QList<LessonSetRecord> records;
    records.reserve(entries);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < entries; ++i) {
        LessonSetRecord r;
        r.code = LessonSetLibrary::newCode();
        r.directory = QStringLiteral("public");
        r.language = kLanguages.at(i % kLanguages.size());
        r.authorName = QStringLiteral("Author %1").arg(i);
        r.email = QStringLiteral("author%1@example.org").arg(i);
        r.website = QStringLiteral("https://example.org/authors/%1").arg(i);
        r.shortDescription = QStringLiteral("Lesson set %1: %2").arg(i).arg(topics.at((i / 7) % topics.size()));
        if (i % 5 == 0)
            r.photoBase64 = face;
        r.createdMs = now - i;
        records.append(r);
    }
    return records;
}

// Writes the sets into a fresh database in `dataFolder`, each with a package
// file (at start the server removes rows whose package is missing).
bool writeCatalogue(const QString &dataFolder, const QList<LessonSetRecord> &records)
{
    ExchangeStore store(dataFolder);
    store.open();
    store.insertMany(records);
    LessonSetLibrary library(store, dataFolder);
    const QByteArray emptyZip("PK\x05\x06" + QByteArray(18, '\0'));
    for (const LessonSetRecord &r : records) {
        const QString path = library.packagePath(r);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(emptyZip) != emptyZip.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
    }
    return true;
}

void catalogueAtScale(int entries, int clients, double seconds)
{
    QTemporaryDir data;
    QElapsedTimer timer;
    timer.start();
    if (!writeCatalogue(data.path(), catalogueRecords(entries, photo())))
        return;
    std::printf("\nCatalogue at scale: %d entries written in %.1f s\n", entries, double(timer.elapsed()) / 1000.0);
    QProcess server;
    const int port = startServer(server, data.path(), {QStringLiteral("--threads"), QString::number(std::max(16, clients * 2))});
    if (port <= 0)
        return;
    static const QStringList words = {QStringLiteral("phrases"), QStringLiteral("numbers"), QStringLiteral("verbs"),
                                      QStringLiteral("food"), QStringLiteral("travel"), QStringLiteral("grammar"),
                                      QStringLiteral("motion"), QStringLiteral("cooking")};
    // Repeating searches: a word, optionally within a language (16 x 21 first pages).
    const PathFor repeating = [](size_t i) {
        const QString word = words.at(qsizetype(i % size_t(words.size())));
        const size_t language = (i / size_t(words.size())) % size_t(kLanguages.size() + 1);
        std::string path = "/getlessons.php?limit=30&q=" + word.toStdString();
        if (language < size_t(kLanguages.size()))
            path += "&lang=" + kLanguages.at(qsizetype(language)).toStdString();
        return path;
    };
    // Every search new: an author's number, which matches a handful of sets (the worst case: no early end).
    std::atomic<size_t> fresh{0};
    const PathFor everyNew = [&fresh, entries](size_t) {
        return "/getlessons.php?limit=30&q=author%20" + std::to_string((fresh++ * 7919) % size_t(entries));
    };
    // Every search new and common: words found in a sixth to all of the sets,
    // alone or within a language; the page size varies so that no pairing of
    // word, language and size is asked twice (and none is answered from the cache).
    static const QStringList commonWords = {QStringLiteral("author"), QStringLiteral("phrases"), QStringLiteral("and"),
                                            QStringLiteral("lesson"), QStringLiteral("grammar")};
    std::atomic<size_t> freshCommon{0};
    const PathFor everyNewCommon = [&freshCommon](size_t) {
        const size_t n = freshCommon++;
        const size_t wordCount = size_t(commonWords.size());
        const size_t languages = size_t(kLanguages.size()) + 1;
        const size_t language = (n / wordCount) % languages;
        std::string path = "/getlessons.php?q=" + commonWords.at(qsizetype(n % wordCount)).toStdString()
                         + "&limit=" + std::to_string(20 + (n / (wordCount * languages)) % 80);
        if (language < size_t(kLanguages.size()))
            path += "&lang=" + kLanguages.at(qsizetype(language)).toStdString();
        return path;
    };
    const PathFor languagePage = [](size_t i) {
        return "/getlessons.php?limit=30&lang=" + kLanguages.at(qsizetype(i % size_t(kLanguages.size()))).toStdString();
    };
    paced(port, clients, 200, 1, repeating); // warm-up: connections made, pages of the repeating searches built
    report("search page, repeating, 1,000/s", paced(port, clients, 1000, seconds, repeating));
    report("search page, every one new, 1,000/s", paced(port, clients, 1000, 1, everyNew));
    report("search page, every one new, 100/s", paced(port, clients, 100, 2, everyNew));
    report("common words, every one new, 100/s", paced(port, clients, 100, 2, everyNewCommon));
    report("common words, every one new, 1,000/s", paced(port, clients, 1000, 1, everyNewCommon));
    hammerPaths(port, clients, 0.5, languagePage);
    report("one language's page, flat out", hammerPaths(port, clients, seconds, languagePage));
    ::kill(pid_t(server.processId()), SIGTERM);
    server.waitForFinished(30000);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures appear as they are measured
    int clients = 8;
    double seconds = 5;
    int entries = 10000;
    int scaleEntries = 100000;
    bool scaleOnly = false;
    QString passwordCost = QStringLiteral("interactive");
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--clients"))
            clients = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--seconds"))
            seconds = args.at(i + 1).toDouble();
        else if (args.at(i) == QLatin1String("--entries"))
            entries = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--scale-only") && args.at(i + 1) == QLatin1String("yes"))
            scaleOnly = true;
        else if (args.at(i) == QLatin1String("--scale-entries"))
            scaleEntries = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--password-cost"))
            passwordCost = args.at(i + 1);
    }

    if (scaleOnly) {
        catalogueAtScale(scaleEntries, clients, seconds);
        return 0;
    }
    QTemporaryDir data;
    {
        ExchangeStore store(data.path());
        store.open();
        const QString face = photo();
        std::printf("photo of every fifth entry: %lld bytes of base64\n", qint64(face.size()));
        QList<LessonSetRecord> records;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < entries; ++i) {
            LessonSetRecord r;
            r.code = LessonSetLibrary::newCode();
            r.directory = QStringLiteral("public");
            r.language = kLanguages.at(i % kLanguages.size());
            r.authorName = QStringLiteral("Author %1").arg(i);
            r.email = QStringLiteral("author%1@example.org").arg(i);
            r.website = QStringLiteral("https://example.org/authors/%1").arg(i);
            r.shortDescription = QStringLiteral("Lesson set %1: everyday phrases, numbers and the first verbs").arg(i);
            if (i % 5 == 0)
                r.photoBase64 = face;
            r.createdMs = now - i;
            records.append(r);
        }
        store.insertMany(records);
        // Each row needs its package: at start the server removes rows whose package is missing.
        LessonSetLibrary library(store, data.path());
        const QByteArray emptyZip("PK\x05\x06" + QByteArray(18, '\0'));
        for (const LessonSetRecord &r : std::as_const(records)) {
            const QString path = library.packagePath(r);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(emptyZip) != emptyZip.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
        }
    }

    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    const QString log = QDir::temp().filePath(QStringLiteral("wordmere-bench-exchange.log"));
    server.setStandardErrorFile(log);
    server.start(QStringLiteral(WORDMERE_EXCHANGE_SERVER),
                 {QStringLiteral("serve"), QStringLiteral("--data"), data.path(), QStringLiteral("--listen"),
                  QStringLiteral("127.0.0.1:0"), QStringLiteral("--threads"), QString::number(std::max(16, clients * 2)),
                  QStringLiteral("--password-cost"), passwordCost});
    if (!server.waitForStarted() || !server.waitForReadyRead(30000)) {
        std::fprintf(stderr, "the exchange server did not start\n");
        return 1;
    }
    const QString line = QString::fromUtf8(server.readLine()).trimmed();
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral(":(\\d+)/$")).match(line);
    if (!match.hasMatch()) {
        std::fprintf(stderr, "unexpected first line: %s\n", qPrintable(line));
        return 1;
    }
    const int port = match.captured(1).toInt();
    std::printf("Exchange server with %d catalogue entries in %d languages, %d keep-alive clients, %.0f s per run\n",
                entries, int(kLanguages.size()), clients, seconds);

    // Warm-up: every reply built once (as a running server has them), connections made.
    {
        httplib::Client warm("127.0.0.1", port);
        warm.set_read_timeout(120, 0);
        for (const QString &language : kLanguages)
            warm.Get("/getlessons.php?lang=" + language.toStdString(), {{"Accept-Encoding", "gzip"}});
        warm.Get("/getlessons.php", {{"Accept-Encoding", "gzip"}});
    }
    hammer(port, clients, 0.5, true);
    report("catalogue, one language per request", hammer(port, clients, seconds, true));
    report("catalogue, all languages", hammer(port, clients, std::min(seconds, 3.0), false));
    report("catalogue, 20 clients dripping", underSlowClients(port, 20, seconds));
    keepAliveCrowd(port, 200, 3);

    // One 5 MB upload: a small lesson set with 5 MB of media that does not compress.
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("images"));
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QByteArray media(5 << 20, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(media.data()), media.size() / 4);
    write(QStringLiteral("ui.json"), R"({"app_title":"Bench","teaching":"es"})");
    write(QStringLiteral("01_lesson.json"), R"({"lesson_id":"one","lesson_name":"One","exercises":[]})");
    write(QStringLiteral("images/noise.bin"), media);
    const QByteArray zip = LessonPackage::buildArchive(folder.path());
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    const httplib::MultipartFormDataItems form = {
        {"language", "en", "", ""}, {"authorName", "Bench", "", ""}, {"email", "bench@example.org", "", ""},
        {"website", "", "", ""}, {"shortDescription", "Upload benchmark", "", ""}, {"deletePassword", "x", "", ""},
        {"isPublic", "true", "", ""}, {"lessonZip", zip.toStdString(), "lesson.zip", "application/octet-stream"}};
    QElapsedTimer timer;
    timer.start();
    const auto result = client.Post("/upload.php", form);
    const double uploadMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%-34s %9.1f ms   (%.1f MB archive, status %d: %s)\n", "one upload", uploadMs,
                double(zip.size()) / 1048576.0, result ? result->status : 0,
                result ? result->body.substr(0, 60).c_str() : "no reply");

    QFile logFile(log);
    if (logFile.open(QIODevice::ReadOnly))
        for (const QByteArray &logLine : logFile.readAll().split('\n'))
            if (logLine.startsWith("upload:"))
                std::printf("  server: %s\n", logLine.constData());
    ::kill(pid_t(server.processId()), SIGTERM);
    server.waitForFinished(30000);

    catalogueAtScale(scaleEntries, clients, seconds);
    memoryUnderHostileUploads();
    return 0;
}
