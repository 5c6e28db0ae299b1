// The docking frame. CFrameWndEx owns a CDockingManager that keeps the layout: fixed bars
// (menu and tool bars) in rows along the edges, dockable panes in slots along the edges
// (each slot a pane, a tabbed container, or a split of further slots side by side or one
// above the other), floating panes in mini-frames, and auto-hidden panes as buttons on edge
// bars. RecalcLayout places, in this order, the fixed bars, the
// auto-hide bars, the docked panes (left, right, top, bottom) and the view in what is left.
// The layout is saved to and loaded from the registry in one checked value per frame; a value
// that does not fit the frame's panes leaves the layout as it is.
// Thread rule: used on the user-interface thread.
#pragma once

#include "afx/pane.h"
#include "afx/tabctrl.h"

#include <memory>
#include <vector>

class CMFCPopupMenu;
class CMFCToolBar;
class CFrameWndEx;

// A floating pane's own window (a captioned tool window owned by the frame).
class CPaneFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CPaneFrameWnd)
public:
    CPaneFrameWnd();
    ~CPaneFrameWnd() override;

    virtual BOOL Create(LPCTSTR title, DWORD style, const RECT& rect, CWnd* parent);
    // The pane inside (a dockable pane or a tabbed container).
    CBasePane* GetPane() const { return pane_; }
    void SetPane(CBasePane* pane);
    // The frame the pane belongs to.
    CFrameWnd* GetDockSiteFrameWnd() const { return dockSite_; }
    void SetDockSite(CFrameWnd* frame) { dockSite_ = frame; }
    void AdjustLayout();

    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    void PostNcDestroy() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The caption strip (drawn by the look) and its close button, in window coordinates.
    int GetCaptionHeight() const;
    CRect CaptionRect() const;
    CRect CloseButtonRect() const;

protected:
    BOOL dragging_ = FALSE;         // the caption is being dragged
    BOOL managerDrag_ = FALSE;      // and the docking manager shows its markers
    CPoint dragStart_;              // screen point of the press
    CPoint dragOrigin_;             // the window's top-left then
    CBasePane* pane_ = nullptr;     // not owned; a child window
    CFrameWnd* dockSite_ = nullptr; // not owned
    DECLARE_MESSAGE_MAP()
};

// A mini-frame that may hold several panes; here one pane or one tabbed container.
class CMultiPaneFrameWnd : public CPaneFrameWnd {
    DECLARE_DYNCREATE(CMultiPaneFrameWnd)
};

class CDockingManager : public CObject {
public:
    enum Edge { EdgeLeft = 0, EdgeTop = 1, EdgeRight = 2, EdgeBottom = 3 };

    CDockingManager();
    ~CDockingManager() override;

    BOOL Create(CFrameWnd* frame);
    CFrameWnd* GetDockSiteFrameWnd() const { return frame_; }
    BOOL EnableDocking(DWORD alignment);
    BOOL EnableAutoHidePanes(DWORD alignment);
    DWORD GetEnabledAutoHideAlignment() const { return autoHideAlignment_; }
    static void AFXAPI SetDockingMode(AFX_DOCK_TYPE type);
    static AFX_DOCK_TYPE AFXAPI GetDockingMode() { return m_dockModeGlobal; }

    // Registers a pane with the manager without docking it.
    BOOL AddPane(CBasePane* pane, BOOL tail = TRUE);
    // Docks a pane to the edge of its alignment (or of dockBarId): a fixed bar in a new row,
    // a dockable pane in a new slot at the end of the edge.
    void DockPane(CBasePane* pane, UINT dockBarId = 0, LPCRECT rect = nullptr);
    // Puts pane on one side of target's slot (CBRS_ALIGN_LEFT, _RIGHT, _TOP or _BOTTOM; any
    // other alignment: after it along the edge). Where target's neighbours already run in that
    // direction the pane joins them; otherwise target's slot splits in two. Panes docked on
    // one side of the same target lie there in the order they were docked.
    BOOL DockPaneBeside(CDockablePane* pane, CBasePane* target, DWORD alignment);
    // Takes the pane out of wherever it is (slot, tab, mini-frame, auto-hide bar).
    void UndockPane(CBasePane* pane);
    CBasePane* FindPaneByID(UINT id, BOOL searchMiniFrames = TRUE) const;
    const std::vector<CBasePane*>& GetPanes() const { return panes_; }
    const std::vector<CPaneFrameWnd*>& GetMiniFrames() const { return miniFrames_; }

