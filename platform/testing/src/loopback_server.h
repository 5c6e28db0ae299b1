// The socket side shared by the local test servers: a listener on 127.0.0.1 with a free port and
// one thread per accepted connection. Every wait is a short poll that also watches the stop flag,
// so Stop ends every connection thread promptly.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zt::testing::detail {

class Connection {
public:
    Connection(int fd, int id, const std::atomic<bool>& stopping) : fd_(fd), id_(id), stopping_(stopping) {}
    int Id() const { return id_; }
    bool Stopping() const { return stopping_.load(); }
    // Appends what arrives (at most max bytes); false at the end of the stream, on error or at stop.
    bool Receive(std::string& into, size_t max = 64 * 1024);
    // Sends all of data; false when the peer went away or the server stops. sent counts the bytes.
    bool Send(std::string_view data, std::atomic<uint64_t>* sent = nullptr);
    // Reads a request's header block (ended by an empty line) into head, keeping what follows in
    // pending. False when the peer closes first or the block passes limit.
    bool ReadHead(std::string& pending, std::string& head, size_t limit = 64 * 1024);
    // Waits until the peer has closed or the server stops.
    void WaitForPeerClose();
    // True when the peer has closed its side (checked without waiting).
    bool PeerClosed() const;
    void CloseNow();

private:
    int fd_;
    int id_;
    const std::atomic<bool>& stopping_;
};

class LoopbackServer {
public:
    using Handler = std::function<void(Connection&)>;
    // Listens on port, or on a free one when port is 0.
    explicit LoopbackServer(Handler handler, uint16_t port = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t Port() const { return port_; }
    int Accepted() const { return accepted_.load(); }
    // Stops accepting, closes every connection and joins the threads. Idempotent.
    void Stop();

private:
    void AcceptLoop();

    Handler handler_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::mutex mutex_; // guards threads_ and fds_
    std::vector<std::thread> threads_;
    std::vector<int> fds_;
};

std::string Base64(std::string_view data);

} // namespace zt::testing::detail
