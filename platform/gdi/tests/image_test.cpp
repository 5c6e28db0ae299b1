/*
 * Tests CImage from creation and handle ownership to encoding and decoding as BMP, PNG, JPEG and
 * GIF. A typical round trip fills a picture, saves it to bytes, checks header fields and loads the
 * bytes into a second image. Pixels are compared as raw rows, which shows that depth and indices
 * survived, or as B,G,R,A bytes, which lets pictures of different depths be compared. Some inputs
 * are built by hand or by libpng, TurboJPEG and giflib, so that the decoders also face data that
 * CImage did not write.
 */
#include "gdi/dib_section.h"
#include "gdi/icon.h"
#include "gdi/image.h"
#include "image_test_util.h"
#include "testing/png_read.h"
#include "testing/tempdir.h"
#include "win/error.h"

#include <gtest/gtest.h>
#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <cstring>

namespace image_test {
namespace {

using namespace imagetest;

namespace {

// Collects the rows from the top down without their alignment padding, so that padding bytes
// cannot make two equal pictures differ. GetBits is the top row and the pitch is signed, so the
// same sum walks both bottom-up and top-down bitmaps.
std::vector<BYTE> RawRows(const CImage& image) {
    // Rounds up to whole bytes: 13 pixels at 4 bits are 52 bits, hence 7 bytes.
    const size_t rowBytes = (size_t(image.GetWidth()) * image.GetBPP() + 7) / 8;
    std::vector<BYTE> out;
    for (int y = 0; y < image.GetHeight(); ++y) {
        auto* row = static_cast<const BYTE*>(image.GetBits()) + ptrdiff_t(y) * image.GetPitch();
        out.insert(out.end(), row, row + rowBytes);
    }
    return out;
}

std::vector<RGBQUAD> Table(const CImage& image, int n) {
    // The entries start as zeros, so one that GetColorTable leaves alone has a fixed value in
    // comparisons.
    std::vector<RGBQUAD> t(n);
    image.GetColorTable(0, n, t.data());
    return t;
}

// Compares all four bytes of an entry, rgbReserved included. The size test comes first because
// memcmp reads a.size() entries from both.
bool SameTable(const std::vector<RGBQUAD>& a, const std::vector<RGBQUAD>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(RGBQUAD)) == 0;
}

// The frame size of a JPEG stream, from its start-of-frame segment.
bool JpegFrameSize(const std::vector<BYTE>& j, int& w, int& h, int& components) {
    // A JPEG stream opens with the start-of-image marker FF D8.
    if (j.size() < 4 || j[0] != 0xFF || j[1] != 0xD8) return false;
    // The furthest byte read below is j[i + 9], so this bound keeps a truncated stream from being
    // read past its end; the function then returns false.
    for (size_t i = 2; i + 9 < j.size();) {
        if (j[i] != 0xFF) return false;
        const BYTE m = j[i + 1];
        const size_t len = size_t(j[i + 2]) << 8 | j[i + 3];
        // C0 to CF are start-of-frame markers except C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic conditioning).
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            // After the marker come two length bytes and one precision byte, then height before
            // width, both high byte first: 00 30 gives 48.
            h = j[i + 5] << 8 | j[i + 6];
            w = j[i + 7] << 8 | j[i + 8];
            components = j[i + 9];
            return true;
        }
        // The stored length counts its own two bytes but not the two of the marker, hence the
        // extra 2.
        i += 2 + len;
    }
    return false;
}

// Average absolute difference per byte. Buffers of unequal size, or empty ones, give 1e9, so a
// failed decode cannot pass as a close match.
double MeanDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

} // namespace

