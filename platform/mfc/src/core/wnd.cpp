// CWnd: the handle map, the framework's window procedure and message dispatch.
#include "afx/wnd.h"
#include "commctrl.h"
#include "afx/cmdui.h"
#include "afx/menu.h"
#include "afx/winapp.h"
#include "temp_maps.h"
#include "afx/frame.h"

#include <deque>
#include <mutex>
#include <set>
#include <unordered_map>

// Ties window handles to CWnd objects and carries messages to their handlers. AfxWndProc finds the
// object in permanentMap and calls WindowProc; OnWndMsg then searches the message maps, or sends
// commands and notifications to OnCmdMsg, and what nobody takes goes to DefWindowProc. CreateEx
// leaves the object in pendingCreate so that it is attached while its window is being made, and
// OnNcDestroy parts the two again. The permanent map is shared by the threads under mapMutex,
// while temporary wrappers, the pending object and the current message belong to one thread.
IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)

namespace {

// Guards permanentMap: window handle -> its attached object, for every thread's windows.
std::mutex mapMutex;
std::unordered_map<HWND, CWnd*> permanentMap;

// Without a handle ~CWnd neither destroys nor detaches anything; otherwise clearing the
// temporaries would destroy windows that are still in use.
void ReleaseWnd(CWnd* w) {
    w->m_hWnd = nullptr;
}
thread_local zt::mfc::TempMap<CWnd, HWND, &ReleaseWnd> tempWnds;
// The object whose window is being created on this thread; the creation hook (or, failing it,
// the window's first message) attaches it.
thread_local CWnd* pendingCreate = nullptr;
// The message being handled on this thread, for Default().
thread_local MSG currentMessage{};

void MapInsert(HWND h, CWnd* w) {
    std::lock_guard lock(mapMutex);
    permanentMap[h] = w;
}
void MapErase(HWND h) {
    std::lock_guard lock(mapMutex);
    permanentMap.erase(h);
}

} // namespace

namespace zt::mfc {
void ClearGdiTemporaries();
void ClearMenuTemporaries();

void ClearTemporaryObjects() {
    tempWnds.Clear();
    ClearGdiTemporaries();
    ClearMenuTemporaries();
}

// The reference shows the thread's live state: during a nested message it reads as that message,
// and afterwards as the outer one again.
const MSG& CurrentMessage() {
    return currentMessage;
}
} // namespace zt::mfc

// The creation hook of CWnd::CreateEx: attaches the pending object to the first window made.
static LRESULT AttachOnCreate(int code, WPARAM wParam, LPARAM) {
    if (code == HCBT_CREATEWND && pendingCreate != nullptr) {
        CWnd* wnd = pendingCreate;
        // Cleared before subclassing so that another window made during this creation, such as a
        // child control, is not bound to the same object. The cleared pointer also tells CreateEx
        // that the object was attached.
        pendingCreate = nullptr;
        wnd->SubclassWindow(reinterpret_cast<HWND>(wParam));
    }
    return 0;
}

LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(window);
    if (wnd == nullptr) {
        if (pendingCreate == nullptr) return ::DefWindowProc(window, message, wParam, lParam);
        wnd = pendingCreate;
        pendingCreate = nullptr;
        // This window's procedure is already AfxWndProc, so recording the pair is enough and no
        // procedure is replaced.
        wnd->m_hWnd = window;
        MapInsert(window, wnd);
    }
    // Messages nest: a handler may cause another message to be sent to this thread. Restoring the
    // outer one lets a handler call Default() after that and still pass on its own message.
    const MSG saved = currentMessage;
    currentMessage = MSG{window, message, wParam, lParam, 0, {}};
    // The object may be deleted inside (PostNcDestroy); it is not touched afterwards.
    const LRESULT result = wnd->WindowProc(message, wParam, lParam);
    currentMessage = saved;
    return result;
}

LPCTSTR AFXAPI AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    // Guards names: every class name made so far (the pointers handed out stay valid).
    static std::mutex namesMutex;
    static std::set<std::wstring> names;
    CString name;
    // The name spells out the parameters, so a second call with the same ones finds the name in
    // the set and returns the same pointer without registering again.
    name.Format(L"Afx:%p:%x:%p:%p:%p", static_cast<void*>(AfxGetInstanceHandle()), classStyle,
                static_cast<void*>(cursor), static_cast<void*>(background), static_cast<void*>(icon));
    // Held through the registration, so that no other thread is handed a name whose class is not
    // registered yet.
    std::lock_guard lock(namesMutex);
    auto [it, added] = names.insert(name.GetString());
    if (added) {
        WNDCLASSW wc{};
        wc.style = classStyle;
        wc.lpfnWndProc = &AfxWndProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hIcon = icon;
        wc.hCursor = cursor;
        wc.hbrBackground = background;
        wc.lpszClassName = it->c_str();
        if (::RegisterClassW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            // Forgets the name so that a later call tries the registration again.
            names.erase(it);
            return nullptr;
        }
    }
    return it->c_str();
}

CWnd::CWnd() = default;

CWnd::CWnd(HWND special) : m_hWnd(special) {}
const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

