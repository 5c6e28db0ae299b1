/*
 * Presents the graph to a host as an MFC window and passes its calls on to the renderer, a child
 * window that owns the curves, the time axis and the lock. Calls about one curve look it up by id
 * and use it under that lock. Without a renderer they do nothing or return 0, false or null, so
 * CreateDX has to run before curves are added or values pushed. Seconds are turned into whole
 * microseconds, and pushed times are stored relative to the base given to Reset.
 */
#include "ZtGraphBase.h"

#include "ZtGraphDX.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Times and periods stay far from the ends of the signed 64-bit microsecond axis.
constexpr ULONGLONG kMaxMicroseconds = 1ull << 62;
// Our choice of floor for the visible period: 1 ms. A period of 1 us only prevents the division
// by zero; anything below a millisecond gives columns shorter than the pushes can fill and a
// time grid of thousands of labels per second.
constexpr LONGLONG kMinPeriod = 1000;

// Clamps before the cast, since converting a double outside the integer's range is undefined. The
// cap of 2^62 also fits the signed LONGLONG that callers cast to.
ULONGLONG ToMicroseconds(double us) {
    if (!(us > 0)) return 0; // negative, zero or NaN
    if (us >= static_cast<double>(kMaxMicroseconds)) return kMaxMicroseconds;
    return static_cast<ULONGLONG>(us);
}

// Used for pushes and the visible period: 0.0000017 s is 1.7 us and gives 2 here, but 1 in
// TruncateSeconds.
ULONGLONG RoundSeconds(double seconds) {
    return ToMicroseconds(std::round(seconds * 1e6));
}

ULONGLONG TruncateSeconds(double seconds) {
    return ToMicroseconds(std::trunc(seconds * 1e6));
}

} // namespace

IMPLEMENT_DYNAMIC(CZtGraphBase, CWnd)

BEGIN_MESSAGE_MAP(CZtGraphBase, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_SHOWWINDOW()
ON_WM_DESTROY()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

CZtGraphBase::CZtGraphBase() = default;

CZtGraphBase::~CZtGraphBase() {
    m_renderer.reset(); // stops its thread and destroys its window first
}

// Each step is skipped when its result already exists, so a repeated call changes nothing and
// OnInit runs once per renderer window made. That window is a child of this one, which therefore
// comes first.
void CZtGraphBase::CreateDX() {
    if (!m_renderer) m_renderer = std::make_unique<CZtGraphDX>(this);
    if (!m_hWnd) CWnd::Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 10, 10), CWnd::GetDesktopWindow(), 0);
    if (!m_hWnd || m_renderer->GetSafeHwnd()) return;
    CRect client;
    GetClientRect(&client);
    if (m_renderer->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, client, this, 0))
        OnInit();
}

void CZtGraphBase::OnInit() {}

void CZtGraphBase::AddGraph(int id, int order) {
    if (m_renderer) m_renderer->AddCurve(id, order);
}

void CZtGraphBase::RemoveGraph(int id) {
    if (m_renderer) m_renderer->RemoveCurve(id);
}

void CZtGraphBase::RemoveAll() {
    if (!m_renderer) return;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    // The lock is already held, so RemoveCurve is told not to take it. Each pass erases the first
    // entry and asks for begin() again, so no iterator outlives its element.
    while (!m_renderer->m_curves.empty())
        m_renderer->RemoveCurve(m_renderer->m_curves.begin()->first, false);
}

int CZtGraphBase::GetCount() {
    if (!m_renderer) return 0;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    return static_cast<int>(m_renderer->m_curves.size());
}

// The index counts through m_curves, so it shifts as curves come and go. An index out of range
// gives 0, the same as a curve whose id is 0.
int CZtGraphBase::GetID(int index) {
    if (!m_renderer) return 0;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    const auto& curves = m_renderer->m_curves;
    if (index < 0 || static_cast<size_t>(index) >= curves.size()) return 0;
    return std::next(curves.begin(), index)->first;
}

bool CZtGraphBase::IsSet(int id) {
    if (!m_renderer) return false;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    return m_renderer->FindCurveLocked(id) != nullptr;
}

bool CZtGraphBase::Enable(int id, bool on) {
    return m_renderer && m_renderer->EnableCurve(id, on);
}

