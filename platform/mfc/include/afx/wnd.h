// CWnd: a C++ object attached to a window of the window system. Windows made through CWnd
// (and windows attached to one) get their messages through the object's message map; what
// the map does not handle goes to the window's original procedure or DefWindowProc.
//
// Thread rule: a CWnd is used on the thread that owns its window. The object stays alive
// while its own handler runs; a window whose PostNcDestroy deletes the object is not
// touched after WM_NCDESTROY.
#pragma once

#include "afx/cmdtarget.h"
#include "afx/gdi.h"

#include <user/winuser.h>

// Forward declarations are enough here because the class uses these types only through pointers.
// Code that expands ON_WM_INITMENUPOPUP needs the full CMenu, since that macro calls
// CMenu::FromHandle.
class CMenu;
class CScrollBar;
class CFrameWnd;
class CCreateContext;

#ifndef WM_DISPLAYCHANGE
// This and the guarded numbers below apply only when the window system's header has not defined
// the name, so that include has to stay above them.
#define WM_DISPLAYCHANGE 0x007E
#endif
#ifndef WM_SIZING
#define WM_SIZING 0x0214
#endif
#ifndef WM_MOVING
#define WM_MOVING 0x0216
#endif
#ifndef WM_POWERBROADCAST
#define WM_POWERBROADCAST 0x0218
#endif
#ifndef WM_DEVICECHANGE
#define WM_DEVICECHANGE 0x0219
#endif

// The designed platform's first registered message number.
#define ZT_FIRST_REGISTERED_MESSAGE 0xC000u

class CWnd : public CCmdTarget {
    DECLARE_DYNCREATE(CWnd)
public:
    // DECLARE_DYNCREATE creates objects from their run-time class and needs a constructor without
    // arguments. The object starts with no window, and m_hWnd stays null until one is created or
    // attached.
    CWnd();
    // Destroys a window still attached (without calling PostNcDestroy's delete).
    ~CWnd() override;

    // Null means that no window is attached. The conversion, GetSafeHwnd and operator== all read
    // this one field.
    HWND m_hWnd = nullptr;
    // Positions for SetWindowPos.
    static const CWnd wndTop, wndBottom, wndTopMost, wndNoTopMost;
    operator HWND() const { return m_hWnd; }
    // Gives null for an object without a window. The member is read without testing the object
    // pointer, so the caller needs a real object.
    HWND GetSafeHwnd() const { return m_hWnd; }
    // Compares windows, not objects: a permanent and a temporary object of the same window are
    // equal, and so are two objects that have no window.
    bool operator==(const CWnd& other) const { return m_hWnd == other.m_hWnd; }

    // The object of a window: its permanent object, else a temporary one that lives until the
    // thread's next idle time. NULL for NULL.
    static CWnd* PASCAL FromHandle(HWND window);
    // Unlike FromHandle this makes no temporary object, so NULL also means that the window has no
    // permanent object.
    static CWnd* PASCAL FromHandlePermanent(HWND window);
    BOOL Attach(HWND window);
    // Gives up the window without destroying it. Because the destructor destroys a window that is
    // still attached, an object that only borrowed its window must call this before it goes away.
    HWND Detach();
    // Takes over the window's messages (its procedure becomes the framework's).
    BOOL SubclassWindow(HWND window);
    // The counterpart of SubclassWindow: it gives the window its own procedure back and detaches
    // the object.
    HWND UnsubclassWindow();

    virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                        UINT id, CCreateContext* context = nullptr);
    // idOrMenu follows the window system's rule: for a child window it carries the child's id, for
    // other windows a menu handle.
    virtual BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y,
                          int width, int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
    // Takes edges where the other overload takes a size: a rect of left 10, top 20, right 110,
    // bottom 70 is x 10, y 20, width 100, height 50.
    virtual BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                          CWnd* parent, UINT id, LPVOID param = nullptr);
    // WM_DESTROY and WM_NCDESTROY are handled before this returns. If the class deletes itself in
    // PostNcDestroy, the object is already gone by then and the caller must not use it.
    virtual BOOL DestroyWindow();

    // The message path: WindowProc -> OnWndMsg (message map, OnCommand, OnNotify) ->
    // DefWindowProc for what no handler took.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // TRUE means a handler took the message and its answer is in *result; FALSE lets WindowProc go
    // on to DefWindowProc.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // An override that handles only some messages has to pass the others on to the base, or the
    // window loses its standard behaviour for them.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default handling of the message being handled now.
    LRESULT Default();
    // The low word of wParam is the command or control id and the high word the notification code;
    // lParam is the control's window, or 0 for a menu or accelerator. TRUE means handled.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // lParam points to an NMHDR, usually the head of a larger structure chosen by its code, so
    // check the code before casting. The answer to the control goes through *result.
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Runs before the window exists, so m_hWnd cannot be used yet. Changes to cs shape the window
    // being made, and FALSE stops the creation.
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    // The thread's loop calls this before dispatching. TRUE means the message is used up and is
    // not dispatched.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Runs after the window is gone (WM_NCDESTROY); windows that own themselves delete here.
    virtual void PostNcDestroy() {}
    virtual BOOL ContinueModal();
    // Ends the loop by changing the state that ContinueModal reports; RunModalLoop then returns
    // this result. The call itself returns to its caller first, so code after it still runs.
    virtual void EndModalLoop(int result);
    virtual int RunModalLoop(DWORD flags = 0);

    // Wrappers of the window system.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // Returns before the message is handled, so data that wParam or lParam points to must live
    // until then; a local variable of the caller will not do.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE);
    // The object may be a temporary one, as with FromHandle. Keep the HWND rather than the pointer
    // if it is needed beyond the current message.
    CWnd* GetParent() const;
    CWnd* SetParent(CWnd* newParent);
    CWnd* GetOwner() const;
    CWnd* GetTopLevelParent() const;
    CFrameWnd* GetParentFrame() const;
    CFrameWnd* GetTopLevelFrame() const;
    CWnd* GetWindow(UINT relation) const;
    CWnd* GetDlgItem(int id) const;
    // Gives the bare handle, for callers that need no CWnd object for the control.
    void GetDlgItem(int id, HWND* window) const;
    int GetDlgCtrlID() const;
    BOOL IsChild(const CWnd* window) const;
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    BOOL ShowWindow(int command);
    BOOL EnableWindow(BOOL enable = TRUE);
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    // insertAfter is a window to be placed behind or one of the four wnd... positions above;
    // SWP_NOZORDER in flags makes it irrelevant.
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int width, int height, UINT flags);
    void GetClientRect(LPRECT rect) const;
    void GetWindowRect(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    void ClientToScreen(LPRECT rect) const;
    void ScreenToClient(LPPOINT point) const;
    void ScreenToClient(LPRECT rect) const;
    void MapWindowPoints(CWnd* to, LPRECT rect) const;
    BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const;
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* placement);
    void BringWindowToTop();
    void CenterWindow(CWnd* alternateOwner = nullptr);
    // Only marks the area as needing paint. WM_PAINT comes later through the queue, or at once if
    // UpdateWindow follows.
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    void ValidateRect(LPCRECT rect);
    void UpdateWindow();
    // With the default flags the repaint happens inside this call, unlike Invalidate.
    BOOL RedrawWindow(LPCRECT rect = nullptr, CRgn* region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    // With a null proc the ticks arrive as WM_TIMER and reach OnTimer. Using an id that is already
    // running on this window replaces that timer.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc);
    BOOL KillTimer(UINT_PTR id);
    void SetWindowText(LPCTSTR text);
    // size counts the terminating null, so "hello" needs room for 6 characters; a longer text is
    // cut to fit.
    int GetWindowText(LPTSTR text, int size) const;
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;
    void SetDlgItemText(int id, LPCTSTR text);
    int GetDlgItemText(int id, CString& text) const;
    int GetDlgItemText(int id, LPTSTR text, int size) const;
    CWnd* SetFocus();
    static CWnd* PASCAL GetFocus();
    CWnd* SetCapture();
    static CWnd* PASCAL GetCapture();
    CWnd* SetActiveWindow();
    static CWnd* PASCAL GetActiveWindow();
    BOOL SetForegroundWindow();
    static CWnd* PASCAL GetDesktopWindow();
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    // Clears the remove bits, then sets the add bits: style 0x5 with remove 0x4 and add 0x2
    // becomes 0x3. Nonzero flags are passed on to SetWindowPos, which a frame change needs to
    // become visible.
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    CDC* GetDC();
    CDC* GetWindowDC();
    // Each DC from GetDC or GetWindowDC has to come back through this call once drawing is done.
    int ReleaseDC(CDC* dc);
    CMenu* GetMenu() const;
    BOOL SetMenu(CMenu* menu);
    void DrawMenuBar();
    // The window uses the font without owning it, so the CFont must outlive its use by the window.
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;
    HICON SetIcon(HICON icon, BOOL big);
    int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK);
    int GetScrollPos(int bar) const;
    int SetScrollPos(int bar, int pos, BOOL redraw = TRUE);
    BOOL SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw = TRUE);
    void GetScrollRange(int bar, LPINT minPos, LPINT maxPos) const;
    BOOL SetScrollInfo(int bar, LPSCROLLINFO info, BOOL redraw = TRUE);
    BOOL GetScrollInfo(int bar, LPSCROLLINFO info, UINT mask = SIF_ALL);
    void ShowScrollBar(UINT bar, BOOL show = TRUE);
    void UpdateDialogControls(CCmdTarget* target, BOOL disableIfNoHandler);

    // Message handlers whose default is the window system's handling.
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    // The window and its children still exist here, so this is the place to stop timers and read
    // controls.
    afx_msg void OnDestroy();
    // Detaches the object from the window and calls PostNcDestroy.
    afx_msg void OnNcDestroy();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnSizing(UINT side, LPRECT rect);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnMoving(UINT side, LPRECT rect);
    // ON_WM_PAINT reports the message as handled, so a replacement must validate the area itself,
    // normally through a paint DC. Otherwise the area stays invalid and WM_PAINT keeps coming.
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnClose();
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
    afx_msg int OnMouseActivate(CWnd* desktopWnd, UINT hitTest, UINT message);
    afx_msg void OnActivateApp(BOOL active, DWORD threadId);
    afx_msg void OnSetFocus(CWnd* oldWnd);
    afx_msg void OnKillFocus(CWnd* newWnd);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
    afx_msg void OnSettingChange(UINT flags, LPCTSTR section);
    afx_msg void OnDisplayChange(UINT bitsPerPixel, int cx, int cy);
    afx_msg BOOL OnDeviceChange(UINT event, DWORD_PTR data);
    afx_msg UINT OnPowerBroadcast(UINT event, LPARAM data);
    afx_msg void OnContextMenu(CWnd* wnd, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnMButtonDblClk(UINT flags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
    afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
    // bar is NULL when the window's own scroll bar moved. pos is meaningful only for the thumb
    // codes.
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    // Runs the command-state pass over the popup's items (see CCmdUI).
    afx_msg void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);

protected:
    // Wraps a marker value rather than a real window, so such an object serves only as an
    // insertAfter argument.
    explicit CWnd(HWND special);  // the SetWindowPos positions
    // Null unless the window was subclassed. Messages that no handler took go here when it is set,
    // so it must stay valid as long as the subclassing lasts.
    WNDPROC m_pfnSuper = nullptr; // the window's own procedure when subclassed
    DECLARE_MESSAGE_MAP()

private:
    friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend struct WndInternals;
};

