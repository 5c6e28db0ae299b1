/*
 * Serves the Winsock calls from POSIX descriptors, giving callers table handles in place of raw
 * descriptors. Apart from closesocket, a call on a handle first takes a Held, which checks that
 * WSAStartup has been called, finds the socket in g_sockets and holds it until the call returns,
 * so a close from another thread cannot take the descriptor away in the middle. Arguments are then
 * checked, a zt::net::sys function does the work, and a failure is turned from errno into a WSA
 * code kept per thread.
 */
#include <winsock2.h>

#include "posix.h"
#include "socket_table.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace {

// htons and its relatives below swap bytes unconditionally, which is right only where the host's
// order is the reverse of network order.
static_assert(std::endian::native == std::endian::little, "byte order helpers assume a little-endian host");

// Successful calls leave this as it was, so its value tells something only straight after a failed
// call on the same thread.
thread_local int t_wsaError = 0;

// Returns SOCKET_ERROR so that a caller can record the code and leave in one statement; functions
// that return a SOCKET use the comma operator to give INVALID_SOCKET instead.
int Fail(int wsaError) {
    t_wsaError = wsaError;
    return SOCKET_ERROR;
}

int WsaFromErrno(int err) {
    switch (err) {
    case EINTR:
    case ECANCELED:
        return WSAEINTR;
    case EBADF:
        return WSAENOTSOCK;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EAGAIN:
        return WSAETIMEDOUT; // a receive or send time-out expired
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case ENOPROTOOPT:
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return WSAEINVAL;
    }
}

// Reads errno, so it has to run before another library call can overwrite it. In a return
// statement it runs ahead of Held's destructor, whose Let may be what closes the descriptor.
int FailErrno() {
    return Fail(WsaFromErrno(errno));
}

// constinit has the table ready before any dynamic initialiser runs, so the order in which source
// files are initialised does not matter to it.
constinit zt::net::SocketTable g_sockets;

std::mutex g_startupMutex; // serialises WSAStartup and WSACleanup
// Read without the lock by every socket call.
std::atomic<int> g_startups{0};

bool Started() {
    return g_startups.load() > 0;
}

// The socket a handle names, held for one call; sets the designed error when there is none.
class Held {
public:
    explicit Held(SOCKET h) {
        if (!Started()) {
            t_wsaError = WSANOTINITIALISED;
            return;
        }
        s_ = g_sockets.Hold(h);
        if (!s_) t_wsaError = WSAENOTSOCK;
    }
    ~Held() {
        if (s_) g_sockets.Let(*s_);
    }
    // A copy would call Let twice for a single Hold.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    explicit operator bool() const { return s_ != nullptr; }
    zt::net::Socket* operator->() const { return s_; }
    zt::net::Socket& operator*() const { return *s_; }

private:
    zt::net::Socket* s_ = nullptr;
};

bool IsClosed(const void* s) {
    return static_cast<const zt::net::Socket*>(s)->Closed();
}

// A blocking call that failed because the socket was closed under it was cancelled.
int FailAfterBlocking(const zt::net::Socket& s) {
    // Once the socket is closed errno is ignored, since it then tells of the wake-up rather than
    // of a network fault.
    return s.Closed() ? Fail(WSAEINTR) : FailErrno();
}

// A handle for a fresh descriptor; with the table full the descriptor is closed and the call fails.
SOCKET Adopt(int fd, int type, bool bound) {
    const SOCKET s = g_sockets.Add(fd, type, bound);
    if (s != INVALID_SOCKET) return s;
    zt::net::sys::Close(fd);
    return (Fail(WSAEMFILE), INVALID_SOCKET);
}

} // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data) {
    if (!data) return WSAEFAULT;
    *data = WSADATA{};
    data->wVersion = versionRequested;
    data->wHighVersion = MAKEWORD(2, 2);
    data->iMaxUdpDg = 65467;
    std::snprintf(data->szDescription, sizeof data->szDescription, "Sockets over POSIX");
    std::lock_guard lock(g_startupMutex);
    ++g_startups;
    return 0;
}

int WSACleanup() {
    std::lock_guard lock(g_startupMutex);
    // The test and the decrement need one lock: with a count of 1, two threads could otherwise
    // both pass the test and leave -1.
    if (g_startups == 0) return Fail(WSANOTINITIALISED);
    --g_startups;
    return 0;
}

