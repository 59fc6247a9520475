// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

// The exchange's HTTP/1.1 transport, written for the open internet: every
// request is bounded in bytes and in time before a handler sees it, slow
// clients cost a socket and a timer rather than a thread, and handlers run on
// a bounded worker pool. Handlers see a parsed request and fill a response;
// they never touch a socket.

struct HttpLimits
{
    // Deadlines are per request, not per read: a client dripping one byte at a
    // time is cut off when the whole head (or body) is not in by then.
    std::chrono::milliseconds headTimeout{10000};
    std::chrono::milliseconds bodyTimeout{120000}; // for any body, the largest upload too
    std::chrono::milliseconds idleTimeout{5000};   // a kept-alive connection between requests
    // A reply must be written within writeTimeout plus its size at minWriteRate
    // bytes a second: a learner on a slow line still gets a large package.
    std::chrono::milliseconds writeTimeout{60000};
    std::uint64_t minWriteRate = 32 * 1024;
    std::chrono::milliseconds connectionLifetime{300000};
    int maxRequestsPerConnection = 100;
    int backlog = 1024;
    int maxConnections = 2000;
    // Generous: a classroom behind one NAT address is one address.
    int maxConnectionsPerAddress = 256;
    std::size_t maxHeaderBytes = 16 * 1024;
    int maxFormParts = 32;
    std::size_t maxPartHeaderBytes = 4096;
    int ioThreads = 2;
    int workerThreads = 16;
    // Peers whose X-Forwarded-For is believed (its last hop becomes the client's
    // address); from anyone else the header is ignored.
    std::vector<std::string> trustedProxies;
};

struct HttpFormPart
{
    std::string_view content; // into the request's body
    std::string filename;
    std::string contentType;
};

// The request and response types keep the member names the exchange's
// handlers were first written against, so the handlers read as they did.
struct HttpRequest
{
    std::string method;
    std::string target;      // as sent, with the query
    std::string path;        // percent-decoded, without the query
    std::string body;
    std::string remote_addr; // the peer, or X-Forwarded-For's last hop from a trusted proxy
    std::vector<std::pair<std::string, std::string>> headers;
    std::multimap<std::string, std::string> params; // query, then a form-URL-encoded body
    std::map<std::string, HttpFormPart> files;       // parts of a multipart form body
    bool multipart = false;
    std::vector<std::string> matches;                // [0] the path, then the route's captures
    std::chrono::steady_clock::time_point started;

    std::string get_header_value(std::string_view name) const; // case-insensitive, first; "" when absent
    bool has_param(const std::string &name) const { return params.count(name) > 0; }
    std::string get_param_value(const std::string &name) const; // first; "" when absent
    bool is_multipart_form_data() const { return multipart; }
    bool has_file(const std::string &name) const { return files.count(name) > 0; }
    const HttpFormPart &get_file_value(const std::string &name) const { return files.at(name); }
};

struct HttpResponse
{
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string contentType;
    // When set, the body is this file, streamed from disk (404 when it cannot be opened).
    std::optional<std::string> file;

    void set_header(std::string name, std::string value);
    void set_content(std::string content, std::string type)
    {
        body = std::move(content);
        contentType = std::move(type);
    }
    void set_content(const char *data, std::size_t size, std::string type)
    {
        set_content(std::string(data, size), std::move(type));
    }
};

class HttpServer
{
public:
    using Handler = std::function<void(const HttpRequest &, HttpResponse &)>;
    // Fills the reply to a request refused before any handler (400, 404, 413,
    // 415, 503); the transport has set the status and a plain text already.
    using ErrorHandler = std::function<void(const HttpRequest &, HttpResponse &)>;
    // One call per finished request, with the bytes of the reply body.
    using Logger = std::function<void(const HttpRequest &, const HttpResponse &, std::uint64_t bytes)>;

    // Empty certificate and key: plain HTTP. Throws std::runtime_error when TLS
    // cannot use them.
    HttpServer(HttpLimits limits, const std::string &tlsCert, const std::string &tlsKey);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // `pattern` must match the whole decoded path; `bodyLimit` is the largest
    // body this route reads (larger ones get 413 before a byte is read).
    void route(std::string method, const std::string &pattern, std::uint64_t bodyLimit, Handler handler);
    void setErrorHandler(ErrorHandler handler) { m_errorHandler = std::move(handler); }
    void setLogger(Logger logger) { m_logger = std::move(logger); }
    const ErrorHandler &errorHandler() const { return m_errorHandler; }
    const Logger &logger() const { return m_logger; }

    // Throws std::runtime_error when it cannot listen. Port 0: any free port.
    // Answers the bound port.
    int bind(const std::string &host, int port);
    // Serves until stop(); false when serving failed.
    bool run();
    // Safe from any thread.
    void stop();
    bool isRunning() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    ErrorHandler m_errorHandler;
    Logger m_logger;
};

namespace http_parse {
// Percent-decoding; `plusIsSpace` for form values. Answers nullopt for a broken escape.
std::optional<std::string> decode(std::string_view text, bool plusIsSpace);
// name=value&... pairs, decoded; at most `maxPairs` (the rest ignored).
void formPairs(std::string_view text, std::multimap<std::string, std::string> &into, int maxPairs = 256);
// Splits a multipart/form-data body; false when it is not a well-formed one
// within the budgets.
bool multipart(std::string_view body, std::string_view contentType, int maxParts, std::size_t maxPartHeaderBytes,
               std::map<std::string, HttpFormPart> &into);
}
