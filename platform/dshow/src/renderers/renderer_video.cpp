// The Video Renderer: shows RGB24/RGB32 frames in a window of its own, at their presentation
// times, stretched to the window's client area; it keeps the last frame and paints it again
// whenever the window is painted. IVideoWindow places the window into an owner.
//
// Threads: the window belongs to the thread that made the renderer and paints there; the
// streaming thread only stores the frame (under the surface's lock) and invalidates the window.
#include "renderer_base.h"
#include "renderer_create.h"

#include "com/activation.h"
#include "dshow/graph.h"
#include "dshow/graph_classes.h"
#include "user/winuser.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zt::dshow {

namespace {

// Keeps the latest video frame in a Surface that the renderer and its window procedure share, and
// draws it on WM_PAINT. The streaming thread passes a sample to DoRenderSample, which copies it
// into the Surface and invalidates the window; the window's thread later finds the Surface through
// a map from window handle to Surface and stretches the frame over the client area. SetMediaType
// must have stored the format before the first sample. The IVideoWindow methods act on the window
// directly, and the position setters go through Place.
constexpr wchar_t kClassName[] = L"ZtVideoRenderer";

// The frame a window shows, shared by the renderer and the window procedure.
struct Surface {
    std::mutex lock; // guards the fields below
    BITMAPINFOHEADER header{};
    std::vector<BYTE> bits; // empty until the first frame
    HWND drain = nullptr;   // mouse and keyboard messages go there
};

// The window procedure is given only a window handle, and this map leads from it to the Surface.
// The entry shares ownership, so a window that outlives its renderer still has its frame.
struct Surfaces {
    std::mutex lock; // guards byWindow
    std::map<HWND, std::shared_ptr<Surface>> byWindow;
};

// A function-local static is built at first use, so it is ready whichever thread or initializer
// asks first.
Surfaces& TheSurfaces() {
    static Surfaces surfaces;
    return surfaces;
}

// Returns a shared_ptr copy, so the Surface stays alive after the map's lock is released. The
// result is null for a window with no entry, as for messages that arrive while CreateWindowExW is
// still running.
std::shared_ptr<Surface> SurfaceOf(HWND window) {
    Surfaces& s = TheSurfaces();
    std::lock_guard guard(s.lock);
    auto it = s.byWindow.find(window);
    return it == s.byWindow.end() ? nullptr : it->second;
}

void Paint(HWND window, const std::shared_ptr<Surface>& surface) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    bool drawn = false;
    if (surface) {
        // Held through the drawing, so the streaming thread cannot replace the bits while
        // StretchDIBits reads them.
        std::lock_guard guard(surface->lock);
        if (!surface->bits.empty()) {
            BITMAPINFO info{};
            info.bmiHeader = surface->header;
            // A negative biHeight marks a top-down bitmap. The header keeps the sign, which gives
            // the row order, while the source height passed to StretchDIBits is the plain row
            // count: -240 becomes 240.
            const LONG height =
                surface->header.biHeight < 0 ? -surface->header.biHeight : surface->header.biHeight;
            drawn = StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, surface->header.biWidth,
                                  height, surface->bits.data(), &info, DIB_RGB_COLORS, SRCCOPY) != 0;
        }
    }
    // Black covers the cases of no Surface, no frame yet and a drawing call that copied no lines.
    // WM_ERASEBKGND paints nothing, so this fill is needed.
    if (!drawn) FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EndPaint(window, &paint);
}

bool IsInput(UINT message) {
    return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_KEYFIRST && message <= WM_KEYLAST);
}

// Runs on the window's thread. Messages that are not fully handled here fall through to
// DefWindowProc, including WM_CLOSE, for which the default is to destroy the window.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint(window, SurfaceOf(window));
        return 0;
    case WM_ERASEBKGND:
        return 1; // the paint covers the whole client area
    case WM_NCDESTROY: {
        Surfaces& s = TheSurfaces();
        std::lock_guard guard(s.lock);
        // This is the last message a window gets. Dropping the entry here keeps a later window
        // with the same handle value from finding this frame.
        s.byWindow.erase(window);
        break;
    }
    default:
        if (IsInput(message)) {
            std::shared_ptr<Surface> surface = SurfaceOf(window);
            HWND drain = nullptr;
            if (surface) {
                std::lock_guard guard(surface->lock);
                // The drain is copied out under the lock and used after its release, so no lock is
                // held while posting.
                drain = surface->drain;
            }
            if (drain) {
                PostMessage(drain, message, wParam, lParam);
                // Input that went to the drain does not reach DefWindowProc as well.
                return 0;
            }
        }
    }
    return DefWindowProc(window, message, wParam, lParam);
}

