// Received images: decoding into bottom-up DIB rows for OnImage and zt_netctrl_GetImage, with
// fixtures written by libpng and TurboJPEG, and a picture too large to be decoded.
#include "net_fixture.h"

#include "netctrl/zt_netctrl.h"

#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

namespace image_test {
namespace {

using namespace nettest;

namespace {

// Makes a plain grey JPEG; the test that uses it checks only sizes, as lossy compression need not
// keep exact pixel values. Pitch 0 means rows without padding. TurboJPEG allocates the output
// because out starts as null, so tjFree must release it after the copy.
std::vector<BYTE> Jpeg(int width, int height) {
    std::vector<BYTE> rgb(static_cast<size_t>(width) * height * 3, 0x80);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_444, 90, 0), 0);
    std::vector<BYTE> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

// A PNG whose header declares 30,000 x 30,000 pixels (3.6 GB decoded), then ends.
std::vector<BYTE> HugePng() {
    std::vector<BYTE> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Appends one PNG chunk: big-endian data length, four-letter type, data, CRC. The length
    // counts the data alone, while the CRC covers type and data, which is why those two are joined
    // in body first.
    auto chunk = [&](const char* type, std::vector<BYTE> data) {
        const uint32_t n = static_cast<uint32_t>(data.size());
        const BYTE len[4] = {BYTE(n >> 24), BYTE(n >> 16), BYTE(n >> 8), BYTE(n)};
        png.insert(png.end(), len, len + 4);
        std::vector<BYTE> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        png.insert(png.end(), body.begin(), body.end());
        const uLong crc = crc32(0, body.data(), static_cast<uInt>(body.size()));
        const BYTE c[4] = {BYTE(crc >> 24), BYTE(crc >> 16), BYTE(crc >> 8), BYTE(crc)};
        png.insert(png.end(), c, c + 4);
    };
    // 0x7530 is 30,000, given for width and then height; 8 is the bit depth and 2 the RGB colour
    // type. With no IDAT chunk the file stays tiny despite its declared size.
    chunk("IHDR", {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30, 8, 2, 0, 0, 0});
    chunk("IEND", {});
    return png;
}

// The callbacks hold a pointer to rec, so TearDown disconnects the module before the fixture's
// members are destroyed.
struct Images : ::testing::Test {
    void* h = zt_netctrl_Connect(nullptr, "127.0.0.1", -1, 0, 0);
    Recorder rec;
    void SetUp() override { rec.Attach(h); }
    void TearDown() override { zt_netctrl_Disconnect(h, nullptr); }
    void Receive(const std::vector<BYTE>& image) {
        const auto message = Message(NET_MSG_IMAGE, 0, image);
        std::vector<BYTE> payload(message.begin() + kNetHeaderSize, message.end());
        static_cast<CZTNetModule*>(h)->DispatchMessage(inet_addr("127.0.0.1"), message.data(),
                                                       payload.data());
    }
};

TEST_F(Images, PngArrivesAsBottomUpRows) {
    Receive(Png3x2());
    ASSERT_EQ(rec.images.size(), 1u);
    const auto& image = rec.images[0];
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    ASSERT_EQ(image.bpp, 24);
    // Rows of 9 bytes padded to 12; the picture's last row comes first; pixels are blue, green, red.
    ASSERT_EQ(image.pixels.size(), 24u);
    // Worked from Png3x2: the first stored row is y = 1, so green is 100 + 1 = 101, blue is 7, and
    // red runs 1, 11, 21 for x = 0 to 2. The second row is y = 0 with green 100.
    const std::vector<BYTE> expected = {7, 101, 1, 7, 101, 11, 7, 101, 21, 0, 0, 0,
                                        7, 100, 1, 7, 100, 11, 7, 100, 21, 0, 0, 0};
    for (size_t i = 0; i < expected.size(); ++i)
        if (i % 12 < 9) {
            EXPECT_EQ(image.pixels[i], expected[i]) << i;
        }

    int width = 0, height = 0, bpp = 0;
    unsigned long tick = 0;
    // The polled picture must match the one given to the callback: the same rows in a block of
    // exactly 2 x 12 bytes, which the caller frees.
    HGLOBAL block = zt_netctrl_GetImage(h, nullptr, &width, &height, &bpp, &tick);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(bpp, 24);
    EXPECT_NE(tick, 0u);
    ASSERT_EQ(GlobalSize(block), 24u);
    const auto* p = static_cast<const BYTE*>(GlobalLock(block));
    for (size_t i = 0; i < expected.size(); ++i)
        if (i % 12 < 9) {
            EXPECT_EQ(p[i], expected[i]) << i;
        }
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST_F(Images, JpegDecodesToTwentyFourBits) {
    // 17 pixels take 51 bytes, not a multiple of 4, so a missing row padding would show in the
    // block size.
    Receive(Jpeg(17, 5));
    ASSERT_EQ(rec.images.size(), 1u);
    EXPECT_EQ(rec.images[0].width, 17);
    EXPECT_EQ(rec.images[0].height, 5);
    EXPECT_EQ(rec.images[0].bpp, 24);
    int width = 0;
    HGLOBAL block = zt_netctrl_GetImage(h, "127.0.0.1", &width, nullptr, nullptr, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 5u * 52u); // 51 bytes a row, padded to 52
    GlobalFree(block);
}

TEST_F(Images, OversizedPictureIsStoredButNotDecoded) {
    const auto huge = HugePng();
    Receive(huge);
    // The encoded bytes still reach the pack callback unchanged; only the decoded paths, OnImage
    // and GetImage, yield nothing.
    ASSERT_EQ(rec.packs.size(), 1u);
    EXPECT_EQ(rec.packs[0].bytes, huge);
    EXPECT_TRUE(rec.images.empty());
    EXPECT_EQ(zt_netctrl_GetImage(h, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
}

} // namespace

} // namespace
} // namespace image_test
