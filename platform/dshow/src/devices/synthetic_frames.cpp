// The synthetic camera's frames: a moving pattern with the frame number written into its top band
// as 32 black or white cells (bit 0 leftmost), large enough to survive JPEG compression; under it,
// for a camera with analog inputs, a band in the colour of the routed input.
#include "device_internal.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

namespace zt::dshow {

namespace {

// Draws a numbered test picture, delivers it as RGB24, YUY2 or JPEG, and reads the number and the
// routed input back out of a delivered frame. PatternPixel decides the colour of each pixel, so
// all three formats show the same picture. VideoMediaType and MatchVideoFormat translate between
// the offered formats and DirectShow media types. The reading functions undo what Capture does,
// taking size and row order from the media type, so a change to the bands, the cells or the row
// order has to be made on both sides.
constexpr int kBits = 32;
// Height of each band: the number takes rows 0 to 15, the input colour rows 16 to 31. The readers
// sample rows 8 and 24, away from the edges where JPEG mixes neighbouring colours.
constexpr int kBandRows = 16;

struct Rgb {
    BYTE r, g, b;
};

// The colours of the routed input's band, by physical type.
struct InputColour {
    long type;
    Rgb colour;
};
// ReadSyntheticInputType finds a type by its nearest colour, so a new entry has to stay well apart
// from the others and from kOtherInput.
constexpr InputColour kInputColours[] = {
    {0, {0, 0, 0}},
    {PhysConn_Video_Tuner, {40, 40, 220}},
    {PhysConn_Video_Composite, {40, 200, 40}},
    {PhysConn_Video_SVideo, {220, 40, 40}},
};
// Differs from each table entry by 190 or more in at least two channels, so a band in this colour
// reads back as -1.
constexpr Rgb kOtherInput{230, 230, 230};

Rgb InputBand(long input) {
    for (const auto& c : kInputColours)
        if (c.type == input) return c.colour;
    return kOtherInput;
}

// The pixel at (x, y) counted from the top of the picture.
Rgb PatternPixel(LONG x, LONG y, LONG width, std::int64_t number, long input) {
    // A negative input means no band: the stripes then run on through rows 16 to 31.
    if (input >= 0 && y >= kBandRows && y < 2 * kBandRows) return InputBand(input);
    if (y < kBandRows) {
        // Multiplying before dividing spreads the 32 cells over the width. At 640 a cell is 20
        // pixels wide, and x = 45 gives 1440 / 640 = 2, so bit 2.
        const int bit = static_cast<int>(x * kBits / width);
        // The upper 32 bits of the number are not drawn, so the picture counts from 0 again after
        // 4294967295.
        const BYTE v = ((static_cast<std::uint64_t>(number) >> bit) & 1) ? 255 : 0;
        return {v, v, v};
    }
    // Diagonal stripes moving one step per frame.
    const auto phase = static_cast<std::uint64_t>(x + y + number * 4);
    // Blue changes every 32 steps of phase and each frame adds 4. At x + y = 28, frame 0 has phase
    // 28 and blue 40, frame 1 has phase 32 and blue 200. The casts keep the low 8 bits, so red
    // runs in repeating ramps.
    return {static_cast<BYTE>(phase * 3), static_cast<BYTE>(y * 255 / 480),
            static_cast<BYTE>((phase / 32) % 2 ? 200 : 40)};
}

// Integer BT.601 luma in video range. White gives 56228 / 256 + 16 = 235 and black gives 16, so
// the number cells stay on opposite sides of the 128 that ReadBand tests for.
BYTE Luma(const Rgb& p) {
    return static_cast<BYTE>((66 * p.r + 129 * p.g + 25 * p.b + 128) / 256 + 16);
}
// The weights add up to 0 here and in Cr, so grey pixels, the number cells among them, get the
// neutral value 128.
BYTE Cb(const Rgb& p) {
    return static_cast<BYTE>((-38 * p.r - 74 * p.g + 112 * p.b + 128) / 256 + 128);
}
BYTE Cr(const Rgb& p) {
    return static_cast<BYTE>((112 * p.r - 94 * p.g - 18 * p.b + 128) / 256 + 128);
}

// Bytes in a DIB row, rounded up to a multiple of 4: a width of 642 needs 1926 bytes and gets
// 1928. With a plain width * 3 the rows would drift apart at such widths.
LONG Rgb24Stride(LONG width) {
    return static_cast<LONG>(WIDTHBYTES(width * 24));
}

// Top-down RGB rows (tightly packed, R G B order) for the JPEG encoder.
void DrawRgbTopDown(LONG width, LONG height, std::int64_t number, long input, BYTE* out) {
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const Rgb p = PatternPixel(x, y, width, number, input);
            BYTE* d = out + (static_cast<size_t>(y) * width + x) * 3;
            d[0] = p.r, d[1] = p.g, d[2] = p.b;
        }
}

// Rebuilds the number from one row of the band; brightnessAt hides the pixel layout. The result is
// never negative, which leaves -1 free for the callers' failures.
std::int64_t ReadBand(LONG width, const std::function<int(LONG x)>& brightnessAt) {
    std::uint64_t value = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        // The middle of the cell, furthest from its blurred edges: at width 640, bit 0 is read at
        // x = 10 and bit 31 at x = 630.
        const LONG x = static_cast<LONG>((2 * bit + 1) * width / (2 * kBits));
        if (brightnessAt(x) >= 128) value |= std::uint64_t{1} << bit;
    }
    return static_cast<std::int64_t>(value);
}

