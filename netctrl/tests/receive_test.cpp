// Receiving: the sender check, storage per peer and in the all-peers record, the callbacks, and a
// table of hostile messages, driven through the receive entry points with exact-size buffers.
#include "net_fixture.h"

#include "netctrl/zt_netctrl.h"

namespace receive_test {
namespace {

using namespace nettest;

namespace {

// inet_addr returns network byte order, the form in which the receive entry points take the
// sender's address.
const ULONG kLocal = inet_addr("127.0.0.1");

// Feeds messages straight into the module, without sockets or threads, so callbacks have finished
// when Tcp or Udp returns and the tests can read rec without waiting. Two peers share one address
// and differ only in their instance, 0 and 2, which makes the header's instance number decide who
// sent a message.
struct Receiver : ::testing::Test {
    CZTNetModule m{0, 0, 0, true};
    Recorder rec;
    void SetUp() override {
        rec.Attach(&m);
        m.AddTag(1, "A");
        m.AddTag(2, "zt_var_B");
        m.AddPeer("127.0.0.1");
        m.AddPeer("127.0.0.1/2");
    }
    void Tcp(ULONG from, const std::vector<BYTE>& message) {
        // The payload in a buffer of its own exact size, as the reader hands it over.
        std::vector<BYTE> payload(message.begin() + kNetHeaderSize, message.end());
        // Header and payload are separate arguments and no payload size is passed, so the
        // dispatcher has only the header's length field to go by.
        m.DispatchMessage(from, message.data(), payload.data());
    }
    // A datagram arrives whole, header included. Its real size is passed along and can be checked
    // against the length it claims.
    void Udp(ULONG from, const std::vector<BYTE>& datagram) {
        m.OnUdpMessage(from, datagram.data(), static_cast<int>(datagram.size()));
    }
    // A null peer reads the all-peers record. Without out, the call only asks whether a value
    // exists.
    bool Stored(const char* peer, int id, tagZT_VAR* out = nullptr) {
        tagNET_VALUE v;
        if (!m.ReadValue(peer, id, &v)) return false;
        if (out) *out = v.value;
        return true;
    }
};

// A value is stored twice, under its sender and in the record for all peers. The unknown tag
// between two known ones must be skipped without shifting the ids and values that follow it.
TEST_F(Receiver, StoresPerPeerAndForAllPeers) {
    Tcp(kLocal,
        Message(NET_MSG_VAR, 0, VarRecords({{"A", Var(1)}, {"UNKNOWN", Var(9)}, {"ZT_VAR_B", Var(2)}})));
    ASSERT_EQ(rec.vars.size(), 1u);
    EXPECT_EQ(rec.vars[0].peer, "127.0.0.1");
    EXPECT_EQ(rec.vars[0].ids, (std::vector<int>{1, 2}));
    EXPECT_TRUE(SameVar(rec.vars[0].values[0], Var(1)));
    EXPECT_TRUE(SameVar(rec.vars[0].values[1], Var(2)));
    tagZT_VAR v;
    ASSERT_TRUE(Stored("127.0.0.1", 1, &v));
    EXPECT_TRUE(SameVar(v, Var(1)));
    ASSERT_TRUE(Stored(nullptr, 2, &v));
    EXPECT_TRUE(SameVar(v, Var(2)));
    // The other instance on the same address has its own storage.
    EXPECT_FALSE(Stored("127.0.0.1/2", 1));

    // A later value from the other peer replaces the all-peers entry, not the first peer's.
    Udp(kLocal, Message(NET_MSG_VAR, 2, VarRecords({{"A", Var(5)}})));
    ASSERT_EQ(rec.vars.size(), 2u);
    EXPECT_EQ(rec.vars[1].peer, "127.0.0.1/2");
    ASSERT_TRUE(Stored(nullptr, 1, &v));
    EXPECT_TRUE(SameVar(v, Var(5)));
    ASSERT_TRUE(Stored("127.0.0.1", 1, &v));
    EXPECT_TRUE(SameVar(v, Var(1)));

    // Registering a peer again clears its values.
    m.AddPeer("127.0.0.1");
    // Only the peer's own values are dropped. The record for all peers keeps its entry.
    EXPECT_FALSE(Stored("127.0.0.1", 1));
    EXPECT_TRUE(Stored(nullptr, 1));
}

TEST_F(Receiver, ValuesKeepTheirTickAndACallbackSwitchesOffAndOn) {
    // A null callback switches off the notification only. Values must still be stored, as the loop
    // below checks for both records.
    zt_netctrl_SetCallbackOnVar(&m, nullptr, &rec);
    const DWORD before = GetTickCount();
    Udp(kLocal, Message(NET_MSG_VAR, 0, VarRecords({{"A", Var(3)}})));
    const DWORD after = GetTickCount();
    EXPECT_TRUE(rec.vars.empty());
    for (const char* peer : {"127.0.0.1", static_cast<const char*>(nullptr)}) {
        tagNET_VALUE v;
        ASSERT_TRUE(m.ReadValue(peer, 1, &v));
        EXPECT_TRUE(SameVar(v.value, Var(3)));
        // Unsigned subtraction keeps this right when the tick counter wraps: with before at
        // 0xFFFFFFF0 and a tick of 0x10, the difference is 0x20.
        EXPECT_LE(v.tick - before, after - before);
        EXPECT_TRUE(v.text.empty());
    }
    rec.Attach(&m);
    Udp(kLocal, Message(NET_MSG_VAR, 0, VarRecords({{"A", Var(4)}})));
    ASSERT_EQ(rec.vars.size(), 1u);
    EXPECT_TRUE(SameVar(rec.vars[0].values[0], Var(4)));
}

// A sender is known only when address and instance are both registered. Each of the three messages
// fails one of the two, and none may leave a value in the record for all peers.
TEST_F(Receiver, UnknownSendersChangeNothing) {
    const auto message = Message(NET_MSG_VAR, 0, VarRecords({{"A", Var(1)}}));
    Tcp(inet_addr("127.0.0.2"), message);
    Udp(inet_addr("127.0.0.2"), message);
    Tcp(kLocal, Message(NET_MSG_VAR, 3, VarRecords({{"A", Var(1)}}))); // registered address, other instance
    EXPECT_TRUE(rec.vars.empty());
    EXPECT_FALSE(Stored(nullptr, 1));
}

// "*" is no registered tag, so no ids result. Over TCP the host is still called with an empty
// list, which is how a test message becomes visible to it.
TEST_F(Receiver, NoKnownTagCallsBackOnTcpOnly) {
    const auto message = Message(NET_MSG_VAR, 0, VarRecords({{"*", Var(0)}}));
    Udp(kLocal, message);
    EXPECT_TRUE(rec.vars.empty());
    Tcp(kLocal, message);
    ASSERT_EQ(rec.vars.size(), 1u);
    EXPECT_TRUE(rec.vars[0].ids.empty());
}

TEST_F(Receiver, LongMessagesReachTheHostInBatchesOfAHundred) {
    std::vector<std::pair<std::string, tagZT_VAR>> records;
    for (int i = 0; i < 250; ++i) {
        m.AddTag(1000 + i, ("T" + std::to_string(i)).c_str());
        records.push_back({"T" + std::to_string(i), Var(static_cast<unsigned char>(i))});
    }
    Tcp(kLocal, Message(NET_MSG_VAR, 0, VarRecords(records)));
    // 250 known records are split as 100 + 100 + 50, so a host must expect several calls for one
    // message.
    ASSERT_EQ(rec.vars.size(), 3u);
    EXPECT_EQ(rec.vars[0].ids.size(), 100u);
    EXPECT_EQ(rec.vars[1].ids.size(), 100u);
    ASSERT_EQ(rec.vars[2].ids.size(), 50u);
    // The last id is 1000 + 249, which shows that order is kept across the batches.
    EXPECT_EQ(rec.vars[2].ids.back(), 1249);
    tagZT_VAR v;
    ASSERT_TRUE(Stored("127.0.0.1", 1249, &v));
    EXPECT_TRUE(SameVar(v, Var(249)));
}

// A callback that reads back from the module while its data lock is held.
void ReadBack(void* user, void* h, const char*, const char*, int) {
    *static_cast<int*>(user) = zt_netctrl_GetVar(h, nullptr, 1, nullptr, nullptr);
}

// The value sits at offset 72 of each 80-byte record. The second record's tag field is filled with
// 72 characters and no NUL, so reading it as a string would run on into the value.
TEST_F(Receiver, RequestsPassRecordAndValue) {
    std::vector<BYTE> payload(160);
    std::memcpy(&payload[0], "LEVEL", 5);
    StoreLE32(&payload[72], static_cast<uint32_t>(-7));
    std::memset(&payload[80], 'x', 72); // no NUL in the tag field: not passed on
    Tcp(kLocal, Message(NET_MSG_REQUEST, 0, payload));
    ASSERT_EQ(rec.rqsts.size(), 1u);
    EXPECT_EQ(rec.rqsts[0].tag, "LEVEL");
    EXPECT_EQ(rec.rqsts[0].value, -7);
    Udp(kLocal, Message(NET_MSG_REQUEST, 0, payload)); // the UDP path takes variables only
    EXPECT_EQ(rec.rqsts.size(), 1u);

    // Starting at -1 shows whether ReadBack ran at all. It calls GetVar on the thread that already
    // holds the data lock, so that lock has to allow re-entry. The expected 1 is GetVar's result
    // for an id without a stored value.
    int result = -1;
    zt_netctrl_SetCallbackOnRqst(&m, reinterpret_cast<void*>(&ReadBack), &result);
    // An all-zero record has an empty but terminated tag, which is enough for it to be passed on.
    Tcp(kLocal, Message(NET_MSG_REQUEST, 0, std::vector<BYTE>(80)));
    EXPECT_EQ(result, 1);
}

// Decoding is a separate step: when it fails, only the decoded-image callback is left out. The raw
// bytes are still stored and delivered with their extra block.
TEST_F(Receiver, UndecodableImageIsStoredAndPassedOn) {
    const std::vector<BYTE> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    auto message = Message(NET_MSG_IMAGE, 2, junk);
    // Byte 22 holds the length of the extra block, and its three characters follow from byte 23.
    message[22] = 3;
    message[23] = 'e';
    message[24] = 'x';
    message[25] = 't';
    Tcp(kLocal, message);
    ASSERT_EQ(rec.packs.size(), 1u);
    EXPECT_EQ(rec.packs[0].peer, "127.0.0.1/2");
    EXPECT_EQ(rec.packs[0].bytes, junk);
    EXPECT_EQ(rec.packs[0].extra, (std::vector<BYTE>{'e', 'x', 't'}));
    EXPECT_TRUE(rec.images.empty());
    CZTNetModule::IMAGE_BYTES stored;
    DWORD tick;
    ASSERT_TRUE(m.ReadImage("127.0.0.1/2", &stored, &tick));
    EXPECT_EQ(*stored, junk);
    ASSERT_TRUE(m.ReadImage(nullptr, &stored, &tick));
    // The image came from instance 2, so instance 0 on the same address has none.
    EXPECT_FALSE(m.ReadImage("127.0.0.1", &stored, &tick));
    // The image outlives the peer's registering again, not its removal.
    m.AddPeer("127.0.0.1/2");
    EXPECT_TRUE(m.ReadImage("127.0.0.1/2", &stored, &tick));
    m.RemovePeer("127.0.0.1/2");
    EXPECT_FALSE(m.ReadImage("127.0.0.1/2", &stored, &tick));
}

// Every case must be refused as a whole, with no callback and no stored value, even where the
// message begins with a valid record.
TEST_F(Receiver, HostileMessagesAreRefused) {
    // The message is taken by value, so the edit leaves good unchanged for the other cases.
    auto withLength = [](std::vector<BYTE> message, int32_t length) {
        StoreLE32(&message[4], static_cast<uint32_t>(length));
        return message;
    };
    const auto good = Message(NET_MSG_VAR, 0, VarRecords({{"A", Var(1)}, {"B", Var(2)}}));
    auto truncated = good;
    // The 90 payload bytes hold the complete first record and 10 bytes of the second. Not even the
    // first may be used.
    truncated.resize(64 + 90);
    auto shortHeader = good;
    shortHeader.resize(40);
    auto headerOnly = good;
    headerOnly.resize(64);
    struct Case {
        const char* name;
        bool tcp;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"short header", false, shortHeader},
        {"header alone", false, headerOnly},
        {"length beyond the datagram", false, truncated},
        {"length far beyond the datagram", false, withLength(good, 0x7FFFFFF0)},
        {"negative length", false, withLength(good, -80)},
        {"length not whole records", false, withLength(good, 81)},
        {"length not whole records, tcp", true, withLength(good, 81) /* payload 160, L 81 */},
        {"zero length, tcp", true, withLength(good, 0)},
        {"unknown type", true,
         [&] {
             // This m is a local copy of the message and hides the fixture's module of the same
             // name.
             auto m = good;
             m[0] = 2;
             return m;
         }()},
        {"image on udp", false, Message(NET_MSG_IMAGE, 0, std::vector<BYTE>(20))},
    };
    for (const Case& c : cases) {
        if (c.tcp) {
            // The reader hands over exactly L payload bytes; give the dispatcher no more than that.
            const int32_t length = HeaderLength(c.bytes.data());
            // The clamp keeps the range inside the 160 bytes of the message and turns a negative
            // length into an empty buffer. For L = 81 the buffer has 81 bytes, one more than a
            // whole record.
            std::vector<BYTE> payload(c.bytes.begin() + 64,
                                      c.bytes.begin() + 64 + std::max(0, std::min<int32_t>(length, 160)));
            m.DispatchMessage(kLocal, c.bytes.data(), payload.data());
        } else {
            Udp(kLocal, c.bytes);
        }
        // All cases share one fixture, so anything a case let through would also fail the cases
        // after it. The name identifies the first culprit.
        EXPECT_TRUE(rec.vars.empty() && rec.packs.empty()) << c.name;
        EXPECT_FALSE(Stored(nullptr, 1)) << c.name;
    }

    // An extra block claimed longer than the header holds is passed on as none.
    auto image = Message(NET_MSG_IMAGE, 0, std::vector<BYTE>(8, 1));
    // 255 is far more than the 41 bytes between offset 23 and the end of the header. Only the
    // block is discarded, and the image itself still arrives.
    image[22] = 255;
    Tcp(kLocal, image);
    ASSERT_EQ(rec.packs.size(), 1u);
    EXPECT_TRUE(rec.packs[0].extra.empty());
}

} // namespace

} // namespace
} // namespace receive_test