    BOOL FloatPane(CBasePane* pane, const CRect& screenRect);
    BOOL SetAutoHide(CDockablePane* pane, BOOL autoHide, DWORD alignment);
    // Slides an auto-hidden pane out over the frame, or back.
    void SlidePane(CDockablePane* pane, BOOL in);
    CDockablePane* GetSlidInPane() const { return slidIn_; }
    // Replaces target (in its slot or mini-frame) with a tabbed container holding target.
    CTabbedPane* MakeTabbedFor(CDockablePane* target);
    // A container lost its last tab.
    void OnContainerEmpty(CBaseTabbedPane* container);

    // Where a pane is.
    BOOL IsDocked(const CBasePane* pane) const;
    BOOL IsAutoHidden(const CBasePane* pane) const;
    CPaneFrameWnd* FindMiniFrame(const CBasePane* pane) const;
    // The edge (CBRS_ALIGN_*) of a docked pane or an auto-hidden one; 0 otherwise.
    DWORD GetPaneAlignment(const CBasePane* pane) const;

    // The splitter between an edge's panes and the view: the edge under a frame client point,
    // or -1; and the edge's width (or height) set from that splitter dragged to a point.
    int HitEdgeSplitter(CPoint client) const;
    void StartEdgeSplitterDrag(int edge, CPoint client);
    void DragEdgeSplitter(int edge, CPoint client);
    // The splitter between two neighbouring slots (of an edge or of a split): its index under a
    // frame client point, or -1; dragging it moves room from one slot to the other.
    int HitSlotSplitter(CPoint client) const;
    void StartSlotSplitterDrag(int splitter, CPoint client);
    void DragSlotSplitter(int splitter, CPoint client);

    // Places everything; the view's rectangle is what is left.
    void AdjustDockingLayout();
    // A pane was shown or hidden with its layout delayed: the frame lays out at its next idle.
    void DelayLayout() { layoutPending_ = TRUE; }
    BOOL IsLayoutPending() const { return layoutPending_; }
    void GetClientAreaBounds(CRect& rect) const { rect = viewArea_; }
    // The rectangle of an edge's auto-hide bar in frame client coordinates (empty when none).
    CRect GetAutoHideBarRect(Edge edge) const { return autoHideBars_[edge]; }
    HWND GetAutoHideBarWindow(Edge edge) const { return autoHideBarWnd_[edge]; }

    // The layout in the registry: profile is a path below HKEY_CURRENT_USER ending in "\"
    // (NULL: the application's workspace path); id tells frames apart (-1: the frame's id).
    virtual BOOL SaveState(LPCTSTR profileName = nullptr, UINT id = (UINT)-1);
    virtual BOOL LoadState(LPCTSTR profileName = nullptr, UINT id = (UINT)-1);
    // Applies the layout read by the last LoadState.
    virtual void SetDockState();
    // The layout as bytes, and back (FALSE and nothing changed for bytes that do not fit).
    std::vector<BYTE> SerializeLayout() const;
    BOOL ApplyLayout(const std::vector<BYTE>& bytes);

    // The pane context menu.
    void EnablePaneContextMenu(BOOL enable, UINT customizeCmd = 0, const CString& customizeText = CString(),
                               BOOL toolbarsOnly = FALSE);
    // Shows the pane's menu at point (screen) and carries out the chosen entry.
    void ShowPaneMenu(CDockablePane* pane, CPoint point);
    // The pane context menu, when it is enabled: a "Toolbars" sub-menu with the tool bars, then
    // the docking panes, each checked while shown; the chosen one is shown or hidden. FALSE when
    // no menu showed.
    BOOL OnPaneContextMenu(CPoint point);

