#include "testing/free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <random>
#include <set>

namespace zt::testing {

namespace {

bool Bindable(int type, int port) {
    const int s = ::socket(AF_INET, type, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

} // namespace

int FreePort() {
    // Below the system's ephemeral range (32768 and up), so that neither a connection's own port nor
    // another program's bind to port 0 takes it before its user binds it; at random, so that programs
    // running side by side seldom meet; and never twice in this process.
    static std::mutex lock;
    static std::set<int> given;
    static std::mt19937 random(std::random_device{}());
    std::lock_guard guard(lock);
    for (;;) {
        const int port = std::uniform_int_distribution<int>(10000, 32000)(random);
        if (given.count(port) == 0 && Bindable(SOCK_STREAM, port) && Bindable(SOCK_DGRAM, port)) {
            given.insert(port);
            return port;
        }
    }
}

} // namespace zt::testing