TEST(CImage, CreateGivesBottomUpOrTopDownSections) {
    CImage image;
    EXPECT_TRUE(image.IsNull());
    ASSERT_TRUE(image.Create(5, 3, 24));
    EXPECT_EQ(image.GetWidth(), 5);
    EXPECT_EQ(image.GetHeight(), 3);
    EXPECT_EQ(image.GetBPP(), 24);
    // Five 24-bit pixels take 15 bytes, padded to 16 for DWORD alignment. The sign is negative
    // because a positive height makes the rows run upwards in memory.
    EXPECT_EQ(image.GetPitch(), -16);
    DIBSECTION ds{};
    ASSERT_EQ(GetObject(static_cast<HBITMAP>(image), sizeof ds, &ds), int(sizeof ds));
    // GetBits is the top row, which a bottom-up bitmap keeps last in memory.
    EXPECT_EQ(image.GetBits(), static_cast<BYTE*>(ds.dsBm.bmBits) + 16 * 2);
    EXPECT_GT(ds.dsBmih.biHeight, 0);

    // Creating over an existing bitmap replaces it with no Destroy in between. The negative height
    // asks for top-down rows, so the pitch turns positive: 5 bytes padded to 8.
    ASSERT_TRUE(image.Create(5, -3, 8));
    EXPECT_EQ(image.GetPitch(), 8);
    EXPECT_EQ(image.GetHeight(), 3);
    RGBQUAD grey[256];
    for (int i = 0; i < 256; ++i)
        grey[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    image.SetColorTable(0, 256, grey);
    RGBQUAD back[2];
    image.GetColorTable(200, 2, back);
    // Two entries are read from index 200 on, so back[1] is entry 201.
    EXPECT_EQ(back[1].rgbGreen, 201);

    // A failed Create does not bring back the earlier bitmap: the image is empty afterwards.
    EXPECT_FALSE(image.Create(0, 3, 24));
    EXPECT_TRUE(image.IsNull());
    EXPECT_FALSE(image.Create(3, 3, 12));
}

TEST(CImage, AttachAndDetachMoveOwnership) {
    CImage a, b;
    ASSERT_TRUE(a.Create(4, 4, 32));
    // From here until Attach no CImage owns the handle, so the test itself is responsible for it.
    HBITMAP bm = a.Detach();
    EXPECT_TRUE(a.IsNull());
    b.Attach(bm);
    EXPECT_EQ(static_cast<HBITMAP>(b), bm);
    EXPECT_EQ(b.GetWidth(), 4);
    EXPECT_EQ(b.GetPitch(), -16);
    // Attach made b the owner, so Destroy deletes the bitmap itself and not just the reference to
    // it.
    b.Destroy();
    BITMAP info{};
    EXPECT_EQ(GetObject(bm, sizeof info, &info), 0); // destroyed with its owner
    b.Attach(bm);                                    // a stale handle leaves the image empty
    EXPECT_TRUE(b.IsNull());
}

TEST(CImage, BmpRoundTripKeepsEveryDepthExactly) {
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bpp);
        CImage image;
        // A width of 13 leaves rows that end inside a byte: 13 bits use 2 bytes at 1 bit a pixel.
        // FillPattern also sets the spare bits, and the raw comparison below expects them back.
        ASSERT_TRUE(image.Create(13, 7, bpp));
        FillPattern(image);
        auto bytes = SaveToBytes(image, Gdiplus::ImageFormatBMP);
        // 54 is the 14-byte file header plus the 40-byte info header; pixel data must follow.
        ASSERT_GT(bytes.size(), 54u);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        BITMAPFILEHEADER fh;
        BITMAPINFOHEADER ih;
        std::memcpy(&fh, bytes.data(), sizeof fh);
        std::memcpy(&ih, bytes.data() + sizeof fh, sizeof ih);
        const DWORD fileSize = fh.bfSize, offBits = fh.bfOffBits; // packed fields: read by value
        EXPECT_EQ(fileSize, bytes.size());
        // The pixels run to the very end of the file, so offset plus image size equals the total.
        EXPECT_EQ(offBits + ih.biSizeImage, bytes.size());
        EXPECT_EQ(ih.biBitCount, bpp);
        // A positive height marks the file as bottom-up.
        EXPECT_EQ(ih.biHeight, 7);

        CImage back;
        ASSERT_EQ(LoadFromBytes(back, bytes), S_OK);
        EXPECT_EQ(back.GetBPP(), bpp);
        EXPECT_EQ(RawRows(back), RawRows(image));
        // Up to 8 bits the pixels are indices, so equal rows mean equal colours only if the 2, 16
        // or 256 table entries match as well.
        if (bpp <= 8) {
            EXPECT_TRUE(SameTable(Table(back, 1 << bpp), Table(image, 1 << bpp)));
        }
    }
}

