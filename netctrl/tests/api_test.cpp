// The exported functions: fixed answers for a NULL handle, module and peer handling, the readers.
#include "net_fixture.h"

#include "netctrl/zt_netctrl.h"

namespace api_test {
namespace {

using namespace nettest;

namespace {

const ULONG kLocal = inet_addr("127.0.0.1");

TEST(NetApi, NullHandleAnswers) {
    int id = 1;
    // The outputs start with recognisable values, so the checks at the end can tell an untouched
    // variable from one set to zero or cleared.
    tagZT_VAR v = Var(9), out = Var(3);
    const char* text = "t";
    char buf[4] = "abc";
    unsigned long tick = 77;
    double a = 1.5, b = 2.5;
    int w = -1;
    EXPECT_EQ(zt_netctrl_TermConnect(nullptr, nullptr, 1, 2, 3), nullptr);
    EXPECT_EQ(zt_netctrl_Disconnect(nullptr, nullptr), 1);
    EXPECT_EQ(zt_netctrl_Disconnect(nullptr, "127.0.0.1"), 1);
    EXPECT_EQ(zt_netctrl_SetExtVer(nullptr, 3), 1);
    EXPECT_EQ(zt_netctrl_GetExtVer(nullptr), 0);
    EXPECT_EQ(zt_netctrl_AddTag(nullptr, 1, "A"), 0);
    EXPECT_EQ(zt_netctrl_Tag2Id(nullptr, "A"), -1);
    EXPECT_EQ(zt_netctrl_Id2Tag(nullptr, 1), nullptr);
    EXPECT_EQ(zt_netctrl_PutVar(nullptr, nullptr, &id, &v, 1), 1);
    EXPECT_EQ(zt_netctrl_PutStr(nullptr, nullptr, &id, &text, 1), 1);
    EXPECT_EQ(zt_netctrl_RqstTag(nullptr, "A", 1), 0);
    EXPECT_EQ(zt_netctrl_PutImage(nullptr, &v, 16, nullptr, 0), 1);
    EXPECT_EQ(zt_netctrl_Test(nullptr), 0);
    EXPECT_EQ(zt_netctrl_GetVar(nullptr, nullptr, 1, &out, &tick), 1);
    EXPECT_EQ(zt_netctrl_GetStr(nullptr, nullptr, 1, buf, 4, &tick), 1);
    // With no module the answer depends on the outputs asked for: 2 for the first double alone, 1
    // for the second, 0 when neither is wanted.
    EXPECT_EQ(zt_netctrl_GetState(nullptr, nullptr, &a, nullptr, &tick), 2);
    EXPECT_EQ(zt_netctrl_GetState(nullptr, nullptr, nullptr, &b, &tick), 1);
    EXPECT_EQ(zt_netctrl_GetState(nullptr, nullptr, nullptr, nullptr, &tick), 0);
    EXPECT_EQ(zt_netctrl_GetImage(nullptr, nullptr, &w, &w, &w, &tick), nullptr);
    EXPECT_EQ(zt_netctrl_GetImagePack(nullptr, nullptr, &tick), nullptr);
    EXPECT_EQ(zt_netctrl_GetTimes(nullptr, &tick, &tick), 1);
    EXPECT_EQ(zt_netctrl_GetVarInfo(0, nullptr, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(zt_netctrl_SetCallbackOnVar(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(zt_netctrl_SetCallbackOnRqst(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(zt_netctrl_SetCallbackOnStr(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(zt_netctrl_SetCallbackOnImage(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(zt_netctrl_SetCallbackOnImagePack(nullptr, nullptr, nullptr), 1);
    // Nothing was written through the out pointers.
    EXPECT_TRUE(SameVar(out, Var(3)));
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(tick, 77u);
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, 2.5);
    EXPECT_EQ(w, -1);
}

TEST(NetApi, ModulesAndPeers) {
    void* c = zt_netctrl_Connect(nullptr, nullptr, -1, 0, 0);
    ASSERT_NE(c, nullptr);
    int id = -1;
    tagZT_VAR v{};
    EXPECT_EQ(zt_netctrl_PutVar(c, nullptr, &id, &v, 1), -1); // no peers
    EXPECT_EQ(zt_netctrl_Test(c), 0);
    // TermConnect on a handle that came from Connect answers nullptr and leaves no peer behind:
    // disconnecting the same address on the next line finds nothing and gives 1.
    EXPECT_EQ(zt_netctrl_TermConnect(c, "10.0.0.9", -1, 0, 0), nullptr);
    EXPECT_EQ(zt_netctrl_Disconnect(c, "10.0.0.9"), 1);

    void* t = zt_netctrl_TermConnect(nullptr, "10.0.0.8", -1, 0, 0);
    ASSERT_NE(t, nullptr);
    // The reverse is allowed: Connect on a TermConnect handle returns that handle with the peer
    // added, and the module still does not count as a controller.
    EXPECT_EQ(zt_netctrl_Connect(t, "10.0.0.9", 1, 2, 3), t); // a second peer, nothing sent
    EXPECT_EQ(static_cast<CZTNetModule*>(t)->PeerKeys().size(), 2u);
    EXPECT_FALSE(static_cast<CZTNetModule*>(t)->IsController());
    // The first call removes the peer and gives 0; the repeat gives 1 because the address is no
    // longer known.
    EXPECT_EQ(zt_netctrl_Disconnect(t, "10.0.0.9"), 0);
    EXPECT_EQ(zt_netctrl_Disconnect(t, "10.0.0.9"), 1);
    EXPECT_EQ(zt_netctrl_SetExtVer(t, 4), 0);
    EXPECT_EQ(zt_netctrl_GetExtVer(t), 4);
    // A null tag is refused with 0 and does not take id 3, which the next call registers.
    EXPECT_EQ(zt_netctrl_AddTag(t, 3, nullptr), 0);
    EXPECT_EQ(zt_netctrl_AddTag(t, 3, "ZT_VAR_X"), 1);
    // Registration and lookup both drop the prefix, in either case of letters: "ZT_VAR_X" is kept
    // as "X", and "zt_var_X" is looked up as "X".
    EXPECT_EQ(zt_netctrl_Tag2Id(t, "zt_var_X"), 3);
    EXPECT_STREQ(zt_netctrl_Id2Tag(t, 3), "X");

    // Right after creation both ticks lie 100 s in the past.
    unsigned long received = 0, sent = 0;
    const DWORD now = GetTickCount();
    EXPECT_EQ(zt_netctrl_GetTimes(t, &received, &sent), 0);
    // The difference is taken in 32 bits, so it stays right when the tick counter wraps or is
    // itself below 100000. The upper bound leaves 60 s for a slow machine.
    EXPECT_GE(static_cast<DWORD>(now - static_cast<DWORD>(received)), 100000u);
    EXPECT_LT(static_cast<DWORD>(now - static_cast<DWORD>(received)), 160000u);
    EXPECT_EQ(received, sent);
    EXPECT_EQ(zt_netctrl_Disconnect(t, nullptr), 0);
    EXPECT_EQ(zt_netctrl_Disconnect(c, nullptr), 0);
}

// One module with two peers on the same address, told apart only by their instance numbers 1 and
// 2. The member h must stay declared before m, which is initialised from it.
struct Readers : ::testing::Test {
    void* h = zt_netctrl_Connect(nullptr, "127.0.0.1/1", -1, 0, 0);
    CZTNetModule& m = *static_cast<CZTNetModule*>(h);
    void SetUp() override { zt_netctrl_Connect(h, "127.0.0.1/2", 0, 0, 0); }
    void TearDown() override { zt_netctrl_Disconnect(h, nullptr); }
    // Feeds a message straight into DispatchMessage on the test's own thread, without sockets, so
    // the tests read the stored result as soon as this returns. The header and a writable copy of
    // the payload go in as separate blocks.
    void Receive(int instance, BYTE type, const std::vector<BYTE>& payload) {
        const auto message = Message(type, instance, payload);
        std::vector<BYTE> p(message.begin() + kNetHeaderSize, message.end());
        m.DispatchMessage(kLocal, message.data(), p.data());
    }
    // Only the first four bytes hold the float. The other twelve keep the filler 0xF2 to 0xFD, so
    // a reader that took the value for something wider, such as a double, would get a wrong
    // number.
    static tagZT_VAR Float(float f) {
        tagZT_VAR v = Var(0xEE);
        std::memcpy(v.bytes, &f, 4);
        return v;
    }
};

TEST_F(Readers, VariablesAndTextsFromTheLastSender) {
    zt_netctrl_AddTag(h, 4, "V");
    Receive(1, NET_MSG_VAR, VarRecords({{"V", Var(1)}}));
    Receive(2, NET_MSG_VAR, VarRecords({{"V", Var(2)}}));
    tagZT_VAR out;
    unsigned long tick = 0;
    ASSERT_EQ(zt_netctrl_GetVar(h, nullptr, 4, &out, &tick), 0);
    EXPECT_TRUE(SameVar(out, Var(2)));
    EXPECT_LT(static_cast<DWORD>(GetTickCount() - static_cast<DWORD>(tick)), 60000u);
    ASSERT_EQ(zt_netctrl_GetVar(h, "127.0.0.1/1", 4, &out, nullptr), 0);
    EXPECT_TRUE(SameVar(out, Var(1)));
    // An unknown peer and an id without a stored value give the same answer, 1.
    EXPECT_EQ(zt_netctrl_GetVar(h, "127.0.0.1/3", 4, &out, nullptr), 1);
    EXPECT_EQ(zt_netctrl_GetVar(h, nullptr, 5, &out, nullptr), 1);

    // Filled with x so that a buffer left alone differs from one set to an empty string.
    char buf[8] = "xxxxxxx";
    tick = 0;
    EXPECT_EQ(zt_netctrl_GetStr(h, nullptr, 4, buf, 0, &tick), 0);
    EXPECT_STREQ(buf, "xxxxxxx"); // bufLen 0: only the tick
    EXPECT_NE(tick, 0u);
    // The received variable created the entry for id 4, so reading its text succeeds with an empty
    // string; id 5 has no entry and gives 1.
    EXPECT_EQ(zt_netctrl_GetStr(h, nullptr, 4, buf, 8, nullptr), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(zt_netctrl_GetStr(h, nullptr, 5, buf, 8, nullptr), 1);
}

// GetState reads the variable registered under the empty tag. Before that tag exists, the answers
// match those for a null handle: 1, 2 or 0 by the outputs requested.
TEST_F(Readers, StateMatrix) {
    double a = -1, b = -1;
    unsigned long tick = 0;
    // No variable under the empty tag.
    EXPECT_EQ(zt_netctrl_GetState(h, nullptr, &a, &b, &tick), 1);
    EXPECT_EQ(zt_netctrl_GetState(h, nullptr, &a, nullptr, &tick), 2);
    EXPECT_EQ(zt_netctrl_GetState(h, nullptr, nullptr, nullptr, &tick), 0);
    zt_netctrl_AddTag(h, 9, "");
    // Registered, but nothing stored yet, or an unknown peer.
    EXPECT_EQ(zt_netctrl_GetState(h, nullptr, &a, nullptr, &tick), 1);
    EXPECT_EQ(zt_netctrl_GetState(h, nullptr, &a, &b, &tick), 1);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(tick, 0u);
    // One stored float fills both outputs. 2.5 has an exact binary form, so comparing the widened
    // doubles for equality is sound.
    Receive(1, NET_MSG_VAR, VarRecords({{"", Float(2.5f)}}));
    EXPECT_EQ(zt_netctrl_GetState(h, "127.0.0.1/1", &a, &b, &tick), 0);
    EXPECT_EQ(a, 2.5);
    EXPECT_EQ(b, 2.5);
    EXPECT_NE(tick, 0u);
    // Peer 2 is connected but has sent nothing, and peer 5 does not exist; neither falls back to
    // the value from peer 1.
    EXPECT_EQ(zt_netctrl_GetState(h, "127.0.0.1/2", &a, nullptr, nullptr), 1);
    EXPECT_EQ(zt_netctrl_GetState(h, "127.0.0.1/5", nullptr, &b, nullptr), 1);
}

TEST_F(Readers, UndecodableImageHasBytesButNoPicture) {
    int width = -1;
    EXPECT_EQ(zt_netctrl_GetImagePack(h, nullptr, nullptr), nullptr); // none yet
    // 300 equal bytes match no picture signature, so decoding must fail while the bytes themselves
    // are still kept for GetImagePack.
    const std::vector<BYTE> junk(300, 0x42);
    Receive(2, NET_MSG_IMAGE, junk);
    EXPECT_EQ(zt_netctrl_GetImage(h, "127.0.0.1/2", &width, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(width, -1);
    unsigned long tick = 0;
    // The caller owns the returned block: it is locked to be read, unlocked, and then released
    // with GlobalFree, which answers nullptr on success.
    HGLOBAL pack = zt_netctrl_GetImagePack(h, "127.0.0.1/2", &tick);
    ASSERT_NE(pack, nullptr);
    EXPECT_NE(tick, 0u);
    ASSERT_EQ(GlobalSize(pack), junk.size());
    EXPECT_EQ(std::memcmp(GlobalLock(pack), junk.data(), junk.size()), 0);
    GlobalUnlock(pack);
    EXPECT_EQ(GlobalFree(pack), nullptr);
    // Peer 1 has sent no image, and naming it must not return the one from peer 2.
    EXPECT_EQ(zt_netctrl_GetImagePack(h, "127.0.0.1/1", nullptr), nullptr);
}

} // namespace

} // namespace
} // namespace api_test
