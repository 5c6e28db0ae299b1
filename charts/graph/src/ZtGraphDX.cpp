// The renderer's curves, marker styles and window handlers.
#include "ZtGraphDX.h"

#include "ZtGraphBase.h"

BEGIN_MESSAGE_MAP(CZtGraphDX, CDirectShowWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_DESTROY()
ON_WM_ACTIVATE()
ON_WM_ACTIVATEAPP()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

CZtGraphDX::CZtGraphDX(CZtGraphBase* owner)
    : m_owner(owner), m_axis(this), m_stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CZtGraphDX::~CZtGraphDX() {
    StopRenderThread();
    // The curves draw into the overlay and the shadow: they go first.
    m_enabled.clear();
    m_curves.clear();
    m_overlay.reset();
    if (m_stopEvent) CloseHandle(m_stopEvent);
}

void CZtGraphDX::AddCurve(int id, int order) {
    CSingleLock hold(&m_lock, TRUE);
    RemoveCurve(id, false);
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(order)) << 32) |
                              static_cast<std::uint32_t>(id);
    m_curves[id] = std::make_unique<CZtGraphItem>(this, id, key);
    ++m_layoutChanges;
}

bool CZtGraphDX::RemoveCurve(int id, bool lock) {
    CSingleLock hold(&m_lock, lock ? TRUE : FALSE);
    auto it = m_curves.find(id);
    if (it == m_curves.end()) return false;
    m_enabled.erase(it->second->m_layoutKey);
    m_curves.erase(it);
    ++m_layoutChanges;
    return true;
}

bool CZtGraphDX::EnableCurve(int id, bool on) {
    CSingleLock hold(&m_lock, TRUE);
    CZtGraphItem* curve = FindCurveLocked(id);
    if (!curve) return false;
    if (on) {
        if (m_enabled.emplace(curve->m_layoutKey, curve).second) ++m_layoutChanges;
    } else if (m_enabled.erase(curve->m_layoutKey)) {
        ++m_layoutChanges;
    }
    return true;
}

void CZtGraphDX::ResetTime(std::uint64_t baseTime) {
    CSingleLock hold(&m_lock, TRUE);
    m_baseTime = baseTime;
    m_axis.Clear();
    for (auto& [id, curve] : m_curves)
        curve->Clear();
    // Times now count from the new base: the sweep starts again from the left. Our choice, as the
    // base changes what every stored time means: the old latest and swept times would hold the
    // cursor where the previous recording left it.
    m_latest = 0;
    m_lastSwept = 0;
    RequestFullRedrawLocked();
}

void CZtGraphDX::SetMarkerStyle(int id, COLORREF colour, const wchar_t* text) {
    CSingleLock hold(&m_lock, TRUE);
    MarkerStyle& style = m_markerStyles[id];
    style.id = id;
    const auto c = static_cast<DWORD>(colour);
    style.pixel = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    style.text = text ? text : L"";
}

CZtGraphItem* CZtGraphDX::FindCurveLocked(int id) const {
    auto it = m_curves.find(id);
    return it == m_curves.end() ? nullptr : it->second.get();
}

void CZtGraphDX::SetLatestLocked(LONGLONG t) {
    // Our choice: the latest time only rises, so a value or marker stamped a little in the past
    // (from a second host thread) cannot pull the cursor back and erase what was drawn. A jump back
    // by more than a period is a new recording, not a late push: the sweep starts again from it,
    // where keeping the old time would freeze the cursor until the new times caught up.
    if (t > m_latest) {
        m_latest = t;
    } else if (static_cast<__int128>(m_latest) - t > m_period) {
        m_latest = t;
        m_lastSwept = t;
        RequestFullRedrawLocked();
    }
}

void CZtGraphDX::RequestFullRedrawLocked() {
    // The sweep refills the whole area: every curve is drawn again in full at once. Our choice for a
    // resize, a new range or a jump: redrawing curve by curve would leave the others blank or
    // stretched for a pass.
    m_fullRedraw = true;
    m_axis.ResetDrawn();
    m_axis.m_newData = true;
    for (auto& [key, curve] : m_enabled) {
        curve->ResetDrawn();
        curve->m_newData = true;
    }
}

bool CZtGraphDX::GetMarkerPixel(int id, DWORD* pixel) const {
    auto it = m_markerStyles.find(id);
    if (it == m_markerStyles.end()) return false;
    *pixel = it->second.pixel;
    return true;
}

void CZtGraphDX::SetLabel(int id, int x, int y, const wchar_t* text, int alignment, COLORREF colour) {
    if (m_overlay) m_overlay->SetLabel(id, x, y, text, alignment, colour);
}

void CZtGraphDX::SetTimeLabel(int id, int x, int y, const wchar_t* text, int alignment, COLORREF colour) {
    if (m_overlay) m_overlay->SetTimeLabel(id, x, y, text, alignment, colour);
}

int CZtGraphDX::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    InitDirectDraw();
    // The render thread uses the overlay: it exists before the thread starts.
    if (!m_overlay) m_overlay = std::make_unique<LabelOverlay>(this);
    if (!m_thread.joinable()) {
        ResetEvent(m_stopEvent);
        m_stop = false;
        m_thread = std::thread([this] { RenderLoop(); });
    }
    SetTimer(kVisibilityTimer, 40, nullptr);
    return 0;
}

void CZtGraphDX::OnTimer(UINT_PTR id) {
    if (id != kVisibilityTimer) {
        CWnd::OnTimer(id);
        return;
    }
    // Visible when the window and its parents up to the third are.
    bool visible = true;
    HWND at = m_hWnd;
    for (int i = 0; i < 4 && at && visible; ++i, at = ::GetParent(at))
        visible = (::GetWindowLongW(at, GWL_STYLE) & WS_VISIBLE) != 0;
    m_visible = visible;
    if (!visible)
        SetTimer(kVisibilityTimer, 100, nullptr);
    else if (m_layoutChanges == 0)
        SetTimer(kVisibilityTimer, 40, nullptr);
}

void CZtGraphDX::OnSize(UINT type, int cx, int cy) {
    if (!m_hWnd) return;
    CWnd::OnSize(type, cx, cy);
    SetTimer(kVisibilityTimer, 2, nullptr); // until the render thread has made the new layout
    if (m_overlay) m_overlay->Clear();
    ++m_layoutChanges;
}

void CZtGraphDX::OnPaint() {
    CPaintDC dc(this);
    ++m_layoutChanges;
}

BOOL CZtGraphDX::OnEraseBkgnd(CDC*) {
    ++m_layoutChanges;
    return TRUE;
}

void CZtGraphDX::OnActivate(UINT state, CWnd* other, BOOL minimized) {
    CWnd::OnActivate(state, other, minimized);
    ++m_layoutChanges;
}

void CZtGraphDX::OnActivateApp(BOOL active, DWORD threadId) {
    CWnd::OnActivateApp(active, threadId);
    ++m_layoutChanges;
}

BOOL CZtGraphDX::OnMouseWheel(UINT flags, short delta, CPoint) {
    return static_cast<BOOL>(ZoomOrScroll(flags, delta));
}

void CZtGraphDX::OnDestroy() {
    StopRenderThread();
    m_overlay.reset();
    CSingleLock hold(&m_lock, TRUE);
    CDirectShowWnd::OnDestroy();
}
