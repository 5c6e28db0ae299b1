// The wire across a process boundary: the peer program, linked to the shared library, is the
// terminal; this process is the controller.
#include "net_fixture.h"

#include "netctrl/zt_netctrl.h"

#include <testing/build_paths.h>

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

namespace process_integration_test {
namespace {

using namespace nettest;

namespace {

// Waits (bounded) for the child's line on the pipe.
bool ReadLine(int fd, std::string* line) {
    // The ten-second limit applies to each byte, not to the whole line. Reading one byte at a time
    // stops exactly at the newline, and a closed pipe (read returns 0) counts as failure, so a
    // child that dies early ends the wait at once.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return false;
        char c;
        if (read(fd, &c, 1) != 1) return false;
        if (c == '\n') return true;
        *line += c;
    }
}

// Disconnecting in the destructor covers the ASSERT macros, which return from the test early.
struct Module {
    void* h;
    ~Module() { zt_netctrl_Disconnect(h, nullptr); }
};

TEST(NetProcessIntegration, PeerProcessAnswersOverBothTransports) {
    WinsockScope ws;
    const int termTcp = FreePort(), ctrlTcp = FreePort(), ctrlUdp = FreePort();
    const Module module{zt_netctrl_Connect(nullptr, "127.0.0.1", termTcp, ctrlTcp, ctrlUdp)};
    void* controller = module.h;
    Recorder rec;
    rec.Attach(controller);
    zt_netctrl_AddTag(controller, 5, "SPEED");
    ASSERT_TRUE(WaitListening(ctrlTcp));
    ASSERT_TRUE(WaitUdpBound(ctrlUdp));

    // These strings and peer own the characters that argv points to, so they must live until
    // posix_spawn has returned.
    const std::string ports[] = {std::to_string(termTcp), std::to_string(ctrlTcp), std::to_string(ctrlUdp)};
    const std::string peer = zt::testing::BuildPath("NETCTRL_PEER").string();
    char* argv[] = {const_cast<char*>(peer.c_str()), const_cast<char*>(ports[0].c_str()),
                    const_cast<char*>(ports[1].c_str()), const_cast<char*>(ports[2].c_str()), nullptr};
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's write end becomes the child's standard output, where it prints its "ready" line.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, peer.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or ReadLine would never see end of file when the
    // child exits without printing.
    close(out[1]);
    ASSERT_EQ(spawned, 0);
    std::string line;
    const bool ready = ReadLine(out[0], &line);
    close(out[0]);
    ASSERT_TRUE(ready && line == "ready") << line;
    ASSERT_TRUE(WaitListening(termTcp));

    const int ids[] = {5};
    const tagZT_VAR value = Var(0x40);
    // The id 5 is local to this process. The tag SPEED crosses the wire, and the peer maps it to
    // its own id 50.
    ASSERT_EQ(zt_netctrl_PutVar(controller, nullptr, ids, &value, 1), 0);
    // The two answers travel by different transports and may arrive in either order, so the wait
    // needs both.
    ASSERT_TRUE(rec.WaitUntil([](Recorder& r) { return !r.vars.empty() && !r.packs.empty(); }));
    {
        std::lock_guard lock(rec.mutex_);
        ASSERT_EQ(rec.vars[0].ids, std::vector<int>{5});
        EXPECT_TRUE(SameVar(rec.vars[0].values[0], Var(0x41)));
        EXPECT_EQ(rec.packs[0].bytes, std::vector<BYTE>(value.bytes, value.bytes + 16));
        EXPECT_EQ(rec.packs[0].extra, (std::vector<BYTE>{'e', 'c', 'h', 'o'}));
    }

    EXPECT_EQ(zt_netctrl_RqstTag(controller, "QUIT", 0), 0);
    int status = -1;
    // WNOHANG inside a bounded poll turns a peer that never exits into a failed test instead of a
    // hang.
    EXPECT_TRUE(Poll([&] { return waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(NetLibrary, ExportsOnlyTheDecoratedFunctions) {
    void* lib = dlopen(zt::testing::BuildPath("NETCTRL_LIBRARY").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // C++ names: the argument types are part of the symbol.
    EXPECT_NE(dlsym(lib, "_Z17zt_netctrl_PutVarPvPKcPKiPK9tagZT_VARi"), nullptr);
    EXPECT_NE(dlsym(lib, "_Z18zt_netctrl_ConnectPvPKciii"), nullptr);
    // The plain name must be missing, which shows that the function is exported with C++ linkage
    // and not as extern "C".
    EXPECT_EQ(dlsym(lib, "zt_netctrl_PutVar"), nullptr);
    // An internal function must not be visible from outside the library.
    EXPECT_EQ(dlsym(lib, "_Z11DecodeImagePKhmP10tagNET_DIB"), nullptr);
    dlclose(lib);
}

} // namespace

} // namespace
} // namespace process_integration_test
