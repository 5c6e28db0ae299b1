// The render thread: layouts, frames, and the zoom and scroll of the renderer window.
#include "ZtGraphBase.h"
#include "ZtGraphDX.h"

#include <algorithm>

namespace {

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

void CZtGraphDX::Pause(DWORD milliseconds) {
    WaitForSingleObject(m_stopEvent, milliseconds);
}

void CZtGraphDX::StopRenderThread() {
    m_stop = true;
    if (m_stopEvent) SetEvent(m_stopEvent);
    // The render thread never waits for the window's thread, so this cannot block for long.
    if (m_thread.joinable()) m_thread.join();
}

void CZtGraphDX::RenderLoop() {
    Pause(500);
    while (!m_stop) {
        const DWORD t0 = GetTickCount();
        RenderPass();
        const DWORD elapsed = GetTickCount() - t0;
        Pause(elapsed < 35 ? 40 - elapsed : 5);
    }
}

void CZtGraphDX::RenderPass() {
    if (!m_visible) {
        m_layoutChanges = 1; // showing the window again lays it out anew
        Pause(100);
        return;
    }
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    if (!SameRect(r, m_windowRect)) {
        m_windowRect = r;
        ++m_layoutChanges;
    }
    if (m_layoutChanges != 0)
        Relayout();
    else if (NeedsFrame())
        RenderFrame();
}

bool CZtGraphDX::NeedsFrame() const {
    if (m_fullRedraw) return true;
    CSingleLock hold(&m_lock, TRUE); // the maps change under the host's threads
    if (m_axis.m_newData) return true;
    return std::any_of(m_enabled.begin(), m_enabled.end(), [](const auto& e) { return e.second->m_newData; });
}

void CZtGraphDX::Relayout() {
    if (m_overlay) m_overlay->Clear();
    CSingleLock hold(&m_lock, TRUE);
    const int seen = m_layoutChanges;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    InitDirectDraw();
    m_layout = client;
    const int h = client.bottom - client.top;
    m_axis.Layout(0, h);
    if (!m_enabled.empty()) {
        const int band = h / static_cast<int>(m_enabled.size());
        int i = 0;
        for (auto& [key, curve] : m_enabled)
            curve->Layout(i++, band);
        m_axis.UpdateLabels();
        m_axis.m_labelWindowStart = m_windowStart;
    }
    RequestFullRedrawLocked();
    m_layoutChanges -= seen; // changes counted meanwhile by other threads stay counted
}

void CZtGraphDX::RenderFrame() {
    CSingleLock hold(&m_lock, TRUE);
    // Curves draw in the bands of the last layout: the surface has exactly that size, and a
    // window of another size waits for its layout.
    const int width = m_layout.right - m_layout.left, height = m_layout.bottom - m_layout.top;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    if (client.right - client.left != width || client.bottom - client.top != height) {
        ++m_layoutChanges;
        return;
    }
    SurfaceLock lock;
    lock.width = width;
    lock.height = height;
    lock.bitsPerPixel = 32;
    if (width <= 0 || height <= 0) return;
    if (!LockSurface(&lock)) {
        // Without DirectDraw (no driver, a failed mode query) the next pass tries to set it
        // up again instead of waiting for some window event.
        if (!HasDirectDraw()) ++m_layoutChanges;
        return;
    }
    if (!lock.pixels || lock.bitsPerPixel != 32 || lock.pitch < width * 4) {
        UnlockSurface(&lock);
        return;
    }
    if (TakeContentsLost()) RequestFullRedrawLocked();
    const int shadowWidth = lock.pitch / 4;
    if (m_shadow.IsNull() || m_shadow.GetWidth() != shadowWidth || m_shadow.GetHeight() != height) {
        m_shadow.Destroy();
        if (!m_shadow.Create(shadowWidth, height, 32)) {
            UnlockSurface(&lock);
            return;
        }
        RequestFullRedrawLocked(); // a new shadow is blank
    }
    // The lowest-addressed row first, so that the shadow is addressed like the surface.
    lock.shadow = static_cast<BYTE*>(m_shadow.GetBits()) +
                  static_cast<ptrdiff_t>(m_shadow.GetPitch() < 0 ? height - 1 : 0) * m_shadow.GetPitch();

    m_surface = &lock;
    m_windowStart = m_latest - m_latest % m_period;
    int drawn = 0;
    const LONGLONG sweptBefore = m_lastSwept;
    const bool full = m_fullRedraw;
    const bool axisNew = m_axis.m_newData;
    if (axisNew) m_axis.DrawItem();
    m_axis.SweepClear();
    // A full redraw refilled the whole area and draws every point up to the latest time:
    // the next sweep starts there, not at a time whose columns now hold fresh points.
    if (full) m_lastSwept = m_latest;
    if (axisNew || full || m_lastSwept != sweptBefore) ++drawn;
    if (!m_enabled.empty() && m_windowStart != m_axis.m_labelWindowStart) {
        m_axis.UpdateLabels();
        m_axis.m_labelWindowStart = m_windowStart;
    }
    for (auto& [key, curve] : m_enabled) {
        if (!curve->m_newData) continue;
        curve->DrawItem();
        ++drawn;
    }
    if (m_overlay && m_overlay->Render(lock.pixels, lock.shadow, height, shadowWidth, lock.drawn)) ++drawn;
    m_fullRedraw = false;
    m_surface = nullptr;
    UnlockSurface(&lock);
    if (drawn) Present();
}

void CZtGraphDX::ApplyZoomScroll(int width, int height) {
    const HWND owner = m_owner ? m_owner->GetSafeHwnd() : nullptr;
    if (!owner || !m_hWnd || m_applyingZoom) return;
    m_applyingZoom = true; // showing a scroll bar resizes the owner, which calls back
    m_zoomH = std::max(m_zoomH, 1.0f);
    m_zoomV = std::max(m_zoomV, 1.0f);
    const bool zoomed = m_zoomV > 1.0f;
    ::EnableScrollBar(owner, zoomed ? SB_VERT : SB_HORZ, ESB_ENABLE_BOTH);
    ::ShowScrollBar(owner, SB_VERT, zoomed);
    ::ShowScrollBar(owner, SB_HORZ, FALSE);
    RECT r{};
    ::GetClientRect(owner, &r);
    if ((width == 0 && height == 0) || width != r.right - r.left || height != r.bottom - r.top) {
        // The bars take their room from the client area given.
        width = r.right - r.left;
        height = r.bottom - r.top;
    }
    if (zoomed)
        ::SetScrollRange(owner, SB_VERT, 0, static_cast<int>((m_zoomV - 1.0f) * static_cast<float>(height)),
                         TRUE);
    else
        ::SetScrollPos(owner, SB_VERT, 0, TRUE); // with no bar to scroll back, the graph stays in view
    const int hpos = ::GetScrollPos(owner, SB_HORZ), vpos = ::GetScrollPos(owner, SB_VERT);
    MoveWindow(-hpos, -vpos, static_cast<int>(static_cast<float>(width) * m_zoomH),
               static_cast<int>(static_cast<float>(height) * m_zoomV), TRUE);
    ++m_layoutChanges;
    m_applyingZoom = false;
}

LRESULT CZtGraphDX::ZoomOrScroll(UINT flags, short delta) {
    const HWND owner = m_owner ? m_owner->GetSafeHwnd() : nullptr;
    if (flags & MK_CONTROL) {
        m_zoomV = std::max(1.0f, m_zoomV + static_cast<float>(delta) * 0.1f / 120.0f);
    } else if (owner) {
        int lo = 0, hi = 0;
        ::GetScrollRange(owner, SB_VERT, &lo, &hi);
        const int pos = std::clamp(::GetScrollPos(owner, SB_VERT) - delta / 6, lo, std::max(lo, hi));
        ::SetScrollPos(owner, SB_VERT, pos, TRUE);
    }
    ApplyZoomScroll(0, 0);
    return 0;
}
