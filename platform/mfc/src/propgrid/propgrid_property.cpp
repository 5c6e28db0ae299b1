// The property grid's rows: values, options, sub-items, drawing and the in-place editors.
#include "afxpropertygridctrl.h"

#include "propgrid_look.h"

#include <algorithm>

// Implements the rows of a property grid: a row holds a typed variant, formats it as text for
// drawing and converts edited text back to that type. FormatProperty and TextToVar are the two
// directions; the text editor, the combo box, the double click and the file button go through
// them, then call UpdateModified and notify the grid if the value differs. Rows form a tree in
// which a parent owns its sub-items and hands them its grid pointer. An edit runs from OnEdit
// through OnUpdateValue, which commits the text, to OnEndEdit, which destroys the editor without
// reading it.
IMPLEMENT_DYNAMIC(CMFCPropertyGridProperty, CObject)
IMPLEMENT_DYNAMIC(CMFCPropertyGridFileProperty, CMFCPropertyGridProperty)

namespace {

// Child window id shared by the text editor and the combo box; OnEdit closes the previous editor
// first, so a row never has both.
constexpr UINT kInPlaceId = 3;
// DT_NOPREFIX keeps an ampersand in a name or value as a plain character instead of turning it
// into an underline.
constexpr UINT kTextFlags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;

// Lists the types TextToVar lets ChangeType parse from text. VT_BOOL is absent because it is
// matched against the labels earlier, and a type outside the list, such as VT_DATE, makes
// TextToVar refuse the text.
bool IsNumber(VARTYPE vt) {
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
    case VT_R4:
    case VT_R8:
        return true;
    default:
        return false;
    }
}

} // namespace

// Sets m_bGroup, without which AddSubItem refuses children. With isValueList the row shows its
// sub-items' values joined together, and OnEdit will not open an editor on it.
CMFCPropertyGridProperty::CMFCPropertyGridProperty(const CString& groupName, DWORD_PTR data, BOOL isValueList)
    : m_strName(groupName), m_dwData(data), m_bGroup(TRUE), m_bIsValueList(isValueList) {}

// The initial value is kept twice: m_varValueOrig stays as the reference against which
// UpdateModified compares later edits.
CMFCPropertyGridProperty::CMFCPropertyGridProperty(const CString& name, const COleVariant& value,
                                                   LPCTSTR description, DWORD_PTR data)
    : m_strName(name), m_strDescr(description != nullptr ? description : L""), m_varValue(value),
      m_varValueOrig(value), m_dwData(data) {}

// Detaches the row from the grid and from its parent's list before anything is freed, so neither
// is left holding a dangling pointer, then deletes the sub-items it owns.
CMFCPropertyGridProperty::~CMFCPropertyGridProperty() {
    if (m_pWndList != nullptr) m_pWndList->ForgetProperty(this);
    if (m_pParent != nullptr) std::erase(m_pParent->m_lstSubItems, this);
    OnEndEdit();
    for (CMFCPropertyGridProperty* sub : m_lstSubItems) {
        // Clearing the parent first stops the child's destructor from erasing itself from
        // m_lstSubItems, which would invalidate the iterators of this loop.
        sub->m_pParent = nullptr;
        delete sub;
    }
}

// On TRUE this row takes ownership and will delete subItem; on FALSE the caller still owns it. A
// row that already has a parent or a grid is refused, so it cannot end up with two owners.
BOOL CMFCPropertyGridProperty::AddSubItem(CMFCPropertyGridProperty* subItem) {
    if (subItem == nullptr || subItem == this || subItem->m_pParent != nullptr ||
        subItem->m_pWndList != nullptr)
        return FALSE;
    if (!m_bGroup) return FALSE;
    subItem->m_pParent = this;
    m_lstSubItems.push_back(subItem);
    // Passes the grid to the whole subtree. While this group is not in a grid the pointer is null,
    // and a later SetOwnerList on the group reaches the children.
    subItem->SetOwnerList(m_pWndList);
    if (m_pWndList != nullptr && m_pWndList->GetSafeHwnd() != nullptr) m_pWndList->AdjustLayout();
    return TRUE;
}

CMFCPropertyGridProperty* CMFCPropertyGridProperty::GetSubItem(int index) const {
    return index >= 0 && index < GetSubItemsCount() ? m_lstSubItems[static_cast<size_t>(index)] : nullptr;
}

