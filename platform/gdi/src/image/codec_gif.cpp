// GIF through giflib's record interface (never the whole-file reader, which sizes its buffers
// from the header before checking them). The first picture decodes to 8 bits with its palette
// on a canvas of the logical screen's size. Pictures deeper than 8 bits are written through a
// fixed 6x6x6 colour cube.
#include "codec.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace zt::gdi::codec {

namespace {

// A read cursor over the caller's bytes, which it does not own. ReadBytes advances pos by no more
// than what remains, so pos stays within the span and the subtraction there cannot wrap.
struct Reader {
    std::span<const BYTE> bytes;
    size_t pos = 0;
};

// Hands giflib at most what is left: with 10 bytes remaining, a request for 16 copies 10 and
// returns 10, and the next returns 0. A negative count is treated as 0.
int ReadBytes(GifFileType* gif, GifByteType* buffer, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const size_t take = std::min(size_t(std::max(n, 0)), r->bytes.size() - r->pos);
    std::memcpy(buffer, r->bytes.data() + r->pos, take);
    r->pos += take;
    return int(take);
}

int WriteBytes(GifFileType* gif, const GifByteType* buffer, int n) {
    auto* out = static_cast<std::vector<BYTE>*>(gif->UserData);
    try {
        // An exception must not unwind through giflib's C frames, so running out of memory is
        // turned into a return value here.
        out->insert(out->end(), buffer, buffer + n);
    } catch (const std::bad_alloc&) {
        return 0; // giflib reports the short write as an error
    }
    return n;
}

struct CloseDecoder {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
struct CloseEncoder {
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};
struct FreeMap {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// Reads records up to the first picture's descriptor; false at the end of the file or on error.
bool SkipToImage(GifFileType* gif) {
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) != GIF_ERROR;
        if (type == TERMINATE_RECORD_TYPE) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return false;
            // Extension data comes in sub-blocks, and ext turns null after the last. They must be
            // read to the end before the next record type can be asked for.
            while (ext)
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return false;
        }
    }
}

} // namespace

Picture DecodeGif(std::span<const BYTE> b) {
    // Declared before the giflib handle, which keeps a pointer to it, so that it is destroyed
    // after the handle closes.
    Reader reader{b};
    int error = 0;
    std::unique_ptr<GifFileType, CloseDecoder> gif(DGifOpen(&reader, ReadBytes, &error));
    if (!gif || !SkipToImage(gif.get())) return {};
    const GifImageDesc& frame = gif->Image;
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) return {};
    // The canvas grows when the picture reaches past the logical screen: a screen 100 wide with a
    // picture 20 wide at column 90 gives 110. This keeps the row writes below inside the DIB.
    const int64_t width = std::max<int64_t>(gif->SWidth, int64_t(frame.Left) + frame.Width);
    const int64_t height = std::max<int64_t>(gif->SHeight, int64_t(frame.Top) + frame.Height);
    if (!SizeAllowed(width, height)) return {};
    // The picture's own palette takes precedence over the shared one.
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0 || map->ColorCount > 256) return {};

    auto dib = DibSection::Create(int(width), int(height), 8);
    if (!dib) return {};
    auto colors = dib->Colors();
    for (int i = 0; i < map->ColorCount; ++i)
        colors[i] = RGBQUAD{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};
    // Pixels outside the picture's rectangle keep this background index; the rows read below
    // overwrite the rest.
    if (gif->SBackGroundColor > 0) std::memset(dib->Bits(), gif->SBackGroundColor & 0xFF, dib->SizeBytes());

    // Interlaced pictures arrive in four passes of rows.
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = frame.Interlace ? kStart[pass] : 0, step = frame.Interlace ? kStep[pass] : 1;
        // For an interlaced picture 10 rows high, the passes fill rows 0 and 8, then 4, then 2 and
        // 6, then 1, 3, 5, 7 and 9. A failed row, as in a file cut short, discards the whole
        // picture.
        for (int y = start; y < frame.Height; y += step)
            if (DGifGetLine(gif.get(), dib->Row(frame.Top + y) + frame.Left, frame.Width) == GIF_ERROR)
                return {};
    }
    return {dib, false};
}