// The window procedure of every window the framework made or subclassed.
LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A window class with the framework's procedure and these properties; the name stays valid.
LPCTSTR AFXAPI AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                   HICON icon = nullptr);

class CScrollBar : public CWnd {
    DECLARE_DYNAMIC(CScrollBar)
};

namespace zt::mfc {
// The control that scrolled, as the scroll handlers receive it: any control (a slider too),
// so handlers compare it with their own controls and use it only as a CWnd.
inline CScrollBar* AsScrollBar(CWnd* control) {
    // The cast keeps the address, and null stays null, but it checks nothing: the object behind
    // the pointer may be of another control class.
    return reinterpret_cast<CScrollBar*>(control);
}
} // namespace zt::mfc

// Message-map entries of window messages, with their designed handler signatures.
#define ZT_ON_WM(msg, body) {static_cast<UINT>(msg), 0, 0, 0, ZT_MSG_THUNK(body)},
// In these entries t is the handling object and m the message. OnCreate's return value becomes the
// result, where -1 makes the creation fail. Returning TRUE ends the search, so default handling
// runs only if the handler asks for it.
#define ON_WM_CREATE()                                                                                       \
    ZT_ON_WM(WM_CREATE, m.result = t->OnCreate(reinterpret_cast<LPCREATESTRUCT>(m.lParam)); return TRUE)
