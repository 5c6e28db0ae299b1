// The default answers to messages.
#include "scrollbar.h"
#include "state.h"

#include "win/error.h"

#include <algorithm>
#include <cstring>

using namespace zt::user;

namespace {

// Passes a message up to the parent of a child window; 0 for others.
LRESULT ToParent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND parent = nullptr;
    {
        // The lock covers only the look-up, so the parent's procedure does not run with the state
        // lock held.
        std::lock_guard hold(State().lock);
        auto w = FindLocked(window);
        if (w && (w->style & WS_CHILD)) parent = w->parent;
    }
    // A parent that also leaves the message to DefWindowProc passes it on in turn, so it climbs
    // until a window answers it or one without WS_CHILD ends the chain.
    return parent ? SendMessage(parent, message, wParam, lParam) : 0;
}

} // namespace

// Cases that touch the window's fields do so under the state lock and let go of it before calling
// anything that sends messages. An unknown handle and a message without a case both give 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto w = Find(window);
    if (!w) return 0;
    switch (message) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // A value below 0x10000 is a resource number in place of a pointer, and reading it as a
        // string would fault.
        if (cs && cs->lpszName && reinterpret_cast<ULONG_PTR>(cs->lpszName) >= 0x10000) {
            std::lock_guard hold(State().lock);
            w->text = cs->lpszName;
        }
        return TRUE;
    }
    case WM_NCCALCSIZE: {
        // When wParam is TRUE, lParam points to NCCALCSIZE_PARAMS, whose first member is the new
        // window rectangle, so one cast serves both forms.
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r) return 0;
        RECT in;
        {
            std::lock_guard hold(State().lock);
            in = NonClientInsets(w->style, w->exStyle, w->menu != nullptr);
        }
        r->left += in.left;
        r->top += in.top;
        // Left and top must move first, as the clamp uses their new values. With 0..10 across and
        // insets of 8 on both sides, left becomes 8 and right max(8, 2) = 8: an empty client area,
        // not an inverted one.
        r->right = std::max(r->left, r->right - in.right);
        r->bottom = std::max(r->top, r->bottom - in.bottom);
        return 0;
    }
    case WM_SETTEXT: {
        bool captioned;
        {
            std::lock_guard hold(State().lock);
            w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
            w->frameDirty = true;
            // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Both must be set, or a window
            // with a plain border would count as captioned.
            captioned = (w->style & WS_CAPTION) == WS_CAPTION;
        }
        // The caption shows the text: the frame is painted again at the next paint pass.
        if (captioned) RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INTERNALPAINT);
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* out = reinterpret_cast<LPWSTR>(lParam);
        if (!out || wParam == 0) return 0;
        std::lock_guard hold(State().lock);
        // wParam counts the terminator too: "Hello" with room for 4 copies 3 characters, puts the
        // zero in out[3] and returns 3. The test for 0 above keeps the subtraction from wrapping
        // round.
        const size_t count = std::min<size_t>(w->text.size(), size_t(wParam) - 1);
        std::copy_n(w->text.begin(), count, out);
        out[count] = 0;
        return LRESULT(count);
    }
    case WM_SETICON: {
        // wParam indexes the icons and is unsigned, so this one test bounds it to ICON_SMALL (0)
        // and ICON_BIG (1).
        if (wParam > ICON_BIG) return 0;
        std::lock_guard hold(State().lock);
        const HICON old = w->icons[wParam];
        w->icons[wParam] = reinterpret_cast<HICON>(lParam);
        // The replaced icon goes back to the caller and is not destroyed here.
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
        if (wParam > ICON_BIG) return 0;
        std::lock_guard hold(State().lock);
        return reinterpret_cast<LRESULT>(w->icons[wParam]);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard hold(State().lock);
        return LRESULT(w->text.size());
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Nothing is drawn, but BeginPaint validates the update region; without it WM_PAINT would
        // keep coming.
        if (BeginPaint(window, &ps)) EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush;
        {
            std::lock_guard hold(State().lock);
            brush = w->cls ? w->cls->background : nullptr;
        }
        // Without a class brush the answer 0 says that the background was not erased.
        if (!brush) return 0;
        RECT client;
        GetClientRect(window, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        return 1;
    }
    case WM_WINDOWPOSCHANGED: {
        auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!wp) return 0;
        RECT client;
        POINT origin;
        DWORD style;
        {
            std::lock_guard hold(State().lock);
            // All three are copied before any call, because the WM_MOVE handler may move or resize
            // the window. WM_SIZE below still reports the size read here.
            client = ClientRectLocked(*w);
            origin = POINT{w->rect.left + w->client.left, w->rect.top + w->client.top};
            style = w->style;
        }
        if (!(wp->flags & SWP_NOMOVE)) CallProc(w, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
        // A new frame (a scroll bar shown or hidden) changes the client size as a new size does.
        if (!(wp->flags & kSwpNoClientSize)) {
            // Minimized is tested first, so a window with both style bits reports SIZE_MINIMIZED.
            const WPARAM kind = (style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                                : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                        : SIZE_RESTORED;
            CallProc(w, WM_SIZE, kind, MAKELPARAM(client.right, client.bottom));
        }
        return 0;
    }
    case WM_RBUTTONUP: {
        // The release of the right button asks the window for its context menu, at the screen
        // point of the release.
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(window, &p);
        // wParam names the window that was clicked and stays the same as the message climbs
        // through ToParent, so a parent can tell which child was meant.
        SendMessage(window, WM_CONTEXTMENU, WPARAM(window), MAKELPARAM(p.x, p.y));
        return 0;
    }
    // Key() in display.cpp sends F10 as WM_KEYDOWN, or as WM_SYSKEYDOWN while Alt is held without
    // Ctrl, so both share this test.
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Shift+F10 asks from the keyboard: no point, (-1, -1).
        if (wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0)
            SendMessage(window, WM_CONTEXTMENU, WPARAM(window), MAKELPARAM(-1, -1));
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        // So does the context-menu key, when it is released.
        if (wParam == VK_APPS) SendMessage(window, WM_CONTEXTMENU, WPARAM(window), MAKELPARAM(-1, -1));
        return 0;
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        // Unhandled, they go up to the parent.
        return ToParent(window, message, wParam, lParam);
    case WM_ACTIVATE:
        // The high word is set for a minimized window, which takes no focus. A focus already on
        // the window or inside it stays put.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
            HWND focus = GetFocus();
            if (!focus || (focus != window && !IsChild(window, focus))) {
                // The focus goes back where it was when the window was deactivated.
                HWND back;
                {
                    std::lock_guard hold(State().lock);
                    back = w->lastFocus;
                }
                // The remembered control may have been destroyed, moved elsewhere, hidden or
                // disabled since; the window itself then takes the focus.
                const bool usable =
                    back && IsChild(window, back) && IsWindowVisible(back) && IsWindowEnabled(back);
                SetFocus(usable ? back : window);
            }
        }
        return 0;
    case WM_NCPAINT:
        PaintNonClient(*w);
        return 0;
    case WM_NCACTIVATE: {
        std::lock_guard hold(State().lock);
        w->frameDirty = true;
        return TRUE;
    }
    case WM_MOUSEACTIVATE: {
        // The parent's answer wins when it is not 0, so it can refuse activation for its child. A
        // window that is no child gets MA_ACTIVATE.
        LRESULT r = ToParent(window, message, wParam, lParam);
        return r ? r : MA_ACTIVATE;
    }
    case WM_NCHITTEST: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT wr, client;
        GetWindowRect(window, &wr);
        ScreenToClient(window, &p);
        GetClientRect(window, &client);
        if (p.x >= 0 && p.y >= 0 && p.x < client.right && p.y < client.bottom) return HTCLIENT;
        std::lock_guard hold(State().lock);
        // The point is read from lParam again because p now holds client coordinates. Whatever is
        // neither client area nor scroll bar counts as HTBORDER.
        const int bar = ScrollBarHitLocked(*w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return bar != HTNOWHERE ? bar : HTBORDER;
    }
    case WM_NCMOUSEMOVE:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK:
        ScrollBarMouse(window, message, wParam, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command itself, so they are masked off: 0xF032
        // still matches SC_MAXIMIZE (0xF030).
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Going through WM_CLOSE lets the window's own procedure ask or refuse before anything
            // is destroyed.
            SendMessage(window, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(window, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(window, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(window, SW_RESTORE);
            break;
        }
        return 0;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        if (info) {
            info->ptMaxSize = POINT{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
            info->ptMaxPosition = POINT{0, 0};
            info->ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN)};
            info->ptMaxTrackSize = info->ptMaxSize;
        }
        return 0;
    }
    }
    return 0;
}

LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    return proc(window, message, wParam, lParam);
}
