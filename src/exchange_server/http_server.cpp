// SPDX-License-Identifier: GPL-3.0-or-later
#include "http_server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Errors of the HTTP parser itself (malformed requests), as against the socket's.
bool isParseError(const beast::error_code &ec)
{
    // Beast reports malformed requests in its http error category. end_of_stream shares that
    // category, but it means the peer closed cleanly before sending a request, so it is treated
    // like a socket error and gets no reply.
    return &ec.category() == &http::make_error_code(http::error::bad_target).category()
        && ec != http::error::end_of_stream;
}

// Case-insensitive ASCII comparison, used for header names, media types and encodings.
bool iequals(std::string_view a, std::string_view b)
{
    return beast::iequals(a, b);
}

// Strips only spaces and tabs at both ends; CR and LF stay, because callers have already split on
// CRLF.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Returns -1 for any non-hex character; decode() checks for a negative value to reject bad
// escapes.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The parameters of a header value such as `form-data; name="a"; filename="b"`:
// lower-cased names, unquoted values.
std::map<std::string, std::string> headerParameters(std::string_view value)
{
    // Parameters before the first ';' are skipped, so the leading token (such as form-data) never
    // becomes a key. If a name repeats, emplace keeps its first value.
    std::map<std::string, std::string> out;
    size_t i = value.find(';');
    while (i != std::string_view::npos && i < value.size()) {
        ++i;
        const size_t eq = value.find('=', i);
        if (eq == std::string_view::npos)
            break;
        std::string name(trimmed(value.substr(i, eq - i)));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        size_t j = eq + 1;
        while (j < value.size() && value[j] == ' ')
            ++j;
        std::string parsed;
        // Inside quotes a backslash takes the next character literally. For example, `name="a\"b"`
        // yields a"b. An unterminated quote takes the rest of the value and ends the loop.
        if (j < value.size() && value[j] == '"') {
            ++j;
            while (j < value.size() && value[j] != '"') {
                if (value[j] == '\\' && j + 1 < value.size())
                    ++j;
                parsed.push_back(value[j++]);
            }
            // j stops on the closing quote. Searching for the next ';' from there skips any stray
            // characters after the quote.
            i = value.find(';', j);
        } else {
            const size_t end = value.find(';', j);
            parsed = std::string(trimmed(value.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j)));
            i = end;
        }
        out.emplace(std::move(name), std::move(parsed));
    }
    return out;
}

} // namespace

