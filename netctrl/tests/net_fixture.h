// Shared test helpers: recording callbacks with bounded waits, raw peers.
#pragma once

#include "ZTNetModule.h"

#include <gtest/gtest.h>
#include <testing/free_port.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace nettest {

constexpr auto kWait = std::chrono::seconds(10); // generous: only a broken build waits this long

inline tagZT_VAR Var(unsigned char seed) {
    tagZT_VAR v;
    for (int i = 0; i < 16; ++i)
        v.bytes[i] = static_cast<unsigned char>(seed + i);
    return v;
}

inline bool SameVar(const tagZT_VAR& a, const tagZT_VAR& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Winsock for the test's own raw sockets.
struct WinsockScope {
    WinsockScope() {
        WSADATA d;
        WSAStartup(MAKEWORD(1, 1), &d);
    }
    ~WinsockScope() { WSACleanup(); }
};

inline sockaddr_in Endpoint(const char* address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<USHORT>(port));
    a.sin_addr.s_addr = inet_addr(address);
    return a;
}

using zt::testing::FreePort;

// A raw TCP client from a chosen loopback source address; INVALID_SOCKET when it cannot connect.
SOCKET ConnectFrom(const char* source, int port);
bool SendAll(SOCKET s, const void* bytes, size_t length);
// Blocks until the other side closes the connection (or 10 s pass); true when it did.
bool WaitClosed(SOCKET s);
void SendDatagram(const char* source, int port, const void* bytes, int length);

// A built message: header and payload.
std::vector<BYTE> Message(BYTE type, int instance, const std::vector<BYTE>& payload);
// A 3x2 RGB picture written by libpng: pixel (x, y) is (10x + 1, 100 + y, 7).
std::vector<BYTE> Png3x2();
std::vector<BYTE> VarRecords(const std::vector<std::pair<std::string, tagZT_VAR>>& records);

// Records every callback of one module.
class Recorder {
public:
    struct VarCall {
        std::string peer;
        std::vector<int> ids;
        std::vector<tagZT_VAR> values;
    };
    struct RqstCall {
        std::string peer;
        std::string tag;
        int value;
    };
    struct PackCall {
        std::string peer;
        std::vector<BYTE> bytes;
        std::vector<BYTE> extra;
    };
    struct ImageCall {
        std::string peer;
        int width, height, bpp;
        std::vector<BYTE> pixels; // the whole block: height x padded rows
    };

    void Attach(void* h);

    template <class Pred> bool WaitUntil(Pred pred) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return pred(*this); });
    }
    size_t VarCount() {
        std::lock_guard lock(mutex_);
        return vars.size();
    }
    bool WaitVars(size_t n) {
        return WaitUntil([n](Recorder& r) { return r.vars.size() >= n; });
    }

    std::mutex mutex_; // guards every list below
    std::condition_variable changed_;
    std::vector<VarCall> vars;
    std::vector<RqstCall> rqsts;
    std::vector<PackCall> packs;
    std::vector<ImageCall> images;

private:
    static void OnVar(void* user, void* h, const char* peer, const int* ids, const tagZT_VAR* values, int n);
    static void OnRqst(void* user, void* h, const char* peer, const char* record, int value);
    static void OnPack(void* user, void* h, const char* peer, const void* bytes, int length,
                       const void* extra, int extraLength);
    static void OnImage(void* user, void* h, const char* peer, void* pixels, int width, int height, int bpp);
};

// What a module hands to its senders, recorded instead of sent.
struct Sent {
    bool tcp;
    std::string address;
    int port;
    std::vector<BYTE> bytes;
};
class SendLog {
public:
    // result: what each send reports.
    void Attach(CZTNetModule& m, int result = 0);
    std::vector<Sent> sent;
};

} // namespace nettest

namespace nettest {
// Polls until ready() or kWait has passed; for states that no callback announces.
template <class F> bool Poll(F ready) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        Sleep(5);
    }
    return false;
}
// Bounded polls for a module's threads to be ready: a TCP port that accepts, a UDP port taken.
bool WaitListening(int port);
bool WaitUdpBound(int port);
} // namespace nettest
