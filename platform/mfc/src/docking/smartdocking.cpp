// Smart docking (a caption drag onto a marker) and the pane context menu.
#include "afx/docking.h"
#include "afx/visualmanager.h"
#include "afx/menu.h"
#include "afxmenubar.h"
#include "afxtoolbar.h"
#include "docking_internal.h"
#include "look_painted_wnd.h"

#include <algorithm>

namespace {
// Offers drop markers while a pane is dragged, and runs the two popup menus for panes. StartDrag,
// MoveDrag and EndDrag share drag_, dropTarget_ and centreMarker_, and ShowMarkers turns that
// state into windows: four for the edges of the view area and a fifth over the pane under the
// pointer. The rectangles used to place the markers also decide the drop, so what is shown and
// what is accepted agree. The menus return the chosen id directly and act on the pane themselves,
// without sending a command.
constexpr int kMarkerSize = 32;
constexpr int kMarkerInset = 8;

// A marker shown while a pane is dragged.
class MarkerWnd : public zt::mfc::LookPaintedWnd {
public:
    explicit MarkerWnd(bool centre) : centre_(centre) {}

private:
    void Draw(CDC& dc, const CRect& r, const zt::mfc::LookPalette& p) override {
        dc.FillSolidRect(r, p.highlightFace);
        CBrush border(p.barBorder);
        dc.FrameRect(r, &border);
        CRect inner = r;
        // The centre marker gets a larger inner square than the edge ones: 16 pixels against 10 in
        // a marker of 32.
        inner.DeflateRect(centre_ ? 8 : 11, centre_ ? 8 : 11);
        dc.FillSolidRect(inner, p.activeCaptionFace);
    }
    bool centre_;
};
} // namespace

// In client coordinates of the frame, and empty when nothing is dragged, so EndDrag has to ask
// before it clears drag_. In a view area of 400 by 300 at the origin, the left marker spans (8,
// 134) to (40, 166) and the right one starts at x 360.
CRect CDockingManager::GetMarkerRect(Edge edge) const {
    if (drag_ == nullptr) return CRect();
    const CRect a = viewArea_;
    const CPoint c = a.CenterPoint();
    switch (edge) {
    case EdgeLeft:
        return CRect(CPoint(a.left + kMarkerInset, c.y - kMarkerSize / 2), CSize(kMarkerSize, kMarkerSize));
    case EdgeRight:
        return CRect(CPoint(a.right - kMarkerInset - kMarkerSize, c.y - kMarkerSize / 2),
                     CSize(kMarkerSize, kMarkerSize));
    case EdgeTop:
        return CRect(CPoint(c.x - kMarkerSize / 2, a.top + kMarkerInset), CSize(kMarkerSize, kMarkerSize));
    default:
        return CRect(CPoint(c.x - kMarkerSize / 2, a.bottom - kMarkerInset - kMarkerSize),
                     CSize(kMarkerSize, kMarkerSize));
    }
}

// Takes a point in the frame's client coordinates and returns the first docked pane that contains
// it, or null.
CBasePane* CDockingManager::PaneUnder(CPoint client) const {
    for (CBasePane* pane : DockedSlotPanes()) {
        // The dragged pane is no target for itself, and the next line leaves out the container it
        // is a tab of.
        if (pane == drag_ || (pane->GetStyle() & WS_VISIBLE) == 0) continue;
        if (drag_ != nullptr && drag_->GetParentTabbedPane() == pane) continue;
        CRect r;
        pane->GetWindowRect(&r);
        frame_->ScreenToClient(&r);
        if (r.PtInRect(client)) return pane;
    }
    return nullptr;
}