bool CZtGraphBase::IsEnabled(int id) {
    if (!m_renderer) return false;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    const CZtGraphItem* curve = m_renderer->FindCurveLocked(id);
    // m_enabled is keyed by order and id together, not by id alone: order 2 and id 5 give
    // 0x200000005. Hence the curve is looked up first.
    return curve && m_renderer->m_enabled.count(curve->m_layoutKey) != 0;
}

void CZtGraphBase::SetName(int id, const wchar_t* name) {
    if (!m_renderer) return;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    if (CZtGraphItem* curve = m_renderer->FindCurveLocked(id)) curve->m_name = name ? name : L"";
}

// The pointer leads into the curve's own string, so it holds only until the name is set again or
// the curve is removed.
const wchar_t* CZtGraphBase::GetName(int id) {
    if (!m_renderer) return nullptr;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    const CZtGraphItem* curve = m_renderer->FindCurveLocked(id);
    return curve ? curve->m_name.GetString() : nullptr;
}

void CZtGraphBase::SetTag(int id, const wchar_t* tag) {
    if (!m_renderer) return;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    if (CZtGraphItem* curve = m_renderer->FindCurveLocked(id)) curve->m_tag = tag ? tag : L"";
}

const wchar_t* CZtGraphBase::GetTag(int id) {
    if (!m_renderer) return nullptr;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    const CZtGraphItem* curve = m_renderer->FindCurveLocked(id);
    return curve ? curve->m_tag.GetString() : nullptr;
}

bool CZtGraphBase::SetMinMax(int id, float min, float max, bool autoRange) {
    if (!m_renderer) return false;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    CZtGraphItem* curve = m_renderer->FindCurveLocked(id);
    if (!curve) return false;
    CZtGraphAutoRange& range = curve->m_range;
    // An unchanged call leaves before the full redraw. False therefore means either no such curve
    // or nothing to change.
    if (range.m_fixedMin == min && range.m_fixedMax == max && range.m_auto == autoRange) return false;
    range.m_fixedMin = min;
    range.m_fixedMax = max;
    if (autoRange && !range.m_auto) range.Clear(); // follows the values pushed from now on
    range.m_auto = autoRange;
    m_renderer->RequestFullRedrawLocked();
    return true;
}

// Reports the fixed limits even while the range is automatic; the result is the automatic flag.
// For an unknown curve it is false too, and the outputs stay untouched.
bool CZtGraphBase::GetMinMax(int id, float* min, float* max) {
    if (!m_renderer) return false;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    const CZtGraphItem* curve = m_renderer->FindCurveLocked(id);
    if (!curve) return false;
    if (min) *min = curve->m_range.m_fixedMin;
    if (max) *max = curve->m_range.m_fixedMax;
    return curve->m_range.m_auto;
}

bool CZtGraphBase::SetDiffMode(int id, bool on) {
    if (!m_renderer) return false;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    CZtGraphItem* curve = m_renderer->FindCurveLocked(id);
    if (!curve) return false;
    curve->m_filter.m_on = on;
    curve->m_filter.Reset();
    return true;
}

bool CZtGraphBase::GetDiffMode(int id) {
    if (!m_renderer) return false;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    const CZtGraphItem* curve = m_renderer->FindCurveLocked(id);
    return curve && curve->m_filter.m_on;
}

bool CZtGraphBase::SetDiffPeriod(int id, double seconds) {
    if (!m_renderer) return false;
    const ULONGLONG period = TruncateSeconds(seconds);
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    // Here id 0 stands for every curve present, so the result is true even when there are none.
    if (id == 0) {
        for (auto& [key, curve] : m_renderer->m_curves)
            curve->m_filter.m_period = period;
        return true;
    }
    CZtGraphItem* curve = m_renderer->FindCurveLocked(id);
    if (!curve) return false;
    curve->m_filter.m_period = period;
    return true;
}

double CZtGraphBase::GetDiffPeriod(int id) {
    if (!m_renderer) return 0.0;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    const auto& curves = m_renderer->m_curves;
    const CZtGraphItem* curve =
        id == 0 ? (curves.empty() ? nullptr : curves.begin()->second.get()) : m_renderer->FindCurveLocked(id);
    return curve ? static_cast<double>(curve->m_filter.m_period) / 1e6 : 0.0;
}

