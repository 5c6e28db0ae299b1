// The layout in the registry: one checked binary value per frame, and its application to
// the frame's panes. Bytes that do not describe exactly the frame's panes change nothing.
#include "afx/docking.h"
#include "afxwinappex.h"
#include "docking_internal.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>

using zt::mfc::docking::AlignmentOf;
using zt::mfc::docking::FrameChanged;

namespace {
// Turns the frame's pane arrangement into a flat run of 32-bit words and back. SerializeLayout
// writes edges, floating groups, auto-hidden panes and visibility in the exact order Parse reads
// them, and ends with a checksum over everything before it. SaveState stores that in the registry;
// LoadState only checks it and keeps it in loaded_, and SetDockState later hands it to
// ApplyLayout. ApplyLayout compares the parsed ids with the placed panes first, and only then
// takes the frame apart and rebuilds it. A change to the written order has to be made in Parse
// too, with a new version number.
constexpr uint32_t kMagic = 0x4B44545Au;
// Version 2 adds splits inside a slot; a version 1 value is read as one without them.
constexpr uint32_t kVersion = 2;
// Upper bound for each count in a value, so that a damaged count cannot make Parse loop or
// allocate without limit.
constexpr int kMaxCount = 4096;
constexpr int kMaxDepth = 32; // splits inside splits: far more than a frame can show
// Screen coordinates and sizes a layout may hold; beyond them the value is not a layout (a
// mini-frame of a million pixels would exhaust memory for its picture).
constexpr int kMaxCoordinate = 1 << 15;
// Limits edge extents, auto-hide extents and the width and height of a floating window.
constexpr int kMaxSize = 1 << 14;

// Unsigned arithmetic wraps modulo 2^32, so the result is the same on every build. Writer and
// reader both run it over all bytes but the last four, which hold the result.
uint32_t Checksum(const BYTE* data, size_t size) {
    uint32_t h = 2166136261u; // FNV-1a
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

// Appends words to a growing byte array; SerializeLayout takes the bytes out when it is done.
class Writer {
public:
    // Stores the lowest byte first whatever the machine's own order: 258 becomes 02 01 00 00.
    // Negative values pass through unsigned, so -1 becomes four FF bytes and Reader::Get restores
    // it.
    void Put(int32_t value) {
        const auto v = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    std::vector<BYTE> bytes;
};

// Walks over bytes it does not own; the vector given to Parse has to outlive it.
class Reader {
public:
    Reader(const BYTE* data, size_t size) : data_(data), size_(size) {}
    std::optional<int32_t> Get() {
        // pos_ moves only after this check and so never passes size_, which keeps the unsigned
        // subtraction from wrapping.
        if (size_ - pos_ < 4) return std::nullopt;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return static_cast<int32_t>(v);
    }
    // A count or size within [low, high].
    std::optional<int32_t> Get(int32_t low, int32_t high) {
        // The word is consumed even when it is out of range, so a caller cannot retry it and has
        // to give up on the whole value.
        auto v = Get();
        if (!v || *v < low || *v > high) return std::nullopt;
        return v;
    }
    // Parse asks this last, so a value with words left over is refused as well.
    bool AtEnd() const { return pos_ == size_; }

private:
    const BYTE* data_;
    size_t size_;
    size_t pos_ = 0;
};

// One docked or floating unit: a pane, or a tabbed group of panes.
struct Group {
    std::vector<int32_t> ids;
    // Index into ids of the open tab, or -1 when no tab is active; a single pane leaves it at -1.
    int32_t active = -1;
    bool tabbed = false;
};
// A tree node: either a leaf with a group, or a split whose parts are slots again. The weight
// applies to both.
struct SlotState {
    int32_t weight = 1;
    Group group;        // when no split
    bool split = false; // a split of further slots
    bool vertical = false;
    std::vector<SlotState> parts;
};
struct EdgeState {
    int32_t extent = 0;
    std::vector<SlotState> slots;
};
struct FloatState {
    CRect rect;
    Group group;
};
struct AutoState {
    // The control id of the pane; ids are the only link between a stored layout and live panes.
    int32_t id;
    int32_t extent;
};
struct LayoutState {
    // Indexed by edge number, in the same order as the manager's edges_ and autoHidden_.
    EdgeState edges[4];
    std::vector<FloatState> floating;
    std::vector<AutoState> autoHidden[4];
    // Pairs of pane id and shown flag, kept apart from the placement because a hidden pane still
    // has its place.
    std::vector<std::pair<int32_t, bool>> visible;
};

// Kind 0 is followed by one id, kind 1 by a count, the ids and the active index. A tabbed group
// has at least one id, so ids is never empty after success and ApplyLayout may call front() on it.
bool ReadGroup(Reader& in, int32_t kind, Group& group) {
    group.tabbed = kind == 1;
    if (!group.tabbed) {
        auto id = in.Get();
        if (!id) return false;
        group.ids = {*id};
        return true;
    }
    auto count = in.Get(1, kMaxCount);
    if (!count) return false;
    for (int i = 0; i < *count; ++i) {
        auto id = in.Get();
        if (!id) return false;
        group.ids.push_back(*id);
    }
    // The range depends on the count just read: with three tabs, -1 to 2 is accepted.
    auto active = in.Get(-1, *count - 1);
    if (!active) return false;
    group.active = *active;
    return true;
}

// Floating groups use this form: they store their own kind and cannot be splits, so kind 2 is
// refused.
bool ReadGroup(Reader& in, Group& group) {
    auto kind = in.Get(0, 1);
    return kind && ReadGroup(in, *kind, group);
}

// A slot: its weight, then a group (kinds 0 and 1) or a split (kind 2, from version 2 on).
bool ReadSlot(Reader& in, uint32_t version, int depth, SlotState& slot) {
    auto weight = in.Get(1, kMaxCoordinate);
    // In a version 1 value kind 2 is out of range, so the value fails here.
    auto kind = in.Get(0, version >= 2 ? 2 : 1);
    if (!weight || !kind) return false;
    slot.weight = *weight;
    if (*kind != 2) return ReadGroup(in, *kind, slot.group);
    auto vertical = in.Get(0, 1);
    auto count = in.Get(2, kMaxCount);
    // Top-level slots have depth 0, so 32 splits may nest and the next one is refused. This also
    // bounds the recursion of the later walks over the same tree: EveryId, make and finishSlot.
    if (depth >= kMaxDepth || !vertical || !count) return false;
    slot.split = true;
    slot.vertical = *vertical == 1;
    for (int i = 0; i < *count; ++i) {
        SlotState part;
        if (!ReadSlot(in, version, depth + 1, part)) return false;
        slot.parts.push_back(std::move(part));
    }
    return true;
}

// Returns a layout only if every word is in range and none is left over. It knows nothing of the
// live panes; matching the ids is up to ApplyLayout.
std::optional<LayoutState> Parse(const std::vector<BYTE>& bytes) {
    // Twelve bytes are the magic, the version and the checksum; with fewer, the reads below would
    // have no words to work on. An empty layout of version 2 takes 17 words, or 68 bytes.
    if (bytes.size() < 12 || bytes.size() % 4 != 0) return std::nullopt;
    const size_t body = bytes.size() - 4;
    Reader tail(bytes.data() + body, 4);
    // Checked before anything is interpreted; the tail reader has exactly four bytes, so its Get
    // cannot come back empty.
    if (static_cast<uint32_t>(*tail.Get()) != Checksum(bytes.data(), body)) return std::nullopt;
    Reader in(bytes.data(), body);
    auto magic = in.Get();
    auto version = in.Get();
    if (!magic || static_cast<uint32_t>(*magic) != kMagic || !version || *version < 1 ||
        static_cast<uint32_t>(*version) > kVersion)
        return std::nullopt;
    LayoutState state;
    for (EdgeState& edge : state.edges) {
        auto extent = in.Get(0, kMaxSize);
        auto count = in.Get(0, kMaxCount);
        if (!extent || !count) return std::nullopt;
        edge.extent = *extent;
        for (int i = 0; i < *count; ++i) {
            SlotState slot;
            if (!ReadSlot(in, static_cast<uint32_t>(*version), 0, slot)) return std::nullopt;
            edge.slots.push_back(std::move(slot));
        }
    }
    auto floating = in.Get(0, kMaxCount);
    if (!floating) return std::nullopt;
    for (int i = 0; i < *floating; ++i) {
        FloatState f;
        int32_t c[4];
        for (int32_t& v : c) {
            auto got = in.Get(-kMaxCoordinate, kMaxCoordinate);
            if (!got) return std::nullopt;
            v = *got;
        }
        f.rect = CRect(c[0], c[1], c[2], c[3]);
        // Edges are stored, not sizes: left -100 and right 300 give a width of 400. An empty or
        // inverted rectangle is refused, since a window is made from it.
        if (f.rect.Width() <= 0 || f.rect.Height() <= 0 || f.rect.Width() > kMaxSize ||
            f.rect.Height() > kMaxSize || !ReadGroup(in, f.group))
            return std::nullopt;
        state.floating.push_back(std::move(f));
    }
    for (auto& edge : state.autoHidden) {
        auto count = in.Get(0, kMaxCount);
        if (!count) return std::nullopt;
        for (int i = 0; i < *count; ++i) {
            auto id = in.Get();
            auto extent = in.Get(0, kMaxSize);
            if (!id || !extent) return std::nullopt;
            edge.push_back({*id, *extent});
        }
    }
    auto visible = in.Get(0, kMaxCount);
    if (!visible) return std::nullopt;
    for (int i = 0; i < *visible; ++i) {
        auto id = in.Get();
        auto shown = in.Get(0, 1);
        if (!id || !shown) return std::nullopt;
        state.visible.emplace_back(*id, *shown == 1);
    }
    if (!in.AtEnd()) return std::nullopt;
    return state;
}

// Gives -1 for a missing pane or one without a window, so that the writer still puts exactly one
// word.
int32_t IdOf(const CWnd* wnd) {
    return wnd != nullptr && wnd->m_hWnd != nullptr ? wnd->GetDlgCtrlID() : -1;
}

// The mirror of ReadGroup. A container with panes 10 and 11 and the second tab open is written as
// 1, 2, 10, 11, 1; a lone pane 10 as 0, 10.
void WriteGroup(Writer& out, CBasePane* pane) {
    if (auto* container = DYNAMIC_DOWNCAST(CBaseTabbedPane, pane)) {
        CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
        out.Put(1);
        out.Put(tabs->GetTabsNum());
        for (int i = 0; i < tabs->GetTabsNum(); ++i)
            out.Put(IdOf(tabs->GetTabWnd(i)));
        out.Put(tabs->GetActiveTab());
        return;
    }
    out.Put(0);
    out.Put(IdOf(pane));
}

// A slot with a pane is a leaf and gets its kind from WriteGroup; one without is written as kind 2
// with its parts, each in this same form.
template <typename S> void WriteSlot(Writer& out, const S& slot) {
    out.Put(slot.weight);
    if (slot.pane != nullptr) {
        WriteGroup(out, slot.pane);
        return;
    }
    out.Put(2);
    out.Put(slot.vertical ? 1 : 0);
    out.Put(static_cast<int32_t>(slot.parts.size()));
    for (const S& part : slot.parts)
        WriteSlot(out, part);
}

// Calls f(id) for every pane a slot names.
template <typename F> bool EveryId(const SlotState& slot, F&& f) {
    // all_of takes its predicate by value, so f has to keep its state by reference, as take in
    // ApplyLayout does with seen. The walk stops at the first id that f refuses.
    if (!slot.split) return std::all_of(slot.group.ids.begin(), slot.group.ids.end(), f);
    for (const SlotState& part : slot.parts)
        if (!EveryId(part, f)) return false;
    return true;
}

// The profile name wins over the application's section path, and an id of -1 stands for the
// frame's help id. Profile "Demo" with id 128 gives Demo\DockingManager-128, relative to the
// current user's key.
CString KeyPath(CFrameWnd* frame, LPCTSTR profileName, UINT id) {
    CString path;
    if (profileName != nullptr && *profileName != L'\0') {
        path = profileName;
    } else if (auto* app = DYNAMIC_DOWNCAST(CWinAppEx, AfxGetApp())) {
        path = app->GetRegSectionPath();
    }
    if (!path.IsEmpty() && path.Right(1) != L"\\") path += L"\\";
    if (id == static_cast<UINT>(-1) && frame != nullptr) id = frame->m_nIDHelp;
    CString key;
    key.Format(L"DockingManager-%u", id);
    return path + key;
}

const wchar_t kLayoutValue[] = L"Layout";
} // namespace

// A pane inside a tabbed container has no slot or mini-frame of its own, so the question passes on
// to the container. The test against pane itself stops an endless recursion.
BOOL CDockingManager::IsPlaced(const CBasePane* pane) const {
    if (pane == nullptr || pane->m_hWnd == nullptr) return FALSE;
    if (Locate(pane).edge >= 0 || FindMiniFrame(pane) != nullptr || IsAutoHidden(pane)) return TRUE;
    CBaseTabbedPane* container = pane->GetParentTabbedPane();
    return container != nullptr && container != pane && IsPlaced(container);
}

// Tabbed containers are left out: the layout names only the panes in them, and ApplyLayout creates
// fresh containers.
std::vector<CDockablePane*> CDockingManager::PlacedPanes() const {
    std::vector<CDockablePane*> out;
    for (CBasePane* pane : panes_)
        if (auto* dockable = DYNAMIC_DOWNCAST(CDockablePane, pane))
            if (!pane->IsKindOf(RUNTIME_CLASS(CBaseTabbedPane)) && IsPlaced(pane)) out.push_back(dockable);
    return out;
}

// The result can go straight to ApplyLayout or into the registry. Nothing in the frame changes.
std::vector<BYTE> CDockingManager::SerializeLayout() const {
    Writer out;
    out.Put(static_cast<int32_t>(kMagic));
    out.Put(static_cast<int32_t>(kVersion));
    for (const EdgeSlots& edge : edges_) {
        out.Put(edge.extent);
        out.Put(static_cast<int32_t>(edge.slots.size()));
        for (const Slot& slot : edge.slots)
            WriteSlot(out, slot);
    }
    std::vector<CPaneFrameWnd*> floating;
    // Only what ApplyLayout places: a floating fixed bar (a toolbar) is not part of the layout,
    // and naming it would make the whole layout fail to load.
    for (CPaneFrameWnd* mini : miniFrames_)
        if (DYNAMIC_DOWNCAST(CDockablePane, mini->GetPane()) != nullptr) floating.push_back(mini);
    // The count comes from the filtered list, since Parse expects exactly that many records to
    // follow.
    out.Put(static_cast<int32_t>(floating.size()));
    for (CPaneFrameWnd* mini : floating) {
        CRect r;
        mini->GetWindowRect(&r);
        out.Put(r.left);
        out.Put(r.top);
        out.Put(r.right);
        out.Put(r.bottom);
        WriteGroup(out, mini->GetPane());
    }
    for (const auto& edge : autoHidden_) {
        out.Put(static_cast<int32_t>(edge.size()));
        for (CDockablePane* pane : edge) {
            out.Put(IdOf(pane));
            out.Put(pane->m_nAutoHideExtent);
        }
    }
    const std::vector<CDockablePane*> placed = PlacedPanes();
    out.Put(static_cast<int32_t>(placed.size()));
    for (CDockablePane* pane : placed) {
        out.Put(IdOf(pane));
        out.Put(pane->IsVisible() ? 1 : 0);
    }
    // Taken before the sum itself is appended; Parse leaves out the same last four bytes.
    const uint32_t sum = Checksum(out.bytes.data(), out.bytes.size());
    out.Put(static_cast<int32_t>(sum));
    return out.bytes;
}

// FALSE means that the value was refused before a single pane was touched. From the teardown on
// there is no way back, so new checks belong above it.
BOOL CDockingManager::ApplyLayout(const std::vector<BYTE>& bytes) {
    if (frame_ == nullptr || frame_->m_hWnd == nullptr) return FALSE;
    std::optional<LayoutState> state = Parse(bytes);
    if (!state) return FALSE;

    // Every pane of the frame exactly once, and nothing else.
    std::map<int32_t, CDockablePane*> byId;
    // Two panes with one id could not be told apart in the layout, so nothing is applied then.
    for (CDockablePane* pane : PlacedPanes())
        if (!byId.emplace(IdOf(pane), pane).second) return FALSE;
    std::set<int32_t> seen;
    // True only for the first mention of a placed pane's id; an unknown id or a repeated one
    // refuses the layout.
    auto take = [&](int32_t id) { return byId.count(id) != 0 && seen.insert(id).second; };
    for (const EdgeState& edge : state->edges)
        for (const SlotState& slot : edge.slots)
            if (!EveryId(slot, take)) return FALSE;
    for (const FloatState& f : state->floating)
        for (int32_t id : f.group.ids)
            if (!take(id)) return FALSE;
    for (const auto& edge : state->autoHidden)
        for (const AutoState& a : edge)
            if (!take(a.id)) return FALSE;
    // All ids seen are known and distinct, so equal sizes mean that none is missing. With panes 1,
    // 2 and 3 and a layout naming 1 and 2, it is 2 against 3 and the layout is refused.
    if (seen.size() != byId.size()) return FALSE;
    for (const auto& [id, shown] : state->visible)
        if (byId.count(id) == 0) return FALSE;

    // Take everything apart: containers and mini-frames go with their last pane.
    if (slidIn_ != nullptr) SlidePane(slidIn_, FALSE);
    for (auto& [id, pane] : byId) {
        RemoveFromEverywhere(pane, TRUE);
        pane->ShowWindow(SW_HIDE);
    }

    // Gives the window that fills a slot or mini-frame. The byId lookups cannot add entries,
    // because every id was checked above. Tabs are added in stored order, which keeps the saved
    // active index valid.
    auto build = [&](const Group& group) -> CBasePane* {
        CDockablePane* first = byId[group.ids.front()];
        if (!group.tabbed) return first;
        CTabbedPane* container = first->CreateTabbedPane();
        if (container == nullptr) return first;
        AddPane(container);
        for (int32_t id : group.ids)
            container->AddTab(byId[id], TRUE, FALSE);
        return container;
    };
    // A std::function because it calls itself for the parts of a split. Only leaves get a pane,
    // which is how WriteSlot and finishSlot tell the two kinds apart.
    std::function<Slot(const SlotState&)> make = [&](const SlotState& state) {
        Slot slot;
        slot.weight = state.weight;
        if (state.split) {
            slot.vertical = state.vertical;
            for (const SlotState& part : state.parts)
                slot.parts.push_back(make(part));
            return slot;
        }
        CBasePane* pane = build(state.group);
        if (pane->GetParent() != frame_) pane->SetParent(frame_);
        FrameChanged(pane);
        pane->ShowWindow(SW_SHOWNOACTIVATE);
        slot.pane = pane;
        return slot;
    };
    for (int e = 0; e < 4; ++e) {
        // The extent is restored even for an edge without slots.
        edges_[e].extent = state->edges[e].extent;
        for (const SlotState& slot : state->edges[e].slots)
            edges_[e].slots.push_back(make(slot));
    }
    for (const FloatState& f : state->floating) {
        CBasePane* pane = build(f.group);
        if (CPaneFrameWnd* mini = MakeMiniFrame(pane, f.rect)) mini->ShowWindow(SW_SHOWNOACTIVATE);
    }
    for (int e = 0; e < 4; ++e)
        for (const AutoState& a : state->autoHidden[e]) {
            CDockablePane* pane = byId[a.id];
            // Has to be set before the visibility pass below, which branches on this flag. The
            // window itself stays hidden from the teardown; only m_bAutoHideShown records whether
            // the pane counts as shown.
            pane->m_bAutoHide = TRUE;
            pane->m_bAutoHideShown = TRUE;
            pane->m_nAutoHideExtent = a.extent;
            pane->m_recentDockInfo.m_dwRecentAlignmentToFrame = AlignmentOf(e);
            autoHidden_[e].push_back(pane);
            FrameChanged(pane);
        }

    // Runs after all building, when each pane is in its final place and its parent tells how to
    // hide it: by flag when auto-hidden, by tab in a container, otherwise by its window and the
    // mini-frame around it.
    for (const auto& [id, shown] : state->visible) {
        CDockablePane* pane = byId[id];
        if (pane->m_bAutoHide) {
            pane->m_bAutoHideShown = shown;
        } else if (CBaseTabbedPane* container = pane->GetParentTabbedPane()) {
            CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
            tabs->ShowTab(tabs->GetTabFromHwnd(pane->m_hWnd), shown, TRUE, FALSE);
        } else {
            pane->ShowWindow(shown ? SW_SHOWNOACTIVATE : SW_HIDE);
            if (CPaneFrameWnd* mini = FindMiniFrame(pane))
                mini->ShowWindow(shown ? SW_SHOWNOACTIVATE : SW_HIDE);
        }
    }
    // Containers show while a tab is shown, and open on their saved tab.
    auto finish = [&](CBasePane* pane, const Group& group) {
        auto* container = DYNAMIC_DOWNCAST(CBaseTabbedPane, pane);
        if (container == nullptr) return;
        CMFCBaseTabCtrl* tabs = container->GetUnderlyingWindow();
        if (group.active >= 0) tabs->SetActiveTab(group.active);
        // Counted after the visibility pass; a container whose tabs are all hidden would otherwise
        // stay as an empty window.
        const bool any = tabs->GetVisibleTabsNum() > 0;
        container->ShowWindow(any ? SW_SHOWNOACTIVATE : SW_HIDE);
        if (CPaneFrameWnd* mini = FindMiniFrame(container))
            mini->ShowWindow(any ? SW_SHOWNOACTIVATE : SW_HIDE);
    };
    std::function<void(const Slot&, const SlotState&)> finishSlot = [&](const Slot& slot,
                                                                        const SlotState& saved) {
        if (slot.pane != nullptr) {
            finish(slot.pane, saved.group);
            return;
        }
        for (size_t i = 0; i < slot.parts.size() && i < saved.parts.size(); ++i)
            finishSlot(slot.parts[i], saved.parts[i]);
    };
    // Live and saved slots are paired by index, so each edge has to hold just the slots pushed
    // above, in saved order.
    for (int e = 0; e < 4; ++e)
        for (size_t s = 0; s < edges_[e].slots.size(); ++s)
            finishSlot(edges_[e].slots[s], state->edges[e].slots[s]);
    for (size_t i = 0; i < state->floating.size() && i < miniFrames_.size(); ++i)
        finish(miniFrames_[i]->GetPane(), state->floating[i].group);
    // One recalculation at the end serves all the changes above.
    frame_->RecalcLayout();
    return TRUE;
}

// Creates the key if it is not there yet and replaces an earlier layout. FALSE means that the key
// could not be opened or the value not written.
BOOL CDockingManager::SaveState(LPCTSTR profileName, UINT id) {
    const CString path = KeyPath(frame_, profileName, id);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return FALSE;
    const std::vector<BYTE> bytes = SerializeLayout();
    const LSTATUS status =
        RegSetValueExW(key, kLayoutValue, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

BOOL CDockingManager::LoadState(LPCTSTR profileName, UINT id) {
    // Cleared first, so that after a failed load SetDockState does nothing instead of applying an
    // older layout.
    loaded_.clear();
    const CString path = KeyPath(frame_, profileName, id);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    DWORD type = 0, size = 0;
    LSTATUS status = RegQueryValueExW(key, kLayoutValue, nullptr, &type, nullptr, &size);
    std::vector<BYTE> bytes;
    // The size is asked first and limited to 1 MiB before memory is reserved for it.
    if (status == ERROR_SUCCESS && type == REG_BINARY && size > 0 && size <= 1u << 20) {
        bytes.resize(size);
        status = RegQueryValueExW(key, kLayoutValue, nullptr, &type, bytes.data(), &size);
        // The second query may report fewer bytes than the first if the value shrank in between;
        // the vector follows the size actually read.
        bytes.resize(size);
    } else {
        status = ERROR_INVALID_DATA;
    }
    RegCloseKey(key);
    // The parsed result is dropped here and only its success counts. ApplyLayout parses again when
    // the panes can be compared.
    if (status != ERROR_SUCCESS || !Parse(bytes)) return FALSE;
    loaded_ = std::move(bytes);
    return TRUE;
}

// The bytes stay in loaded_, so a second call applies the same layout again. A refusal by
// ApplyLayout is not reported.
void CDockingManager::SetDockState() {
    if (loaded_.empty()) return;
    ApplyLayout(loaded_);
}