// The frame number and input come with each call, so nothing here counts frames. MJPG calls share
// m_rgb and m_jpeg without a lock, so captures on one device must not overlap.
class SyntheticVideoDevice final : public VideoDevice {
public:
    explicit SyntheticVideoDevice(const SyntheticCamera& camera) {
        // Frame time in units of 100 ns: 30 frames per second become 10000000 / 30 = 333333. The
        // max keeps a rate of 0 from dividing by zero.
        for (const auto& f : camera.formats)
            m_formats.push_back({f.subtype, f.width, f.height, UNITS / std::max(1, f.framesPerSecond)});
    }
    ~SyntheticVideoDevice() override {
        if (m_jpeg) tjDestroy(m_jpeg);
    }

    const std::vector<VideoFormat>& Formats() const override { return m_formats; }

    HRESULT Capture(const VideoFormat& f, std::int64_t number, long input, BYTE* out, long capacity,
                    long* length) override {
        const LONG w = f.width, h = f.height;
        if (f.subtype == MEDIASUBTYPE_RGB24) {
            const LONG stride = Rgb24Stride(w);
            if (capacity < stride * h) return E_OUTOFMEMORY;
            for (LONG y = 0; y < h; ++y) {
                BYTE* row = out + static_cast<size_t>(h - 1 - y) * stride; // bottom-up
                for (LONG x = 0; x < w; ++x) {
                    const Rgb p = PatternPixel(x, y, w, number, input);
                    // DIB pixels are stored blue first. Padding at the end of a row is left as it
                    // was.
                    row[x * 3] = p.b, row[x * 3 + 1] = p.g, row[x * 3 + 2] = p.r;
                }
            }
            *length = stride * h;
            return S_OK;
        }
        if (f.subtype == MEDIASUBTYPE_YUY2) {
            if (capacity < w * 2 * h) return E_OUTOFMEMORY;
            for (LONG y = 0; y < h; ++y) {
                BYTE* row = out + static_cast<size_t>(y) * w * 2;
                for (LONG x = 0; x < w; x += 2) {
                    const Rgb a = PatternPixel(x, y, w, number, input),
                              b = PatternPixel(x + 1, y, w, number, input);
                    // Two pixels share four bytes in the order Y, Cb, Y, Cr. Both chroma values
                    // come from the left pixel; the right one contributes its luma alone.
                    row[x * 2] = Luma(a), row[x * 2 + 1] = Cb(a), row[x * 2 + 2] = Luma(b),
                            row[x * 2 + 3] = Cr(a);
                }
            }
            *length = w * 2 * h;
            return S_OK;
        }
        if (f.subtype == MEDIASUBTYPE_MJPG) {
            m_rgb.resize(static_cast<size_t>(w) * h * 3);
            DrawRgbTopDown(w, h, number, input, m_rgb.data());
            if (!m_jpeg && !(m_jpeg = tjInitCompress())) return E_OUTOFMEMORY;
            unsigned char* jpeg = out;
            unsigned long size = static_cast<unsigned long>(capacity);
            // TJFLAG_NOREALLOC makes the library write into the caller's buffer. A reallocated one
            // would be known to the local pointer alone, and the caller would never see the
            // picture.
            if (tjCompress2(m_jpeg, m_rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_422, 85,
                            TJFLAG_NOREALLOC) != 0)
                return E_FAIL;
            *length = static_cast<long>(size);
            return S_OK;
        }
        return VFW_E_INVALIDMEDIATYPE;
    }

private:
    std::vector<VideoFormat> m_formats;
    tjhandle m_jpeg = nullptr; // made with the first MJPG frame
    std::vector<BYTE> m_rgb;   // the picture before compression
};

} // namespace

