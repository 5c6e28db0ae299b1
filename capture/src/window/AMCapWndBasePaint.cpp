// Painting of the capture window: the idle and white fills, the kept frame stretched into the
// client area, the renderer's video window placed in it, stray renderer windows and the mouse
// messages passed to the host's window.
#include "AMCapWndBase.h"

#include "ImageHelpers.h"
#include "video_format.h"

#include <cstdlib>
#include <cstring>

namespace {

// Fills or paints the client area according to the run state, and keeps the renderer's video
// window fitted to the same area. OnPaintWindow picks one of two plain fills or PaintKeptFrame,
// which copies the grabber's kept frame into its own bitmap under keptLock and stretches it from
// there. The bitmap is shared state under paintLock, and two tick values tell whether it is out of
// date. LayoutVideoWindow uses the same fitting rule for the renderer's window. The remaining
// functions find and hide stray renderer windows and pass mouse messages on to notifyWindow.
constexpr COLORREF kIdleColour = 0x00FF0000;
constexpr COLORREF kWhite = 0x00FFFFFF;

} // namespace

void CAMCapWndBase::OnPaintWindow() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    const CaptureState& s = *state;
    if (!s.capturing && s.runState == 0)
        dc.FillSolidRect(&client, kIdleColour);
    else if (videoGrabber.inplaceMode != 0)
        dc.FillSolidRect(&client, kWhite);
    else
        PaintKeptFrame(&dc);
    // Comes after PaintKeptFrame, which compares the two ticks to decide whether to copy: equal
    // ticks mean a repaint reuses the bitmap as it is.
    keptTickPainted = keptTickSeen;
}

void CAMCapWndBase::PaintKeptFrame(CDC* dc) {
    CSingleLock lock(&paintLock, TRUE);
    const int bpp = state->bitsPerPixel;
    // Only the kept frame's lock, and only to read it: the streaming thread holds its call lock
    // through a paced sample's wait, which must not hold up this thread.
    BITMAPINFOHEADER h;
    {
        CSingleLock kept(&videoGrabber.keptLock, TRUE);
        h = videoGrabber.keptHeader;
    }
    // Only an uncompressed, single-plane frame of the configured depth can be copied byte for byte
    // into the bitmap below.
    if (h.biPlanes != 1 || h.biBitCount != bpp || h.biCompression != BI_RGB || bpp <= 0) return;
    const int w = h.biWidth, ht = std::abs(h.biHeight);
    // A top-down frame gets a top-down bitmap, so that its first row is painted at the top.
    const bool topDown = h.biHeight < 0;
    if (w <= 0 || ht <= 0) return;

    if (keptTickPainted != keptTickSeen) {
        // A change of size, depth or row order needs a new bitmap; a positive CImage pitch means
        // top-down rows.
        if (!paintImage.IsNull() && (paintImage.GetWidth() != w || paintImage.GetHeight() != ht ||
                                     paintImage.GetBPP() != bpp || (paintImage.GetPitch() > 0) != topDown)) {
            paintImage.Destroy();
            paintBits = nullptr;
        }
        if (paintImage.IsNull() && paintImage.Create(w, topDown ? -ht : ht, bpp)) {
            const int pitch = paintImage.GetPitch();
            auto* top = static_cast<BYTE*>(paintImage.GetBits());
            // GetBits points at the top row, which in a bottom-up bitmap has the highest address.
            // The copy needs the lowest: for 640x480 at 24 bits the pitch is -1920, so it starts
            // 1920 * 479 = 919680 bytes lower.
            paintBits = pitch < 0 ? top + static_cast<ptrdiff_t>(pitch) * (ht - 1) : top;
            eraseOnce = true;
        }
        CSingleLock kept(&videoGrabber.keptLock, TRUE);
        // The bitmap's own rows bound the copy: a frame fits when it holds no more than they do.
        // A frame of another shape kept meanwhile waits for the next repaint.
        const std::uint64_t capacity = paintImage.IsNull()
                                           ? 0
                                           : static_cast<std::uint64_t>(std::abs(paintImage.GetPitch())) *
                                                 static_cast<std::uint64_t>(paintImage.GetHeight());
        // The header was read under an earlier hold of keptLock, so it is compared again before
        // the bytes are taken.
        if (paintBits && videoGrabber.keptFrame.data && videoGrabber.keptFrame.count <= capacity &&
            std::memcmp(&videoGrabber.keptHeader, &h, sizeof h) == 0)
            FastCopy(paintBits, videoGrabber.keptFrame.data,
                     static_cast<size_t>(videoGrabber.keptFrame.count));
    }
    CRect client;
    GetClientRect(&client);
    // The frame may leave bars uncovered, so the background is cleared once for a new bitmap and
    // not at each repaint.
    if (eraseOnce) {
        dc->FillSolidRect(&client, kWhite);
        eraseOnce = false;
    }
    if (paintImage.IsNull()) return;
    const int W = client.Width(), H = client.Height();
    CRect drawn;
    // Fits the frame without distortion. A 640x480 frame in an 800x800 client fills the width and
    // gets height 800 * 480 / 640 = 600, at the top; in 1000x600 it gets width 800 and is centred
    // from 100 to 900.
    if (static_cast<std::int64_t>(H) * w > static_cast<std::int64_t>(W) * ht) {
        drawn = CRect(0, 0, W, static_cast<int>(static_cast<std::int64_t>(W) * ht / w));
    } else {
        const int width = static_cast<int>(static_cast<std::int64_t>(H) * w / ht);
        drawn = CRect((W - width) / 2, 0, (W - width) / 2 + width, H);
    }
    CDC memory;
    memory.CreateCompatibleDC(dc);
    HGDIOBJ old = memory.SelectObject(static_cast<HBITMAP>(paintImage));
    dc->SetStretchBltMode(COLORONCOLOR);
    dc->StretchBlt(drawn.left, drawn.top, drawn.Width(), drawn.Height(), &memory, 0, 0, w, ht, SRCCOPY);
    // The bitmap must leave the memory DC before it can be selected elsewhere or destroyed.
    memory.SelectObject(old);
    // Runs with paintLock still held and receives the rectangle the frame really covers, so the
    // host can draw over it.
    if (paintCallback) paintCallback(videoGrabber.userData, dc->GetSafeHdc(), &drawn);
}

