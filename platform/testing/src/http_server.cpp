/*
 * Answers HTTP requests on a loopback port with one configurable response and records what was
 * asked. Serve runs on a thread of its own for each connection: it reads a request, copies the
 * current response and stores the request under the mutex, then lets Answer write the reply in the
 * chosen mode. A true result from Answer keeps the connection open for another request, a false
 * one ends it. The public methods reach the same Impl from the test's thread, so a response must
 * be set before the client asks for it.
 */
#include "testing/http_server.h"

#include "loopback_server.h"

#include <condition_variable>
#include <cstdio>
#include <thread>
#include <mutex>
#include <strings.h>

namespace zt::testing {

using detail::Connection;

namespace {
constexpr size_t kBodyCap = 64 * 1024 * 1024;

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return std::string(text);
}

const char* Reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}
} // namespace

// Gives the first match in arrival order, so a repeated header shows only its first value. A
// missing header and one with an empty value both give an empty string; HeaderCount tells them
// apart.
std::string HttpRequest::Header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (SameName(n, name)) return v;
    }
    return {};
}

size_t HttpRequest::HeaderCount(std::string_view name) const {
    size_t count = 0;
    for (const auto& h : headers)
        count += SameName(h.first, name) ? 1 : 0;
    return count;
}

struct HttpServer::Impl {
    mutable std::mutex mutex; // guards response, user, password, requests
    mutable std::condition_variable arrived;
    HttpResponse response;
    std::string user;
    std::string password;
    std::vector<HttpRequest> requests;
    // Declared last because its constructor starts the accept thread, which can call Serve at
    // once: the mutex and the state above must exist by then. It is also destroyed first.
    detail::LoopbackServer server{[this](Connection& c) { Serve(c); }};

