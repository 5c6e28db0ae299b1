// The property grid control: layout, drawing, selection, editing and input.
#include "afxpropertygridctrl.h"

#include "propgrid_look.h"

#include "afx/globals.h"
#include "afx/visualmanager.h"

#include <algorithm>

// Keeps a tree of properties, flattens the part to be shown into a list of rows, and places, draws
// and edits those rows. AdjustLayout rebuilds the rows and gives the ones in view their
// rectangles; hit testing, drawing and the editor's position all read them. Mouse and keyboard
// input becomes selection changes, and a selection change first ends the open edit, which may
// refuse. Change notices raised while an edit ends are queued and sent to the owner afterwards.
// The owner may delete properties in its handler, so pointers are checked again after such calls.
IMPLEMENT_DYNAMIC(CMFCPropertyGridCtrl, CWnd)

const UINT AFX_WM_PROPERTY_CHANGED = ::RegisterWindowMessageW(L"AFX_WM_PROPERTY_CHANGED");

namespace zt::mfc::propgrid {

// Reads the colours afresh on each call, so a change of visual manager or system colours shows at
// the next paint. The values must stay in the order of the fields of Look.
Look GridLook(CMFCPropertyGridCtrl* grid) {
    const AFX_GLOBAL_DATA& shared = afxGlobalData;
    CMFCVisualManager* look = CMFCVisualManager::GetInstance();
    return Look{shared.clrWindow,
                shared.clrWindowText,
                look->GetPropertyGridGroupColor(grid),
                look->GetPropertyGridGroupTextColor(grid),
                look->GetPalette().gridLine,
                shared.clrHilite,
                shared.clrTextHilite,
                shared.clrBtnLight,
                shared.clrGrayedText};
}

// The handle still belongs to afxGlobalData, so callers must not delete it.
HFONT GridFont() {
    return static_cast<HFONT>(afxGlobalData.fontRegular.GetSafeHandle());
}

} // namespace zt::mfc::propgrid

namespace {

// Posted by the grid to itself when its editor lost the focus: by then the focus has arrived.
constexpr UINT kCheckEditorFocus = WM_USER + 0x0E01;
// DT_VCENTER works only together with DT_SINGLELINE, and DT_NOPREFIX draws an ampersand in a label
// as it is.
constexpr UINT kTextFlags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;

} // namespace

BEGIN_MESSAGE_MAP(CMFCPropertyGridCtrl, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_KEYDOWN()
ON_WM_MOUSEWHEEL()
ON_WM_VSCROLL()
ON_WM_SETTINGCHANGE()
ON_MESSAGE(WM_SETFONT, OnSetFont)
ON_MESSAGE(WM_GETFONT, OnGetFont)
ON_MESSAGE(kCheckEditorFocus, OnCheckEditorFocus)
END_MESSAGE_MAP()

CMFCPropertyGridCtrl::CMFCPropertyGridCtrl() = default;

// The grid owns its top-level properties. The selection and the rows hold plain pointers to them,
// so both are cleared before the first property is deleted, and each property is detached from the
// grid before it goes.
CMFCPropertyGridCtrl::~CMFCPropertyGridCtrl() {
    m_pSel = nullptr;
    m_rows.clear();
    for (CMFCPropertyGridProperty* prop : m_lstProps) {
        prop->SetOwnerList(nullptr);
        delete prop;
    }
    m_lstProps.clear();
}

// Without CS_DBLCLKS the window would get no double click messages, and OnLButtonDblClk would not
// run.
BOOL CMFCPropertyGridCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(AfxRegisterWndClass(CS_DBLCLKS), L"", style | WS_CHILD, rect, parent, id);
}

int CMFCPropertyGridCtrl::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    // The row height comes from the font and the layout divides by it, so the fonts are measured
    // first.
    UpdateFonts();
    AdjustLayout();
    return 0;
}

void CMFCPropertyGridCtrl::OnDestroy() {
    // The editor goes with the window; the row forgets it.
    if (m_pSel != nullptr && m_pSel->IsInPlaceEditing()) m_pSel->OnEndEdit();
    CWnd::OnDestroy();
}

// Rows.

int CMFCPropertyGridCtrl::AddProperty(CMFCPropertyGridProperty* property, BOOL redraw, BOOL adjustLayout) {
    // A sub-item, or a property that already sits in a grid, is refused, since two owners would
    // delete it twice. An accepted property belongs to the grid from here on.
    if (property == nullptr || property->m_pParent != nullptr || property->m_pWndList != nullptr) return -1;
    m_lstProps.push_back(property);
    property->SetOwnerList(this);
    // With adjustLayout off, the property enters m_rows only at the next AdjustLayout; the repaint
    // alone still draws the old rows.
    if (adjustLayout)
        AdjustLayout();
    else if (redraw && m_hWnd != nullptr)
        Invalidate();
    return static_cast<int>(m_lstProps.size()) - 1;
}

void CMFCPropertyGridCtrl::RemoveAll() {
    // FALSE drops the typed text, so no change is taken from a row that is about to go.
    EndEditItem(FALSE);
    m_pSel = nullptr;
    m_rows.clear();
    std::vector<CMFCPropertyGridProperty*> props;
    // The list is emptied before the first delete, so anything that runs during a delete finds no
    // properties in the grid and cannot alter the vector this loop walks.
    props.swap(m_lstProps);
    for (CMFCPropertyGridProperty* prop : props) {
        prop->SetOwnerList(nullptr);
        delete prop;
    }
    m_nFirstRow = 0;
    AdjustLayout();
}