int WSAGetLastError() {
    return t_wsaError;
}
void WSASetLastError(int error) {
    t_wsaError = error;
}

SOCKET socket(int af, int type, int protocol) {
    if (!Started()) return (Fail(WSANOTINITIALISED), INVALID_SOCKET);
    if (af != AF_INET) return (Fail(WSAEAFNOSUPPORT), INVALID_SOCKET);
    // Protocol 0 means the usual one for the type, so SOCK_STREAM takes 0 or IPPROTO_TCP and is
    // refused with IPPROTO_UDP. After this check the type alone decides, which is why the protocol
    // is not passed on.
    if ((type != SOCK_STREAM && type != SOCK_DGRAM) ||
        (protocol != 0 && protocol != (type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP)))
        return (Fail(WSAEPROTONOSUPPORT), INVALID_SOCKET);
    int fd = zt::net::sys::Socket(type);
    if (fd < 0) return (FailErrno(), INVALID_SOCKET);
    return Adopt(fd, type, false);
}

int closesocket(SOCKET h) {
    if (!Started()) return Fail(WSANOTINITIALISED);
    // Calls still inside it are woken; the descriptor goes with the last of them.
    if (!g_sockets.Close(h)) return Fail(WSAENOTSOCK);
    return 0;
}

int bind(SOCKET h, const sockaddr* name, int namelen) {
    Held s(h);
    if (!s) return SOCKET_ERROR;
    if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
    if (zt::net::sys::Bind(s->fd, name, sizeof(sockaddr_in)) != 0) return FailErrno();
    // Set only after success, because listen goes by this flag rather than asking the system.
    s->MarkBound();
    return 0;
}

int listen(SOCKET h, int backlog) {
    Held s(h);
    if (!s) return SOCKET_ERROR;
    // The C library would bind an unbound socket to some free port; the designed platform refuses.
    if (s->type != SOCK_STREAM) return Fail(WSAEOPNOTSUPP);
    if (!s->bound.load(std::memory_order_relaxed)) return Fail(WSAEINVAL);
    // Both -1 and 5000 become 4096, while 0 stays 0.
    if (backlog < 0 || backlog > 4096) backlog = 4096;
    if (zt::net::sys::Listen(s->fd, backlog) != 0) return FailErrno();
    return 0;
}

SOCKET accept(SOCKET h, sockaddr* addr, int* addrlen) {
    Held s(h);
    if (!s) return INVALID_SOCKET;
    if (addr && (!addrlen || *addrlen < static_cast<int>(sizeof(sockaddr_in))))
        return (Fail(WSAEFAULT), INVALID_SOCKET);
    int fd = zt::net::sys::Accept(s->fd, addr, addr ? addrlen : nullptr);
    if (fd < 0) return (FailAfterBlocking(*s), INVALID_SOCKET);
    // An accepted connection already has a local address, so it starts out marked as bound.
    return Adopt(fd, SOCK_STREAM, true);
}

int connect(SOCKET h, const sockaddr* name, int namelen) {
    Held s(h);
    if (!s) return SOCKET_ERROR;
    if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
    // The connect may wait, so it gets the socket and IsClosed to notice a close from another
    // thread, and the send time-out last set through setsockopt besides the general limit.
    if (zt::net::sys::Connect(s->fd, name, sizeof(sockaddr_in), zt::net::kConnectTimeoutMs, s->sendTimeoutMs,
                              IsClosed, &*s) != 0)
        return FailAfterBlocking(*s);
    s->MarkBound();
    return 0;
}

int send(SOCKET h, const char* buf, int len, int flags) {
    Held s(h);
    if (!s) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    long n = zt::net::sys::Send(s->fd, buf, static_cast<std::size_t>(len), flags);
    return n < 0 ? FailAfterBlocking(*s) : static_cast<int>(n);
}