TEST(CImage, BmpReaderTakesTopDownAndBitFields) {
    // A 2x2 top-down 16-bit 5-6-5 file, written by hand.
    std::vector<BYTE> f(14 + 40 + 12 + 8, 0);
    auto put32 = [&](size_t at, DWORD v) { std::memcpy(&f[at], &v, 4); };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, DWORD(f.size()));
    // The pixels start at 66, after the file header, the info header and the three masks.
    put32(10, 14 + 40 + 12);
    put32(14, 40);
    put32(18, 2);
    // The negative height is what declares the rows top-down.
    put32(22, DWORD(-2));
    f[26] = 1;
    f[28] = 16;
    put32(30, BI_BITFIELDS);
    // The red, green and blue masks directly follow the 40-byte info header, which starts at 14,
    // hence offset 54.
    put32(54, 0xF800);
    put32(58, 0x07E0);
    put32(62, 0x001F);
    const WORD px[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF}; // top row red, green; bottom blue, white
    // Two 16-bit pixels fill 4 bytes, so the rows need no padding and the four pixels can be
    // copied in one go.
    std::memcpy(&f[66], px, 8);
    CImage image;
    ASSERT_EQ(LoadFromBytes(image, f), S_OK);
    EXPECT_EQ(image.GetBPP(), 16);
    EXPECT_LT(image.GetPitch(), 0); // loaded pictures are bottom-up
    auto bgra = Bgra(image);
    // In B,G,R,A order from the top row: red, green, blue, white. Full 5-bit and 6-bit fields must
    // widen to 255, and alpha reads as opaque.
    const std::vector<BYTE> expected = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    EXPECT_EQ(bgra, expected);
}

TEST(CImage, PngRoundTripsReadByLibpng) {
    struct Case {
        int bpp;
        DWORD flags;
        png_uint_32 fileFormat; // as libpng sees the file
        int decodedBpp;
    };
    const Case cases[] = {
        {24, 0, PNG_FORMAT_RGB, 24},        {32, CImage::createAlphaChannel, PNG_FORMAT_RGBA, 32},
        {32, 0, PNG_FORMAT_RGB, 24}, // the fourth byte is padding without an alpha channel
        {8, 0, PNG_FORMAT_RGB_COLORMAP, 8}, {16, 0, PNG_FORMAT_RGB, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " flags " << c.flags);
        CImage image;
        ASSERT_TRUE(image.Create(11, 6, c.bpp, c.flags));
        FillPattern(image);
        auto bytes = SaveToBytes(image, Gdiplus::ImageFormatPNG);
        ASSERT_GT(bytes.size(), 8u);
        EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG", 4), 0);

        // Reading with libpng checks the file independently of CImage's own decoder, in the same
        // byte order that Bgra yields.
        const auto png = zt::testing::ReadPngBytes(bytes.data(), bytes.size(), PNG_FORMAT_BGRA);
        ASSERT_TRUE(png);
        EXPECT_EQ(png->width, 11);
        EXPECT_EQ(png->height, 6);
        // The linear flag is masked out, so only channels and colour map are compared.
        EXPECT_EQ(png->storedFormat & ~PNG_FORMAT_FLAG_LINEAR, c.fileFormat);
        auto expected = Bgra(image);
        // FillPattern also writes the fourth byte of 32-bit pixels. Without an alpha channel that
        // byte is not saved, so libpng reports opaque; index 3 and each fourth byte after it are
        // set to match.
        if (!(c.flags & CImage::createAlphaChannel))
            for (size_t i = 3; i < expected.size(); i += 4)
                expected[i] = 255;
        EXPECT_EQ(png->bytes, expected);

        CImage back;
        ASSERT_EQ(LoadFromBytes(back, bytes), S_OK);
        // The depth follows what the file holds: 16-bit pictures and 32-bit ones without alpha
        // come back with 24 bits.
        EXPECT_EQ(back.GetBPP(), c.decodedBpp);
        auto decoded = Bgra(back);
        if (c.decodedBpp == 32) {
            EXPECT_EQ(decoded, Bgra(image)); // alpha kept
        } else {
            EXPECT_EQ(decoded, expected);
        }
        if (c.bpp == 8) {
            EXPECT_EQ(RawRows(back), RawRows(image)); // indices kept
        }
    }
}