namespace http_parse {

// Percent-decodes the whole string or fails as a whole: nullopt on any truncated or non-hex
// escape. The path passes plusIsSpace false, so '+' stays literal there; query strings and form
// bodies map it to a space.
std::optional<std::string> decode(std::string_view text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // An escape needs two characters after '%'. For "%4" (size 2, i 0), i+2 is 2 >= 2, so
            // it is rejected.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out.push_back(char(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Appends to a multimap, so repeated names are all kept. For example, "a=1+2&&b=%zz&c" yields a="1
// 2" and c="". The empty segment is skipped, and b is dropped because its escape is bad.
void formPairs(std::string_view text, std::multimap<std::string, std::string> &into, int maxPairs)
{
    int pairs = 0;
    while (!text.empty() && pairs < maxPairs) {
        const size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        // Empty segments from "&&" or a trailing '&' do not count toward maxPairs.
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        const auto name = decode(pair.substr(0, eq), true);
        // A pair without '=' becomes a name with an empty value.
        const auto value = decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
        if (name && value)
            into.emplace(*name, *value);
        // Pairs dropped for bad escapes still count, so maxPairs bounds the work done, not the
        // number stored.
        ++pairs;
    }
}

// Splits a multipart/form-data body by its boundary and fills `into` with name → part. It returns
// true only when the closing delimiter is reached. Example with boundary XY:
// "--XY\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nhello\r\n--XY--" yields f → "hello".
bool multipart(std::string_view body, std::string_view contentType, int maxParts, std::size_t maxPartHeaderBytes,
               std::map<std::string, HttpFormPart> &into)
{
    const auto parameters = headerParameters(contentType);
    const auto boundaryAt = parameters.find("boundary");
    // The boundary must be non-empty and at most 70 characters, the RFC 2046 maximum.
    if (boundaryAt == parameters.end() || boundaryAt->second.empty() || boundaryAt->second.size() > 70)
        return false;
    const std::string delimiter = "--" + boundaryAt->second;
    const std::string separator = "\r\n" + delimiter;
    size_t at;
    // The body may open directly with the delimiter. Otherwise a preamble comes first, and the
    // delimiter is only recognised after a CRLF.
    if (body.substr(0, delimiter.size()) == delimiter) {
        at = delimiter.size();
    } else {
        const size_t first = body.find(separator); // after a preamble
        if (first == std::string_view::npos)
            return false;
        at = first + separator.size();
    }
    int parts = 0;
    for (;;) {
        // "--" right after a delimiter marks the closing delimiter, and the form is complete.
        if (body.substr(at, 2) == "--")
            return true;
        // Any other delimiter must be followed by CRLF. The part count is checked before the
        // part's headers are parsed.
        if (body.substr(at, 2) != "\r\n" || ++parts > maxParts)
            return false;
        at += 2;
        const size_t headEnd = body.find("\r\n\r\n", at);
        if (headEnd == std::string_view::npos || headEnd - at > maxPartHeaderBytes)
            return false;
        // The head keeps the CRLF of its last header line, so every line in the loop below ends
        // with CRLF and `end` is always found.
        const std::string_view head = body.substr(at, headEnd - at + 2);
        std::string name;
        HttpFormPart part;
        bool formData = false;
        size_t line = 0;
        while (line < head.size()) {
            const size_t end = head.find("\r\n", line);
            const std::string_view field = head.substr(line, end - line);
            line = end + 2;
            const size_t colon = field.find(':');
            // A header line without a colon makes the whole form invalid.
            if (colon == std::string_view::npos)
                return false;
            const std::string_view fieldName = trimmed(field.substr(0, colon));
            const std::string_view value = trimmed(field.substr(colon + 1));
            if (iequals(fieldName, "Content-Disposition")) {
                const std::string_view kind = trimmed(value.substr(0, value.find(';')));
                formData = iequals(kind, "form-data");
                const auto p = headerParameters(value);
                if (const auto n = p.find("name"); n != p.end())
                    name = n->second;
                if (const auto f = p.find("filename"); f != p.end())
                    part.filename = f->second;
            } else if (iequals(fieldName, "Content-Type")) {
                part.contentType = std::string(value);
            }
        }
        // Every part must be a form-data part with a name; one that is not rejects the whole body.
        if (!formData || name.empty())
            return false;
        const size_t contentStart = headEnd + 4;
        const size_t contentEnd = body.find(separator, contentStart);
        if (contentEnd == std::string_view::npos)
            return false;
        // The CRLF before the next delimiter belongs to the separator, so it is not part of the
        // content.
        part.content = body.substr(contentStart, contentEnd - contentStart);
        into.emplace(std::move(name), std::move(part)); // the first part of a name counts
        at = contentEnd + separator.size();
    }
}

} // namespace http_parse

// Linear, case-insensitive scan that returns the first match. An absent header and an empty one
// both give "".
std::string HttpRequest::get_header_value(std::string_view name) const
{
    for (const auto &[key, value] : headers)
        if (iequals(key, name))
            return value;
    return {};
}

// Returns the first value for the name (query string or urlencoded body), or "" if it is missing.
std::string HttpRequest::get_param_value(const std::string &name) const
{
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// Replaces the value of the first header whose name matches case-insensitively, keeping that
// entry's spelling of the name. Otherwise it appends a new header.
void HttpResponse::set_header(std::string name, std::string value)
{
    for (auto &[key, existing] : headers) {
        if (iequals(key, name)) {
            existing = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

namespace {

// A registered handler. The pattern must match the whole decoded path. bodyLimit caps the request
// body for this route in bytes.
struct Route
{
    std::string method;
    std::regex pattern;
    std::uint64_t bodyLimit = 0;
    HttpServer::Handler handler;
};

} // namespace

struct HttpServer::Impl
{
    // The worker pool gets at least one thread even if workerThreads is zero or negative.
    explicit Impl(HttpLimits l) : limits(std::move(l)), workers(size_t(std::max(1, limits.workerThreads))) {}

    // Declared so that what sessions use outlives the io_context, whose
    // destruction ends the sessions still pending, and the workers go first.
    HttpServer *owner = nullptr;
    HttpLimits limits;
    // Guards connections and perAddress; admit() and release() run on different connections'
    // strands at once.
    std::mutex countMutex;
    int connections = 0;
    // Open connections per peer address. Entries are erased at zero, so the map only holds
    // addresses with live connections.
    std::map<std::string, int> perAddress;
    std::optional<net::ssl::context> tls;
    std::vector<Route> routes;
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    net::steady_timer acceptPause{ioc};
    std::atomic<bool> running{false};
    std::atomic<bool> stopped{false};
    net::thread_pool workers;

    // Exact string match against the configured proxy addresses.
    bool trusted(const std::string &address) const
    {
        return std::find(limits.trustedProxies.begin(), limits.trustedProxies.end(), address)
            != limits.trustedProxies.end();
    }

    // Admission of a new connection; release() when it ends.
    bool admit(const std::string &peer)
    {
        std::lock_guard lock(countMutex);
        if (connections >= limits.maxConnections)
            return false;
        // operator[] creates a zero entry for a new address. The refusal branch erases it again,
        // so a refused address leaves no entry behind.
        int &mine = perAddress[peer];
        // Trusted proxies bypass the per-address cap but still count toward the global
        // maxConnections.
        if (mine >= limits.maxConnectionsPerAddress && !trusted(peer)) {
            if (mine == 0)
                perAddress.erase(peer);
            return false;
        }
        ++mine;
        ++connections;
        return true;
    }

    void release(const std::string &peer)
    {
        std::lock_guard lock(countMutex);
        // Called once per admitted connection, via Slot, so connections never goes below the
        // number still open.
        --connections;
        const auto it = perAddress.find(peer);
        if (it != perAddress.end() && --it->second <= 0)
            perAddress.erase(it);
    }

    void accept();
    void admitted(tcp::socket socket);
};

namespace {

// Counts a connection while it lives.
struct Slot
{
    // Built only after admit() has succeeded, so its release() balances exactly that admission.
    Slot(HttpServer::Impl &owner, std::string address) : server(owner), peer(std::move(address)) {}
    ~Slot() { release(); }
    void release()
    {
        // exchange makes release idempotent: close() counts the connection out early, and the
        // destructor then does nothing.
        if (!released.exchange(true))
            server.release(peer);
    }
    Slot(const Slot &) = delete;
    Slot &operator=(const Slot &) = delete;
    HttpServer::Impl &server;
    std::string peer;
    std::atomic<bool> released{false};
};

// Plain-text bodies for refusals. Statuses not listed here, including 500, get the generic line.
const char *reasonText(int status)
{
    switch (status) {
    case 400: return "Bad request\n";
    case 404: return "Not found\n";
    case 408: return "Request timeout\n";
    case 413: return "Request body too large\n";
    case 415: return "Request bodies must not be encoded\n";
    case 431: return "Request header too large\n";
    case 503: return "Too busy, try again later\n";
    default: return "The server cannot do that right now.\n";
    }
}

// One connection, over plain TCP or TLS. It keeps itself alive through the shared_ptr captured in
// each pending handler. All its handlers run on the strand the socket was accepted on, and its
// Slot releases the connection count when the last handler lets go.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>>
{
public:
    template <class... Args>
    Session(HttpServer::Impl &server, std::string peer, Args &&...streamArgs)
        : m_server(server), m_slot(server, peer), m_peer(std::move(peer)),
          m_stream(std::forward<Args>(streamArgs)...),
          m_buffer(server.limits.maxHeaderBytes + 64 * 1024), m_born(Clock::now())
    {
    }

    void start()
    {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            readHead();
        } else {
            // The TLS handshake runs under the head deadline. On failure nothing more is queued,
            // so the session is destroyed and its count released.
            lowest().expires_at(deadline(m_server.limits.headTimeout));
            m_stream.async_handshake(net::ssl::stream_base::server,
                                     [self = this->shared_from_this()](beast::error_code ec) {
                                         if (!ec)
                                             self->readHead();
                                     });
        }
    }

private:
    beast::tcp_stream &lowest() { return beast::get_lowest_layer(m_stream); }

    // Caps every phase at the connection's lifetime. For example, with a 60 s lifetime, a session
    // born 55 s ago and a 10 s head timeout gets a deadline 5 s from now.
    Clock::time_point deadline(std::chrono::milliseconds span) const
    {
        return std::min(Clock::now() + span, m_born + m_server.limits.connectionLifetime);
    }

    void readHead()
    {
        // A stopped server or an expired connection takes no further requests.
        if (m_server.stopped || Clock::now() >= m_born + m_server.limits.connectionLifetime)
            return close();
        // A request_parser handles one message, so a fresh one is made for each request on the
        // connection.
        m_parser.emplace();
        m_parser->header_limit(std::uint32_t(m_server.limits.maxHeaderBytes));
        m_parser->body_limit(boost::none); // set by the route once the head is in
        // The first request has the head deadline; a kept-alive connection
        // gets the idle timeout to send its whole next head.
        lowest().expires_at(deadline(m_served == 0 ? m_server.limits.headTimeout
                                                   : std::min(m_server.limits.idleTimeout, m_server.limits.headTimeout)));
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = this->shared_from_this()](beast::error_code ec, size_t) { self->onHead(ec); });
    }

    void onHead(beast::error_code ec)
    {
        // The request is created even on error so refuse() and the error handler always have one.
        m_request = std::make_shared<HttpRequest>();
        HttpRequest &req = *m_request;
        req.started = Clock::now();
        req.remote_addr = m_peer;
        if (ec && !isParseError(ec)) {
            // The peer left, or did not send a whole head in time: nothing to answer.
            if (ec == beast::error::timeout && m_parser && m_buffer.size() > 0)
                std::fprintf(stderr, "http: %s sent no whole request head in time\n", m_peer.c_str());
            return close();
        }
        if (ec)
            return refuse(ec == http::error::header_limit ? 431 : 400);

        const auto &head = m_parser->get();
        req.method = std::string(head.method_string());
        req.target = std::string(head.target());
        for (const auto &field : head)
            req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        const std::string_view target = head.target();
        const size_t question = target.find('?');
        const auto path = http_parse::decode(target.substr(0, question), false);
        // When the path cannot be decoded, the raw target is kept so the error handler has
        // something to show; the request is then refused.
        req.path = path ? *path : req.target;
        // Only origin-form targets starting with '/' are served; absolute-form and "*" targets get
        // 400.
        if (!path || target.empty() || target.front() != '/')
            return refuse(400);
        if (question != std::string_view::npos)
            http_parse::formPairs(target.substr(question + 1), req.params);

        // One Host on HTTP/1.1; one plain Content-Length (Beast lets equal
        // duplicates and lists through); no encoding of request bodies.
        const auto hosts = head.count(http::field::host);
        // version() is major*10+minor, so 11 is HTTP/1.1, where a Host header is required.
        // HTTP/1.0 may omit it.
        if ((head.version() >= 11 && hosts == 0) || hosts > 1)
            return refuse(400);
        if (head.count(http::field::content_length) > 1
            || head[http::field::content_length].find(',') != std::string_view::npos)
            return refuse(400);
        // chunked() is only true when chunked is the final transfer coding, so any other
        // Transfer-Encoding is refused.
        if (head.count(http::field::transfer_encoding) > 0 && !m_parser->chunked())
            return refuse(400);
        if (const auto encoding = trimmed(head[http::field::content_encoding]);
            !encoding.empty() && !iequals(encoding, "identity"))
            return refuse(415);

        // HEAD uses the GET routes; write() later sends only the head.
        const std::string method = req.method == "HEAD" ? std::string("GET") : req.method;
        m_route = nullptr;
        // Routes are tried in registration order and the first match wins. matches holds the whole
        // path at index 0, then each capture group.
        for (const Route &route : m_server.routes) {
            std::smatch match;
            if (route.method == method && std::regex_match(req.path, match, route.pattern)) {
                m_route = &route;
                for (const auto &m : match)
                    req.matches.push_back(m.str());
                break;
            }
        }
        if (!m_route)
            return refuse(404);
        // A declared Content-Length over the route's limit is refused before any body bytes are
        // read.
        if (const auto length = m_parser->content_length(); length && *length > m_route->bodyLimit)
            return refuse(413);
        m_parser->body_limit(m_route->bodyLimit); // counts chunked bodies as they stream
        // With no body (no Content-Length or chunked coding), the request is complete once the
        // head is in.
        if (m_parser->is_done())
            return dispatch();
        lowest().expires_at(deadline(m_server.limits.bodyTimeout));
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = this->shared_from_this()](beast::error_code error, size_t) { self->onBody(error); });
    }

    void onBody(beast::error_code ec)
    {
        // The body grew past the route's limit while streaming, as a chunked body can.
        if (ec == http::error::body_limit)
            return refuse(413);
        if (ec == beast::error::timeout) {
            std::fprintf(stderr, "http: %s sent no whole request body in time\n", m_peer.c_str());
            // No reply is sent for a body timeout; the connection just ends.
            return close();
        }
        if (isParseError(ec))
            return refuse(400);
        if (ec)
            return close();
        dispatch();
    }

    void dispatch()
    {
        HttpRequest &req = *m_request;
        auto &head = m_parser->get();
        req.body = std::move(head.body());
        const std::string contentType(head[http::field::content_type]);
        // Only the media type before any ';' decides how the body is parsed.
        const std::string_view kind = trimmed(std::string_view(contentType).substr(0, contentType.find(';')));
        if (iequals(kind, "application/x-www-form-urlencoded")) {
            // Form fields join the query parameters in the same multimap, so a name can carry
            // values from both.
            http_parse::formPairs(req.body, req.params);
        } else if (iequals(kind, "multipart/form-data")) {
            req.multipart = true;
            if (!http_parse::multipart(req.body, contentType, m_server.limits.maxFormParts,
                                       m_server.limits.maxPartHeaderBytes, req.files))
                return refuse(400, true);
        }
        if (m_server.trusted(m_peer)) {
            const std::string forwarded = req.get_header_value("X-Forwarded-For");
            const std::string_view last = trimmed(std::string_view(forwarded).substr(forwarded.rfind(',') + 1));
            beast::error_code bad;
            const auto address = net::ip::make_address(std::string(last), bad);
            // A missing or unparsable header keeps the socket's peer address.
            if (!forwarded.empty() && !bad)
                req.remote_addr = address.to_string();
        }
        // m_served is only incremented when the client asked for keep-alive. With a cap of 100,
        // the hundredth such request makes m_served 100, and the connection closes after that
        // reply.
        m_keepAlive = head.keep_alive() && ++m_served < m_server.limits.maxRequestsPerConnection;
        // Points into m_server.routes; it stays valid as long as that vector is not grown.
        const Route *route = m_route;
        // Handlers may be slow (unpacking, hashing, SQL): they run on the
        // workers, and the reply is written back on this connection's strand.
        net::post(m_server.workers, [self = this->shared_from_this(), route, request = m_request] {
            auto response = std::make_shared<HttpResponse>();
            try {
                route->handler(*request, *response);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "error: %s %s: %s\n", request->method.c_str(), request->path.c_str(), e.what());
                *response = HttpResponse();
                response->status = 500;
                response->set_content(reasonText(500), "text/plain; charset=utf-8");
            } catch (...) {
                *response = HttpResponse();
                response->status = 500;
                response->set_content(reasonText(500), "text/plain; charset=utf-8");
            }
            // Posting back to the stream's executor, its strand, keeps all use of the stream on
            // one strand.
            net::post(self->m_stream.get_executor(), [self, response] { self->write(response); });
        });
    }

