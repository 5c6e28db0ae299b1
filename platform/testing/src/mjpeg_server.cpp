/*
 * Plays a network camera that sends JPEG frames as a multipart stream, either well formed or
 * broken in a chosen way. The test queues frames with SendFrame; the thread of a connected client
 * takes them from the shared queue one at a time and writes them as parts. Requests for other
 * paths and refused ones get a short reply and keep their connection, while a stream request
 * occupies it to the end. One condition variable announces new frames, started streams and sent
 * frames, so the waiting methods and the streaming threads share it.
 */
#include "testing/mjpeg_server.h"

#include "loopback_server.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <strings.h>

namespace zt::testing {

using detail::Connection;
using Hostile = MjpegOptions::Hostile;

namespace {
constexpr uint64_t kEndlessCap = 256ull * 1024 * 1024; // an endless sender still ends

std::string HeaderValue(const std::string& head, const char* name) {
    const size_t length = std::strlen(name);
    // Starts at the first line break and so skips the request line. At the final line break start
    // + 2 equals the size of head, which ends the loop.
    size_t start = head.find("\r\n");
    while (start != std::string::npos && start + 2 < head.size()) {
        start += 2;
        const size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end - start);
        // The colon must follow the name directly, so a longer header that merely begins with the
        // name does not match. The size check comes first and keeps the index in range.
        if (line.size() > length && line[length] == ':' && strncasecmp(line.c_str(), name, length) == 0) {
            size_t v = length + 1;
            while (v < line.size() && line[v] == ' ')
                ++v;
            return line.substr(v);
        }
        start = end;
    }
    return {};
}
} // namespace

struct MjpegServer::Impl {
    explicit Impl(MjpegOptions o) : options(std::move(o)) {}

    // Never changes after construction, so the connection threads read it without the lock.
    const MjpegOptions options;
    mutable std::mutex mutex; // guards queue, paths, refused, streams
    mutable std::condition_variable changed;
    // Each entry holds a frame and how often it is still to be sent. The shared pointer lets a
    // thread send the frame outside the lock, without copying it, even after the entry is gone.
    std::deque<std::pair<std::shared_ptr<const std::string>, size_t>> queue;
    std::vector<std::string> paths;
    int refused = 0;
    int streams = 0;
    std::atomic<size_t> framesSent{0};
    std::atomic<uint64_t> bytesSent{0};
    // Declared last: connections may be served as soon as it is constructed, and they use
    // everything above.
    detail::LoopbackServer server{[this](Connection& c) { Serve(c); }, options.port};

    // Replies go through here as well as frames, so bytesSent includes headers, refusals and
    // partly sent parts.
    bool Send(Connection& c, std::string_view data) { return c.Send(data, &bytesSent); }

    void Serve(Connection& c) {
        std::string pending;
        for (;;) {
            std::string head;
            if (!c.ReadHead(pending, head)) return;
            const size_t s1 = head.find(' ');
            const size_t s2 = head.find(' ', s1 + 1);
            if (s1 == std::string::npos || s2 == std::string::npos) return;
            const std::string path = head.substr(s1 + 1, s2 - s1 - 1);
            const bool authorized =
                options.user.empty() || HeaderValue(head, "Authorization") ==
                                            "Basic " + detail::Base64(options.user + ":" + options.password);
            {
                // Recorded before any reply and for refused requests too, so a client that has its
                // answer can rely on finding its path in Paths.
                std::lock_guard lock(mutex);
                paths.push_back(path);
                refused += authorized ? 0 : 1;
            }
            if (!authorized) {
                if (!Send(c, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"camera\"\r\n"
                             "Content-Type: text/plain\r\nContent-Length: 6\r\n\r\ndenied"))
                    return;
                // The connection stays open, so a client can repeat the request with credentials
                // on it.
                continue;
            }
            if (path != options.streamPath) {
                if (!Send(c,
                          "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n\r\ncamera"))
                    return;
                continue;
            }
            Stream(c);
            // The stream has no announced length, so the end of the connection is what ends it.
            return;
        }
    }

