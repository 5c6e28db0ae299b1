// CWnd's wrappers of the window system.
#include "afx/controls.h"
#include "afx/frame.h"
#include "afx/menu.h"
#include "afx/wnd.h"
#include "afx/winapp.h"

#include <user/responder.h>

#include <algorithm>
#include <cwchar>

#include <string>

// Wraps window-system calls as CWnd methods: many pass m_hWnd and their arguments straight through
// and hand back the system's result. Handles that come back are mostly turned into object pointers
// with FromHandle, while the frame searches use FromHandlePermanent because they need an object
// whose runtime class can be tested. Centring, style changes, text retrieval and the refresh of
// child controls add logic of their own. The modal loop is started and ended through the same
// window handle.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

// Goes depth first when deep is set: a child handles the message before its own descendants do,
// and its subtree is done before the next sibling. The window itself does not receive the message.
void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep) {
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        ::SendMessage(child, message, wParam, lParam);
        if (deep) {
            CWnd* wnd = CWnd::FromHandle(child);
            if (wnd != nullptr) wnd->SendMessageToDescendants(message, wParam, lParam, TRUE);
        }
    }
}

CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}
CWnd* CWnd::SetParent(CWnd* newParent) {
    return FromHandle(::SetParent(m_hWnd, newParent ? newParent->m_hWnd : nullptr));
}
CWnd* CWnd::GetOwner() const {
    return FromHandle(::GetWindow(m_hWnd, GW_OWNER));
}
CWnd* CWnd::GetWindow(UINT relation) const {
    return FromHandle(::GetWindow(m_hWnd, relation));
}

CWnd* CWnd::GetTopLevelParent() const {
    HWND top = m_hWnd;
    for (HWND p = ::GetParent(top); p != nullptr; p = ::GetParent(p))
        top = p;
    return FromHandle(top);
}

CFrameWnd* CWnd::GetParentFrame() const {
    // Starting at the parent means a frame does not find itself here, which GetTopLevelFrame
    // relies on to climb outward. Windows without a permanent object are stepped over and the
    // search goes on above them.
    for (HWND p = ::GetParent(m_hWnd); p != nullptr; p = ::GetParent(p)) {
        CWnd* wnd = FromHandlePermanent(p);
        if (wnd != nullptr && wnd->IsKindOf(RUNTIME_CLASS(CFrameWnd))) return static_cast<CFrameWnd*>(wnd);
    }
    return nullptr;
}

// Climbs from frame to enclosing frame until there is none. For a view in a child frame inside a
// main frame, frame is first the child frame, then the main frame, which is returned. With no
// frame in the chain the result is null.
CFrameWnd* CWnd::GetTopLevelFrame() const {
    CFrameWnd* frame = IsKindOf(RUNTIME_CLASS(CFrameWnd))
                           ? const_cast<CFrameWnd*>(static_cast<const CFrameWnd*>(this))
                           : GetParentFrame();
    while (frame != nullptr) {
        CFrameWnd* outer = frame->GetParentFrame();
        if (outer == nullptr) break;
        frame = outer;
    }
    return frame;
}

CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}
void CWnd::GetDlgItem(int id, HWND* window) const {
    *window = ::GetDlgItem(m_hWnd, id);
}
int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}
BOOL CWnd::IsChild(const CWnd* window) const {
    return window != nullptr && ::IsChild(m_hWnd, window->m_hWnd);
}
BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}
BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}
BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}
BOOL CWnd::IsZoomed() const {
    return ::IsZoomed(m_hWnd);
}
BOOL CWnd::ShowWindow(int command) {
    return ::ShowWindow(m_hWnd, command);
}
BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void CWnd::MoveWindow(LPCRECT r, BOOL repaint) {
    MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
}
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int width, int height, UINT flags) {
    // A null insertAfter reaches the system as a null handle, which is HWND_TOP: the window goes
    // to the top of the z-order unless flags contain SWP_NOZORDER.
    HWND after = insertAfter != nullptr ? insertAfter->m_hWnd : nullptr;
    return ::SetWindowPos(m_hWnd, after, x, y, width, height, flags);
}
void CWnd::GetClientRect(LPRECT rect) const {
    ::GetClientRect(m_hWnd, rect);
}
void CWnd::GetWindowRect(LPRECT rect) const {
    ::GetWindowRect(m_hWnd, rect);
}
void CWnd::ClientToScreen(LPPOINT point) const {
    ::ClientToScreen(m_hWnd, point);
}
// A RECT stores left, top, right, bottom in that order, so the addresses of left and right can
// each be read as a POINT. The rectangle is converted in place, corner by corner.
void CWnd::ClientToScreen(LPRECT rect) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}
void CWnd::ScreenToClient(LPPOINT point) const {
    ::ScreenToClient(m_hWnd, point);
}
void CWnd::ScreenToClient(LPRECT rect) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}
void CWnd::MapWindowPoints(CWnd* to, LPRECT rect) const {
    ::MapWindowPoints(m_hWnd, to != nullptr ? to->m_hWnd : nullptr, reinterpret_cast<LPPOINT>(rect), 2);
}
BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* p) const {
    return ::GetWindowPlacement(m_hWnd, p);
}
BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* p) {
    return ::SetWindowPlacement(m_hWnd, p);
}
void CWnd::BringWindowToTop() {
    ::BringWindowToTop(m_hWnd);
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
    CRect area;
    HWND around = alternateOwner != nullptr ? alternateOwner->m_hWnd : ::GetParent(m_hWnd);
    if (around == nullptr) around = ::GetWindow(m_hWnd, GW_OWNER);
    if (around != nullptr)
        ::GetWindowRect(around, &area);
    else
        area = CRect(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    CRect mine;
    GetWindowRect(&mine);
    // Both rectangles are in screen coordinates here. With an area from 100 to 500 and a window
    // 200 wide, x is 100 + (400 - 200) / 2 = 200.
    CPoint pos(area.left + (area.Width() - mine.Width()) / 2, area.top + (area.Height() - mine.Height()) / 2);
    // A child is positioned relative to its parent's client area, so the screen position has to be
    // converted before SetWindowPos gets it.
    if ((GetStyle() & WS_CHILD) != 0) {
        ::ScreenToClient(::GetParent(m_hWnd), &pos);
    } else {
        // A window centred on a small or edge-side owner stays whole on the screen, its title
        // bar first.
        CRect work;
        if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
            work = CRect(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
        // The lower bound is applied last so that it wins when the window does not fit. With a
        // work area from 0 to 1000 and a window 1200 wide, min gives at most -200 and max brings
        // it back to 0, so the right side overhangs instead of the left.
        pos.x = std::max(work.left, std::min(pos.x, work.right - mine.Width()));
        pos.y = std::max(work.top, std::min(pos.y, work.bottom - mine.Height()));
    }
    ::SetWindowPos(m_hWnd, nullptr, pos.x, pos.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(m_hWnd, nullptr, erase);
}
void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) {
    ::InvalidateRect(m_hWnd, rect, erase);
}
void CWnd::ValidateRect(LPCRECT rect) {
    ::ValidateRect(m_hWnd, rect);
}
void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}
BOOL CWnd::RedrawWindow(LPCRECT rect, CRgn* region, UINT flags) {
    return ::RedrawWindow(m_hWnd, rect, region != nullptr ? static_cast<HRGN>(region->m_hObject) : nullptr,
                          flags);
}
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    return ::SetTimer(m_hWnd, id, elapseMs, proc);
}
BOOL CWnd::KillTimer(UINT_PTR id) {
    return ::KillTimer(m_hWnd, id);
}
void CWnd::SetWindowText(LPCTSTR text) {
    ::SetWindowTextW(m_hWnd, text);
}
int CWnd::GetWindowText(LPTSTR text, int size) const {
    return ::GetWindowTextW(m_hWnd, text, size);
}
void CWnd::GetWindowText(CString& text) const {
    const int length = ::GetWindowTextLengthW(m_hWnd);
    // One element more than the reported length leaves room for the terminator: a length of 4
    // gives a buffer of 5, and a length of 0 still gives 1.
    std::wstring buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
    ::GetWindowTextW(m_hWnd, buffer.data(), static_cast<int>(buffer.size()));
    text = buffer.c_str();
}
int CWnd::GetWindowTextLength() const {
    return ::GetWindowTextLengthW(m_hWnd);
}

void CWnd::SetDlgItemText(int id, LPCTSTR text) {
    ::SetWindowTextW(::GetDlgItem(m_hWnd, id), text);
}
int CWnd::GetDlgItemText(int id, CString& text) const {
    // Emptied first, so a missing control leaves an empty string together with the 0 result.
    text.Empty();
    CWnd* item = GetDlgItem(id);
    if (item == nullptr) return 0;
    item->GetWindowText(text);
    return text.GetLength();
}
int CWnd::GetDlgItemText(int id, LPTSTR text, int size) const {
    return ::GetWindowTextW(::GetDlgItem(m_hWnd, id), text, size);
}

CWnd* CWnd::SetFocus() {
    return FromHandle(::SetFocus(m_hWnd));
}
CWnd* PASCAL CWnd::GetFocus() {
    return FromHandle(::GetFocus());
}
CWnd* CWnd::SetCapture() {
    return FromHandle(::SetCapture(m_hWnd));
}
CWnd* PASCAL CWnd::GetCapture() {
    return FromHandle(::GetCapture());
}
CWnd* CWnd::SetActiveWindow() {
    return FromHandle(::SetActiveWindow(m_hWnd));
}
CWnd* PASCAL CWnd::GetActiveWindow() {
    return FromHandle(::GetActiveWindow());
}
BOOL CWnd::SetForegroundWindow() {
    return ::SetForegroundWindow(m_hWnd);
}
CWnd* PASCAL CWnd::GetDesktopWindow() {
    return FromHandle(::GetDesktopWindow());
}
DWORD CWnd::GetStyle() const {
    return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE));
}
DWORD CWnd::GetExStyle() const {
    return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE));
}