// Indexes 0 to 3 are the edges and 4 is the centre. Marker windows are made on first use and
// afterwards only hidden and moved. Showing needs a drag in progress, because drag_ is used below.
void CDockingManager::ShowMarkers(BOOL show) {
    for (int i = 0; i < 5; ++i) {
        // The handle outlives its window if that was destroyed; clearing it lets the marker be
        // made anew.
        if (markerWnd_[i] != nullptr && !::IsWindow(markerWnd_[i])) markerWnd_[i] = nullptr;
        if (!show) {
            if (markerWnd_[i] != nullptr) ::ShowWindow(markerWnd_[i], SW_HIDE);
            continue;
        }
        if (markerWnd_[i] == nullptr) {
            auto* marker = new MarkerWnd(i == 4);
            LPCTSTR cls = AfxRegisterWndClass(0, nullptr, nullptr);
            if (!marker->CreateEx(0, cls, L"", WS_CHILD | WS_CLIPSIBLINGS, CRect(0, 0, 0, 0), frame_, 0))
                continue;
            markerWnd_[i] = marker->m_hWnd;
        }
        const CRect r = i < 4 ? GetMarkerRect(static_cast<Edge>(i)) : centreMarker_;
        // An edge is offered only if the manager allows it, the pane allows it and it is this
        // edge: all three masks have to share the bit. EndDrag repeats the same test.
        const bool edgeAllowed =
            i == 4 ? !centreMarker_.IsRectEmpty()
                   : (dockAlignment_ & drag_->GetEnabledAlignment() & zt::mfc::docking::AlignmentOf(i)) != 0;
        if (!edgeAllowed || r.IsRectEmpty()) {
            ::ShowWindow(markerWnd_[i], SW_HIDE);
            continue;
        }
        ::SetWindowPos(markerWnd_[i], HWND_TOP, r.left, r.top, r.Width(), r.Height(),
                       SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
}

// The position is not used: only the markers appear here, and the first MoveDrag looks for a
// target.
void CDockingManager::StartDrag(CDockablePane* pane, CPoint) {
    if (pane == nullptr || frame_ == nullptr) return;
    drag_ = pane;
    dropTarget_ = nullptr;
    centreMarker_.SetRectEmpty();
    ShowMarkers(TRUE);
}

// Called for each mouse move. It picks the pane under the pointer as the tab target and puts the
// centre marker on its middle.
void CDockingManager::MoveDrag(CPoint screen) {
    if (drag_ == nullptr) return;
    CPoint client = screen;
    frame_->ScreenToClient(&client);
    CBasePane* target = PaneUnder(client);
    auto* dockable = DYNAMIC_DOWNCAST(CDockablePane, target);
    // The dragged pane has to be attachable, and the target has to accept it or be attachable
    // itself.
    if (dockable != nullptr && drag_->CanBeAttached() &&
        (dockable->CanAcceptPane(drag_) || dockable->CanBeAttached())) {
        CRect r;
        target->GetWindowRect(&r);
        frame_->ScreenToClient(&r);
        centreMarker_ =
            CRect(CPoint(r.CenterPoint().x - kMarkerSize / 2, r.CenterPoint().y - kMarkerSize / 2),
                  CSize(kMarkerSize, kMarkerSize));
        dropTarget_ = target;
    } else if (!centreMarker_.PtInRect(client)) {
        centreMarker_.SetRectEmpty();
        dropTarget_ = nullptr;
    }
    ShowMarkers(TRUE);
}

void CDockingManager::EndDrag(CPoint screen) {
    // Pane and target are copied and the markers tested first, since the state is cleared before
    // any docking starts.
    CDockablePane* pane = drag_;
    CBasePane* target = dropTarget_;
    CPoint client = screen;
    frame_->ScreenToClient(&client);
    Edge dropEdge = static_cast<Edge>(-1);
    for (int e = 0; e < 4; ++e)
        if (GetMarkerRect(static_cast<Edge>(e)).PtInRect(client) &&
            (dockAlignment_ & pane->GetEnabledAlignment() & zt::mfc::docking::AlignmentOf(e)) != 0)
            dropEdge = static_cast<Edge>(e);
    const bool onCentre = target != nullptr && centreMarker_.PtInRect(client);
    // Cleared before the pane is docked or floated, so that code run by those calls finds no drag
    // in progress.
    drag_ = nullptr;
    dropTarget_ = nullptr;
    centreMarker_.SetRectEmpty();
    ShowMarkers(FALSE);
    if (pane == nullptr) return;
    // An edge marker wins over the centre one if the point lies in both.
    if (dropEdge >= 0) {
        pane->DockToFrameWindow(zt::mfc::docking::AlignmentOf(dropEdge));
    } else if (onCentre) {
        // The cast holds because MoveDrag sets dropTarget_ only after the same pane passed
        // DYNAMIC_DOWNCAST to CDockablePane.
        pane->AttachToTabWnd(static_cast<CDockablePane*>(target), DM_MOUSE, TRUE);
    } else if (pane->IsFloating()) {
        // A floating pane stays where its window was moved to.
    } else if (pane->CanFloat()) {
        CRect r;
        pane->GetWindowRect(&r);
        // Places the new window with the pointer at the middle of its width and 8 pixels below its
        // top. Dropped at (500, 300), a pane 200 wide starts at (400, 292).
        pane->FloatPane(CRect(screen - CSize(r.Width() / 2, 8), r.Size()), DM_MOUSE);
    }
}

// Only stores the two settings; OnPaneContextMenu reads them when a menu is asked for.
void CDockingManager::EnablePaneContextMenu(BOOL enable, UINT, const CString&, BOOL toolbarsOnly) {
    // The customise entry needs the customise dialog's command: this framework offers none.
    paneMenu_ = enable;
    paneMenuToolbarsOnly_ = toolbarsOnly;
}

// FALSE means that no menu was shown, because it is switched off or has no entries. TRUE means
// that it was shown, even if the user chose nothing.
BOOL CDockingManager::OnPaneContextMenu(CPoint point) {
    if (!paneMenu_ || frame_ == nullptr) return FALSE;
    // Entries carry the panes' ids, as the frame's bars know them; the menu's own ids never
    // reach the frame's commands (TPM_RETURNCMD).
    std::vector<CBasePane*> listed;
    auto entry = [&](HMENU menu, CBasePane* pane) {
        CString caption;
        pane->GetWindowText(caption);
        const UINT id = static_cast<UINT>(pane->GetDlgCtrlID());
        // Id 0 cannot be used, because TrackPopupMenu returns 0 when the menu is dismissed. A pane
        // without a caption would give a blank entry.
        if (caption.IsEmpty() || id == 0) return;
        ::AppendMenuW(menu, MF_STRING | (pane->IsVisible() ? MF_CHECKED : 0u), id, caption);
        listed.push_back(pane);
    };
    HMENU toolbars = ::CreatePopupMenu();
    for (CBasePane* pane : panes_)
        if (pane->m_hWnd != nullptr && pane->IsKindOf(RUNTIME_CLASS(CMFCToolBar)) &&
            !pane->IsKindOf(RUNTIME_CLASS(CMFCMenuBar)))
            entry(toolbars, pane);
    CMenu menu;
    menu.CreatePopupMenu();
    // Once appended, the submenu is destroyed together with the menu that holds it; an empty one
    // is never appended and has to be destroyed here.
    if (::GetMenuItemCount(toolbars) > 0)
        menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(toolbars), L"Toolbars");
    else
        ::DestroyMenu(toolbars);
    if (!paneMenuToolbarsOnly_) {
        // Starts as true when there is no toolbar entry above, so the menu does not open with a
        // separator. After the first pane it is true in any case, so at most one is added.
        bool separated = menu.GetMenuItemCount() == 0;
        for (CBasePane* pane : panes_) {
            CString caption;
            // The same conditions as in entry, tested earlier so that no separator is added for a
            // pane that then gets no entry.
            if (pane->m_hWnd == nullptr || !pane->IsKindOf(RUNTIME_CLASS(CDockablePane)) ||
                pane->GetDlgCtrlID() == 0 || (pane->GetWindowText(caption), caption.IsEmpty()))
                continue;
            if (!separated) menu.AppendMenu(MF_SEPARATOR);
            separated = true;
            entry(menu.m_hMenu, pane);
        }
    }
    if (listed.empty()) return FALSE;
    const UINT chosen = static_cast<UINT>(::TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, point.x, point.y, 0, frame_->m_hWnd, nullptr));
    for (CBasePane* pane : listed)
        if (chosen != 0 && static_cast<UINT>(pane->GetDlgCtrlID()) == chosen &&
            std::find(panes_.begin(), panes_.end(), pane) != panes_.end()) {
            // The entry works as a switch: a visible pane is hidden and a hidden one shown, and
            // the frame then closes or opens the space.
            pane->ShowPane(!pane->IsVisible(), FALSE, TRUE);
            frame_->RecalcLayout();
            // One choice changes one pane, even if a later one carries the same id.
            break;
        }
    return TRUE;
}