#define ON_WM_DESTROY() ZT_ON_WM(WM_DESTROY, t->OnDestroy(); return TRUE)
// A class that handles this message itself must still call CWnd::OnNcDestroy, or the object stays
// attached to a dead handle and PostNcDestroy never runs.
#define ON_WM_NCDESTROY() ZT_ON_WM(WM_NCDESTROY, t->OnNcDestroy(); return TRUE)
// The client size is packed in lParam: 0x01E00280 gives cx 0x280 = 640 and cy 0x1E0 = 480.
#define ON_WM_SIZE()                                                                                         \
    ZT_ON_WM(WM_SIZE, t->OnSize(static_cast<UINT>(m.wParam), LOWORD(m.lParam), HIWORD(m.lParam)); return TRUE)
// The handler changes the rectangle in place, and the TRUE result tells the window system that the
// message was processed.
#define ON_WM_SIZING()                                                                                       \
    ZT_ON_WM(WM_SIZING, t->OnSizing(static_cast<UINT>(m.wParam), reinterpret_cast<LPRECT>(m.lParam));        \
             m.result = TRUE; return TRUE)
// Positions are signed, unlike sizes. A window 10 pixels left of the origin sends 0xFFF6, which
// GET_X_LPARAM reads as -10 where LOWORD would give 65526.
#define ON_WM_MOVE() ZT_ON_WM(WM_MOVE, t->OnMove(GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)); return TRUE)
#define ON_WM_MOVING()                                                                                       \
    ZT_ON_WM(WM_MOVING, t->OnMoving(static_cast<UINT>(m.wParam), reinterpret_cast<LPRECT>(m.lParam));        \
             m.result = TRUE; return TRUE)
#define ON_WM_PAINT() ZT_ON_WM(WM_PAINT, t->OnPaint(); return TRUE)
// A nonzero result says the background is done; zero leaves the erase pending for the paint that
// follows.
#define ON_WM_ERASEBKGND()                                                                                   \
    ZT_ON_WM(WM_ERASEBKGND, m.result = t->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(m.wParam)));    \
             return TRUE)
#define ON_WM_TIMER() ZT_ON_WM(WM_TIMER, t->OnTimer(static_cast<UINT_PTR>(m.wParam)); return TRUE)
#define ON_WM_CLOSE() ZT_ON_WM(WM_CLOSE, t->OnClose(); return TRUE)
#define ON_WM_SHOWWINDOW()                                                                                   \
    ZT_ON_WM(WM_SHOWWINDOW, t->OnShowWindow(static_cast<BOOL>(m.wParam), static_cast<UINT>(m.lParam));       \
             return TRUE)
// The state is in the low word and the minimized flag in the high word. The other window may be
// NULL, for instance when it belongs to another thread.
#define ON_WM_ACTIVATE()                                                                                     \
    ZT_ON_WM(WM_ACTIVATE,                                                                                    \
             t->OnActivate(LOWORD(m.wParam), CWnd::FromHandle(reinterpret_cast<HWND>(m.lParam)),             \
                           HIWORD(m.wParam) != 0);                                                           \
             return TRUE)
#define ON_WM_ACTIVATEAPP()                                                                                  \
    ZT_ON_WM(WM_ACTIVATEAPP, t->OnActivateApp(static_cast<BOOL>(m.wParam), static_cast<DWORD>(m.lParam));    \
             return TRUE)
#define ON_WM_MOUSEACTIVATE()                                                                                \
    ZT_ON_WM(WM_MOUSEACTIVATE,                                                                               \
             m.result = t->OnMouseActivate(CWnd::FromHandle(reinterpret_cast<HWND>(m.wParam)),               \
                                           LOWORD(m.lParam), HIWORD(m.lParam));                              \
             return TRUE)
// The window losing the focus may be NULL, so handlers test it before use; the same holds for the
// one gaining it in WM_KILLFOCUS.
#define ON_WM_SETFOCUS()                                                                                     \
    ZT_ON_WM(WM_SETFOCUS, t->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(m.wParam))); return TRUE)
#define ON_WM_KILLFOCUS()                                                                                    \
    ZT_ON_WM(WM_KILLFOCUS, t->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(m.wParam))); return TRUE)
// The structure arrives filled with defaults, and the window system reads it back, so the handler
// only writes the limits it wants to change.
#define ON_WM_GETMINMAXINFO()                                                                                \
    ZT_ON_WM(WM_GETMINMAXINFO, t->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(m.lParam)); return TRUE)