    // Smart docking: a caption drag. Start, move (screen points) and drop; the drop docks the
    // pane to the marker under the point, or floats it there when none is.
    void StartDrag(CDockablePane* pane, CPoint screen);
    void MoveDrag(CPoint screen);
    void EndDrag(CPoint screen);
    BOOL IsDragging() const { return drag_ != nullptr; }
    // The markers shown while dragging, in frame client coordinates: the four edges and the
    // centre (tab into the pane under the point).
    CRect GetMarkerRect(Edge edge) const;
    CRect GetCentreMarkerRect() const { return centreMarker_; }

    // Captions of the panes holding the keyboard focus are drawn active (at idle time).
    void UpdateActiveCaptions();
    // A pane's window, or a mini-frame's, went away.
    void OnPaneDestroyed(CBasePane* pane);
    void OnMiniFrameDestroyed(CPaneFrameWnd* miniFrame);

    static constexpr int kSplitter = 4;
    static constexpr int kAutoHideBarSize = 22;

private:
    // A pane's place: a pane (or container), or a split whose parts share its room.
    struct Slot {
        CBasePane* pane = nullptr;   // null for a split
        int weight = 1;              // its share of the list that holds it
        CBasePane* beside = nullptr; // the pane it was docked beside (compared, never used)
        bool vertical = false;       // a split's parts stand one above the other
        std::vector<Slot> parts;     // a split's parts, two or more
        CRect placed;                // where the last layout put it
    };
    struct EdgeSlots {
        std::vector<Slot> slots; // along the edge: one above the other on the left and right
        int extent = 0;
    };
    // Where a slot is: its edge and the indexes down from the edge's slots.
    struct Located {
        int edge = -1;
        std::vector<size_t> path;
    };
    Located Locate(const CBasePane* pane) const;
    // The list a located slot is in (the edge's, or a split's parts), its slot, and whether
    // that list runs top to bottom.
    std::vector<Slot>* ListOf(int edge, const std::vector<size_t>& path, size_t depth,
                              bool* vertical = nullptr);
    Slot* SlotAt(const Located& at);
    // Takes the located slot out; a split left with one part becomes that part.
    void EraseSlot(const Located& at);
    // Every docked pane or container, in the order of the edges and their slots.
    std::vector<CBasePane*> DockedSlotPanes() const;
    // The pane is somewhere this manager put it (a slot, a tab of a container in a slot or a
    // mini-frame, a mini-frame, an auto-hide bar); panes elsewhere (in a view's tabs) are not.
    BOOL IsPlaced(const CBasePane* pane) const;
    // The dockable panes the layout places, in the order they were added.
    std::vector<CDockablePane*> PlacedPanes() const;
    void RemoveFromEverywhere(CBasePane* pane, BOOL destroyEmptyContainers);
    void PlaceEdge(int edge, CRect& area);
    void PlaceList(int edge, std::vector<size_t>& path, std::vector<Slot>& list, bool vertical,
                   const CRect& r);
    void PlaceAutoHide(CRect& area);
    void EnsureAutoHideBar(int edge);
    CPaneFrameWnd* MakeMiniFrame(CBasePane* pane, const CRect& screenRect);
    CBasePane* PaneUnder(CPoint client) const;
    void ShowMarkers(BOOL show);
    static int EdgeOf(DWORD alignment);

