/*
 * Builds a 32-bit picture of a window, or of the whole screen, out of the buffers its windows
 * paint into. CollectLocked walks the tree under the state lock and notes the buffers with their
 * places and clips; ComposeWindow then lets the lock go and copies these layers in order, later
 * ones over earlier ones. Snapshot paints first and then composes, and SaveSnapshotPng writes that
 * picture to a PNG file.
 */
#include "user/snapshot.h"

#include "state.h"

#include "gdi/canvas.h"
#include "gdi/dc.h"
#include "gdi/gdiplus.h"
#include "gdi/image.h"
#include "win/error.h"

#include <algorithm>
#include <cstring>

namespace zt::user {

namespace {

// The shared pointer keeps the pixels alive after the state lock is released, even if the window
// is destroyed or gets another buffer before the copy.
struct Layer {
    std::shared_ptr<gdi::DibSection> buffer;
    POINT at;  // the window's top-left in the picture
    RECT clip; // where it may show, in the picture
};

// Collects the window and its visible descendants, bottom-most first, with their clips.
void CollectLocked(const Window& w, POINT at, RECT clip, bool root, std::vector<Layer>& out) {
    // The root is taken even when hidden, so a window that is not shown can still be pictured. A
    // hidden child ends the walk for its whole subtree.
    if (!root && !(w.style & WS_VISIBLE)) return;
    const RECT whole{at.x, at.y, at.x + (w.rect.right - w.rect.left), at.y + (w.rect.bottom - w.rect.top)};
    const RECT shown = gdi::IntersectRects(whole, clip);
    if (w.buffer && w.handle != State().desktop) out.push_back(Layer{w.buffer, at, shown});
    const RECT client{at.x + w.client.left, at.y + w.client.top, at.x + w.client.right,
                      at.y + w.client.bottom};
    // Children may show only inside the parent's client area and inside what the ancestors leave
    // of the parent: a client of 4..96 in a shown part of 0..50 leaves them 4..50.
    const RECT childClip = gdi::IntersectRects(client, shown);
    // The children are listed top first, so the reverse walk puts the top sibling last and its
    // pixels land over the others.
    for (auto it = w.children.rbegin(); it != w.children.rend(); ++it)
        if (auto c = FindLocked(*it))
            CollectLocked(*c, POINT{client.left + c->rect.left, client.top + c->rect.top}, childClip, false,
                          out);
}

} // namespace

std::shared_ptr<gdi::DibSection> Snapshot(HWND window) {
    if (!window) window = State().desktop;
    if (!Find(window)) return nullptr;
    // Painting calls window procedures, so it must come before ComposeWindow takes the state lock.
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
        // An empty window still gives a picture of one pixel, since a bitmap cannot have a zero
        // size.
        width = std::max<int>(1, w->rect.right - w->rect.left);
        height = std::max<int>(1, w->rect.bottom - w->rect.top);
        CollectLocked(*w, screen ? POINT{0, 0} : POINT{0, 0}, RECT{0, 0, width, height}, true, layers);
    }
    // The negative height asks for top-down rows, the same order as the window buffers.
    auto picture = gdi::DibSection::Create(width, -height, 32);
    if (!picture) return nullptr;
    const DWORD desktop = gdi::PixelFromColor(GetSysColor(COLOR_DESKTOP));
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<DWORD*>(picture->Row(y));
        std::fill(row, row + width, screen ? desktop : 0u);
    }
    // Each layer's rows are copied whole, within its clip and its buffer; the alpha byte is
    // cleared once over the picture. The display composes at its pace with this, so it stays cheap.
    for (const Layer& layer : layers) {
        // The clip comes from the window's rectangle while the buffer may have another size, so
        // both bound the copy. With at.x 10, a clip of 20..40 and a buffer 50 wide, columns 20..40
        // are filled from buffer columns 10..30.
        const int left = std::max<int>(layer.clip.left, layer.at.x);
        const int right = std::min<int>(layer.clip.right, layer.at.x + layer.buffer->Width());
        const int top = std::max<int>(layer.clip.top, layer.at.y);
        const int bottom = std::min<int>(layer.clip.bottom, layer.at.y + layer.buffer->Height());
        // An empty clip would otherwise give a negative width, which turns into a huge byte count
        // for memcpy.
        if (left >= right) continue;
        for (int y = top; y < bottom; ++y) {
            const auto* in = reinterpret_cast<const DWORD*>(layer.buffer->Row(y - layer.at.y));
            auto* out = reinterpret_cast<DWORD*>(picture->Row(y));
            std::memcpy(out + left, in + (left - layer.at.x), std::size_t(right - left) * sizeof(DWORD));
        }
    }
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<DWORD*>(picture->Row(y));
        for (int x = 0; x < width; ++x)
            row[x] &= 0xFFFFFF;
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
    // The image must give the bitmap up before it is deleted, or its destructor would delete the
    // handle a second time.
    image.Detach();
    DeleteObject(bitmap);
    return hr;
}

} // namespace zt::user
