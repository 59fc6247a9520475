// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange_server.h"

#include "exam_mailer.h"
#include "log_redaction.h"
#include "utils/json.h"
#ifdef WORDMERE_HAVE_FREEDICT
#include "freedict.h"
#endif

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <boost/json.hpp>
#include <zlib.h>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace {

// Media type of every JSON reply here, catalogue pages and the cached catalogue included; it is
// also handed to the transport for already gzipped bodies, whose encoding is signalled by a
// separate Content-Encoding header.
const char *const kJson = "application/json; charset=utf-8";

std::string toStd(const QString &s)
{
    return s.toStdString();
}

QString fromStd(std::string_view s)
{
    // The explicit length keeps bytes after an embedded NUL and does not depend on the view being
    // terminated, which matters because views into request bodies and form parts are passed here.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

boost::json::string jsonText(const QString &s)
{
    return json::toJsonString(s);
}

// Replaces any earlier body and status on the response; the status defaults to 200 so
// application-level outcomes travel in the JSON rather than in the HTTP status.
void sendJson(HttpResponse &res, const boost::json::value &value, int status = 200)
{
    res.status = status;
    res.set_content(boost::json::serialize(value), kJson);
}

// Failures the client caused but that are not protocol errors (unknown code, bad form) keep status
// 200 and report success false with a message; callers pass 400, 413 or 500 only where the request
// itself is refused.
void sendFailure(HttpResponse &res, const QString &message, int status = 200)
{
    sendJson(res, boost::json::object{{"success", false}, {"message", jsonText(message)}}, status);
}

// Field set shared by the full catalogue and the private lookup; a set without a photo gets an
// explicit JSON null rather than a missing key.
boost::json::object lessonJson(const LessonSetRecord &r)
{
    boost::json::object o;
    o["code"] = jsonText(r.code);
    o["authorName"] = jsonText(r.authorName);
    o["email"] = jsonText(r.email);
    o["website"] = jsonText(r.website);
    o["language"] = jsonText(r.language);
    o["shortDescription"] = jsonText(r.shortDescription);
    if (r.photoBase64)
        o["photoBase64"] = jsonText(*r.photoBase64);
    else
        o["photoBase64"] = nullptr;
    o["directoryType"] = jsonText(r.directory);
    return o;
}

std::string gzipped(const std::string &data)
{
    z_stream stream{};
    // Window bits 15 + 16 make zlib write a gzip header and trailer instead of a raw zlib stream,
    // which is what Content-Encoding gzip requires; level 6 and memory level 8 are zlib's usual
    // defaults.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out;
    // deflateBound gives the worst case for the compressed data; the extra 32 bytes leave room for
    // the gzip wrapper so one deflate call with Z_FINISH can complete.
    out.resize(deflateBound(&stream, uLong(data.size())) + 32);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Anything short of Z_STREAM_END yields an empty string, and callers treat an empty gzip body
    // as having no compressed form and send the plain JSON instead.
    return result == Z_STREAM_END ? out : std::string();
}

// The catalogue's query parameters beyond `lang`; any of them asks for the
// paged form. Every catalogue reply names them in this header.
const char *const kPagingHeader = "X-Catalogue-Parameters";
// Sent as the value of kPagingHeader on every catalogue reply, paged or not, so clients can tell
// this server supports the paged form.
const char *const kPagingParameters = "q, limit, cursor";
// Page size when no limit is given; a larger requested limit is cut to kMaxPageSize, so limit=500
// returns at most 100 items.
constexpr int kDefaultPageSize = 30;
constexpr int kMaxPageSize = 100;
// Compared against the search after folding, so the cap applies to the folded text rather than the
// raw parameter.
constexpr qsizetype kMaxSearchLength = 200;

boost::json::object pageEntryJson(const LessonSetRecord &r)
{
    boost::json::object o = lessonJson(r);
    // The photo is fetched (and cached) apart from the page, relative to the catalogue's address.
    o["photoBase64"] = nullptr;
    if (r.photoBase64)
        o["photoUrl"] = jsonText(QStringLiteral("photos/") + r.code + QStringLiteral(".png"));
    else
        o["photoUrl"] = nullptr;
    return o;
}

std::string cursorText(const std::pair<qint64, QString> &after)
{
    // Cursor text is the numeric key, a dash and the code, e.g. (42, "ab12") becomes "42-ab12";
    // parseCursor accepts exactly this shape back.
    return std::to_string(after.first) + "-" + after.second.toStdString();
}

std::optional<std::pair<qint64, QString>> parseCursor(const std::string &text)
{
    // At most 18 digits keeps toLongLong inside the qint64 range, so a parsed cursor never
    // overflows; codes must be lowercase, which matches how cursorText writes them.
    static const QRegularExpression shape(QStringLiteral("^(\\d{1,18})-([a-z0-9]{4,32})$"));
    const QRegularExpressionMatch match = shape.match(fromStd(text));
    if (!match.hasMatch())
        return std::nullopt;
    return std::make_pair(match.captured(1).toLongLong(), match.captured(2));
}

// FNV-1a: enough to tell two requests apart inside one catalogue version.
std::uint64_t fnv1a(std::string_view text)
{
    // The standard 64-bit FNV offset basis and prime; each byte is XORed in before the multiply,
    // which is what makes it FNV-1a rather than FNV-1.
    std::uint64_t hash = 1469598103934665603ull;
    for (const char c : text) {
        hash ^= std::uint8_t(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string hexOf(std::uint64_t value)
{
    // Sixteen hex digits for 64 bits plus the terminating NUL; %016llx zero-pads so every
    // validator has the same length.
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
    return buffer;
}

// Whether If-None-Match names `etag` (or is "*"); weak validators count.
bool notModified(const HttpRequest &req, const std::string &etag)
{
    // An absent or empty header means the client holds no copy, so the full reply is sent.
    const std::string header = req.get_header_value("If-None-Match");
    if (header.empty())
        return false;
    std::size_t at = 0;
    while (at < header.size()) {
        // Splits the list on commas; quoted ETags here never contain commas, since they are built
        // from digits, hex and dashes.
        std::size_t end = header.find(',', at);
        if (end == std::string::npos)
            end = header.size();
        std::string_view candidate(header.data() + at, end - at);
        while (!candidate.empty() && (candidate.front() == ' ' || candidate.front() == '\t'))
            candidate.remove_prefix(1);
        while (!candidate.empty() && (candidate.back() == ' ' || candidate.back() == '\t'))
            candidate.remove_suffix(1);
        // Weak and strong forms compare alike, so W/"7-abc" matches the strong "7-abc"; the
        // comparison includes the surrounding quotes that the callers put into etag.
        if (candidate.substr(0, 2) == "W/")
            candidate.remove_prefix(2);
        if (candidate == "*" || candidate == etag)
            return true;
        // Skipping past the comma; when end is the header size this ends the loop.
        at = end + 1;
    }
    return false;
}

bool acceptsGzip(const HttpRequest &req)
{
    // Any occurrence of "gzip" in the header counts; quality values are not weighed.
    return req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
}

QString formText(const HttpRequest &req, const char *name)
{
    // Multipart parts are looked up by name; an absent part yields an empty text, which the
    // library then treats like an empty field.
    if (!req.has_file(name))
        return {};
    return fromStd(req.get_file_value(name).content);
}

// Served from /tos.txt only when the data folder has no non-empty tos.txt of its own.
const char *const kDefaultTerms =
    "Terms of Service\n\n"
    "This lesson exchange stores the lesson sets that authors share with it and offers them to learners.\n\n"
    "By sharing a lesson set you confirm that you wrote it or may share it, and you allow this exchange to store "
    "it and to hand it to anyone who asks for it: through the public catalogue once it has been approved, or by "
    "its code when you shared it privately. You keep your rights in your work.\n\n"
    "Do not share material that is unlawful, hurtful or that you have no right to share. Lesson sets that break "
    "these terms are removed.\n\n"
    "You can delete a shared lesson set at any time with its code and the delete password you chose. A lesson set "
    "shared without a delete password cannot be deleted by you; ask the operator of this exchange.\n\n"
    "The exchange is offered as it is, without warranty of any kind.\n";

// Served from /privacy.txt, and from any other name legalText is given, when the data folder holds
// no non-empty file of that name.
const char *const kDefaultPrivacy =
    "Privacy Policy\n\n"
    "What we store: the lesson sets you share, and with each the name, e-mail address, web address, description "
    "and photo you entered. The public catalogue shows these to everyone, so enter only what you want to publish. "
    "Delete passwords are stored only as salted Argon2id hashes.\n\n"
    "Exam results that the program sends are stored and, when the exchange is set up for mail, forwarded to the "
    "tutor's e-mail address named in the lesson.\n\n"
    "Our server logs record, for each request, its time, the address it came from, the path and the outcome. We "
    "use them to keep the service running and to stop abuse, and do not share them.\n\n"
    "Deleting a shared lesson set removes it and its profile. Ask the operator of this exchange to remove anything "
    "else.\n";

} // namespace

// m_library is built from m_options.dataFolder after options were moved in, which relies on
// m_options being declared before m_library in the class.
ExchangeServer::ExchangeServer(ExchangeOptions options, ExchangeStore &store)
    : m_options(std::move(options)), m_store(store),
      m_library(store, m_options.dataFolder, m_options.passwordCost)
{
    // Exam results are only mailed when an SMTP URL is configured; otherwise they are stored and
    // nothing is sent.
    if (!m_options.smtpUrl.isEmpty())
        m_mailer = std::make_unique<ExamMailer>(m_options.smtpUrl, m_options.smtpFrom);
#ifdef WORDMERE_HAVE_FREEDICT
    m_dictionaries = std::make_shared<FreeDictionaries>(m_options.dictionaryFolder);
#endif
    // TLS is all or nothing: giving only one of certificate and key throws before any server is
    // created, and giving neither serves plain HTTP.
    if (!m_options.tlsCert.isEmpty() || !m_options.tlsKey.isEmpty()) {
        if (m_options.tlsCert.isEmpty() || m_options.tlsKey.isEmpty())
            throw std::runtime_error("TLS needs both --tls-cert and --tls-key");
    }
    HttpLimits limits = m_options.http;
    // At least two worker threads, whatever --threads says, so one slow request does not hold up
    // every other.
    limits.workerThreads = std::max(2, m_options.threads);
    m_http = std::make_unique<HttpServer>(limits, toStd(m_options.tlsCert), toStd(m_options.tlsKey));
    // Routes are registered only after m_http exists, since routes() dereferences it.
    routes();
}

ExchangeServer::~ExchangeServer()
{
    stop();
}

void ExchangeServer::bind()
{
    QString host = m_options.host;
    // A bracketed IPv6 literal such as "[::1]" is passed to the transport without its brackets.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    m_boundPort = m_http->bind(toStd(host), m_options.port);
}

QString ExchangeServer::baseUrl() const
{
    QString host = m_options.host;
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    // The scheme follows the certificate option alone; the constructor has already ensured the key
    // is present too.
    const bool tls = !m_options.tlsCert.isEmpty();
    return (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + host + QLatin1Char(':')
         + QString::number(m_boundPort) + QLatin1Char('/');
}

bool ExchangeServer::run()
{
    return m_http->run();
}

bool ExchangeServer::isRunning() const
{
    // Guards against a null m_http so the check is usable at any time after construction.
    return m_http && m_http->isRunning();
}

void ExchangeServer::stop()
{
    // Also called from the destructor, so it must tolerate a server that never ran.
    if (m_http)
        m_http->stop();
}

void ExchangeServer::routes()
{
    HttpServer &http = *m_http;
    // One access-log line per request on stderr: UTC time, method, redacted path, status, bytes
    // sent, elapsed milliseconds and client address, with "-" standing in for an empty method or
    // path.
    http.setLogger([](const HttpRequest &req, const HttpResponse &res, std::uint64_t bytes) {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - req.started).count();
        const std::string stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
        // The request target passes through redactedRequestTarget before it is printed, so it can
        // be logged without exposing codes.
        const std::string path = redactedRequestTarget(req.path);
        std::fprintf(stderr, "%s %s %s %d %llu %.1fms %s\n", stamp.c_str(), req.method.empty() ? "-" : req.method.c_str(),
                     path.empty() ? "-" : path.c_str(), res.status, static_cast<unsigned long long>(bytes), ms,
                     req.remote_addr.c_str());
    });
    http.setErrorHandler([](const HttpRequest &req, HttpResponse &res) {
        // Only 413, raised by the body limits below, gets a tailored body; other error statuses
        // keep whatever the transport set.
        if (res.status == 413) {
            // The exam route answers in plain text like postExam's own refusals, while upload and
            // the rest answer in the JSON failure shape their clients parse.
            if (req.path == "/postexam.php")
                res.set_content("The exam result is too large.\n", "text/plain; charset=utf-8");
            else if (req.path == "/upload.php")
                sendFailure(res, QStringLiteral("The upload is larger than 64 MB."), 413);
            else
                sendFailure(res, QStringLiteral("The request is too large."), 413);
        }
    });

    // Every handler catches its own failures: the store's failures are the
    // server's problem and answer 500.
    auto guarded = [](auto handler) {
        // Wraps a handler so a std::exception thrown by the store or library is logged with the
        // redacted path and turned into a 500 JSON failure instead of escaping into the transport.
        return [handler](const HttpRequest &req, HttpResponse &res) {
            try {
                handler(req, res);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "error: %s %s: %s\n", req.method.c_str(), redactedRequestTarget(req.path).c_str(), e.what());
                sendFailure(res, QStringLiteral("The server cannot do that right now."), 500);
            }
        };
    };

    // The largest body each route reads; anything larger is refused before a byte of it is read.
    const std::uint64_t noBody = 0;
    // Enough for the private lookup and delete forms, which carry only a code and a password.
    const std::uint64_t smallForm = 64 * 1024;
    const std::uint64_t examResult = 1 << 20;
    // The archive limit plus 1 MiB of headroom for the other multipart fields and boundaries.
    const std::uint64_t upload = std::uint64_t(LessonSetLibrary::kMaxArchiveBytes + (1 << 20));
    http.route("GET", "/getlessons.php", noBody, guarded([this](const auto &req, auto &res) { getCatalogue(req, res); }));
    http.route("POST", "/getlessons.php", smallForm, guarded([this](const auto &req, auto &res) { getPrivate(req, res); }));
    // Captures directory, language such as "en" or "pt-BR", and code; the library still decides
    // whether that package may be served.
    http.route("GET", R"(/lessonsets/(public|unapproved)/([a-z]{2,3}(?:-[A-Za-z]{2,4})?)/([A-Za-z0-9]{4,32})\.lessonsets\.zip)",
               noBody, guarded([this](const auto &req, auto &res) {
                   download(req, res, fromStd(req.matches[1]), fromStd(req.matches[2]), fromStd(req.matches[3]));
               }));
    // Private packages have no language folder, so download is given an empty language.
    http.route("GET", R"(/lessonsets/private/([A-Za-z0-9]{4,32})\.lessonsets\.zip)", noBody,
               guarded([this](const auto &req, auto &res) {
                   download(req, res, QStringLiteral("private"), QString(), fromStd(req.matches[1]));
               }));
    http.route("POST", "/upload.php", upload, guarded([this](const auto &req, auto &res) { this->upload(req, res); }));
    http.route("POST", "/delete.php", smallForm, guarded([this](const auto &req, auto &res) { remove(req, res); }));
    http.route("POST", "/postexam.php", examResult, guarded([this](const auto &req, auto &res) { postExam(req, res); }));
    http.route("GET", R"(/photos/([a-z0-9]{4,32})\.png)", noBody,
               guarded([this](const auto &req, auto &res) { photo(req, res, fromStd(req.matches[1])); }));
    http.route("GET", "/tos.txt", noBody, guarded([this](const auto &, auto &res) { legalText(res, QStringLiteral("tos.txt")); }));
    http.route("GET", "/privacy.txt", noBody,
               guarded([this](const auto &, auto &res) { legalText(res, QStringLiteral("privacy.txt")); }));
    http.route("GET", "/api/v1/dicservice.json/lookup", noBody,
               guarded([this](const auto &req, auto &res) { dictionary(req, res); }));
}

// Returns the serialized full catalogue for a language (empty meaning all), rebuilding it when the
// store's catalogue version has moved on since it was cached.
std::shared_ptr<const ExchangeServer::CachedCatalogue> ExchangeServer::catalogue(const QString &language, qint64 version)
{
    {
        std::lock_guard lock(m_cacheMutex);
        const auto it = m_cache.find(language);
        // Fast path under the cache lock alone; a cached entry for an older version is treated as
        // absent.
        if (it != m_cache.end() && it->second->version == version)
            return it->second;
    }
    // One thread builds a language's reply; the others wait for it rather than build it too.
    std::lock_guard building(m_buildMutex);
    {
        std::lock_guard lock(m_cacheMutex);
        const auto it = m_cache.find(language);
        // Checked again after taking the build lock, because another thread may have built this
        // version while this one waited.
        if (it != m_cache.end() && it->second->version == version)
            return it->second;
    }
    auto built = std::make_shared<CachedCatalogue>();
    built->version = version;
    boost::json::array lessons;
    for (const LessonSetRecord &record : m_store.publicSets(language))
        lessons.push_back(lessonJson(record));
    built->json = boost::json::serialize(boost::json::object{{"success", true}, {"lessons", std::move(lessons)}});
    // Compressed once per build so every gzip-accepting request reuses it; an empty result means
    // plain JSON only.
    built->gzip = gzipped(built->json);
    std::lock_guard lock(m_cacheMutex);
    // A crude bound on the number of cached languages: past 2000 entries the whole cache is
    // dropped and refilled on demand.
    if (m_cache.size() > 2000)
        m_cache.clear();
    m_cache[language] = built;
    return built;
}

namespace {

// Sends a catalogue reply with its validator: the ETag names the catalogue's
// version and the request, so it changes whenever the reply could.
void sendCatalogue(const HttpRequest &req, HttpResponse &res, qint64 version, const std::string &requestKey,
                   const std::string &json, const std::string &gzip)
{
    // gzip is offered only when a compressed body exists and the client accepts it.
    const bool zipped = !gzip.empty() && acceptsGzip(req);
    // For version 7 and key "all|en" the tag reads "7-" plus sixteen hex digits, with "-gz" before
    // the closing quote when compressed, so plain and gzip bodies never share a validator.
    const std::string etag = "\"" + std::to_string(version) + "-" + hexOf(fnv1a(requestKey)) + (zipped ? "-gz\"" : "\"");
    res.set_header("Vary", "Accept-Encoding");
    // no-cache lets clients store the reply but makes them revalidate every time, which the ETag
    // makes cheap.
    res.set_header("Cache-Control", "no-cache");
    res.set_header("ETag", etag);
    res.set_header(kPagingHeader, kPagingParameters);
    if (notModified(req, etag)) {
        // A 304 carries the headers set above and no body.
        res.status = 304;
        return;
    }
    res.status = 200;
    if (zipped) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(gzip, kJson);
    } else {
        res.set_content(json, kJson);
    }
}

} // namespace

void ExchangeServer::getCatalogue(const HttpRequest &req, HttpResponse &res)
{
    // A missing lang and "all" both mean every language, shown as an empty language.
    QString language = req.has_param("lang") ? fromStd(req.get_param_value("lang")) : QString();
    if (language == QLatin1String("all"))
        language.clear();
    // Read once so the cache lookup and the ETag refer to the same version.
    const qint64 version = m_store.catalogueVersion();
    // Any one of these parameters, even empty, switches to the paged reply with items, total and
    // next.
    if (req.has_param("q") || req.has_param("limit") || req.has_param("cursor")) {
        getCataloguePage(req, res, version, language);
        return;
    }
    if (!language.isEmpty() && !LessonSetLibrary::isLanguage(language)) {
        // No set carries such a language: an empty catalogue, not an error.
        const std::string json = boost::json::serialize(boost::json::object{{"success", true}, {"lessons", boost::json::array()}});
        // No compressed form is passed, so this reply is always sent as plain JSON.
        sendCatalogue(req, res, version, "all|" + toStd(language), json, std::string());
        return;
    }
    const auto cached = catalogue(language, version);
    // The version comes from the cached entry, which equals the one read above because catalogue
    // only returns matching entries.
    sendCatalogue(req, res, cached->version, "all|" + toStd(language), cached->json, cached->gzip);
}

void ExchangeServer::getCataloguePage(const HttpRequest &req, HttpResponse &res, qint64 version, const QString &language)
{
    CatalogueQuery query;
    query.language = language;
    // Folding happens before the length check; a missing q yields an empty search, which the store
    // receives as no filter.
    query.search = ExchangeStore::foldForSearch(fromStd(req.get_param_value("q")));
    if (query.search.size() > kMaxSearchLength) {
        sendFailure(res, QStringLiteral("The search is too long."), 400);
        return;
    }
    query.limit = kDefaultPageSize;
    if (req.has_param("limit")) {
        bool ok = false;
        const int limit = fromStd(req.get_param_value("limit")).toInt(&ok);
        // Non-numbers, zero and negatives are refused rather than defaulted.
        if (!ok || limit < 1) {
            sendFailure(res, QStringLiteral("limit must be a whole number of at least 1."), 400);
            return;
        }
        query.limit = std::min(limit, kMaxPageSize);
    }
    // An empty cursor means the first page, just like no cursor.
    if (req.has_param("cursor") && !req.get_param_value("cursor").empty()) {
        query.after = parseCursor(req.get_param_value("cursor"));
        if (!query.after) {
            sendFailure(res, QStringLiteral("The cursor is not one this server gave."), 400);
            return;
        }
    }
    // The key holds every input of the page, so equal requests share one cache entry and one ETag.
    const std::string key = "page|" + toStd(language) + "|" + toStd(query.search) + "|" + std::to_string(query.limit)
                          + "|" + (query.after ? cursorText(*query.after) : std::string());
    std::shared_ptr<const CachedCatalogue> cached;
    {
        std::lock_guard lock(m_cacheMutex);
        const auto it = m_pageCache.find(key);
        if (it != m_pageCache.end() && it->second->version == version)
            cached = it->second;
    }
    if (!cached) {
        CataloguePage page;
        // An unknown language skips the store and answers a default, empty page rather than an
        // error.
        if (language.isEmpty() || LessonSetLibrary::isLanguage(language))
            page = m_store.publicPage(query);
        boost::json::array items;
        for (const LessonSetRecord &record : std::as_const(page.items))
            items.push_back(pageEntryJson(record));
        boost::json::object reply{{"success", true}, {"items", std::move(items)}, {"total", page.total}};
        // The next cursor is present only when the store reports more items; a client passes it
        // back as cursor to continue.
        if (page.next)
            reply["next"] = cursorText(*page.next);
        else
            reply["next"] = nullptr;
        auto built = std::make_shared<CachedCatalogue>();
        built->version = version;
        built->json = boost::json::serialize(reply);
        built->gzip = gzipped(built->json);
        std::lock_guard lock(m_cacheMutex);
        // Bounded: searches are as many as people type.
        if (m_pageCache.size() >= 4096)
            m_pageCache.clear();
        m_pageCache[key] = built;
        cached = built;
    }
    sendCatalogue(req, res, cached->version, key, cached->json, cached->gzip);
}

void ExchangeServer::photo(const HttpRequest &req, HttpResponse &res, const QString &code)
{
    const std::optional<QString> stored = m_store.publicPhoto(code);
    // Stored as base64 and decoded here; a missing set and an empty decode are both answered 404.
    const QByteArray png = stored ? QByteArray::fromBase64(stored->toLatin1()) : QByteArray();
    if (png.isEmpty()) {
        res.status = 404;
        res.set_content("Not found\n", "text/plain; charset=utf-8");
        return;
    }
    // A set's photo never changes (a changed set is shared under a new code),
    // so its hash is a lasting validator.
    const std::string etag = "\"" + hexOf(fnv1a(std::string_view(png.constData(), size_t(png.size())))) + "\"";
    res.set_header("ETag", etag);
    // Clients may keep a photo for a day (86400 seconds) without asking again.
    res.set_header("Cache-Control", "public, max-age=86400");
    if (notModified(req, etag)) {
        res.status = 304;
        return;
    }
    res.status = 200;
    // Served as PNG whatever the stored bytes are.
    res.set_content(png.constData(), size_t(png.size()), "image/png");
}

void ExchangeServer::getPrivate(const HttpRequest &req, HttpResponse &res)
{
    QString code;
    // A form or query code takes precedence; otherwise the body is read as JSON.
    if (req.has_param("code")) {
        code = fromStd(req.get_param_value("code"));
    } else {
        try {
            const boost::json::value body = json::parse(std::string_view(req.body));
            // A JSON body that is not an object, or lacks a string code, leaves code empty and
            // ends in "Lesson not found", not in the 400 below.
            if (const auto *object = body.if_object())
                if (const auto *value = object->if_contains("code"); value && value->is_string())
                    code = json::toQString(value->get_string());
        } catch (const std::exception &) {
            sendFailure(res, QStringLiteral("The request is not a JSON object with a code."), 400);
            return;
        }
    }
    // Codes are matched trimmed and lowercased, so " AB12 " finds "ab12".
    code = code.trimmed().toLower();
    // The shape check runs before the store is asked, so malformed codes never reach a lookup.
    const std::optional<LessonSetRecord> record = LessonSetLibrary::isCode(code) ? m_store.find(code) : std::nullopt;
    if (!record) {
        // Not found is an application failure with status 200.
        sendFailure(res, QStringLiteral("Lesson not found"));
        return;
    }
    sendJson(res, boost::json::object{{"success", true},
                                      {"lesson", lessonJson(*record)},
                                      {"directoryType", jsonText(record->directory)}});
}

void ExchangeServer::download(const HttpRequest &, HttpResponse &res, const QString &directory,
                              const QString &language, const QString &code)
{
    // Served only while its row exists: a package left behind by a crash, or
    // half deleted, is never handed out.
    const std::optional<QString> servable = m_library.servablePackage(directory, language, code);
    const QString path = servable.value_or(QString());
    const QFileInfo info(path);
    // Symbolic links are refused as well as non-files, so only a regular file at the library's own
    // path is served.
    if (!servable || !info.isFile() || info.isSymLink()) {
        res.status = 404;
        res.set_content("Not found\n", "text/plain; charset=utf-8");
        return;
    }
    // Streamed from disk by the transport. Range requests get the whole
    // package (no Accept-Ranges): a part must never pass for the package.
    res.status = 200;
    // Packages may be cached for five minutes.
    res.set_header("Cache-Control", "public, max-age=300");
    res.contentType = "application/zip";
    // Setting file rather than content hands the path to the transport to stream, so the package
    // is never loaded into memory here.
    res.file = toStd(path);
}

void ExchangeServer::upload(const HttpRequest &req, HttpResponse &res)
{
    // Every field is read from multipart parts, so other encodings are refused outright.
    if (!req.is_multipart_form_data()) {
        sendFailure(res, QStringLiteral("The upload must be a multipart form."));
        return;
    }
    LessonSetLibrary::UploadForm form;
    form.language = formText(req, "language");
    form.authorName = formText(req, "authorName");
    form.email = formText(req, "email");
    form.website = formText(req, "website");
    form.shortDescription = formText(req, "shortDescription");
    form.deletePassword = formText(req, "deletePassword");
    // Only the exact text "true" makes an upload public; anything else shares it privately.
    form.isPublic = formText(req, "isPublic") == QLatin1String("true");
    // The photo is set only when its part is present, so an absent part stays distinguishable from
    // an empty one.
    if (req.has_file("photoBase64"))
        form.photoBase64 = formText(req, "photoBase64");
    if (req.has_file("lessonZip")) {
        const std::string_view zip = req.get_file_value("lessonZip").content;
        form.lessonZip = QByteArray(zip.data(), qsizetype(zip.size()));
    }
    // The client address goes to the library with the form.
    form.senderAddress = req.remote_addr;
    const LessonSetLibrary::Outcome outcome = m_library.upload(form);
    if (!outcome.ok) {
        sendFailure(res, outcome.message);
        return;
    }
    // Logged with the code redacted; a public upload is reported as unapproved.
    std::fprintf(stderr, "upload: %s stored as %s (%s)\n", redactedCode(outcome.code).toStdString().c_str(),
                 form.isPublic ? "unapproved" : "private", form.language.toStdString().c_str());
    sendJson(res, boost::json::object{{"success", true}, {"code", jsonText(outcome.code)}});
}

void ExchangeServer::remove(const HttpRequest &req, HttpResponse &res)
{
    // Both values come from request parameters; the code is normalised the same way as in
    // getPrivate.
    const QString code = fromStd(req.get_param_value("code")).trimmed().toLower();
    const QString password = fromStd(req.get_param_value("deletePassword"));
    // Missing either one is refused before the library is asked.
    if (code.isEmpty() || password.isEmpty()) {
        sendFailure(res, QStringLiteral("Please give the lesson code and the delete password."));
        return;
    }
    // The library checks the password and reports the outcome; the client address goes along with
    // the request.
    const LessonSetLibrary::Outcome outcome = m_library.remove(code, password, req.remote_addr);
    if (outcome.ok) {
        sendJson(res, boost::json::object{{"success", true}, {"message", jsonText(outcome.message)}});
        return;
    }
    sendFailure(res, outcome.message);
}

void ExchangeServer::postExam(const HttpRequest &req, HttpResponse &res)
{
    // Exam clients read plain text, so refusals here are text lines rather than JSON failures.
    auto refuse = [&res](const char *why) {
        res.status = 400;
        res.set_content(std::string(why) + "\n", "text/plain; charset=utf-8");
    };
    // The per-address limit is checked before the body is parsed; refuse sets 400 and the next
    // line overrides it with 429.
    if (!m_library.admitExamResult(req.remote_addr)) {
        refuse("Too many exam results from your address; please try again later.");
        res.status = 429;
        return;
    }
    // The same 1 MiB ceiling as the route's body limit.
    if (req.body.size() > (1 << 20))
        return refuse("The exam result is too large.");
    boost::json::value body;
    try {
        body = json::parse(std::string_view(req.body));
    } catch (const std::exception &) {
        return refuse("The exam result is not JSON.");
    }
    const boost::json::object *object = body.if_object();
    if (!object)
        return refuse("The exam result is not a JSON object.");
    ExamResultRecord result;
    auto text = [&](const char *key, QString &out, int limit) {
        const auto *v = object->if_contains(key);
        // A UTF-8 character takes at most four bytes, so a string over limit times four bytes
        // cannot fit and is refused before it is converted; the exact check on the converted
        // length follows.
        if (!v || !v->is_string() || v->get_string().size() > size_t(limit) * 4)
            return false;
        out = json::toQString(v->get_string());
        return out.size() <= limit;
    };
    auto number = [&](const char *key, qint64 &out) {
        const auto *v = object->if_contains(key);
        // Only JSON integers are accepted; 3.0 or "3" fail, as does an unsigned value beyond
        // qint64's maximum.
        if (!v || !(v->is_int64() || v->is_uint64()))
            return false;
        if (v->is_uint64() && v->get_uint64() > uint64_t(std::numeric_limits<qint64>::max()))
            return false;
        out = v->is_int64() ? v->get_int64() : qint64(v->get_uint64());
        // Zero is accepted, negatives are refused.
        return out >= 0;
    };
    if (!text("studentName", result.studentName, 500))
        return refuse("studentName must be a text.");
    if (!text("lessonName", result.lessonName, 1000))
        return refuse("lessonName must be a text.");
    if (!number("score", result.score) || !number("totalScore", result.totalScore) || !number("timeTaken", result.timeTaken))
        return refuse("score, totalScore and timeTaken must be whole numbers of at least 0.");
    const auto *mistakes = object->if_contains("mistakes");
    // At most 10000 mistakes, and every entry must be a string.
    if (!mistakes || !mistakes->is_array() || mistakes->get_array().size() > 10000)
        return refuse("mistakes must be a list of texts.");
    for (const auto &mistake : mistakes->get_array()) {
        if (!mistake.is_string())
            return refuse("mistakes must be a list of texts.");
        result.mistakes.append(json::toQString(mistake.get_string()));
    }
    // examEmail must be present as a string but may be empty, which means no mail is sent.
    if (!text("examEmail", result.examEmail, 254))
        return refuse("examEmail must be a text.");
    if (!result.examEmail.isEmpty() && !ExamMailer::isAddress(result.examEmail))
        return refuse("examEmail is not an e-mail address.");
    result.senderAddress = fromStd(req.remote_addr);
    // The result is stored before any mailing, so a mail failure loses nothing and the client is
    // told success either way.
    m_store.addExamResult(result);
    if (m_mailer && !result.examEmail.isEmpty())
        m_mailer->send(result);   // logs why when it does not
    sendJson(res, boost::json::object{{"success", true}});
}

void ExchangeServer::legalText(HttpResponse &res, const QString &name)
{
    QFile file(QDir(m_options.dataFolder).filePath(name));
    QByteArray text;
    if (file.open(QIODevice::ReadOnly))
        text = file.read(1 << 20);
    if (text.isEmpty())
        text = name == QLatin1String("tos.txt") ? QByteArray(kDefaultTerms) : QByteArray(kDefaultPrivacy);
    res.status = 200;
    res.set_content(text.constData(), size_t(text.size()), "text/plain; charset=utf-8");
}

void ExchangeServer::dictionary(const HttpRequest &req, HttpResponse &res)
{
    // Any non-empty key is accepted; only an empty or missing key is answered 401.
    if (req.get_param_value("key").empty()) {
        sendJson(res, boost::json::object{{"code", 401}, {"message", "API key is invalid"}}, 401);
        return;
    }
    const QString lang = fromStd(req.get_param_value("lang"));
    const QString text = fromStd(req.get_param_value("text"));
    std::optional<QByteArray> reply;
#ifdef WORDMERE_HAVE_FREEDICT
    // Texts longer than 200 characters are never looked up and get the unsupported-language reply.
    if (m_dictionaries && text.size() <= 200)
        reply = m_dictionaries->lookup(lang, text);
#endif
    if (!reply) {
        // The body's code reads 501 while the HTTP status is 400.
        sendJson(res, boost::json::object{{"code", 501}, {"message", "The specified language is not supported"}}, 400);
        return;
    }
    res.status = 200;
    // The dictionary's reply is passed through unchanged as JSON.
    res.set_content(reply->constData(), size_t(reply->size()), kJson);
}