CWnd::~CWnd() {
    // These hold position markers for the window order, not windows, and were never put in the
    // map.
    if (this == &wndTop || this == &wndBottom || this == &wndTopMost || this == &wndNoTopMost) return;
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
        // Still attached: the window goes with its object. Only CWnd's handling runs now.
        ::DestroyWindow(m_hWnd);
    }
    // DestroyWindow normally leads to OnNcDestroy, which has detached already. This covers a
    // handle that no longer names a window but still has its map entry.
    if (m_hWnd != nullptr) Detach();
}

// The search through the maps ends here for derived classes too, so their windows reach
// OnNcDestroy and are detached even if the class has no entry for that message.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_NCDESTROY()
ON_WM_INITMENUPOPUP()
END_MESSAGE_MAP()

CWnd* PASCAL CWnd::FromHandlePermanent(HWND window) {
    std::lock_guard lock(mapMutex);
    auto it = permanentMap.find(window);
    return it != permanentMap.end() ? it->second : nullptr;
}

CWnd* PASCAL CWnd::FromHandle(HWND window) {
    if (window == nullptr) return nullptr;
    if (CWnd* wnd = FromHandlePermanent(window)) return wnd;
    // A temporary wrapper is not entered in permanentMap, so the window's messages do not go to
    // it.
    return tempWnds.Get(window, [window] {
        auto* wnd = new CWnd;
        wnd->m_hWnd = window;
        return wnd;
    });
}

BOOL CWnd::Attach(HWND window) {
    // Keeps the pairing one to one: an object holds one handle, and a handle has one permanent
    // object.
    if (window == nullptr || m_hWnd != nullptr || FromHandlePermanent(window) != nullptr) return FALSE;
    m_hWnd = window;
    MapInsert(window, this);
    return TRUE;
}

HWND CWnd::Detach() {
    HWND window = m_hWnd;
    if (window != nullptr) MapErase(window);
    m_hWnd = nullptr;
    return window;
}

BOOL CWnd::SubclassWindow(HWND window) {
    if (!::IsWindow(window) || !Attach(window)) return FALSE;
    auto old = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(window, GWLP_WNDPROC));
    // A window that already uses AfxWndProc gets no m_pfnSuper. Were it stored there,
    // DefWindowProc would call AfxWndProc, which would call DefWindowProc again without end.
    if (old != &AfxWndProc) {
        m_pfnSuper = old;
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc));
    }
    return TRUE;
}

HWND CWnd::UnsubclassWindow() {
    // The old procedure goes back first, because Detach clears the m_hWnd needed for it.
    if (m_pfnSuper != nullptr) {
        ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        m_pfnSuper = nullptr;
    }
    return Detach();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (cs.lpszClass == nullptr) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS);
    return TRUE;
}

BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  CCreateContext* context) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, LPVOID param) {
    // A rectangle of 10, 20, 110, 70 becomes position 10, 20 with size 100 by 50. The id travels
    // in the menu argument, where Windows expects a child window's id.
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent != nullptr ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU idOrMenu, LPVOID param) {
    if (m_hWnd != nullptr) return FALSE;
    // The values follow the member order of CREATESTRUCT, which puts height before width and y
    // before x.
    CREATESTRUCT cs{param, AfxGetInstanceHandle(),   idOrMenu,   parent,    height, width, y,
                    x,     static_cast<LONG>(style), windowName, className, exStyle};
    if (!PreCreateWindow(cs)) {
        // No window means no WM_NCDESTROY, so the final call is made here. It may delete the
        // object, and nothing touches it afterwards.
        PostNcDestroy();
        return FALSE;
    }
    pendingCreate = this;
    // Windows of classes with a procedure of their own (the standard controls) are taken over
    // before their first message, so that WM_CREATE and the first WM_SIZE reach the object too.
    const HHOOK hook = ::SetWindowsHookExW(WH_CBT, &AttachOnCreate, nullptr, ::GetCurrentThreadId());
    HWND window =
        ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                          cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    if (hook != nullptr) ::UnhookWindowsHookEx(hook);
    // Both the hook and AfxWndProc clear pendingCreate when they attach. Only the pointer's value
    // is compared, since the object may be gone after a failed creation.
    const bool attached = pendingCreate != this;
    // Left set, it would bind this object to the next unknown window whose message reaches
    // AfxWndProc on this thread.
    pendingCreate = nullptr;
    // A failed creation that reached the object has run PostNcDestroy, which may have deleted it.
    if (window == nullptr) return FALSE;
    // A window of a class with its own procedure: take over its messages now.
    if (!attached) SubclassWindow(window);
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        *result = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        LRESULT r = 0;
        if (!OnNotify(wParam, lParam, &r)) return FALSE;
        *result = r;
        return TRUE;
    }
    const bool registered = message >= ZT_FIRST_REGISTERED_MESSAGE && message <= 0xFFFFu;
    // Goes from the most derived class to its bases, so a derived class's entry is tried before
    // CWnd's own for the same message.
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->thunk != nullptr; ++e) {
            // Entries with a code or an id are not for plain window messages.
            if (e->nCode != 0 || e->nID != 0) continue;
            // Entries for registered messages carry the first number of the range as a mark, so a
            // message in that range matches each of them. The thunk gets the real number, and the
            // search goes on when it returns false.
            if (e->nMessage != message && !(registered && e->nMessage == ZT_FIRST_REGISTERED_MESSAGE))
                continue;
            AFX_MSGCALL call{message, wParam, lParam, 0, 0, nullptr, 0};
            // The handler may destroy the window and delete this object: only locals after it.
            if (e->thunk(this, call)) {
                *result = call.result;
                return TRUE;
            }
        }
    }
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A subclassed control keeps its built-in behaviour through the procedure it had before.
    if (m_pfnSuper != nullptr) return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    // Takes the values the message arrived with, so arguments changed by a handler do not reach
    // the default procedure.
    const MSG& m = currentMessage;
    return DefWindowProc(m.message, m.wParam, m.lParam);
}

