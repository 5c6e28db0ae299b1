/*
 * Exercises the Winsock layer over real loopback sockets: startup counting, address text,
 * datagrams, streams, time-outs, and above all what closing does to calls on other threads and to
 * old handles. The fixture pairs one WSAStartup with one WSACleanup around each of its tests, and
 * its helper binds to a free port so that no port number is fixed. The two plain TESTs run without
 * the fixture; the startup test needs a count of zero when it begins.
 */
#include <winsock2.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <future>
#include <thread>
#include <vector>

namespace socket_test {
namespace {

class WinsockTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    }
    void TearDown() override { WSACleanup(); }

    static sockaddr_in Loopback(USHORT port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = inet_addr("127.0.0.1");
        return a;
    }
    // A socket bound to a free loopback port; the port is returned in *port.
    static SOCKET Bound(int type, USHORT* port) {
        SOCKET s = socket(AF_INET, type, 0);
        // Port 0 asks the system for a free port, and getsockname then reads back the one it
        // chose. Failures are only expectations, so a caller still gets the socket.
        sockaddr_in a = Loopback(0);
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        int len = sizeof a;
        EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
        *port = ntohs(a.sin_port);
        return s;
    }
};

TEST(WinsockStartup, CallsNeedStartupAndCountsPair) {
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    EXPECT_EQ(zt::net::StartupCount(), 2);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(WinsockAddress, ConvertsDottedText) {
    EXPECT_EQ(inet_addr("127.0.0.1"), htonl(0x7f000001));
    EXPECT_EQ(inet_addr("not an address"), INADDR_NONE);
    EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
    in_addr a;
    a.s_addr = inet_addr("10.1.2.3");
    EXPECT_STREQ(inet_ntoa(a), "10.1.2.3");
    EXPECT_EQ(htons(0x1234), 0x3412);
}

TEST_F(WinsockTest, DatagramRoundTripAndOversizeDetected) {
    USHORT port;
    SOCKET rx = Bound(SOCK_DGRAM, &port);
    SOCKET tx = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in to = Loopback(port);
    char big[2000] = {1, 2, 3};
    ASSERT_EQ(sendto(tx, big, 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 3);
    ASSERT_EQ(sendto(tx, big, sizeof big, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 2000);

    char buf[1500];
    sockaddr_in from{};
    int fromlen = sizeof from;
    ASSERT_EQ(recvfrom(rx, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromlen), 3);
    EXPECT_EQ(buf[2], 3);
    EXPECT_EQ(from.sin_addr.s_addr, inet_addr("127.0.0.1"));
    // The 2000-byte datagram meets a 1500-byte buffer. It is an error although data was received,
    // and it is reported even with no sender address asked for.
    EXPECT_EQ(recvfrom(rx, buf, sizeof buf, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    closesocket(tx);
    closesocket(rx);
}

TEST_F(WinsockTest, ListenNeedsABoundSocketAndBusyPortIsReported) {
    SOCKET unbound = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(listen(unbound, SOMAXCONN), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    USHORT port;
    SOCKET first = Bound(SOCK_STREAM, &port);
    ASSERT_EQ(listen(first, SOMAXCONN), 0);
    sockaddr_in a = Loopback(port);
    // The failed listen has left this socket unbound, so it can serve for the second check: first
    // is listening on the port, hence WSAEADDRINUSE.
    EXPECT_EQ(bind(unbound, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    closesocket(unbound);
    closesocket(first);
}

TEST_F(WinsockTest, StreamTransfersAndRefusedConnectIsReported) {
    USHORT port;
    SOCKET server = Bound(SOCK_STREAM, &port);
    ASSERT_EQ(listen(server, SOMAXCONN), 0);
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = Loopback(port);
    // No thread is needed for accept: the system completes the connection into the listen queue,
    // and accept picks it up afterwards.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    sockaddr_in peer{};
    int len = sizeof peer;
    SOCKET conn = accept(server, reinterpret_cast<sockaddr*>(&peer), &len);
    ASSERT_NE(conn, INVALID_SOCKET);
    EXPECT_EQ(send(client, "hello", 5, 0), 5);
    char buf[8] = {};
    EXPECT_EQ(recv(conn, buf, sizeof buf, 0), 5);
    EXPECT_STREQ(buf, "hello");

    // Sending to a peer that has gone must fail, never kill the process with SIGPIPE.
    closesocket(conn);
    int r = 0;
    // The first sends after the peer's close can still succeed, because the data is merely queued
    // until the peer's reset arrives; the loop ends at the first failure or after 100 tries.
    for (int i = 0; i < 100 && r != SOCKET_ERROR; ++i)
        r = send(client, buf, sizeof buf, 0);
    EXPECT_EQ(r, SOCKET_ERROR);
    closesocket(client);
    closesocket(server);

    // The address in a still holds the port of the server closed above; with nothing listening
    // there, the connect is refused.
    SOCKET refused = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(connect(refused, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(refused);
}

TEST_F(WinsockTest, CloseWakesBlockedCallsAndIsNeverRepeated) {
    USHORT port;
    SOCKET listener = Bound(SOCK_STREAM, &port);
    ASSERT_EQ(listen(listener, SOMAXCONN), 0);
    SOCKET udp = Bound(SOCK_DGRAM, &port);

    auto accepting = std::async(std::launch::async, [&] { return accept(listener, nullptr, nullptr); });
    auto receiving = std::async(std::launch::async, [&] {
        char buf[64];
        return recvfrom(udp, buf, sizeof buf, 0, nullptr, nullptr);
    });
    // Gives both threads time to get inside their calls. A close that came first would also make
    // them fail, but by way of the handle lookup, without testing the wake-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(closesocket(listener), 0);
    EXPECT_EQ(closesocket(udp), 0);
    ASSERT_EQ(accepting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(receiving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(accepting.get(), INVALID_SOCKET);
    EXPECT_EQ(receiving.get(), SOCKET_ERROR);

    // A descriptor opened after the close must survive a second close of the old handle.
    int fds[2];
    // pipe takes the lowest free descriptor numbers, probably those the two sockets have just
    // given up, so a repeated close acting on a raw descriptor would hit the pipe. fcntl then
    // shows that its read end is still open.
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(closesocket(listener), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_NE(fcntl(fds[0], F_GETFD), -1);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(WinsockTest, CloseWakesBlockedConnect) {
    USHORT port;
    SOCKET listener = Bound(SOCK_STREAM, &port);
    ASSERT_EQ(listen(listener, 0), 0); // nothing is accepted: once its queue is full, connects wait
    const sockaddr_in a = Loopback(port);
    std::vector<SOCKET> clients;
    for (int i = 0; i < 16; ++i) {
        SOCKET c = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        clients.push_back(c);
        auto connecting = std::async(std::launch::async, [&] {
            const int r = connect(c, reinterpret_cast<const sockaddr*>(&a), sizeof a);
            // The last error belongs to the thread, so it is read here and carried back with the
            // result.
            return std::make_pair(r, WSAGetLastError());
        });
        // Connected within 200 ms means the queue still had room; that client stays open to keep
        // its place. The first one that does not return in that time is the one to close.
        if (connecting.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready) continue;
        EXPECT_EQ(closesocket(c), 0);
        ASSERT_EQ(connecting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const auto [r, error] = connecting.get();
        EXPECT_EQ(r, SOCKET_ERROR);
        EXPECT_EQ(error, WSAEINTR);
        // Already closed above, so it must not be closed again with the others.
        clients.pop_back();
        break;
    }
    // All 16 remain only if no connect waited, in which case the close was not tested at all.
    EXPECT_LT(clients.size(), 16u) << "no connect ever waited";
    for (SOCKET c : clients)
        closesocket(c);
    closesocket(listener);
}

TEST_F(WinsockTest, StaleAndForeignHandlesAreNotSockets) {
    // A closed socket's place serves the next socket; the old handle must never reach it.
    USHORT port;
    SOCKET rx = Bound(SOCK_DGRAM, &port);
    const sockaddr_in to = Loopback(port);
    SOCKET old = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(closesocket(old), 0);
    SOCKET fresh = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(fresh, INVALID_SOCKET);
    EXPECT_NE(fresh, old);

    // Besides the closed handle these are zero, the invalid value, two near neighbours, and fresh
    // with bit 40 flipped, which a lookup that ignored the upper half would take for fresh.
    const SOCKET foreign[] = {old, 0, INVALID_SOCKET, fresh + 1, fresh + 2, fresh ^ (SOCKET{1} << 40)};
    for (SOCKET h : foreign) {
        SCOPED_TRACE(h);
        EXPECT_EQ(sendto(h, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
        char buf[4];
        EXPECT_EQ(recv(h, buf, sizeof buf, 0), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
        EXPECT_EQ(closesocket(h), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    }
    // The socket in the reused place is untouched by all of that.
    EXPECT_EQ(sendto(fresh, "y", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 1);
    char buf[4];
    // The y has to be the first datagram to arrive: an x here would mean that one of the refused
    // sends had gone out.
    EXPECT_EQ(recv(rx, buf, sizeof buf, 0), 1);
    EXPECT_EQ(buf[0], 'y');
    closesocket(fresh);
    closesocket(rx);
}

TEST_F(WinsockTest, HandlesAreNeverReusedWhileSocketsComeAndGo) {
    std::vector<SOCKET> seen;
    for (int i = 0; i < 3000; ++i) {
        SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_NE(s, INVALID_SOCKET);
        seen.push_back(s);
        if (i % 3 != 0) closesocket(s); // some stay open, so places are taken and freed in turn
    }
    for (size_t i = 0; i < seen.size(); i += 3)
        closesocket(seen[i]);
    // Sorting brings equal handles together, so adjacent_find finds any duplicate among the 3000.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

// Threads use, close and reopen sockets while others call on the same handles: each call works on
// the socket its handle named or fails as closed (WSAENOTSOCK, or WSAEINTR when the close came
// while it was inside), and each socket is closed once.
TEST_F(WinsockTest, CallsRacingCloseNeverReachAnotherSocket) {
    USHORT port;
    SOCKET rx = Bound(SOCK_DGRAM, &port);
    const sockaddr_in to = Loopback(port);
    constexpr int kSlots = 8;
    std::atomic<SOCKET> shared[kSlots];
    for (auto& h : shared)
        h = socket(AF_INET, SOCK_DGRAM, 0);
    std::atomic<int> closes{0}, unexpected{0};
    auto worker = [&](int seed) {
        for (int i = 0; i < 2000; ++i) {
            // Slot and action come from the same sum, and 8 and 3 share no factor, so a thread
            // tries each action on each slot every 24 steps: sums 0, 8 and 16 all give slot 0,
            // with actions 0, 2 and 1.
            std::atomic<SOCKET>& slot = shared[(seed + i) % kSlots];
            const SOCKET h = slot.load();
            switch ((seed + i) % 3) {
            case 0:
                // Inside the call when the close came, it is cancelled.
                if (sendto(h, "z", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 1 &&
                    WSAGetLastError() != WSAENOTSOCK && WSAGetLastError() != WSAEINTR)
                    ++unexpected;
                break;
            // Setting an option is not a blocking call and does not report WSAEINTR, so
            // WSAENOTSOCK is the one failure allowed.
            case 1: {
                DWORD ms = 1;
                if (setsockopt(h, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) !=
                        0 &&
                    WSAGetLastError() != WSAENOTSOCK)
                    ++unexpected;
                break;
            }
            default: {
                // Opened before the exchange, so the slot goes straight from one open socket to
                // the next.
                SOCKET replacement = socket(AF_INET, SOCK_DGRAM, 0);
                SOCKET expected = h;
                // A failed exchange means another thread has already replaced h and sees to its
                // close; the new socket was never shared and is closed here.
                if (!slot.compare_exchange_strong(expected, replacement)) {
                    closesocket(replacement);
                    break;
                }
                // Only this thread took h out: its close succeeds, and a second is refused.
                if (closesocket(h) != 0) ++unexpected;
                if (closesocket(h) != SOCKET_ERROR || WSAGetLastError() != WSAENOTSOCK) ++unexpected;
                ++closes;
            }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(worker, t * 5);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(unexpected.load(), 0);
    // Without this, a run in which no socket was ever replaced would pass without a race.
    EXPECT_GT(closes.load(), 0);
    for (auto& h : shared)
        EXPECT_EQ(closesocket(h.load()), 0);
    closesocket(rx);
}

TEST_F(WinsockTest, ReceiveTimeoutTakesMilliseconds) {
    USHORT port;
    SOCKET udp = Bound(SOCK_DGRAM, &port);
    // Nothing is sent to this socket, so the receive can end only through the 20 ms time-out.
    DWORD ms = 20;
    ASSERT_EQ(setsockopt(udp, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms), 0);
    char buf[16];
    EXPECT_EQ(recv(udp, buf, sizeof buf, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    BOOL on = TRUE;
    EXPECT_EQ(setsockopt(udp, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on), 0);
    closesocket(udp);
}

} // namespace
} // namespace socket_test
