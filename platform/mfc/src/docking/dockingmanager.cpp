// CDockingManager: where each pane of a frame is, and the placing of them all.
#include "afx/docking.h"
#include "docking_internal.h"
#include "afx/globals.h"
#include "afx/visualmanager.h"

#include <algorithm>

using zt::mfc::docking::AlignmentOf;
using zt::mfc::docking::FrameChanged;

// Static, so one value serves the whole program: SetDockingMode changes it for the managers of all
// frames at once.
AFX_DOCK_TYPE CDockingManager::m_dockModeGlobal = DT_STANDARD;

namespace {
// In pixels. DragEdgeSplitter never stores a smaller extent, DragSlotSplitter keeps this much of
// both neighbours where there is room, and SetAutoHide takes a pane measured at this size or less
// as having no usable size.
constexpr int kMinExtent = 20;
// Indexed by edge in the order left, top, right, bottom, so it has to stay in step with the edge
// numbering that AlignmentOf uses. Used when neither a pane nor its edge supplies a positive size.
constexpr int kDefaultExtent[4] = {200, 120, 200, 150};

// Tests the pane's own WS_VISIBLE bit and not IsWindowVisible, which would also ask about the
// parents. A pane therefore still gets its place while the frame around it is hidden.
bool Shown(const CBasePane* pane) {
    return pane != nullptr && pane->m_hWnd != nullptr && (pane->GetStyle() & WS_VISIBLE) != 0;
}

// A slot is shown while its pane is, or, for a split, while any of its parts is.
template <typename S> bool SlotShown(const S& slot) {
    // A slot with a pane is a leaf; a null pane marks a split, whose parts are asked in turn. A
    // split with nothing visible inside counts as hidden and takes no room in PlaceList.
    if (slot.pane != nullptr) return Shown(slot.pane);
    return std::any_of(slot.parts.begin(), slot.parts.end(), [](const S& part) { return SlotShown(part); });
}

// Depth-first search that leaves in path the index to take at each level. A path of {1, 0} means
// the first part of the split in the edge's second slot. The pane must not be null, because a
// split's own pane is null and would match; Locate checks this first.
template <typename S>
bool FindIn(const std::vector<S>& list, const CBasePane* pane, std::vector<size_t>& path) {
    for (size_t i = 0; i < list.size(); ++i) {
        path.push_back(i);
        if (list[i].pane == pane || (list[i].pane == nullptr && FindIn(list[i].parts, pane, path)))
            return true;
        // Takes back the index of a slot that did not lead to the pane, so that a failed search
        // returns the path as it was given.
        path.pop_back();
    }
    return false;
}

// Rewrites the beside links at all depths, because a slot can name a neighbour as the pane it was
// docked next to. DockPaneBeside compares these links to keep docking order, so they must follow
// when a container replaces a pane.
template <typename S> void ReplaceBeside(std::vector<S>& list, const CBasePane* from, CBasePane* to) {
    for (S& slot : list) {
        if (slot.beside == from) slot.beside = to;
        ReplaceBeside(slot.parts, from, to);
    }
}

// Appends the leaves in slot order, going into a split where it stands, so the result follows the
// layout from left to right or top to bottom.
template <typename S> void CollectPanes(const std::vector<S>& list, std::vector<CBasePane*>& out) {
    for (const S& slot : list)
        if (slot.pane != nullptr)
            out.push_back(slot.pane);
        else
            CollectPanes(slot.parts, out);
}

// The bar on an edge that holds the buttons of auto-hidden panes.
class AutoHideBar : public CWnd {
public:
    AutoHideBar(CDockingManager& manager, int edge) : manager_(manager), edge_(edge) {}
    // The pane behind each button and the button's rectangle in the bar's client coordinates.
    // PlaceAutoHide refills the list on each layout, and painting and hit testing both read it, so
    // what is drawn is also what can be clicked.
    std::vector<std::pair<CDockablePane*, CRect>> buttons;

