/*
 * Shows the item model of a pane in an MFC property grid. A load runs through BuildItems and
 * CreateItem, which give each item a grid row; the row's data points to the item and the item
 * points back to the row, so rows must go before items. SyncItem moves values both ways: a refresh
 * reads the engine and converts the result to the row's type, and a confirmed edit arrives through
 * OnPropertyChanged and is written to the pack. Painting stops while the busy counter is raised,
 * and reading stops while a grid edit is open.
 */
#include "PropertiesWndProp.h"

#include "PropertiesPack.h"

#include <win/clock.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using Prop = CDockablePaneZT::CPropertiesWndProp;
using ITEM = CDockablePaneZT::CPropertiesWnd::ITEM;
using VALUE = CDockablePaneZT::CPropertiesWnd::VALUE;

namespace {

// DT_NOPREFIX keeps an ampersand in a row name as a plain character instead of an underline mark.
constexpr UINT kTextFlags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;

bool StartsWith(const CStringA& text, const char* prefix) {
    return std::strncmp(text.GetString(), prefix, std::strlen(prefix)) == 0;
}

// Relies on the row data being an ITEM pointer, as the constructors and CreateItem set it. A null
// row gives null, so callers can pass on an empty selection.
ITEM* ItemOf(const CMFCPropertyGridProperty* row) {
    return row != nullptr ? reinterpret_cast<ITEM*>(row->GetData()) : nullptr;
}

// Gives null when the owner is some other kind of pane; the row overrides then fall back to MFC or
// draw nothing.
Prop* PaneOf(const ITEM* item) {
    return item != nullptr ? dynamic_cast<Prop*>(item->owner) : nullptr;
}

bool IsIntegerVt(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
        return true;
    default:
        return false;
    }
}

long long IntegerOf(const VARIANT& v) {
    switch (v.vt) {
    case VT_I1:
        return v.cVal;
    case VT_I2:
        return v.iVal;
    case VT_I4:
    case VT_INT:
        return v.lVal;
    case VT_UI1:
        return v.bVal;
    case VT_UI2:
        return v.uiVal;
    case VT_UI4:
    case VT_UINT:
        return v.ulVal;
    case VT_I8:
        return v.llVal;
    case VT_UI8:
        return static_cast<long long>(v.ullVal);
    case VT_BOOL:
        return v.boolVal != VARIANT_FALSE ? 1 : 0;
    default:
        return 0;
    }
}

// A number for drawing and sorting: only floating values count.
double NumberOf(const VARIANT& v) {
    return v.vt == VT_R4 ? v.fltVal : v.vt == VT_R8 ? v.dblVal : 0.0;
}

// The casts keep the low bits, so 300 put into a VT_UI1 comes out as 44. The default branch serves
// the four-byte integers, whose signed and unsigned members share the same storage.
COleVariant FromInteger(long long n, VARTYPE target) {
    COleVariant out;
    out.vt = target;
    switch (target) {
    case VT_I1:
        out.cVal = static_cast<CHAR>(n);
        break;
    case VT_I2:
        out.iVal = static_cast<SHORT>(n);
        break;
    case VT_UI1:
        out.bVal = static_cast<BYTE>(n);
        break;
    case VT_UI2:
        out.uiVal = static_cast<USHORT>(n);
        break;
    case VT_I8:
        out.llVal = n;
        break;
    case VT_UI8:
        out.ullVal = static_cast<unsigned long long>(n);
        break;
    default:
        out.lVal = static_cast<LONG>(n);
        break;
    }
    return out;
}

// The start password is never shown: its rows are not read.
bool IsSecret(const ITEM& item) {
    const int id = item.values.empty() ? 0 : item.values[0].id;
    return id == 10142 || id == 10143;
}

} // namespace