// A row that goes away: it is neither shown nor selected any more.
void CMFCPropertyGridCtrl::ForgetProperty(CMFCPropertyGridProperty* prop) {
    if (m_pSel == prop) m_pSel = nullptr;
    // A queued notice goes too, or EndEditAndNotify would later hand the owner a pointer to a
    // deleted property.
    std::erase(m_pendingChanges, prop);
    std::erase_if(m_rows, [prop](const Row& row) { return row.prop == prop; });
    std::erase(m_lstProps, prop);
}

// Compares addresses and does not read through prop, so it can be asked about a pointer whose
// property may have been deleted meanwhile. The walk covers collapsed and hidden properties as
// well, since it follows the tree and not the rows.
bool CMFCPropertyGridCtrl::Holds(const CMFCPropertyGridProperty* prop) const {
    std::vector<CMFCPropertyGridProperty*> pending(m_lstProps);
    while (!pending.empty()) {
        CMFCPropertyGridProperty* p = pending.back();
        if (p == prop) return true;
        pending.pop_back();
        pending.insert(pending.end(), p->m_lstSubItems.begin(), p->m_lstSubItems.end());
    }
    return false;
}

// The index counts top-level properties, in the order they were added; anything out of range gives
// null.
CMFCPropertyGridProperty* CMFCPropertyGridCtrl::GetProperty(int index) const {
    return index >= 0 && index < GetPropertyCount() ? m_lstProps[static_cast<size_t>(index)] : nullptr;
}

CMFCPropertyGridProperty* CMFCPropertyGridCtrl::HitTest(CPoint point) const {
    // The last row in view may reach below the list, into the description area, and a click there
    // must not hit it. Rows scrolled out of view have empty rectangles and so never match.
    if (!ListRect().PtInRect(point)) return nullptr;
    for (const Row& row : m_rows)
        if (row.prop->m_Rect.PtInRect(point)) return row.prop;
    return nullptr;
}

// Display switches.

void CMFCPropertyGridCtrl::EnableHeaderCtrl(BOOL enable, LPCTSTR leftColumn, LPCTSTR rightColumn) {
    m_bHeaderCtrl = enable;
    m_strHeaderLeft = leftColumn != nullptr ? leftColumn : L"";
    m_strHeaderRight = rightColumn != nullptr ? rightColumn : L"";
    // The header takes its height from the list, so the rows have to move.
    AdjustLayout();
}

void CMFCPropertyGridCtrl::EnableDescriptionArea(BOOL enable) {
    m_bDescriptionArea = enable;
    AdjustLayout();
}

void CMFCPropertyGridCtrl::SetVSDotNetLook(BOOL set) {
    m_bVSDotNetLook = set;
    // The look changes how rows are painted, not where they lie, so a repaint is enough.
    if (m_hWnd != nullptr) Invalidate();
}

void CMFCPropertyGridCtrl::MarkModifiedProperties(BOOL mark, BOOL redraw) {
    m_bMarkModifiedProperties = mark;
    if (redraw && m_hWnd != nullptr) Invalidate();
}

void CMFCPropertyGridCtrl::SetBoolLabels(LPCTSTR trueLabel, LPCTSTR falseLabel) {
    m_strTrue = trueLabel != nullptr ? trueLabel : L"";
    m_strFalse = falseLabel != nullptr ? falseLabel : L"";
    if (m_hWnd != nullptr) Invalidate();
}

void CMFCPropertyGridCtrl::SetAlphabeticMode(BOOL set) {
    if (m_bAlphabeticMode == set) return;
    m_bAlphabeticMode = set;
    // The order of the rows changes completely, so the old scroll position would point at an
    // unrelated row.
    m_nFirstRow = 0;
    AdjustLayout();
}

// Walks the whole tree with its own stack, so properties inside collapsed ones are changed too.
// The selection stays; if its row disappears while it is being edited, AdjustLayout hides the
// editor without ending the edit.
void CMFCPropertyGridCtrl::ExpandAll(BOOL expand) {
    std::vector<CMFCPropertyGridProperty*> pending(m_lstProps);
    while (!pending.empty()) {
        CMFCPropertyGridProperty* prop = pending.back();
        pending.pop_back();
        if (prop->IsExpandable()) prop->m_bExpanded = expand;
        pending.insert(pending.end(), prop->m_lstSubItems.begin(), prop->m_lstSubItems.end());
    }
    AdjustLayout();
}

// Negative when p1 goes first. Case is ignored, so "Width" and "width" compare equal, and
// SortValues leaves them in tree order.
int CMFCPropertyGridCtrl::CompareProperties(const CMFCPropertyGridProperty* p1,
                                            const CMFCPropertyGridProperty* p2) const {
    return _wcsicmp(p1->GetName(), p2->GetName());
}

// Layout.

HFONT CMFCPropertyGridCtrl::GetRegularFont() const {
    // The font given by WM_SETFONT wins; without one the grid follows the shared font.
    return m_hFont != nullptr ? m_hFont : zt::mfc::propgrid::GridFont();
}