// With insertUnique an exact, case-sensitive duplicate is refused: after "Red", a second "Red"
// returns FALSE but "red" is added.
BOOL CMFCPropertyGridProperty::AddOption(LPCTSTR option, BOOL insertUnique) {
    if (option == nullptr) return FALSE;
    if (insertUnique &&
        std::find(m_lstOptions.begin(), m_lstOptions.end(), CString(option)) != m_lstOptions.end())
        return FALSE;
    m_lstOptions.emplace_back(option);
    return TRUE;
}

void CMFCPropertyGridProperty::SetName(LPCTSTR name, BOOL redraw) {
    m_strName = name != nullptr ? name : L"";
    if (redraw) Redraw();
}

// The row keeps the type it already has: a VT_I4 row given the string "12" stores the number 12.
// An empty row adopts the type of the value, and a failed conversion leaves the old value in
// place.
void CMFCPropertyGridProperty::SetValue(const COleVariant& value) {
    if (m_varValue.vt == VT_EMPTY || m_varValue.vt == value.vt) {
        m_varValue = value;
    } else {
        COleVariant converted;
        if (FAILED(converted.ChangeType(m_varValue.vt, const_cast<COleVariant*>(&value)))) return;
        m_varValue = converted;
    }
    Redraw();
}

// Compares with the value from construction rather than the previous one, so editing 5 to 6 and
// back to 5 clears the mark again.
void CMFCPropertyGridProperty::UpdateModified() {
    m_bIsModified = !(m_varValue == m_varValueOrig);
}

void CMFCPropertyGridProperty::Expand(BOOL expand) {
    if (m_bExpanded == expand) return;
    m_bExpanded = expand;
    if (m_pWndList != nullptr && m_pWndList->GetSafeHwnd() != nullptr) m_pWndList->AdjustLayout();
}

// With adjustLayout FALSE only the flag changes, so a caller can show or hide several rows and lay
// the grid out once afterwards.
void CMFCPropertyGridProperty::Show(BOOL show, BOOL adjustLayout) {
    if (m_bIsVisible == show) return;
    m_bIsVisible = show;
    if (adjustLayout && m_pWndList != nullptr && m_pWndList->GetSafeHwnd() != nullptr)
        m_pWndList->AdjustLayout();
}

// Returns the previous state, so a caller can restore it. An open editor is ended through the
// grid, since a disabled row must not stay in edit; OnEdit refuses disabled rows as well.
BOOL CMFCPropertyGridProperty::Enable(BOOL enable) {
    const BOOL was = m_bEnabled;
    m_bEnabled = enable;
    if (!enable && m_bInPlaceEdit && m_pWndList != nullptr) m_pWndList->EndEditItem(FALSE);
    Redraw();
    return was;
}

BOOL CMFCPropertyGridProperty::IsSelected() const {
    return m_pWndList != nullptr && m_pWndList->GetCurSel() == this;
}

// Recurses so that a row at any depth can reach the grid for its fonts, colours, labels and change
// notifications.
void CMFCPropertyGridProperty::SetOwnerList(CMFCPropertyGridCtrl* grid) {
    m_pWndList = grid;
    for (CMFCPropertyGridProperty* sub : m_lstSubItems)
        sub->SetOwnerList(grid);
}

// Does nothing without a grid window or while the row's rectangle is empty, so it may be called at
// any time, including from the destructor by way of OnEndEdit.
void CMFCPropertyGridProperty::Redraw() {
    if (m_pWndList != nullptr && m_pWndList->GetSafeHwnd() != nullptr && !m_Rect.IsRectEmpty()) {
        m_pWndList->InvalidateRect(m_Rect, TRUE);
        // The description is drawn outside this row's rectangle, so the whole grid is repainted
        // when that area is shown.
        if (m_pWndList->IsDescriptionArea()) m_pWndList->Invalidate(TRUE);
    }
}

// The part right of the name column, less a square for the button if there is one. With a row from
// 0 to 300, 18 high, and a name column of 120, the value runs from 121 to 282 with a button and to
// 300 without.
CRect CMFCPropertyGridProperty::ValueRect() const {
    CRect r = m_Rect;
    if (m_pWndList != nullptr) r.left = m_pWndList->GetLeftColumnWidth() + 1;
    if (HasButton()) r.right -= r.Height();
    return r;
}