// Converts an engine value to the type the row was created with, because MFC's SetValue does not
// let a row change its type. Integers and bools go through a 64-bit integer, floats through a
// double, and text is parsed. Other source types, such as VT_EMPTY, return false and leave `out`
// untouched.
bool Prop::ConvertForRow(const VARIANT& source, VARTYPE target, COleVariant& out) {
    if (source.vt == target) {
        out = source;
        return true;
    }
    if (IsIntegerVt(source.vt) || source.vt == VT_BOOL) {
        const long long n = IntegerOf(source);
        if (IsIntegerVt(target))
            out = FromInteger(n, target);
        else if (target == VT_R4)
            out = COleVariant(static_cast<float>(n));
        else if (target == VT_R8)
            out = COleVariant(static_cast<double>(n));
        else if (target == VT_BOOL)
            out = COleVariant(short(n != 0 ? 1 : 0), VT_BOOL);
        else if (target == VT_BSTR) {
            CStringW text;
            if (source.vt == VT_I8 || source.vt == VT_UI8)
                text.Format(L"%lld", n);
            else
                text.Format(L"%i", static_cast<int>(n));
            out = COleVariant(text.GetString());
        } else
            out = FromInteger(0, target);
        return true;
    }
    if (source.vt == VT_R4 || source.vt == VT_R8) {
        const double d = NumberOf(source);
        // Casting NaN or infinity to an integer is undefined, so both become 0. The cast drops the
        // fraction: 2.9 becomes 2 and -2.9 becomes -2.
        if (IsIntegerVt(target))
            out = FromInteger(std::isfinite(d) ? static_cast<long long>(d) : 0, target);
        else if (target == VT_R4)
            out = COleVariant(static_cast<float>(d));
        else if (target == VT_R8)
            out = COleVariant(d);
        else if (target == VT_BOOL)
            out = COleVariant(short(d != 0 ? 1 : 0), VT_BOOL);
        else if (target == VT_BSTR) {
            CStringW text;
            // %g keeps six significant digits, so 1234567 reads as 1.23457e+06.
            text.Format(L"%g", d);
            out = COleVariant(text.GetString());
        } else
            out = FromInteger(0, target);
        return true;
    }
    if (source.vt == VT_BSTR) {
        // A null BSTR is a valid empty string and must not reach the parsers as a null pointer.
        // They read a leading number and ignore the rest: "12abc" gives 12, "abc" gives 0.
        const wchar_t* text = source.bstrVal != nullptr ? source.bstrVal : L"";
        if (IsIntegerVt(target))
            out = FromInteger(_wtoi64(text), target);
        else if (target == VT_R4)
            out = COleVariant(static_cast<float>(_wtof(text)));
        else if (target == VT_R8)
            out = COleVariant(_wtof(text));
        else if (target == VT_BOOL)
            out = COleVariant(short(_wtoi64(text) != 0 ? 1 : 0), VT_BOOL);
        else
            out = FromInteger(0, target);
        return true;
    }
    return false;
}

// Rows.

Prop::ITEM_PROP::ITEM_PROP(ITEM* item, const CString& groupName, BOOL valueList)
    : CMFCPropertyGridProperty(groupName, reinterpret_cast<DWORD_PTR>(item), valueList), m_pItem(item) {}

Prop::ITEM_PROP::ITEM_PROP(ITEM* item, const CString& name, const COleVariant& value)
    : CMFCPropertyGridProperty(name, value, nullptr, reinterpret_cast<DWORD_PTR>(item)), m_pItem(item) {}

void Prop::ITEM_PROP::OnDrawName(CDC* dc, CRect rect) {
    Prop* pane = PaneOf(m_pItem);
    // During a rebuild the items may be half made, so nothing is painted; the redraw after the
    // load fills the gap.
    if (pane == nullptr || pane->IsBusy()) return;
    CMFCPropertyGridCtrl* grid = GetOwnerList();
    const bool focused =
        grid != nullptr && (::GetFocus() == grid->m_hWnd || ::IsChild(grid->m_hWnd, ::GetFocus()));
    // A selected group row in the VS.NET look gets a frame around its name instead of the
    // selection fill, so it keeps its own background and text colour.
    const bool framed = IsSelected() && IsGroup() && grid != nullptr && grid->IsVSDotNetLook();
    COLORREF text = m_pItem->textColour;
    // The highlight is tested first and wins over the selection colours; it changes only the
    // background, while the text keeps the item's colour.
    if (IsHighlighted()) {
        dc->FillSolidRect(rect, ::GetSysColor(COLOR_INFOBK));
    } else if (IsSelected() && focused && !framed) {
        dc->FillSolidRect(rect, ::GetSysColor(COLOR_HIGHLIGHT));
        text = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    } else {
        dc->FillSolidRect(rect, m_pItem->background);
    }
    CRect area = rect;
    area.DeflateRect(3, 0);
    // Children of a value list are indented by one row height, which sets them apart from the list
    // row above them.
    if (m_pItem->parent != nullptr && m_pItem->parent->row != nullptr &&
        m_pItem->parent->row->IsValueList() && grid != nullptr)
        area.left += grid->GetRowHeight();
    dc->SetTextColor(text);
    dc->SetBkMode(TRANSPARENT);
    dc->DrawText(CString(GetName()), area, kTextFlags);
    if (framed) {
        const CSize extent = dc->GetTextExtent(CString(GetName()));
        // The extent is that of the whole name, while DrawText may have shortened it with an
        // ellipsis, so the frame is cut off at the right edge of the cell.
        CRect frame(area.left - 2, rect.top + 1, std::min<int>(area.left + extent.cx + 2, rect.right),
                    rect.bottom - 1);
        CBrush brush(m_pItem->textColour);
        dc->FrameRect(frame, &brush);
    }
}

