// CMFCToolBarImages: pictures as straight-alpha pixels, blended into the target by hand.
#include "afxtoolbarimages.h"

#include <gdi/dib_section.h>
#include <gdi/icon.h>

#include <algorithm>

namespace {

// A top-down 32-bit DIB section selected into a memory DC, released on scope exit.
class Surface {
public:
    Surface(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height puts the top row first in memory, which At relies on when it computes
        // y * width + x.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = ::CreateCompatibleDC(nullptr);
        bitmap_ =
            ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        if (bitmap_ != nullptr) old_ = ::SelectObject(dc_, bitmap_);
    }
    ~Surface() {
        // The bitmap has to leave the DC before it is deleted, since GDI does not delete a bitmap
        // that is still selected; the DC goes last.
        if (old_ != nullptr) ::SelectObject(dc_, old_);
        if (bitmap_ != nullptr) ::DeleteObject(bitmap_);
        if (dc_ != nullptr) ::DeleteDC(dc_);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // CreateDIBSection fills in bits_ only on success, so a null pointer means there is nothing to
    // draw on, and At and Fill must not be called.
    bool Ok() const { return bits_ != nullptr; }
    HDC Dc() const { return dc_; }
    std::uint32_t& At(int x, int y) { return bits_[static_cast<size_t>(y) * width_ + x]; }
    void Fill(std::uint32_t value) { std::fill(bits_, bits_ + static_cast<size_t>(width_) * height_, value); }

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    std::uint32_t* bits_ = nullptr;
};

std::uint32_t Channel(std::uint32_t pixel, int shift) {
    return (pixel >> shift) & 0xFFu;
}

} // namespace

CMFCToolBarImages::CMFCToolBarImages() = default;
CMFCToolBarImages::~CMFCToolBarImages() = default;

// Stored pictures are plain arrays of size_.cx * size_.cy pixels, so a new size drops them all and
// their indexes become invalid. Setting the same size again keeps them. Negative extents become 0,
// and AddIcon then refuses to add.
void CMFCToolBarImages::SetImageSize(SIZE size, BOOL) {
    if (size.cx == size_.cx && size.cy == size_.cy) return;
    size_ = CSize(std::max<LONG>(size.cx, 0), std::max<LONG>(size.cy, 0));
    images_.clear();
}

void CMFCToolBarImages::Clear() {
    images_.clear();
}

int CMFCToolBarImages::AddIcon(HICON icon, BOOL alphaBlend) {
    if (icon == nullptr || size_.cx <= 0 || size_.cy <= 0) return -1;
    const int w = size_.cx, h = size_.cy;
    // The icon drawn once on black and once on white gives back its colour and its alpha.
    Surface black(w, h), white(w, h);
    if (!black.Ok() || !white.Ok()) return -1;
    black.Fill(0xFF000000u);
    white.Fill(0xFFFFFFFFu);
    if (!::DrawIconEx(black.Dc(), 0, 0, icon, w, h, 0, nullptr, DI_NORMAL) ||
        !::DrawIconEx(white.Dc(), 0, 0, icon, w, h, 0, nullptr, DI_NORMAL))
        return -1;
    std::vector<std::uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One channel is enough to find the alpha, and green is used. With colour 200 at alpha
            // 128, black shows 100 and white 227: alpha is 255 - (227 - 100) = 128, and the colour
            // comes back as (100 * 255 + 64) / 128 = 199, one off through rounding.
            const std::uint32_t b = black.At(x, y), wh = white.At(x, y);
            // Over black a channel is c*a; over white c*a + 255*(1-a).
            const int alpha =
                255 - std::clamp(static_cast<int>(Channel(wh, 8)) - static_cast<int>(Channel(b, 8)), 0, 255);
            std::uint32_t out = 0;
            if (alpha > 0) {
                auto straight = [&](int shift) {
                    return static_cast<std::uint32_t>(
                        std::min(255u, (Channel(b, shift) * 255u + alpha / 2) / alpha));
                };
                // Without alpha blending a pixel ends up either fully opaque or fully clear, split
                // at 128. The colour is still divided by the measured alpha, not by a, so edge
                // pixels keep their true colour.
                const int a = alphaBlend ? alpha : (alpha >= 128 ? 255 : 0);
                if (a > 0)
                    out = static_cast<std::uint32_t>(a) << 24 | straight(16) << 16 | straight(8) << 8 |
                          straight(0);
            }
            pixels[static_cast<size_t>(y) * w + x] = out;
        }
    images_.push_back(std::move(pixels));
    return static_cast<int>(images_.size()) - 1;
}

std::uint32_t CMFCToolBarImages::GetPixel(int index, int x, int y) const {
    // An index or point out of range gives 0, the same value as a fully transparent pixel.
    if (index < 0 || index >= GetCount() || x < 0 || y < 0 || x >= size_.cx || y >= size_.cy) return 0;
    return images_[static_cast<size_t>(index)][static_cast<size_t>(y) * size_.cx + x];
}

BOOL CMFCToolBarImages::Draw(CDC* dc, int x, int y, int index, BOOL, BOOL disabled) {
    if (dc == nullptr || index < 0 || index >= GetCount()) return FALSE;
    const int w = size_.cx, h = size_.cy;
    // Blend against what the target already shows: copy it out, mix, copy it back.
    Surface target(w, h);
    if (!target.Ok()) return FALSE;
    ::BitBlt(target.Dc(), 0, 0, w, h, dc->m_hDC, x, y, SRCCOPY);
    const auto& pixels = images_[static_cast<size_t>(index)];
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            std::uint32_t src = pixels[static_cast<size_t>(py) * w + px];
            std::uint32_t a = src >> 24;
            if (a == 0) continue;
            if (disabled) {
                // A light grey shape: the picture's brightness pushed towards the background.
                const std::uint32_t lum =
                    (Channel(src, 16) * 30 + Channel(src, 8) * 59 + Channel(src, 0) * 11) / 100;
                // Maps brightness 0..255 to 128..255, so black becomes mid grey 128 and white
                // stays 255. Halving the alpha then lets more of the background through.
                const std::uint32_t grey = 128 + lum / 2;
                src = grey << 16 | grey << 8 | grey;
                a = a / 2;
            }
            std::uint32_t& dst = target.At(px, py);
            // A blend rounded to the nearest value: 200 over 50 at alpha 128 gives (200 * 128 + 50
            // * 127 + 127) / 255 = 125. The three channels are read from dst before the new pixel
            // is stored.
            auto mix = [&](int shift) {
                return (Channel(src, shift) * a + Channel(dst, shift) * (255 - a) + 127) / 255;
            };
            dst = 0xFF000000u | mix(16) << 16 | mix(8) << 8 | mix(0);
        }
    ::BitBlt(dc->m_hDC, x, y, w, h, target.Dc(), 0, 0, SRCCOPY);
    return TRUE;
}
