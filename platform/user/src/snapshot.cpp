#include "user/snapshot.h"

#include "state.h"

#include "gdi/canvas.h"
#include "gdi/dc.h"
#include "gdi/gdiplus.h"
#include "gdi/image.h"
#include "win/error.h"

#include <cstring>

namespace zt::user {

namespace {

struct Layer {
    std::shared_ptr<gdi::DibSection> buffer;
    POINT at;  // the window's top-left in the picture
    RECT clip; // where it may show, in the picture
};

// Collects the window and its visible descendants, bottom-most first, with their clips.
void CollectLocked(const Window& w, POINT at, RECT clip, bool root, std::vector<Layer>& out) {
    if (!root && !(w.style & WS_VISIBLE)) return;
    const RECT whole{at.x, at.y, at.x + (w.rect.right - w.rect.left), at.y + (w.rect.bottom - w.rect.top)};
    const RECT shown = gdi::IntersectRects(whole, clip);
    if (w.buffer && w.handle != State().desktop) out.push_back(Layer{w.buffer, at, shown});
    const RECT client{at.x + w.client.left, at.y + w.client.top, at.x + w.client.right,
                      at.y + w.client.bottom};
    const RECT childClip = gdi::IntersectRects(client, shown);
    for (auto it = w.children.rbegin(); it != w.children.rend(); ++it)
        if (auto c = FindLocked(*it))
            CollectLocked(*c, POINT{client.left + c->rect.left, client.top + c->rect.top}, childClip, false,
                          out);
}

} // namespace

std::shared_ptr<gdi::DibSection> Snapshot(HWND window) {
    if (!window) window = State().desktop;
    if (!Find(window)) return nullptr;
    PaintNow(window, true, true);
    return ComposeWindow(window);
}

// The window as it stands, without painting first.
std::shared_ptr<gdi::DibSection> ComposeWindow(HWND window) {
    const bool screen = !window || window == State().desktop;
    if (screen) window = State().desktop;
    std::vector<Layer> layers;
    int width, height;
    {
        std::lock_guard hold(State().lock);
        auto w = FindLocked(window);
        if (!w) return nullptr;
        width = std::max<int>(1, w->rect.right - w->rect.left);
        height = std::max<int>(1, w->rect.bottom - w->rect.top);
        CollectLocked(*w, screen ? POINT{0, 0} : POINT{0, 0}, RECT{0, 0, width, height}, true, layers);
    }
    auto picture = gdi::DibSection::Create(width, -height, 32);
    if (!picture) return nullptr;
    const DWORD desktop = gdi::PixelFromColor(GetSysColor(COLOR_DESKTOP));
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<DWORD*>(picture->Row(y));
        std::fill(row, row + width, screen ? desktop : 0u);
    }
    for (const Layer& layer : layers) {
        const RECT& c = layer.clip;
        for (int y = c.top; y < c.bottom; ++y) {
            const int sy = y - layer.at.y;
            if (sy < 0 || sy >= layer.buffer->Height()) continue;
            const auto* in = reinterpret_cast<const DWORD*>(layer.buffer->Row(sy));
            auto* out = reinterpret_cast<DWORD*>(picture->Row(y));
            for (int x = c.left; x < c.right; ++x) {
                const int sx = x - layer.at.x;
                if (sx >= 0 && sx < layer.buffer->Width()) out[x] = in[sx] & 0xFFFFFF;
            }
        }
    }
    return picture;
}

HRESULT SaveSnapshotPng(HWND window, LPCWSTR path) {
    if (!path) return E_POINTER;
    auto picture = Snapshot(window);
    if (!picture) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
    HBITMAP bitmap = gdi::InsertBitmap(picture);
    CImage image;
    image.Attach(bitmap);
    const HRESULT hr = image.Save(path, Gdiplus::ImageFormatPNG);
    image.Detach();
    DeleteObject(bitmap);
    return hr;
}

} // namespace zt::user
