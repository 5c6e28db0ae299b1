// The C library's socket calls, reached from a translation unit that cannot see their
// declarations (they share names with the Winsock surface). Each returns what the C library
// returns and leaves errno set; interrupted calls are retried.
#pragma once

#include <cstddef>
#include <cstdint>

// Internal to the library: called directly, not through the dynamic linker.
#pragma GCC visibility push(hidden)

namespace zt::net::sys {

int Socket(int type); // AF_INET, SOCK_STREAM or SOCK_DGRAM, close-on-exec
int Close(int fd);
int Bind(int fd, const void* addr, int len);
int Listen(int fd, int backlog);
int Accept(int fd, void* addr, int* len);
// Connects with a limit (ETIMEDOUT); a shutdown of fd from another thread ends the wait, and
// cancelled() is asked before and while waiting (ECANCELED). sendTimeoutMs is the socket's send
// time-out to keep (0: none).
int Connect(int fd, const void* addr, int len, unsigned timeoutMs, unsigned sendTimeoutMs,
            bool (*cancelled)(const void*), const void* ctx);
long Send(int fd, const void* buf, std::size_t len, int flags);
long SendTo(int fd, const void* buf, std::size_t len, int flags, const void* to, int tolen);
long Recv(int fd, void* buf, std::size_t len, int flags);
// Receives one datagram; *full is its whole length even when it did not fit.
long RecvFrom(int fd, void* buf, std::size_t len, int flags, void* from, int* fromlen, long* full);
int Shutdown(int fd, int how); // 0 receive, 1 send, 2 both
// Takes the designed platform's level and option numbers (integer options only).
int SetSocketOption(int fd, int level, int name, const void* value, int len);
int SetTimeout(int fd, bool receive, unsigned milliseconds);
int GetSockName(int fd, void* addr, int* len);
std::uint32_t InetAddr(const char* text);

} // namespace zt::net::sys

#pragma GCC visibility pop