void RegisterWindowClass() {
    static std::once_flag once;
    // Several renderers can be made in one process, but the class is registered once.
    std::call_once(once, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = WindowProc;
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);
    });
}

// IVideoWindow calls arrive on the caller's thread and samples on the streaming thread.
// m_windowLock covers the format and the auto-show flag, and the Surface's own lock covers the
// frame and the drain; no method here holds both at once.
class VideoRenderer final : public RendererBase, public IVideoWindow {
public:
    explicit VideoRenderer(LPUNKNOWN outer)
        : RendererBase(L"Video Renderer", outer, CLSID_VideoRenderer),
          m_surface(std::make_shared<Surface>()) {
        RegisterWindowClass();
        // The title renderer windows are known by, so that owners can find stray ones.
        m_window = CreateWindowExW(0, kClassName, L"ActiveMovie", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                   m_width, m_height, nullptr, nullptr, nullptr, nullptr);
        // The window is created without WS_VISIBLE and stays hidden until OnStateChanged or a
        // caller shows it. If creation fails, m_window stays null and no map entry is made.
        if (m_window) {
            Surfaces& s = TheSurfaces();
            std::lock_guard guard(s.lock);
            s.byWindow[m_window] = m_surface;
        }
    }

    // DestroyWindow fails on a thread that does not own the window. The posted WM_CLOSE then takes
    // effect when the owning thread next handles its messages, and until that moment the map entry
    // keeps the Surface alive for paints.
    ~VideoRenderer() override {
        // A window of another thread is closed by its own thread.
        if (m_window && !DestroyWindow(m_window)) PostMessage(m_window, WM_CLOSE, 0, 0);
    }