// Camera-sized frames, bottom-up and top-down: the encoded rows span many deflate blocks, and
// every row must come back in its place; a frame of pure noise does not compress (stored blocks).
TEST(CImage, FramePngsReadBackByLibpngEqualTheFrame) {
    struct Case {
        int width, height, bpp;
        bool noise;
    };
    const Case cases[] = {{640, 480, 24, false},
                          {640, -480, 24, false},
                          {640, 480, 32, false},
                          {640, -480, 32, false},
                          {800, -600, 24, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " bpp " << c.bpp << " noise " << c.noise);
        CImage image;
        ASSERT_TRUE(image.Create(c.width, c.height, c.bpp, c.bpp == 32 ? CImage::createAlphaChannel : 0));
        // Restarting from a fixed seed for each case makes the frames the same on each run; the
        // unsigned arithmetic wraps by definition.
        std::uint32_t seed = 7;
        for (int y = 0; y < std::abs(c.height); ++y) {
            auto* row = static_cast<BYTE*>(image.GetBits()) + ptrdiff_t(y) * image.GetPitch();
            // Counts bytes, not pixels, so at 32 bits the alpha byte varies too and is part of
            // what must survive.
            for (int i = 0; i < c.width * c.bpp / 8; ++i) {
                seed = seed * 1664525u + 1013904223u;
                // smooth, with a little noise; or noise alone
                row[i] = c.noise ? BYTE(seed >> 24) : BYTE(i / 5 + y / 3 + (seed >> 29));
            }
        }
        const auto bytes = SaveToBytes(image, Gdiplus::ImageFormatPNG);
        const auto png = zt::testing::ReadPngBytes(bytes.data(), bytes.size(), PNG_FORMAT_BGRA);
        ASSERT_TRUE(png);
        EXPECT_EQ(png->width, c.width);
        EXPECT_EQ(png->height, std::abs(c.height));
        auto expected = Bgra(image);
        // A bool check reports a mismatch by its message, without listing the contents of the
        // buffers.
        EXPECT_TRUE(png->bytes == expected) << "the pixels read back differ";
    }
}

TEST(CImage, GreyPngDecodesToEightBitsWithAGreyRamp) {
    const BYTE pixels[6] = {0, 50, 100, 150, 200, 250};
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = 3;
    img.height = 2;
    img.format = PNG_FORMAT_GRAY;
    std::vector<BYTE> bytes(1000);
    // Goes in as the capacity of the buffer and comes out as the number of bytes written, which
    // the resize below relies on.
    png_alloc_size_t size = bytes.size();
    // The first 0 means no conversion to 8 bits, the second that the rows are packed with no gap.
    ASSERT_TRUE(png_image_write_to_memory(&img, bytes.data(), &size, 0, pixels, 0, nullptr));
    bytes.resize(size);
    CImage image;
    ASSERT_EQ(LoadFromBytes(image, bytes), S_OK);
    EXPECT_EQ(image.GetBPP(), 8);
    // The file's grey samples become the indices unchanged, and the table below maps index 200
    // back to grey 200.
    EXPECT_EQ(RawRows(image), std::vector<BYTE>(pixels, pixels + 6));
    auto table = Table(image, 256);
    EXPECT_EQ(table[200].rgbRed, 200);
    EXPECT_EQ(table[200].rgbBlue, 200);
}

TEST(CImage, JpegRoundTripIsCloseAndCarriesItsFrameSize) {
    CImage image;
    ASSERT_TRUE(image.Create(64, 48, 24));
    // A smooth picture, so that the comparison measures the codec and not the pattern.
    for (int y = 0; y < 48; ++y) {
        auto* row = static_cast<BYTE*>(image.GetBits()) + ptrdiff_t(y) * image.GetPitch();
        for (int x = 0; x < 64; ++x) {
            // None of the three channels wraps around: blue ends at 252, green at 235, and red
            // stays between 81 and 191. A wrap would put a hard edge into the picture, which JPEG
            // reproduces badly.
            row[3 * x] = BYTE(x * 4);
            row[3 * x + 1] = BYTE(y * 5);
            row[3 * x + 2] = BYTE(128 + x - y);
        }
    }
    auto bytes = SaveToBytes(image, Gdiplus::ImageFormatJPEG);
    int w = 0, h = 0, components = 0;
    ASSERT_TRUE(JpegFrameSize(bytes, w, h, components));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(components, 3);
    // FF D9 is the end-of-image marker, so the stream was finished and carries nothing after it.
    EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
    EXPECT_EQ(bytes.back(), 0xD9);

    CImage back;
    ASSERT_EQ(LoadFromBytes(back, bytes), S_OK);
    EXPECT_EQ(back.GetBPP(), 24);
    EXPECT_LT(MeanDifference(Bgra(back), Bgra(image)), 3.0);
    // The bottom-up layout survives: the top-left corner is still the top-left corner.
    auto* top = static_cast<BYTE*>(back.GetBits());
    // Byte 1 is green and byte 2 red. The top-left pixel has green 0 and red 128; in a flipped
    // picture it would be near 235 and 81, far outside the tolerance.
    EXPECT_NEAR(top[1], 0, 6);
    EXPECT_NEAR(top[2], 128, 6);
}