namespace {
// Clears the remove bits, then sets the add bits, so a bit named in both ends up set: style 0x5,
// remove 0x1 and add 0x9 give 0xD. FALSE means the style was already as asked and the window was
// left untouched.
BOOL Modify(HWND window, int index, DWORD remove, DWORD add, UINT flags) {
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(window, index));
    const DWORD changed = (style & ~remove) | add;
    if (changed == style) return FALSE;
    ::SetWindowLongW(window, index, static_cast<LONG>(changed));
    // This call does not move, resize, restack or activate the window. It delivers the caller's
    // flags, such as SWP_FRAMECHANGED, which makes the system recalculate the frame after a style
    // change.
    if (flags != 0)
        ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}
} // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    return Modify(m_hWnd, GWL_STYLE, remove, add, flags);
}
CDC* CWnd::GetDC() {
    return CDC::FromHandle(::GetDC(m_hWnd));
}
CDC* CWnd::GetWindowDC() {
    return CDC::FromHandle(::GetWindowDC(m_hWnd));
}
int CWnd::ReleaseDC(CDC* dc) {
    return dc != nullptr ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0;
}
CMenu* CWnd::GetMenu() const {
    return CMenu::FromHandle(::GetMenu(m_hWnd));
}
BOOL CWnd::SetMenu(CMenu* menu) {
    return ::SetMenu(m_hWnd, menu != nullptr ? menu->m_hMenu : nullptr);
}
void CWnd::DrawMenuBar() {
    ::DrawMenuBar(m_hWnd);
}
// A null font is sent on as a null handle, which asks the control to use its default font. The
// control does not take ownership, so the font must outlive its use there.
void CWnd::SetFont(CFont* font, BOOL redraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font != nullptr ? font->m_hObject : nullptr), redraw);
}
CFont* CWnd::GetFont() const {
    return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0)));
}
HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? 1 : 0, reinterpret_cast<LPARAM>(icon)));
}
int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
    return ::MessageBoxW(m_hWnd, text, caption != nullptr ? caption : AfxGetAppName(), type);
}
int CWnd::GetScrollPos(int bar) const {
    return ::GetScrollPos(m_hWnd, bar);
}
int CWnd::SetScrollPos(int bar, int pos, BOOL redraw) {
    return ::SetScrollPos(m_hWnd, bar, pos, redraw);
}
BOOL CWnd::SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw) {
    return ::SetScrollRange(m_hWnd, bar, minPos, maxPos, redraw);
}
void CWnd::GetScrollRange(int bar, LPINT minPos, LPINT maxPos) const {
    ::GetScrollRange(m_hWnd, bar, minPos, maxPos);
}
// The system call returns the scroll position, not a success flag, so its result is dropped; a
// position of 0 would otherwise read as failure.
BOOL CWnd::SetScrollInfo(int bar, LPSCROLLINFO info, BOOL redraw) {
    ::SetScrollInfo(m_hWnd, bar, info, redraw);
    return TRUE;
}
BOOL CWnd::GetScrollInfo(int bar, LPSCROLLINFO info, UINT mask) {
    info->cbSize = sizeof(SCROLLINFO);
    info->fMask = mask;
    return ::GetScrollInfo(m_hWnd, bar, info);
}
void CWnd::ShowScrollBar(UINT bar, BOOL show) {
    ::ShowScrollBar(m_hWnd, static_cast<int>(bar), show);
}

// One CCmdUI is reused for the direct children, so m_pOther and m_nID must be set again before
// each DoUpdate. Grandchildren are not visited.
void CWnd::UpdateDialogControls(CCmdTarget* target, BOOL disableIfNoHandler) {
    CCmdUI state;
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        state.m_pOther = FromHandle(child);
        state.m_nID = static_cast<UINT>(::GetDlgCtrlID(child));
        // Only buttons without a handler are disabled: a grid, an edit or a check box that
        // manages itself keeps taking input whatever its id happens to be.
        BOOL disable = disableIfNoHandler;
        if (disable) {
            // The button type is a number in the low style bits, not a set of flags, so it is
            // masked out and compared for equality. Other window classes use those bits
            // differently, which is why the DLGC_BUTTON answer is required as well.
            const UINT kind = static_cast<UINT>(::GetWindowLongW(child, GWL_STYLE)) & BS_TYPEMASK;
            disable = (::SendMessage(child, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) != 0 &&
                      kind != BS_AUTOCHECKBOX && kind != BS_AUTO3STATE && kind != BS_GROUPBOX &&
                      kind != BS_AUTORADIOBUTTON;
        }
        state.DoUpdate(target, disable);
    }
}

BOOL CWnd::ContinueModal() {
    return TRUE;
}
void CWnd::EndModalLoop(int result) {
    zt::user::EndModalLoop(m_hWnd, result);
}
int CWnd::RunModalLoop(DWORD) {
    // The callback captures this, so the object must stay alive until the loop returns.
    return zt::user::RunModalLoop(m_hWnd, [this] { return ContinueModal() != FALSE; });
}