    // IVideoWindow brings in a second IUnknown; the macro routes its methods to the owner, so
    // aggregation and reference counting stay common to both bases.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // GetInterface adds the reference that the caller has to release.
        if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
        return RendererBase::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckMediaType(const CMediaType* mt) override {
        if (*mt->Type() != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
        WORD bits;
        if (*mt->Subtype() == MEDIASUBTYPE_RGB24)
            bits = 24;
        else if (*mt->Subtype() == MEDIASUBTYPE_RGB32)
            bits = 32;
        else
            return VFW_E_TYPE_NOT_ACCEPTED;
        // The length is checked before the format block is read as a VIDEOINFOHEADER.
        if (*mt->FormatType() != FORMAT_VideoInfo || mt->FormatLength() < sizeof(VIDEOINFOHEADER))
            return VFW_E_TYPE_NOT_ACCEPTED;
        const BITMAPINFOHEADER& h = reinterpret_cast<const VIDEOINFOHEADER*>(mt->Format())->bmiHeader;
        // The bit count must agree with the subtype. Height may have either sign but not be zero,
        // while width must be positive; NativeSize relies on that to read a width of 0 as no
        // format yet.
        if (h.biBitCount != bits || h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 32768 ||
            h.biHeight > 32768 || h.biHeight < -32768)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    // Reads the format block without checks, so the type must have passed CheckMediaType.
    HRESULT SetMediaType(const CMediaType* mt) override {
        BITMAPINFOHEADER h = reinterpret_cast<const VIDEOINFOHEADER*>(mt->Format())->bmiHeader;
        h.biCompression = BI_RGB;
        // The size is worked out from the dimensions, not taken from the sender. Rows are padded
        // to 4 bytes: 322 pixels at 24 bits are 966 bytes, padded to 968, and 240 rows make
        // 232,320.
        h.biSizeImage = GetBitmapSize(&h);
        CAutoLock guard(&m_windowLock);
        m_format = h;
        return S_OK;
    }

    void DoRenderSample(IMediaSample* sample) override {
        BITMAPINFOHEADER h;
        {
            CAutoLock guard(&m_windowLock);
            // Copied and released before the Surface's lock is taken, so the two locks are not
            // nested.
            h = m_format;
        }
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || !data) return;
        // A short buffer is not drawn: the last whole frame stays.
        if (sample->GetActualDataLength() < static_cast<LONG>(h.biSizeImage)) return;
        {
            std::lock_guard guard(m_surface->lock);
            // Header and bits change under one lock, so a paint never pairs a new size with old
            // pixels.
            m_surface->header = h;
            m_surface->bits.assign(data, data + h.biSizeImage);
        }
        // Only marks the window for painting. Frames that arrive faster than the window's thread
        // paints are merged, and the newest one is drawn.
        InvalidateRect(m_window, nullptr, FALSE);
    }

    void OnStateChanged(FILTER_STATE state) override {
        bool show;
        {
            CAutoLock guard(&m_windowLock);
            // Stopping does not hide the window; the flag matters only on the way to paused or
            // running.
            show = state != State_Stopped && m_autoShow;
        }
        // SW_SHOWNA shows the window without activating it, so playback does not take the focus.
        if (show && !IsWindowVisible(m_window)) ShowWindow(m_window, SW_SHOWNA);
    }

    // IVideoWindow
    STDMETHODIMP put_Caption(BSTR caption) override {
        return SetWindowTextW(m_window, caption ? caption : L"") ? S_OK : E_FAIL;
    }
    STDMETHODIMP get_Caption(BSTR* caption) override {
        if (!caption) return E_POINTER;
        // Captions longer than 255 characters come back cut to that length.
        wchar_t text[256] = {};
        GetWindowTextW(m_window, text, 256);
        *caption = SysAllocString(text);
        return *caption ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP put_WindowStyle(LONG style) override {
        // Styles that would take the video's area or disable it are not the caller's to set.
        if (style & (WS_DISABLED | WS_HSCROLL | WS_VSCROLL | WS_MINIMIZE | WS_MAXIMIZE)) return E_INVALIDARG;
        // The current visibility is carried over, so a style given without WS_VISIBLE does not
        // mark a shown window as hidden.
        const LONG visible = GetWindowLongW(m_window, GWL_STYLE) & WS_VISIBLE;
        SetWindowLongW(m_window, GWL_STYLE, style | visible);
        // The frame follows the new style now, not at some later move.
        SetWindowPos(m_window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        return S_OK;
    }
    STDMETHODIMP get_WindowStyle(LONG* style) override {
        if (!style) return E_POINTER;
        *style = GetWindowLongW(m_window, GWL_STYLE);
        return S_OK;
    }
    STDMETHODIMP put_WindowStyleEx(LONG style) override {
        SetWindowLongW(m_window, GWL_EXSTYLE, style);
        return S_OK;
    }
    STDMETHODIMP get_WindowStyleEx(LONG* style) override {
        if (!style) return E_POINTER;
        *style = GetWindowLongW(m_window, GWL_EXSTYLE);
        return S_OK;
    }
    STDMETHODIMP put_AutoShow(LONG autoShow) override {
        CAutoLock guard(&m_windowLock);
        // Any nonzero value turns the flag on, and it reads back as OATRUE: 1 goes in, -1 comes
        // out. The window itself does not change until the next change of state.
        m_autoShow = autoShow != OAFALSE;
        return S_OK;
    }
    STDMETHODIMP get_AutoShow(LONG* autoShow) override {
        if (!autoShow) return E_POINTER;
        CAutoLock guard(&m_windowLock);
        *autoShow = m_autoShow ? OATRUE : OAFALSE;
        return S_OK;
    }
    STDMETHODIMP put_WindowState(LONG state) override {
        ShowWindow(m_window, state);
        return S_OK;
    }
    STDMETHODIMP get_WindowState(LONG* state) override {
        // Reports only shown or hidden, whatever ShowWindow command was given before.
        if (!state) return E_POINTER;
        *state = IsWindowVisible(m_window) ? SW_SHOW : SW_HIDE;
        return S_OK;
    }
    // Accepted without effect; the getter reports OAFALSE whatever was set.
    STDMETHODIMP put_BackgroundPalette(LONG) override { return S_OK; }
    STDMETHODIMP get_BackgroundPalette(LONG* palette) override {
        if (!palette) return E_POINTER;
        *palette = OAFALSE;
        return S_OK;
    }
    STDMETHODIMP put_Visible(LONG visible) override {
        // Stricter than put_AutoShow: OATRUE is -1, so a caller passing 1 gets E_INVALIDARG.
        if (visible != OATRUE && visible != OAFALSE) return E_INVALIDARG;
        ShowWindow(m_window, visible == OATRUE ? SW_SHOWNA : SW_HIDE);
        return S_OK;
    }
    STDMETHODIMP get_Visible(LONG* visible) override {
        if (!visible) return E_POINTER;
        *visible = IsWindowVisible(m_window) ? OATRUE : OAFALSE;
        return S_OK;
    }
    // A null argument to Place means that this value stays as it is.
    STDMETHODIMP put_Left(LONG left) override { return Place(&left, nullptr, nullptr, nullptr); }
    STDMETHODIMP get_Left(LONG* left) override { return GetWindowPosition(left, nullptr, nullptr, nullptr); }
    STDMETHODIMP put_Width(LONG width) override { return Place(nullptr, nullptr, &width, nullptr); }
    STDMETHODIMP get_Width(LONG* width) override {
        return GetWindowPosition(nullptr, nullptr, width, nullptr);
    }
    STDMETHODIMP put_Top(LONG top) override { return Place(nullptr, &top, nullptr, nullptr); }
    STDMETHODIMP get_Top(LONG* top) override { return GetWindowPosition(nullptr, top, nullptr, nullptr); }
    STDMETHODIMP put_Height(LONG height) override { return Place(nullptr, nullptr, nullptr, &height); }
    STDMETHODIMP get_Height(LONG* height) override {
        return GetWindowPosition(nullptr, nullptr, nullptr, height);
    }
    STDMETHODIMP put_Owner(OAHWND owner) override {
        HWND parent = reinterpret_cast<HWND>(owner);
        // A handle that is no window is refused before anything changes. Zero passes, and
        // SetParent with null then takes the window away from its owner.
        if (parent && !IsWindow(parent)) return E_INVALIDARG;
        SetParent(m_window, parent);
        // The place is read after SetParent, so it is measured against whatever parent the window
        // reports now.
        LONG left = 0, top = 0, width = 0, height = 0;
        if (SUCCEEDED(GetWindowPosition(&left, &top, &width, &height)))
            MoveWindow(m_window, left, top, width, height, TRUE);
        return S_OK;
    }
    STDMETHODIMP get_Owner(OAHWND* owner) override {
        if (!owner) return E_POINTER;
        *owner = reinterpret_cast<OAHWND>(GetParent(m_window));
        return S_OK;
    }
    STDMETHODIMP put_MessageDrain(OAHWND drain) override {
        // The window procedure reads the drain on the window's thread, hence the Surface's lock
        // and not m_windowLock.
        std::lock_guard guard(m_surface->lock);
        m_surface->drain = reinterpret_cast<HWND>(drain);
        return S_OK;
    }
    STDMETHODIMP get_MessageDrain(OAHWND* drain) override {
        if (!drain) return E_POINTER;
        std::lock_guard guard(m_surface->lock);
        *drain = reinterpret_cast<OAHWND>(m_surface->drain);
        return S_OK;
    }
    STDMETHODIMP get_BorderColor(LONG* color) override {
        if (!color) return E_POINTER;
        *color = 0;
        return S_OK;
    }
    STDMETHODIMP put_BorderColor(LONG) override { return S_OK; }
    STDMETHODIMP get_FullScreenMode(LONG* mode) override {
        if (!mode) return E_POINTER;
        *mode = OAFALSE;
        return S_OK;
    }
    // Leaving full screen succeeds because the window is never in it; any other value is
    // E_NOTIMPL.
    STDMETHODIMP put_FullScreenMode(LONG mode) override { return mode == OAFALSE ? S_OK : E_NOTIMPL; }
    STDMETHODIMP SetWindowForeground(LONG) override { return S_OK; }
    STDMETHODIMP NotifyOwnerMessage(OAHWND, LONG message, LONG_PTR wParam, LONG_PTR lParam) override {
        // Only what changes the look of the whole system concerns the video.
        if (message == WM_SYSCOLORCHANGE || message == WM_SETTINGCHANGE)
            PostMessage(m_window, static_cast<UINT>(message), static_cast<WPARAM>(wParam), lParam);
        return S_OK;
    }
    STDMETHODIMP SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override {
        return Place(&left, &top, &width, &height);
    }
    STDMETHODIMP GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override {
        RECT r{};
        if (!GetWindowRect(m_window, &r)) return E_FAIL;
        HWND parent = GetParent(m_window);
        // Turns the two corners of the screen rectangle into the parent's client coordinates,
        // which MoveWindow expects for a child. With the parent's client area at (100, 50), a
        // window at (110, 70) on the screen reads as left 10, top 20.
        if (parent) MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&r), 2);
        // Null outputs are skipped, which lets the single getters ask for one value.
        if (left) *left = r.left;
        if (top) *top = r.top;
        if (width) *width = r.right - r.left;
        if (height) *height = r.bottom - r.top;
        return S_OK;
    }
    // Minimum and maximum are the same: the frame's own size is the ideal one.
    STDMETHODIMP GetMinIdealImageSize(LONG* width, LONG* height) override {
        return NativeSize(width, height);
    }
    STDMETHODIMP GetMaxIdealImageSize(LONG* width, LONG* height) override {
        return NativeSize(width, height);
    }
    STDMETHODIMP GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) override {
        return GetWindowPosition(left, top, width, height);
    }
    STDMETHODIMP HideCursor(LONG) override { return S_OK; }
    STDMETHODIMP IsCursorHidden(LONG* hidden) override {
        if (!hidden) return E_POINTER;
        *hidden = OAFALSE;
        return S_OK;
    }

private:
    // Fills in the values not given from the current position, then moves the window once. On a
    // window at (10, 20) of 320 by 240, put_Width(640) becomes a move to (10, 20) with 640 by 240.
    // Negative sizes are refused, negative positions are not.
    HRESULT Place(const LONG* left, const LONG* top, const LONG* width, const LONG* height) {
        if ((width && *width < 0) || (height && *height < 0)) return E_INVALIDARG;
        LONG l, t, w, h;
        if (FAILED(GetWindowPosition(&l, &t, &w, &h))) return E_FAIL;
        return MoveWindow(m_window, left ? *left : l, top ? *top : t, width ? *width : w,
                          height ? *height : h, TRUE)
                   ? S_OK
                   : E_FAIL;
    }

