// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange_command.h"

#include "exam_mailer.h"
#include "exchange_server.h"
#include "exchange_store.h"
#include "lesson_set_library.h"
#include "services/lesson_package.h"
#include "utils/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <boost/json.hpp>
#include <curl/curl.h>
#include <sodium.h>
#include <csignal>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Printed for help and after every usage error.
const char *const kUsage =
    "wordmere-exchange: the lesson-exchange server of Wordmere\n"
    "\n"
    "  wordmere-exchange serve --data DIR --listen HOST:PORT [options]\n"
    "      Serves the exchange. PORT 0 picks a free port; the first line on stdout is\n"
    "      \"Listening on URL\".\n"
    "      --tls-cert FILE --tls-key FILE   serve HTTPS with this certificate (PEM)\n"
    "      --database CONN                  PostgreSQL instead of SQLite in DIR:\n"
    "                                       postgresql://user:pw@host:port/db?host=/socket/dir\n"
    "                                       or \"host=... dbname=... user=...\"\n"
    "      --smtp URL [--smtp-from ADDR]    mail exam results (smtp://host:port, smtps://...)\n"
    "      --seed FOLDER                    on an empty database, share the sample sets in\n"
    "                                       FOLDER (listed in FOLDER/catalogue.json)\n"
    "      --dictionaries DIR               FreeDict files (default /usr/share/dictd)\n"
    "      --threads N                      worker threads (default 16)\n"
    "      --password-cost interactive|moderate|minimum   delete-password hashing cost\n"
    "      --uploads-per-hour N             uploads per client address (default 10; 0: no limit)\n"
    "      --exam-results-per-hour N        exam results per client address (default 300; 0: no limit)\n"
    "      --unpack-budget-mb N             MB of uploads unpacked at once, server-wide (default 384)\n"
    "      --delete-attempts-per-address N  wrong delete passwords from one address before a pause (default 20)\n"
    "      --delete-attempts-per-code N     wrong delete passwords for one set before a pause (default 10)\n"
    "      --mails-per-recipient-per-day N  exam results mailed to one address a day (default 50)\n"
    "      --mail-recipients hosted|any     mail only tutors named in a set this server hosts\n"
    "                                       (default), or any address\n"
    "      --io-threads N                   threads serving sockets (default 2)\n"
    "      --backlog N                      listen backlog (default 1024)\n"
    "      --max-connections N              open connections at once (default 2000)\n"
    "      --max-connections-per-address N  open connections from one address (default 256)\n"
    "      --max-requests-per-connection N  requests on one kept-alive connection (default 100)\n"
    "      --head-timeout S                 seconds for a whole request head (default 10)\n"
    "      --body-timeout S                 seconds for a whole request body (default 120)\n"
    "      --idle-timeout S                 seconds a kept-alive connection may idle (default 5)\n"
    "      --connection-lifetime S          seconds one connection may last (default 300)\n"
    "      --trusted-proxy ADDR[,ADDR...]   reverse proxies whose X-Forwarded-For names the client\n"
    "\n"
    "  wordmere-exchange approve --data DIR [--database CONN] CODE...\n"
    "      Moves shared public sets from unapproved into the public catalogue.\n"
    "\n"
    "  wordmere-exchange list --data DIR [--database CONN]\n"
    "      Prints every set: code, directory, language, description.\n";

// Parsed command line: the first bare word is the command and the remaining bare words are
// positional. A repeated option keeps its last value. A non-empty error means parsing stopped
// there.
struct Arguments
{
    QString command;
    std::map<QString, QString> options;
    QStringList positional;
    bool help = false;
    QString error;
};