// Shows the menu of a single pane. The pane's two hooks may cancel the menu beforehand or take
// over the result afterwards.
void CDockingManager::ShowPaneMenu(CDockablePane* pane, CPoint point) {
    if (pane == nullptr || frame_ == nullptr) return;
    CMenu menu;
    menu.CreatePopupMenu();
    auto add = [&](int id, LPCTSTR text, bool enabled, bool checked) {
        menu.AppendMenu(MF_STRING | (enabled ? 0u : MF_GRAYED) | (checked ? MF_CHECKED : 0u),
                        static_cast<UINT>(id), text);
    };
    // Both states are read once, so the checks in the menu and the action below rest on the same
    // picture.
    const bool floating = pane->IsFloating() != FALSE;
    const bool autoHide = pane->IsAutoHideMode() != FALSE;
    add(AFX_PANE_MENU_FLOATING, L"Floating", pane->CanFloat() != FALSE, floating);
    add(AFX_PANE_MENU_DOCKING, L"Docking", true, !floating && !autoHide);
    add(AFX_PANE_MENU_TABBED_DOCUMENT, L"Tabbed document", true, false);
    // Greyed unless the pane can auto-hide and the manager has auto-hide enabled for at least one
    // edge.
    add(AFX_PANE_MENU_AUTOHIDE, L"Auto Hide", pane->CanAutoHide() && autoHideAlignment_ != 0, autoHide);
    add(AFX_PANE_MENU_HIDE, L"Hide", pane->CanBeClosed() != FALSE, false);
    if (!pane->OnBeforeShowPaneMenu(menu)) return;
    // No update pass: the entries are the framework's, not commands.
    const int result = ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, point.x,
                                        point.y, 0, frame_->m_hWnd, nullptr);
    // The handle is copied before the hook runs, because the hook may destroy the pane; asking the
    // pane for it afterwards would use a deleted object.
    const HWND paneWnd = pane->m_hWnd;
    if (!pane->OnAfterShowPaneMenu(result) || !::IsWindow(paneWnd)) return;
    switch (result) {
    case AFX_PANE_MENU_FLOATING:
        if (!floating && pane->CanFloat()) {
            CRect r;
            pane->GetWindowRect(&r);
            pane->FloatPane(r, DM_UNKNOWN);
        }
        break;
    case AFX_PANE_MENU_DOCKING:
        // An auto-hidden pane is pinned back by the toggle, while a floating one goes to the edge
        // in its recent dock info. For a pane that is already docked nothing happens.
        if (autoHide)
            pane->ToggleAutoHide();
        else if (floating)
            pane->DockToFrameWindow(pane->m_recentDockInfo.m_dwRecentAlignmentToFrame);
        break;
    case AFX_PANE_MENU_AUTOHIDE:
        pane->ToggleAutoHide();
        break;
    case AFX_PANE_MENU_HIDE:
        pane->ShowPane(FALSE, FALSE, FALSE);
        break;
    default:
        break; // the document area has no tabs of its own: the pane's hook acts on it
    }
}