// A boolean row offers the grid's two labels and ignores m_lstOptions. The order matters:
// FormatProperty and TextToVar take index 0 as true and index 1 as false.
std::vector<CString> CMFCPropertyGridProperty::EditOptions() const {
    if (m_varValue.vt == VT_BOOL) {
        if (m_pWndList == nullptr) return {L"True", L"False"};
        return {m_pWndList->GetTrueLabel(), m_pWndList->GetFalseLabel()};
    }
    return m_lstOptions;
}

// Produces the text that is drawn, put into the editors and looked up among the options, so it has
// to match what TextToVar accepts. A value list with sub-items 10 and 20 gives "10, 20", and a
// value that cannot be converted gives an empty string.
CString CMFCPropertyGridProperty::FormatProperty() {
    if (IsGroup()) return L"";
    if (m_bIsValueList) {
        CString joined;
        for (size_t i = 0; i < m_lstSubItems.size(); ++i) {
            if (i != 0) joined += L", ";
            joined += m_lstSubItems[i]->FormatProperty();
        }
        return joined;
    }
    if (m_varValue.vt == VT_BOOL) {
        const std::vector<CString> labels = EditOptions();
        return m_varValue.boolVal != VARIANT_FALSE ? labels[0] : labels[1];
    }
    if (m_varValue.vt == VT_BSTR) return m_varValue.bstrVal != nullptr ? m_varValue.bstrVal : L"";
    COleVariant text;
    if (FAILED(text.ChangeType(VT_BSTR, const_cast<COleVariant*>(&m_varValue))) || text.bstrVal == nullptr)
        return L"";
    return text.bstrVal;
}

// Parses text into the row's current type and returns FALSE with m_varValue untouched if it does
// not fit. It neither sets the modified mark nor tells the grid; callers do both, after keeping
// the old value for comparison.
BOOL CMFCPropertyGridProperty::TextToVar(const CString& text) {
    const VARTYPE vt = m_varValue.vt;
    if (vt == VT_BOOL) {
        const std::vector<CString> labels = EditOptions();
        // Labels match without regard to case, unlike the options below.
        if (text.CompareNoCase(labels[0]) == 0)
            m_varValue = COleVariant(short(1), VT_BOOL);
        else if (text.CompareNoCase(labels[1]) == 0)
            m_varValue = COleVariant(short(0), VT_BOOL);
        else
            return FALSE;
        return TRUE;
    }
    // A row closed to free text takes only its listed options, compared exactly.
    if (!m_lstOptions.empty() && !m_bAllowEdit &&
        std::find(m_lstOptions.begin(), m_lstOptions.end(), text) == m_lstOptions.end())
        return FALSE;
    // A row that had no type yet becomes a string row here.
    if (vt == VT_BSTR || vt == VT_EMPTY) {
        m_varValue = COleVariant(text.GetString());
        return TRUE;
    }
    if (!IsNumber(vt)) return FALSE;
    CString trimmed = text;
    trimmed.Trim();
    if (trimmed.IsEmpty()) return FALSE;
    COleVariant source(trimmed.GetString());
    // Converting into a separate variant keeps the old value when the text is no number or is out
    // of range: "300" fails for VT_UI1, whose largest value is 255.
    COleVariant parsed;
    if (FAILED(parsed.ChangeType(vt, &source))) return FALSE;
    m_varValue = parsed;
    return TRUE;
}

// Drawing.

void CMFCPropertyGridProperty::OnDrawName(CDC* dc, CRect rect) {
    const auto look = zt::mfc::propgrid::GridLook(m_pWndList);
    COLORREF colour = !m_bEnabled ? look.grayText : IsGroup() ? look.groupText : look.text;
    const bool selected = IsSelected();
    // Focus on a child window counts too, so the row stays highlighted while its in-place editor
    // has the keyboard.
    const bool focused = selected && m_pWndList->GetSafeHwnd() != nullptr &&
                         (::GetFocus() == m_pWndList->m_hWnd || ::IsChild(m_pWndList->m_hWnd, ::GetFocus()));
    // The flat look frames a selected group's caption; otherwise a selected row is filled.
    const bool framed = selected && IsGroup() && m_pWndList->IsVSDotNetLook();
    if (selected && !framed) {
        dc->FillSolidRect(rect, focused ? look.highlight : look.inactive);
        if (focused) colour = look.highlightText;
    }
    dc->SetTextColor(colour);
    dc->SetBkMode(TRANSPARENT);
    CRect text = rect;
    text.DeflateRect(3, 0);
    dc->DrawText(m_strName, text, kTextFlags);
    if (framed) {
        const CSize extent = dc->GetTextExtent(m_strName);
        // Hugs the caption and stops at the row's right edge if the text is longer. With rect.left
        // 20 and a caption 50 wide, the text starts at 23 and the frame runs from 21 to 75.
        CRect frame(text.left - 2, rect.top + 1, std::min<int>(text.left + extent.cx + 2, rect.right),
                    rect.bottom - 1);
        CBrush brush(look.text);
        dc->FrameRect(frame, &brush);
    }
}