    // Answers a request refused before (or instead of) its handler. The body
    // was not read (unless `bodyRead`): the connection ends after the reply.
    void refuse(int status, bool bodyRead = false)
    {
        if (!m_request)
            m_request = std::make_shared<HttpRequest>();
        // A refusal always ends the connection, since the unread body would otherwise be parsed as
        // the next request.
        m_keepAlive = false;
        m_unreadBody = !bodyRead;
        auto response = std::make_shared<HttpResponse>();
        response->status = status;
        response->set_content(reasonText(status), "text/plain; charset=utf-8");
        // The error handler may rewrite the default reply. Exceptions it throws are logged, and
        // the default reply is sent instead.
        if (m_server.owner->errorHandler()) {
            try {
                m_server.owner->errorHandler()(*m_request, *response);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "error: %s\n", e.what());
            }
        }
        write(response);
    }

    template <class Body>
    void fill(http::response<Body> &message, const HttpResponse &response, std::string_view contentType)
    {
        // The reply is always HTTP/1.1, whatever version the request used.
        message.result(unsigned(response.status));
        message.version(11);
        for (const auto &[name, value] : response.headers)
            message.set(name, value);
        // Set after the handler's headers, so the response's content type overrides any
        // Content-Type header the handler set directly.
        if (!contentType.empty())
            message.set(http::field::content_type, contentType);
        // keep_alive() writes the Connection header to match whether this connection continues.
        message.keep_alive(m_keepAlive);
    }

    void write(std::shared_ptr<HttpResponse> response)
    {
        const bool head = m_request->method == "HEAD";
        if (response->file) {
            http::response<http::file_body> message;
            beast::error_code ec;
            // scan mode opens the file for sequential reading. The file's size becomes the
            // Content-Length through prepare_payload().
            message.body().open(response->file->c_str(), beast::file_mode::scan, ec);
            if (!ec) {
                fill(message, *response, response->contentType);
                message.prepare_payload();
                const std::uint64_t size = message.body().size();
                if (head)
                    return send(emptyReply(message), response, 0);
                return send(std::move(message), response, size);
            }
            // A file that cannot be opened becomes a 404 text reply. That reply goes through the
            // error handler and then the string path below.
            response->file.reset();
            response->status = 404;
            response->headers.clear();
            response->set_content(reasonText(404), "text/plain; charset=utf-8");
            if (m_server.owner->errorHandler()) {
                try {
                    m_server.owner->errorHandler()(*m_request, *response);
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "error: %s\n", e.what());
                }
            }
        }
        http::response<http::string_body> message;
        fill(message, *response, response->contentType);
        message.body() = std::move(response->body);
        message.prepare_payload();
        const std::uint64_t size = message.body().size();
        if (head)
            return send(emptyReply(message), response, 0);
        send(std::move(message), response, size);
    }

    template <class Body>
    static http::response<http::empty_body> emptyReply(const http::response<Body> &full)
    {
        // Copies the full reply's header, including the Content-Length prepare_payload() set, so a
        // HEAD reply announces the size a GET would send.
        http::response<http::empty_body> reply{full.base()};
        return reply;
    }

    template <class Message>
    void send(Message &&message, std::shared_ptr<HttpResponse> response, std::uint64_t bytes)
    {
        // Logged as the reply goes out, so a stop right after it loses no line.
        if (m_server.owner->logger()) {
            // The logger sees the byte count about to be sent, 0 for HEAD. Its exceptions are
            // ignored so logging cannot stop the reply.
            try {
                m_server.owner->logger()(*m_request, *response, bytes);
            } catch (const std::exception &) {
            }
        }
        // The message must outlive async_write; the handler captures `held` to keep it alive until
        // completion.
        auto held = std::make_shared<std::decay_t<Message>>(std::move(message));
        // Extra time in proportion to size. For example, 10,000,000 bytes at a minWriteRate of
        // 100,000 bytes/s gives 100,000 ms on top of writeTimeout. A rate of 0 counts as 1.
        const auto perByte = std::chrono::milliseconds(bytes * 1000 / std::max<std::uint64_t>(1, m_server.limits.minWriteRate));
        // expires_after, not deadline(), so a long reply is not cut off by the connection's
        // lifetime.
        lowest().expires_after(m_server.limits.writeTimeout + perByte);
        http::async_write(m_stream, *held,
                          [self = this->shared_from_this(), held](beast::error_code ec, size_t) {
                              self->written(ec);
                          });
    }

    void written(beast::error_code ec)
    {
        if (ec)
            return close();
        if (!m_keepAlive)
            return m_unreadBody ? drain() : close();
        readHead();
    }

    // After a refusal the client may still be sending its body; closing with
    // unread bytes would reset the connection before it reads our reply. Read
    // and drop a bounded amount for a short while first.
    void drain()
    {
        beast::error_code ignored;
        // Shutting down the send side tells the peer the reply is complete while its remaining
        // bytes are still read.
        lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        lowest().expires_after(std::chrono::seconds(2));
        m_drained = 0;
        drainSome();
    }

    void drainSome()
    {
        lowest().async_read_some(net::buffer(m_drop), [self = this->shared_from_this()](beast::error_code ec, size_t n) {
            self->m_drained += n;
            // Reading stops on any error, including the 2 s timeout and the peer's close, or once
            // more than 4 MiB (4,194,304 bytes) has been dropped.
            if (ec || self->m_drained > (4u << 20))
                return self->close();
            self->drainSome();
        });
    }

    void close()
    {
        // Counted out before the peer can see the close, so it may connect again at once.
        m_slot.release();
        beast::error_code ignored;
        // Errors are ignored because the socket may already be closed by the peer or by an earlier
        // close().
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    HttpServer::Impl &m_server;
    Slot m_slot;
    std::string m_peer;
    Stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::shared_ptr<HttpRequest> m_request;
    const Route *m_route = nullptr;
    Clock::time_point m_born;
    int m_served = 0;
    bool m_keepAlive = false;
    bool m_unreadBody = false;
    std::size_t m_drained = 0;
    std::array<char, 16384> m_drop{};
};

} // namespace

