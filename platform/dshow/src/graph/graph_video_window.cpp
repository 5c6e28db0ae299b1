// IVideoWindow of the graph: the window belongs to a video renderer in the graph, and the graph
// passes each call to the first filter that has one, so callers can lay out the window before
// they know which renderer the graph holds.
#include "graph_internal.h"

namespace zt::dshow {

// Looks through Filters() in order for the first filter that answers for IVideoWindow, and
// forwards every IVideoWindow method of the graph to it. No window pointer is kept between calls:
// each one searches again, so a change in the filter list takes effect at the next call, and two
// calls in a row can reach different windows. The ComPtr holds a reference while the forwarded
// call runs. Without such a filter the result is E_NOINTERFACE and out parameters stay unwritten;
// otherwise the renderer's own HRESULT goes back unchanged.
ComPtr<IVideoWindow> FilterGraph::VideoWindow() {
    for (auto& filter : Filters()) {
        ComPtr<IVideoWindow> window;
        // A filter counts only when the query succeeds and also gives a non-null pointer. The
        // pointer is declared inside the loop, so each filter is asked with an empty one.
        if (SUCCEEDED(filter->QueryInterface(IID_IVideoWindow, window.PutVoid())) && window) return window;
    }
    return nullptr;
}

// A caption set while no filter has a window is not stored for later: the caller sees
// E_NOINTERFACE and has to set it again once a renderer is in the graph.
HRESULT STDMETHODCALLTYPE FilterGraph::put_Caption(BSTR strCaption) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->put_Caption(strCaption) : E_NOINTERFACE;
}

// On success the string is a BSTR that the caller frees with SysFreeString, as COM has it for out
// parameters.
HRESULT STDMETHODCALLTYPE FilterGraph::get_Caption(BSTR* strCaption) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->get_Caption(strCaption) : E_NOINTERFACE;
}

// The style goes on unfiltered, so the renderer decides which bits it refuses. The Video Renderer
// of this library answers WS_HSCROLL with E_INVALIDARG, for example.
HRESULT STDMETHODCALLTYPE FilterGraph::put_WindowStyle(LONG WindowStyle) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->put_WindowStyle(WindowStyle) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_WindowStyle(LONG* WindowStyle) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->get_WindowStyle(WindowStyle) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::put_WindowStyleEx(LONG WindowStyleEx) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->put_WindowStyleEx(WindowStyleEx) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_WindowStyleEx(LONG* WindowStyleEx) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->get_WindowStyleEx(WindowStyleEx) : E_NOINTERFACE;
}

// The flag lives in the renderer, not in the graph, so a renderer that replaces this one starts
// with its own default.
HRESULT STDMETHODCALLTYPE FilterGraph::put_AutoShow(LONG AutoShow) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->put_AutoShow(AutoShow) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_AutoShow(LONG* AutoShow) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->get_AutoShow(AutoShow) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::put_WindowState(LONG WindowState) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->put_WindowState(WindowState) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_WindowState(LONG* WindowState) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->get_WindowState(WindowState) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::put_BackgroundPalette(LONG BackgroundPalette) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->put_BackgroundPalette(BackgroundPalette) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_BackgroundPalette(LONG* pBackgroundPalette) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->get_BackgroundPalette(pBackgroundPalette) : E_NOINTERFACE;
}

// The value is not converted here. OATRUE is -1, and the Video Renderer refuses a plain 1 with
// E_INVALIDARG.
HRESULT STDMETHODCALLTYPE FilterGraph::put_Visible(LONG Visible) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->put_Visible(Visible) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_Visible(LONG* pVisible) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->get_Visible(pVisible) : E_NOINTERFACE;
}

// The setters for left, top, width and height each make their own search and their own call.
// SetWindowPosition hands over all four values at once, which spares the window the places in
// between.
HRESULT STDMETHODCALLTYPE FilterGraph::put_Left(LONG Left) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->put_Left(Left) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_Left(LONG* pLeft) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->get_Left(pLeft) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::put_Width(LONG Width) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->put_Width(Width) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_Width(LONG* pWidth) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->get_Width(pWidth) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::put_Top(LONG Top) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->put_Top(Top) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_Top(LONG* pTop) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->get_Top(pTop) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::put_Height(LONG Height) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->put_Height(Height) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_Height(LONG* pHeight) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->get_Height(pHeight) : E_NOINTERFACE;
}

// The graph does not remember the owner, so a renderer that joins later does not inherit it; the
// caller has to set it again.
HRESULT STDMETHODCALLTYPE FilterGraph::put_Owner(OAHWND Owner) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->put_Owner(Owner) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_Owner(OAHWND* Owner) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->get_Owner(Owner) : E_NOINTERFACE;
}

// Zero is a valid value: the Video Renderer posts input only to a non-null drain, so zero ends the
// posting.
HRESULT STDMETHODCALLTYPE FilterGraph::put_MessageDrain(OAHWND Drain) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->put_MessageDrain(Drain) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_MessageDrain(OAHWND* Drain) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->get_MessageDrain(Drain) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_BorderColor(LONG* Color) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->get_BorderColor(Color) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::put_BorderColor(LONG Color) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->put_BorderColor(Color) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_FullScreenMode(LONG* FullScreenMode) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->get_FullScreenMode(FullScreenMode) : E_NOINTERFACE;
}

// An error from the renderer tells something else than E_NOINTERFACE does: E_NOTIMPL from the
// Video Renderer means that a window exists but has no full screen mode.
HRESULT STDMETHODCALLTYPE FilterGraph::put_FullScreenMode(LONG FullScreenMode) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->put_FullScreenMode(FullScreenMode) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::SetWindowForeground(LONG Focus) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->SetWindowForeground(Focus) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam,
                                                          LONG_PTR lParam) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->NotifyOwnerMessage(hwnd, uMsg, wParam, lParam) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->SetWindowPosition(Left, Top, Width, Height) : E_NOINTERFACE;
}

// The coordinates are the renderer's. For the Video Renderer they are relative to the client area
// of the window's parent if it has one, and to the screen otherwise.
HRESULT STDMETHODCALLTYPE FilterGraph::GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth,
                                                         LONG* pHeight) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->GetWindowPosition(pLeft, pTop, pWidth, pHeight) : E_NOINTERFACE;
}

// This can fail even with a window present: the Video Renderer returns VFW_E_NOT_CONNECTED until a
// media type has been set.
HRESULT STDMETHODCALLTYPE FilterGraph::GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->GetMinIdealImageSize(pWidth, pHeight) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->GetMaxIdealImageSize(pWidth, pHeight) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth,
                                                          LONG* pHeight) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->GetRestorePosition(pLeft, pTop, pWidth, pHeight) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::HideCursor(LONG HideCursor) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->HideCursor(HideCursor) : E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::IsCursorHidden(LONG* CursorHidden) {
    ComPtr<IVideoWindow> window = VideoWindow();
    return window ? window->IsCursorHidden(CursorHidden) : E_NOINTERFACE;
}

} // namespace zt::dshow