    HRESULT NativeSize(LONG* width, LONG* height) {
        if (!width || !height) return E_POINTER;
        CAutoLock guard(&m_windowLock);
        if (m_format.biWidth == 0) return VFW_E_NOT_CONNECTED;
        *width = m_format.biWidth;
        *height = m_format.biHeight < 0 ? -m_format.biHeight : m_format.biHeight;
        return S_OK;
    }

    CCritSec m_windowLock; // guards m_format and m_autoShow
    BITMAPINFOHEADER m_format{};
    bool m_autoShow = true;
    // Shared with the map entry of the window, and so with its window procedure.
    std::shared_ptr<Surface> m_surface;
    HWND m_window = nullptr;
    // The starting size of the whole window, frame included, so the client area is smaller. Later
    // moves do not update these fields.
    int m_width = 320, m_height = 240;
};

// The initializer runs for its side effects during static initialization: it enters the class in
// the built-in table and names it as the default renderer for video.
const bool g_registered = [] {
    zt::com::RegisterBuiltinClass(CLSID_VideoRenderer, CreateRenderer<VideoRenderer>);
    RegisterDefaultRenderer(MEDIATYPE_Video, CLSID_VideoRenderer, L"Video Renderer");
    return true;
}();

} // namespace

} // namespace zt::dshow