// Options take "--name=value" or "--name value". Example: serve --data /d --listen=:0 x gives
// command "serve", options --data "/d" and --listen ":0", and positional "x". "--help" or "-h" may
// appear anywhere.
Arguments parse(const QStringList &arguments)
{
    static const QStringList valued = {
        QStringLiteral("--data"), QStringLiteral("--listen"), QStringLiteral("--tls-cert"), QStringLiteral("--tls-key"),
        QStringLiteral("--database"), QStringLiteral("--smtp"), QStringLiteral("--smtp-from"), QStringLiteral("--seed"),
        QStringLiteral("--threads"), QStringLiteral("--password-cost"), QStringLiteral("--dictionaries"),
        QStringLiteral("--uploads-per-hour"), QStringLiteral("--exam-results-per-hour"), QStringLiteral("--unpack-budget-mb"),
        QStringLiteral("--delete-attempts-per-address"), QStringLiteral("--delete-attempts-per-code"),
        QStringLiteral("--mails-per-recipient-per-day"), QStringLiteral("--mail-recipients"), QStringLiteral("--crash-at"),
        QStringLiteral("--io-threads"), QStringLiteral("--backlog"), QStringLiteral("--max-connections"),
        QStringLiteral("--max-connections-per-address"), QStringLiteral("--head-timeout"), QStringLiteral("--body-timeout"),
        QStringLiteral("--idle-timeout"), QStringLiteral("--connection-lifetime"),
        QStringLiteral("--max-requests-per-connection"), QStringLiteral("--trusted-proxy")};
    Arguments parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            parsed.help = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            QString name = a;
            QString value;
            const qsizetype eq = a.indexOf(QLatin1Char('='));
            // An '=' splits name and value even for an unlisted name, which the check below then
            // rejects. "--data=" stores an empty value, which option() treats as absent.
            if (eq > 0) {
                name = a.left(eq);
                value = a.mid(eq + 1);
            } else if (valued.contains(name)) {
                if (i + 1 >= arguments.size()) {
                    parsed.error = name + QStringLiteral(" needs a value");
                    return parsed;
                }
                // The next argument is taken as the value even when it starts with "--".
                value = arguments.at(++i);
            }
            // Every option must be in the list, so the only valueless switches are --help and -h.
            if (!valued.contains(name)) {
                parsed.error = QStringLiteral("unknown option ") + name;
                return parsed;
            }
            parsed.options[name] = value;
        } else if (parsed.command.isEmpty()) {
            parsed.command = a;
        } else {
            parsed.positional.append(a);
        }
    }
    return parsed;
}

QString option(const Arguments &args, const char *name)
{
    // Returns an empty string for an absent option, so absent and empty cannot be told apart.
    const auto it = args.options.find(QString::fromLatin1(name));
    return it == args.options.end() ? QString() : it->second;
}

// Folders are used as absolute paths: relative ones would change meaning with
// the working folder of whatever opens them.
QString folderOption(const Arguments &args, const char *name)
{
    const QString value = option(args, name);
    return value.isEmpty() ? value : QDir(value).absolutePath();
}

// A whole number option within [low, high]; `fallback` when absent.
std::optional<int> numberOption(const Arguments &args, const char *name, int fallback, int low, int high)
{
    // Absent or empty gives the fallback. Text that is not a whole number, or a number outside
    // [low, high], gives nullopt; for example, "abc" or -1 with low 0.
    const QString value = option(args, name);
    if (value.isEmpty())
        return fallback;
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < low || number > high)
        return std::nullopt;
    return number;
}

// Returns exit status 2, which marks usage errors for every command.
int usageError(const QString &message)
{
    std::fprintf(stderr, "wordmere-exchange: %s\n\n%s", message.toLocal8Bit().constData(), kUsage);
    return 2;
}