    void Stream(Connection& c) {
        std::string type = "multipart/x-mixed-replace";
        if (options.boundaryInHeader) {
            type += "; boundary=";
            type += options.quoteBoundary ? "\"" + options.boundary + "\"" : options.boundary;
        }
        if (!Send(c, "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                         "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n" + options.preamble))
            return;
        {
            // Counted only after the response header and the preamble were sent, so WaitForStream
            // does not return before that.
            std::lock_guard lock(mutex);
            ++streams;
        }
        changed.notify_all();
        for (;;) {
            std::shared_ptr<const std::string> frame;
            {
                std::unique_lock lock(mutex);
                // A client that went away takes no frame: the next one is for the client that follows.
                for (;;) {
                    // Checked before the queue, so a frame is not spent on a client known to be
                    // gone.
                    if (c.Stopping() || c.PeerClosed()) return;
                    if (!queue.empty()) break;
                    // Nothing signals the condition variable when the peer closes or the server
                    // stops, so the wait is cut into slices of 20 ms to look again.
                    changed.wait_for(lock, std::chrono::milliseconds(20));
                }
                frame = queue.front().first;
                // An entry stays in front until its count is used up: frame A twice and then B
                // once go out as A, A, B. Several clients draw from this one queue, so each
                // sending reaches just one of them.
                if (--queue.front().second == 0) queue.pop_front();
            }
            if (!SendPart(c, *frame)) return;
            {
                // framesSent is atomic for FramesSent, which takes no lock, but it is raised under
                // the mutex so that WaitForFramesSent cannot check the old count and then miss the
                // signal.
                std::lock_guard lock(mutex);
                ++framesSent;
            }
            changed.notify_all();
        }
    }

    // False when the stream is over.
    bool SendPart(Connection& c, const std::string& frame) {
        const std::string boundary = "--" + options.boundary + "\r\n";
        std::string head = "Content-Type: image/jpeg\r\n";
        switch (options.hostile) {
        case Hostile::EndlessHeaderLine: {
            if (!Send(c, boundary + head + "X-Note: ")) return false;
            const std::string chunk(4096, 'a');
            // The header line never ends. The cap of 256 MiB stops the loop for a client that
            // keeps reading.
            for (uint64_t sent = 0; sent < kEndlessCap && Send(c, chunk); sent += chunk.size()) {
            }
            return false;
        }
        case Hostile::HugePart: {
            if (!Send(c, boundary + head + "Content-Length: 2147483647\r\n\r\n")) return false;
            // The frame is repeated to fill the announced size. The extra 1 in the step lets the
            // loop reach its cap even with an empty frame.
            for (uint64_t sent = 0; sent < kEndlessCap && Send(c, frame); sent += frame.size() + 1) {
            }
            return false;
        }
        case Hostile::DropMidFrame:
            Send(c, boundary + head + "Content-Length: " + std::to_string(frame.size()) + "\r\n\r\n" +
                        frame.substr(0, frame.size() / 2));
            // Ends the stream whether or not the send worked, so the client loses the connection
            // in the middle of the frame, which is not counted as sent.
            return false;
        case Hostile::TruncatedPart:
            // A frame of 1000 bytes is announced as 2000, so a client that trusts the length reads
            // on into the next part. The stream itself continues.
            return Send(c, boundary + head + "Content-Length: " + std::to_string(frame.size() * 2) +
                               "\r\n\r\n" + frame + "\r\n");
        case Hostile::MissingBoundary:
            // The part begins with its headers, without the boundary line before them.
            return Send(c, head + "Content-Length: " + std::to_string(frame.size()) + "\r\n\r\n" + frame +
                               "\r\n");
        default:
            break;
        }
        // Without this header the client can find the end of the frame only by looking for the
        // next boundary.
        if (options.contentLength) head += "Content-Length: " + std::to_string(frame.size()) + "\r\n";
        const std::string part = boundary + head + "\r\n" + frame + "\r\n";
        if (options.hostile != Hostile::OneByteAtATime) return Send(c, part);
        // The boundary and the headers are split into single bytes too, so a parser meets each of
        // its markers in pieces.
        for (const char byte : part) {
            if (!Send(c, std::string_view(&byte, 1))) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

MjpegServer::MjpegServer(MjpegOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

MjpegServer::~MjpegServer() {
    // Joins the streaming threads before the queue, mutex and options they use are destroyed.
    impl_->server.Stop();
}

uint16_t MjpegServer::Port() const {
    return impl_->server.Port();
}

const MjpegOptions& MjpegServer::Options() const {
    return impl_->options;
}

void MjpegServer::SendFrame(std::string jpeg, size_t times) {
    // An entry with a count of 0 would wrap around when a client takes it and be repeated almost
    // without end.
    if (times == 0) return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->queue.emplace_back(std::make_shared<const std::string>(std::move(jpeg)), times);
    }
    impl_->changed.notify_all();
}

bool MjpegServer::WaitForStream(std::chrono::milliseconds bound) const {
    std::unique_lock lock(impl_->mutex);
    // The number of streams never goes down, so this stays true after the first stream has ended.
    return impl_->changed.wait_for(lock, bound, [&] { return impl_->streams > 0; });
}

bool MjpegServer::WaitForFramesSent(size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(impl_->mutex);
    // The count is the total since the start. Parts cut off by a failed send or by a mode that
    // ends the stream are not in it.
    return impl_->changed.wait_for(lock, bound, [&] { return impl_->framesSent.load() >= count; });
}

size_t MjpegServer::FramesSent() const {
    return impl_->framesSent.load();
}

uint64_t MjpegServer::BytesSent() const {
    return impl_->bytesSent.load();
}

std::vector<std::string> MjpegServer::Paths() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->paths;
}

int MjpegServer::Refused() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->refused;
}

} // namespace zt::testing
