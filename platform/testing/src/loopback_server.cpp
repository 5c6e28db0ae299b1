#include "loopback_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zt::testing::detail {

namespace {
constexpr int kPollMs = 20;
}

bool Connection::Receive(std::string& into, size_t max) {
    while (!Stopping()) {
        pollfd p{fd_, POLLIN, 0};
        const int r = poll(&p, 1, kPollMs);
        if (r < 0 && errno != EINTR) return false;
        // A timeout or an interrupted poll only leads back to the check of the stop flag.
        if (r <= 0) continue;
        char buffer[16 * 1024];
        const ssize_t n = recv(fd_, buffer, std::min(sizeof buffer, max), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into.append(buffer, static_cast<size_t>(n));
        // Returns after one successful read, which may hold just a few bytes; callers that need
        // more loop themselves.
        return true;
    }
    return false;
}

bool Connection::Send(std::string_view data, std::atomic<uint64_t>* sent) {
    while (!data.empty()) {
        if (Stopping()) return false;
        pollfd p{fd_, POLLOUT, 0};
        const int r = poll(&p, 1, kPollMs);
        if (r < 0 && errno != EINTR) return false;
        if (r <= 0) continue;
        if ((p.revents & (POLLERR | POLLHUP)) != 0) return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test process. MSG_DONTWAIT keeps a full socket buffer from blocking past
        // the stop check.
        const ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        // The kernel may take only part of the data, so the loop goes on with the rest. The
        // counter grows by what the kernel took, even if a later round fails.
        data.remove_prefix(static_cast<size_t>(n));
        if (sent != nullptr) *sent += static_cast<uint64_t>(n);
    }
    return true;
}

bool Connection::ReadHead(std::string& pending, std::string& head, size_t limit) {
    for (;;) {
        // Searched before reading, so a request already complete in pending is served without
        // waiting for the socket.
        const size_t end = pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            // The header block keeps its last line break and loses the empty line. For "GET /
            // HTTP/1.1\r\nA: b\r\n\r\nxy" the match is at 20: head gets 22 characters, 24 are
            // erased and "xy" stays in pending.
            head = pending.substr(0, end + 2);
            pending.erase(0, end + 4);
            return true;
        }
        if (pending.size() > limit) return false;
        if (!Receive(pending)) return false;
    }
}

void Connection::WaitForPeerClose() {
    std::string ignored;
    while (Receive(ignored))
        ignored.clear();
}

bool Connection::PeerClosed() const {
    char byte = 0;
    // Peeking leaves a waiting byte for the next Receive. A result of 0 is the end of the stream,
    // while EAGAIN means an open connection with nothing to read.
    const ssize_t n = recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

void Connection::CloseNow() {
    // Only shuts down: the descriptor stays open until Stop closes it, so its number cannot be
    // reused by another socket meanwhile.
    shutdown(fd_, SHUT_RDWR);
}

LoopbackServer::LoopbackServer(Handler handler, uint16_t port) : handler_(std::move(handler)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    // A server started again on its predecessor's port takes it while old connections linger.
    const int reuse = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run when a constructor throws, so the listener is closed here.
        close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    // Read back from the socket, because with port 0 the system has chosen the number.
    port_ = ntohs(address.sin_port);
    // Started last, when the listener and the port are ready.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    Stop();
}

void LoopbackServer::AcceptLoop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0) continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int id = ++accepted_;
        std::lock_guard lock(mutex_);
        fds_.push_back(fd);
        threads_.emplace_back([this, fd, id] {
            Connection connection(fd, id, stopping_);
            handler_(connection);
            // Tells the peer that the connection is over. The descriptor is still listed in fds_,
            // so closing it here would let Stop act on a reused number.
            shutdown(fd, SHUT_RDWR);
        });
    }
}

// Must not be called from a handler, since a thread cannot join itself. The accept thread is
// joined first, so no descriptor or thread is added after the lists are taken; the shutdown then
// wakes handlers waiting on their sockets, and the descriptors are closed once nobody uses them.
void LoopbackServer::Stop() {
    if (stopping_.exchange(true)) return;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        for (const int fd : fds_)
            shutdown(fd, SHUT_RDWR);
        threads.swap(threads_);
    }
    for (auto& t : threads)
        t.join();
    for (const int fd : fds_)
        close(fd);
    fds_.clear();
    close(listener_);
}

std::string Base64(std::string_view data) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        // The casts keep bytes above 127 from being sign-extended over their neighbours.
        const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                           (static_cast<unsigned char>(data[i + 1]) << 8) |
                           static_cast<unsigned char>(data[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // Pads a remainder of one or two bytes: "a" becomes "YQ==" and "ab" becomes "YWI=". Empty
    // input gives an empty string.
    if (i < data.size()) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < data.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace zt::testing::detail