void HttpServer::Impl::accept()
{
    // Each accepted socket gets its own strand, so one session's handlers never run at the same
    // time, even with several I/O threads.
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        // Not re-arming after stop lets the io_context run out of work.
        if (stopped || !acceptor.is_open())
            return;
        if (!ec) {
            admitted(std::move(socket));
        } else if (ec != net::error::operation_aborted) {
            // Out of descriptors and the like: pause rather than spin.
            std::fprintf(stderr, "http: accept: %s\n", ec.message().c_str());
            // After an accept error, the next attempt waits 100 ms on the timer instead of
            // retrying at once.
            acceptPause.expires_after(std::chrono::milliseconds(100));
            acceptPause.async_wait([this](beast::error_code) { accept(); });
            return;
        }
        accept();
    });
}

void HttpServer::Impl::admitted(tcp::socket socket)
{
    beast::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    // The peer may already be gone; then the socket is dropped without counting.
    if (ec)
        return;
    std::string peer = endpoint.address().to_string();
    if (!admit(peer)) {
        // Over a connection cap: a short answer when the socket takes it at
        // once (plain HTTP), never a wait.
        if (!tls) {
            // Content-Length 26 is the length of "Too busy, try again later\n".
            static const char busy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                       "Content-Length: 26\r\nConnection: close\r\n\r\nToo busy, try again later\n";
            // One non-blocking write: a partial or failed write is ignored, so a full socket
            // buffer never holds the accept loop.
            socket.non_blocking(true, ec);
            socket.write_some(net::buffer(busy, sizeof busy - 1), ec);
        }
        socket.close(ec);
        return;
    }
    // Disables Nagle so small replies go out without delay.
    socket.set_option(tcp::no_delay(true), ec);
    if (tls) {
        std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(peer), std::move(socket), *tls)
            ->start();
    } else {
        std::make_shared<Session<beast::tcp_stream>>(*this, std::move(peer), std::move(socket))->start();
    }
}

