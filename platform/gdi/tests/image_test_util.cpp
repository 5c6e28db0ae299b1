/*
 * Fills images with a repeatable pattern and moves them to and from byte vectors through
 * global-memory streams, so that tests can inspect or supply encoded data. Bgra reads the bitmap
 * object behind the handle and uses the codecs' own row conversion, giving pixels of different
 * depths one common form.
 */
#include "image_test_util.h"

#include "../src/image/codec.h"
#include "gdi/dib_section.h"

#include <gtest/gtest.h>

#include "win/memory.h"

#include <cstring>

namespace imagetest {

void FillPattern(CImage& image) {
    const int w = image.GetWidth(), h = image.GetHeight(), bpp = image.GetBPP();
    if (bpp <= 8) {
        RGBQUAD colors[256];
        for (int i = 0; i < 256; ++i)
            colors[i] = RGBQUAD{BYTE(i * 7), BYTE(255 - i), BYTE(i * 13 + 5), 0};
        image.SetColorTable(0, 256, colors);
    }
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<BYTE*>(image.GetBits()) + ptrdiff_t(y) * image.GetPitch();
        const int rowBytes = (w * bpp + 7) / 8;
        for (int i = 0; i < rowBytes; ++i)
            row[i] = BYTE(i * 31 + y * 17 + (i ^ y));
    }
}

std::vector<BYTE> SaveToBytes(const CImage& image, REFGUID format) {
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    std::vector<BYTE> bytes;
    if (SUCCEEDED(image.Save(stream, format))) {
        // The length comes from Stat, because the global block may be larger than the data. A
        // failed save skips this and returns an empty vector.
        STATSTG st{};
        stream->Stat(&st, STATFLAG_NONAME);
        HGLOBAL h = nullptr;
        GetHGlobalFromStream(stream, &h);
        auto* p = static_cast<BYTE*>(GlobalLock(h));
        bytes.assign(p, p + st.cbSize.QuadPart);
        GlobalUnlock(h);
    }
    // The stream owns its block, so the bytes must be copied before this release.
    stream->Release();
    return bytes;
}

HRESULT LoadFromBytes(CImage& image, const std::vector<BYTE>& bytes) {
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    if (!bytes.empty()) stream->Write(bytes.data(), ULONG(bytes.size()), nullptr);
    LARGE_INTEGER zero{};
    // Writing leaves the position at the end; without the rewind Load would find no data.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    HRESULT hr = image.Load(stream);
    stream->Release();
    return hr;
}

std::vector<BYTE> Bgra(const CImage& image) {
    auto dib = zt::gdi::Objects().FindAs<zt::gdi::DibSection>(static_cast<HBITMAP>(image));
    std::vector<BYTE> out(size_t(image.GetWidth()) * image.GetHeight() * 4);
    if (!dib) return {};
    for (int y = 0; y < image.GetHeight(); ++y)
        zt::gdi::codec::RowToBgra(*dib, y, out.data() + size_t(y) * image.GetWidth() * 4);
    return out;
}

} // namespace imagetest