namespace {
// Only learns whether a command is enabled.
class CTestCmdUI : public CCmdUI {
public:
    void Enable(BOOL on) override {
        enabled = on;
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int) override {}
    void SetRadio(BOOL) override {}
    void SetText(LPCTSTR) override {}
    // Starts as TRUE so that a command whose state nobody sets is still carried out.
    BOOL enabled = TRUE;
};
} // namespace

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    // For a wParam of 0x00010064 the id is 100 and the code 1. Without a control the code only
    // tells menu from accelerator, and CN_COMMAND replaces it below.
    int code = HIWORD(wParam);
    if (control == nullptr) {
        // A menu or accelerator command is carried out only while its state says enabled.
        CTestCmdUI state;
        state.m_nID = id;
        OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
        // A disabled command counts as handled, so it does not go on to the default procedure.
        if (!state.enabled) return TRUE;
        code = CN_COMMAND;
    } else if (!::IsWindow(control)) {
        return FALSE;
    }
    return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr) return FALSE;
    // A handler's answer comes back through the result pointer held here.
    AFX_NOTIFY notify{result, header};
    return OnCmdMsg(static_cast<UINT>(header->idFrom), zt::mfc::NotifyCode(static_cast<int>(header->code)),
                    &notify, nullptr);
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

int CWnd::OnCreate(LPCREATESTRUCT) {
    return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
    Default();
}

void CWnd::OnNcDestroy() {
    // Runs first, while m_hWnd and m_pfnSuper are still set, so that the control's own procedure
    // sees its last message.
    Default();
    // The application's main window going ends the application's message loop.
    CWinThread* thread = AfxGetThread();
    if (thread != nullptr && thread->m_pMainWnd == this) {
        thread->m_pMainWnd = nullptr;
        ::PostQuitMessage(0);
    }
    if (thread != nullptr && thread->m_pActiveWnd == this) thread->m_pActiveWnd = nullptr;
    m_pfnSuper = nullptr;
    // Detached before PostNcDestroy, so that a destructor run from there finds no handle and does
    // not destroy the window again.
    Detach();
    PostNcDestroy(); // may delete this
}

// This handler and the similar ones below ignore their arguments and pass the current message on
// through Default(). An override that calls the base therefore gets the default handling of the
// original message, whatever it passes.
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnSizing(UINT, LPRECT) {
    Default();
}
void CWnd::OnMove(int, int) {
    Default();
}
void CWnd::OnMoving(UINT, LPRECT) {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
// The default handling of WM_CLOSE destroys the window, so an override that skips the base keeps
// it open.
void CWnd::OnClose() {
    Default();
}
void CWnd::OnShowWindow(BOOL, UINT) {
    Default();
}
void CWnd::OnActivate(UINT, CWnd*, BOOL) {
    Default();
}
int CWnd::OnMouseActivate(CWnd*, UINT, UINT) {
    return static_cast<int>(Default());
}
void CWnd::OnActivateApp(BOOL, DWORD) {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) {
    Default();
}
void CWnd::OnSettingChange(UINT, LPCTSTR) {
    Default();
}
void CWnd::OnDisplayChange(UINT, int, int) {
    Default();
}
BOOL CWnd::OnDeviceChange(UINT, DWORD_PTR) {
    return static_cast<BOOL>(Default());
}
UINT CWnd::OnPowerBroadcast(UINT, LPARAM) {
    return static_cast<UINT>(Default());
}
// The default procedure offers the message to the parent window, so a parent can show the menu for
// its children.
void CWnd::OnContextMenu(CWnd*, CPoint) {
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnMButtonDblClk(UINT, CPoint) {
    Default();
}
// Unhandled wheel messages move up to the parent through the default procedure.
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) {
    Default();
}
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) {
    Default();
}

void CWnd::OnInitMenuPopup(CMenu* popup, UINT, BOOL sysMenu) {
    Default();
    // The system menu's items are not commands of the application, so their states are left alone.
    if (sysMenu || popup == nullptr) return;
    // The commands' states come from the frame's command route.
    CFrameWnd* frame = GetTopLevelFrame();
    if (frame != nullptr)
        AfxUpdateMenuItems(popup, frame, frame->m_bAutoMenuEnable);
    else
        AfxUpdateMenuItems(popup, this, FALSE);
}