// Paints the background, with the progress bar if there is one, and lets MFC draw the text over
// it. Equal progress limits, the default, mean no bar, which also keeps the division below from
// dividing by zero.
void Prop::ITEM_PROP::OnDrawValue(CDC* dc, CRect rect) {
    Prop* pane = PaneOf(m_pItem);
    if (pane == nullptr || pane->IsBusy()) return;
    if (m_pItem->progressMin != m_pItem->progressMax && !m_pItem->values.empty()) {
        // With limits 0 and 50, a value of 20 and a cell 100 pixels wide, the fraction is 0.4 and
        // the split lies 40 pixels from the left. Reversed limits work too: from 100 to 0, a value
        // of 75 fills a quarter.
        double fraction = (NumberOf(m_pItem->values[0].current) - m_pItem->progressMin) /
                          (m_pItem->progressMax - m_pItem->progressMin);
        if (!(fraction >= 0)) fraction = 0; // also NaN
        fraction = std::min(fraction, 1.0);
        const int split = rect.left + static_cast<int>(rect.Width() * fraction);
        dc->FillSolidRect(CRect(rect.left, rect.top, split, rect.bottom), m_pItem->progressColour);
        dc->FillSolidRect(CRect(split, rect.top, rect.right, rect.bottom), m_pItem->valueBackground);
    } else {
        dc->FillSolidRect(rect, m_pItem->valueBackground);
    }
    CMFCPropertyGridProperty::OnDrawValue(dc, rect);
}

// Builds the text of a value list from the texts of its children, and formats any other row
// through the pane when its first value has a format.
CString Prop::ITEM_PROP::FormatProperty() {
    Prop* pane = PaneOf(m_pItem);
    if (pane == nullptr) return CMFCPropertyGridProperty::FormatProperty();
    if (IsValueList()) {
        // A length of 0 means that the type gave none, and 100 then serves as the limit. The count
        // includes children without a row: a list of length 3 looks at its first three children
        // only, shown or not.
        const int n = m_pItem->listLength == 0 ? 100 : m_pItem->listLength;
        CString text;
        int i = 0;
        bool first = true;
        for (ITEM* child : m_pItem->children) {
            if (i++ >= n) break;
            if (child->row == nullptr) continue;
            // Between every two shown texts, empty ones too, so that each keeps its place.
            if (!first) text += L"  ";
            first = false;
            text += child->row->FormatProperty();
        }
        // Building the text also changes a colour: the list row takes over the value background of
        // its first child.
        if (!m_pItem->children.empty()) m_pItem->valueBackground = m_pItem->children.front()->valueBackground;
        return text;
    }
    // A row that is not a value list must have at least one value here; nothing checks it.
    const VALUE& first = m_pItem->values[0];
    // Bool and select rows keep MFC's own text, which uses the Yes and No labels or the chosen
    // option, even if they have a format.
    if (!first.format.IsEmpty() && !StartsWith(first.typeName, "bool") &&
        !StartsWith(first.typeName, "select"))
        return pane->FormatVariant(GetValue(), first.format);
    return CMFCPropertyGridProperty::FormatProperty();
}

// Like the three handlers below, this asks the pane's hook first; a hook that returns true has
// dealt with the click, and MFC's own reaction is left out.
void Prop::ITEM_PROP::OnClickButton(CPoint point) {
    Prop* pane = PaneOf(m_pItem);
    if (pane == nullptr || !pane->OnItemButton(*m_pItem)) CMFCPropertyGridProperty::OnClickButton(point);
}

BOOL Prop::ITEM_PROP::OnClickValue(UINT message, CPoint point) {
    Prop* pane = PaneOf(m_pItem);
    if (pane != nullptr && pane->OnItemClickValue(*m_pItem)) return TRUE;
    return CMFCPropertyGridProperty::OnClickValue(message, point);
}

BOOL Prop::ITEM_PROP::OnDblClk(CPoint point) {
    Prop* pane = PaneOf(m_pItem);
    if (pane != nullptr && pane->OnItemDblClk(*m_pItem)) return TRUE;
    return CMFCPropertyGridProperty::OnDblClk(point);
}

void Prop::ITEM_PROP::OnClickName(CPoint point) {
    Prop* pane = PaneOf(m_pItem);
    if (pane == nullptr || !pane->OnItemClickName(*m_pItem)) CMFCPropertyGridProperty::OnClickName(point);
}

// A button text in the item is enough to give the row a button, even where MFC would show none.
BOOL Prop::ITEM_PROP::HasButton() const {
    return CMFCPropertyGridProperty::HasButton() || !m_pItem->button.IsEmpty();
}

bool Prop::ITEM_PROP::IsHighlighted() {
    Prop* pane = PaneOf(m_pItem);
    return pane != nullptr && pane->IsItemSelected(*m_pItem);
}

// The grid.