HttpServer::HttpServer(HttpLimits limits, const std::string &tlsCert, const std::string &tlsKey)
    : m_impl(std::make_unique<Impl>(std::move(limits)))
{
    m_impl->owner = this;
    // TLS is set up when either file is given. Both files are then loaded, and protocols older
    // than TLS 1.2 are disabled.
    if (!tlsCert.empty() || !tlsKey.empty()) {
        try {
            net::ssl::context context(net::ssl::context::tls_server);
            context.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2
                                | net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1
                                | net::ssl::context::no_tlsv1_1);
            context.use_certificate_chain_file(tlsCert);
            context.use_private_key_file(tlsKey, net::ssl::context::pem);
            m_impl->tls.emplace(std::move(context));
        } catch (const std::exception &) {
            // Any failure to load the chain or key is reported as one generic error.
            throw std::runtime_error("cannot use the TLS certificate or key");
        }
    }
}

HttpServer::~HttpServer()
{
    // Stops first, then waits for handlers still running on the workers, so none outlives Impl.
    stop();
    m_impl->workers.join();
}

void HttpServer::route(std::string method, const std::string &pattern, std::uint64_t bodyLimit, Handler handler)
{
    // The pattern is compiled here, so an invalid expression throws std::regex_error at
    // registration.
    m_impl->routes.push_back(Route{std::move(method), std::regex(pattern), bodyLimit, std::move(handler)});
}

