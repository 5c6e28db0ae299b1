// The common controls' window classes: trackbar, report list view and tool tips. Their state
// lives beside the window system, one record per window, until the window's WM_NCDESTROY.
#include "afxcmn.h"

#include "window_states.h"

#include <algorithm>
#include <utility>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Implements three controls as window procedures that fetch their record by window handle and act
// on one message at a time. TrackbarProc moves the thumb and reports to the parent through Scroll.
// ListViewProc changes row state through SetState, which notifies the parent of real changes, and
// keeps the first shown row in range through ScrollTo. ToolTipsProc follows relayed mouse messages
// and shows or hides its own window by timers. The CSliderCtrl, CListCtrl and CToolTipCtrl methods
// pack their arguments into messages for these procedures, which RegisterCommonControlClasses ties
// to their class names.
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

namespace {

struct Trackbar {
    int min = 0, max = 100, pos = 0, line = 1, page = 20, ticFrequency = 1;
    std::vector<int> tics;
    // True between a button press and its release; mouse moves outside that span are ignored.
    bool tracking = false;
};
// texts may be shorter than the column list: SubItemText grows it on demand, and PaintListView
// draws a missing entry as blank.
struct ListItem {
    std::vector<std::wstring> texts; // index = sub-item
    UINT state = 0;
    LPARAM data = 0;
};
struct ListView {
    struct Column {
        std::wstring heading;
        int width;
        int format;
    };
    std::vector<Column> columns;
    std::vector<ListItem> items;
    DWORD extendedStyle = 0;
    int top = 0; // the first row shown
};
struct ToolTips {
    struct Tool {
        RECT rect;
        std::wstring text;
    };
    // By window and id: a bar with thousands of buttons adds and drops its tools in log time.
    std::map<std::pair<HWND, UINT_PTR>, Tool> tools;
    bool active = true;
    int maxWidth = -1;
    // The tool under the pointer, as the relayed mouse says: its tip shows once the pointer has
    // rested there for the initial delay.
    std::pair<HWND, UINT_PTR> under{nullptr, 0};
    // A copy made when the tip is shown, so PaintTip does not depend on the tool, which may be
    // changed or removed meanwhile.
    std::wstring shownText;
};

zt::mfc::WindowStates<Trackbar> trackbars;
zt::mfc::WindowStates<ListView> listViews;
zt::mfc::WindowStates<ToolTips> toolTips;

DWORD StyleOf(HWND h) {
    return static_cast<DWORD>(::GetWindowLongW(h, GWL_STYLE));
}

// Trackbar

void Scroll(HWND h, int code, int pos) {
    HWND parent = ::GetParent(h);
    if (parent == nullptr) return;
    // The position travels in the high word, so just its low 16 bits arrive; the control's handle
    // in lParam lets the parent ask for the full value with TBM_GETPOS.
    const UINT message = (StyleOf(h) & TBS_VERT) != 0 ? WM_VSCROLL : WM_HSCROLL;
    ::SendMessage(parent, message, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(h));
}

// The inner max keeps the bounds in order, which std::clamp requires. SetRange(200, 300) on the
// default 0..100 first sets min to 200 while max is still 100; the position then becomes 200
// instead of meeting a reversed range.
int Clamp(const Trackbar& t, int pos) {
    return std::clamp(pos, t.min, std::max(t.min, t.max));
}

// The position under a point of the client area.
int PositionAt(HWND h, const Trackbar& t, POINT p) {
    RECT r;
    ::GetClientRect(h, &r);
    const bool vertical = (StyleOf(h) & TBS_VERT) != 0;
    // The last pixel stands for max, hence the - 1. With a width of 201 and the range 0..10,
    // length is 200 and x = 95 gives (950 + 100) / 200 = 5, rounded to the nearest. The minimum of
    // 1 keeps the division valid in an empty window.
    const int length = std::max(1, static_cast<int>(vertical ? r.bottom - r.top : r.right - r.left) - 1);
    const int offset = vertical ? p.y : p.x;
    // The 64-bit product keeps offset times range from overflowing an int. With the mouse captured
    // the point can lie outside the window, so the result is clamped.
    return Clamp(t, t.min + static_cast<int>((static_cast<long long>(offset) * (t.max - t.min) + length / 2) /
                                             length));
}

void PaintTrackbar(HWND h, const Trackbar& t) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(h, &ps);
    RECT r;
    ::GetClientRect(h, &r);
    ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_BTNFACE));
    const bool vertical = (StyleOf(h) & TBS_VERT) != 0;
    const int span = std::max(1, t.max - t.min);
    if (vertical) {
        const int x = (r.right - r.left) / 2;
        RECT channel{x - 2, r.top + 2, x + 2, r.bottom - 2};
        ::FillRect(dc, &channel, ::GetSysColorBrush(COLOR_BTNSHADOW));
        // The inverse of PositionAt: min lands on the first pixel and max on the last. With 101
        // pixels and 0..100, position 25 is drawn at offset 25.
        const int y =
            r.top + static_cast<int>(static_cast<long long>(t.pos - t.min) * (r.bottom - r.top - 1) / span);
        RECT thumb{x - 8, y - 3, x + 8, y + 3};
        ::FillRect(dc, &thumb, ::GetSysColorBrush(COLOR_HIGHLIGHT));
    } else {
        const int y = (r.bottom - r.top) / 2;
        RECT channel{r.left + 2, y - 2, r.right - 2, y + 2};
        ::FillRect(dc, &channel, ::GetSysColorBrush(COLOR_BTNSHADOW));
        const int x =
            r.left + static_cast<int>(static_cast<long long>(t.pos - t.min) * (r.right - r.left - 1) / span);
        RECT thumb{x - 3, y - 8, x + 3, y + 8};
        ::FillRect(dc, &thumb, ::GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    ::EndPaint(h, &ps);
}

LRESULT TrackbarProc(HWND h, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCDESTROY) {
        trackbars.Forget(h);
        return ::DefWindowProc(h, message, w, l);
    }
    Trackbar& t = trackbars.Of(h);
    auto redraw = [&](WPARAM flag) {
        if (flag != 0) ::InvalidateRect(h, nullptr, TRUE);
    };
    switch (message) {
    case TBM_GETPOS:
        return t.pos;
    case TBM_GETRANGEMIN:
        return t.min;
    case TBM_GETRANGEMAX:
        return t.max;
    case TBM_SETPOS:
        t.pos = Clamp(t, static_cast<int>(l));
        redraw(w);
        return 0;
    case TBM_SETRANGE:
        // Each end is a signed 16-bit word; the cast to short keeps -10, sent as 0xFFF6, from
        // turning into 65526.
        t.min = static_cast<short>(LOWORD(l));
        t.max = static_cast<short>(HIWORD(l));
        t.pos = Clamp(t, t.pos);
        redraw(w);
        return 0;
    case TBM_SETRANGEMIN:
        t.min = static_cast<int>(l);
        t.pos = Clamp(t, t.pos);
        redraw(w);
        return 0;
    case TBM_SETRANGEMAX:
        t.max = static_cast<int>(l);
        t.pos = Clamp(t, t.pos);
        redraw(w);
        return 0;
    case TBM_SETTICFREQ:
        // TBM_GETNUMTICS divides by this, so it is kept at 1 or more.
        t.ticFrequency = std::max(1, static_cast<int>(w));
        return 0;
    case TBM_SETTIC:
        // The two ends are counted on their own, so only positions strictly between them are
        // stored.
        if (l <= t.min || l >= t.max) return FALSE;
        t.tics.push_back(static_cast<int>(l));
        return TRUE;
    case TBM_CLEARTICS:
        t.tics.clear();
        redraw(w);
        return 0;
    case TBM_GETNUMTICS: {
        if ((StyleOf(h) & TBS_NOTICKS) != 0) return 0;
        // The two ends, plus the set ticks, or those of the frequency with automatic ticks.
        const int inner = (StyleOf(h) & TBS_AUTOTICKS) != 0
                              ? std::max(0, (t.max - t.min - 1) / t.ticFrequency)
                              : static_cast<int>(t.tics.size());
        // With 0..100 and a frequency of 25 there are (100 - 1) / 25 = 3 inner ticks, 5 in all;
        // the - 1 keeps a tick that falls on max from being counted twice.
        return 2 + inner;
    }
    case TBM_SETPAGESIZE:
        return std::exchange(t.page, static_cast<int>(l));
    case TBM_GETPAGESIZE:
        return t.page;
    case TBM_SETLINESIZE:
        return std::exchange(t.line, static_cast<int>(l));
    case TBM_GETLINESIZE:
        return t.line;
    case WM_LBUTTONDOWN:
        if (!::IsWindowEnabled(h)) return 0;
        t.tracking = true;
        ::SetCapture(h);
        t.pos = PositionAt(h, t, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
        ::InvalidateRect(h, nullptr, TRUE);
        Scroll(h, TB_THUMBTRACK, t.pos);
        return 0;
    case WM_MOUSEMOVE:
        if (!t.tracking) return 0;
        t.pos = PositionAt(h, t, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
        ::InvalidateRect(h, nullptr, TRUE);
        Scroll(h, TB_THUMBTRACK, t.pos);
        return 0;
    case WM_LBUTTONUP:
        if (!t.tracking) return 0;
        // Tracking ends before the capture is released and the parent is told, so a mouse move
        // arriving meanwhile no longer shifts the thumb. The final position goes out first, then
        // the end of the drag.
        t.tracking = false;
        ::ReleaseCapture();
        Scroll(h, TB_THUMBPOSITION, t.pos);
        Scroll(h, TB_ENDTRACK, 0);
        return 0;
    case WM_KEYDOWN: {
        int code = -1, pos = t.pos;
        switch (w) {
        case VK_LEFT:
        case VK_UP:
            code = TB_LINEUP, pos -= t.line;
            break;
        case VK_RIGHT:
        case VK_DOWN:
            code = TB_LINEDOWN, pos += t.line;
            break;
        case VK_PRIOR:
            code = TB_PAGEUP, pos -= t.page;
            break;
        case VK_NEXT:
            code = TB_PAGEDOWN, pos += t.page;
            break;
        case VK_HOME:
            code = TB_TOP, pos = t.min;
            break;
        case VK_END:
            code = TB_BOTTOM, pos = t.max;
            break;
        default:
            return 0;
        }
        // The new position is stored before the parent is told, because the key codes carry 0 as
        // position and the parent has to read it with TBM_GETPOS. The messages go out even when
        // the clamp left the position unchanged.
        t.pos = Clamp(t, pos);
        ::InvalidateRect(h, nullptr, TRUE);
        Scroll(h, code, 0);
        Scroll(h, TB_ENDTRACK, 0);
        return 0;
    }
    case WM_PAINT:
        PaintTrackbar(h, t);
        return 0;
    default:
        return ::DefWindowProc(h, message, w, l);
    }
}

// List view

void NotifyItemChanged(HWND h, int item, UINT oldState, UINT newState, LPARAM data) {
    HWND parent = ::GetParent(h);
    if (parent == nullptr) return;
    NMLISTVIEW nm{};
    nm.hdr = NMHDR{h, static_cast<UINT_PTR>(::GetDlgCtrlID(h)), static_cast<UINT>(LVN_ITEMCHANGED)};
    nm.iItem = item;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = LVIF_STATE;
    nm.lParam = data;
    ::SendMessage(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// Sets an item's state bits; notifies when they changed. With a single-selection list a new
// selection first clears the others.
void SetState(HWND h, ListView& v, int index, UINT state, UINT mask) {
    auto apply = [&](int i, UINT s, UINT m) {
        ListItem& item = v.items[static_cast<size_t>(i)];
        const UINT old = item.state;
        // Only the bits in the mask change: LVIS_FOCUSED (1) with state and mask LVIS_SELECTED (2)
        // gives 3. An unchanged result sends nothing.
        item.state = (old & ~m) | (s & m);
        if (item.state != old) NotifyItemChanged(h, i, old, item.state, item.data);
    };
    const bool single = (StyleOf(h) & LVS_SINGLESEL) != 0;
    const int count = static_cast<int>(v.items.size());
    // A negative index runs over all items, another index over that one item, and an index past
    // the end over none.
    for (int i = (index < 0 ? 0 : index); i < (index < 0 ? count : std::min(index + 1, count)); ++i) {
        // Others are cleared only if the call really sets the selected bit, so changing the focus
        // alone leaves the selection as it is. The old selection is reported before the new one.
        if (single && (mask & state & LVIS_SELECTED) != 0)
            for (int j = 0; j < count; ++j)
                if (j != i && (v.items[static_cast<size_t>(j)].state & LVIS_SELECTED) != 0)
                    apply(j, 0, LVIS_SELECTED);
        apply(i, state, mask);
    }
}

std::wstring& SubItemText(ListItem& item, int subItem) {
    // Reading through here grows the list too. subItem must not be negative, as the cast would
    // make it a huge size, and the returned reference holds only until the next growth.
    if (item.texts.size() <= static_cast<size_t>(subItem))
        item.texts.resize(static_cast<size_t>(subItem) + 1);
    return item.texts[static_cast<size_t>(subItem)];
}

constexpr int kHeaderHeight = 20, kRowHeight = 18, kCellPadding = 6;

int HeaderHeight(HWND h) {
    return (StyleOf(h) & LVS_NOCOLUMNHEADER) != 0 ? 0 : kHeaderHeight;
}

// Whole rows that fit below the header; at least one.
int RowsPerPage(HWND h) {
    RECT r;
    ::GetClientRect(h, &r);
    // A client height of 200 less a 20 pixel header gives 180 / 18 = 10 rows; a row cut off at the
    // bottom does not count. The minimum of 1 keeps page moves and EnsureVisible working in a tiny
    // window.
    return std::max(1, static_cast<int>(r.bottom - r.top - HeaderHeight(h)) / kRowHeight);
}

// The row at a client point; -1 on the header or below the last row.
int RowAt(HWND h, const ListView& v, int y) {
    y -= HeaderHeight(h);
    const int row = y >= 0 ? v.top + y / kRowHeight : -1;
    return row < static_cast<int>(v.items.size()) ? row : -1;
}

// Shows the rows from `top` on and puts the vertical bar where they are: shown while the rows
// do not all fit.
void ScrollTo(HWND h, ListView& v, int top) {
    const int count = static_cast<int>(v.items.size()), page = RowsPerPage(h);
    // The last page is the furthest position: 50 rows at 10 a page stop at 40. Callers can
    // therefore pass top - 1, top + page or count unchecked.
    top = std::clamp(top, 0, std::max(0, count - page));
    const bool moved = top != v.top;
    v.top = top;
    // The range runs to count - 1 and the page size is given as well, so the system hides the bar
    // once a page covers all rows, and the bar's own furthest position is count - page too.
    SCROLLINFO si{
        sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, count - 1), static_cast<UINT>(page), top,
        0};
    ::SetScrollInfo(h, SB_VERT, &si, TRUE);
    if (moved) ::InvalidateRect(h, nullptr, TRUE);
}

void EnsureVisible(HWND h, ListView& v, int row) {
    // Scrolls no further than needed: row 25 with top 0 and 10 rows a page gives top 16, which
    // puts it last on the page. A row already in view moves nothing.
    const int page = RowsPerPage(h);
    if (row < v.top)
        ScrollTo(h, v, row);
    else if (row >= v.top + page)
        ScrollTo(h, v, row - page + 1);
}

void Notify(HWND h, int code, int item) {
    HWND parent = ::GetParent(h);
    if (parent == nullptr) return;
    NMITEMACTIVATE nm{};
    nm.hdr = NMHDR{h, static_cast<UINT_PTR>(::GetDlgCtrlID(h)), static_cast<UINT>(code)};
    nm.iItem = item;
    ::SendMessage(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// Makes a row the only selected one and the focused one, as a click or an arrow key does.
void SelectOnly(HWND h, ListView& v, int row) {
    const int count = static_cast<int>(v.items.size());
    // The other rows lose their bits first, so the parent sees the deselection before the
    // selection. A row of -1 clears them all. A row already selected and focused sends no
    // notification, as SetState finds nothing changed.
    for (int i = 0; i < count; ++i)
        if (i != row) SetState(h, v, i, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (row >= 0 && row < count) {
        SetState(h, v, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        EnsureVisible(h, v, row);
    }
    ::InvalidateRect(h, nullptr, TRUE);
}

void PaintListView(HWND h, const ListView& v) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(h, &ps);
    RECT r;
    ::GetClientRect(h, &r);
    ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ oldFont = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    // The cells of one row: each column's text in its width, aligned as the column says.
    auto cells = [&](LONG top, LONG bottom, auto textOf) {
        LONG left = r.left;
        for (size_t c = 0; c < v.columns.size(); ++c) {
            const ListView::Column& column = v.columns[c];
            RECT cell{left + kCellPadding, top, left + column.width - kCellPadding, bottom};
            const std::wstring& text = textOf(c);
            const UINT align = column.format == LVCFMT_RIGHT    ? DT_RIGHT
                               : column.format == LVCFMT_CENTER ? DT_CENTER
                                                                : DT_LEFT;
            ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &cell,
                        align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
            left += column.width;
        }
    };
    const int header = HeaderHeight(h);
    if (header > 0) {
        RECT band{r.left, r.top, r.right, r.top + header};
        ::FillRect(dc, &band, ::GetSysColorBrush(COLOR_BTNFACE));
        LONG left = r.left;
        for (const ListView::Column& column : v.columns) {
            left += column.width;
            RECT divider{left - 1, r.top + 3, left, r.top + header - 3};
            ::FillRect(dc, &divider, ::GetSysColorBrush(COLOR_3DSHADOW));
        }
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
        cells(r.top, r.top + header, [&](size_t c) -> const std::wstring& { return v.columns[c].heading; });
    }
    static const std::wstring none;
    for (size_t i = static_cast<size_t>(v.top); i < v.items.size(); ++i) {
        const LONG top = r.top + header + static_cast<LONG>(i - static_cast<size_t>(v.top)) * kRowHeight;
        // Stops at the first row that starts below the window; a row cut by the lower edge is
        // still drawn.
        if (top >= r.bottom) break;
        const ListItem& item = v.items[i];
        const bool selected = (item.state & LVIS_SELECTED) != 0;
        if (selected) {
            RECT row{r.left, top, r.right, top + kRowHeight};
            ::FillRect(dc, &row, ::GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        ::SetTextColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        cells(top, top + kRowHeight,
              [&](size_t c) -> const std::wstring& { return c < item.texts.size() ? item.texts[c] : none; });
    }
    ::SelectObject(dc, oldFont);
    ::EndPaint(h, &ps);
}

LRESULT ListViewProc(HWND h, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCDESTROY) {
        listViews.Forget(h);
        return ::DefWindowProc(h, message, w, l);
    }
    ListView& v = listViews.Of(h);
    // Taken before the message acts, so after an insertion or removal count is the old number.
    // index is wParam, which names the item or column for many LVM messages; LVM_INSERTITEMW,
    // LVM_SETITEMW and LVM_GETITEMW carry theirs in the structure instead.
    const int count = static_cast<int>(v.items.size());
    const int index = static_cast<int>(w);
    const bool valid = index >= 0 && index < count;
    switch (message) {
    case LVM_INSERTCOLUMNW: {
        const auto* c = reinterpret_cast<const LVCOLUMNW*>(l);
        if (c == nullptr) return -1;
        // Negative positions go to the front and those past the end to the back; the result tells
        // where the column landed. Fields the mask leaves out get an empty heading, 50 pixels and
        // format 0, which is LVCFMT_LEFT.
        const size_t at = std::min(static_cast<size_t>(std::max(0, index)), v.columns.size());
        v.columns.insert(v.columns.begin() + static_cast<std::ptrdiff_t>(at),
                         {(c->mask & LVCF_TEXT) != 0 && c->pszText != nullptr ? c->pszText : L"",
                          (c->mask & LVCF_WIDTH) != 0 ? c->cx : 50, (c->mask & LVCF_FMT) != 0 ? c->fmt : 0});
        ::InvalidateRect(h, nullptr, TRUE);
        return static_cast<LRESULT>(at);
    }
    case LVM_DELETECOLUMN:
        if (index < 0 || index >= static_cast<int>(v.columns.size())) return FALSE;
        v.columns.erase(v.columns.begin() + index);
        return TRUE;
    case LVM_GETCOLUMNWIDTH:
        return index >= 0 && index < static_cast<int>(v.columns.size())
                   ? v.columns[static_cast<size_t>(index)].width
                   : 0;
    case LVM_SETCOLUMNWIDTH:
        if (index < 0 || index >= static_cast<int>(v.columns.size())) return FALSE;
        // Negative values, as the autosize constants are, give a fixed 100 pixels.
        v.columns[static_cast<size_t>(index)].width = static_cast<int>(l) < 0 ? 100 : static_cast<int>(l);
        return TRUE;
    case LVM_INSERTITEMW: {
        const auto* it = reinterpret_cast<const LVITEMW*>(l);
        if (it == nullptr || it->iSubItem != 0) return -1;
        ListItem item;
        if ((it->mask & LVIF_TEXT) != 0 && it->pszText != nullptr) item.texts.push_back(it->pszText);
        if ((it->mask & LVIF_PARAM) != 0) item.data = it->lParam;
        // An index past the end appends: 99 in a list of 3 becomes 3.
        const int at = std::clamp(it->iItem, 0, count);
        v.items.insert(v.items.begin() + at, std::move(item));
        // Runs after the insertion because SetState finds the item by its index and may notify the
        // parent with its data.
        if ((it->mask & LVIF_STATE) != 0) SetState(h, v, at, it->state, it->stateMask);
        ScrollTo(h, v, v.top);
        ::InvalidateRect(h, nullptr, TRUE);
        return at;
    }
    case LVM_SETITEMTEXTW: {
        const auto* it = reinterpret_cast<const LVITEMW*>(l);
        if (!valid || it == nullptr || it->iSubItem < 0) return FALSE;
        SubItemText(v.items[static_cast<size_t>(index)], it->iSubItem) =
            it->pszText != nullptr ? it->pszText : L"";
        ::InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    case LVM_GETITEMTEXTW: {
        auto* it = reinterpret_cast<LVITEMW*>(l);
        if (it == nullptr || it->pszText == nullptr || it->cchTextMax <= 0) return 0;
        it->pszText[0] = L'\0';
        if (!valid || it->iSubItem < 0) return 0;
        const std::wstring& text = SubItemText(v.items[static_cast<size_t>(index)], it->iSubItem);
        // One place is kept for the terminator: a cchTextMax of 256 copies at most 255 characters.
        // CListCtrl::GetItemText takes a full count as a sign to retry with more room.
        const size_t n = std::min(text.size(), static_cast<size_t>(it->cchTextMax - 1));
        std::copy_n(text.c_str(), n, it->pszText);
        it->pszText[n] = L'\0';
        return static_cast<LRESULT>(n);
    }
    case LVM_SETITEMW: {
        const auto* it = reinterpret_cast<const LVITEMW*>(l);
        if (it == nullptr || it->iItem < 0 || it->iItem >= count) return FALSE;
        ListItem& item = v.items[static_cast<size_t>(it->iItem)];
        if ((it->mask & LVIF_TEXT) != 0)
            SubItemText(item, it->iSubItem) = it->pszText != nullptr ? it->pszText : L"";
        if ((it->mask & LVIF_PARAM) != 0) item.data = it->lParam;
        if ((it->mask & LVIF_STATE) != 0) SetState(h, v, it->iItem, it->state, it->stateMask);
        return TRUE;
    }
    case LVM_GETITEMW: {
        auto* it = reinterpret_cast<LVITEMW*>(l);
        if (it == nullptr || it->iItem < 0 || it->iItem >= count) return FALSE;
        const ListItem& item = v.items[static_cast<size_t>(it->iItem)];
        if ((it->mask & LVIF_PARAM) != 0) it->lParam = item.data;
        if ((it->mask & LVIF_STATE) != 0) it->state = item.state & it->stateMask;
        return TRUE;
    }
    case LVM_SETITEMSTATE: {
        const auto* it = reinterpret_cast<const LVITEMW*>(l);
        if (it == nullptr || (index != -1 && !valid)) return FALSE;
        SetState(h, v, index, it->state, it->stateMask);
        ::InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        return valid ? v.items[static_cast<size_t>(index)].state & static_cast<UINT>(l) : 0;
    case LVM_GETNEXTITEM: {
        const UINT flags = static_cast<UINT>(l) & (LVNI_SELECTED | LVNI_FOCUSED);
        // The search starts after index, so -1 starts at item 0. An item must carry all the flags
        // asked for, and with no flag the next item simply matches.
        for (int i = std::max(0, index + 1); i < count; ++i)
            if ((v.items[static_cast<size_t>(i)].state & flags) == flags) return i;
        return -1;
    }
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(v.items.begin(), v.items.end(),
                             [](const ListItem& i) { return (i.state & LVIS_SELECTED) != 0; });
    case LVM_GETITEMCOUNT:
        return count;
    case LVM_DELETEITEM:
        if (!valid) return FALSE;
        v.items.erase(v.items.begin() + index);
        // Fewer rows may leave top too far down: with 10 a page and top 40, going from 50 rows to
        // 49 pulls top back to 39.
        ScrollTo(h, v, v.top);
        ::InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    case LVM_DELETEALLITEMS:
        v.items.clear();
        ScrollTo(h, v, 0);
        ::InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    case LVM_ENSUREVISIBLE:
        if (valid) EnsureVisible(h, v, index);
        return valid;
    case LVM_GETTOPINDEX:
        return v.top;
    case LVM_GETCOUNTPERPAGE:
        return RowsPerPage(h);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD old = v.extendedStyle;
        // A mask of 0 means all bits. With old style 0x21, mask 0x20 and value 0, only 0x20 is
        // cleared and 0x01 remains.
        const DWORD mask = w != 0 ? static_cast<DWORD>(w) : 0xFFFFFFFFu;
        v.extendedStyle = (old & ~mask) | (static_cast<DWORD>(l) & mask);
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return v.extendedStyle;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // A click on a row selects and focuses it, as the only selection; a double click then
        // tells the parent.
        const int row = RowAt(h, v, GET_Y_LPARAM(l));
        ::SetFocus(h);
        // On the header or blank space row is -1, which clears the selection; a double click there
        // still notifies, with item -1.
        SelectOnly(h, v, row);
        if (message == WM_LBUTTONDBLCLK) Notify(h, NM_DBLCLK, row);
        return 0;
    }
    case WM_KEYDOWN: {
        // This is -1 when no row has the focus; Down then goes to row 0, and the clamp below
        // brings Up from -2 to 0 as well.
        const int focused =
            static_cast<int>(::SendMessage(h, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
        const int page = RowsPerPage(h);
        int row = -1;
        switch (w) {
        case VK_UP:
            row = focused - 1;
            break;
        case VK_DOWN:
            row = focused + 1;
            break;
        case VK_PRIOR:
            row = focused - page;
            break;
        case VK_NEXT:
            row = focused + page;
            break;
        case VK_HOME:
            row = 0;
            break;
        case VK_END:
            row = count - 1;
            break;
        case VK_RETURN:
            Notify(h, NM_RETURN, focused);
            return 0;
        case VK_ESCAPE:
            // Escape cancels the dialog the list is in.
            if (HWND parent = ::GetParent(h)) ::SendMessage(parent, WM_COMMAND, IDCANCEL, 0);
            return 0;
        default:
            return ::DefWindowProc(h, message, w, l);
        }
        if (count > 0) SelectOnly(h, v, std::clamp(row, 0, count - 1));
        return 0;
    }
    case WM_GETDLGCODE:
        // Asks the dialog manager to leave the arrow keys to the list instead of moving the focus
        // between controls.
        return DLGC_WANTARROWS;
    case WM_VSCROLL: {
        const int page = RowsPerPage(h);
        switch (LOWORD(w)) {
        case SB_LINEUP:
            ScrollTo(h, v, v.top - 1);
            break;
        case SB_LINEDOWN:
            ScrollTo(h, v, v.top + 1);
            break;
        case SB_PAGEUP:
            ScrollTo(h, v, v.top - page);
            break;
        case SB_PAGEDOWN:
            ScrollTo(h, v, v.top + page);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            ScrollTo(h, v, static_cast<int>(HIWORD(w)));
            break;
        case SB_TOP:
            ScrollTo(h, v, 0);
            break;
        case SB_BOTTOM:
            ScrollTo(h, v, count);
            break;
        default:
            break;
        }
        return 0;
    }
    case WM_MOUSEWHEEL:
        // Multiplying first keeps part of a notch: a turn of 40 out of 120 still moves one row, a
        // full notch three. Turning away from the user is positive and scrolls up.
        ScrollTo(h, v, v.top - 3 * GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA);
        return 0;
    case WM_SIZE:
        ScrollTo(h, v, v.top);
        return 0;
    case WM_PAINT:
        PaintListView(h, v);
        return 0;
    default:
        return ::DefWindowProc(h, message, w, l);
    }
}

// Tool tips

// The platform's usual delays: a tip shows after the pointer rests for half a second (at once
// when moving on from a shown tip) and goes after ten times that.
constexpr UINT kInitialDelay = 500, kReshowDelay = 100, kAutoPopDelay = 5000;
constexpr UINT_PTR kShowTimer = 1, kPopTimer = 2;
constexpr int kTipPadding = 4;

// Cancels a tip still waiting as well as the one shown. It leaves under alone, so after the
// auto-pop the tip stays away while the pointer moves within the same tool; it can come back once
// the pointer has left that tool or a button was pressed.
void HideTip(HWND h) {
    ::KillTimer(h, kShowTimer);
    ::KillTimer(h, kPopTimer);
    if (::IsWindowVisible(h)) ::ShowWindow(h, SW_HIDE);
}

// The tip of the tool under the pointer, just below the pointer, kept on the screen.
void ShowTip(HWND h, ToolTips& t) {
    // The tool is looked up again when the timer fires, since it may have been deleted or its text
    // emptied during the delay.
    auto it = t.tools.find(t.under);
    if (it == t.tools.end() || it->second.text.empty() || !t.active) return;
    t.shownText = it->second.text;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    // Without a maximum width the text is measured as one line, and DT_CALCRECT puts its real
    // extent into the rectangle. A text of 60 by 13 makes a window of 68 by 21.
    RECT text{0, 0, t.maxWidth > 0 ? t.maxWidth : 10000, 0};
    ::DrawTextW(dc, t.shownText.c_str(), static_cast<int>(t.shownText.size()), &text,
                DT_CALCRECT | (t.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    const int width = text.right + 2 * kTipPadding, height = text.bottom + 2 * kTipPadding;
    POINT at;
    ::GetCursorPos(&at);
    at.y += ::GetSystemMetrics(SM_CYCURSOR) * 3 / 4;
    RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    at.x = std::max<LONG>(screen.left, std::min<LONG>(at.x, screen.right - width));
    // Flips the tip above the pointer. With a screen 1080 high, a cursor height of 32, the pointer
    // at 1070 and a tip 21 high, y is 1094, then 1094 - 53 = 1041, and the tip ends at 1062.
    if (at.y + height > screen.bottom) at.y -= height + ::GetSystemMetrics(SM_CYCURSOR);
    ::SetWindowPos(h, HWND_TOPMOST, at.x, at.y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ::InvalidateRect(h, nullptr, TRUE);
    ::SetTimer(h, kPopTimer, kAutoPopDelay, nullptr);
}

void PaintTip(HWND h, const ToolTips& t) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(h, &ps);
    RECT r;
    ::GetClientRect(h, &r);
    ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_INFOBK));
    ::FrameRect(dc, &r, ::GetSysColorBrush(COLOR_WINDOWFRAME));
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_INFOTEXT));
    r = {r.left + kTipPadding, r.top + kTipPadding, r.right - kTipPadding, r.bottom - kTipPadding};
    ::DrawTextW(dc, t.shownText.c_str(), static_cast<int>(t.shownText.size()), &r,
                t.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE);
    ::SelectObject(dc, old);
    ::EndPaint(h, &ps);
}

// A mouse message of a tool's window, relayed: the tool under the pointer, a press or the
// pointer leaving the window ends the tip.
void Relayed(HWND h, ToolTips& t, const MSG& msg) {
    if (msg.message != WM_MOUSEMOVE) {
        t.under = {nullptr, 0};
        HideTip(h);
        return;
    }
    const POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    std::pair<HWND, UINT_PTR> under{nullptr, 0};
    // The point and the rectangles are both in client coordinates of the tool's window. Where
    // tools overlap, the first in key order wins, which within one window is the lowest id.
    for (const auto& [key, tool] : t.tools)
        if (key.first == msg.hwnd && CRect(tool.rect).PtInRect(p)) {
            under = key;
            break;
        }
    // Moves within one tool change nothing, so they neither restart the delay nor hide the tip.
    if (under == t.under) return;
    // Has to be read before HideTip, as it picks between the short and the long delay.
    const bool wasShown = ::IsWindowVisible(h) != FALSE;
    t.under = under;
    HideTip(h);
    if (under.first != nullptr && t.active)
        ::SetTimer(h, kShowTimer, wasShown ? kReshowDelay : kInitialDelay, nullptr);
}

LRESULT ToolTipsProc(HWND h, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCDESTROY) {
        toolTips.Forget(h);
        return ::DefWindowProc(h, message, w, l);
    }
    ToolTips& t = toolTips.Of(h);
    // Meaningful only for the tool messages: elsewhere lParam holds something else, such as the
    // MSG of TTM_RELAYEVENT, so it must not be read outside their cases.
    const auto* info = reinterpret_cast<const TOOLINFOW*>(l);
    auto find = [&](const TOOLINFOW* i) { return t.tools.find({i->hwnd, i->uId}); };
    switch (message) {
    case TTM_ADDTOOLW:
        if (info == nullptr) return FALSE;
        // Adding a tool with the same window and id replaces the old one. The text is copied, so
        // the caller need not keep its string.
        t.tools[{info->hwnd, info->uId}] = {info->rect, info->lpszText != nullptr ? info->lpszText : L""};
        return TRUE;
    case TTM_DELTOOLW:
        if (info != nullptr)
            if (auto it = find(info); it != t.tools.end()) {
                if (it->first == t.under) HideTip(h);
                t.tools.erase(it);
            }
        return 0;
    case TTM_UPDATETIPTEXTW:
        if (info != nullptr)
            if (auto it = find(info); it != t.tools.end())
                it->second.text = info->lpszText != nullptr ? info->lpszText : L"";
        return 0;
    case TTM_GETTEXTW: {
        auto* out = reinterpret_cast<TOOLINFOW*>(l);
        if (out == nullptr || out->lpszText == nullptr) return 0;
        out->lpszText[0] = L'\0';
        // A size of 0 is taken as 80 characters, terminator included; an unknown tool gives an
        // empty string.
        const size_t room = w != 0 ? static_cast<size_t>(w) : 80;
        if (auto it = find(out); it != t.tools.end()) {
            const size_t n = std::min(it->second.text.size(), room - 1);
            std::copy_n(it->second.text.c_str(), n, out->lpszText);
            out->lpszText[n] = L'\0';
        }
        return 0;
    }
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(t.tools.size());
    case TTM_ACTIVATE:
        t.active = w != 0;
        if (!t.active) HideTip(h);
        return 0;
    case TTM_SETMAXTIPWIDTH:
        return std::exchange(t.maxWidth, static_cast<int>(l));
    case TTM_RELAYEVENT:
        if (const auto* msg = reinterpret_cast<const MSG*>(l)) Relayed(h, t, *msg);
        return 0;
    case WM_TIMER:
        // Window timers repeat, so this one is stopped at its first tick.
        if (w == kShowTimer) {
            ::KillTimer(h, kShowTimer);
            ShowTip(h, t);
        } else if (w == kPopTimer) {
            HideTip(h);
        }
        return 0;
    case WM_PAINT:
        PaintTip(h, t);
        return 0;
    case WM_NCHITTEST:
        // Lets the mouse through to the window below, so a tip under the pointer does not take its
        // clicks.
        return HTTRANSPARENT;
    default:
        return ::DefWindowProc(h, message, w, l);
    }
}

} // namespace

namespace zt::mfc {
void RegisterCommonControlClasses() {
    for (auto [name, proc] :
         {std::pair{TRACKBAR_CLASSW, &TrackbarProc}, std::pair{WC_LISTVIEWW, &ListViewProc},
          std::pair{TOOLTIPS_CLASSW, &ToolTipsProc}}) {
        WNDCLASSW wc{};
        wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
        wc.lpfnWndProc = proc;
        wc.lpszClassName = name;
        ::RegisterClassW(&wc);
    }
}
} // namespace zt::mfc

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    zt::mfc::RegisterControlClasses();
    return CWnd::Create(TRACKBAR_CLASSW, L"", style, rect, parent, id);
}

void CSliderCtrl::SetRange(int minPos, int maxPos, BOOL redraw) {
    // Two messages replace TBM_SETRANGE, which packs both ends into 16-bit words. Only the second
    // may redraw, so the control repaints with both ends in place.
    SendMessage(TBM_SETRANGEMIN, FALSE, minPos);
    SendMessage(TBM_SETRANGEMAX, redraw, maxPos);
}

void CSliderCtrl::GetRange(int& minPos, int& maxPos) const {
    minPos = GetRangeMin();
    maxPos = GetRangeMax();
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    zt::mfc::RegisterControlClasses();
    return CWnd::Create(WC_LISTVIEWW, L"", style, rect, parent, id);
}

int CListCtrl::InsertColumn(int column, LPCTSTR heading, int format, int width, int) {
    LVCOLUMNW c{};
    // A negative width leaves LVCF_WIDTH out, and the list view then uses its default of 50
    // pixels.
    c.mask = LVCF_TEXT | LVCF_FMT | (width >= 0 ? LVCF_WIDTH : 0u);
    c.fmt = format;
    c.cx = width;
    c.pszText = const_cast<LPWSTR>(heading);
    return static_cast<int>(
        SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c)));
}

int CListCtrl::InsertItem(int item, LPCTSTR text) {
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    it.iItem = item;
    it.pszText = const_cast<LPWSTR>(text);
    return InsertItem(&it);
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCTSTR text) {
    LVITEMW it{};
    it.iSubItem = subItem;
    it.pszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}

CString CListCtrl::GetItemText(int item, int subItem) const {
    // The reply cannot tell a text that just fits from one that was cut, so a full buffer is
    // doubled and asked for again: 255 characters fill the first 256 and are accepted on the
    // second pass with 512. An invalid item returns 0 and ends the loop with an empty string.
    for (int room = 256;; room *= 2) {
        std::wstring buffer(static_cast<size_t>(room), L'\0');
        LVITEMW it{};
        it.iSubItem = subItem;
        it.pszText = buffer.data();
        it.cchTextMax = room;
        const auto n =
            SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
        if (n < room - 1) return CString(buffer.c_str());
    }
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data) {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = item;
    it.lParam = static_cast<LPARAM>(data);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
}

DWORD_PTR CListCtrl::GetItemData(int item) const {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = item;
    return SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)) ? static_cast<DWORD_PTR>(it.lParam)
                                                                       : 0;
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
    LVITEMW it{};
    it.state = state;
    it.stateMask = mask;
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const {
    const int first = GetNextItem(-1, LVNI_SELECTED);
    // A POSITION is the item index plus one, so item 0 is not mistaken for the null that ends the
    // walk.
    return first < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<UINT_PTR>(first + 1));
}

// Returns the item at position and moves on to the next selected one. With items 0 and 3 selected,
// position runs 1, 4, null, and the calls return 0 and 3. The next index is found before the
// caller acts, so deleting the returned item shifts the rows under the stored position. position
// must not be null.
int CListCtrl::GetNextSelectedItem(POSITION& position) const {
    const int item = static_cast<int>(reinterpret_cast<UINT_PTR>(position)) - 1;
    const int next = GetNextItem(item, LVNI_SELECTED);
    position = next < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<UINT_PTR>(next + 1));
    return item;
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    zt::mfc::RegisterControlClasses();
    return CWnd::CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, 0, 0,
                          0, 0, parent != nullptr ? parent->m_hWnd : nullptr, nullptr);
}