// Derives the bold font for group captions and the row height from the regular font. It must run
// after each font change and before AdjustLayout, which uses the height.
void CMFCPropertyGridCtrl::UpdateFonts() {
    LOGFONT lf{};
    ::GetObject(GetRegularFont(), sizeof(lf), &lf);
    lf.lfWeight = FW_BOLD;
    // The old bold font is released first, because the object can hold just one handle.
    m_fontBold.DeleteObject();
    m_fontBold.CreateFontIndirect(&lf);
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, GetRegularFont());
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    // Leaves four pixels beyond the text height, with a floor of 16: a font 15 high gives 19, one
    // 10 high gives 16. The floor also keeps the height above zero, even if the metrics could not
    // be read, since VisibleRowCount divides by it.
    m_nRowHeight = std::max<int>(16, tm.tmHeight + 4);
}

// The client area less the header and the description. For example, a client height of 200 with
// row height 19, a header and m_nDescrRows at 3 gives top 21 and bottom 200 - (19 * 4 + 4) = 120.
CRect CMFCPropertyGridCtrl::ListRect() const {
    CRect r;
    if (m_hWnd == nullptr) return r;
    GetClientRect(&r);
    if (m_bHeaderCtrl) r.top += m_nRowHeight + 2;
    if (m_bDescriptionArea) r.bottom -= m_nRowHeight * (m_nDescrRows + 1) + 4;
    // In a very low window the header and the description would overlap; the list then has height
    // zero, not a negative one.
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

int CMFCPropertyGridCtrl::VisibleRowCount() const {
    // Counts whole rows: a list 99 high with rows of 19 gives 5, though a sixth is partly seen. At
    // least 1 is returned, so that paging still moves in a tiny window.
    return std::max(1, ListRect().Height() / m_nRowHeight);
}

// Adds a property ahead of its sub-items, so m_rows is in display order. A hidden property takes
// its whole subtree with it, and a collapsed one keeps its sub-items out.
void CMFCPropertyGridCtrl::AddRows(CMFCPropertyGridProperty* prop, int depth) {
    if (!prop->IsVisible()) return;
    // Drawing and hit testing work out the indent from this stored depth, so it must match the row
    // just being built.
    prop->m_nDepth = depth;
    m_rows.push_back(Row{prop, depth});
    if (prop->IsExpandable() && prop->IsExpanded())
        for (CMFCPropertyGridProperty* sub : prop->m_lstSubItems)
            AddRows(sub, depth + 1);
}

// Dissolves groups into their values, even those of a collapsed group. The walk stops at a value:
// its own sub-items are left for AddRows, which shows them below it.
void CMFCPropertyGridCtrl::CollectValues(CMFCPropertyGridProperty* prop,
                                         std::vector<CMFCPropertyGridProperty*>& out) const {
    if (!prop->IsVisible()) return;
    if (!prop->IsGroup()) {
        out.push_back(prop);
        return;
    }
    for (CMFCPropertyGridProperty* sub : prop->m_lstSubItems)
        CollectValues(sub, out);
}

// A merge sort that stays within its ranges whatever the comparison answers, and keeps rows
// that compare equal in their order.
void CMFCPropertyGridCtrl::SortValues(std::vector<CMFCPropertyGridProperty*>& props) const {
    std::vector<CMFCPropertyGridProperty*> buffer(props.size());
    // Merges sorted runs of doubling length: five rows take passes with widths 1, 2 and 4. Lists
    // of fewer than two rows need no pass.
    for (size_t width = 1; width < props.size(); width *= 2) {
        for (size_t lo = 0; lo < props.size(); lo += 2 * width) {
            // The limits cut off a short tail. With five rows and width 2, the last step has lo 4
            // and both mid and hi 5, so the single row is just copied.
            const size_t mid = std::min(lo + width, props.size()),
                         hi = std::min(lo + 2 * width, props.size());
            // The right run supplies the next row only when it is strictly smaller; on a tie the
            // left one goes first, which keeps equal rows in order.
            size_t a = lo, b = mid, out = lo;
            while (a < mid && b < hi)
                buffer[out++] = CompareProperties(props[b], props[a]) < 0 ? props[b++] : props[a++];
            while (a < mid)
                buffer[out++] = props[a++];
            while (b < hi)
                buffer[out++] = props[b++];
        }
        // The pass wrote into buffer, so the swap makes its result the input of the next pass and
        // leaves the final order in props.
        props.swap(buffer);
    }
}

// Starts from nothing each time, so row indices taken before this call no longer hold.
void CMFCPropertyGridCtrl::BuildRows() {
    m_rows.clear();
    if (m_bAlphabeticMode) {
        std::vector<CMFCPropertyGridProperty*> values;
        for (CMFCPropertyGridProperty* prop : m_lstProps)
            CollectValues(prop, values);
        SortValues(values);
        // One level in, as value rows in groups are, so sub-items still show below their row.
        for (CMFCPropertyGridProperty* prop : values)
            AddRows(prop, 1);
    } else {
        for (CMFCPropertyGridProperty* prop : m_lstProps)
            AddRows(prop, 0);
    }
}

void CMFCPropertyGridCtrl::AdjustLayout() {
    // Without a window there is nothing to measure; OnCreate runs the layout once it exists.
    if (m_hWnd == nullptr) return;
    BuildRows();
    CRect client;
    GetClientRect(&client);
    m_nLeftColumnWidth = client.Width() / 2;
    const CRect list = ListRect();
    const int shown = VisibleRowCount();
    // Callers may set m_nFirstRow out of range and rely on this clamp. With 12 rows and 5 shown
    // the largest value is 7, which puts the last row at the bottom.
    m_nFirstRow = std::clamp(m_nFirstRow, 0, std::max(0, static_cast<int>(m_rows.size()) - shown));

    // Empties the rectangles of the whole tree first, not just of the current rows. An empty
    // rectangle means not in view, and a stale one on a collapsed property would keep its editor
    // on screen.
    std::vector<CMFCPropertyGridProperty*> pending(m_lstProps);
    while (!pending.empty()) {
        CMFCPropertyGridProperty* prop = pending.back();
        pending.pop_back();
        prop->m_Rect.SetRectEmpty();
        pending.insert(pending.end(), prop->m_lstSubItems.begin(), prop->m_lstSubItems.end());
    }
    for (int i = m_nFirstRow; i < static_cast<int>(m_rows.size()); ++i) {
        const int top = list.top + (i - m_nFirstRow) * m_nRowHeight;
        // A row that starts inside the list keeps its full height even if it ends below it;
        // painting clips it and HitTest checks the list area.
        if (top >= list.bottom) break;
        m_rows[static_cast<size_t>(i)].prop->m_Rect.SetRect(client.left, top, client.right,
                                                            top + m_nRowHeight);
    }
    // An open editor follows its row.
    if (m_pSel != nullptr && m_pSel->IsInPlaceEditing()) {
        CWnd* editor = m_pSel->GetInPlaceWnd();
        if (editor != nullptr && editor->GetSafeHwnd() != nullptr) {
            // An editor scrolled out of view is hidden, not ended, so its text is still there when
            // the row comes back.
            if (m_pSel->m_Rect.IsRectEmpty()) {
                editor->ShowWindow(SW_HIDE);
            } else {
                const CRect r = m_pSel->ValueRect();
                // The height of a combo box window takes in its drop-down list, so sizing it to
                // the row would cut the list off; it is only moved.
                editor->SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(),
                                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW |
                                         (m_pSel->GetComboWnd() != nullptr ? SWP_NOSIZE : 0u));
            }
        }
    }
    Invalidate();
}