int HttpServer::bind(const std::string &host, int port)
{
    beast::error_code ec;
    // Only IP literals are accepted; host names are not resolved.
    const auto address = net::ip::make_address(host, ec);
    if (ec)
        throw std::runtime_error("cannot listen on " + host + ": not an IP address");
    const tcp::endpoint endpoint(address, net::ip::port_type(port));
    tcp::acceptor &acceptor = m_impl->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(std::max(1, m_impl->limits.backlog), ec);
    if (ec)
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message());
    // Returns the bound port, which is the one the system chose when port is 0.
    return acceptor.local_endpoint().port();
}

bool HttpServer::run()
{
    Impl &impl = *m_impl;
    // bind() must have succeeded first; otherwise nothing is served and false is returned.
    if (!impl.acceptor.is_open())
        return false;
    impl.accept();
    auto serve = [&impl] {
        for (;;) {
            try {
                // An exception escaping a handler is logged and run() is resumed, so one failure
                // does not stop a thread.
                impl.ioc.run();
                return;
            } catch (const std::exception &e) {
                std::fprintf(stderr, "http: %s\n", e.what());
            }
        }
    };
    impl.running = true;
    std::vector<std::thread> threads;
    // The calling thread is one of the ioThreads, so only ioThreads-1 extra threads are started.
    for (int i = 1; i < std::max(1, impl.limits.ioThreads); ++i)
        threads.emplace_back(serve);
    serve();
    for (std::thread &t : threads)
        t.join();
    impl.running = false;
    return true;
}

void HttpServer::stop()
{
    Impl &impl = *m_impl;
    // Only the first call acts; later calls and the destructor's call return at once.
    if (impl.stopped.exchange(true))
        return;
    // The acceptor and timer are touched on the io_context rather than from the calling thread.
    net::post(impl.ioc, [&impl] {
        beast::error_code ignored;
        impl.acceptor.close(ignored);
        impl.acceptPause.cancel();
    });
    impl.ioc.stop();
}

bool HttpServer::isRunning() const
{
    // True from the moment serving starts until every I/O thread has returned.
    return m_impl->running;
}
