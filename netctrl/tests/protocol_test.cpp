// Building: header fields, record layouts, payloads and routes, checked byte for byte through a
// recording sender (nothing goes on the wire here).
#include "net_fixture.h"

#include <climits>
#include <ctime>

namespace protocol_test {
namespace {

using namespace nettest;

namespace {

// Local time as 14 digits, year first. The fixed width makes plain string comparison
// chronological, which the bracketing check in VariableMessageGolden relies on.
std::string Stamp() {
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char s[20];
    std::strftime(s, sizeof s, "%Y%m%d%H%M%S", &local);
    return s;
}

// A module whose sends are recorded; no listener (port 0) and no UDP receiver.
struct Builder : ::testing::Test {
    // 5001 is the port on the terminals that a controller sends to. It appears as the port of each
    // recorded send.
    CZTNetModule controller{0, 0, 5001, true};
    SendLog log;
    void SetUp() override { log.Attach(controller); }
};

// The table strips the lower-case prefix first and then the upper-case one, each at most once. So
// "zt_var_ZT_VAR_X" loses both and becomes "X", while "ZT_VAR_zt_var_X" loses only the first and
// keeps "zt_var_X".
TEST(NetTagTable, NormalisesPrefixesOnceEachInOrder) {
    CZTNetModule m(0, 0, 0, true);
    m.AddTag(7, "zt_var_SPEED");
    EXPECT_EQ(m.Tag2Id("SPEED"), 7);
    EXPECT_EQ(m.Tag2Id("ZT_VAR_SPEED"), 7);
    EXPECT_EQ(m.Tag2Id("zt_var_SPEED"), 7);
    EXPECT_EQ(m.Tag2Id("Zt_var_SPEED"), -1); // case matters
    EXPECT_STREQ(m.Id2Tag(7), "SPEED");
    m.AddTag(8, "zt_var_ZT_VAR_X");
    EXPECT_STREQ(m.Id2Tag(8), "X");
    m.AddTag(9, "ZT_VAR_zt_var_X");
    EXPECT_STREQ(m.Id2Tag(9), "zt_var_X");
    m.AddTag(10, "");
    // An empty tag is an ordinary key, not an error.
    EXPECT_EQ(m.Tag2Id(""), 10);
    // A tag registered again under a new id leaves the old id naming it, and the reverse.
    m.AddTag(11, "SPEED");
    // Tag to id and id to tag are separate maps, and AddTag overwrites one entry in each. After
    // this step SPEED leads to 11, yet id 7 still answers "SPEED".
    EXPECT_EQ(m.Tag2Id("SPEED"), 11);
    EXPECT_STREQ(m.Id2Tag(7), "SPEED");
    m.AddTag(11, "OTHER");
    // Id 11 now names OTHER, but the entry from SPEED to 11 was not removed.
    EXPECT_EQ(m.Tag2Id("SPEED"), 11);
    // An id that was never registered gives a null pointer, not an empty string.
    EXPECT_EQ(m.Id2Tag(12), nullptr);
}

TEST(NetPeerKey, ParsesAddressAndInstance) {
    struct Case {
        const char* text;
        bool ok;
        PeerKey key;
    } cases[] = {
        {"10.0.0.2", true, MakePeerKey(inet_addr("10.0.0.2"), 0)},
        {"10.0.0.2/0", true, MakePeerKey(inet_addr("10.0.0.2"), 0)},
        {"10.0.0.2/3", true, MakePeerKey(inet_addr("10.0.0.2"), 3)},
        {"10.0.0.2/-1", true, MakePeerKey(inet_addr("10.0.0.2"), -1)},
        {"host.example", false, 0},                            // no name resolution
        {"255.255.255.255", false, 0},                         // never a peer
        {"", false, 0},                                        //
        {"0000000000000000000000000000010.0.0.2/1", false, 0}, // address part of 32 characters or more
        {nullptr, false, 0},
    };
    for (const Case& c : cases) {
        PeerKey key = 0;
        // Streaming a null char pointer is not allowed, hence the substitute text for the null
        // case.
        EXPECT_EQ(ParsePeerKey(c.text, &key), c.ok) << (c.text ? c.text : "NULL");
        if (c.ok) {
            EXPECT_EQ(key, c.key) << c.text;
        }
    }
    char text[32];
    // Instance 0 is written without its suffix, the counterpart of parsing an address without a
    // slash as instance 0.
    FormatPeerKey(MakePeerKey(inet_addr("127.0.0.1"), 0), text);
    EXPECT_STREQ(text, "127.0.0.1");
    FormatPeerKey(MakePeerKey(inet_addr("127.0.0.1"), -3), text);
    EXPECT_STREQ(text, "127.0.0.1/-3");
}

// Pins the whole layout of a variable message: a 64-byte header, then 80-byte records with the tag
// at offset 0 and the 16-byte value at offset 64.
TEST_F(Builder, VariableMessageGolden) {
    controller.AddTag(7, "zt_var_LEVEL");
    controller.AddPeer("10.0.0.2");
    controller.SetInstance(-2);
    // Only two of these four give a record: -1 is sent as "*" and 7 as LEVEL. Ids 5 and -5 have no
    // tag and are left out, so L is 2 * 80 = 160.
    const int ids[] = {5, -1, 7, -5};
    const tagZT_VAR values[] = {Var(0x10), Var(0x20), Var(0x30), Var(0x40)};
    // Taking the time before and after the send lets the check pass even when the second changes
    // in between.
    const std::string before = Stamp();
    ASSERT_EQ(controller.SendVars(nullptr, ids, values, 4, false), 0);
    const std::string after = Stamp();
    ASSERT_EQ(log.sent.size(), 1u);
    const Sent& s = log.sent[0];
    EXPECT_TRUE(s.tcp);
    EXPECT_EQ(s.address, "10.0.0.2");
    EXPECT_EQ(s.port, 5001);
    ASSERT_EQ(s.bytes.size(), 64u + 160u);
    const BYTE* h = s.bytes.data();
    // Type 1, instance -2 as a sign-extended 24-bit number, L = 160.
    EXPECT_EQ(std::vector<BYTE>(h, h + 8), (std::vector<BYTE>{0x01, 0xFE, 0xFF, 0xFF, 160, 0, 0, 0}));
    // The stamp fills header bytes 8 to 21 and has no NUL after it as part of the field, so its
    // length is given explicitly.
    const std::string stamp(reinterpret_cast<const char*>(h + 8), 14);
    EXPECT_TRUE(stamp >= before && stamp <= after) << stamp;
    for (int i = 22; i < 64; ++i)
        EXPECT_EQ(h[i], 0) << i;
    // "*" with the second value, then LEVEL with the third; NUL padding in the tag fields.
    std::vector<BYTE> expected(160);
    // The second record starts at 80, which puts its value at 80 + 64 = 144.
    expected[0] = '*';
    std::memcpy(&expected[64], &values[1], 16);
    std::memcpy(&expected[80], "LEVEL", 5);
    std::memcpy(&expected[144], &values[2], 16);
    EXPECT_EQ(std::vector<BYTE>(h + 64, h + 224), expected);
}

// Fixes the meaning of the return values: -1 when no registered peer matches, 1 for a null value
// array, and 0 when nothing failed, even if there was nothing to send.
TEST_F(Builder, VariableResults) {
    const int unknown[] = {5, -2};
    const tagZT_VAR values[] = {Var(1), Var(2)};
    controller.AddPeer("10.0.0.2");
    controller.AddPeer("10.0.0.2/3");
    controller.AddPeer("10.0.0.4");
    EXPECT_EQ(controller.SendVars(nullptr, unknown, values, 2, false), 0); // no record: nothing sent
    EXPECT_TRUE(log.sent.empty());
    const int star[] = {-1};
    // A well-formed address that is not registered and text that is no address at all give the
    // same result.
    EXPECT_EQ(controller.SendVars("10.0.0.9", star, values, 1, false), -1);
    EXPECT_EQ(controller.SendVars("not an address", star, values, 1, false), -1);
    // The instance number takes no part in the choice: both peers on 10.0.0.2 get it.
    EXPECT_EQ(controller.SendVars("10.0.0.2/7", star, values, 1, false), 0);
    ASSERT_EQ(log.sent.size(), 2u);
    EXPECT_EQ(log.sent[0].address, "10.0.0.2");
    EXPECT_EQ(log.sent[1].address, "10.0.0.2");
    EXPECT_EQ(controller.SendVars(nullptr, star, nullptr, 1, false), 1);
    CZTNetModule empty(0, 0, 5001, true);
    // A null address means all peers. With none registered that is an empty choice, and so -1
    // again.
    EXPECT_EQ(empty.SendVars(nullptr, star, values, 1, false), -1);
}

TEST_F(Builder, ManyPeersEachGetTheMessageInKeyOrder) {
    // More peers than a message keeps on the stack, registered out of order.
    for (int host : {7, 3, 12, 1, 9, 5, 11, 2, 10, 4, 8, 6})
        controller.AddPeer(("10.0.0." + std::to_string(host)).c_str());
    const int star[] = {-1};
    const tagZT_VAR v = Var(0);
    EXPECT_EQ(controller.SendVars(nullptr, star, &v, 1, false), 0);
    std::vector<std::string> addresses;
    for (const Sent& s : log.sent)
        addresses.push_back(s.address);
    std::vector<std::string> expected;
    for (int host = 1; host <= 12; ++host)
        expected.push_back("10.0.0." + std::to_string(host));
    EXPECT_EQ(addresses, expected);
}

// SendVars and SendRequest return how many sends failed, while Test returns how many succeeded.
// With two peers and every send failing, that gives 2, 2 and 0.
TEST_F(Builder, FailedSendsAreCounted) {
    SendLog failing;
    failing.Attach(controller, CZTNetModule::SEND_NO_CONNECTION);
    controller.AddPeer("10.0.0.2");
    controller.AddPeer("10.0.0.3");
    const int star[] = {-1};
    const tagZT_VAR v = Var(0);
    EXPECT_EQ(controller.SendVars(nullptr, star, &v, 1, false), 2);
    EXPECT_EQ(controller.SendRequest("X", 1), 2);
    EXPECT_EQ(controller.Test(), 0);
}

// The text form writes each id in decimal, a NUL, the text and another NUL, then one closing NUL.
// Here that is 3 + 3 for "12" and "ab", 3 + 1 for "-3" and the empty text, plus 1, which makes 11.
// Unlike SendVars, it writes ids without looking for a tag, so -3 is kept.
TEST_F(Builder, TextPayloadGolden) {
    controller.AddPeer("10.0.0.2");
    const int ids[] = {12, -3};
    const char* texts[] = {"ab", ""};
    ASSERT_EQ(controller.SendStrs(nullptr, ids, texts, 2), 0);
    ASSERT_EQ(log.sent.size(), 1u);
    const auto& b = log.sent[0].bytes;
    EXPECT_EQ(b[0], NET_MSG_VAR);
    EXPECT_EQ(HeaderLength(b.data()), 11);
    EXPECT_EQ(std::vector<BYTE>(b.begin() + 64, b.end()),
              (std::vector<BYTE>{'1', '2', 0, 'a', 'b', 0, '-', '3', 0, 0, 0}));
    ASSERT_EQ(controller.SendStrs(nullptr, ids, texts, 0), 0);
    EXPECT_EQ(log.sent[1].bytes.size(), 65u); // just the closing NUL
    const char* withNull[] = {"a", nullptr};
    // One null text fails the whole call, even though the first text is valid.
    EXPECT_EQ(controller.SendStrs(nullptr, ids, withNull, 2), 1);
}

// A request is a single 80-byte record: a 72-byte tag field, the value as a little-endian 32-bit
// number at offset 72, and four zero bytes. With the header that makes 144 bytes.
TEST_F(Builder, RequestGolden) {
    EXPECT_EQ(controller.SendRequest("LEVEL", 7), -1); // no peer
    controller.AddPeer("10.0.0.2");
    ASSERT_EQ(controller.SendRequest("LEVEL", 7), 0);
    ASSERT_EQ(log.sent.size(), 1u);
    const auto& b = log.sent[0].bytes;
    ASSERT_EQ(b.size(), 144u);
    EXPECT_EQ(b[0], NET_MSG_REQUEST);
    EXPECT_EQ(HeaderLength(b.data()), 80);
    std::vector<BYTE> record(80);
    std::memcpy(record.data(), "LEVEL", 5);
    record[72] = 7;
    EXPECT_EQ(std::vector<BYTE>(b.begin() + 64, b.end()), record);
    // A longer tag is cut to 71 characters, so it stays terminated and clear of the value.
    const std::string longTag(79, 'T');
    ASSERT_EQ(controller.SendRequest(longTag.c_str(), -1), 0);
    const auto& c = log.sent[1].bytes;
    // 71 characters and their NUL fill the 72-byte field exactly, so the string read here ends
    // just before the value.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c[64])), std::string(71, 'T'));
    EXPECT_EQ(std::vector<BYTE>(c.begin() + 64 + 72, c.end()),
              (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
}

// The extra block lives inside the header: its length is byte 22 and its bytes start at 23. The
// header has 41 bytes left from there, but the longest block accepted is 40.
TEST(NetBuilder, ImageExtraBlockAndRoutes) {
    const int term = 5001, ctrlTcp = 5002, ctrlUdp = 5003;
    CZTNetModule terminal(ctrlTcp, ctrlUdp, -1, false);
    SendLog log;
    log.Attach(terminal);
    terminal.AddPeer("10.0.0.2");
    const BYTE image[] = {1, 2, 3};
    BYTE extra[41];
    for (int i = 0; i < 41; ++i)
        extra[i] = static_cast<BYTE>(0xA0 + i);
    struct Case {
        const void* extra;
        int length;
        int sent;
    } cases[] = {{extra, 40, 40}, {extra, 41, 0}, {nullptr, 10, 0}, {extra, -1, 0}, {extra, 0, 0}};
    // A block that is too long, null or negative in length is dropped, not cut, and the image is
    // still sent with result 0.
    for (const Case& c : cases) {
        log.sent.clear();
        ASSERT_EQ(terminal.SendImage(image, 3, c.extra, c.length), 0);
        ASSERT_EQ(log.sent.size(), 1u);
        const Sent& s = log.sent[0];
        EXPECT_TRUE(s.tcp);
        EXPECT_EQ(s.port, ctrlTcp);
        ASSERT_EQ(s.bytes.size(), 67u);
        EXPECT_EQ(s.bytes[0], NET_MSG_IMAGE);
        EXPECT_EQ(HeaderLength(s.bytes.data()), 3);
        EXPECT_EQ(s.bytes[22], c.sent) << c.length;
        // The loop runs to header byte 63, so it also proves that the unused part of the block is
        // zero.
        for (int i = 0; i < 41; ++i)
            EXPECT_EQ(s.bytes[23 + i], i < c.sent ? extra[i] : 0) << c.length << " " << i;
        EXPECT_EQ(std::vector<BYTE>(s.bytes.begin() + 64, s.bytes.end()), (std::vector<BYTE>{1, 2, 3}));
    }
    EXPECT_EQ(terminal.SendImage(nullptr, 5, nullptr, 0), 1);
    EXPECT_EQ(terminal.SendImage(image, -1, nullptr, 0), 1);
    // A length whose message would not fit an int fails before anything is read or sent.
    log.sent.clear();
    // The array has only three bytes, so the length must be rejected before any copy. INT_MAX - 63
    // is the smallest length that overflows, since adding the 64-byte header gives INT_MAX + 1.
    EXPECT_EQ(terminal.SendImage(image, INT_MAX, nullptr, 0), 1);
    EXPECT_EQ(terminal.SendImage(image, INT_MAX - 63, nullptr, 0), 1);
    EXPECT_TRUE(log.sent.empty());

    // A terminal sends variables and requests by UDP to the controller's UDP port, tests by TCP.
    log.sent.clear();
    const int star[] = {-1};
    const tagZT_VAR v = Var(0);
    EXPECT_EQ(terminal.SendVars(nullptr, star, &v, 1, false), 0);
    EXPECT_EQ(terminal.SendRequest("X", 1), 0);
    // The result is the number of peers reached, so 1 means success here.
    EXPECT_EQ(terminal.Test(), 1);
    ASSERT_EQ(log.sent.size(), 3u);
    EXPECT_FALSE(log.sent[0].tcp);
    EXPECT_EQ(log.sent[0].port, ctrlUdp);
    EXPECT_FALSE(log.sent[1].tcp);
    EXPECT_TRUE(log.sent[2].tcp);
    EXPECT_EQ(log.sent[2].port, ctrlTcp);

    // A controller sends no images and tests by TCP at the terminal's port.
    CZTNetModule controller(ctrlTcp, 0, term, true);
    SendLog clog;
    clog.Attach(controller);
    controller.AddPeer("10.0.0.2");
    // The call reports 0 although nothing is sent, so a caller can't tell from the result that a
    // controller ignores images.
    EXPECT_EQ(controller.SendImage(image, 3, nullptr, 0), 0);
    EXPECT_TRUE(clog.sent.empty());
    EXPECT_EQ(controller.Test(), 1);
    ASSERT_EQ(clog.sent.size(), 1u);
    EXPECT_TRUE(clog.sent[0].tcp);
    EXPECT_EQ(clog.sent[0].port, term);
    const auto& t = clog.sent[0].bytes;
    // A test message is one "*" record with a zero value. The receiver finds no known tag in it.
    ASSERT_EQ(t.size(), 144u);
    EXPECT_EQ(t[64], '*');
    for (size_t i = 65; i < t.size(); ++i)
        EXPECT_EQ(t[i], 0);
}

// A UDP port of 0 switches this path off quietly: both calls return 0 and no send is attempted.
TEST(NetBuilder, TerminalWithoutUdpPortSendsNoVariables) {
    CZTNetModule terminal(5002, 0, -1, false);
    SendLog log;
    log.Attach(terminal);
    terminal.AddPeer("10.0.0.2");
    const int star[] = {-1};
    const tagZT_VAR v = Var(0);
    EXPECT_EQ(terminal.SendVars(nullptr, star, &v, 1, false), 0);
    EXPECT_EQ(terminal.SendRequest("X", 1), 0);
    EXPECT_TRUE(log.sent.empty());
}

// Each peer's turn sends to every peer on its address, because the instance takes no part in that
// choice. Two peers on one address therefore cause 2 * 2 = 4 sends, while the result still counts
// 2 peers.
TEST(NetBuilder, TestMessageRepeatsForPeersSharingAnAddress) {
    CZTNetModule controller(0, 0, 5001, true);
    SendLog log;
    log.Attach(controller);
    controller.AddPeer("10.0.0.2/1");
    controller.AddPeer("10.0.0.2/2");
    EXPECT_EQ(controller.Test(), 2);
    EXPECT_EQ(log.sent.size(), 4u);
}

} // namespace

} // namespace
} // namespace protocol_test