// Shares each set listed in FOLDER/catalogue.json through the library's normal upload path. An
// entry that fails is logged and counted, and the rest still go ahead. The result is 1 when any
// failed.
int seed(LessonSetLibrary &library, const QString &folder)
{
    QFile manifestFile(QDir(folder).filePath(QStringLiteral("catalogue.json")));
    if (!manifestFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "seed: cannot read %s\n", manifestFile.fileName().toLocal8Bit().constData());
        return 1;
    }
    boost::json::value manifest;
    try {
        manifest = json::parse(manifestFile.readAll());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "seed: %s: %s\n", manifestFile.fileName().toLocal8Bit().constData(), e.what());
        return 1;
    }
    if (!manifest.is_array()) {
        std::fprintf(stderr, "seed: catalogue.json must be a list of sets\n");
        return 1;
    }
    int failures = 0;
    for (const boost::json::value &entry : manifest.as_array()) {
        const auto *o = entry.if_object();
        // Missing or non-string fields read as empty strings, and a non-object entry yields an
        // all-empty form.
        auto text = [o](const char *key) {
            const auto *v = o ? o->if_contains(key) : nullptr;
            return v && v->is_string() ? json::toQString(v->get_string()) : QString();
        };
        auto flag = [o](const char *key) {
            const auto *v = o ? o->if_contains(key) : nullptr;
            return v && v->is_bool() && v->get_bool();
        };
        // The "folder" field is resolved relative to FOLDER; when it is empty, this is FOLDER
        // itself.
        const QString setFolder = QDir(folder).filePath(text("folder"));
        LessonSetLibrary::UploadForm form;
        form.language = text("language");
        form.authorName = text("authorName");
        form.email = text("email");
        form.website = text("website");
        form.shortDescription = text("shortDescription");
        form.deletePassword = text("deletePassword");
        form.isPublic = flag("isPublic");
        try {
            form.lessonZip = LessonPackage::buildArchive(setFolder);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "seed: %s: %s\n", setFolder.toLocal8Bit().constData(), e.what());
            ++failures;
            continue;
        }
        LessonSetLibrary::Outcome outcome = library.upload(form);
        if (!outcome.ok) {
            std::fprintf(stderr, "seed: %s refused: %s\n", setFolder.toLocal8Bit().constData(),
                         outcome.message.toLocal8Bit().constData());
            ++failures;
            continue;
        }
        // The printed place follows the flags: private unless isPublic. A public set is unapproved
        // unless "approve" is true and approval succeeds.
        QString directory = QStringLiteral("private");
        if (form.isPublic) {
            directory = QStringLiteral("unapproved");
            if (flag("approve") && library.approve(outcome.code).ok)
                directory = QStringLiteral("public");
        }
        std::printf("Seeded %s set \"%s\" (%s): code %s\n", directory.toUtf8().constData(),
                    form.shortDescription.toUtf8().constData(), form.language.toUtf8().constData(),
                    outcome.code.toUtf8().constData());
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

// Self-pipe: [0] is read by the watcher thread and [1] is written by the signal handler.
int s_signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int)
{
    const char byte = 1;
    // write() is async-signal-safe, unlike stopping the server directly. The watcher needs a
    // single byte, so the return value is not checked.
    [[maybe_unused]] const ssize_t written = ::write(s_signalPipe[1], &byte, 1);
}