void CMFCPropertyGridCtrl::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    AdjustLayout();
}

// Also finds rows scrolled out of view. Gives -1 for null and for a property without a row, such
// as one below a collapsed parent.
int CMFCPropertyGridCtrl::RowIndex(const CMFCPropertyGridProperty* prop) const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].prop == prop) return static_cast<int>(i);
    return -1;
}

void CMFCPropertyGridCtrl::EnsureVisible(CMFCPropertyGridProperty* property, BOOL expandParents) {
    if (property == nullptr) return;
    if (expandParents) {
        bool changed = false;
        for (CMFCPropertyGridProperty* p = property->m_pParent; p != nullptr; p = p->m_pParent)
            if (!p->m_bExpanded) {
                p->m_bExpanded = TRUE;
                changed = true;
            }
        // The rows are rebuilt before the search below, or a property just uncovered would not be
        // found.
        if (changed) AdjustLayout();
    }
    const int index = RowIndex(property);
    // Still no row: the property is hidden, a parent stayed collapsed, or there is no window yet.
    if (index < 0) return;
    const int shown = VisibleRowCount();
    // Scrolls no further than needed. With 5 rows shown from row 2, rows 2 to 6 are in view: index
    // 1 makes 1 the first row, index 9 makes it 9 - 5 + 1 = 5, and index 4 changes nothing.
    const int first = index < m_nFirstRow            ? index
                      : index >= m_nFirstRow + shown ? index - shown + 1
                                                     : m_nFirstRow;
    if (first != m_nFirstRow) {
        m_nFirstRow = first;
        AdjustLayout();
    }
}

// Selection and editing.

void CMFCPropertyGridCtrl::SetCurSel(CMFCPropertyGridProperty* property, BOOL redraw) {
    if (property == m_pSel) return;
    if (!EndEditAndNotify(TRUE)) return;                 // the editor keeps a text it cannot take
    if (property != nullptr && !Holds(property)) return; // the owner removed it meanwhile
    // Read only after the edit has ended: if the owner removed the old row meanwhile,
    // ForgetProperty has cleared m_pSel, and old is null, not a dangling pointer.
    CMFCPropertyGridProperty* old = m_pSel;
    m_pSel = property;
    OnChangeSelection(property, old);
    // Uses m_pSel again and not property, because the hook above may have changed the selection.
    if (m_pSel != nullptr) EnsureVisible(m_pSel);
    if (redraw && m_hWnd != nullptr) Invalidate();
}

void CMFCPropertyGridCtrl::OnChangeSelection(CMFCPropertyGridProperty*, CMFCPropertyGridProperty*) {}

BOOL CMFCPropertyGridCtrl::EditItem(CMFCPropertyGridProperty* property, LPPOINT point) {
    if (property == nullptr || property->m_pWndList != this) return FALSE;
    // Ending the previous edit tells the owner, who may delete this very property; it must be
    // looked up before the next line reads it.
    if (!EndEditAndNotify(TRUE) || !Holds(property)) return FALSE;
    if (!property->IsEnabled() || property->IsGroup()) return FALSE;
    SetCurSel(property);
    // The selection change can be refused, or the owner can move it on, and then the editor must
    // not open here.
    if (m_pSel != property) return FALSE;
    EnsureVisible(property);
    // Without a rectangle there is no place to put an editor.
    if (property->m_Rect.IsRectEmpty()) return FALSE;
    return property->OnEdit(point);
}

