/*
 * Builds icon files in memory, loads them through LoadImageW and checks the pixels that drawing
 * them leaves behind. A Pixel function supplies the colours, BmpEntry or PngEntry encodes them,
 * Ico joins the entries behind a directory, and IconFiles writes the result to a temporary
 * directory and loads it. The tests cover choosing and scaling an entry, alpha and mask drawing,
 * damaged files, and image lists that hold copies of icons. Expected colours and offsets follow
 * from the layout the builders write, so a change there has to be carried into the tests.
 */
#include "gdi/icon.h"
#include "testing/tempdir.h"
#include "text_test_util.h"
#include "win/error.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <fstream>
#include <functional>

namespace icon_test {
namespace {

using texttest::Surface;

namespace {

using Pixel = std::function<DWORD(int x, int y)>; // 0xAARRGGBB

// Stores the value low byte first, as ICO and BMP fields require, whatever the host's byte order.
void Put16(std::vector<BYTE>& b, size_t at, unsigned v) {
    b[at] = BYTE(v);
    b[at + 1] = BYTE(v >> 8);
}
void Put32(std::vector<BYTE>& b, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = BYTE(v >> (8 * i));
}

// The sizes and depth are what Ico writes into the directory; data is the encoded picture, which
// carries its own header.
struct Entry {
    int width, height, bpp;
    std::vector<BYTE> data;
};

// A BMP entry: colour rows then the AND mask, bottom-up. bpp 32 keeps alpha; 24 takes the
// colour; 1 takes the colour's lowest bit as the index into {black, white}. mask(x, y): 1 shows
// the target through.
Entry BmpEntry(int w, int h, int bpp, const Pixel& pixel, const std::function<int(int, int)>& mask,
               bool withMask = true) {
    // Both kinds of row are padded to 4 bytes. At 8 pixels and 24 bits, a colour row takes 24
    // bytes and a mask row 4, so an 8x8 entry is 40 + 192 + 32 = 264 bytes.
    const size_t stride = size_t((w * bpp + 31) / 32 * 4), maskStride = size_t((w + 31) / 32 * 4);
    const size_t colors = bpp == 1 ? 2 : 0;
    std::vector<BYTE> b(40 + colors * 4 + stride * size_t(h) + (withMask ? maskStride * size_t(h) : 0));
    Put32(b, 0, 40);
    Put32(b, 4, DWORD(w));
    // The height in an icon's BMP header counts the colour rows and the mask rows together. It
    // stays doubled when withMask is false, so just the data gets shorter.
    Put32(b, 8, DWORD(2 * h));
    Put16(b, 12, 1);
    Put16(b, 14, unsigned(bpp));
    // Entry 0 stays zero, which is black; this sets entry 1 to white.
    if (colors) Put32(b, 40 + 4, 0x00FFFFFF);
    const size_t bits = 40 + colors * 4, maskAt = bits + stride * size_t(h);
    for (int y = 0; y < h; ++y) {
        BYTE* row = &b[bits + stride * size_t(h - 1 - y)];
        for (int x = 0; x < w; ++x) {
            const DWORD p = pixel(x, y);
            // On a little-endian host, 0xAARRGGBB lands in memory as blue, green, red, alpha, the
            // order a 32-bit row needs.
            if (bpp == 32) std::memcpy(row + 4 * x, &p, 4);
            if (bpp == 24) {
                row[3 * x] = BYTE(p);
                row[3 * x + 1] = BYTE(p >> 8);
                row[3 * x + 2] = BYTE(p >> 16);
            }
            // The leftmost pixel is the highest bit: x = 9 goes to byte 1, bit 0x40. The mask rows
            // below are packed the same way.
            if (bpp == 1 && (p & 1)) row[x / 8] |= BYTE(0x80 >> (x % 8));
            // withMask is tested first because without a mask the buffer ends at maskAt, and
            // setting a bit there would write past it.
            if (withMask && mask(x, y))
                b[maskAt + maskStride * size_t(h - 1 - y) + size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
        }
    }
    return Entry{w, h, bpp, b};
}

// A PNG entry written by libpng; palette: a colour-mapped picture with transparency.
Entry PngEntry(int w, int h, const Pixel& pixel, bool palette = false) {
    std::vector<BYTE> bgra(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const DWORD p = pixel(x, y);
            std::memcpy(&bgra[(size_t(y) * size_t(w) + size_t(x)) * 4], &p, 4);
        }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(w);
    img.height = png_uint_32(h);
    img.format = PNG_FORMAT_BGRA;
    std::vector<BYTE> colormap;
    std::vector<BYTE> indexes;
    const void* source = bgra.data();
    if (palette) {
        // Two entries: transparent and the first pixel's colour, opaque.
        img.format = PNG_FORMAT_BGRA_COLORMAP;
        img.colormap_entries = 2;
        // The palette has a single opaque colour, so a caller that asks for one must make its
        // first pixel opaque and use no other visible colour.
        colormap = {0, 0, 0, 0, bgra[0], bgra[1], bgra[2], 255};
        // Byte 3 of each pixel is alpha: zero picks the transparent entry, anything else the
        // opaque one.
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
            indexes.push_back(bgra[i * 4 + 3] ? 1 : 0);
        source = indexes.data();
    }
    png_alloc_size_t size = 0;
    // The first call has no buffer and just reports the size needed; the second writes into a
    // buffer of that size. A row stride of 0 tells libpng that the rows are tightly packed.
    png_image_write_to_memory(&img, nullptr, &size, 0, source, 0, palette ? colormap.data() : nullptr);
    std::vector<BYTE> out(size);
    png_image_write_to_memory(&img, out.data(), &size, 0, source, 0, palette ? colormap.data() : nullptr);
    out.resize(size);
    // The directory depth is given as 32 for palette pictures too.
    return Entry{w, h, 32, out};
}

std::vector<BYTE> Ico(const std::vector<Entry>& entries) {
    // A 6-byte header and 16 bytes for each entry, reserved up front so that the picture data can
    // be appended behind the complete directory.
    std::vector<BYTE> b(6 + 16 * entries.size());
    // Type 1 marks the file as an icon; type 2 would be a cursor.
    Put16(b, 2, 1);
    Put16(b, 4, unsigned(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const size_t d = 6 + 16 * i;
        b[d] = BYTE(e.width);
        b[d + 1] = BYTE(e.height);
        Put16(b, d + 4, 1);
        Put16(b, d + 6, unsigned(e.bpp));
        Put32(b, d + 8, DWORD(e.data.size()));
        // The current end of the buffer is where this entry's data will start, so the offset has
        // to be taken before the insert. With two entries the first one starts at 6 + 32 = 38.
        Put32(b, d + 12, DWORD(b.size()));
        b.insert(b.end(), e.data.begin(), e.data.end());
    }
    return b;
}

Pixel Solid(DWORD argb) {
    return [argb](int, int) { return argb; };
}
// A clear mask bit means the icon's own colour is drawn, so this mask hides nothing.
int NoMask(int, int) {
    return 0;
}

struct IconFiles : ::testing::Test {
    zt::testing::TempDir dir;
    // Numbers the file names, so a later Write in the same test does not replace an earlier file.
    int files = 0;
    std::wstring Write(const std::vector<BYTE>& bytes) {
        const auto path = dir / ("icon" + std::to_string(files++) + ".ico");
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before LoadImageW opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.wstring();
    }
    // A caller that passes its own flags must include LR_LOADFROMFILE, or the path would be taken
    // as a resource name.
    HICON Load(const std::vector<BYTE>& bytes, int cx, int cy, UINT flags = LR_LOADFROMFILE) {
        return static_cast<HICON>(LoadImageW(nullptr, Write(bytes).c_str(), IMAGE_ICON, cx, cy, flags));
    }
};

} // namespace

TEST_F(IconFiles, LoadingPicksTheBestFittingEntryAndScalesItToTheSizeAsked) {
    const auto file = Ico({
        BmpEntry(16, 16, 32, Solid(0xFFFF0000), NoMask),
        BmpEntry(32, 32, 24, Solid(0x00FFFF00), NoMask), // same size, fewer colours: loses
        PngEntry(32, 32, Solid(0xFF00FF00)),
        BmpEntry(48, 48, 32, Solid(0xFF0000FF), NoMask),
    });
    // Each entry in the file has its own colour, so the colour drawn tells which entry was picked,
    // and the size drawn tells whether it was scaled.
    const struct {
        int cx, cy;
        UINT flags;
        COLORREF color;
        int size; // of the icon loaded
    } cases[] = {
        {32, 32, 0, RGB(0, 255, 0), 32}, // exact, deepest
        {16, 16, 0, RGB(255, 0, 0), 16}, // exact
        {24, 24, 0, RGB(0, 255, 0), 24}, // nearest larger, scaled down
        {40, 40, 0, RGB(0, 0, 255), 40}, // nearest larger
        {64, 64, 0, RGB(0, 0, 255), 64}, // none larger: the largest, scaled up
        {0, 0, 0, RGB(255, 0, 0), 16},   // no size: the first entry as it is
        {0, 0, LR_DEFAULTSIZE, RGB(0, 255, 0), 32},
    };
    for (const auto& c : cases) {
        HICON icon = Load(file, c.cx, c.cy, LR_LOADFROMFILE | c.flags);
        ASSERT_NE(icon, nullptr) << c.cx;
        Surface s(80, 80);
        ASSERT_TRUE(DrawIconEx(s.dc(), 4, 4, icon, 0, 0, 0, nullptr, DI_NORMAL));
        // Width and height 0 draw the icon at its own size, so the inked rectangle shows the
        // loaded size: a 24-pixel icon at (4, 4) must end at 28.
        EXPECT_EQ(s.Ink(), (RECT{4, 4, 4 + c.size, 4 + c.size})) << c.cx;
        EXPECT_EQ(s.At(4 + c.size / 2, 4 + c.size / 2), c.color) << c.cx;
        EXPECT_TRUE(DestroyIcon(icon));
        // The first call ended the handle, so destroying it again has to fail.
        EXPECT_FALSE(DestroyIcon(icon));
    }
}

TEST_F(IconFiles, AlphaEntriesBlendOverTheTarget) {
    // Columns: transparent, half, opaque, opaque white.
    const Pixel pixel = [](int x, int) -> DWORD {
        // The transparent column still holds red under its zero alpha; if alpha were ignored, that
        // red would show.
        const DWORD table[] = {0x00FF0000, 0x80FF0000, 0xFFFF0000, 0xFFFFFFFF};
        return table[x];
    };
    // The same pixels as a BMP with a mask, as a PNG and as a BMP without one must all draw alike.
    for (const Entry& e : {BmpEntry(4, 4, 32, pixel, NoMask), PngEntry(4, 4, pixel),
                           BmpEntry(4, 4, 32, pixel, NoMask, false)}) {
        HICON icon = Load(Ico({e}), 4, 4);
        ASSERT_NE(icon, nullptr);
        Surface s(8, 8, RGB(0, 0, 100));
        ASSERT_TRUE(DrawIconEx(s.dc(), 2, 2, icon, 4, 4, 0, nullptr, DI_NORMAL));
        EXPECT_EQ(s.At(2, 3), RGB(0, 0, 100));
        // Alpha 0x80 is 128 of 255: red gives 255 * 128 / 255 = 128, and the blue target keeps 100
        // * 127 / 255, about 50. The tolerance of 1 leaves room for rounding.
        const COLORREF half = s.At(3, 3);
        EXPECT_NEAR(GetRValue(half), 128, 1);
        EXPECT_EQ(GetGValue(half), 0);
        EXPECT_NEAR(GetBValue(half), 50, 1);
        EXPECT_EQ(s.At(4, 3), RGB(255, 0, 0));
        EXPECT_EQ(s.At(5, 3), RGB(255, 255, 255));
        // The icon covers x from 2 to 5, so column 6 must still be background.
        EXPECT_EQ(s.At(6, 3), RGB(0, 0, 100));
        DestroyIcon(icon);
    }
    // A palette PNG keeps its transparent entry.
    HICON icon = Load(Ico({PngEntry(
                          4, 4, [](int x, int) -> DWORD { return x < 2 ? 0xFF00FF00 : 0; }, true)}),
                      4, 4);
    ASSERT_NE(icon, nullptr);
    Surface s(4, 4, RGB(9, 9, 9));
    DrawIconEx(s.dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    EXPECT_EQ(s.At(1, 1), RGB(0, 255, 0));
    EXPECT_EQ(s.At(2, 1), RGB(9, 9, 9));
    DestroyIcon(icon);
}

TEST_F(IconFiles, MaskedEntriesShowInvertOrHideTheTarget) {
    // 24 bits: the left half, black under the mask, shows the target. 1 bit: white under a set
    // mask inverts the target; black under a clear mask is black.
    HICON colour = Load(Ico({BmpEntry(
                            4, 2, 24, [](int x, int) -> DWORD { return x < 2 ? 0 : 0xFF; },
                            [](int x, int) { return x < 2; })}),
                        4, 2);
    HICON mono = Load(
        Ico({BmpEntry(
            4, 2, 1, [](int x, int) -> DWORD { return x < 2 ? 1 : 0; }, [](int x, int) { return x < 2; })}),
        4, 2);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(mono, nullptr);
    Surface s(4, 2, RGB(0x12, 0x34, 0x56));
    DrawIconEx(s.dc(), 0, 0, colour, 0, 0, 0, nullptr, DI_NORMAL);
    EXPECT_EQ(s.At(1, 0), RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(s.At(2, 0), RGB(0, 0, 255));
    s.Fill(RGB(0x12, 0x34, 0x56));
    DrawIconEx(s.dc(), 0, 0, mono, 0, 0, 0, nullptr, DI_NORMAL);
    // Each target byte is inverted: 0x12 becomes 0xED, 0x34 becomes 0xCB and 0x56 becomes 0xA9.
    EXPECT_EQ(s.At(0, 1), RGB(0xED, 0xCB, 0xA9));
    EXPECT_EQ(s.At(3, 1), RGB(0, 0, 0));

    // The mask alone blackens what the icon covers; the image alone ignores the mask.
    s.Fill(RGB(200, 200, 200));
    DrawIconEx(s.dc(), 0, 0, colour, 0, 0, 0, nullptr, DI_MASK);
    EXPECT_EQ(s.At(0, 0), RGB(200, 200, 200));
    EXPECT_EQ(s.At(3, 0), RGB(0, 0, 0));
    // Drawn without a refill: the left half is still grey from the mask pass, so its turning black
    // shows that the mask was not applied.
    DrawIconEx(s.dc(), 0, 0, colour, 0, 0, 0, nullptr, DI_IMAGE);
    EXPECT_EQ(s.At(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(s.At(3, 0), RGB(0, 0, 255));

    // A flicker-free brush fills the rectangle first; stretching is nearest-neighbour.
    Surface big(8, 4, RGB(1, 1, 1));
    HBRUSH brush = CreateSolidBrush(RGB(0, 128, 0));
    // At twice the size the masked half covers columns 0 to 3. The two pixels checked touch the
    // edge on either side, where a smoothing stretch would mix the colours.
    DrawIconEx(big.dc(), 0, 0, colour, 8, 4, 0, brush, DI_NORMAL);
    EXPECT_EQ(big.At(3, 3), RGB(0, 128, 0));
    EXPECT_EQ(big.At(4, 3), RGB(0, 0, 255));
    DeleteObject(brush);
    DestroyIcon(colour);
    DestroyIcon(mono);
}

TEST_F(IconFiles, HostileFilesAreRefusedCleanly) {
    const auto good =
        Ico({BmpEntry(8, 8, 24, Solid(0x00FF00FF), NoMask), PngEntry(16, 16, Solid(0xFF123456))});
    auto with = [&](std::function<void(std::vector<BYTE>&)> change) {
        auto b = good;
        change(b);
        return b;
    };
    // The BMP starts behind the header and two directory entries, at 38. The PNG starts after it,
    // at 38 plus the BMP's directory size: 264, stored as 8 and 1, gives 302. The low two bytes
    // are enough for an entry this small.
    const size_t bmp = 6 + 32, png = bmp + size_t(good[6 + 8] | good[6 + 9] << 8); // entry offsets
    // Size 8 selects the BMP and 16 the PNG, so a case that spoils one picture must ask for that
    // size. The offset 0xFFFFFFF0 plus 264 would wrap in 32 bits to 0xF8, which lies inside the
    // file. "mask missing" leaves 40 + 192 bytes, exactly the header and colour rows: a 24-bit
    // entry needs its mask, while a 32-bit one loads without it. "png broken" starts at +33, after
    // the signature and the IHDR chunk, so the header itself stays valid.
    const struct {
        const char* name;
        std::vector<BYTE> bytes;
        int size; // the size asked for, which picks the entry spoiled; 0: any
    } cases[] = {
        {"empty", {}, 0},
        {"short header", {0, 0, 1, 0, 1}, 0},
        {"reserved set", with([](auto& b) { b[0] = 1; }), 0},
        {"a cursor", with([](auto& b) { b[2] = 2; }), 0},
        {"no entries", with([](auto& b) { b[4] = 0; }), 0},
        {"directory cut", std::vector<BYTE>(good.begin(), good.begin() + 20), 0},
        {"offset past the end", with([](auto& b) { Put32(b, 6 + 12, 0xFFFFFFF0); }), 0},
        {"size past the end", with([](auto& b) { Put32(b, 6 + 8, 0x7FFFFFFF); }), 0},
        {"zero size", with([](auto& b) { Put32(b, 6 + 8, 0); }), 0},
        {"header size too big", with([&](auto& b) { Put32(b, bmp, 0x10000); }), 8},
        {"header size too small", with([&](auto& b) { Put32(b, bmp, 12); }), 8},
        {"zero width", with([&](auto& b) { Put32(b, bmp + 4, 0); }), 8},
        {"huge width", with([&](auto& b) { Put32(b, bmp + 4, 100000); }), 8},
        {"negative height", with([&](auto& b) { Put32(b, bmp + 8, DWORD(-16)); }), 8},
        {"odd depth", with([&](auto& b) { Put16(b, bmp + 14, 7); }), 8},
        {"compressed", with([&](auto& b) { Put32(b, bmp + 16, 1); }), 8},
        {"too many colours", with([&](auto& b) {
             Put16(b, bmp + 14, 8);
             // Sets the number of colours used to 300, more than the 256 that 8 bits can index.
             Put32(b, bmp + 32, 300);
         }),
         8},
        {"rows past the entry", with([&](auto& b) { Put32(b, bmp + 4, 200); }), 8},
        {"mask missing", with([&](auto& b) { Put32(b, 6 + 8, 40 + 8 * 24); }), 8},
        {"png huge", with([&](auto& b) { b[png + 16] = 0x7F; }), 16},
        {"png broken", with([&](auto& b) { std::fill(b.begin() + long(png) + 33, b.end(), 0xAB); }), 16},
    };
    for (const auto& c : cases) {
        for (int size : {8, 16}) {
            if (c.size && size != c.size) continue;
            // Cleared so that the error checked below must come from this load and not from the
            // case before it.
            SetLastError(0);
            EXPECT_EQ(Load(c.bytes, size, size), nullptr) << c.name << " at " << size;
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA)) << c.name;
        }
    }
    // Every cut of a good file is refused, or loads when only the other entry was cut.
    for (size_t n = 0; n < good.size(); ++n) {
        HICON icon = Load(std::vector<BYTE>(good.begin(), good.begin() + long(n)), 16, 16);
        // At 16x16 the PNG is the matching entry and its data ends the file, so each shorter
        // length takes something from it.
        EXPECT_EQ(icon, nullptr) << n;
    }
    EXPECT_EQ(
        LoadImageW(nullptr, (dir / "missing.ico").wstring().c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE),
        nullptr);
    // A file that cannot be found must be told apart from one that holds bad data.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(IconFiles, ImageListsHoldIconsAtTheirSize) {
    HICON red = Load(Ico({BmpEntry(32, 32, 32, Solid(0xFFFF0000), NoMask)}), 32, 32);
    HICON blue = Load(Ico({BmpEntry(16, 16, 32, Solid(0xFF0000FF), NoMask)}), 16, 16);
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageList_AddIcon(list, red), 0);
    EXPECT_EQ(ImageList_AddIcon(list, blue), 1);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    EXPECT_EQ(ImageList_ReplaceIcon(list, 0, blue), 0);
    // Index 2 equals the count; replacing there must fail and not append. Together with the
    // neighbouring calls, the two slots end up swapped: blue in 0, red in 1.
    EXPECT_EQ(ImageList_ReplaceIcon(list, 2, blue), -1);
    EXPECT_EQ(ImageList_ReplaceIcon(list, 1, red), 1);

    Surface s(40, 40);
    ASSERT_TRUE(ImageList_Draw(list, 1, s.dc(), 5, 6, ILD_TRANSPARENT));
    // The red icon was loaded at 32 pixels, yet covers 16 here, because the list scales what it
    // takes in to its own size.
    EXPECT_EQ(s.Ink(), (RECT{5, 6, 21, 22}));
    EXPECT_EQ(s.At(12, 12), RGB(255, 0, 0));
    EXPECT_FALSE(ImageList_Draw(list, 2, s.dc(), 0, 0, ILD_NORMAL));

    // The list keeps its copies when the icons go; a new size empties it.
    DestroyIcon(red);
    DestroyIcon(blue);
    EXPECT_TRUE(ImageList_Draw(list, 0, s.dc(), 20, 20, ILD_NORMAL));
    // Slot 0 was drawn at (20, 20), so this point lies inside its 16 pixels and shows the blue
    // copy.
    EXPECT_EQ(s.At(25, 25), RGB(0, 0, 255));
    EXPECT_TRUE(ImageList_SetIconSize(list, 24, 24));
    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, 24);
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    EXPECT_TRUE(ImageList_Destroy(list));
    // A destroyed list counts as empty, so the last error is what tells a dead handle from a live
    // list without images.
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

} // namespace
} // namespace icon_test
