// A controller and a terminal in this process on 127.0.0.1, and raw sockets as hostile peers.
#include "net_fixture.h"

#include "netctrl/zt_netctrl.h"

#include <thread>

namespace transport_integration_test {
namespace {

using namespace nettest;

namespace {

// Runs both modules over real loopback sockets, with a recorder on each. WinsockScope comes first
// so that sockets work before FreePort is called and until the other members are gone. TearDown
// runs before any member is destroyed, so the recorders still exist while the modules shut down.
struct NetIntegration : ::testing::Test {
    WinsockScope ws;
    int termTcp = FreePort(), ctrlTcp = FreePort(), ctrlUdp = FreePort();
    void* controller = nullptr;
    void* terminal = nullptr;
    Recorder atController, atTerminal;

    void SetUp() override {
        // Only the two TCP ports can collide. UDP has a port space of its own.
        ASSERT_NE(termTcp, ctrlTcp);
        controller = zt_netctrl_Connect(nullptr, "127.0.0.1", termTcp, ctrlTcp, ctrlUdp);
        terminal = zt_netctrl_TermConnect(nullptr, "127.0.0.1", termTcp, ctrlTcp, ctrlUdp);
        ASSERT_TRUE(controller && terminal);
        atController.Attach(controller);
        atTerminal.Attach(terminal);
        // Each side maps the same tags to its own ids.
        zt_netctrl_AddTag(controller, 5, "SPEED");
        zt_netctrl_AddTag(controller, 6, "zt_var_LEVEL");
        zt_netctrl_AddTag(terminal, 50, "zt_var_SPEED");
        zt_netctrl_AddTag(terminal, 60, "LEVEL");
        // A module may still be opening its ports when the connect call returns, so sending before
        // these waits would be a race.
        ASSERT_TRUE(WaitListening(termTcp));
        ASSERT_TRUE(WaitListening(ctrlTcp));
        ASSERT_TRUE(WaitUdpBound(ctrlUdp));
    }
    void TearDown() override {
        // A null address shuts down the whole module, whereas an address removes just that peer,
        // as InstanceNumberSelectsThePeer does.
        EXPECT_EQ(zt_netctrl_Disconnect(controller, nullptr), 0);
        EXPECT_EQ(zt_netctrl_Disconnect(terminal, nullptr), 0);
    }
    // Waits for the OnVar that carries id; returns its value.
    static bool WaitValue(Recorder& r, int id, tagZT_VAR* value) {
        // Every recorded call is searched again on each check, so calls with other ids, or with
        // none, do not end the wait.
        return r.WaitUntil([&](Recorder& rec) {
            for (const auto& call : rec.vars)
                for (size_t i = 0; i < call.ids.size(); ++i)
                    if (call.ids[i] == id) {
                        *value = call.values[i];
                        return true;
                    }
            return false;
        });
    }
};

// Follows each kind of message in the direction it normally travels. Ids never cross the wire: the
// sender turns its id into a tag and the receiver turns the tag into its own id, so 5 and 6 arrive
// as 50 and 60.
TEST_F(NetIntegration, ControllerAndTerminalExchangeEverything) {
    // Controller to terminal: variables over TCP, mapped to the terminal's ids.
    const int ids[] = {5, 6};
    const tagZT_VAR values[] = {Var(0x11), Var(0x22)};
    ASSERT_EQ(zt_netctrl_PutVar(controller, nullptr, ids, values, 2), 0);
    ASSERT_TRUE(atTerminal.WaitVars(1));
    {
        std::lock_guard lock(atTerminal.mutex_);
        EXPECT_EQ(atTerminal.vars[0].peer, "127.0.0.1");
        EXPECT_EQ(atTerminal.vars[0].ids, (std::vector<int>{50, 60}));
        EXPECT_TRUE(SameVar(atTerminal.vars[0].values[1], Var(0x22)));
    }
    tagZT_VAR got{};
    unsigned long tick = 0;
    EXPECT_EQ(zt_netctrl_GetVar(terminal, "127.0.0.1", 60, &got, &tick), 0);
    EXPECT_TRUE(SameVar(got, Var(0x22)));

    // Terminal to controller: variables over UDP.
    const int termIds[] = {50};
    const tagZT_VAR termValues[] = {Var(0x33)};
    ASSERT_EQ(zt_netctrl_PutVar(terminal, nullptr, termIds, termValues, 1), 0);
    ASSERT_TRUE(WaitValue(atController, 5, &got));
    EXPECT_TRUE(SameVar(got, Var(0x33)));

    // A request travels from the controller to the terminal.
    ASSERT_EQ(zt_netctrl_RqstTag(controller, "LEVEL", 42), 0);
    ASSERT_TRUE(atTerminal.WaitUntil([](Recorder& r) { return !r.rqsts.empty(); }));
    EXPECT_EQ(atTerminal.rqsts[0].tag, "LEVEL");
    EXPECT_EQ(atTerminal.rqsts[0].value, 42);

    // An image with its extra block from the terminal to the controller over TCP.
    std::vector<BYTE> image = Png3x2();
    char extra[] = "frame-17";
    ASSERT_EQ(zt_netctrl_PutImage(terminal, image.data(), static_cast<int>(image.size()), extra, 8), 0);
    // The raw pack and the decoded picture come through separate callbacks, so both must have
    // arrived before either is checked.
    ASSERT_TRUE(atController.WaitUntil([](Recorder& r) { return !r.packs.empty() && !r.images.empty(); }));
    EXPECT_EQ(atController.packs[0].bytes, image);
    EXPECT_EQ(atController.images[0].width, 3);
    EXPECT_EQ(atController.images[0].height, 2);
    EXPECT_EQ(atController.packs[0].extra, std::vector<BYTE>(extra, extra + 8));
    // The returned block belongs to the caller, who has to release it with GlobalFree.
    HGLOBAL pack = zt_netctrl_GetImagePack(controller, "127.0.0.1", &tick);
    ASSERT_NE(pack, nullptr);
    ASSERT_EQ(GlobalSize(pack), image.size());
    EXPECT_EQ(std::memcmp(GlobalLock(pack), image.data(), image.size()), 0);
    GlobalUnlock(pack);
    GlobalFree(pack);

    // Tests from both sides arrive as messages without known tags.
    const size_t before = atTerminal.VarCount();
    EXPECT_EQ(zt_netctrl_Test(controller), 1);
    ASSERT_TRUE(atTerminal.WaitVars(before + 1));
    EXPECT_EQ(zt_netctrl_Test(terminal), 1);
    // The controller may receive other calls as well. An empty id list is what marks the test
    // message.
    ASSERT_TRUE(atController.WaitUntil([](Recorder& r) {
        for (const auto& call : r.vars)
            if (call.ids.empty()) return true;
        return false;
    }));
    unsigned long received = 0, sent = 0;
    EXPECT_EQ(zt_netctrl_GetTimes(controller, &received, &sent), 0);
    // The times are tick counts held in an unsigned long, which can be wider than a DWORD. Casting
    // both operands and the result keeps the subtraction modulo 2^32, so it survives a wrap of the
    // counter.
    EXPECT_LT(static_cast<DWORD>(GetTickCount() - static_cast<DWORD>(received)), 60000u);
    EXPECT_LT(static_cast<DWORD>(GetTickCount() - static_cast<DWORD>(sent)), 60000u);
}

TEST_F(NetIntegration, InstanceNumberSelectsThePeer) {
    zt_netctrl_Disconnect(controller, "127.0.0.1");
    // Passing an existing handle adds a peer to that module instead of creating another one. From
    // here on the controller knows this address only as instance 2.
    zt_netctrl_Connect(controller, "127.0.0.1/2", 0, 0, 0);
    const int ids[] = {50};
    const tagZT_VAR first = Var(1), second = Var(2);
    ASSERT_EQ(zt_netctrl_PutVar(terminal, nullptr, ids, &first, 1), 0); // instance 0: ignored
    // This sets the instance number that the terminal puts into its headers, so its next message
    // matches the registered peer.
    zt_netctrl_SetExtVer(terminal, 2);
    ASSERT_EQ(zt_netctrl_PutVar(terminal, nullptr, ids, &second, 1), 0);
    tagZT_VAR got;
    ASSERT_TRUE(WaitValue(atController, 5, &got));
    std::lock_guard lock(atController.mutex_);
    // Exactly one call means that the first value left no trace.
    ASSERT_EQ(atController.vars.size(), 1u);
    EXPECT_EQ(atController.vars[0].peer, "127.0.0.1/2");
    EXPECT_TRUE(SameVar(got, second));
}

// Refusal happens at two points. The address is known as soon as the connection is accepted, but
// the instance only once the header has been read.
TEST_F(NetIntegration, StrangersAreClosedBeforeTheyAreRead) {
    SOCKET s = ConnectFrom("127.0.0.2", termTcp);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_TRUE(WaitClosed(s)); // nothing sent: the module hung up by itself
    closesocket(s);
    // A registered address announcing an unregistered instance is closed after its header.
    s = ConnectFrom("127.0.0.1", termTcp);
    const auto message = Message(NET_MSG_VAR, 9, VarRecords({{"SPEED", Var(1)}}));
    // Only the header is sent although it announces a payload, so the close can't depend on the
    // payload having arrived.
    ASSERT_TRUE(SendAll(s, message.data(), kNetHeaderSize));
    EXPECT_TRUE(WaitClosed(s));
    closesocket(s);
    EXPECT_EQ(atTerminal.VarCount(), 0u);
}

TEST_F(NetIntegration, BrokenAndIdleConnectionsDoNotStopReception) {
    // The shorter timeout must be in place before the connections are opened, so that the module
    // gives up on the silent ones quickly enough for the waits below.
    static_cast<CZTNetModule*>(terminal)->SetReceiveTimeout(300);
    // A header cut short, then closed.
    SOCKET cut = ConnectFrom("127.0.0.1", termTcp);
    const auto message = Message(NET_MSG_VAR, 0, VarRecords({{"SPEED", Var(1)}}));
    // Ten of the header's 64 bytes, so the module is left in the middle of a header when the
    // connection closes.
    ASSERT_TRUE(SendAll(cut, message.data(), 10));
    closesocket(cut);
    // More idle connections than workers and queue places together.
    std::vector<SOCKET> idle;
    for (int i = 0; i < 12; ++i)
        idle.push_back(ConnectFrom("127.0.0.1", termTcp));
    const int ids[] = {5};
    const tagZT_VAR v = Var(7);
    // The value is sent while twelve silent connections are still open. It can get through only if
    // the module sheds them and goes on accepting.
    ASSERT_EQ(zt_netctrl_PutVar(controller, nullptr, ids, &v, 1), 0);
    tagZT_VAR got;
    ASSERT_TRUE(WaitValue(atTerminal, 50, &got));
    EXPECT_TRUE(SameVar(got, v));
    for (SOCKET s : idle) {
        EXPECT_TRUE(WaitClosed(s)); // each timed out and was closed by the module
        closesocket(s);
    }
}

TEST_F(NetIntegration, TcpLengthLimit) {
    // One byte over the limit: closed after the header, nothing read.
    SOCKET s = ConnectFrom("127.0.0.1", ctrlTcp);
    auto header = Message(NET_MSG_IMAGE, 0, {});
    // The limit is exclusive: 10485760, which is 10 * 1024 * 1024, is refused, while 10485759 is
    // the longest payload accepted.
    StoreLE32(&header[4], 10485760);
    ASSERT_TRUE(SendAll(s, header.data(), header.size()));
    EXPECT_TRUE(WaitClosed(s));
    closesocket(s);
    // The limit itself is read whole.
    std::vector<BYTE> big(10485759, 0x5A);
    s = ConnectFrom("127.0.0.1", ctrlTcp);
    const auto message = Message(NET_MSG_IMAGE, 0, big);
    // The payload is no valid image, but the pack callback delivers raw bytes without decoding, so
    // its size can be checked.
    ASSERT_TRUE(SendAll(s, message.data(), message.size()));
    ASSERT_TRUE(atController.WaitUntil([](Recorder& r) { return !r.packs.empty(); }));
    EXPECT_EQ(atController.packs.size(), 1u);
    EXPECT_EQ(atController.packs[0].bytes.size(), big.size());
    closesocket(s);
}

TEST_F(NetIntegration, Datagrams) {
    // The time of the last reception is the only sign that a stranger's datagram leaves, so a
    // change from this value is what the poll looks for.
    unsigned long before = 0;
    zt_netctrl_GetTimes(controller, &before, nullptr);
    // An unregistered sender's datagram counts as received, and nothing else.
    const auto stranger = Message(NET_MSG_VAR, 0, VarRecords({{"SPEED", Var(1)}}));
    // Only 65 bytes are sent: the header and a single payload byte.
    SendDatagram("127.0.0.2", ctrlUdp, stranger.data(), 65);
    ASSERT_TRUE(Poll([&] {
        unsigned long now = 0;
        zt_netctrl_GetTimes(controller, &now, nullptr);
        return now != before;
    }));
    // Too large for the receiver's buffer: dropped whole. Then a good one.
    std::vector<std::pair<std::string, tagZT_VAR>> many(20, {"SPEED", Var(3)});
    // Twenty records make 64 + 20 * 80 = 1664 bytes.
    const auto oversized = Message(NET_MSG_VAR, 0, VarRecords(many));
    SendDatagram("127.0.0.1", ctrlUdp, oversized.data(), static_cast<int>(oversized.size()));
    // LEVEL maps to id 6 while the oversized message carries only SPEED, so the wait below can't
    // be satisfied by the wrong datagram.
    const auto good = Message(NET_MSG_VAR, 0, VarRecords({{"LEVEL", Var(4)}}));
    SendDatagram("127.0.0.1", ctrlUdp, good.data(), static_cast<int>(good.size()));
    tagZT_VAR got;
    ASSERT_TRUE(WaitValue(atController, 6, &got));
    std::lock_guard lock(atController.mutex_);
    // One call in total shows that neither the stranger's datagram nor any part of the oversized
    // one reached the host.
    EXPECT_EQ(atController.vars.size(), 1u);
    EXPECT_TRUE(SameVar(got, Var(4)));
}

TEST(NetTransportIntegration, SendersReportTheirResults) {
    WinsockScope ws;
    CZTNetModule m(0, 0, 0, true);
    const BYTE bytes[70] = {};
    // Nothing listens on this port. TCP notices because the connection is refused, while UDP has
    // no handshake and reports success once the datagram has been handed over.
    const int closed = FreePort();
    EXPECT_EQ(m.SendTcp(inet_addr("127.0.0.1"), closed, bytes, sizeof bytes),
              CZTNetModule::SEND_NO_CONNECTION);
    EXPECT_EQ(m.SendUdp(inet_addr("127.0.0.1"), closed, bytes, sizeof bytes), CZTNetModule::SEND_OK);
}

// A port in use at start must not make the module give up: TermConnect returns while the squatter
// still listens, and the listener has to appear after the port is released.
TEST(NetTransportIntegration, BusyPortIsRetriedUntilFree) {
    WinsockScope ws;
    const int port = FreePort();
    SOCKET squatter = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = Endpoint("0.0.0.0", port);
    ASSERT_EQ(bind(squatter, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(squatter, 4), 0);
    void* terminal = zt_netctrl_TermConnect(nullptr, "127.0.0.1", port, 0, 0);
    closesocket(squatter);
    EXPECT_TRUE(WaitListening(port));
    zt_netctrl_Disconnect(terminal, nullptr);
}

TEST(NetTransportIntegration, OnlyTheFirstModuleStartsSockets) {
    // Other code in this process may have started sockets already, so the checks are relative to
    // this count.
    const int base = zt::net::StartupCount();
    void* first = zt_netctrl_Connect(nullptr, nullptr, -1, 0, 0);
    EXPECT_EQ(zt::net::StartupCount(), base + 1);
    void* second = zt_netctrl_TermConnect(nullptr, "127.0.0.1", -1, 0, 0);
    EXPECT_EQ(zt::net::StartupCount(), base + 1);
    zt_netctrl_Disconnect(first, nullptr);
    // The first module started the sockets, but its departure must not stop them while the second
    // is still using them. The count drops only when the last module goes.
    EXPECT_EQ(zt::net::StartupCount(), base + 1);
    zt_netctrl_Disconnect(second, nullptr);
    EXPECT_EQ(zt::net::StartupCount(), base);
}

} // namespace

} // namespace
} // namespace transport_integration_test