// TRUE when no edit is open afterwards, including when there was none. FALSE means the property
// refused the text, and the editor stays open with it.
BOOL CMFCPropertyGridCtrl::EndEditItem(BOOL updateData) {
    CMFCPropertyGridProperty* prop = m_pSel;
    if (prop == nullptr || !prop->IsInPlaceEditing()) return TRUE;
    if (updateData && !prop->OnUpdateValue()) return FALSE;
    // The owner may have removed the row while it heard of the change.
    if (m_pSel != prop || !prop->IsInPlaceEditing()) return TRUE;
    CWnd* editor = prop->GetInPlaceWnd();
    // Asked before OnEndEdit, since the focus can no longer be found in the editor once that is
    // closed.
    const HWND focus = ::GetFocus();
    // In a combo box with a text field the focus sits in a child window, hence IsChild.
    const bool editorHadFocus = editor != nullptr && editor->GetSafeHwnd() != nullptr &&
                                (focus == editor->m_hWnd || ::IsChild(editor->m_hWnd, focus));
    prop->OnEndEdit();
    // The grid takes the focus back only if its editor had it; if the user has moved to another
    // control, it stays there.
    if (editorHadFocus && m_hWnd != nullptr) SetFocus();
    return TRUE;
}

void CMFCPropertyGridCtrl::OnPropertyChanged(CMFCPropertyGridProperty* property) const {
    if (property == nullptr) return;
    // A parent that is a value list is redrawn at once, even when the notice itself has to wait.
    if (property->m_pParent != nullptr && property->m_pParent->IsValueList()) property->m_pParent->Redraw();
    // A change taken while an edit ends is told once the end of the edit is complete, so that
    // the owner sees the edit over (overrides of EndEditItem included).
    if (m_nEndingEdit > 0) {
        // A property that changes several times while one edit ends is queued once and gives one
        // notice.
        if (std::find(m_pendingChanges.begin(), m_pendingChanges.end(), property) == m_pendingChanges.end())
            m_pendingChanges.push_back(property);
        return;
    }
    // A child's owner is its parent unless it was given another.
    CWnd* owner = GetOwner();
    if (owner == nullptr) owner = GetParent();
    // SendMessage returns only after the owner's handler has run, so on return the property may no
    // longer exist.
    if (owner != nullptr)
        owner->SendMessage(AFX_WM_PROPERTY_CHANGED, static_cast<WPARAM>(GetDlgCtrlID()),
                           reinterpret_cast<LPARAM>(property));
}

// Ends the edit and then sends the notices held back meanwhile, even if the text was refused. The
// counter allows nesting: an inner call goes from 1 to 2 and back to 1, sends nothing, and leaves
// the queue to the outer call.
BOOL CMFCPropertyGridCtrl::EndEditAndNotify(BOOL updateData) {
    ++m_nEndingEdit;
    const BOOL ended = EndEditItem(updateData);
    --m_nEndingEdit;
    // One at a time from the list: a row the owner deletes meanwhile leaves it.
    while (m_nEndingEdit == 0 && !m_pendingChanges.empty()) {
        CMFCPropertyGridProperty* prop = m_pendingChanges.front();
        // Taken off the list before it is sent, so an edit ended from within the owner's handler
        // does not send the same notice again.
        m_pendingChanges.erase(m_pendingChanges.begin());
        OnPropertyChanged(prop);
    }
    return ended;
}

void CMFCPropertyGridCtrl::ToggleExpand(CMFCPropertyGridProperty* prop) {
    if (!prop->IsExpandable()) return;
    // Collapsing hides an open editor below the row: it ends first (or the row stays open).
    if (prop->IsExpanded() && m_pSel != nullptr && m_pSel != prop) {
        // Climbs from the selected property to see whether it lies below prop. An edit anywhere
        // else is not affected by the collapse and stays open.
        for (CMFCPropertyGridProperty* p = m_pSel->m_pParent; p != nullptr; p = p->m_pParent)
            if (p == prop) {
                if (!EndEditAndNotify(TRUE) || !Holds(prop)) return;
                break;
            }
    }
    prop->Expand(!prop->IsExpanded());
}