void CZtGraphBase::SetPeriod(double seconds) {
    if (!m_renderer) return;
    // 0.0004 s becomes 400 us and is raised to 1000; zero, negative and NaN seconds arrive as 0
    // and end there too.
    const auto period = std::max(static_cast<LONGLONG>(RoundSeconds(seconds)), kMinPeriod);
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    m_renderer->m_period = period;
    m_renderer->CountLayoutChange();
}

double CZtGraphBase::GetPeriod() {
    if (!m_renderer) return 0.0;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    return static_cast<double>(m_renderer->m_period) / 1e6;
}

// The base is truncated while pushes are rounded, so a push at the same seconds never lands before
// the base.
void CZtGraphBase::Reset(double seconds) {
    Reset(TruncateSeconds(seconds));
}

void CZtGraphBase::Reset(ULONGLONG microseconds) {
    if (m_renderer) m_renderer->ResetTime(microseconds);
}

bool CZtGraphBase::PushVar(int id, double seconds, float value) {
    return PushVar(id, RoundSeconds(seconds), value);
}

bool CZtGraphBase::PushVar(int id, ULONGLONG microseconds, float value) {
    if (!m_renderer) return false;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    CZtGraphItem* curve = m_renderer->FindCurveLocked(id);
    if (!curve) return false;
    // The times are compared before subtracting, as an unsigned difference would wrap. With a base
    // of 5,000,000 a push at 5,250,000 is stored at 250,000 and one at 4,000,000 at 0.
    const ULONGLONG base = m_renderer->m_baseTime;
    // A time before the base counts as the base itself.
    const ULONGLONG t = microseconds > base ? std::min(microseconds - base, kMaxMicroseconds) : 0;
    m_renderer->SetLatestLocked(static_cast<LONGLONG>(t));
    return curve->PushValue(t, value);
}

bool CZtGraphBase::PushMarker(int markerId, double seconds) {
    return PushMarker(markerId, RoundSeconds(seconds));
}

bool CZtGraphBase::PushMarker(int markerId, ULONGLONG microseconds) {
    if (!m_renderer) return false;
    CSingleLock hold(&m_renderer->m_lock, TRUE);
    const ULONGLONG base = m_renderer->m_baseTime;
    const ULONGLONG t = microseconds > base ? std::min(microseconds - base, kMaxMicroseconds) : 0;
    m_renderer->SetLatestLocked(static_cast<LONGLONG>(t));
    // The id is not checked against the styles, so a marker may be pushed before SetMarker
    // describes it.
    m_renderer->m_axis.AddMarker(markerId, t);
    return true;
}

void CZtGraphBase::SetMarker(int markerId, unsigned long colour, const wchar_t* text) {
    // Only the low 32 bits of the colour are a COLORREF.
    if (m_renderer) m_renderer->SetMarkerStyle(markerId, static_cast<COLORREF>(colour & 0xFFFFFFFFu), text);
}

int CZtGraphBase::OnCreate(LPCREATESTRUCT cs) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return CWnd::OnCreate(cs) == -1 ? -1 : 0;
}

void CZtGraphBase::OnShowWindow(BOOL show, UINT status) {
    CWnd::OnShowWindow(show, status);
    if (show) CreateDX();
}

void CZtGraphBase::OnSize(UINT type, int cx, int cy) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CWnd::OnSize(type, cx, cy);
    // WM_SIZE can arrive while this window is still being created, before the renderer has a
    // window to size.
    if (m_hWnd && m_renderer && m_renderer->GetSafeHwnd()) m_renderer->ApplyZoomScroll(cx, cy);
}

void CZtGraphBase::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, 0xFFFFFF);
}

void CZtGraphBase::OnDestroy() {
    // The renderer's window goes first, as its OnDestroy stops the render thread. The renderer
    // object and its curves stay, so CreateDX can give it a new window.
    if (m_renderer && m_renderer->GetSafeHwnd()) m_renderer->DestroyWindow();
    CWnd::OnDestroy();
}

BOOL CZtGraphBase::OnMouseWheel(UINT flags, short delta, CPoint) {
    if (m_renderer) m_renderer->ZoomOrScroll(flags, delta);
    return 0;
}