// The HTTP limits; false with `error` set when a value is not usable.
bool httpLimits(const Arguments &args, HttpLimits &limits, QString &error)
{
    // An absent option leaves the default in `into`. A bad one sets `error` and makes the chain
    // below stop at the first failure.
    auto count = [&](const char *name, int &into, int low, int high) {
        const QString value = option(args, name);
        if (value.isEmpty())
            return true;
        bool ok = false;
        const int n = value.toInt(&ok);
        if (!ok || n < low || n > high) {
            error = QStringLiteral("%1 must be a whole number from %2 to %3").arg(QLatin1String(name)).arg(low).arg(high);
            return false;
        }
        into = n;
        return true;
    };
    auto seconds = [&](const char *name, std::chrono::milliseconds &into) {
        const QString value = option(args, name);
        if (value.isEmpty())
            return true;
        bool ok = false;
        const double s = value.toDouble(&ok);
        // Written as !(a && b) so that NaN, which fails every comparison, is also rejected.
        // Example: "2.5" becomes 2500 ms.
        if (!ok || !(s >= 0.05 && s <= 86400)) {
            error = QStringLiteral("%1 must be a number of seconds from 0.05 to 86400").arg(QLatin1String(name));
            return false;
        }
        into = std::chrono::milliseconds(qint64(s * 1000));
        return true;
    };
    if (!count("--io-threads", limits.ioThreads, 1, 64) || !count("--backlog", limits.backlog, 1, 65535)
        || !count("--max-connections", limits.maxConnections, 1, 1000000)
        || !count("--max-connections-per-address", limits.maxConnectionsPerAddress, 1, 1000000)
        || !count("--max-requests-per-connection", limits.maxRequestsPerConnection, 1, 1000000)
        || !seconds("--head-timeout", limits.headTimeout) || !seconds("--body-timeout", limits.bodyTimeout)
        || !seconds("--idle-timeout", limits.idleTimeout) || !seconds("--connection-lifetime", limits.connectionLifetime))
        return false;
    // A per-address cap above the total cap could never be reached, so it is lowered to the total.
    if (limits.maxConnectionsPerAddress > limits.maxConnections)
        limits.maxConnectionsPerAddress = limits.maxConnections;
    // Comma-separated and trimmed; each entry must parse as an IP address and is stored in
    // QHostAddress's own text form.
    for (const QString &proxy : option(args, "--trusted-proxy").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QHostAddress address(proxy.trimmed());
        if (address.isNull()) {
            error = QStringLiteral("--trusted-proxy takes IP addresses: ") + proxy;
            return false;
        }
        limits.trustedProxies.push_back(address.toString().toStdString());
    }
    return true;
}