void Prop::CTRL::OnChangeSelection(CMFCPropertyGridProperty* newSel, CMFCPropertyGridProperty* oldSel) {
    CMFCPropertyGridCtrl::OnChangeSelection(newSel, oldSel);
    // Runs after the base call, so the hook sees the grid with its new selection. It gets null
    // when nothing is selected.
    m_pOwner->OnItemSelected(ItemOf(newSel));
}

BOOL Prop::CTRL::EditItem(CMFCPropertyGridProperty* property, LPPOINT point) {
    const POINT at = point != nullptr ? *point : POINT{0, 0};
    if (!m_pOwner->CanEditItem(property, at)) return FALSE;
    // Set before the editor opens. The mark holds back reading for the whole grid, not just for
    // this row, until EndEditItem succeeds.
    m_pItemInEdit = ItemOf(property);
    return CMFCPropertyGridCtrl::EditItem(property, point);
}

BOOL Prop::CTRL::EndEditItem(BOOL updateData) {
    const BOOL ended = CMFCPropertyGridCtrl::EndEditItem(updateData);
    // Once an edit has ended, by taking its value or by dropping it, no edit is refused any
    // more: the rows may be read again.
    if (ended) m_pItemInEdit = nullptr;
    return ended;
}

int Prop::CTRL::OnDrawProperty(CDC* dc, CMFCPropertyGridProperty* property) const {
    if (m_pOwner->IsBusy()) return 0;
    return CMFCPropertyGridCtrl::OnDrawProperty(dc, property);
}

// Orders the rows of the grid's alphabetic mode by number instead of by name. Rows without an item
// come first, then unsorted rows in creation order, then the sorted ones by their first value.
// Each pair must compare the same way round on every call, or the sort could not settle on an
// order.
int Prop::CTRL::CompareProperties(const CMFCPropertyGridProperty* p1,
                                  const CMFCPropertyGridProperty* p2) const {
    const ITEM* a = ItemOf(p1);
    const ITEM* b = ItemOf(p2);
    if (a == b) return 0;
    if (a == nullptr || b == nullptr) return a == nullptr ? -1 : 1;
    if (a->sorted != b->sorted) return a->sorted ? 1 : -1;
    // A strict order: equal numbers and NaN (last) fall back to the creation order.
    auto bySerial = [&] { return a->serial < b->serial ? -1 : a->serial > b->serial ? 1 : 0; };
    if (!a->sorted) return bySerial();
    double x = NumberOf(a->values[0].current), y = NumberOf(b->values[0].current);
    // By magnitude, -5 comes after 3; without it, before.
    if (m_pOwner->m_bByMagnitude) {
        x = std::fabs(x);
        y = std::fabs(y);
    }
    const bool xn = std::isnan(x), yn = std::isnan(y);
    // Returns before the direction is applied, so NaN stays at the end in descending order too.
    if (xn || yn) return xn && yn ? bySerial() : xn ? 1 : -1;
    if (x == y) return bySerial();
    const int order = x < y ? -1 : 1;
    return m_pOwner->m_bDescending ? -order : order;
}

// The pane.

BEGIN_MESSAGE_MAP(CDockablePaneZT::CPropertiesWndProp, CDockablePaneZT::CPropertiesWnd)
ON_WM_CREATE()
ON_WM_SETFOCUS()
ON_WM_DESTROY()
ON_WM_HSCROLL()
ON_COMMAND(kCmdStoreState, OnStoreState)
ON_COMMAND(kCmdExpandAll, OnExpandAll)
ON_COMMAND(kCmdSort, OnSort)
ON_UPDATE_COMMAND_UI(kCmdSort, OnUpdateSort)
ON_REGISTERED_MESSAGE(AFX_WM_PROPERTY_CHANGED, OnPropertyChanged)
END_MESSAGE_MAP()

Prop::CPropertiesWndProp(CPropertiesPack* pack, int paneId) : CPropertiesWnd(pack, paneId) {}

// Must run here: during the base destructor a virtual call no longer reaches this class, so the
// grid rows would not be removed before their items.
Prop::~CPropertiesWndProp() {
    ClearItems();
}

int Prop::OnCreate(LPCREATESTRUCT cs) {
    // Calls CDockablePane directly and passes over the OnCreate of CPropertiesWnd. The grid has to
    // exist before the steps that follow, since the font is only sent to a grid that has a window.
    // Returning -1 makes the creation of the pane fail.
    if (CDockablePane::OnCreate(cs) == -1) return -1;
    if (!m_grid.Create(WS_VISIBLE | WS_CHILD, CRect(0, 0, 0, 0), this, kGridId)) return -1;
    RefreshFonts();
    RecalcTabbedParent();
    AdjustLayout();
    SetTimer(kTimerRefresh, 40, nullptr);
    return 0;
}

void Prop::OnSetFocus(CWnd* oldWnd) {
    CDockablePane::OnSetFocus(oldWnd);
    if (m_grid.GetSafeHwnd() != nullptr) m_grid.SetFocus();
}