bool EncodeGif(const DibSection& dib, std::vector<BYTE>& out) {
    const int w = dib.Width(), h = dib.Height(), bpp = dib.Bpp();
    // GIF stores width and height in 16 bits.
    if (w > 0xFFFF || h > 0xFFFF) return false;

    GifColorType palette[256] = {};
    // giflib accepts only palettes whose size is a power of two, so the 216 cube colours go out in
    // a table of 256 whose last 40 entries stay black.
    int colorCount = 256;
    if (bpp <= 8) {
        colorCount = int(dib.Colors().size());
        for (int i = 0; i < colorCount; ++i)
            palette[i] =
                GifColorType{dib.Colors()[i].rgbRed, dib.Colors()[i].rgbGreen, dib.Colors()[i].rgbBlue};
    } else {
        // Inverts the index red * 36 + green * 6 + blue, each level being 51 apart. Entry 100 has
        // levels 2, 4, 4 and so the colour 102, 204, 204.
        for (int i = 0; i < 216; ++i)
            palette[i] = GifColorType{BYTE(i / 36 * 51), BYTE(i / 6 % 6 * 51), BYTE(i % 6 * 51)};
    }
    std::unique_ptr<ColorMapObject, FreeMap> map(GifMakeMapObject(colorCount, palette));
    if (!map) return false;

    std::vector<BYTE> bytes;
    int error = 0;
    {
        std::unique_ptr<GifFileType, CloseEncoder> gif(EGifOpen(&bytes, WriteBytes, &error));
        if (!gif) return false;
        if (EGifPutScreenDesc(gif.get(), w, h, map->BitsPerPixel, 0, map.get()) == GIF_ERROR ||
            EGifPutImageDesc(gif.get(), 0, 0, w, h, false, nullptr) == GIF_ERROR)
            return false;
        std::vector<GifPixelType> line(static_cast<size_t>(w));
        std::vector<BYTE> bgr(bpp > 8 ? size_t(w) * 3 : 0);
        const int perByte = bpp <= 8 ? 8 / bpp : 1;
        for (int y = 0; y < h; ++y) {
            const BYTE* row = dib.Row(y);
            if (bpp == 8) {
                std::memcpy(line.data(), row, size_t(w));
            } else if (bpp < 8) {
                const BYTE mask = BYTE((1u << bpp) - 1);
                // The leftmost pixel sits in the highest bits. At 4 bits, pixel 2 is the upper
                // half of byte 1 (shift 4) and pixel 3 the lower half (shift 0).
                for (int x = 0; x < w; ++x)
                    line[x] = (row[x / perByte] >> ((perByte - 1 - x % perByte) * bpp)) & mask;
            } else {
                RowToBgr(dib, y, bgr.data());
                for (int x = 0; x < w; ++x) {
                    // Rounds to the nearest of six levels: 25 gives 0, 26 gives 1, and 200 gives
                    // 4, which the palette shows as 204.
                    auto level = [](BYTE v) { return (v * 5 + 127) / 255; };
                    line[x] = GifPixelType(level(bgr[3 * x + 2]) * 36 + level(bgr[3 * x + 1]) * 6 +
                                           level(bgr[3 * x]));
                }
            }
            if (EGifPutLine(gif.get(), line.data(), w) == GIF_ERROR) return false;
        }
        // Closing writes the trailer; its failure is the encoder's failure.
        GifFileType* raw = gif.release();
        if (EGifCloseFile(raw, &error) == GIF_ERROR) return false;
    }
    // The caller's buffer is replaced only here, so a failed encoding leaves it as it was.
    out = std::move(bytes);
    return true;
}

} // namespace zt::gdi::codec