BOOL CMFCPropertyGridCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    CMFCPropertyGridProperty* prop = m_pSel;
    const bool editing = prop != nullptr && prop->IsInPlaceEditing() && prop->GetInPlaceWnd() != nullptr;
    // Enter and Escape in the editor: take the text, or drop it.
    if (editing && lParam == 0 && (id == IDOK || id == IDCANCEL)) {
        // If the text is refused, the focus stays in the editor so that it can be corrected.
        if (EndEditAndNotify(id == IDOK)) SetFocus();
        return TRUE;
    }
    // The sender is compared with the editor's window, so that messages from other child windows
    // reach the base class.
    if (editing && reinterpret_cast<HWND>(lParam) == prop->GetInPlaceWnd()->m_hWnd && code == CBN_SELCHANGE) {
        prop->OnSelectCombo();
        return TRUE;
    }
    if (editing && reinterpret_cast<HWND>(lParam) == prop->GetInPlaceWnd()->m_hWnd &&
        (code == EN_KILLFOCUS || code == CBN_KILLFOCUS)) {
        // The editor is not ended inside its own focus change.
        PostMessage(kCheckEditorFocus);
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

// The focus left the editor: unless it stayed in the grid, the typed value is taken as Enter
// would take it.
LRESULT CMFCPropertyGridCtrl::OnCheckEditorFocus(WPARAM, LPARAM) {
    // The message was posted, so the edit may already have ended by another way.
    if (m_pSel == nullptr || !m_pSel->IsInPlaceEditing()) return 0;
    const HWND focus = ::GetFocus();
    // IsChild covers the editor and the windows inside it. A null focus, as when another program
    // is active, counts as having left, and the text is taken.
    if (focus == m_hWnd || (focus != nullptr && ::IsChild(m_hWnd, focus))) return 0;
    EndEditAndNotify(TRUE);
    return 0;
}

void CMFCPropertyGridCtrl::TabTo(bool back) {
    if (!EndEditAndNotify(TRUE)) return; // the editor keeps a text it cannot take
    // The move stops at the first and last row, so Tab on the last row stays there and does not
    // leave the grid.
    MoveSelection(back ? -1 : 1);
    if (m_hWnd != nullptr && ::GetFocus() != m_hWnd) SetFocus();
}

BOOL CMFCPropertyGridCtrl::PreTranslateMessage(MSG* msg) {
    // Tab in the grid or its editor moves between rows rather than to the next control.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB &&
        (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
        // GetKeyState is negative while the key is down.
        TabTo(::GetKeyState(VK_SHIFT) < 0);
        return TRUE;
    }
    return CWnd::PreTranslateMessage(msg);
}

// Input.

void CMFCPropertyGridCtrl::OnLButtonDown(UINT flags, CPoint point) {
    CWnd::OnLButtonDown(flags, point);
    // This takes the focus from an open editor, but the check it posts finds the focus inside the
    // grid and leaves the edit alone. SetCurSel ends the edit if another row was hit.
    SetFocus();
    CMFCPropertyGridProperty* prop = HitTest(point);
    if (prop == nullptr) return;
    const int rh = m_nRowHeight;
    // Must match the box that OnDrawProperty draws. With row height 19, a group at depth 1 has its
    // box from 19 to 38, while a value at depth 1 has it from 0 to 19.
    const int boxLeft = prop->IsGroup() ? prop->m_nDepth * rh : (std::max(prop->m_nDepth, 1) - 1) * rh;
    if (prop->IsExpandable() && point.x >= boxLeft && point.x < boxLeft + rh) {
        ToggleExpand(prop);
        // The owner may have removed prop during the toggle; SetCurSel looks it up before using
        // it.
        SetCurSel(prop);
        return;
    }
    SetCurSel(prop);
    if (m_pSel != prop) {
        // Refused: the editor keeps its text and gets the keys back.
        if (m_pSel != nullptr && m_pSel->GetInPlaceWnd() != nullptr) m_pSel->GetInPlaceWnd()->SetFocus();
        return;
    }
    if (prop->IsGroup()) return;
    if (point.x <= m_nLeftColumnWidth) {
        prop->OnClickName(point);
        return;
    }
    if (!prop->IsEnabled()) return;
    // The button is a square at the right end of the row, as OnDrawProperty lays it out.
    if (prop->HasButton() && point.x >= prop->m_Rect.right - rh) {
        prop->OnClickButton(point);
        return;
    }
    // The row may take the click itself; otherwise it opens the editor, and the click that
    // opened it acts on it (a list drops down, for one).
    if (prop->OnClickValue(WM_LBUTTONDOWN, point) || !Holds(prop) || m_pSel != prop) return;
    // An edit that is already open is left as it is; the click is passed on only to an editor it
    // has just opened.
    if (prop->IsInPlaceEditing() || !EditItem(prop, &point) || m_pSel != prop) return;
    CWnd* editor = prop->GetInPlaceWnd();
    if (editor == nullptr || editor->GetSafeHwnd() == nullptr) return;
    // The point goes through screen coordinates into the editor's own: x 150 in the grid, with the
    // editor's client area starting at 101, arrives as 49.
    CPoint local = point;
    ClientToScreen(&local);
    editor->ScreenToClient(&local);
    editor->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(local.x, local.y));
}

void CMFCPropertyGridCtrl::OnLButtonDblClk(UINT flags, CPoint point) {
    CWnd::OnLButtonDblClk(flags, point);
    CMFCPropertyGridProperty* prop = HitTest(point);
    if (prop == nullptr) return;
    // A group toggles anywhere on its row, a value with sub-items only over its name. On the value
    // side the double click belongs to the property.
    if (prop->IsExpandable() && (prop->IsGroup() || point.x <= m_nLeftColumnWidth)) {
        ToggleExpand(prop);
        return;
    }
    SetCurSel(prop);
    if (m_pSel == prop && !prop->IsGroup() && prop->IsEnabled()) prop->OnDblClk(point);
}

void CMFCPropertyGridCtrl::MoveSelection(int delta) {
    if (m_rows.empty()) return;
    const int at = RowIndex(m_pSel);
    // Without a selected row either direction starts at the first row. Otherwise the target is
    // kept in range: with 10 rows, moving 5 on from row 7 gives 12 and lands on 9.
    const int next = at < 0 ? 0 : std::clamp(at + delta, 0, static_cast<int>(m_rows.size()) - 1);
    SetCurSel(m_rows[static_cast<size_t>(next)].prop);
}

void CMFCPropertyGridCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    CMFCPropertyGridProperty* sel = m_pSel;
    switch (key) {
    case VK_DOWN:
        MoveSelection(1);
        return;
    case VK_UP:
        MoveSelection(-1);
        return;
    case VK_NEXT:
        MoveSelection(VisibleRowCount());
        return;
    case VK_PRIOR:
        MoveSelection(-VisibleRowCount());
        return;
    case VK_HOME:
        // A step of the whole row count overshoots from any row, and MoveSelection stops it at the
        // first; End does the same the other way.
        MoveSelection(-static_cast<int>(m_rows.size()));
        return;
    case VK_END:
        MoveSelection(static_cast<int>(m_rows.size()));
        return;
    case VK_LEFT:
    case VK_SUBTRACT:
        if (sel == nullptr) return;
        // Left first collapses an open row, and only then climbs to the parent. The parent needs a
        // row of its own, which a group does not have in alphabetic mode.
        if (sel->IsExpandable() && sel->IsExpanded())
            ToggleExpand(sel);
        else if (key == VK_LEFT && sel->m_pParent != nullptr && RowIndex(sel->m_pParent) >= 0)
            SetCurSel(sel->m_pParent);
        return;
    case VK_RIGHT:
    case VK_ADD:
        if (sel != nullptr && sel->IsExpandable() && !sel->IsExpanded()) ToggleExpand(sel);
        return;
    case VK_ESCAPE:
        EndEditAndNotify(FALSE);
        return;
    case VK_TAB:
        // PreTranslateMessage takes Tab first; this is reached when the message loop does not call
        // it.
        TabTo(::GetKeyState(VK_SHIFT) < 0);
        return;
    case VK_RETURN:
        if (sel == nullptr) return;
        if (sel->IsGroup())
            ToggleExpand(sel);
        else
            EditItem(sel);
        return;
    case VK_F4:
        // An open edit is used as it is, since EditItem would end it first. Rows whose editor is
        // not a combo box have no list to drop.
        if (sel != nullptr && !sel->IsGroup() && (sel->IsInPlaceEditing() || EditItem(sel)) &&
            sel->GetComboWnd() != nullptr)
            sel->GetComboWnd()->ShowDropDown(TRUE);
        return;
    default:
        CWnd::OnKeyDown(key, repeat, flags);
        return;
    }
}

BOOL CMFCPropertyGridCtrl::OnMouseWheel(UINT, short delta, CPoint) {
    const int before = m_nFirstRow;
    // A notch of the wheel is 120 and moves three rows; a positive delta scrolls towards the first
    // row.
    m_nFirstRow -= delta / 120 * 3;
    AdjustLayout();
    // Compared after the clamp in AdjustLayout, so a turn at either end of the list reports FALSE.
    return before != m_nFirstRow;
}

void CMFCPropertyGridCtrl::OnVScroll(UINT code, UINT pos, CScrollBar*) {
    switch (code) {
    case SB_LINEUP:
        --m_nFirstRow;
        break;
    case SB_LINEDOWN:
        ++m_nFirstRow;
        break;
    case SB_PAGEUP:
        m_nFirstRow -= VisibleRowCount();
        break;
    case SB_PAGEDOWN:
        m_nFirstRow += VisibleRowCount();
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // The thumb position is taken directly as a row index.
        m_nFirstRow = static_cast<int>(pos);
        break;
    default:
        return;
    }
    AdjustLayout();
}

void CMFCPropertyGridCtrl::OnSettingChange(UINT flags, LPCTSTR section) {
    CWnd::OnSettingChange(flags, section);
    // The shared font may have changed under a grid that uses it.
    UpdateFonts();
    AdjustLayout();
}

LRESULT CMFCPropertyGridCtrl::OnSetFont(WPARAM font, LPARAM redraw) {
    // Only the handle is kept, so the font must outlive its use here; null goes back to the shared
    // font.
    m_hFont = reinterpret_cast<HFONT>(font);
    UpdateFonts();
    // An open editor gets the font as well, before the layout places it on the row of the new
    // height.
    if (m_pSel != nullptr && m_pSel->GetInPlaceWnd() != nullptr &&
        m_pSel->GetInPlaceWnd()->GetSafeHwnd() != nullptr)
        m_pSel->GetInPlaceWnd()->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetRegularFont()), redraw);
    AdjustLayout();
    if (redraw != 0) RedrawWindow();
    return 0;
}

LRESULT CMFCPropertyGridCtrl::OnGetFont(WPARAM, LPARAM) {
    // Null while the shared font is in use.
    return reinterpret_cast<LRESULT>(m_hFont);
}

// Drawing.

COLORREF CMFCPropertyGridCtrl::GetBackgroundColor() const {
    return zt::mfc::propgrid::GridLook(const_cast<CMFCPropertyGridCtrl*>(this)).window;
}
COLORREF CMFCPropertyGridCtrl::GetGroupBackgroundColor() const {
    return zt::mfc::propgrid::GridLook(const_cast<CMFCPropertyGridCtrl*>(this)).face;
}
BOOL CMFCPropertyGridCtrl::OnEraseBkgnd(CDC*) {
    return TRUE; // OnPaint covers every pixel
}

