/*
 * Passes socket calls on to the C library, turning untyped addresses and int lengths into the
 * types it expects. It keeps no state: results travel in the return value and errno, so a caller
 * must read errno before its next call. Accepting, sending and receiving run through Retry.
 * Connect is the one operation with several steps, because an interrupted handshake carries on by
 * itself and has to be waited for instead of started again.
 */
#include "posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace zt::net::sys {

namespace {
// Other errors, including an expired time-out, go straight back to the caller with errno
// untouched.
template <typename F> auto Retry(F&& call) {
    decltype(call()) r;
    do {
        r = call();
    } while (r == -1 && errno == EINTR);
    return r;
}
} // namespace

// Type 2 gives a datagram socket and every other number a stream. SOCK_CLOEXEC keeps the
// descriptor out of programs started later.
int Socket(int type) {
    return ::socket(AF_INET, (type == 2 ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
}

int Close(int fd) {
    return ::close(fd);
}

int Bind(int fd, const void* addr, int len) {
    return ::bind(fd, static_cast<const sockaddr*>(addr), static_cast<socklen_t>(len));
}

int Listen(int fd, int backlog) {
    return ::listen(fd, backlog);
}

// accept4 sets close-on-exec in the same step, as an accepted socket does not inherit it and a
// thread starting a program could slip in between. A null len means the peer's address is not
// wanted.
int Accept(int fd, void* addr, int* len) {
    socklen_t l = len ? static_cast<socklen_t>(*len) : 0;
    int r =
        Retry([&] { return ::accept4(fd, static_cast<sockaddr*>(addr), len ? &l : nullptr, SOCK_CLOEXEC); });
    if (len) *len = static_cast<int>(l);
    return r;
}

namespace {
// Splits into seconds and microseconds: 1500 ms becomes 1 s and 500000 us. Zero stays zero, which
// the socket time-out options take as no limit.
timeval Timeval(unsigned ms) {
    return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}
} // namespace

int Connect(int fd, const void* addr, int len, unsigned timeoutMs, unsigned sendTimeoutMs,
            bool (*cancelled)(const void*), const void* ctx) {
    // Asked before anything else, since a shutdown made before the connect begins has no wait to
    // end.
    if (cancelled && cancelled(ctx)) {
        errno = ECANCELED;
        return -1;
    }
    // A blocking connect bounded through the send time-out: a loopback handshake completes inside the
    // call, and a shutdown from another thread ends the wait. The caller's send time-out is put back.
    const timeval limit = Timeval(timeoutMs);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) return -1;
    const auto start = std::chrono::steady_clock::now();
    int r = ::connect(fd, static_cast<const sockaddr*>(addr), static_cast<socklen_t>(len));
    // Saved now because the setsockopt that restores the time-out may overwrite errno.
    int err = r == 0 ? 0 : errno;
    const timeval restore = Timeval(sendTimeoutMs);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &restore, sizeof restore);
    if (err == EINPROGRESS) err = ETIMEDOUT; // the limit expired
    if (err == EINTR) {
        // Interrupted by a signal: the handshake goes on; wait for it within what is left.
        err = ETIMEDOUT;
        // Leaving this loop because time ran out keeps the ETIMEDOUT set above; the other exits
        // replace it.
        for (;;) {
            if (cancelled && cancelled(ctx)) {
                err = ECANCELED;
                break;
            }
            auto left = static_cast<long>(timeoutMs) - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                           std::chrono::steady_clock::now() - start)
                                                           .count();
            if (left <= 0) break;
            pollfd p{fd, POLLOUT, 0};
            // Sleeps at most 100 ms at a time so that cancelled() is asked again soon. With 50 ms
            // left it waits just those 50.
            int n = ::poll(&p, 1, static_cast<int>(left < 100 ? left : 100));
            // A signal during poll merely starts another round; the time left is counted from
            // `start`, so signals do not stretch the limit.
            if (n < 0 && errno != EINTR) {
                err = errno;
                break;
            }
            if (n > 0) {
                socklen_t l = sizeof(err);
                // A failed handshake also makes the socket writable. SO_ERROR tells the two apart:
                // 0 means connected.
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l) < 0) err = errno;
                break;
            }
        }
    }
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 0;
}

// MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that could end
// the process.
long Send(int fd, const void* buf, std::size_t len, int flags) {
    return Retry([&] { return ::send(fd, buf, len, flags | MSG_NOSIGNAL); });
}

long SendTo(int fd, const void* buf, std::size_t len, int flags, const void* to, int tolen) {
    return Retry([&] {
        return ::sendto(fd, buf, len, flags | MSG_NOSIGNAL, static_cast<const sockaddr*>(to),
                        static_cast<socklen_t>(tolen));
    });
}

long Recv(int fd, void* buf, std::size_t len, int flags) {
    return Retry([&] { return ::recv(fd, buf, len, flags); });
}

long RecvFrom(int fd, void* buf, std::size_t len, int flags, void* from, int* fromlen, long* full) {
    socklen_t l = fromlen ? static_cast<socklen_t>(*fromlen) : 0;
    // MSG_TRUNC makes the kernel report the datagram's real length.
    long r = Retry([&] {
        return ::recvfrom(fd, buf, len, flags | MSG_TRUNC, static_cast<sockaddr*>(from),
                          fromlen ? &l : nullptr);
    });
    if (fromlen) *fromlen = static_cast<int>(l);
    if (full) *full = r;
    // A 1500-byte datagram read into 512 bytes sets *full to 1500 and returns 512. A failure
    // leaves -1 in both.
    if (r > static_cast<long>(len)) r = static_cast<long>(len);
    return r;
}

int Shutdown(int fd, int how) {
    return ::shutdown(fd, how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR);
}

int SetSocketOption(int fd, int level, int name, const void* value, int len) {
    // The designed platform's levels and names, translated; integer options only.
    int lvl = -1, opt = -1;
    if (level == 0xffff) {
        lvl = SOL_SOCKET;
        switch (name) {
        case 0x0004:
            opt = SO_REUSEADDR;
            break;
        case 0x0020:
            opt = SO_BROADCAST;
            break;
        case 0x1001:
            opt = SO_SNDBUF;
            break;
        case 0x1002:
            opt = SO_RCVBUF;
            break;
        }
    } else if (level == IPPROTO_TCP && name == 0x0001) {
        lvl = IPPROTO_TCP;
        opt = 1; // TCP_NODELAY
    }
    // An unknown level or name leaves opt at -1. The length is checked before value is read as an
    // int.
    if (opt < 0 || len < static_cast<int>(sizeof(int))) {
        errno = ENOPROTOOPT;
        return -1;
    }
    int v = *static_cast<const int*>(value);
    return ::setsockopt(fd, lvl, opt, &v, sizeof v);
}

int SetTimeout(int fd, bool receive, unsigned milliseconds) {
    const timeval tv = Timeval(milliseconds);
    return ::setsockopt(fd, SOL_SOCKET, receive ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof tv);
}

// Unlike in Accept and RecvFrom, len must not be null here.
int GetSockName(int fd, void* addr, int* len) {
    socklen_t l = static_cast<socklen_t>(*len);
    int r = ::getsockname(fd, static_cast<sockaddr*>(addr), &l);
    *len = static_cast<int>(l);
    return r;
}

// The result is in network byte order.
std::uint32_t InetAddr(const char* text) {
    return ::inet_addr(text);
}

} // namespace zt::net::sys