// Does nothing to the renderer in mode 2 or without a window. With releaseFirst the interface is
// dropped and asked of the graph again.
void CAMCapWndBase::LayoutVideoWindow(bool releaseFirst) {
    CaptureState& s = *state;
    const int mode = videoGrabber.inplaceMode;
    if (mode == 0 && m_hWnd) ModifyStyle(0, WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    if (mode == 2 || !m_hWnd) return;
    if (releaseFirst && s.videoWindow) s.videoWindow.Reset();
    if (!s.videoWindow) {
        if (!s.graph || FAILED(s.graph.As(IID_IVideoWindow, &s.videoWindow))) return;
    }
    LONG width = 640, height = 480;
    BITMAPINFOHEADER header;
    GUID major = GUID_NULL;
    if (StreamVideoHeader(s.videoStreamConfig.Get(), &header, &major) && major == MEDIATYPE_Video) {
        width = header.biWidth;
        height = std::abs(header.biHeight);
    }
    if (width <= 0 || height <= 0) {
        width = 640;
        height = 480;
    }
    CRect client;
    GetClientRect(&client);
    const std::int64_t W = client.Width(), H = client.Height();
    std::int64_t vw, vh;
    // The 64-bit client sizes keep these products from overflowing.
    if (width * H < height * W) {
        vw = width * H / height;
        vh = H;
    } else {
        vw = W;
        vh = height * W / width;
    }
    IVideoWindow* v = s.videoWindow.Get();
    const OAHWND owner = reinterpret_cast<OAHWND>(m_hWnd);
    v->put_AutoShow(OATRUE);
    v->put_Owner(owner);
    v->put_Left(static_cast<long>((W - vw) / 2));
    v->put_Top(0);
    v->put_Width(static_cast<long>(vw));
    v->put_Height(static_cast<long>(vh));
    v->put_WindowStyle(WS_CHILD);
    // The renderer shows only in mode 1 while running or capturing; in mode 0 OnPaintWindow draws
    // the picture itself.
    v->put_Visible(mode == 1 && (s.runState != 0 || s.capturing) ? OATRUE : OAFALSE);
    v->put_MessageDrain(reinterpret_cast<OAHWND>(s.notifyWindow));
    v->put_Owner(owner);
}

// Window enumeration callback: TRUE on each path keeps the enumeration going, and set carries the
// address of the RendererWindowSet to fill.
BOOL CALLBACK CAMCapWndBase::CollectRendererWindows(HWND window, LPARAM set) {
    if (!::IsWindowVisible(window)) return TRUE;
    // Only this process's windows: another program's renderer is none of this window's business.
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId()) return TRUE;
    wchar_t title[64] = {};
    ::GetWindowText(window, title, 64);
    if (std::wcscmp(title, L"ActiveMovie") == 0) (*reinterpret_cast<RendererWindowSet*>(set))[window] = title;
    return TRUE;
}

// Works on two snapshots: a window found in after but not in before is new, and is made a hidden
// child of this window.
void CAMCapWndBase::HideNewRendererWindows(const RendererWindowSet& before, const RendererWindowSet& after) {
    for (const auto& [window, title] : after) {
        if (before.count(window)) continue;
        ::SetParent(window, m_hWnd);
        ::ShowWindow(window, SW_HIDE);
    }
}

bool CAMCapWndBase::ForwardMouse(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const HWND target = state->notifyWindow;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MOUSEMOVE: {
        *result = 0;
        // Button and move messages count as handled even without a target, whereas the wheel below
        // is then left to the caller.
        if (!target || !::IsWindow(target)) return true;
        // The casts keep the sign: x = -5 arrives as 65531 in the low word. Wheel messages carry
        // screen coordinates and need no mapping.
        POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ::MapWindowPoints(m_hWnd, target, &p, 1);
        ::SendMessage(target, message, wParam, MAKELPARAM(p.x, p.y));
        return true;
    }
    case WM_MOUSEWHEEL:
        if (!target || !::IsWindow(target)) return false;
        ::SendMessage(target, WM_MOUSEWHEEL, wParam, lParam);
        *result = 0;
        return true;
    default:
        return false;
    }
}