void CMFCPropertyGridCtrl::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // Filling the whole client area first is what lets OnEraseBkgnd skip its work.
    dc.FillSolidRect(client, GetBackgroundColor());
    CFont* oldFont = dc.SelectObject(CFont::FromHandle(GetRegularFont()));
    if (m_bHeaderCtrl) {
        CRect header = client;
        header.bottom = header.top + m_nRowHeight + 2;
        OnDrawHeader(&dc, header);
    }
    // The clip keeps a last row that is only partly in view from painting over the description. It
    // is undone before the description is drawn, which lies outside it.
    const int saved = dc.SaveDC();
    dc.IntersectClipRect(ListRect());
    OnDrawList(&dc);
    dc.RestoreDC(saved);
    if (m_bDescriptionArea) {
        CRect description = client;
        description.top = ListRect().bottom;
        OnDrawDescription(&dc, description);
    }
    dc.SelectObject(oldFont);
}

void CMFCPropertyGridCtrl::OnDrawHeader(CDC* dc, CRect rect) {
    const auto look = zt::mfc::propgrid::GridLook(const_cast<CMFCPropertyGridCtrl*>(this));
    dc->FillSolidRect(rect, look.face);
    CRect left = rect, right = rect;
    left.right = m_nLeftColumnWidth;
    right.left = m_nLeftColumnWidth;
    dc->Draw3dRect(left, look.window, look.line);
    dc->Draw3dRect(right, look.window, look.line);
    dc->SetTextColor(look.text);
    dc->SetBkMode(TRANSPARENT);
    left.DeflateRect(4, 0);
    right.DeflateRect(4, 0);
    dc->DrawText(m_strHeaderLeft, left, kTextFlags);
    dc->DrawText(m_strHeaderRight, right, kTextFlags);
}

void CMFCPropertyGridCtrl::OnDrawList(CDC* dc) {
    const auto look = zt::mfc::propgrid::GridLook(const_cast<CMFCPropertyGridCtrl*>(this));
    const CRect list = ListRect();
    int bottom = list.top;
    for (const Row& row : m_rows) {
        if (row.prop->m_Rect.IsRectEmpty()) continue;
        OnDrawProperty(dc, row.prop);
        bottom = row.prop->m_Rect.bottom;
    }
    // Carries the margin strip on from the last drawn row to the end of the list; with no rows it
    // runs the full height.
    if (m_bVSDotNetLook) dc->FillSolidRect(list.left, bottom, m_nRowHeight, list.bottom - bottom, look.face);
}

// Returns 1 when the row was drawn and 0 when it is not in view.
int CMFCPropertyGridCtrl::OnDrawProperty(CDC* dc, CMFCPropertyGridProperty* prop) const {
    const CRect row = prop->m_Rect;
    if (row.IsRectEmpty()) return 0;
    const auto look = zt::mfc::propgrid::GridLook(const_cast<CMFCPropertyGridCtrl*>(this));
    const int rh = m_nRowHeight;
    const int depth = prop->m_nDepth;
    auto* self = const_cast<CMFCPropertyGridCtrl*>(this);
    if (prop->IsGroup()) {
        dc->FillSolidRect(row, look.face);
        const CRect box(row.left + depth * rh, row.top, row.left + (depth + 1) * rh, row.bottom);
        prop->OnDrawExpandBox(dc, box, prop->IsExpanded());
        CRect caption(box.right, row.top, row.right, row.bottom);
        CFont* oldFont = dc->SelectObject(&self->m_fontBold);
        prop->OnDrawName(dc, caption);
        dc->SelectObject(oldFont);
        return 1;
    }
    // Values at depth 0 and 1 share one indent, so there is always a column to the left of the
    // name for the expand box.
    const int indent = std::max(depth, 1) * rh;
    if (m_bVSDotNetLook) dc->FillSolidRect(row.left, row.top, rh, row.Height(), look.face);
    if (prop->IsExpandable()) {
        const CRect box(row.left + indent - rh, row.top, row.left + indent, row.bottom);
        prop->OnDrawExpandBox(dc, box, prop->IsExpanded());
    }
    // The last pixel row is left free for the line drawn below.
    const CRect name(row.left + indent, row.top, m_nLeftColumnWidth, row.bottom - 1);
    prop->OnDrawName(dc, name);
    CRect value(m_nLeftColumnWidth + 1, row.top, row.right, row.bottom - 1);
    if (prop->HasButton()) {
        CRect button(row.right - rh, row.top, row.right, row.bottom - 1);
        prop->OnDrawButton(dc, button);
        // The value gives up the width of the button, so its text does not run underneath.
        value.right = button.left;
    }
    prop->OnDrawValue(dc, value);
    // The lines come last, so that nothing drawn in the cells covers them. The horizontal one
    // starts after the margin strip or the indent; any part beyond the row's right edge is
    // clipped.
    dc->FillSolidRect(row.left + (m_bVSDotNetLook ? rh : indent), row.bottom - 1, row.Width(), 1, look.line);
    dc->FillSolidRect(m_nLeftColumnWidth, row.top, 1, row.Height(), look.line);
    return 1;
}

void CMFCPropertyGridCtrl::OnDrawDescription(CDC* dc, CRect rect) {
    const auto look = zt::mfc::propgrid::GridLook(const_cast<CMFCPropertyGridCtrl*>(this));
    dc->FillSolidRect(rect, look.face);
    dc->FillSolidRect(rect.left, rect.top, rect.Width(), 1, look.line);
    rect.top += 2;
    // With no selection the area stays empty.
    if (m_pSel != nullptr) m_pSel->OnDrawDescription(dc, rect);
}