    void Serve(Connection& c) {
        // Lives as long as the connection, since one read may bring the end of one request
        // together with the start of the next.
        std::string pending;
        for (;;) {
            std::string head;
            if (!c.ReadHead(pending, head)) return;
            HttpRequest request;
            request.connection = c.Id();
            size_t lineEnd = head.find("\r\n");
            const std::string first = head.substr(0, lineEnd);
            const size_t s1 = first.find(' ');
            const size_t s2 = first.find(' ', s1 == std::string::npos ? 0 : s1 + 1);
            // A request line needs two spaces, as in "GET /a HTTP/1.1", where s1 is 3, s2 is 6 and
            // the target is "/a". Anything else ends the connection without a reply or a record.
            if (s1 == std::string::npos || s2 == std::string::npos) return;
            request.method = first.substr(0, s1);
            request.target = first.substr(s1 + 1, s2 - s1 - 1);
            size_t start = lineEnd + 2;
            while (start < head.size()) {
                // Always finds a match, because ReadHead leaves the line break of the last header
                // line in head.
                const size_t end = head.find("\r\n", start);
                const std::string line = head.substr(start, end - start);
                start = end + 2;
                const size_t colon = line.find(':');
                if (colon != std::string::npos)
                    request.headers.emplace_back(line.substr(0, colon),
                                                 Trim(std::string_view(line).substr(colon + 1)));
            }
            // A missing header converts from an empty string to 0, which gives an empty body. A
            // negative number wraps to a huge one and is caught by the cap below.
            const size_t length = std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10);
            if (length > kBodyCap) return;
            // Part of the body, or all of it, may already have come with the header block, so only
            // the rest is read.
            while (pending.size() < length) {
                if (!c.Receive(pending)) return;
            }
            request.body = pending.substr(0, length);
            pending.erase(0, length);

            HttpResponse answer;
            bool authorized = true;
            {
                // The response is copied so that a later Respond cannot change a reply already
                // being written. The request is recorded before the reply goes out and also when
                // it is refused, so a client that has its answer can rely on finding the request
                // in Requests.
                std::lock_guard lock(mutex);
                answer = response;
                // An empty user turns the check off. Otherwise the header must match exactly: user
                // "a" with password "b" requires "Basic YTpi".
                if (!user.empty())
                    authorized =
                        request.Header("Authorization") == "Basic " + detail::Base64(user + ":" + password);
                requests.push_back(request);
            }
            arrived.notify_all();
            if (!authorized) {
                // The refusal starts from a fresh response, so the configured mode, delay and
                // headers do not apply to it.
                answer = HttpResponse{};
                answer.status = 401;
                answer.headers = {{"WWW-Authenticate", "Basic realm=\"test\""},
                                  {"Content-Type", "text/plain"}};
                answer.body = "denied";
            }
            if (!Answer(c, answer)) return;
        }
    }

    // False when the connection is to end.
    static bool Answer(Connection& c, const HttpResponse& answer) {
        // Checked before the delay and before any byte is written: the client gets nothing until
        // it gives up or the server stops.
        if (answer.mode == HttpResponse::Mode::Silent) {
            c.WaitForPeerClose();
            return false;
        }
        if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
        std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " " + Reason(answer.status) + "\r\n";
        for (const auto& [n, v] : answer.headers)
            text += n + ": " + v + "\r\n";
        if (answer.mode == HttpResponse::Mode::EndlessHeader) {
            text += "X-Endless: ";
            if (!c.Send(text)) return false;
            const std::string chunk(4096, 'a');
            // Bounded at 65536 chunks of 4096 bytes, 256 MiB in all, so a client that keeps
            // reading still sees an end. The header line is never finished.
            for (int i = 0; i < 64 * 1024 && c.Send(chunk); ++i) {
            }
            return false;
        }
        // Rounds down: a body of 5 bytes is split into 2 and 3.
        const size_t half = answer.body.size() / 2;
        if (answer.mode == HttpResponse::Mode::Chunked) {
            char sizes[2][32];
            // Chunk sizes are written in hexadecimal: a body of 37 bytes gives chunks of 18 and 19
            // bytes, announced as "12" and "13".
            std::snprintf(sizes[0], sizeof sizes[0], "%zx\r\n", half);
            std::snprintf(sizes[1], sizeof sizes[1], "%zx\r\n", answer.body.size() - half);
            text += "Transfer-Encoding: chunked\r\n\r\n";
            text += sizes[0] + answer.body.substr(0, half) + "\r\n";
            text += sizes[1] + answer.body.substr(half) + "\r\n0\r\n\r\n";
            return c.Send(text);
        }
        text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n";
        if (answer.mode == HttpResponse::Mode::TwoWrites) {
            if (!c.Send(text + answer.body.substr(0, half))) return false;
            // The pause makes it likely that the client sees the two halves in separate reads.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return c.Send(answer.body.substr(half));
        }
        if (answer.mode == HttpResponse::Mode::Trickle) {
            text += answer.body;
            // The status line and headers are trickled too, not just the body, at about 20 bytes a
            // second.
            for (size_t i = 0; i < text.size(); ++i) {
                if (c.Stopping() || !c.Send(std::string_view(text).substr(i, 1))) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return true;
        }
        if (answer.mode == HttpResponse::Mode::CloseMidBody) {
            // Content-Length above announces the whole body, so the client sees the connection end
            // with half of it still owed.
            text += answer.body.substr(0, half);
            c.Send(text);
            return false;
        }
        text += answer.body;
        return c.Send(text);
    }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {}

HttpServer::~HttpServer() {
    // Joins the connection threads while the mutex and the recorded state they use are still
    // alive.
    impl_->server.Stop();
}

uint16_t HttpServer::Port() const {
    return impl_->server.Port();
}

void HttpServer::Respond(HttpResponse response) {
    std::lock_guard lock(impl_->mutex);
    impl_->response = std::move(response);
}

void HttpServer::RequireBasicAuth(std::string user, std::string password) {
    std::lock_guard lock(impl_->mutex);
    impl_->user = std::move(user);
    impl_->password = std::move(password);
}

std::vector<HttpRequest> HttpServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

bool HttpServer::WaitForRequests(size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(impl_->mutex);
    // The count covers all requests since the start, not those since the call. Requests are added
    // under the same mutex, so one that arrives between the check and the wait is not missed.
    return impl_->arrived.wait_for(lock, bound, [&] { return impl_->requests.size() >= count; });
}

int HttpServer::Connections() const {
    // Counts connections, not requests: two requests sent over one kept connection count once.
    return impl_->server.Accepted();
}

} // namespace zt::testing
