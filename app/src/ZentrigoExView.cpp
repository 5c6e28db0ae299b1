/*
 * Puts the engine's result window into the view as a child and keeps it as large as the client
 * area on every resize.
 */
#include "ZentrigoExView.h"

#include "ZentrigoExApp.h"

IMPLEMENT_DYNCREATE(CZentrigoExView, CView)

BEGIN_MESSAGE_MAP(CZentrigoExView, CView)
ON_WM_SIZE()
END_MESSAGE_MAP()

CZentrigoExView::CZentrigoExView() {
    if (CZentrigoExApp* app = CZentrigoExApp::Get()) app->m_pView = this;
}

CZentrigoExView::~CZentrigoExView() {
    if (CZentrigoExApp* app = CZentrigoExApp::Get(); app != nullptr && app->m_pView == this)
        app->m_pView = nullptr;
}

void CZentrigoExView::OnDraw(CDC*) {}

void CZentrigoExView::ShowCore(CORE* core) {
    HWND result = core != nullptr && core->started ? core->engine.GetWindow() : nullptr;
    // A core that is null, not started or without a live window changes nothing; a window taken in
    // earlier stays.
    if (result == nullptr || !::IsWindow(result)) return;
    m_hResult = result;
    ::SetParent(result, m_hWnd);
    LayoutResult();
    ::ShowWindow(result, SW_SHOW);
}

void CZentrigoExView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    LayoutResult();
}

void CZentrigoExView::LayoutResult() {
    // Sizing can come before ShowCore or after the engine has destroyed its window, so the stored
    // handle is tested each time.
    if (m_hResult == nullptr || !::IsWindow(m_hResult)) return;
    CRect client;
    GetClientRect(&client);
    ::MoveWindow(m_hResult, 0, 0, client.Width(), client.Height(), TRUE);
}