int serve(const Arguments &args)
{
    ExchangeOptions options;
    options.dataFolder = folderOption(args, "--data");
    const QString listen = option(args, "--listen");
    // The last colon separates the port, so "[::1]:8080" gives host "[::1]" and port 8080.
    // Requiring colon > 0 also rejects ":8080", which has no host.
    const qsizetype colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    if (colon > 0)
        options.port = listen.mid(colon + 1).toInt(&portOk);
    if (options.dataFolder.isEmpty() || !portOk || options.port < 0 || options.port > 65535)
        return usageError(QStringLiteral("serve needs --data DIR and --listen HOST:PORT"));
    options.host = listen.left(colon);
    options.tlsCert = option(args, "--tls-cert");
    options.tlsKey = option(args, "--tls-key");
    options.database = option(args, "--database");
    options.smtpUrl = option(args, "--smtp");
    options.smtpFrom = option(args, "--smtp-from");
    if (const QString dictionaries = folderOption(args, "--dictionaries"); !dictionaries.isEmpty())
        options.dictionaryFolder = dictionaries;
    // toInt() gives 0 for non-numeric text, which the clamp turns into 2; no error is reported.
    if (const QString threads = option(args, "--threads"); !threads.isEmpty())
        options.threads = std::clamp(threads.toInt(), 2, 512);
    if (QString error; !httpLimits(args, options.http, error))
        return usageError(error);
    // An empty value keeps the passwordCost already in options.
    const QString cost = option(args, "--password-cost");
    if (cost == QLatin1String("minimum"))
        options.passwordCost = LessonSetLibrary::PasswordCost::Minimum;
    else if (cost == QLatin1String("moderate"))
        options.passwordCost = LessonSetLibrary::PasswordCost::Moderate;
    else if (!cost.isEmpty() && cost != QLatin1String("interactive"))
        return usageError(QStringLiteral("--password-cost is interactive, moderate or minimum"));

    LessonSetLibrary::Settings limits;
    struct NumberSetting { const char *name; int *target; int low; int high; };
    // Starts from the library default in whole MB, so an absent option leaves the default. The
    // lower bound is kMaxUnpackedBytes in whole MB.
    int unpackBudgetMb = int(limits.unpackBudgetBytes >> 20);
    int mailsPerRecipient = 50;
    // Each row's target already holds its default, which numberOption() returns when the option is
    // absent.
    const NumberSetting numbers[] = {
        {"--uploads-per-hour", &limits.uploadsPerHour, 0, 1000000},
        {"--exam-results-per-hour", &limits.examResultsPerHour, 0, 1000000},
        {"--unpack-budget-mb", &unpackBudgetMb, int(LessonSetLibrary::kMaxUnpackedBytes >> 20), 1 << 20},
        {"--delete-attempts-per-address", &limits.deletesPerAddress.free, 1, 1000000},
        {"--delete-attempts-per-code", &limits.deletesPerCode.free, 1, 1000000},
        {"--mails-per-recipient-per-day", &mailsPerRecipient, 0, 1000000},
    };
    for (const NumberSetting &setting : numbers) {
        const std::optional<int> value = numberOption(args, setting.name, *setting.target, setting.low, setting.high);
        if (!value)
            return usageError(QStringLiteral("%1 must be a whole number from %2 to %3")
                                  .arg(QLatin1String(setting.name)).arg(setting.low).arg(setting.high));
        *setting.target = *value;
    }
    // Widened to qint64 before the shift, so the maximum of 1 << 20 MB fits.
    limits.unpackBudgetBytes = qint64(unpackBudgetMb) << 20;
    const QString recipients = option(args, "--mail-recipients");
    if (!recipients.isEmpty() && recipients != QLatin1String("hosted") && recipients != QLatin1String("any"))
        return usageError(QStringLiteral("--mail-recipients is hosted or any"));

    // Every connection is a descriptor: take what the system allows, and
    // accept no more connections than fit beside the files the server opens.
    if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        // Raises the soft descriptor limit to the hard one, then reads it back to learn what
        // actually took effect.
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        ::getrlimit(RLIMIT_NOFILE, &files);
        // Room for connections beside the server's own files. For example, a limit of 1024 leaves
        // 896 and a limit of 200 leaves 100.
        const rlim_t room = files.rlim_cur > 256 ? files.rlim_cur - 128 : files.rlim_cur / 2;
        if (files.rlim_cur != RLIM_INFINITY && rlim_t(options.http.maxConnections) > room) {
            options.http.maxConnections = int(room);
            std::fprintf(stderr, "wordmere-exchange: at most %d connections (open file limit %llu)\n",
                         options.http.maxConnections, static_cast<unsigned long long>(files.rlim_cur));
        }
    }
    // mkpath() also creates missing parents and succeeds when the folder already exists.
    if (!QDir().mkpath(options.dataFolder)) {
        std::fprintf(stderr, "wordmere-exchange: cannot create the data folder %s\n",
                     options.dataFolder.toLocal8Bit().constData());
        return 1;
    }
    ExchangeStore store(options.dataFolder, options.database);
    store.open();
    ExchangeServer server(options, store);
    // Limits, crash point and mail policy are set before recovery and seeding, and bind() comes
    // only after both.
    server.library().configure(limits);
    server.library().setCrashPoint(option(args, "--crash-at"));
    if (ExamMailer *mailer = server.mailer())
        mailer->setPolicy({recipients == QLatin1String("any") ? nullptr : &store, mailsPerRecipient});
    const LessonSetLibrary::Recovery recovered = server.library().recover();
    if (recovered.stagingFolders + recovered.rowsWithoutPackage + recovered.filesWithoutRow + recovered.filesMoved > 0)
        std::fprintf(stderr, "recovery: %d staging folders emptied, %d sets without a package removed, "
                             "%d packages without a set removed, %d packages moved to their set's place\n",
                     recovered.stagingFolders, recovered.rowsWithoutPackage, recovered.filesWithoutRow, recovered.filesMoved);
    if (const QString seedFolder = folderOption(args, "--seed"); !seedFolder.isEmpty()) {
        // Seeding happens only on an empty store, so a restart never shares the samples twice. A
        // seeding failure is logged and serving continues.
        if (store.count() == 0 && seed(server.library(), seedFolder) != 0)
            std::fprintf(stderr, "seed: some sample sets were not shared\n");
    }
    server.bind();

    // Signals only write to a pipe; a watcher thread stops the server.
    if (::pipe(s_signalPipe) != 0)
        throw std::runtime_error("cannot create the signal pipe");
    // sa_flags stays 0, so no SA_RESTART is set.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // With SIGPIPE ignored, writing to a socket the peer closed returns an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> finished{false};
    std::thread watcher([&server, &finished] {
        char byte = 0;
        // Blocks until one byte arrives, retrying reads cut short by a signal.
        while (::read(s_signalPipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        // A signal may come before the server runs; stopping is only heard while it does.
        while (!finished && !server.isRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // When the server has already finished, this stop call comes after run() returned.
        server.stop();
    });
    // Whoever reads this line may stop the server at once: the handlers are in place.
    std::printf("Listening on %s\n", server.baseUrl().toUtf8().constData());
    std::fflush(stdout);
    // Blocks until stop() is called or the server ends by itself.
    const bool served = server.run();
    finished = true;
    // finished is set first, so the woken watcher skips its wait for isRunning() and can be
    // joined.
    onStopSignal(0); // wakes the watcher when the server ended by itself
    watcher.join();
    // The default handlers come back only after the watcher has exited.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::fprintf(stderr, "Stopped\n");
    return served ? 0 : 1;
}

// Each code is trimmed and lowercased and approved on its own. One failure is reported but does
// not stop the rest, and the exit code is 1 if any failed.
int approve(const Arguments &args)
{
    const QString data = folderOption(args, "--data");
    if (data.isEmpty() || args.positional.isEmpty())
        return usageError(QStringLiteral("approve needs --data DIR and a code"));
    ExchangeStore store(data, option(args, "--database"));
    store.open();
    LessonSetLibrary library(store, data);
    int exitCode = 0;
    for (const QString &code : args.positional) {
        const LessonSetLibrary::Outcome outcome = library.approve(code.trimmed().toLower());
        if (outcome.ok) {
            std::printf("%s: %s\n", code.toUtf8().constData(), outcome.message.toUtf8().constData());
        } else {
            std::fprintf(stderr, "%s\n", outcome.message.toUtf8().constData());
            exitCode = 1;
        }
    }
    return exitCode;
}

int list(const Arguments &args)
{
    const QString data = folderOption(args, "--data");
    if (data.isEmpty())
        return usageError(QStringLiteral("list needs --data DIR"));
    ExchangeStore store(data, option(args, "--database"));
    store.open();
    for (const LessonSetRecord &r : store.allSets()) {
        QString description = r.shortDescription;
        // Newlines become spaces, so each set stays on one tab-separated line.
        description.replace(QLatin1Char('\n'), QLatin1Char(' '));
        std::printf("%s\t%s\t%s\t%s\n", r.code.toUtf8().constData(), r.directory.toUtf8().constData(),
                    r.language.toUtf8().constData(), description.toUtf8().constData());
    }
    return 0;
}

} // namespace

int runExchangeCommand(const QStringList &arguments)
{
    const Arguments args = parse(arguments);
    if (!args.error.isEmpty())
        return usageError(args.error);
    if (args.help || args.command.isEmpty() || args.command == QLatin1String("help")) {
        std::printf("%s", kUsage);
        // A bare invocation prints usage and exits 2; "help", --help or -h exits 0.
        return args.command.isEmpty() && !args.help ? 2 : 0;
    }
    // Help and parse errors are handled before libsodium starts. Every command runs only after it
    // is ready.
    if (sodium_init() < 0) {
        std::fprintf(stderr, "wordmere-exchange: libsodium cannot start\n");
        return 1;
    }
    // Global libcurl setup happens once here, before any server or mailer thread exists.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int exitCode = 2;
    // An exception from any command is printed and becomes exit status 1, and
    // curl_global_cleanup() still runs.
    try {
        if (args.command == QLatin1String("serve"))
            exitCode = serve(args);
        else if (args.command == QLatin1String("approve"))
            exitCode = approve(args);
        else if (args.command == QLatin1String("list"))
            exitCode = list(args);
        else
            exitCode = usageError(QStringLiteral("unknown command ") + args.command);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "wordmere-exchange: %s\n", e.what());
        exitCode = 1;
    }
    curl_global_cleanup();
    return exitCode;
}
