// A recording HTTP/1.1 server on 127.0.0.1 (a free port) for tests of HTTP clients. It keeps
// connections alive, records every request and answers with what the test chose. Thread-safe;
// the destructor closes every connection and joins the server's threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zt::testing {

struct HttpRequest {
    std::string method;
    std::string target; // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int connection = 0; // 1 for the first connection accepted, 2 for the next, ...

    // The first value of the named header (any case), empty when absent; and how often it came.
    std::string Header(std::string_view name) const;
    size_t HeaderCount(std::string_view name) const;
};

struct HttpResponse {
    enum class Mode {
        Normal,        // status, headers and body
        CloseMidBody,  // announces the whole body, sends half of it, closes
        Silent,        // reads the request and never answers
        EndlessHeader, // a header line that never ends, until the client gives up
        TwoWrites,     // the body in two sends with a pause between
        Chunked,       // the body in two chunks of a chunked transfer, no Content-Length
        Trickle        // status, headers and body a byte at a time, 50 ms apart
    };
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers; // Content-Length is added
    std::string body;
    Mode mode = Mode::Normal;
    std::chrono::milliseconds delay{0}; // before the answer starts
};

class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t Port() const;
    // The answer to every request from now on.
    void Respond(HttpResponse response);
    // From now on a request without these Basic credentials gets 401 with a challenge.
    void RequireBasicAuth(std::string user, std::string password);
    std::vector<HttpRequest> Requests() const;
    // Waits until count requests have come in; false after the bound.
    bool WaitForRequests(size_t count, std::chrono::milliseconds bound) const;
    int Connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zt::testing