    // The bar is created with new and owns itself: it is freed when its window is gone. Others
    // should keep the window handle rather than this pointer, as EnsureAutoHideBar does.
    void PostNcDestroy() override { delete this; }
    afx_msg void OnPaint() {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        CMFCVisualManager* look = CMFCVisualManager::GetInstance();
        look->OnFillAutoHideBar(&dc, client);
        for (auto& [pane, rect] : buttons) {
            CString text;
            pane->GetWindowText(text);
            look->OnDrawAutoHideButton(
                &dc, rect, text, edge_ == CDockingManager::EdgeTop || edge_ == CDockingManager::EdgeBottom);
        }
    }
    // Reports the background as done, since OnPaint fills the whole client area itself; erasing
    // first would only add flicker.
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnLButtonDown(UINT, CPoint point) {
        for (auto& [pane, rect] : buttons)
            if (rect.PtInRect(point)) {
                // Toggles the pane: a click on the button of the pane that is slid in sends it
                // back, and any other button brings its pane in. SlidePane asks for a new layout,
                // which can rebuild the button list being walked here, so the loop must end right
                // after the call.
                manager_.SlidePane(pane, manager_.GetSlidInPane() != pane);
                return;
            }
    }

private:
    // Clicks go through this reference, so the manager has to exist for as long as the bar can
    // receive messages.
    CDockingManager& manager_;
    int edge_;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(AutoHideBar, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()
} // namespace

CDockingManager::CDockingManager() = default;
CDockingManager::~CDockingManager() = default;

BOOL CDockingManager::Create(CFrameWnd* frame) {
    frame_ = frame;
    return frame != nullptr;
}

// Bits accumulate over calls: enabling left and later right leaves both enabled, and no call here
// takes an edge away. EnableAutoHidePanes works the same way, and SetAutoHide refuses edges
// missing from its mask.
BOOL CDockingManager::EnableDocking(DWORD alignment) {
    dockAlignment_ |= alignment & CBRS_ALIGN_ANY;
    return TRUE;
}

BOOL CDockingManager::EnableAutoHidePanes(DWORD alignment) {
    autoHideAlignment_ |= alignment & CBRS_ALIGN_ANY;
    return TRUE;
}

void AFXAPI CDockingManager::SetDockingMode(AFX_DOCK_TYPE type) {
    m_dockModeGlobal = type;
}

// Where several bits are set, the order of the tests decides: left, right, bottom, then top.
// CBRS_ALIGN_ANY therefore gives the left edge. Without an alignment bit the result is -1, which
// callers must check before using it as an index.
int CDockingManager::EdgeOf(DWORD alignment) {
    if (alignment & CBRS_ALIGN_LEFT) return EdgeLeft;
    if (alignment & CBRS_ALIGN_RIGHT) return EdgeRight;
    if (alignment & CBRS_ALIGN_BOTTOM) return EdgeBottom;
    if (alignment & CBRS_ALIGN_TOP) return EdgeTop;
    return -1;
}

// Keeps a pane in the list once; null or a second add returns FALSE and changes nothing, so
// DockPane can call it without checking. The order matters to FindPaneByID, which returns the
// first match. Adding a pane does not dock it.
BOOL CDockingManager::AddPane(CBasePane* pane, BOOL tail) {
    if (pane == nullptr || std::find(panes_.begin(), panes_.end(), pane) != panes_.end()) return FALSE;
    if (tail)
        panes_.push_back(pane);
    else
        panes_.insert(panes_.begin(), pane);
    return TRUE;
}

// Finds the edge and slot path of a docked pane. An edge below zero means it is in no slot, which
// is also the answer for fixed bars, auto-hidden panes and floating ones. The path consists of
// indices, so it goes stale once a slot is added or erased before it.
CDockingManager::Located CDockingManager::Locate(const CBasePane* pane) const {
    if (pane == nullptr) return {};
    for (int e = 0; e < 4; ++e) {
        Located at;
        if (FindIn(edges_[e].slots, pane, at.path)) {
            at.edge = e;
            return at;
        }
    }
    return {};
}

// Walks down depth steps of the path and returns the list reached there. Depth 0 is the edge's own
// list, and path.size() - 1 is the list that holds the pane itself. A path that runs through a
// leaf or past the end gives null. The pointer reaches into the slot tree, so it must not be kept
// across an insert or erase.
std::vector<CDockingManager::Slot>* CDockingManager::ListOf(int edge, const std::vector<size_t>& path,
                                                            size_t depth, bool* vertical) {
    if (edge < 0 || edge > 3 || depth > path.size()) return nullptr;
    std::vector<Slot>* list = &edges_[edge].slots;
    // On the left and right edges the slots are stacked downwards, on the top and bottom they lie
    // side by side. Each split entered on the way replaces this with its own direction.
    bool runsDown = edge == EdgeLeft || edge == EdgeRight;
    for (size_t d = 0; d < depth; ++d) {
        if (path[d] >= list->size() || (*list)[path[d]].pane != nullptr) return nullptr;
        Slot& split = (*list)[path[d]];
        runsDown = split.vertical;
        list = &split.parts;
    }
    if (vertical != nullptr) *vertical = runsDown;
    return list;
}

CDockingManager::Slot* CDockingManager::SlotAt(const Located& at) {
    if (at.path.empty()) return nullptr;
    std::vector<Slot>* list = ListOf(at.edge, at.path, at.path.size() - 1);
    return list != nullptr && at.path.back() < list->size() ? &(*list)[at.path.back()] : nullptr;
}

// Removes a slot and keeps the rule that a split has at least two parts. With the path {2, 1} and
// two parts in the split at 2, erasing part 1 leaves part 0, which then becomes slot 2 itself. An
// edge's own list may shrink to one slot or none.
void CDockingManager::EraseSlot(const Located& at) {
    if (at.path.empty()) return;
    std::vector<Slot>* list = ListOf(at.edge, at.path, at.path.size() - 1);
    if (list == nullptr || at.path.back() >= list->size()) return;
    list->erase(list->begin() + static_cast<std::ptrdiff_t>(at.path.back()));
    if (at.path.size() == 1 || list->size() != 1) return;
    // A split left with one part: the part takes the split's place and room.
    Located up{at.edge, std::vector<size_t>(at.path.begin(), at.path.end() - 1)};
    Slot* split = SlotAt(up);
    if (split == nullptr) return;
    // The part is moved out into a local first, because it lives inside the split that is about to
    // be overwritten.
    Slot part = std::move(split->parts.front());
    // The part's own weight was measured along the split's direction and means nothing in the
    // outer list, so the split's weight is kept and the neighbours' shares do not change.
    part.weight = split->weight;
    part.beside = split->beside;
    *split = std::move(part);
}

std::vector<CBasePane*> CDockingManager::DockedSlotPanes() const {
    std::vector<CBasePane*> out;
    for (const EdgeSlots& edge : edges_)
        CollectPanes(edge.slots, out);
    return out;
}

// True for panes in slots and for fixed bars. Auto-hidden and floating panes do not count as
// docked.
BOOL CDockingManager::IsDocked(const CBasePane* pane) const {
    return Locate(pane).edge >= 0 ||
           std::find(fixedBars_.begin(), fixedBars_.end(), pane) != fixedBars_.end();
}

BOOL CDockingManager::IsAutoHidden(const CBasePane* pane) const {
    for (const auto& edge : autoHidden_)
        if (std::find(edge.begin(), edge.end(), pane) != edge.end()) return TRUE;
    return FALSE;
}

CPaneFrameWnd* CDockingManager::FindMiniFrame(const CBasePane* pane) const {
    for (CPaneFrameWnd* mini : miniFrames_)
        if (mini->GetPane() == pane) return mini;
    return nullptr;
}

// Asks the slots first, then the auto-hide lists, then the fixed bars, and gives 0 for a pane in
// none of them, such as a floating one. AdjustDockingLayout relies on the auto-hide step to find
// the edge of the slid-in pane.
DWORD CDockingManager::GetPaneAlignment(const CBasePane* pane) const {
    const Located at = Locate(pane);
    if (at.edge >= 0) return AlignmentOf(at.edge);
    for (int e = 0; e < 4; ++e)
        if (std::find(autoHidden_[e].begin(), autoHidden_[e].end(), pane) != autoHidden_[e].end())
            return AlignmentOf(e);
    if (std::find(fixedBars_.begin(), fixedBars_.end(), pane) != fixedBars_.end())
        return pane->GetPaneStyle() & CBRS_ALIGN_ANY;
    return 0;
}

CBasePane* CDockingManager::FindPaneByID(UINT id, BOOL) const {
    // Panes without a window are passed over, since a control id can be read only from a window.
    // With equal ids the earlier one in the list wins.
    for (CBasePane* pane : panes_)
        if (pane->m_hWnd != nullptr && static_cast<UINT>(pane->GetDlgCtrlID()) == id) return pane;
    return nullptr;
}

// Records where the pane belongs but does not position it; that happens in the next
// AdjustDockingLayout, so callers ask for a layout afterwards. A known dock bar id overrides the
// pane's own alignment, and a pane with neither goes to the top.
void CDockingManager::DockPane(CBasePane* pane, UINT dockBarId, LPCRECT rect) {
    if (pane == nullptr || frame_ == nullptr) return;
    AddPane(pane);
    // The pane leaves its former place first, whether slot, auto-hide list, mini frame or tab, so
    // that it is never held in two places.
    UndockPane(pane);
    DWORD alignment = pane->GetPaneStyle() & CBRS_ALIGN_ANY;
    switch (dockBarId) {
    case AFX_IDW_DOCKBAR_TOP:
        alignment = CBRS_ALIGN_TOP;
        break;
    case AFX_IDW_DOCKBAR_BOTTOM:
        alignment = CBRS_ALIGN_BOTTOM;
        break;
    case AFX_IDW_DOCKBAR_LEFT:
        alignment = CBRS_ALIGN_LEFT;
        break;
    case AFX_IDW_DOCKBAR_RIGHT:
        alignment = CBRS_ALIGN_RIGHT;
        break;
    default:
        break;
    }
    if (alignment == 0) alignment = CBRS_ALIGN_TOP;
    if (pane->GetParent() != frame_) pane->SetParent(frame_);
    // Bars that cannot be resized get no slot and no weight. AdjustDockingLayout gives them their
    // fixed size in the order of this list, outside the resizable panes.
    if (!pane->IsResizable()) {
        fixedBars_.push_back(pane);
        return;
    }
    const int edge = EdgeOf(alignment);
    EdgeSlots& slots = edges_[edge];
    CRect r;
    if (rect != nullptr)
        r = *rect;
    else
        pane->GetWindowRect(&r);
    const bool vertical = edge == EdgeLeft || edge == EdgeRight;
    // The first pane on an empty edge sets how deep the edge is; later ones share that depth. A
    // pane of 240 by 400 docked to the empty left edge gives an extent of 240 and a weight of 400,
    // while at the top the two numbers change roles.
    if (slots.slots.empty()) {
        const int extent = vertical ? r.Width() : r.Height();
        slots.extent = extent > 0 ? extent : kDefaultExtent[edge];
    }
    // Weights are kept at 1 or more, so that a pane without a size still has a share when
    // PlaceList divides the room.
    const int weight = std::max(1, static_cast<int>(vertical ? r.Height() : r.Width()));
    Slot slot;
    slot.pane = pane;
    slot.weight = weight;
    slots.slots.push_back(std::move(slot));
    if (auto* dockable = DYNAMIC_DOWNCAST(CDockablePane, pane))
        dockable->m_recentDockInfo.m_dwRecentAlignmentToFrame = alignment;
    FrameChanged(pane);
}

// Puts the pane next to a target that sits in a slot. If the wanted side lies along the target's
// list, the pane becomes a further slot there; otherwise the target's slot turns into a split of
// the two. Returns FALSE if the target is in no slot. It places nothing itself, so a layout has to
// follow.
BOOL CDockingManager::DockPaneBeside(CDockablePane* pane, CBasePane* target, DWORD alignment) {
    if (pane == nullptr || target == nullptr || pane == target) return FALSE;
    UndockPane(pane);
    // Looked up only after the pane was removed: the removal can shift indices or fold a split,
    // and a path found before it could point to another slot.
    const Located at = Locate(target);
    if (at.edge < 0) return FALSE;
    if (pane->GetParent() != frame_) pane->SetParent(frame_);
    const bool edgeRunsDown = at.edge == EdgeLeft || at.edge == EdgeRight;
    DWORD side = alignment & CBRS_ALIGN_ANY;
    // Without exactly one side given, the pane goes after the target in the direction the edge
    // runs: below it on the left and right edges, to its right on the top and bottom.
    if (side != CBRS_ALIGN_LEFT && side != CBRS_ALIGN_RIGHT && side != CBRS_ALIGN_TOP &&
        side != CBRS_ALIGN_BOTTOM)
        side = edgeRunsDown ? CBRS_ALIGN_BOTTOM : CBRS_ALIGN_RIGHT;
    const bool down = side == CBRS_ALIGN_TOP || side == CBRS_ALIGN_BOTTOM;
    const bool before = side == CBRS_ALIGN_TOP || side == CBRS_ALIGN_LEFT;
    // The pane asks for its own length in the direction it is docked, as a pane docked to an
    // edge does, and neighbours share their room in proportion to what they asked for. A pane
    // without a size of its own takes half the target's room.
    CRect r;
    if (pane->m_hWnd != nullptr) pane->GetWindowRect(&r);
    int weight = down ? r.Height() : r.Width();
    bool listRunsDown = false;
    std::vector<Slot>* list = ListOf(at.edge, at.path, at.path.size() - 1, &listRunsDown);
    if (list == nullptr) return FALSE;
    const size_t index = at.path.back();
    Slot fresh;
    fresh.pane = pane;
    fresh.beside = target;
    // Same direction, no split needed. A pane without a size splits the target's weight: from 200
    // both get 100, and the other neighbours keep their shares.
    if (listRunsDown == down) {
        Slot& t = (*list)[index];
        if (weight <= 0) {
            weight = std::max(1, t.weight / 2);
            t.weight = std::max(1, t.weight - weight);
        }
        fresh.weight = weight;
        // Before the target, panes docked earlier on that side stay further out; after it,
        // the pane goes past the ones docked there earlier: both keep the docking order.
        size_t place = index;
        // With the list target, A, where A was docked after the target earlier, a new pane passes
        // A and the list becomes target, A, new pane. The walk stops at the first slot that was
        // not docked beside this target.
        if (!before) {
            place = index + 1;
            while (place < list->size() && (*list)[place].beside == target)
                ++place;
        }
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(place), std::move(fresh));
    } else {
        // Across the target's neighbours: its slot becomes a split of the two.
        Slot& t = (*list)[index];
        // The slot's weight runs along the old direction, so the target's share across it has to
        // be measured from its window. Sizes of 300 for the target and 100 for the pane later give
        // three quarters and one quarter of the room.
        CRect tr;
        target->GetWindowRect(&tr);
        int targetWeight = down ? tr.Height() : tr.Width();
        if (weight <= 0 && targetWeight <= 0) {
            weight = targetWeight = 1;
        } else if (weight <= 0) {
            weight = std::max(1, targetWeight / 2);
            targetWeight = std::max(1, targetWeight - weight);
        } else if (targetWeight <= 0) {
            targetWeight = weight;
        }
        fresh.weight = weight;
        Slot old = std::move(t);
        // The split inherits the old slot's weight and beside link, so the outer list sees no
        // change. Inside it the target starts without a link, as it was not docked next to the new
        // pane but the other way round.
        Slot split;
        split.weight = old.weight;
        split.beside = old.beside;
        split.vertical = down;
        old.weight = targetWeight;
        old.beside = nullptr;
        if (before) {
            split.parts.push_back(std::move(fresh));
            split.parts.push_back(std::move(old));
        } else {
            split.parts.push_back(std::move(old));
            split.parts.push_back(std::move(fresh));
        }
        t = std::move(split);
    }
    pane->m_recentDockInfo.m_dwRecentAlignmentToFrame = AlignmentOf(at.edge);
    FrameChanged(pane);
    pane->ShowWindow(SW_SHOWNOACTIVATE);
    return TRUE;
}

void CDockingManager::UndockPane(CBasePane* pane) {
    RemoveFromEverywhere(pane, TRUE);
}

// Takes the pane out of all the places it can be held: fixed bars, slots, auto-hide lists, mini
// frame and tab container. It stays in panes_, so it can be docked again. With
// destroyEmptyContainers the container's RemovePane does the tab work; without it the tab is only
// detached.
void CDockingManager::RemoveFromEverywhere(CBasePane* pane, BOOL destroyEmptyContainers) {
    if (pane == nullptr) return;
    if (slidIn_ == pane) slidIn_ = nullptr;
    fixedBars_.erase(std::remove(fixedBars_.begin(), fixedBars_.end(), pane), fixedBars_.end());
    const Located at = Locate(pane);
    if (at.edge >= 0) EraseSlot(at);
    for (auto& edge : autoHidden_)
        edge.erase(std::remove(edge.begin(), edge.end(), pane), edge.end());
    if (auto* dockable = DYNAMIC_DOWNCAST(CDockablePane, pane)) {
        dockable->m_bAutoHide = FALSE;
        dockable->m_bSlidIn = FALSE;
        dockable->m_bAutoHideShown = TRUE;
    }
    if (CPaneFrameWnd* mini = FindMiniFrame(pane)) {
        // The floating rectangle is saved before the mini frame goes, so the pane's recent dock
        // info holds where it last floated.
        CRect r;
        mini->GetWindowRect(&r);
        if (auto* dockable = DYNAMIC_DOWNCAST(CDockablePane, pane))
            dockable->m_recentDockInfo.m_rectRecentFloatingRect = r;
        // The order matters. The pane is released and given back to the frame first, since
        // destroying a window destroys its children too. The mini frame leaves the list before
        // DestroyWindow, so nothing finds it there while it is being torn down.
        mini->SetPane(nullptr);
        if (pane->m_hWnd != nullptr) pane->SetParent(frame_);
        miniFrames_.erase(std::remove(miniFrames_.begin(), miniFrames_.end(), mini), miniFrames_.end());
        mini->DestroyWindow();
    }
    if (CBaseTabbedPane* container = pane->GetParentTabbedPane()) {
        if (destroyEmptyContainers) {
            container->RemovePane(pane);
        } else {
            CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
            tabs->DetachTab(tabs->GetTabFromHwnd(pane->m_hWnd), frame_);
        }
    }
    FrameChanged(pane);
}

// Forgets a pane that is going away. Unlike RemoveFromEverywhere it makes no call on the pane,
// comparing its address only, and it also drops the pane from panes_. A mini frame that held it is
// emptied but stays in the list.
void CDockingManager::OnPaneDestroyed(CBasePane* pane) {
    if (slidIn_ == pane) slidIn_ = nullptr;
    if (drag_ == pane) drag_ = nullptr;
    fixedBars_.erase(std::remove(fixedBars_.begin(), fixedBars_.end(), pane), fixedBars_.end());
    const Located at = Locate(pane);
    if (at.edge >= 0) EraseSlot(at);
    for (auto& edge : autoHidden_)
        edge.erase(std::remove(edge.begin(), edge.end(), pane), edge.end());
    for (CPaneFrameWnd* mini : miniFrames_)
        if (mini->GetPane() == pane) mini->SetPane(nullptr);
    panes_.erase(std::remove(panes_.begin(), panes_.end(), pane), panes_.end());
}

void CDockingManager::OnMiniFrameDestroyed(CPaneFrameWnd* miniFrame) {
    miniFrames_.erase(std::remove(miniFrames_.begin(), miniFrames_.end(), miniFrame), miniFrames_.end());
}

// Puts a new tab container where the target is and makes the target its first tab. In a slot or a
// mini frame just the pointer is exchanged, so size and order stay as they are; a target in
// neither place is removed and the container is docked by its alignment, or left if it has none.
CTabbedPane* CDockingManager::MakeTabbedFor(CDockablePane* target) {
    if (target == nullptr) return nullptr;
    CTabbedPane* container = target->CreateTabbedPane();
    if (container == nullptr) return nullptr;
    AddPane(container);
    // The container takes the target's place.
    const Located at = Locate(target);
    CPaneFrameWnd* mini = FindMiniFrame(target);
    if (at.edge >= 0) {
        SlotAt(at)->pane = container;
        // Panes docked beside the target are beside its container now.
        for (EdgeSlots& edge : edges_)
            ReplaceBeside(edge.slots, target, container);
        FrameChanged(container);
    } else if (mini != nullptr) {
        mini->SetPane(container);
    } else {
        DWORD alignment = target->GetCurrentAlignment();
        if (alignment == 0) alignment = CBRS_ALIGN_LEFT;
        container->SetPaneStyle((container->GetPaneStyle() & ~CBRS_ALIGN_ANY) | alignment);
        RemoveFromEverywhere(target, TRUE);
        DockPane(container);
    }
    // Read before AddTab, which may change the target's visibility. A container in a slot takes
    // over the target's state, while one that floats or was newly docked is shown in any case.
    const BOOL visible = (target->GetStyle() & WS_VISIBLE) != 0;
    container->AddTab(target, TRUE, TRUE);
    container->ShowWindow(visible || at.edge < 0 ? SW_SHOWNOACTIVATE : SW_HIDE);
    return container;
}

void CDockingManager::OnContainerEmpty(CBaseTabbedPane* container) {
    // The container is taken out of slots and lists before its window is destroyed or hidden, so
    // that the layout at the end no longer meets it.
    RemoveFromEverywhere(container, TRUE);
    panes_.erase(std::remove(panes_.begin(), panes_.end(), container), panes_.end());
    if (container->IsAutoDestroy())
        container->DestroyWindow();
    else
        container->ShowWindow(SW_HIDE);
    if (frame_ != nullptr && frame_->m_hWnd != nullptr) frame_->RecalcLayout();
}

BOOL CDockingManager::FloatPane(CBasePane* pane, const CRect& screenRect) {
    if (pane == nullptr || frame_ == nullptr) return FALSE;
    // Clears the former place first. Done after MakeMiniFrame, this would find the new mini frame
    // and destroy it.
    RemoveFromEverywhere(pane, TRUE);
    const BOOL visible = (pane->GetStyle() & WS_VISIBLE) != 0;
    CPaneFrameWnd* mini = MakeMiniFrame(pane, screenRect);
    if (mini == nullptr) return FALSE;
    if (visible) mini->ShowWindow(SW_SHOWNOACTIVATE);
    frame_->RecalcLayout();
    return TRUE;
}

CPaneFrameWnd* CDockingManager::MakeMiniFrame(CBasePane* pane, const CRect& screenRect) {
    auto* mini = new CMultiPaneFrameWnd;
    CString title;
    pane->GetWindowText(title);
    if (!mini->Create(title, WS_POPUP | WS_CAPTION | WS_THICKFRAME, screenRect, frame_)) return nullptr;
    mini->SetDockSite(frame_);
    miniFrames_.push_back(mini);
    mini->SetPane(pane);
    // The pane itself is shown in any case; whether the user sees it depends on the mini frame,
    // which FloatPane shows only if the pane was visible before.
    pane->ShowWindow(SW_SHOWNOACTIVATE);
    if (auto* dockable = DYNAMIC_DOWNCAST(CDockablePane, pane))
        dockable->m_recentDockInfo.m_rectRecentFloatingRect = screenRect;
    return mini;
}

// Moves a pane between its edge and the bar of buttons there. Returns FALSE if the pane is already
// in the wanted state, is tabbed, cannot auto-hide, or its edge is not enabled for it. A docked
// pane keeps its edge, and alignment counts only for one in no slot.
BOOL CDockingManager::SetAutoHide(CDockablePane* pane, BOOL autoHide, DWORD alignment) {
    if (pane == nullptr || frame_ == nullptr) return FALSE;
    if (autoHide) {
        if (pane->m_bAutoHide || !pane->CanAutoHide() || pane->IsTabbed()) return FALSE;
        const Located at = Locate(pane);
        int edge = at.edge >= 0 ? at.edge : EdgeOf(alignment);
        if (edge < 0 || (autoHideAlignment_ & AlignmentOf(edge)) == 0) return FALSE;
        CRect r;
        pane->GetWindowRect(&r);
        const int extent = (edge == EdgeLeft || edge == EdgeRight) ? r.Width() : r.Height();
        RemoveFromEverywhere(pane, TRUE);
        pane->m_bAutoHide = TRUE;
        pane->m_bAutoHideShown = TRUE;
        // The measured size is used if it is above the minimum, then the edge's extent, then the
        // default. A pane squeezed to 12 pixels on an edge of 250 is remembered as 250 and slides
        // in at that size.
        pane->m_nAutoHideExtent = extent > kMinExtent ? extent : edges_[edge].extent;
        if (pane->m_nAutoHideExtent <= 0) pane->m_nAutoHideExtent = kDefaultExtent[edge];
        pane->m_recentDockInfo.m_dwRecentAlignmentToFrame = AlignmentOf(edge);
        autoHidden_[edge].push_back(pane);
        pane->ShowWindow(SW_HIDE);
        FrameChanged(pane);
    } else {
        if (!pane->m_bAutoHide) return FALSE;
        int edge = EdgeOf(pane->m_recentDockInfo.m_dwRecentAlignmentToFrame);
        // The list that holds the pane decides the edge, and the recent alignment is only the
        // fallback. This has to come before RemoveFromEverywhere, which clears those lists.
        for (int e = 0; e < 4; ++e)
            if (std::find(autoHidden_[e].begin(), autoHidden_[e].end(), pane) != autoHidden_[e].end())
                edge = e;
        const int extent = pane->m_nAutoHideExtent;
        RemoveFromEverywhere(pane, TRUE);
        if (edge < 0) edge = EdgeLeft;
        const bool vertical = edge == EdgeLeft || edge == EdgeRight;
        // Carries the remembered extent back to DockPane. For 240 on the left the rectangle is 240
        // by 100: 240 becomes the edge's extent if the edge is empty, and 100 the pane's weight
        // among its neighbours.
        CRect r(0, 0, vertical ? extent : 100, vertical ? 100 : extent);
        pane->SetPaneStyle((pane->GetPaneStyle() & ~CBRS_ALIGN_ANY) | AlignmentOf(edge));
        DockPane(pane, 0, &r);
        pane->ShowWindow(SW_SHOWNOACTIVATE);
    }
    frame_->RecalcLayout();
    return TRUE;
}

// At most one pane is slid in at a time, held in slidIn_, so bringing one in hides the one before.
// The pane is not shown here: the layout requested at the end gives it its place and shows it.
void CDockingManager::SlidePane(CDockablePane* pane, BOOL in) {
    if (pane == nullptr || !pane->m_bAutoHide) return;
    if (in) {
        if (slidIn_ != nullptr && slidIn_ != pane) {
            slidIn_->m_bSlidIn = FALSE;
            slidIn_->ShowWindow(SW_HIDE);
        }
        pane->m_bAutoHideShown = TRUE;
        pane->m_bSlidIn = TRUE;
        slidIn_ = pane;
    } else {
        pane->m_bSlidIn = FALSE;
        if (slidIn_ == pane) slidIn_ = nullptr;
        pane->ShowWindow(SW_HIDE);
    }
    if (frame_ != nullptr) frame_->RecalcLayout();
}

void CDockingManager::EnsureAutoHideBar(int edge) {
    // The bar is made on first need and reused. The handle is tested as well, because the window
    // may have been destroyed since, and then a new bar is made.
    if (autoHideBarWnd_[edge] != nullptr && ::IsWindow(autoHideBarWnd_[edge])) return;
    auto* bar = new AutoHideBar(*this, edge);
    LPCTSTR cls = AfxRegisterWndClass(CS_DBLCLKS, nullptr, nullptr);
    if (!bar->CreateEx(0, cls, L"", WS_CHILD | WS_CLIPSIBLINGS, CRect(0, 0, 0, 0), frame_,
                       0xE870u + static_cast<UINT>(edge))) {
        autoHideBarWnd_[edge] = nullptr;
        return;
    }
    autoHideBarWnd_[edge] = bar->m_hWnd;
}

// Cuts a strip off the area for each edge that has panes to offer and refills the buttons. The
// edges go in index order, so an earlier bar runs the full length of what is left and a later one
// starts beside it. Edges without such panes hide their bar and take no room.
void CDockingManager::PlaceAutoHide(CRect& area) {
    for (int e = 0; e < 4; ++e) {
        std::vector<CDockablePane*> shown;
        for (CDockablePane* pane : autoHidden_[e])
            if (pane->m_bAutoHideShown) shown.push_back(pane);
        autoHideBars_[e].SetRectEmpty();
        if (shown.empty()) {
            if (autoHideBarWnd_[e] != nullptr && ::IsWindow(autoHideBarWnd_[e]))
                ::ShowWindow(autoHideBarWnd_[e], SW_HIDE);
            continue;
        }
        EnsureAutoHideBar(e);
        CRect bar = area;
        switch (e) {
        case EdgeLeft:
            bar.right = bar.left + kAutoHideBarSize;
            area.left = bar.right;
            break;
        case EdgeRight:
            bar.left = bar.right - kAutoHideBarSize;
            area.right = bar.left;
            break;
        case EdgeTop:
            bar.bottom = bar.top + kAutoHideBarSize;
            area.top = bar.bottom;
            break;
        default:
            bar.top = bar.bottom - kAutoHideBarSize;
            area.bottom = bar.top;
            break;
        }
        autoHideBars_[e] = bar;
        auto* wnd = static_cast<AutoHideBar*>(CWnd::FromHandlePermanent(autoHideBarWnd_[e]));
        if (wnd == nullptr) continue;
        wnd->buttons.clear();
        const bool horz = e == EdgeTop || e == EdgeBottom;
        CClientDC dc(wnd);
        CFont* old = dc.SelectObject(&GetGlobalData()->fontRegular);
        int pos = 2;
        for (CDockablePane* pane : shown) {
            CString text;
            pane->GetWindowText(text);
            // Along a horizontal bar the text is measured; along a vertical one the length is
            // estimated from the number of characters. Six characters give 42, so the first button
            // runs from 2 to 44 and the next starts at 48.
            const int length =
                horz ? dc.GetTextExtent(text).cx + 12 : std::max(40, static_cast<int>(text.GetLength()) * 7);
            const CRect button = horz ? CRect(pos, 2, pos + length, kAutoHideBarSize - 2)
                                      : CRect(2, pos, kAutoHideBarSize - 2, pos + length);
            wnd->buttons.emplace_back(pane, button);
            pos += length + 4;
        }
        dc.SelectObject(old);
        wnd->SetWindowPos(nullptr, bar.left, bar.top, bar.Width(), bar.Height(),
                          SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        wnd->Invalidate();
    }
}

// Takes the strip for one edge, with its splitter, off the area and hands the strip to PlaceList.
// An edge with nothing visible leaves the area alone and gets an empty strip, which
// HitEdgeSplitter takes as having no splitter.
void CDockingManager::PlaceEdge(int edge, CRect& area) {
    EdgeSlots& slots = edges_[edge];
    edgeStrips_[edge].SetRectEmpty();
    if (std::none_of(slots.slots.begin(), slots.slots.end(),
                     [](const Slot& slot) { return SlotShown(slot); }))
        return;
    const bool vertical = edge == EdgeLeft || edge == EdgeRight;
    const int room = vertical ? area.Width() : area.Height();
    const int extent = std::clamp(slots.extent, std::min(kMinExtent, room), std::max(0, room - kMinExtent));
    CRect strip = area;
    switch (edge) {
    case EdgeLeft:
        strip.right = strip.left + extent;
        area.left = std::min(area.right, strip.right + kSplitter);
        break;
    case EdgeRight:
        strip.left = strip.right - extent;
        area.right = std::max(area.left, strip.left - kSplitter);
        break;
    case EdgeTop:
        strip.bottom = strip.top + extent;
        area.top = std::min(area.bottom, strip.bottom + kSplitter);
        break;
    default:
        strip.top = strip.bottom - extent;
        area.bottom = std::max(area.top, strip.top - kSplitter);
        break;
    }
    edgeStrips_[edge] = strip;
    std::vector<size_t> path;
    PlaceList(edge, path, slots.slots, vertical, strip);
}

// Divides the room among the visible slots and calls itself for splits with the rectangle they
// got. It also records each slot's rectangle and each gap, which the splitter functions use later.
// Hidden slots keep their weight and get their share back when shown again.
void CDockingManager::PlaceList(int edge, std::vector<size_t>& path, std::vector<Slot>& list, bool vertical,
                                const CRect& room) {
    std::vector<size_t> shown;
    for (size_t i = 0; i < list.size(); ++i)
        if (SlotShown(list[i])) shown.push_back(i);
    if (shown.empty()) return;
    // Slots share the room's length by weight, with a splitter between neighbours.
    const int start = vertical ? room.top : room.left, stop = vertical ? room.bottom : room.right;
    const int length = std::max(0, stop - start - kSplitter * static_cast<int>(shown.size() - 1));
    long long total = 0;
    for (size_t i : shown)
        total += list[i].weight;
    int pos = start;
    long long used = 0;
    for (size_t k = 0; k < shown.size(); ++k) {
        Slot& slot = list[shown[k]];
        used += slot.weight;
        // Ends are worked out from the running sum of weights, so rounding errors do not add up.
        // Three equal weights in a length of 100 give 33, 33 and 34, the last slot taking what is
        // left up to the end of the room.
        const int end =
            start + static_cast<int>(length * used / std::max(1LL, total)) + kSplitter * static_cast<int>(k);
        const int size = std::max(0, k + 1 == shown.size() ? stop - pos : end - pos);
        const CRect r = vertical ? CRect(room.left, pos, room.right, pos + size)
                                 : CRect(pos, room.top, pos + size, room.bottom);
        slot.placed = r;
        if (slot.pane != nullptr) {
            slot.pane->SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(),
                                    SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            path.push_back(shown[k]);
            PlaceList(edge, path, slot.parts, slot.vertical, r);
            path.pop_back();
        }
        if (k + 1 < shown.size()) {
            const CRect gap = vertical ? CRect(room.left, r.bottom, room.right, r.bottom + kSplitter)
                                       : CRect(r.right, room.top, r.right + kSplitter, room.bottom);
            // Stores the indices of the two visible neighbours, which need not be adjacent in the
            // list when hidden slots lie between them. The path is the one of this list, as the
            // index for a split has been popped again.
            slotSplitters_.push_back({edge, path, shown[k], shown[k + 1], vertical, gap});
        }
        pos += size + kSplitter;
    }
}

int CDockingManager::HitSlotSplitter(CPoint client) const {
    for (size_t i = 0; i < slotSplitters_.size(); ++i)
        if (slotSplitters_[i].rect.PtInRect(client)) return static_cast<int>(i);
    return -1;
}

// Weights are only proportions and may be far from pixels. Weights of 1 and 3 in a length of 400
// become 100 and 300 here, which leaves the picture unchanged but lets a mouse distance be added
// directly.
void CDockingManager::StartSlotSplitterDrag(int splitter, CPoint client) {
    if (splitter < 0 || static_cast<size_t>(splitter) >= slotSplitters_.size()) return;
    const SlotSplitter& s = slotSplitters_[splitter];
    std::vector<Slot>* list = ListOf(s.edge, s.list, s.list.size());
    if (list == nullptr || s.before >= list->size() || s.after >= list->size()) return;
    // Weights become the shown slots' sizes, so that moving pixels moves weight one for one.
    for (Slot& slot : *list)
        if (SlotShown(slot))
            slot.weight =
                std::max(1, static_cast<int>(s.vertical ? slot.placed.Height() : slot.placed.Width()));
    splitterStart_ = client;
    splitterBefore_ = (*list)[s.before].weight;
    splitterAfter_ = (*list)[s.after].weight;
}

void CDockingManager::DragSlotSplitter(int splitter, CPoint client) {
    if (splitter < 0 || static_cast<size_t>(splitter) >= slotSplitters_.size()) return;
    // The index refers to the list that AdjustDockingLayout rebuilds; it keeps naming the same gap
    // during a drag as long as the same slots stay visible.
    const SlotSplitter s = slotSplitters_[splitter];
    std::vector<Slot>* list = ListOf(s.edge, s.list, s.list.size());
    if (list == nullptr || s.before >= list->size() || s.after >= list->size()) return;
    const int delta = s.vertical ? client.y - splitterStart_.y : client.x - splitterStart_.x;
    const int both = splitterBefore_ + splitterAfter_;
    // Counted from the values at the start of the drag, so a mouse that overshoots the limit and
    // returns meets the splitter where it left it. From 100 and 200, a move of 30 gives 130 and
    // 170, and a move of -95 stops at 20 and 280. Below 40 in total, both get about half.
    const int before = std::clamp(splitterBefore_ + delta, std::min(kMinExtent, both / 2),
                                  std::max(both / 2, both - kMinExtent));
    (*list)[s.before].weight = std::max(1, before);
    (*list)[s.after].weight = std::max(1, both - before);
    if (frame_ != nullptr) frame_->RecalcLayout();
}

// Compares the focus with each dockable pane, counting its child windows as part of it, and
// redraws only the panes whose state changed. The new state is stored before SlidePane runs, so a
// call that comes back here finds the pane up to date.
void CDockingManager::UpdateActiveCaptions() {
    const HWND focus = ::GetFocus();
    for (CBasePane* pane : panes_) {
        auto* dockable = DYNAMIC_DOWNCAST(CDockablePane, pane);
        if (dockable == nullptr || pane->m_hWnd == nullptr) continue;
        const BOOL active = focus != nullptr && (focus == pane->m_hWnd || ::IsChild(pane->m_hWnd, focus));
        if (active == dockable->m_bActive) continue;
        dockable->m_bActive = active;
        // A slid-in pane that loses the focus slides back to its bar.
        if (!active && dockable == slidIn_) SlidePane(dockable, FALSE);
        pane->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
        if (CPaneFrameWnd* mini = FindMiniFrame(pane)) mini->Invalidate(FALSE);
    }
}

int CDockingManager::HitEdgeSplitter(CPoint client) const {
    for (int e = 0; e < 4; ++e) {
        const CRect& s = edgeStrips_[e];
        // An empty strip means that the last layout placed nothing on this edge, so there is no
        // splitter to hit.
        if (s.IsRectEmpty()) continue;
        CRect splitter;
        switch (e) {
        case EdgeLeft:
            splitter = CRect(s.right, s.top, s.right + kSplitter, s.bottom);
            break;
        case EdgeRight:
            splitter = CRect(s.left - kSplitter, s.top, s.left, s.bottom);
            break;
        case EdgeTop:
            splitter = CRect(s.left, s.bottom, s.right, s.bottom + kSplitter);
            break;
        default:
            splitter = CRect(s.left, s.top - kSplitter, s.right, s.top);
            break;
        }
        if (splitter.PtInRect(client)) return e;
    }
    return -1;
}

void CDockingManager::StartEdgeSplitterDrag(int edge, CPoint client) {
    if (edge < 0 || edge > 3) return;
    splitterStart_ = client;
    // Starts from the size on screen and not the stored extent, because PlaceEdge may have limited
    // it to the room available. The splitter then follows the mouse from the first pixel.
    splitterExtent_ = edgeStrips_[edge].IsRectEmpty()           ? edges_[edge].extent
                      : (edge == EdgeLeft || edge == EdgeRight) ? edgeStrips_[edge].Width()
                                                                : edgeStrips_[edge].Height();
}

void CDockingManager::DragEdgeSplitter(int edge, CPoint client) {
    if (edge < 0 || edge > 3) return;
    // The edge grows by how far the splitter moved away from it.
    const CSize delta = client - splitterStart_;
    // For the right and bottom edges the sign turns: moving the right splitter from x 600 to 570
    // makes a strip of 200 grow to 230.
    int extent = splitterExtent_;
    switch (edge) {
    case EdgeLeft:
        extent += delta.cx;
        break;
    case EdgeRight:
        extent -= delta.cx;
        break;
    case EdgeTop:
        extent += delta.cy;
        break;
    default:
        extent -= delta.cy;
        break;
    }
    edges_[edge].extent = std::max(kMinExtent, extent);
    if (frame_ != nullptr) frame_->RecalcLayout();
}

// Lays out the client area from the outside in: fixed bars, auto-hide bars, docked edges, and what
// remains is the view area. Each step shrinks the same rectangle, so changing their order changes
// who gets the corners.
void CDockingManager::AdjustDockingLayout() {
    // Moving windows sends messages that can ask for a layout again; the flag turns such nested
    // calls away until this one is done.
    if (frame_ == nullptr || frame_->m_hWnd == nullptr || inLayout_) return;
    inLayout_ = TRUE;
    layoutPending_ = FALSE;
    CRect area;
    frame_->GetClientRect(&area);
    // Fixed bars, in rows along their edges.
    for (CBasePane* bar : fixedBars_) {
        if (!Shown(bar)) continue;
        const DWORD align = bar->GetPaneStyle() & CBRS_ALIGN_ANY;
        const bool horz = (align & CBRS_ORIENT_HORZ) != 0 || align == 0;
        const CSize size = bar->CalcFixedLayout(FALSE, horz);
        CRect r = area;
        if (align & CBRS_ALIGN_BOTTOM) {
            r.top = r.bottom - size.cy;
            area.bottom = r.top;
        } else if (align & CBRS_ALIGN_LEFT) {
            r.right = r.left + size.cx;
            area.left = r.right;
        } else if (align & CBRS_ALIGN_RIGHT) {
            r.left = r.right - size.cx;
            area.right = r.left;
        } else {
            r.bottom = r.top + size.cy;
            area.top = r.bottom;
        }
        bar->SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    PlaceAutoHide(area);
    // PlaceList only appends to this list, so the gaps of the last layout have to go before the
    // edges are placed.
    slotSplitters_.clear();
    // Left and right go first and take the full height; top and bottom share the width between
    // them.
    for (int edge : {EdgeLeft, EdgeRight, EdgeTop, EdgeBottom})
        PlaceEdge(edge, area);
    viewArea_ = area;
    // A slid-in pane lies over the view beside its edge's bar.
    if (slidIn_ != nullptr && slidIn_->m_hWnd != nullptr) {
        // The slid-in pane takes nothing from the area, so the view keeps its size underneath. Its
        // extent is limited to the area: 300 remembered in a width of 250 gives 250.
        int edge = EdgeOf(GetPaneAlignment(slidIn_));
        if (edge < 0) edge = EdgeLeft;
        const bool vertical = edge == EdgeLeft || edge == EdgeRight;
        const int extent = std::min(slidIn_->m_nAutoHideExtent, vertical ? area.Width() : area.Height());
        CRect r = area;
        switch (edge) {
        case EdgeLeft:
            r.right = r.left + extent;
            break;
        case EdgeRight:
            r.left = r.right - extent;
            break;
        case EdgeTop:
            r.bottom = r.top + extent;
            break;
        default:
            r.top = r.bottom - extent;
            break;
        }
        // This is where a pane brought in by SlidePane becomes visible. It is raised to the top of
        // the z-order because it overlaps its siblings, unlike the other panes, whose z-order is
        // left alone.
        slidIn_->SetWindowPos(&CWnd::wndTop, r.left, r.top, r.Width(), r.Height(),
                              SWP_NOACTIVATE | SWP_SHOWWINDOW);
        FrameChanged(slidIn_);
    }
    inLayout_ = FALSE;
}