// section can be NULL and is valid only while the message is being handled.
#define ON_WM_SETTINGCHANGE()                                                                                \
    ZT_ON_WM(WM_SETTINGCHANGE,                                                                               \
             t->OnSettingChange(static_cast<UINT>(m.wParam), reinterpret_cast<LPCTSTR>(m.lParam));           \
             return TRUE)
#define ON_WM_DISPLAYCHANGE()                                                                                \
    ZT_ON_WM(WM_DISPLAYCHANGE,                                                                               \
             t->OnDisplayChange(static_cast<UINT>(m.wParam), LOWORD(m.lParam), HIWORD(m.lParam));            \
             return TRUE)
#define ON_WM_DEVICECHANGE()                                                                                 \
    ZT_ON_WM(WM_DEVICECHANGE,                                                                                \
             m.result = t->OnDeviceChange(static_cast<UINT>(m.wParam), static_cast<DWORD_PTR>(m.lParam));    \
             return TRUE)
#define ON_WM_POWERBROADCAST()                                                                               \
    ZT_ON_WM(WM_POWERBROADCAST, m.result = t->OnPowerBroadcast(static_cast<UINT>(m.wParam), m.lParam);       \
             return TRUE)
// The point is in screen coordinates. A menu asked for by keyboard sends lParam -1, which arrives
// as the point (-1, -1), so the handler must choose a place itself.
#define ON_WM_CONTEXTMENU()                                                                                  \
    ZT_ON_WM(WM_CONTEXTMENU, t->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(m.wParam)),            \
                                              CPoint(GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)));       \
             return TRUE)
// Shared by the button and move messages. The point is in client coordinates and read as signed,
// because with the mouse captured it can lie left of or above the client area.
#define ZT_ON_MOUSE(msg, fn)                                                                                 \
    ZT_ON_WM(msg,                                                                                            \
             t->fn(static_cast<UINT>(m.wParam), CPoint(GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)));     \
             return TRUE)
#define ON_WM_MOUSEMOVE() ZT_ON_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() ZT_ON_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() ZT_ON_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() ZT_ON_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() ZT_ON_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() ZT_ON_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MBUTTONDBLCLK() ZT_ON_MOUSE(WM_MBUTTONDBLCLK, OnMButtonDblClk)
// Here the point is in screen coordinates, unlike the other mouse messages. The cast to short
// keeps the direction: a high word of 0xFF88 becomes -120, one notch toward the user.
#define ON_WM_MOUSEWHEEL()                                                                                   \
    ZT_ON_WM(WM_MOUSEWHEEL,                                                                                  \
             m.result = t->OnMouseWheel(LOWORD(m.wParam), static_cast<short>(HIWORD(m.wParam)),              \
                                        CPoint(GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)));             \
             return TRUE)
// Splits lParam into the repeat count and the key flags: 0x40000003 gives repeat 3 and flags
// 0x4000, the bit for a key that was already down.
#define ZT_ON_KEY(msg, fn)                                                                                   \
    ZT_ON_WM(msg, t->fn(static_cast<UINT>(m.wParam), LOWORD(m.lParam), HIWORD(m.lParam)); return TRUE)
#define ON_WM_KEYDOWN() ZT_ON_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() ZT_ON_KEY(WM_KEYUP, OnKeyUp)
// The first argument is a character code here, not a virtual key as in the two entries above.
#define ON_WM_CHAR() ZT_ON_KEY(WM_CHAR, OnChar)
// lParam is 0 for the window's own scroll bars, so FromHandle yields NULL. The position has only
// 16 bits: 70000 would arrive as 4464, so longer ranges need GetScrollInfo.
#define ZT_ON_SCROLL(msg, fn)                                                                                \
    ZT_ON_WM(msg, t->fn(LOWORD(m.wParam), HIWORD(m.wParam),                                                  \
                        ::zt::mfc::AsScrollBar(CWnd::FromHandle(reinterpret_cast<HWND>(m.lParam))));         \
             return TRUE)
#define ON_WM_HSCROLL() ZT_ON_SCROLL(WM_HSCROLL, OnHScroll)
#define ON_WM_VSCROLL() ZT_ON_SCROLL(WM_VSCROLL, OnVScroll)
// The low word of lParam is the popup's position in its parent menu; a nonzero high word marks the
// window menu.
#define ON_WM_INITMENUPOPUP()                                                                                \
    ZT_ON_WM(WM_INITMENUPOPUP, t->OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(m.wParam)),      \
                                                  LOWORD(m.lParam), HIWORD(m.lParam) != 0);                  \
             return TRUE)