int sendto(SOCKET h, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
    Held s(h);
    if (!s) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    if (to && tolen < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
    long n = zt::net::sys::SendTo(s->fd, buf, static_cast<std::size_t>(len), flags, to,
                                  to ? sizeof(sockaddr_in) : 0);
    if (n < 0) return FailAfterBlocking(*s);
    // Sending from an unbound socket makes the system pick a local port, so it counts as bound
    // from here on.
    s->MarkBound();
    return static_cast<int>(n);
}

int recv(SOCKET h, char* buf, int len, int flags) {
    Held s(h);
    if (!s) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    long n = zt::net::sys::Recv(s->fd, buf, static_cast<std::size_t>(len), flags);
    if (n < 0) return FailAfterBlocking(*s);
    // A receive woken by closesocket can return 0, which would otherwise read as the peer ending
    // the stream in good order. Bytes that did arrive are still delivered.
    if (n == 0 && s->Closed()) return Fail(WSAEINTR);
    return static_cast<int>(n);
}

int recvfrom(SOCKET h, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
    Held s(h);
    if (!s) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    if (from && (!fromlen || *fromlen < static_cast<int>(sizeof(sockaddr_in)))) return Fail(WSAEFAULT);
    // Receives the datagram's whole length: 2000 bytes sent to a 1500-byte buffer give full 2000,
    // which exceeds len and leads to WSAEMSGSIZE.
    long full = 0;
    long n = zt::net::sys::RecvFrom(s->fd, buf, static_cast<std::size_t>(len), flags, from,
                                    from ? fromlen : nullptr, &full);
    if (n < 0) return FailAfterBlocking(*s);
    // Stricter than recv: after a close the result is dropped whatever its size. A count of 0
    // would prove nothing here, as an empty datagram is valid.
    if (s->Closed()) return Fail(WSAEINTR);
    // A datagram larger than the buffer is an error, its first bytes in the buffer, the rest lost.
    if (s->type == SOCK_DGRAM && full > len) return Fail(WSAEMSGSIZE);
    return static_cast<int>(n);
}

int shutdown(SOCKET h, int how) {
    Held s(h);
    if (!s) return SOCKET_ERROR;
    if (how < SD_RECEIVE || how > SD_BOTH) return Fail(WSAEINVAL);
    // On an unconnected socket the C library answers ENOTCONN but has still woken its waiters.
    if (zt::net::sys::Shutdown(s->fd, how) != 0) return FailErrno();
    return 0;
}

int setsockopt(SOCKET h, int level, int optname, const char* optval, int optlen) {
    Held s(h);
    if (!s) return SOCKET_ERROR;
    if (!optval) return Fail(WSAEFAULT);
    if (level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO)) {
        // The designed platform takes a DWORD of milliseconds here.
        if (optlen < static_cast<int>(sizeof(DWORD))) return Fail(WSAEFAULT);
        DWORD ms = *reinterpret_cast<const DWORD*>(optval);
        if (zt::net::sys::SetTimeout(s->fd, optname == SO_RCVTIMEO, ms) != 0) return FailErrno();
        // Kept in the socket too, because connect hands it to its own wait. Stored only after the
        // system has taken the value.
        if (optname == SO_SNDTIMEO) s->sendTimeoutMs.store(ms, std::memory_order_relaxed);
        return 0;
    }
    if (zt::net::sys::SetSocketOption(s->fd, level, optname, optval, optlen) != 0) return FailErrno();
    return 0;
}

int getsockname(SOCKET h, sockaddr* name, int* namelen) {
    Held s(h);
    if (!s) return SOCKET_ERROR;
    if (!name || !namelen || *namelen < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
    if (zt::net::sys::GetSockName(s->fd, name, namelen) != 0) return FailErrno();
    return 0;
}

USHORT htons(USHORT v) {
    return __builtin_bswap16(v);
}
USHORT ntohs(USHORT v) {
    return __builtin_bswap16(v);
}
ULONG htonl(ULONG v) {
    return __builtin_bswap32(v);
}
ULONG ntohl(ULONG v) {
    return __builtin_bswap32(v);
}

ULONG inet_addr(const char* text) {
    if (!text) return INADDR_NONE;
    return zt::net::sys::InetAddr(text);
}

char* inet_ntoa(in_addr address) {
    thread_local char text[16];
    const auto& b = address.S_un.S_un_b;
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b.s_b1, b.s_b2, b.s_b3, b.s_b4);
    return text;
}

namespace zt::net {
int StartupCount() {
    std::lock_guard lock(g_startupMutex);
    return g_startups;
}
} // namespace zt::net