void Prop::OnDestroy() {
    // The rows and items go while the grid window still exists.
    ClearItems();
    if (m_grid.GetSafeHwnd() != nullptr) m_grid.DestroyWindow();
    CDockablePane::OnDestroy();
}

void Prop::OnStoreState() {
    if (GetSafeHwnd() != nullptr) StoreExpandedStates();
}

void Prop::OnExpandAll() {
    m_grid.ExpandAll(TRUE);
}

void Prop::OnSort() {
    m_grid.SetAlphabeticMode(!m_grid.IsAlphabeticMode());
}

void Prop::OnUpdateSort(CCmdUI* cmdUI) {
    cmdUI->SetCheck(m_grid.IsAlphabeticMode() ? 1 : 0);
}

LRESULT Prop::OnPropertyChanged(WPARAM, LPARAM lParam) {
    return OnPropertyChangedHook(reinterpret_cast<CMFCPropertyGridProperty*>(lParam));
}

LRESULT Prop::OnPropertyChangedHook(CMFCPropertyGridProperty* row) {
    // `row` comes from the message's lParam. A row without an item has nothing to write and is
    // ignored.
    if (ITEM* item = ItemOf(row)) SyncItem(*item, true, true);
    return 0;
}

void Prop::OnItemSelected(ITEM*) {}