    CFrameWnd* frame_ = nullptr; // not owned: the frame owns the manager
    DWORD dockAlignment_ = 0;
    DWORD autoHideAlignment_ = 0;
    std::vector<CBasePane*> panes_;     // every pane of the frame, not owned
    std::vector<CBasePane*> fixedBars_; // docked fixed bars in their order
    EdgeSlots edges_[4];
    std::vector<CPaneFrameWnd*> miniFrames_; // windows owned by themselves
    std::vector<CDockablePane*> autoHidden_[4];
    HWND autoHideBarWnd_[4] = {};
    CRect autoHideBars_[4];
    CDockablePane* slidIn_ = nullptr;
    CRect viewArea_;
    CRect edgeStrips_[4];  // where each edge's panes were placed (empty: none shown)
    CPoint splitterStart_; // a splitter drag: where it began, and the edge's extent then
    int splitterExtent_ = 0;
    struct SlotSplitter {
        int edge;
        std::vector<size_t> list; // the path to the split holding the two (empty: the edge's)
        size_t before, after;     // the neighbouring slots' indexes in that list
        bool vertical;            // the list runs top to bottom
        CRect rect;
    };
    std::vector<SlotSplitter> slotSplitters_;    // between shown neighbours, as last placed
    int splitterBefore_ = 0, splitterAfter_ = 0; // a slot splitter drag: the two sizes then
    std::vector<BYTE> loaded_;                   // the layout read by LoadState, applied by SetDockState
    BOOL paneMenu_ = FALSE;
    BOOL paneMenuToolbarsOnly_ = FALSE;
    CDockablePane* drag_ = nullptr;
    CBasePane* dropTarget_ = nullptr; // the pane under the centre marker
    CRect centreMarker_;
    HWND markerWnd_[5] = {}; // the edge markers and the centre one
    BOOL inLayout_ = FALSE;
    BOOL layoutPending_ = FALSE;
    static AFX_DOCK_TYPE m_dockModeGlobal;
    friend class CFrameWndEx;
};

// The frame's part that the workspace saves and loads.
class CFrameImpl {
public:
    explicit CFrameImpl(CFrameWndEx* frame) : frame_(frame) {}
    CFrameWndEx* GetFrame() const { return frame_; }
    // The frame's layout under the workspace path.
    BOOL SaveState(LPCTSTR profileName, UINT id);
    BOOL LoadState(LPCTSTR profileName, UINT id);

private:
    CFrameWndEx* frame_;
};

class CFrameWndEx : public CFrameWnd {
    DECLARE_DYNCREATE(CFrameWndEx)
public:
    CFrameWndEx();
    ~CFrameWndEx() override;

    // The frame, then the saved workspace (layout and placement) when the application has one.
    BOOL LoadFrame(UINT idResource, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                   CWnd* parent = nullptr, CCreateContext* context = nullptr) override;
    BOOL EnableDocking(DWORD alignment);
    BOOL EnableAutoHidePanes(DWORD alignment);
    void DockPane(CBasePane* pane, UINT dockBarId = 0, LPCRECT rect = nullptr);
    void AddPane(CBasePane* pane, BOOL tail = TRUE) { m_dockManager.AddPane(pane, tail); }
    void ShowPane(CBasePane* pane, BOOL show, BOOL delay, BOOL activate);
    CBasePane* GetPane(UINT id) { return m_dockManager.FindPaneByID(id, TRUE); }
    CDockingManager* GetDockingManager() { return &m_dockManager; }
    CFrameImpl* GetFrameImpl() { return &m_Impl; }
    void RecalcLayout(BOOL notify = TRUE) override;

    // The pane context menu (customizeCmd 0: no customise entry).
    BOOL EnablePaneMenu(BOOL enable, UINT customizeCmd, const CString& customizeLabel,
                        UINT viewToolbarsMenuEntryId, BOOL contextMenuShowsToolbarsOnly = FALSE,
                        BOOL viewMenuShowsToolbarsOnly = FALSE);
    // User tool bars: the command range they take. None exists until the user makes one.
    BOOL InitUserToolbars(LPCTSTR regEntry, UINT firstId, UINT lastId);
    CMFCToolBar* GetUserToolBarByIndex(int index) const;
    // A popup menu of the frame's bars is about to show; FALSE keeps it closed.
    virtual BOOL OnShowPopupMenu(CMFCPopupMenu* menu);

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnContextMenu(CWnd* wnd, CPoint point);
    afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDestroy();
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);

protected:
    // Floating panes stay above their frame.
    void RaiseMiniFrames();
    CDockingManager m_dockManager;
    CFrameImpl m_Impl;
    int m_nSplitterEdge = -1; // the edge whose splitter is being dragged
    int m_nSlotSplitter = -1; // the splitter between two panes being dragged
    UINT m_uiUserToolbarFirst = (UINT)-1;
    UINT m_uiUserToolbarLast = (UINT)-1;
    DECLARE_MESSAGE_MAP()
};