namespace {
// The window and id make up the key in ToolTips::tools, so AddTool and the later calls must arrive
// at the same pair. text is borrowed and must live until the message returns.
TOOLINFOW ToolOf(CWnd* wnd, UINT_PTR toolId, LPCTSTR text) {
    TOOLINFOW info{};
    info.cbSize = sizeof(info);
    info.hwnd = wnd != nullptr ? wnd->m_hWnd : nullptr;
    info.uId = toolId;
    info.lpszText = const_cast<LPWSTR>(text);
    return info;
}
} // namespace

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCTSTR text, LPCRECT rect, UINT_PTR toolId) {
    if (wnd == nullptr) return FALSE;
    TOOLINFOW info = ToolOf(wnd, toolId, text);
    if (rect != nullptr) {
        info.rect = *rect;
    } else {
        // The whole window is the tool.
        info.uFlags = TTF_IDISHWND;
        // The window's own handle serves as the id, and toolId is ignored. The other methods turn
        // a toolId of 0 into the same handle, so a tool with a rectangle needs a non-zero id to be
        // found again.
        info.uId = reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
        ::GetClientRect(wnd->m_hWnd, &info.rect);
    }
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR toolId) {
    TOOLINFOW info = ToolOf(
        wnd, toolId != 0 || wnd == nullptr ? toolId : reinterpret_cast<UINT_PTR>(wnd->m_hWnd), nullptr);
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::UpdateTipText(LPCTSTR text, CWnd* wnd, UINT_PTR toolId) {
    TOOLINFOW info =
        ToolOf(wnd, toolId != 0 || wnd == nullptr ? toolId : reinterpret_cast<UINT_PTR>(wnd->m_hWnd), text);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::RelayEvent(LPMSG msg) {
    if (m_hWnd != nullptr && msg != nullptr) SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
}

CString CToolTipCtrl::GetText(CWnd* wnd, UINT_PTR toolId) const {
    std::wstring buffer(1024, L'\0');
    TOOLINFOW info = ToolOf(
        wnd, toolId != 0 || wnd == nullptr ? toolId : reinterpret_cast<UINT_PTR>(wnd->m_hWnd), buffer.data());
    SendMessage(TTM_GETTEXTW, buffer.size(), reinterpret_cast<LPARAM>(&info));
    return CString(buffer.c_str());
}