// Lays out the container and then the grid. A pane whose xscroll is above 1 gets a grid wider than
// its client area, moved left by the scroll position; otherwise the grid fills the client area.
void Prop::RecalcTabbedParent() {
    CPropertiesWnd::RecalcTabbedParent();
    if (m_grid.GetSafeHwnd() == nullptr) return;
    CWnd* main = AfxGetMainWnd();
    // Repeated from the base method, whose early return ends only the base part; a minimised
    // window would give the grid an empty size.
    if (main != nullptr && main->GetSafeHwnd() != nullptr && main->IsIconic()) return;
    CRect client;
    GetClientRect(&client);
    const CPropertiesPack::PANE_INFO* info = m_pPack->FindPane(m_nPaneId);
    const float xscroll = info != nullptr ? info->xscroll : 0.0f;
    if (xscroll > 1) {
        // The range is the part that does not fit: with xscroll 1.5 and a client width of 400, the
        // grid is 600 wide and scrolls from 0 to 200.
        SetScrollRange(SB_HORZ, 0, static_cast<int>((xscroll - 1) * client.Width()), TRUE);
        // The bar, shown by the range, takes its room from the client area.
        GetClientRect(&client);
        const int pos = GetScrollPos(SB_HORZ);
        m_grid.SetWindowPos(nullptr, -pos, 0, static_cast<int>(xscroll * client.Width()), client.Height(),
                            SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        m_grid.SetWindowPos(nullptr, 0, 0, client.Width(), client.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void Prop::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    CDockablePane::OnHScroll(code, pos, bar);
    int low = 0, high = 0;
    GetScrollRange(SB_HORZ, &low, &high);
    int position = GetScrollPos(SB_HORZ);
    switch (code) {
    case SB_LINELEFT:
    case SB_LEFT:
        position -= 15;
        break;
    case SB_LINERIGHT:
    case SB_RIGHT:
        position += 15;
        break;
    case SB_PAGELEFT:
        position -= 50;
        break;
    case SB_PAGERIGHT:
        position += 50;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        position = static_cast<int>(pos);
        break;
    default:
        break;
    }
    // std::clamp needs a lower bound that is not above the upper one, hence the inner max. It also
    // keeps the steps of 15 and 50 from leaving the range.
    position = std::clamp(position, low, std::max(low, high));
    // The position must be stored before the layout call, which reads it back to place the grid.
    SetScrollPos(SB_HORZ, position, TRUE);
    RecalcTabbedParent();
}

bool Prop::LoadFromElement(pugi::xml_node element) {
    // From here to the matching decrement, timers and painting do nothing. A counter, not a flag,
    // lets such sections nest; each path must lower it again.
    ++m_nBusy;
    // These settings are read before the base load, because BuildItems compares each new item with
    // the sort switch while the load runs.
    m_strSortSwitch = element.attribute("sort_switch").value();
    m_bDescending = CStringA(element.attribute("sort_mode").value()).CompareNoCase("DESC") == 0;
    m_bByMagnitude = CStringA(element.attribute("sort_abs").value()).CompareNoCase("true") == 0;
    m_strButtonTarget = element.attribute("onbutton").value();
    m_strSelected = element.attribute("selected").value();
    const bool ok = CPropertiesWnd::LoadFromElement(element);
    if (ok && m_grid.GetSafeHwnd() != nullptr) {
        // The description area is shown only if the load counted descriptions. AdjustLayout then
        // does the one layout that adding the rows left out.
        m_grid.EnableDescriptionArea(m_nDescriptions != 0);
        m_grid.AdjustLayout();
    }
    --m_nBusy;
    return ok;
}

bool Prop::Reload() {
    // Builds everything anew from the stored element. Captions, descriptions and the Yes and No
    // labels are translated again on the way, so they follow the host's present language.
    const bool ok = LoadFromElement(m_element.first_child());
    m_grid.SetBoolLabels(Translate(L"BUTTON_YES", L"Yes"), Translate(L"BUTTON_NO", L"No"));
    UpdateTabCaption(false);
    if (m_grid.GetSafeHwnd() != nullptr)
        m_grid.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    return ok;
}

void Prop::RefreshFonts() {
    UpdateFont();
    m_grid.EnableHeaderCtrl(FALSE, L"Property", L"Value");
    m_grid.SetVSDotNetLook(TRUE);
    m_grid.MarkModifiedProperties(TRUE, TRUE);
    m_grid.SetBoolLabels(Translate(L"BUTTON_YES", L"Yes"), Translate(L"BUTTON_NO", L"No"));
}

void Prop::UpdateFont() {
    CPropertiesWnd::UpdateFont();
    // The grid may not have a window yet, in which case OnCreate brings the font later through
    // RefreshFonts.
    if (m_grid.GetSafeHwnd() != nullptr)
        m_grid.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
}

// Lets the base class make the item and adds the grid row that fits its type name, mostly matched
// by prefix. The start value matters for its type, not its content: a float row is VT_R8, an int
// row VT_INT, a bool row VT_BOOL and the text rows VT_BSTR, and SyncItem converts every later
// reading to that type.
ITEM* Prop::CreateItem(CPropertiesWnd* pane, ITEM* parent, const CStringA& typeText, pugi::xml_node element) {
    ITEM* item = CPropertiesWnd::CreateItem(pane, parent, typeText, element);
    const CString caption = TranslateByIndex(item->nameTextId, item->name);
    const CString description = TranslateByIndex(item->descriptionTextId, item->description);
    const CStringA& t = item->typeName;
    CMFCPropertyGridProperty* row = nullptr;
    if (t.IsEmpty() || t == "group") {
        row = new ITEM_PROP(item, caption, FALSE);
    } else if (StartsWith(t, "vlist")) {
        // The number follows the five letters of "vlist": "vlist3" gives 3, plain "vlist" gives 0,
        // and a negative number is raised to 0.
        item->listLength = std::max(0, atoi(t.GetString() + 5));
        row = new ITEM_PROP(item, caption, TRUE);
    } else if (StartsWith(t, "float")) {
        row = new ITEM_PROP(item, caption, COleVariant(0.0));
    } else if (StartsWith(t, "int")) {
        row = new ITEM_PROP(item, caption, COleVariant(0, VT_INT));
    } else if (StartsWith(t, "bool")) {
        row = new ITEM_PROP(item, caption, COleVariant(short(0), VT_BOOL));
    } else if (StartsWith(t, "select")) {
        row = new ITEM_PROP(item, caption, COleVariant(L""));
    } else if (t == "file") {
        const CStringW ext(zt::win::Utf8ToWide(element.attribute("ext").value()).c_str());
        const CStringW mask(zt::win::Utf8ToWide(element.attribute("mask").value()).c_str());
        // File and path rows are MFC's own class, not ITEM_PROP, so the drawing, formatting and
        // click overrides above do not apply to them.
        row = new CMFCPropertyGridFileProperty(caption, TRUE, L"", ext, 0, Translate(mask, mask), nullptr,
                                               reinterpret_cast<DWORD_PTR>(item));
    } else if (t == "path") {
        row = new CMFCPropertyGridFileProperty(caption, CString(L""), reinterpret_cast<DWORD_PTR>(item));
    } else {
        row = new ITEM_PROP(item, caption, COleVariant(L""));
    }
    row->SetData(reinterpret_cast<DWORD_PTR>(item));
    row->SetDescription(description);
    item->row = row;
    // Remembered in the item because expansion is set and stored only for rows that can hold
    // others.
    item->group = row->IsGroup() || row->IsValueList();
    return item;
}

ITEM* Prop::CreateItemFromElement(CPropertiesWnd* pane, ITEM* parent, pugi::xml_node element) {
    return CPropertiesWnd::CreateItemFromElement(pane, parent, element);
}

// Lets the base class build the item, then places its row in the parent row or, at top level, in
// the grid. A null result is passed on; an item whose row found no place is still returned, but
// has no row.
ITEM* Prop::BuildItems(ITEM* parent, pugi::xml_node element) {
    ITEM* item = CPropertiesWnd::BuildItems(parent, element);
    if (item == nullptr) return nullptr;
    if (!m_strSortSwitch.IsEmpty() && m_strSortSwitch == item->values[0].idTag) m_pSortSwitchItem = item;
    CMFCPropertyGridProperty* row = item->row;
    // The editable setting is not applied to bool rows, which keep the state MFC gave them.
    if (row->GetValue().vt != VT_BOOL) row->AllowEdit(item->editable ? TRUE : FALSE);
    bool placed;
    if (parent != nullptr && parent->row != nullptr)
        placed = parent->row->AddSubItem(row) != FALSE;
    else if (parent == nullptr)
        placed = m_grid.AddProperty(row, FALSE, FALSE) >= 0; // laid out once, after the load
    else
        placed = false;
    if (!placed) {
        // A parent that cannot hold rows (a plain value row): the row is not shown at all.
        auto forget = [](auto& self, ITEM* gone) -> void {
            gone->row = nullptr;
            for (ITEM* child : gone->children)
                self(self, child);
        };
        // Deleting an MFC row also deletes its sub-rows, so the row pointers of the item and all
        // its descendants are cleared. The items themselves stay with the pane, and SyncItem
        // passes over them.
        delete row;
        forget(forget, item);
        return item;
    }
    if (item->group) {
        // Groups start expanded unless the attribute is exactly "false"; a state stored earlier
        // takes precedence over this default.
        const bool byDefault =
            std::strcmp(element.attribute("expanded").value(), "false") != 0 && row->IsExpanded();
        row->Expand(GetSettingExpanded(item, byDefault) ? TRUE : FALSE);
    }
    if (StartsWith(item->values[0].typeName, "select")) {
        for (const CStringW& label : item->values[0].optionLabels)
            row->AddOption(label, TRUE);
        // Must come after the AllowEdit above, which it overrides: even in an editable select row
        // the user can only pick an option, not type text.
        row->AllowEdit(FALSE);
    }
    // The second FALSE puts off the layout, as with AddProperty, until the load is over.
    row->Show(item->hidden ? FALSE : TRUE, FALSE);
    UpdateItemColor(item);
    return item;
}

bool Prop::GetSettingExpanded(ITEM* item, bool byDefault) {
    return m_pPack->GetSettingInt(L"Property\\" + CStringW(m_strPaneId), ExpandedEntry(item),
                                  byDefault ? 1 : 0) != 0;
}

CStringW Prop::ExpandedEntry(ITEM* item) const {
    const CStringA& tag = item->values[0].idTag;
    // Prefers the variable's tag and falls back on the name from the element, not the translated
    // caption, so stored states survive a change of language. Groups of one pane with the same key
    // share one entry.
    return tag.IsEmpty() ? item->name : CStringW(tag);
}

// Walks down from the top-level rows and writes 1 or 0 for each group. It uses the same section
// and entry names as GetSettingExpanded, so both must change together.
void Prop::StoreExpandedStates() {
    const CStringW section = L"Property\\" + CStringW(m_strPaneId);
    auto store = [&](auto& self, CMFCPropertyGridProperty* row) -> void {
        ITEM* item = ItemOf(row);
        if (item == nullptr || !item->group) return;
        m_pPack->SetSettingInt(section, ExpandedEntry(item), row->IsExpanded() ? 1 : 0);
        for (int i = 0; i < row->GetSubItemsCount(); ++i)
            self(self, row->GetSubItem(i));
    };
    for (int i = 0; i < m_grid.GetPropertyCount(); ++i)
        store(store, m_grid.GetProperty(i));
}

void Prop::ClearItems() {
    // Order matters: the rows hold raw pointers to the items and must be gone before the base
    // class clears those. The sort switch points to an item as well and is reset for the same
    // reason.
    m_grid.RemoveAll();
    m_pSortSwitchItem = nullptr;
    CPropertiesWnd::ClearItems();
}

// Moves one item between its row and the engine, upwards when toEngine is set, and renews its
// colours. It returns false when it did nothing, because an edit is open or the item has no row.
// With `lock` false it leaves the item's lock to the caller.
bool Prop::SyncItem(ITEM& item, bool toEngine, bool lock) {
    // While an earlier edit refuses to end, the rows are not read, so the refused text is not
    // overwritten. A value the user confirmed is always written: the grid reports a change only
    // after the edit ended.
    if (!toEngine && m_grid.m_pItemInEdit != nullptr) return false;
    if (item.row == nullptr) return false;
    CSingleLock hold(&item.lock, lock ? TRUE : FALSE);
    VALUE& first = item.values[0];
    if (toEngine) {
        // Only the edited value goes to the engine: the item's other values hold what was
        // last read and would overwrite newer engine values.
        first.current = item.row->GetValue();
        m_pPack->PutValue(first);
        // After the write, the rows bound to the same variables are marked to be read again. The
        // index lock is taken here inside the item's lock, so code holding the index lock must not
        // wait for an item's lock.
        for (const VALUE& v : item.values)
            MarkVarDirty(v.id, v.index);
        ++m_nDirty;
    } else if (!IsSecret(item)) {
        const COleVariant old = item.row->GetValue();
        // Starts from the shown value and asks the pack for the row's own type.
        first.current = old;
        bool ok = m_pPack->GetItem(item, old.vt);
        // A float row that was answered with text asks a second time, explicitly for a number.
        if (old.vt == VT_R8 && first.current.vt == VT_BSTR) ok = m_pPack->GetItem(item, VT_R8);
        COleVariant shown;
        // Group rows hold VT_EMPTY and have no value to set. If reading or conversion fails, the
        // row keeps what it showed.
        if (ok && old.vt != VT_EMPTY && ConvertForRow(first.current, old.vt, shown))
            item.row->SetValue(shown);
        // A hidden row appears at the first refresh after an event for it was counted; nothing
        // here hides it again.
        if (item.hidden && item.eventCount.load() > 0) {
            item.row->Show(TRUE, TRUE);
            item.hidden = false;
        }
        if (&item == m_pSortSwitchItem && first.current.vt == VT_BOOL) {
            const bool sorted = first.current.boolVal != VARIANT_FALSE;
            // The mode is set only when it differs, so that repeated readings of the switch do not
            // lay out the grid again each time.
            if (sorted != (m_grid.IsAlphabeticMode() != FALSE))
                m_grid.SetAlphabeticMode(sorted ? TRUE : FALSE);
        }
    }
    UpdateItemColor(&item);
    return true;
}

void Prop::RefreshDirty() {
    CPropertiesWnd::RefreshDirty();
    // Values change while sorting is on, so the order is renewed, but at most about twice a
    // second. The unsigned subtraction survives the wrap of the tick count: from 0xFFFFFF00 to
    // 0x00000100 it gives 512.
    if (m_grid.IsAlphabeticMode() && ::GetTickCount() - m_nLastSort > 500) {
        m_grid.AdjustLayout();
        m_nLastSort = ::GetTickCount();
    }
}

void Prop::UpdateItemColor(ITEM* item) {
    if (item == nullptr) return;
    // A non-zero colourSource is the variable id of a child whose background the item copies, once
    // that child's own colour is up to date. Without a matching child the item gets the usual
    // colours below.
    if (item->colourSource != 0) {
        for (ITEM* child : item->children)
            if (child->values[0].id == item->colourSource) {
                UpdateItemColor(child);
                item->background = child->background;
                return;
            }
    }
    item->background =
        item->editable || item->typeName == "bool" ? RGB(224, 255, 224) : ::GetSysColor(COLOR_WINDOW);
    item->valueBackground = ::GetSysColor(COLOR_WINDOW);
}

// Takes apart the onbutton text, three pieces divided by colons: source, mode and variable id.
// Mode 2 asks for the row's index, any other for its id: a row with id 5 and index 3 gives
// `wanted` 3 for mode 2 and 5 for mode 1. Any other number of pieces returns false.
bool Prop::ButtonTarget(VALUE& target, ITEM& item, int& wanted) {
    const std::vector<CStringA> pieces = CDockablePaneZT::SplitString(m_strButtonTarget, ":");
    if (pieces.size() != 3 || item.values.empty()) return false;
    // A temporary element lets ReadValue parse the target just as it parses a value of the pane's
    // own XML.
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("value");
    element.append_attribute("id") = pieces[2].GetString();
    element.append_attribute("type") = "int";
    element.append_attribute("src") = pieces[0].GetString();
    ReadValue(target, element);
    wanted = pieces[1] == "2" ? item.values[0].index : item.values[0].id;
    return true;
}

bool Prop::OnItemButton(ITEM& item) {
    // False hands the click back to MFC, so bool rows and panes without a target keep the normal
    // button.
    if (m_strButtonTarget.IsEmpty() || item.typeName == "bool") return false;
    VALUE target;
    int wanted = 0;
    if (!ButtonTarget(target, item, wanted)) return false;
    target.current = COleVariant(wanted, VT_INT);
    m_pPack->PutValue(target);
    // The new target value may affect any row, not just those bound to it, so all are read again.
    MarkAllDirty();
    return true;
}

bool Prop::IsItemSelected(ITEM& item) {
    // The `selected` attribute only switches the test on; the variable compared is the one from
    // onbutton, so a row lights up when that variable holds the number its button would write.
    // This runs during painting, with an engine read for each call that gets this far.
    if (m_strSelected.IsEmpty() || item.values.empty()) return false;
    VALUE target;
    int wanted = 0;
    if (!ButtonTarget(target, item, wanted)) return false;
    target.current = COleVariant(-1, VT_INT);
    if (!m_pPack->GetValue(target, VT_INT)) return false;
    return target.current.lVal == wanted;
}
