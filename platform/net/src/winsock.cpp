#include <winsock2.h>

#include "posix.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace {

static_assert(std::endian::native == std::endian::little, "byte order helpers assume a little-endian host");

thread_local int t_wsaError = 0;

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

int FailErrno() {
    return Fail(WsaFromErrno(errno));
}

// One socket. The descriptor is closed when the last holder lets go, so a thread still
// inside a blocking call never finds its descriptor reused under it.
struct Socket {
    int fd;
    int type;
    std::atomic<bool> bound{false};
    std::atomic<bool> closed{false};
    std::atomic<DWORD> sendTimeoutMs{0}; // as set with SO_SNDTIMEO
    Socket(int f, int t) : fd(f), type(t) {}
    ~Socket() { zt::net::sys::Close(fd); }
};
using SocketRef = std::shared_ptr<Socket>;

class SocketTable {
public:
    SOCKET Add(SocketRef s) {
        const SOCKET h = next_.fetch_add(4) + 4;
        Shard& shard = ShardOf(h);
        std::lock_guard lock(shard.mutex);
        shard.sockets.emplace(h, std::move(s));
        return h;
    }
    SocketRef Find(SOCKET h) {
        Shard& shard = ShardOf(h);
        std::shared_lock lock(shard.mutex);
        auto it = shard.sockets.find(h);
        return it == shard.sockets.end() ? nullptr : it->second;
    }
    SocketRef Remove(SOCKET h) {
        Shard& shard = ShardOf(h);
        std::lock_guard lock(shard.mutex);
        auto it = shard.sockets.find(h);
        if (it == shard.sockets.end()) return nullptr;
        SocketRef s = std::move(it->second);
        shard.sockets.erase(it);
        return s;
    }

private:
    // Every socket call of every thread looks its socket up. Spread over shards on lines of their
    // own, threads working on different sockets (a sender's fresh ones, a receiver's) do not pass
    // one lock's line between their cores at each call; look-ups take the shard's lock shared.
    struct alignas(64) Shard {
        std::shared_mutex mutex; // guards sockets
        std::unordered_map<SOCKET, SocketRef> sockets;
    };
    static constexpr size_t kShards = 64;
    Shard& ShardOf(SOCKET h) { return shards_[(h >> 2) % kShards]; }

    Shard shards_[kShards];
    std::atomic<SOCKET> next_{0x100}; // handles grow by 4, as the designed platform's do
};

SocketTable& Sockets() {
    static SocketTable table;
    return table;
}

std::mutex g_startupMutex; // serialises WSAStartup and WSACleanup
// Read without the lock by every socket call.
std::atomic<int> g_startups{0};

bool Started() {
    return g_startups.load() > 0;
}

// Looks a socket up for a call; sets the designed error when it cannot be used.
SocketRef Use(SOCKET h) {
    if (!Started()) {
        t_wsaError = WSANOTINITIALISED;
        return nullptr;
    }
    SocketRef s = Sockets().Find(h);
    if (!s) t_wsaError = WSAENOTSOCK;
    return s;
}

bool IsClosed(const void* s) {
    return static_cast<const Socket*>(s)->closed.load();
}

// A blocking call that failed because the socket was closed under it was cancelled.
int FailAfterBlocking(const Socket& s) {
    return s.closed ? Fail(WSAEINTR) : FailErrno();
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
    if ((type != SOCK_STREAM && type != SOCK_DGRAM) ||
        (protocol != 0 && protocol != (type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP)))
        return (Fail(WSAEPROTONOSUPPORT), INVALID_SOCKET);
    int fd = zt::net::sys::Socket(type);
    if (fd < 0) return (FailErrno(), INVALID_SOCKET);
    return Sockets().Add(std::make_shared<Socket>(fd, type));
}

int closesocket(SOCKET h) {
    if (!Started()) return Fail(WSANOTINITIALISED);
    SocketRef s = Sockets().Remove(h);
    if (!s) return Fail(WSAENOTSOCK);
    s->closed = true;
    // Someone is still inside a call on it: wake them; the descriptor goes with the last holder.
    if (s.use_count() > 1) zt::net::sys::Shutdown(s->fd, SD_BOTH);
    return 0;
}

int bind(SOCKET h, const sockaddr* name, int namelen) {
    SocketRef s = Use(h);
    if (!s) return SOCKET_ERROR;
    if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
    if (zt::net::sys::Bind(s->fd, name, sizeof(sockaddr_in)) != 0) return FailErrno();
    s->bound = true;
    return 0;
}