TEST(CImage, GreyJpegDecodesToEightBits) {
    std::vector<BYTE> grey(16 * 8);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = BYTE(i * 2);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // With a null buffer and a size of 0 TurboJPEG allocates the output itself. The two 16s are
    // width and pitch, the 8 is the height.
    ASSERT_EQ(tjCompress2(tj, grey.data(), 16, 16, 8, TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, 95, 0), 0);
    std::vector<BYTE> bytes(jpeg, jpeg + size);
    // The buffer belongs to TurboJPEG's allocator and must go back through tjFree, after its
    // contents have been copied.
    tjFree(jpeg);
    tjDestroy(tj);
    CImage image;
    ASSERT_EQ(LoadFromBytes(image, bytes), S_OK);
    EXPECT_EQ(image.GetBPP(), 8);
    EXPECT_EQ(Table(image, 256)[77].rgbGreen, 77);
    // Pixel 5 of the top row was written as 10; the tolerance allows for lossy coding.
    EXPECT_NEAR(static_cast<BYTE*>(image.GetBits())[5], 10, 4);
}

TEST(CImage, GifRoundTrips) {
    // 8 bits: indices and palette exact.
    CImage indexed;
    ASSERT_TRUE(indexed.Create(9, 5, 8));
    FillPattern(indexed);
    auto bytes = SaveToBytes(indexed, Gdiplus::ImageFormatGIF);
    // 13 bytes are the 6-byte signature and the 7-byte screen descriptor read below.
    ASSERT_GT(bytes.size(), 13u);
    EXPECT_EQ(std::memcmp(bytes.data(), "GIF8", 4), 0);
    // GIF stores sizes low byte first: width at offset 6, height at 8.
    EXPECT_EQ(bytes[6] | bytes[7] << 8, 9);
    EXPECT_EQ(bytes[8] | bytes[9] << 8, 5);
    // The top bit says that a global table is present; the low three bits n give 2^(n+1) entries,
    // so 7 means 256.
    EXPECT_EQ(bytes[10] & 0x87, 0x87); // a global table of 256 entries
    EXPECT_EQ(bytes.back(), ';');
    CImage back;
    ASSERT_EQ(LoadFromBytes(back, bytes), S_OK);
    EXPECT_EQ(back.GetBPP(), 8);
    EXPECT_EQ(RawRows(back), RawRows(indexed));
    EXPECT_TRUE(SameTable(Table(back, 256), Table(indexed, 256)));

    // 24 bits go through the colour cube: its own levels come back exactly.
    CImage colour;
    ASSERT_TRUE(colour.Create(6, 6, 24));
    for (int y = 0; y < 6; ++y) {
        auto* row = static_cast<BYTE*>(colour.GetBits()) + ptrdiff_t(y) * colour.GetPitch();
        for (int x = 0; x < 6; ++x) {
            // The cube has six levels per channel, 51 apart from 0 to 255, so six steps in x and y
            // meet them all.
            row[3 * x] = BYTE(51 * x);
            row[3 * x + 1] = BYTE(51 * y);
            // Red is moved 3 off its level to test the rounding. The top level goes down to 252,
            // since 258 would wrap to 2 in a byte.
            row[3 * x + 2] = BYTE(51 * ((x + y) % 6) + ((x + y) % 6 < 5 ? 3 : -3)); // near a level
        }
    }
    ASSERT_EQ(LoadFromBytes(back, SaveToBytes(colour, Gdiplus::ImageFormatGIF)), S_OK);
    EXPECT_EQ(back.GetBPP(), 8);
    auto expected = Bgra(colour);
    // Index 2 is red in B,G,R,A. Adding 25 before dividing picks the nearest level: 54 gives 79 /
    // 51 = 1, so 51, and 252 gives 277 / 51 = 5, so 255.
    for (size_t i = 2; i < expected.size(); i += 4)
        expected[i] = BYTE((expected[i] + 25) / 51 * 51);
    EXPECT_EQ(Bgra(back), expected);
}

