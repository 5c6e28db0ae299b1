// The "ComboBox" window class: a field and a list that drops down below it. The dropped list
// is part of the combo's own window, which grows to hold it and shrinks back on close.
#include "afx/controls.h"

#include "window_states.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

// Implements a combo box as one window procedure over a ComboState record per window. Keys,
// characters and clicks go from ComboProc to OnKey, OnChar and OnClick, which call Choose when the
// user picks an item; messages from the program call Select, which does not notify. Drop resizes
// the window to open or close the list, and Paint draws field and list from the record. A notified
// parent may destroy the window, so several paths test IsWindow before going on. CComboBox creates
// such windows and reads item text through the same messages.
IMPLEMENT_DYNAMIC(CComboBox, CWnd)

namespace {

constexpr int kMaxDroppedItems = 12;

struct Item {
    std::wstring text;
    DWORD_PTR data = 0;
};

struct ComboState {
    std::vector<Item> items;
    int selection = CB_ERR;
    bool dropped = false;
    int hot = CB_ERR;     // the highlighted item of the dropped list
    int top = 0;          // the first item the dropped list shows
    int fieldHeight = 0;  // the window's height while the list is closed
    HFONT font = nullptr; // not owned
};

zt::mfc::WindowStates<ComboState> states;

ComboState& State(HWND h) {
    return states.Of(h);
}

bool IsList(HWND h) {
    // The two low style bits form one number, not flags: CBS_SIMPLE is 1, CBS_DROPDOWN 2 and
    // CBS_DROPDOWNLIST 3, so the whole field has to be compared.
    return (static_cast<DWORD>(::GetWindowLongW(h, GWL_STYLE)) & 0x3u) == CBS_DROPDOWNLIST;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

// Searches from the item after startAfter, wraps round and looks at startAfter itself last: with 3
// items and startAfter 1 the order is 2, 0, 1. A negative startAfter begins at item 0. An empty
// list skips the loop, so the modulo never divides by zero. Of duplicates, the first one met wins.
int FindExact(const ComboState& s, int startAfter, const std::wstring& text) {
    const int n = static_cast<int>(s.items.size());
    for (int k = 1; k <= n; ++k) {
        const int i = ((startAfter < 0 ? -1 : startAfter) + k) % n;
        if (SameText(s.items[static_cast<size_t>(i)].text, text)) return i;
    }
    return CB_ERR;
}

// Scrolls the dropped list so that the item shows.
void ShowItem(ComboState& s, int index) {
    if (index < 0) return;
    if (index < s.top) s.top = index;
    // Item 15 with top 0 gives top 4, so the twelve rows shown are 4 to 15 and the item is the
    // last of them.
    if (index >= s.top + kMaxDroppedItems) s.top = index - kMaxDroppedItems + 1;
}

// The selection, and the field's text that shows it; no notification.
void Select(HWND h, int index) {
    ComboState& s = State(h);
    // An index outside the list, CB_ERR included, clears both the selection and the field.
    s.selection = index >= 0 && index < static_cast<int>(s.items.size()) ? index : CB_ERR;
    s.hot = s.selection;
    ShowItem(s, s.selection);
    // The text goes straight to DefWindowProc: sent as WM_SETTEXT it would come back through
    // ComboProc, which for a list calls Select again without end.
    const std::wstring text =
        s.selection == CB_ERR ? std::wstring() : s.items[static_cast<size_t>(s.selection)].text;
    ::DefWindowProc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    ::InvalidateRect(h, nullptr, TRUE);
}

// The user's choice: selects and tells the parent.
void Choose(HWND h, int index) {
    if (index == State(h).selection || index < 0 || index >= static_cast<int>(State(h).items.size())) return;
    Select(h, index);
    zt::mfc::NotifyParent(h, CBN_SELCHANGE);
}

void Drop(HWND h, bool open) {
    ComboState& s = State(h);
    if (s.dropped == open) return;
    RECT r;
    ::GetClientRect(h, &r);
    if (open) {
        // The parent hears of the drop before the items are counted, so items it adds in response
        // are included in the height.
        zt::mfc::NotifyParent(h, CBN_DROPDOWN);
        // Saved while the window is still closed; Paint, OnClick and the closing branch use it as
        // the height of the field, and it is also the height of a list row.
        s.fieldHeight = r.bottom;
        s.dropped = true;
        s.hot = s.selection;
        ShowItem(s, s.selection);
        // An empty list still shows one blank row. With a 20 pixel field, 3 items make the window
        // 80 pixels high and 30 items make it 260, the field plus 12 rows.
        const int shown = std::clamp(static_cast<int>(s.items.size()), 1, kMaxDroppedItems);
        ::SetWindowPos(h, HWND_TOP, 0, 0, r.right, s.fieldHeight * (1 + shown), SWP_NOMOVE);
    } else {
        s.dropped = false;
        ::SetWindowPos(h, nullptr, 0, 0, r.right, s.fieldHeight, SWP_NOMOVE | SWP_NOZORDER);
        zt::mfc::NotifyParent(h, CBN_CLOSEUP);
    }
    ::InvalidateRect(h, nullptr, TRUE);
}

void Paint(HWND h) {
    const ComboState s = State(h);
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(h, &ps);
    RECT r;
    ::GetClientRect(h, &r);
    const int field = s.dropped ? s.fieldHeight : r.bottom;
    ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ oldFont = ::SelectObject(dc, s.font != nullptr ? s.font : ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    // The field, with the drop button at its right.
    RECT text{r.left + 2, 0, r.right - field, field};
    const std::wstring shown = zt::mfc::WindowText(h);
    ::DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &text,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    // The button is a square as wide as the field is high; OnClick uses the same width to tell
    // whether the button was hit.
    RECT button{r.right - field, 0, r.right, field};
    ::FillRect(dc, &button, ::GetSysColorBrush(COLOR_BTNFACE));
    const int cx = (button.left + button.right) / 2, cy = field / 2;
    // Four one-pixel rows, 7, 5, 3 and 1 pixels wide, form the downward arrow.
    for (int i = 0; i < 4; ++i) {
        RECT line{cx - 3 + i, cy - 1 + i, cx + 4 - i, cy + i};
        ::FillRect(dc, &line, ::GetSysColorBrush(COLOR_BTNTEXT));
    }
    if (s.dropped) {
        for (size_t i = static_cast<size_t>(s.top);
             i < s.items.size() && static_cast<int>(i) < s.top + kMaxDroppedItems; ++i) {
            const int line = static_cast<int>(i) - s.top;
            RECT row{r.left, field * (1 + line), r.right, field * (2 + line)};
            const bool hot = static_cast<int>(i) == s.hot;
            if (hot) ::FillRect(dc, &row, ::GetSysColorBrush(COLOR_HIGHLIGHT));
            ::SetTextColor(dc, ::GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            row.left += 2;
            ::DrawTextW(dc, s.items[i].text.c_str(), static_cast<int>(s.items[i].text.size()), &row,
                        DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
        RECT edge{r.left, field, r.right, r.bottom};
        ::FrameRect(dc, &edge, ::GetSysColorBrush(COLOR_WINDOWFRAME));
    }
    RECT frame{r.left, 0, r.right, field};
    ::FrameRect(dc, &frame, ::GetSysColorBrush(COLOR_WINDOWFRAME));
    ::SelectObject(dc, oldFont);
    ::EndPaint(h, &ps);
}

void OnKey(HWND h, WPARAM key) {
    ComboState& s = State(h);
    const int count = static_cast<int>(s.items.size());
    switch (key) {
    case VK_DOWN:
    case VK_UP:
        if (count > 0) {
            // With nothing selected, Down starts before the first item and Up after the last, so
            // they pick item 0 and item count - 1. At either end the clamp returns the current
            // item and Choose stays silent.
            const int from = s.selection == CB_ERR ? (key == VK_DOWN ? -1 : count) : s.selection;
            Choose(h, std::clamp(from + (key == VK_DOWN ? 1 : -1), 0, count - 1));
        }
        return;
    case 0x73: // F4
        Drop(h, !s.dropped);
        return;
    case VK_RETURN:
    case VK_ESCAPE:
        if (s.dropped) {
            zt::mfc::NotifyParent(h, key == VK_RETURN ? CBN_SELENDOK : CBN_SELENDCANCEL);
            if (::IsWindow(h)) Drop(h, false);
        } else if (HWND parent = ::GetParent(h)) {
            ::SendMessage(parent, WM_COMMAND, key == VK_RETURN ? IDOK : IDCANCEL, 0);
        }
        return;
    default:
        return;
    }
}

void OnChar(HWND h, WPARAM ch) {
    // Enter and Escape also arrive here as characters, besides the key messages OnKey handles;
    // Backspace is the only character below 0x20 let through.
    if (ch < 0x20 && ch != VK_BACK) return;
    if (IsList(h)) {
        // Typing in a list picks the next item that begins with the letter.
        const ComboState& s = State(h);
        const int n = static_cast<int>(s.items.size());
        // The search starts after the selection and wraps, so repeating a letter steps through its
        // items: with Apple, Avocado and Banana and Apple selected, 'a' picks Avocado and a second
        // 'a' picks Apple again.
        for (int k = 1; k <= n; ++k) {
            const int i = ((s.selection < 0 ? -1 : s.selection) + k) % n;
            const std::wstring& t = s.items[static_cast<size_t>(i)].text;
            if (!t.empty() && std::towlower(t[0]) == std::towlower(static_cast<wchar_t>(ch))) {
                Choose(h, i);
                return;
            }
        }
        return;
    }
    std::wstring text = zt::mfc::WindowText(h);
    if (ch == VK_BACK) {
        if (text.empty()) return;
        text.pop_back();
    } else {
        text.push_back(static_cast<wchar_t>(ch));
    }
    ::DefWindowProc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // Typed text selects the item it names, or none.
    State(h).selection = FindExact(State(h), -1, text);
    ::InvalidateRect(h, nullptr, TRUE);
    zt::mfc::NotifyParent(h, CBN_EDITCHANGE);
}

void OnClick(HWND h, int x, int y) {
    ComboState& s = State(h);
    RECT r;
    ::GetClientRect(h, &r);
    if (s.dropped && y >= s.fieldHeight) {
        // Row 0 of the window is the field, hence the - 1. With a field of 20, top 5 and y 45, the
        // click falls in window row 2 and means item 6. The max avoids a division by zero for a
        // field without height.
        const int index = s.top + y / std::max(1, s.fieldHeight) - 1;
        if (index < static_cast<int>(s.items.size())) {
            Choose(h, index);
            if (!::IsWindow(h)) return; // the parent may end the combo on its choice
            zt::mfc::NotifyParent(h, CBN_SELENDOK);
        }
        if (::IsWindow(h)) Drop(h, false);
        return;
    }
    const int field = s.dropped ? s.fieldHeight : r.bottom;
    // A field the user types into opens the list only from its button.
    if (IsList(h) || x >= r.right - field) Drop(h, !s.dropped);
}

LRESULT ComboProc(HWND h, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_KILLFOCUS:
        if (State(h).dropped) Drop(h, false);
        if (::IsWindow(h)) zt::mfc::NotifyParent(h, CBN_KILLFOCUS);
        return 0;
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        if (l == 0) return CB_ERR;
        ComboState& s = State(h);
        const bool sorted = (static_cast<DWORD>(::GetWindowLongW(h, GWL_STYLE)) & CBS_SORT) != 0;
        Item item{reinterpret_cast<LPCWSTR>(l), 0};
        auto at = s.items.end();
        // CB_INSERTSTRING ignores CBS_SORT, and with -1 it appends.
        if (message == CB_INSERTSTRING && static_cast<int>(w) >= 0) {
            if (static_cast<size_t>(w) > s.items.size()) return CB_ERR;
            at = s.items.begin() + static_cast<std::ptrdiff_t>(w);
        } else if (message == CB_ADDSTRING && sorted) {
            // The first item that sorts after the new one marks the place, so equal texts stay in
            // order of arrival.
            at = std::find_if(s.items.begin(), s.items.end(),
                              [&](const Item& i) { return _wcsicmp(i.text.c_str(), item.text.c_str()) > 0; });
        }
        const int index = static_cast<int>(at - s.items.begin());
        s.items.insert(at, item);
        // An insertion at or before the selected item moves that item down one place: selection 2
        // becomes 3 after inserting at 2. CB_ERR is below any index and stays.
        if (s.selection >= index) ++s.selection;
        return index;
    }
    case CB_DELETESTRING: {
        ComboState& s = State(h);
        if (w >= s.items.size()) return CB_ERR;
        s.items.erase(s.items.begin() + static_cast<std::ptrdiff_t>(w));
        // Removing the selected item clears the field too; removing an earlier one lowers the
        // selected index by one.
        if (s.selection == static_cast<int>(w))
            Select(h, CB_ERR);
        else if (s.selection > static_cast<int>(w))
            --s.selection;
        return static_cast<LRESULT>(s.items.size());
    }
    case CB_RESETCONTENT:
        State(h).items.clear();
        Select(h, CB_ERR);
        return 0;
    case CB_GETCOUNT:
        return static_cast<LRESULT>(State(h).items.size());
    case CB_GETCURSEL:
        return State(h).selection;
    case CB_SETCURSEL:
        Select(h, static_cast<int>(w));
        return State(h).selection;
    case CB_GETLBTEXTLEN:
    case CB_GETLBTEXT: {
        const ComboState& s = State(h);
        if (w >= s.items.size()) return CB_ERR;
        const std::wstring& t = s.items[w].text;
        // Copies the terminator too, so the caller's buffer needs room for one character more than
        // the returned length. A null buffer just yields the length.
        if (message == CB_GETLBTEXT && l != 0)
            std::copy(t.c_str(), t.c_str() + t.size() + 1, reinterpret_cast<LPWSTR>(l));
        return static_cast<LRESULT>(t.size());
    }
    case CB_FINDSTRINGEXACT:
        return l == 0 ? CB_ERR : FindExact(State(h), static_cast<int>(w), reinterpret_cast<LPCWSTR>(l));
    case CB_SELECTSTRING: {
        const int i =
            l == 0 ? CB_ERR : FindExact(State(h), static_cast<int>(w), reinterpret_cast<LPCWSTR>(l));
        if (i != CB_ERR) Select(h, i);
        return i;
    }
    case CB_GETITEMDATA:
        return w < State(h).items.size() ? static_cast<LRESULT>(State(h).items[w].data) : CB_ERR;
    case CB_SETITEMDATA:
        if (w >= State(h).items.size()) return CB_ERR;
        State(h).items[w].data = static_cast<DWORD_PTR>(l);
        return 0;
    case CB_SHOWDROPDOWN:
        Drop(h, w != 0);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return State(h).dropped ? TRUE : FALSE;
    case WM_SETTEXT: {
        // A list shows only its items; a field takes any text.
        if (IsList(h)) {
            const int i = l == 0 ? CB_ERR : FindExact(State(h), -1, reinterpret_cast<LPCWSTR>(l));
            if (i == CB_ERR) return CB_ERR;
            Select(h, i);
            return TRUE;
        }
        const LRESULT r = ::DefWindowProc(h, message, w, l);
        State(h).selection = l == 0 ? CB_ERR : FindExact(State(h), -1, reinterpret_cast<LPCWSTR>(l));
        ::InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case WM_SETFONT:
    case WM_GETFONT:
        return zt::mfc::FontMessage(State(h).font, h, message, w, l);
    case WM_KEYDOWN:
        OnKey(h, w);
        return 0;
    case WM_MOUSEWHEEL: {
        // Scrolls a dropped list, three items a notch.
        ComboState& s = State(h);
        if (!s.dropped) return 0;
        // One notch is 120 and turning away from the user is positive, so 120 gives -3 and -240
        // gives 6. The division comes first, so a turn of less than a notch gives 0.
        const int lines = -static_cast<short>(HIWORD(w)) / 120 * 3;
        // With 30 items top stops at 18, where the last item fills the last row.
        s.top =
            std::clamp(s.top + lines, 0, std::max(0, static_cast<int>(s.items.size()) - kMaxDroppedItems));
        ::InvalidateRect(h, nullptr, TRUE);
        return 0;
    }
    case WM_CHAR:
        OnChar(h, w);
        return 0;
    case WM_LBUTTONDOWN:
        OnClick(h, GET_X_LPARAM(l), GET_Y_LPARAM(l));
        return 0;
    case WM_PAINT:
        Paint(h);
        return 0;
    case WM_NCDESTROY:
        states.Forget(h);
        return ::DefWindowProc(h, message, w, l);
    default:
        return ::DefWindowProc(h, message, w, l);
    }
}

} // namespace

namespace zt::mfc {
void RegisterComboBoxClass() {
    WNDCLASSW wc{};
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
    wc.lpfnWndProc = &ComboProc;
    wc.lpszClassName = L"ComboBox";
    ::RegisterClassW(&wc);
}
} // namespace zt::mfc

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    zt::mfc::RegisterControlClasses();
    return CWnd::Create(L"ComboBox", L"", style, rect, parent, id);
}

void CComboBox::GetLBText(int index, CString& text) const {
    // The length is asked for first, so that the buffer can hold the text and its terminator; a
    // negative length gives an empty text.
    const int length = GetLBTextLen(index);
    if (length < 0) {
        text.Empty();
        return;
    }
    std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
    SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<size_t>(length));
    text = buffer.c_str();
}
