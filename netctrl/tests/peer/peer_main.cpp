// A terminal in a process of its own, for the tests whose wire must cross a process boundary.
// Usage: netctrl_peer <termTcpPort> <ctrlTcpPort> <ctrlUdpPort>
// It answers every SPEED value it receives with that value plus one in each byte, over UDP, and
// with the value's bytes as an image over TCP; a request for QUIT ends it (exit code 0). It writes
// "ready" to its output once its peer and callbacks are registered.
#include "netctrl/zt_netctrl.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_lock; // guards g_quit
std::condition_variable g_changed;
bool g_quit = false;

void OnVar(void*, void* h, const char*, const int* ids, const tagZT_VAR* values, int n) {
    for (int i = 0; i < n; ++i) {
        if (ids[i] != 50) continue;
        tagZT_VAR answer = values[i];
        for (unsigned char& b : answer.bytes)
            ++b;
        zt_netctrl_PutVar(h, nullptr, &ids[i], &answer, 1);
        char extra[] = "echo";
        zt_netctrl_PutImage(h, const_cast<tagZT_VAR*>(&values[i]), sizeof(tagZT_VAR), extra, 4);
    }
}

void OnRqst(void*, void*, const char*, const char* record, int) {
    if (std::strcmp(record, "QUIT") != 0) return;
    std::lock_guard lock(g_lock);
    g_quit = true;
    g_changed.notify_all();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 64;
    void* h = zt_netctrl_TermConnect(nullptr, "127.0.0.1", std::atoi(argv[1]), std::atoi(argv[2]),
                                     std::atoi(argv[3]));
    if (!h) return 1;
    zt_netctrl_AddTag(h, 50, "zt_var_SPEED");
    zt_netctrl_SetCallbackOnVar(h, reinterpret_cast<void*>(&OnVar), nullptr);
    zt_netctrl_SetCallbackOnRqst(h, reinterpret_cast<void*>(&OnRqst), nullptr);
    std::puts("ready");
    std::fflush(stdout);
    bool quit;
    {
        std::unique_lock lock(g_lock);
        // Never outlive a test that lost track of us.
        quit = g_changed.wait_for(lock, std::chrono::seconds(60), [] { return g_quit; });
    }
    zt_netctrl_Disconnect(h, nullptr);
    return quit ? 0 : 2;
}
