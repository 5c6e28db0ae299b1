/*
 * Does the work every pane shares: docking rules, the show flag, translation through the host, and
 * the upkeep of the tabbed container. Container work is put off by timers: AdjustLayout and
 * UpdateTabCaption(false) start one, and OnTimer hands its ticks to the virtual OnPaneTimer, which
 * does the work and stops the timer. While the busy counter is not zero the ticks are ignored but
 * the timers keep running, so the work is done at a later tick.
 */
#include "PropertiesWndBase.h"

#include <afxtabctrl.h>

#include <algorithm>

using Base = CDockablePaneZT::CPropertiesWndBase;

BEGIN_MESSAGE_MAP(CDockablePaneZT::CPropertiesWndBase, CDockablePane)
ON_WM_SHOWWINDOW()
ON_WM_TIMER()
END_MESSAGE_MAP()

Base::CPropertiesWndBase(IPaneHost* host, int paneId) : m_pHost(host), m_nPaneId(paneId) {}

Base::~CPropertiesWndBase() = default;

BOOL Base::CanAcceptPane(const CBasePane* pane) const {
    if (m_bInView) return FALSE;
    if (dynamic_cast<const CDockablePane*>(pane) == nullptr) return FALSE;
    return IsDocked() || GetParentMiniFrame(TRUE) != nullptr;
}

BOOL Base::CanBeAttached() const {
    return !m_bInView;
}

BOOL Base::CanFloat() const {
    return !m_bInView && CDockablePane::CanFloat();
}

BOOL Base::CanAutoHide() const {
    return !m_bInView && CDockablePane::CanAutoHide();
}

void Base::AdjustLayout() {
    if (GetSafeHwnd() == nullptr) return;
    SetTabsIconOnly(true);
    // Setting a timer that already runs restarts it, so a burst of layout calls ends in one
    // recalculation, 200 ms after the last call at the earliest.
    SetTimer(kTimerLayout, 200, nullptr);
}

CDockablePane* Base::AttachToTabWnd(CDockablePane* target, AFX_DOCK_METHOD method, BOOL setActive,
                                    CDockablePane** tabbedBar) {
    CDockablePane* container = CDockablePane::AttachToTabWnd(target, method, setActive, tabbedBar);
    UpdateTabCaption(false);
    return container;
}

void Base::RecalcTabbedParent() {
    if (GetSafeHwnd() == nullptr) return;
    CWnd* main = AfxGetMainWnd();
    if (main != nullptr && main->GetSafeHwnd() != nullptr && main->IsIconic()) return;
    if (CBaseTabbedPane* tabbed = GetParentTabbedPane()) {
        tabbed->AdjustLayout();
        tabbed->RecalcLayout();
    }
}

bool Base::LoadFromElement(pugi::xml_node element) {
    if (!element) return false;
    const pugi::xml_attribute show = element.attribute("show");
    // Only the exact text "true" counts: a missing attribute or "True" gives false, although
    // m_bShow starts as true before the first load.
    m_bShow = show && std::strcmp(show.value(), "true") == 0;
    return true;
}

bool Base::Reload() {
    return false;
}

void Base::SetTabsIconOnly(bool iconOnly) {
    CBaseTabbedPane* tabbed = GetParentTabbedPane();
    if (tabbed == nullptr) return;
    if (CMFCBaseTabCtrl* tabs = tabbed->GetUnderlyingWindow()) {
        for (int i = 0; i < tabs->GetTabsNum(); ++i)
            tabs->SetTabIconOnly(i, iconOnly ? TRUE : FALSE, FALSE);
    }
    tabbed->AdjustLayout();
}

void Base::RefreshContent() {}

const wchar_t* Base::Translate(const wchar_t* key, const wchar_t* defaultText) {
    return m_pHost->Translate(key, defaultText);
}

const wchar_t* Base::TranslateByIndex(int textId, const wchar_t* defaultText) {
    return m_pHost->TranslateByIndex(textId, defaultText);
}

int Base::FindTranslation(const wchar_t* key) {
    return m_pHost->FindTranslation(key);
}

bool Base::IsShowDefault() {
    return m_bShow;
}

void Base::OnShowWindowHook() {
    UpdateTabCaption(false);
}

void Base::OnShowWindow(BOOL show, UINT status) {
    CDockablePane::OnShowWindow(show, status);
    OnShowWindowHook();
}

void Base::OnTimer(UINT_PTR id) {
    OnPaneTimer(id);
}

void Base::OnPaneTimer(UINT_PTR id) {
    if (IsBusy()) return;
    switch (id) {
    case kTimerCaption:
        UpdateTabCaption(true);
        break;
    case kTimerLayout:
        // Handled here so that panes without rows also stop it once start-up is over.
        if (!m_pHost->IsStartupFinished()) break;
        KillTimer(kTimerLayout);
        RecalcTabbedParent();
        break;
    default:
        CDockablePane::OnTimer(id);
    }
}

// Each call with `now` false restarts the 250 ms wait, so several quick calls give one caption
// change. The tick calls back with `now` true, and KillTimer then makes the timer a one-shot.
void Base::UpdateTabCaption(bool now) {
    if (GetSafeHwnd() == nullptr) return;
    KillTimer(kTimerCaption);
    if (!now) {
        SetTimer(kTimerCaption, 250, nullptr);
        return;
    }
    SetTabsIconOnly(true);
    CBaseTabbedPane* tabbed = GetParentTabbedPane();
    if (tabbed == nullptr) return;
    CString caption;
    CMFCBaseTabCtrl* tabs = tabbed->GetUnderlyingWindow();
    const int active = tabs != nullptr ? tabs->GetActiveTab() : -1;
    if (active >= 0) {
        if (CWnd* wnd = tabs->GetTabWnd(active)) {
            CStringA title;
            // The title serves both as translation key and as fallback text. A tab the host has no
            // title for leaves the caption empty, which clears the container's old one.
            if (m_pHost->FindPaneTitle(wnd->GetDlgCtrlID(), title)) {
                const CStringW wide(title);
                caption = Translate(wide, wide);
            }
        }
    }
    tabbed->SetWindowText(caption);
}

bool Base::CanEditItem(CMFCPropertyGridProperty*, POINT) {
    return true;
}

// Counts the tags from left to right without overlap, then swaps their bytes for ids: "a%b%" with
// tag "%" and 3-byte ids gives 4 - 2 + 6 = 8. An empty tag must skip the loop, as find would match
// it at the same place for ever.
size_t Base::StampedLength(std::string_view text, std::string_view tag, size_t idLength) {
    size_t tags = 0;
    if (!tag.empty())
        for (size_t at = text.find(tag); at != std::string_view::npos; at = text.find(tag, at + tag.size()))
            ++tags;
    return text.size() - tags * tag.size() + tags * idLength;
}

// The floor makes empty templates use up the budget too: at 64 a push, 1 << 20 bytes are spent
// after 16384 pushes.
size_t Base::StampCost(std::string_view text, std::string_view tag, size_t idLength) {
    return std::max<size_t>(64, StampedLength(text, tag, idLength));
}