// A modified value is drawn in bold if the grid marks changes and has a bold font. The previous
// font is selected back afterwards, so later drawing on this device context is unaffected.
void CMFCPropertyGridProperty::OnDrawValue(CDC* dc, CRect rect) {
    const auto look = zt::mfc::propgrid::GridLook(m_pWndList);
    CFont* oldFont = nullptr;
    if (m_bIsModified && m_pWndList != nullptr && m_pWndList->IsMarkModifiedProperties() &&
        m_pWndList->GetBoldFont().GetSafeHandle() != nullptr)
        oldFont = dc->SelectObject(&m_pWndList->GetBoldFont());
    dc->SetTextColor(m_bEnabled ? look.text : look.grayText);
    dc->SetBkMode(TRANSPARENT);
    CRect text = rect;
    text.DeflateRect(3, 0);
    dc->DrawText(FormatProperty(), text, kTextFlags);
    if (oldFont != nullptr) dc->SelectObject(oldFont);
}

void CMFCPropertyGridProperty::OnDrawButton(CDC* dc, CRect rect) {
    const auto look = zt::mfc::propgrid::GridLook(m_pWndList);
    dc->FillSolidRect(rect, look.face);
    dc->Draw3dRect(rect, look.window, look.line);
    dc->SetTextColor(m_bEnabled ? look.text : look.grayText);
    dc->SetBkMode(TRANSPARENT);
    dc->DrawText(CString(L"..."), rect, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
}

void CMFCPropertyGridProperty::OnDrawExpandBox(CDC* dc, CRect rect, BOOL opened) {
    const auto look = zt::mfc::propgrid::GridLook(m_pWndList);
    const CPoint centre = rect.CenterPoint();
    // Right and bottom are exclusive, so -4 to +5 gives a 9 by 9 box with a true middle pixel on
    // which both bars of the plus sign cross.
    const CRect box(centre.x - 4, centre.y - 4, centre.x + 5, centre.y + 5);
    dc->FillSolidRect(box, look.window);
    CBrush frame(look.line);
    dc->FrameRect(box, &frame);
    dc->FillSolidRect(centre.x - 2, centre.y, 5, 1, look.text);
    // The horizontal bar alone is a minus; the vertical one turns it into a plus for a closed row.
    if (!opened) dc->FillSolidRect(centre.x, centre.y - 2, 1, 5, look.text);
}

void CMFCPropertyGridProperty::OnDrawDescription(CDC* dc, CRect rect) {
    const auto look = zt::mfc::propgrid::GridLook(m_pWndList);
    dc->SetTextColor(look.text);
    dc->SetBkMode(TRANSPARENT);
    CRect name = rect;
    name.DeflateRect(3, 3);
    CFont* oldFont = m_pWndList != nullptr && m_pWndList->GetBoldFont().GetSafeHandle() != nullptr
                         ? dc->SelectObject(&m_pWndList->GetBoldFont())
                         : nullptr;
    // The name takes one row height and the wrapped description starts directly below it: with
    // rect.top 100 and a height of 18, the name fills 103 to 121 and the text begins at 121.
    const int lineHeight = m_pWndList != nullptr ? m_pWndList->GetRowHeight() : 18;
    name.bottom = name.top + lineHeight;
    dc->DrawText(m_strName, name, kTextFlags);
    if (oldFont != nullptr) dc->SelectObject(oldFont);
    CRect body = rect;
    body.DeflateRect(3, 3);
    body.top = name.bottom;
    dc->DrawText(m_strDescr, body, DT_WORDBREAK | DT_NOPREFIX);
}

BOOL CMFCPropertyGridProperty::HasButton() const {
    return FALSE;
}

// The user's actions.

void CMFCPropertyGridProperty::OnClickButton(CPoint) {}

BOOL CMFCPropertyGridProperty::OnClickValue(UINT, CPoint) {
    return FALSE; // the grid opens the editor
}

// Opens the editor if needed, then goes through the combo box when there is one, so that its
// selection and the stored value change together. Returns FALSE if the row has no options, is
// disabled or cannot be edited.
BOOL CMFCPropertyGridProperty::OnDblClk(CPoint point) {
    // A double click steps a list's value to the next option.
    const std::vector<CString> options = EditOptions();
    if (options.empty() || m_pWndList == nullptr || !m_bEnabled) return FALSE;
    if (!m_bInPlaceEdit && !m_pWndList->EditItem(this, &point)) return FALSE;
    const CString current = FormatProperty();
    auto at = std::find(options.begin(), options.end(), current);
    // Wraps from the last option to the first: with three options, index 2 gives (2 + 1) % 3 = 0.
    // A value that is not among the options also goes to the first.
    const size_t next =
        at == options.end() ? 0 : static_cast<size_t>(at - options.begin() + 1) % options.size();
    if (m_pWndCombo != nullptr && m_pWndCombo->GetSafeHwnd() != nullptr) {
        m_pWndCombo->SetCurSel(static_cast<int>(next));
        // OnSelectCombo is called by hand because SetCurSel does not send the selection
        // notification that a user's choice does.
        OnSelectCombo();
        return TRUE;
    }
    const COleVariant old = m_varValue;
    if (!TextToVar(options[next])) return FALSE;
    UpdateModified();
    Redraw();
    if (!(old == m_varValue)) m_pWndList->OnPropertyChanged(this);
    return TRUE;
}

void CMFCPropertyGridProperty::OnClickName(CPoint) {}

// Editing.

CWnd* CMFCPropertyGridProperty::CreateInPlaceEdit(CRect rect, BOOL& defaultFormat) {
    defaultFormat = TRUE;
    auto* edit = new CEdit;
    if (!edit->Create(WS_VISIBLE | WS_CHILD | ES_AUTOHSCROLL, rect, m_pWndList, kInPlaceId)) {
        delete edit;
        return nullptr;
    }
    edit->SetWindowText(FormatProperty());
    // Selects the whole text, so that typing replaces the old value.
    edit->SetSel(0, -1);
    return edit;
}

CComboBox* CMFCPropertyGridProperty::CreateCombo(CWnd* parent, CRect rect) {
    auto* combo = new CComboBox;
    // Free typing is offered only where TextToVar could take the result; a boolean gets a fixed
    // list even with m_bAllowEdit set, since only its two labels are valid.
    const DWORD kind = m_bAllowEdit && m_varValue.vt != VT_BOOL ? CBS_DROPDOWN : CBS_DROPDOWNLIST;
    if (!combo->Create(WS_VISIBLE | WS_CHILD | kind, rect, parent, kInPlaceId)) {
        delete combo;
        return nullptr;
    }
    return combo;
}

// Picks a combo box for a row with options and a text box for one with free text; a row with
// neither returns FALSE. Groups, value lists and disabled rows never get an editor.
BOOL CMFCPropertyGridProperty::OnEdit(LPPOINT) {
    if (m_pWndList == nullptr || IsGroup() || m_bIsValueList || !m_bEnabled) return FALSE;
    OnEndEdit();
    const CRect rect = ValueRect();
    const std::vector<CString> options = EditOptions();
    if (!options.empty()) {
        m_pWndCombo = CreateCombo(m_pWndList, rect);
        if (m_pWndCombo == nullptr) return FALSE;
        for (const CString& option : options)
            m_pWndCombo->AddString(option);
        m_pWndCombo->SetWindowText(FormatProperty());
        // Both pointers name the same window, so common code can use m_pWndInPlace, and OnEndEdit
        // deletes through that one alone.
        m_pWndInPlace = m_pWndCombo;
    } else if (m_bAllowEdit) {
        BOOL defaultFormat = TRUE;
        m_pWndInPlace = CreateInPlaceEdit(rect, defaultFormat);
    }
    if (m_pWndInPlace == nullptr) return FALSE;
    m_pWndInPlace->SetFont(CFont::FromHandle(m_pWndList->GetRegularFont()));
    m_pWndInPlace->SetFocus();
    m_bInPlaceEdit = TRUE;
    return TRUE;
}

// Commits the editor's text but leaves the editor open. FALSE means the text was rejected and the
// old value stands; with no editor there is nothing to commit, which counts as success.
BOOL CMFCPropertyGridProperty::OnUpdateValue() {
    if (m_pWndInPlace == nullptr || m_pWndInPlace->GetSafeHwnd() == nullptr) return TRUE;
    CString text;
    m_pWndInPlace->GetWindowText(text);
    const COleVariant old = m_varValue;
    if (!TextToVar(text)) return FALSE;
    UpdateModified();
    // The grid hears only of real changes, so committing unchanged text stays silent.
    if (!(old == m_varValue) && m_pWndList != nullptr) m_pWndList->OnPropertyChanged(this);
    return TRUE;
}

void CMFCPropertyGridProperty::OnSelectCombo() {
    if (m_pWndCombo == nullptr) return;
    const int index = m_pWndCombo->GetCurSel();
    // GetCurSel gives -1 when nothing is selected.
    if (index < 0) return;
    CString text;
    m_pWndCombo->GetLBText(index, text);
    const COleVariant old = m_varValue;
    if (!TextToVar(text)) return;
    UpdateModified();
    Redraw();
    if (!(old == m_varValue) && m_pWndList != nullptr) m_pWndList->OnPropertyChanged(this);
}

BOOL CMFCPropertyGridProperty::OnEndEdit() {
    CWnd* editor = m_pWndInPlace;
    // The members are cleared before the window is destroyed, because destroying it can move the
    // focus and send messages that lead back here; a nested call then finds no editor and cannot
    // delete it twice.
    m_pWndInPlace = nullptr;
    m_pWndCombo = nullptr;
    m_bInPlaceEdit = FALSE;
    if (editor != nullptr) {
        editor->DestroyWindow();
        delete editor;
    }
    Redraw();
    return TRUE;
}

// File and folder rows.

CMFCPropertyGridFileProperty::CMFCPropertyGridFileProperty(const CString& name, BOOL openFileDialog,
                                                           const CString& fileName, LPCTSTR defaultExt,
                                                           DWORD flags, LPCTSTR filter, LPCTSTR description,
                                                           DWORD_PTR data)
    : CMFCPropertyGridProperty(name, COleVariant(fileName.GetString()), description, data),
      m_bIsFolder(FALSE), m_bOpenFileDialog(openFileDialog), m_dwFileOpenFlags(flags),
      m_strDefExt(defaultExt != nullptr ? defaultExt : L""), m_strFilter(filter != nullptr ? filter : L"") {}

// A folder row shares the string value and the button handler; m_bIsFolder selects the folder
// picker, so the file dialog's flags, extension and filter are not used.
CMFCPropertyGridFileProperty::CMFCPropertyGridFileProperty(const CString& name, const CString& folderName,
                                                           DWORD_PTR data, LPCTSTR description)
    : CMFCPropertyGridProperty(name, COleVariant(folderName.GetString()), description, data),
      m_bIsFolder(TRUE), m_bOpenFileDialog(TRUE), m_dwFileOpenFlags(0) {}

// Shows the dialog modally, starting from the current value. Cancelling leaves the row as it was.
void CMFCPropertyGridFileProperty::OnClickButton(CPoint) {
    if (m_pWndList == nullptr || !m_bEnabled) return;
    const CString current = FormatProperty();
    CString chosen;
    if (m_bIsFolder) {
        CFolderPickerDialog dialog(current, 0, m_pWndList);
        if (dialog.DoModal() != IDOK) return;
        chosen = dialog.GetPathName();
    } else {
        CFileDialog dialog(m_bOpenFileDialog, m_strDefExt.IsEmpty() ? nullptr : m_strDefExt.GetString(),
                           current, m_dwFileOpenFlags,
                           m_strFilter.IsEmpty() ? nullptr : m_strFilter.GetString(), m_pWndList);
        if (dialog.DoModal() != IDOK) return;
        chosen = dialog.GetPathName();
    }
    // With an editor open the path goes through its text, so the window shows the choice and a
    // later commit does not write the old text back over it.
    if (m_pWndInPlace != nullptr && m_pWndInPlace->GetSafeHwnd() != nullptr) {
        m_pWndInPlace->SetWindowText(chosen);
        OnUpdateValue();
        Redraw();
        return;
    }
    const COleVariant old = m_varValue;
    if (!TextToVar(chosen)) return;
    UpdateModified();
    Redraw();
    if (!(old == m_varValue)) m_pWndList->OnPropertyChanged(this);
}