std::unique_ptr<VideoDevice> MakeSyntheticVideoDevice(const SyntheticCamera& camera) {
    return std::make_unique<SyntheticVideoDevice>(camera);
}

// If the format block can't be allocated, the type comes back without one, so pbFormat tells
// success from failure.
CMediaType VideoMediaType(const VideoFormat& f) {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&f.subtype);
    mt.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih) return mt;
    std::memset(vih, 0, sizeof *vih);
    BITMAPINFOHEADER& bih = vih->bmiHeader;
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = f.width;
    // A positive height declares bottom-up rows for RGB, which is how Capture writes them.
    bih.biHeight = f.height;
    bih.biPlanes = 1;
    DWORD size = 0;
    if (f.subtype == MEDIASUBTYPE_RGB24) {
        bih.biBitCount = 24;
        bih.biCompression = BI_RGB;
        size = Rgb24Stride(f.width) * f.height;
    } else if (f.subtype == MEDIASUBTYPE_YUY2) {
        bih.biBitCount = 16;
        // A FOURCC subtype carries its code in the first field of the GUID.
        bih.biCompression = f.subtype.Data1;
        size = f.width * 2 * f.height;
    } else {
        bih.biBitCount = 24;
        bih.biCompression = f.subtype.Data1;
        // The largest size a JPEG of these dimensions can take. The subsampling has to match the
        // one Capture compresses with, or the bound no longer holds.
        size = static_cast<DWORD>(tjBufSize(f.width, f.height, TJSAMP_422));
    }
    bih.biSizeImage = size;
    vih->AvgTimePerFrame = f.frameTime;
    // Computed in 64 bits because the product is far beyond 32: 640 x 480 YUY2 at 333333 gives
    // 614400 * 8 * 10000000 / 333333 = 147456147 bits per second.
    vih->dwBitRate = static_cast<DWORD>(static_cast<ULONGLONG>(size) * 8 * UNITS /
                                        std::max<REFERENCE_TIME>(1, f.frameTime));
    mt.SetSampleSize(size);
    mt.SetTemporalCompression(FALSE);
    return mt;
}

// Returns the first offered format with the same subtype and exact size. The sign of the height
// counts too, so a top-down request with a negative height finds no match.
std::optional<VideoFormat> MatchVideoFormat(const std::vector<VideoFormat>& formats,
                                            const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo || !mt.pbFormat ||
        mt.cbFormat < sizeof(VIDEOINFOHEADER))
        return std::nullopt;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    for (const auto& f : formats) {
        if (f.subtype != mt.subtype || f.width != vih->bmiHeader.biWidth ||
            f.height != vih->bmiHeader.biHeight)
            continue;
        VideoFormat chosen = f;
        // A slower rate than offered is taken as asked; a faster one is not.
        if (vih->AvgTimePerFrame > 0) {
            // With 333333 offered, a request for 666666 is taken and one for 166666 is passed
            // over. The search goes on, since a later entry of the same size may be faster.
            if (vih->AvgTimePerFrame < f.frameTime) continue;
            chosen.frameTime = vih->AvgTimePerFrame;
        }
        return chosen;
    }
    return std::nullopt;
}

std::int64_t ReadSyntheticFrameNumber(const AM_MEDIA_TYPE& type, const BYTE* data, long length) {
    if (!data || type.formattype != FORMAT_VideoInfo || !type.pbFormat ||
        type.cbFormat < sizeof(VIDEOINFOHEADER))
        return -1;
    const auto& bih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    const LONG w = bih.biWidth, h = std::abs(bih.biHeight);
    const LONG row = kBandRows / 2;
    // Ensures at least two pixels per cell and a complete number band, so the sampled row exists.
    if (w < kBits * 2 || h < kBandRows) return -1;
    if (type.subtype == MEDIASUBTYPE_RGB24) {
        const LONG stride = Rgb24Stride(w);
        if (length < stride * h) return -1;
        const BYTE* line = data + static_cast<size_t>(bih.biHeight > 0 ? h - 1 - row : row) * stride;
        return ReadBand(w, [&](LONG x) { return line[x * 3 + 1]; });
    }
    if (type.subtype == MEDIASUBTYPE_YUY2) {
        if (length < w * 2 * h) return -1;
        const BYTE* line = data + static_cast<size_t>(row) * w * 2;
        // Every second byte of a YUY2 row is luma, so x * 2 fits left and right pixels alike.
        return ReadBand(w, [&](LONG x) { return line[x * 2]; });
    }
    if (type.subtype == MEDIASUBTYPE_MJPG) {
        tjhandle d = tjInitDecompress();
        if (!d) return -1;
        std::vector<BYTE> rgb(static_cast<size_t>(w) * h * 3);
        const bool ok =
            tjDecompress2(d, data, static_cast<unsigned long>(length), rgb.data(), w, 0, h, TJPF_RGB, 0) == 0;
        tjDestroy(d);
        if (!ok) return -1;
        const BYTE* line = rgb.data() + static_cast<size_t>(row) * w * 3;
        return ReadBand(w, [&](LONG x) { return line[x * 3 + 1]; });
    }
    return -1;
}

