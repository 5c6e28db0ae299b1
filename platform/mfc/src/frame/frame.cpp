// CFrameWnd: the frame of a document's views.
#include "afx/frame.h"
#include "afxwinappex.h"

// Creates a frame window, builds the view inside it and keeps that view sized, focused and first
// in line for commands. Creation runs from LoadFrame through Create to OnCreate, which makes the
// view from the CCreateContext passed as the window's creation parameter and then lays it out.
// Focus, title, command routing and the close check all depend on the active view, which
// InitialUpdateFrame picks if none is set. The object lives as long as its window and deletes
// itself afterwards, so it must be allocated with new.
IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() = default;
CFrameWnd::~CFrameWnd() = default;

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
    // LoadFrame passes a null class name; a class chosen by the caller is left alone.
    if (cs.lpszClass == nullptr)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, nullptr,
                                           ::GetSysColorBrush(5 /* COLOR_WINDOW */));
    return TRUE;
}

BOOL CFrameWnd::LoadFrame(UINT idResource, DWORD style, CWnd* parent, CCreateContext* context) {
    m_nIDHelp = idResource;
    // Set before Create, which takes the window name as title only while m_strTitle is empty.
    m_strTitle = AfxGetAppName();
    return Create(nullptr, m_strTitle, style, rectDefault, parent, nullptr, 0, context);
}

BOOL CFrameWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                       LPCTSTR, DWORD exStyle, CCreateContext* context) {
    if (windowName != nullptr && m_strTitle.IsEmpty()) m_strTitle = windowName;
    // rectDefault has CW_USEDEFAULT at left and 0 at right, so a subtraction would overflow
    // instead of giving a width. Any other rectangle is converted: left 10 and right 110 give a
    // width of 100.
    const bool useDefault = rect.left == CW_USEDEFAULT;
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top,
                    useDefault ? CW_USEDEFAULT : rect.right - rect.left,
                    useDefault ? CW_USEDEFAULT : rect.bottom - rect.top,
                    parent != nullptr ? parent->m_hWnd : nullptr, nullptr, context);
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    // Returning -1 makes the window creation fail. The view must exist before RecalcLayout, which
    // looks it up by its id.
    if (!OnCreateClient(cs, static_cast<CCreateContext*>(cs->lpCreateParams))) return -1;
    RecalcLayout();
    return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
    // A frame without a context or view class is valid and starts with an empty client area.
    if (context != nullptr && context->m_pNewViewClass != nullptr) return CreateView(context) != nullptr;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
    // The context and its view class must not be null; OnCreateClient checks both before it calls.
    CObject* object = context->m_pNewViewClass->CreateObject();
    // The class check is what makes the static_cast below valid.
    if (object == nullptr || !object->IsKindOf(RUNTIME_CLASS(CWnd))) {
        delete object;
        return nullptr;
    }
    // The empty rectangle is enough, since RecalcLayout sizes the pane that has the id
    // AFX_IDW_PANE_FIRST.
    auto* view = static_cast<CWnd*>(object);
    // A view that fails to be created has deleted itself (PostNcDestroy).
    if (!view->Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW, CRect(0, 0, 0, 0), this, id, context))
        return nullptr;
    return view;
}

void CFrameWnd::RecalcLayout(BOOL) {
    // The view pane fills the client area.
    HWND pane = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST);
    if (pane == nullptr) return;
    CRect client;
    GetClientRect(&client);
    ::MoveWindow(pane, client.left, client.top, client.Width(), client.Height(), TRUE);
}

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    // A minimized frame has no useful client area, so the pane keeps its last size.
    if (type != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::OnSetFocus(CWnd* oldWnd) {
    // The keyboard goes to the active view: the focus the frame receives passes on to it.
    if (m_pViewActive != nullptr && m_pViewActive->m_hWnd != nullptr)
        m_pViewActive->SetFocus();
    else
        CWnd::OnSetFocus(oldWnd);
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
    CView* old = m_pViewActive;
    if (old == view) return;
    // Stored before the notifications, so a handler that asks the frame already finds the new
    // view. The old view hears first.
    m_pViewActive = view;
    if (notify && old != nullptr) old->OnActivateView(FALSE, view, old);
    if (notify && view != nullptr) view->OnActivateView(TRUE, view, old);
}

CDocument* CFrameWnd::GetActiveDocument() {
    CView* view = GetActiveView();
    return view != nullptr ? view->GetDocument() : nullptr;
}

void CFrameWnd::InitialUpdateFrame(CDocument* doc, BOOL makeVisible) {
    // The view is chosen before the frame is shown, so that focus arriving with activation has
    // somewhere to go.
    if (GetActiveView() == nullptr) {
        CWnd* pane = GetDlgItem(AFX_IDW_PANE_FIRST);
        if (pane != nullptr && pane->IsKindOf(RUNTIME_CLASS(CView)))
            SetActiveView(static_cast<CView*>(pane), FALSE);
    }
    SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
    if (makeVisible) {
        CWinApp* app = AfxGetApp();
        ActivateFrame(app != nullptr && AfxGetMainWnd() == this ? app->m_nCmdShow : -1);
    }
    (void)doc;
    OnUpdateFrameTitle(TRUE);
}

void CFrameWnd::ActivateFrame(int cmdShow) {
    // SW_SHOWNORMAL also restores a minimized or maximized frame; a hidden one is shown at its
    // present size and place.
    if (cmdShow == -1) cmdShow = IsWindowVisible() ? SW_SHOWNORMAL : SW_SHOW;
    ShowWindow(cmdShow);
    BringWindowToTop();
}

void CFrameWnd::OnUpdateFrameTitle(BOOL addToTitle) {
    if (m_hWnd == nullptr) return;
    CDocument* doc = GetActiveDocument();
    if (addToTitle && (GetStyle() & FWS_ADDTOTITLE) != 0 && doc != nullptr) {
        // "document - application"
        CString title = doc->GetTitle();
        // A document "Report" in the application "Editor" gives "Report - Editor".
        if (!m_strTitle.IsEmpty()) title += L" - " + m_strTitle;
        SetWindowText(title);
    } else {
        SetWindowText(m_strTitle);
    }
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
    // Setting the title on each idle pass picks up a changed document title without a
    // notification.
    OnUpdateFrameTitle(TRUE);
    return 0;
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The active view first (and through it its document), then the frame, then the application.
    CView* view = GetActiveView();
    if (view != nullptr && view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CFrameWnd::OnClose() {
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == this) {
        // A refusal must come here, before any document is closed.
        if (!app->SaveAllModified()) return;
        if (auto* appEx = DYNAMIC_DOWNCAST(CWinAppEx, app)) appEx->OnClosingMainFrame(nullptr);
        // Closing the documents destroys their frames, this one among them.
        HWND self = m_hWnd;
        app->CloseAllDocuments(FALSE);
        // This object may already be deleted, so only the local handle is tested. If the window
        // survived, members are valid again and DestroyWindow ends it.
        if (!::IsWindow(self)) return;
    } else {
        CDocument* doc = GetActiveDocument();
        if (doc != nullptr && !doc->CanCloseFrame(this)) return;
    }
    DestroyWindow();
}

void CFrameWnd::OnDestroy() {
    // Child windows are destroyed after the parent's WM_DESTROY, so the pointer is dropped before
    // the view goes.
    m_pViewActive = nullptr;
    CWnd::OnDestroy();
}

void CFrameWnd::PostNcDestroy() {
    // Frames belong to their windows.
    delete this;
}