int listen(SOCKET h, int backlog) {
    SocketRef s = Use(h);
    if (!s) return SOCKET_ERROR;
    // The C library would bind an unbound socket to some free port; the designed platform refuses.
    if (s->type != SOCK_STREAM) return Fail(WSAEOPNOTSUPP);
    if (!s->bound) return Fail(WSAEINVAL);
    if (backlog < 0 || backlog > 4096) backlog = 4096;
    if (zt::net::sys::Listen(s->fd, backlog) != 0) return FailErrno();
    return 0;
}

SOCKET accept(SOCKET h, sockaddr* addr, int* addrlen) {
    SocketRef s = Use(h);
    if (!s) return INVALID_SOCKET;
    if (addr && (!addrlen || *addrlen < static_cast<int>(sizeof(sockaddr_in))))
        return (Fail(WSAEFAULT), INVALID_SOCKET);
    int fd = zt::net::sys::Accept(s->fd, addr, addr ? addrlen : nullptr);
    if (fd < 0) return (FailAfterBlocking(*s), INVALID_SOCKET);
    auto accepted = std::make_shared<Socket>(fd, SOCK_STREAM);
    accepted->bound = true;
    return Sockets().Add(std::move(accepted));
}

int connect(SOCKET h, const sockaddr* name, int namelen) {
    SocketRef s = Use(h);
    if (!s) return SOCKET_ERROR;
    if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
    if (zt::net::sys::Connect(s->fd, name, sizeof(sockaddr_in), zt::net::kConnectTimeoutMs, s->sendTimeoutMs,
                              IsClosed, s.get()) != 0)
        return FailAfterBlocking(*s);
    s->bound = true;
    return 0;
}

int send(SOCKET h, const char* buf, int len, int flags) {
    SocketRef s = Use(h);
    if (!s) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    long n = zt::net::sys::Send(s->fd, buf, static_cast<std::size_t>(len), flags);
    return n < 0 ? FailAfterBlocking(*s) : static_cast<int>(n);
}

int sendto(SOCKET h, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
    SocketRef s = Use(h);
    if (!s) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    if (to && tolen < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
    long n = zt::net::sys::SendTo(s->fd, buf, static_cast<std::size_t>(len), flags, to,
                                  to ? sizeof(sockaddr_in) : 0);
    if (n < 0) return FailAfterBlocking(*s);
    s->bound = true;
    return static_cast<int>(n);
}

int recv(SOCKET h, char* buf, int len, int flags) {
    SocketRef s = Use(h);
    if (!s) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    long n = zt::net::sys::Recv(s->fd, buf, static_cast<std::size_t>(len), flags);
    if (n < 0) return FailAfterBlocking(*s);
    if (n == 0 && s->closed) return Fail(WSAEINTR);
    return static_cast<int>(n);
}

int recvfrom(SOCKET h, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
    SocketRef s = Use(h);
    if (!s) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    if (from && (!fromlen || *fromlen < static_cast<int>(sizeof(sockaddr_in)))) return Fail(WSAEFAULT);
    long full = 0;
    long n = zt::net::sys::RecvFrom(s->fd, buf, static_cast<std::size_t>(len), flags, from,
                                    from ? fromlen : nullptr, &full);
    if (n < 0) return FailAfterBlocking(*s);
    if (s->closed) return Fail(WSAEINTR);
    // A datagram larger than the buffer is an error, its first bytes in the buffer, the rest lost.
    if (s->type == SOCK_DGRAM && full > len) return Fail(WSAEMSGSIZE);
    return static_cast<int>(n);
}

int shutdown(SOCKET h, int how) {
    SocketRef s = Use(h);
    if (!s) return SOCKET_ERROR;
    if (how < SD_RECEIVE || how > SD_BOTH) return Fail(WSAEINVAL);
    // On an unconnected socket the C library answers ENOTCONN but has still woken its waiters.
    if (zt::net::sys::Shutdown(s->fd, how) != 0) return FailErrno();
    return 0;
}

int setsockopt(SOCKET h, int level, int optname, const char* optval, int optlen) {
    SocketRef s = Use(h);
    if (!s) return SOCKET_ERROR;
    if (!optval) return Fail(WSAEFAULT);
    if (level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO)) {
        // The designed platform takes a DWORD of milliseconds here.
        if (optlen < static_cast<int>(sizeof(DWORD))) return Fail(WSAEFAULT);
        DWORD ms = *reinterpret_cast<const DWORD*>(optval);
        if (zt::net::sys::SetTimeout(s->fd, optname == SO_RCVTIMEO, ms) != 0) return FailErrno();
        if (optname == SO_SNDTIMEO) s->sendTimeoutMs = ms;
        return 0;
    }
    if (zt::net::sys::SetSocketOption(s->fd, level, optname, optval, optlen) != 0) return FailErrno();
    return 0;
}

int getsockname(SOCKET h, sockaddr* name, int* namelen) {
    SocketRef s = Use(h);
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