namespace {

// The YUV conversion can overshoot, and a bare cast to BYTE would turn 260 into 4.
int Clamp(int v) {
    return std::clamp(v, 0, 255);
}

// The colour at (x, y) from the top of a frame, as the camera delivers it.
std::optional<Rgb> PixelAt(const AM_MEDIA_TYPE& type, const BYTE* data, long length, LONG x, LONG y) {
    if (!data || type.formattype != FORMAT_VideoInfo || !type.pbFormat ||
        type.cbFormat < sizeof(VIDEOINFOHEADER))
        return std::nullopt;
    const auto& bih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    const LONG w = bih.biWidth, h = std::abs(bih.biHeight);
    if (w <= x || h <= y || x < 0 || y < 0) return std::nullopt;
    if (type.subtype == MEDIASUBTYPE_RGB24) {
        const LONG stride = Rgb24Stride(w);
        if (length < stride * h) return std::nullopt;
        const BYTE* p = data + static_cast<size_t>(bih.biHeight > 0 ? h - 1 - y : y) * stride + x * 3;
        return Rgb{p[2], p[1], p[0]};
    }
    if (type.subtype == MEDIASUBTYPE_YUY2) {
        if (length < w * 2 * h) return std::nullopt;
        // Steps back to the start of the pixel pair, where the shared chroma is found. Both pixels
        // of a pair therefore read as the left one's luma.
        const BYTE* p = data + static_cast<size_t>(y) * w * 2 + (x & ~1L) * 2;
        // Undoes Luma, Cb and Cr: luma 235 with neutral chroma gives (298 * 219 + 128) >> 8 = 255
        // in each channel.
        const int c = p[0] - 16, d = p[1] - 128, e = p[3] - 128;
        return Rgb{static_cast<BYTE>(Clamp((298 * c + 409 * e + 128) >> 8)),
                   static_cast<BYTE>(Clamp((298 * c - 100 * d - 208 * e + 128) >> 8)),
                   static_cast<BYTE>(Clamp((298 * c + 516 * d + 128) >> 8))};
    }
    if (type.subtype == MEDIASUBTYPE_MJPG) {
        tjhandle d = tjInitDecompress();
        if (!d) return std::nullopt;
        std::vector<BYTE> rgb(static_cast<size_t>(w) * h * 3);
        const bool ok =
            tjDecompress2(d, data, static_cast<unsigned long>(length), rgb.data(), w, 0, h, TJPF_RGB, 0) == 0;
        tjDestroy(d);
        if (!ok) return std::nullopt;
        const BYTE* p = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
        return Rgb{p[0], p[1], p[2]};
    }
    return std::nullopt;
}

} // namespace

// Samples the middle of the input band, row 24. Stripe colours can also come close to a table
// entry, so the answer has meaning just for frames drawn with an input of 0 or more.
long ReadSyntheticInputType(const AM_MEDIA_TYPE& type, const BYTE* data, long length) {
    if (type.formattype != FORMAT_VideoInfo || !type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER))
        return -1;
    const LONG w = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader.biWidth;
    const auto p = PixelAt(type, data, length, w / 2, kBandRows + kBandRows / 2);
    if (!p) return -1;
    // The nearest band colour, when it is near enough to be one.
    long best = -1;
    // Allows about 48 of error per channel. A pixel of (44, 196, 43) has distance 16 + 16 + 9 = 41
    // from the composite colour and is accepted.
    int bestDistance = 3 * 48 * 48;
    for (const auto& c : kInputColours) {
        const int dr = p->r - c.colour.r, dg = p->g - c.colour.g, db = p->b - c.colour.b;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) best = c.type, bestDistance = distance;
    }
    return best;
}

} // namespace zt::dshow