TEST(CImage, SavesAndLoadsFilesByExtension) {
    zt::testing::TempDir dir;
    CImage image;
    ASSERT_TRUE(image.Create(8, 8, 24));
    FillPattern(image);
    struct Case {
        const wchar_t* name;
        const char* magic;
        int bpp;
    };
    // The extension picks the format whatever its case, as b.JPG shows. The GIF comes back with 8
    // bits because that format stores indices.
    for (const Case& c : {Case{L"a.bmp", "BM", 24}, Case{L"b.JPG", "\xFF\xD8", 24},
                          Case{L"c.png", "\x89P", 24}, Case{L"d.gif", "GI", 8}}) {
        SCOPED_TRACE(testing::Message() << c.magic);
        const std::wstring path = (dir / c.name).wstring();
        ASSERT_EQ(image.Save(path.c_str()), S_OK);
        CImage back;
        ASSERT_EQ(back.Load(path.c_str()), S_OK);
        EXPECT_EQ(back.GetBPP(), c.bpp);
        EXPECT_EQ(back.GetWidth(), 8);
    }
    // The system's own separators, and a name beyond ASCII.
    std::wstring windowsPath = dir.path().wstring() + L"/\u00fcber.png";
    // Turns the whole path to backslashes, folders included, so Save and Load must translate them
    // to reach the file.
    std::replace(windowsPath.begin(), windowsPath.end(), L'/', L'\\');
    ASSERT_EQ(image.Save(windowsPath.c_str()), S_OK);
    // The name on disk is UTF-8, where u-umlaut is C3 BC. The literal is split because the hex
    // escape would otherwise swallow the following "be" as more digits.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "\xC3\xBC"
                                                     "ber.png"));
    CImage back;
    EXPECT_EQ(back.Load(windowsPath.c_str()), S_OK);

    // Without an explicit format an unknown extension is refused; with one, as on the next line,
    // the extension does not matter.
    EXPECT_EQ(image.Save((dir / L"e.tif").wstring().c_str()), E_INVALIDARG);
    EXPECT_EQ(image.Save((dir / L"e.tif").wstring().c_str(), Gdiplus::ImageFormatPNG), S_OK);
    CImage missing;
    EXPECT_EQ(missing.Load((dir / L"none.png").wstring().c_str()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(missing.IsNull());
    EXPECT_EQ(missing.Save((dir / L"f.png").wstring().c_str()), E_FAIL); // nothing to save
}

TEST(CImage, PicturesAndIconsAreReadOnlyFromRegularFiles) {
    // A FIFO would hold an opening reader until a writer came; a folder or device is no picture.
    zt::testing::TempDir dir;
    const auto fifo = dir / L"pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // One path for each kind of place: a pipe with no writer, a folder, and a device that would
    // supply zeros without end.
    const std::wstring places[] = {fifo.wstring(), dir.path().wstring(), L"/dev/zero"};
    for (const std::wstring& place : places) {
        SCOPED_TRACE(std::string(place.begin(), place.end()));
        // Both loaders run on another thread, so that an open or read that blocks shows up as a
        // timeout in wait_for below.
        auto load = std::async(std::launch::async, [&] {
            CImage image;
            const HRESULT hr = image.Load(place.c_str());
            HANDLE icon = LoadImageW(nullptr, place.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE);
            return std::make_pair(hr, icon);
        });
        ASSERT_EQ(load.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const auto [hr, icon] = load.get();
        EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
        EXPECT_EQ(icon, nullptr);
    }
}

namespace {

// A stream of another kind than the global-block one: it hands out a few bytes per read and
// can be told to refuse writes.
class ChunkyStream final : public IStream {
public:
    // Write appends at the end while Read advances pos on its own, so saved bytes can be loaded
    // straight away without rewinding.
    std::vector<BYTE> data;
    size_t pos = 0;
    bool failWrites = false;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the test's stack, so the count is fixed and Release does not delete
    // anything.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG bytes, ULONG* read) override {
        // At most 7 bytes a call, fewer near the end. At the end n is 0 and the result is still
        // S_OK, so a reader must loop and take a zero count as the end. pos cannot pass
        // data.size(), so the subtraction does not wrap.
        const size_t n = std::min<size_t>({bytes, 7, data.size() - pos});
        std::memcpy(buffer, data.data() + pos, n);
        pos += n;
        *read = ULONG(n);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG bytes, ULONG* written) override {
        // Refuses before touching data, so a failed write leaves the earlier contents as they
        // were.
        if (failWrites) return STG_E_MEDIUMFULL;
        data.insert(data.end(), static_cast<const BYTE*>(buffer), static_cast<const BYTE*>(buffer) + bytes);
        if (written) *written = bytes;
        return S_OK;
    }
    // Seek and Stat are refused, so a loader or saver that depended on them would fail with this
    // stream.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
};

} // namespace

TEST(CImage, LoadsAndSavesThroughAnyStream) {
    CImage image;
    ASSERT_TRUE(image.Create(9, 4, 24));
    FillPattern(image);
    ChunkyStream stream;
    ASSERT_EQ(image.Save(&stream, Gdiplus::ImageFormatPNG), S_OK);
    CImage back;
    ASSERT_EQ(back.Load(&stream), S_OK);
    EXPECT_EQ(RawRows(back), RawRows(image));

    stream.failWrites = true;
    // The stream's own error code must reach the caller, not a general failure.
    EXPECT_EQ(image.Save(&stream, Gdiplus::ImageFormatPNG), STG_E_MEDIUMFULL);
    // Writes still fail here, yet the unknown format is what gets reported.
    EXPECT_EQ(image.Save(&stream, GUID_NULL), E_INVALIDARG);
    // The cast selects the stream overload, since Save also accepts a path pointer.
    EXPECT_EQ(image.Save(static_cast<IStream*>(nullptr), Gdiplus::ImageFormatPNG), E_POINTER);
}

TEST(CImage, InterlacedGifFrameLandsOnItsCanvas) {
    // An 8x8 screen with background index 2 and an interlaced 4x6 frame at (2, 1) whose row r
    // holds index r % 4, written by giflib directly.
    std::vector<BYTE> bytes;
    // giflib hands back the vector through UserData and takes a return value other than n as a
    // write error.
    auto write = [](GifFileType* gif, const GifByteType* p, int n) {
        auto* out = static_cast<std::vector<BYTE>*>(gif->UserData);
        out->insert(out->end(), p, p + n);
        return n;
    };
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, write, &error);
    ASSERT_NE(gif, nullptr);
    GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    // The first 2 is the colour resolution in bits, the second the background index that should
    // surround the frame.
    ASSERT_EQ(EGifPutScreenDesc(gif, 8, 8, 2, 2, map), GIF_OK);
    ASSERT_EQ(EGifPutImageDesc(gif, 2, 1, 4, 6, true, nullptr), GIF_OK);
    // The passes start at rows 0, 4, 2 and 1 with steps 8, 8, 4 and 2. In six rows that gives 0,
    // then 4, then 2, then 1, 3, 5.
    for (int row : {0, 4, 2, 1, 3, 5}) { // the interlaced order of six rows
        GifPixelType line[4];
        std::fill(line, line + 4, GifPixelType(row % 4));
        ASSERT_EQ(EGifPutLine(gif, line, 4), GIF_OK);
    }
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    // The screen descriptor holds giflib's own copy of the map, so this one is freed separately.
    GifFreeMapObject(map);

    CImage image;
    ASSERT_EQ(LoadFromBytes(image, bytes), S_OK);
    ASSERT_EQ(image.GetWidth(), 8);
    ASSERT_EQ(image.GetHeight(), 8);
    for (int y = 0; y < 8; ++y) {
        const auto* row = static_cast<const BYTE*>(image.GetBits()) + ptrdiff_t(y) * image.GetPitch();
        for (int x = 0; x < 8; ++x) {
            // The frame covers columns 2 to 5 and rows 1 to 6. Canvas row 6 is frame row 5 and so
            // holds index 5 % 4 = 1; a decoder that kept the file's row order would already differ
            // at canvas row 2.
            const bool inFrame = x >= 2 && x < 6 && y >= 1 && y < 7;
            ASSERT_EQ(row[x], inFrame ? (y - 1) % 4 : 2) << x << "," << y;
        }
    }
    EXPECT_EQ(Table(image, 4)[3].rgbBlue, 255);
}

} // namespace
} // namespace image_test
