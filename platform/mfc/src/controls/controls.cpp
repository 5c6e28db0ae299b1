// The window classes of the standard controls.
#include "afx/controls.h"

#include "app_internal.h"
#include "window_states.h"

#include <gdi/icon.h>

#include <cwchar>

#include <algorithm>
#include <cwctype>

// Draws and runs the Static, Button and Edit window classes, with the MFC wrappers that create
// them. Each Create call first registers the classes, then makes a window whose messages go to
// StaticProc, ButtonProc or EditProc. What the window style and text do not hold, such as check
// mark, selection, limit, font and icon, sits in one ControlState per window handle, shared by the
// procedures and the painters and dropped at WM_NCDESTROY. Input changes that state or the window
// text first and notifies the parent afterwards, so a parent's handler reads the new values.
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)

namespace {

// One struct serves all three classes, and each uses only its own part: buttons the check, edits
// the password character, limit, read-only flag and selection, statics the icon. The font is
// common to all.
struct ControlState {
    int check = BST_UNCHECKED;
    wchar_t passwordChar = L'*';
    // Most characters that typing may reach; 0 means no limit. Text set by WM_SETTEXT is not
    // measured against it.
    UINT limit = 0;
    bool readOnly = false;
    HICON icon = nullptr; // a static's icon (SS_ICON); not owned
    // The selected characters [selStart, selEnd); typing replaces them.
    int selStart = 0, selEnd = 0;
    HFONT font = nullptr; // not owned
};

// Keyed by window handle. The three window procedures must each call Forget at WM_NCDESTROY, since
// the system can give a destroyed window's handle to a new one, which would then start with old
// state.
zt::mfc::WindowStates<ControlState> states;

ControlState& State(HWND h) {
    return states.Of(h);
}
// Paints from a copy of the state, so one pass uses one set of values throughout.
void PaintEdit(HWND h, DWORD style) {
    const ControlState st = State(h);
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(h, &ps);
    RECT r;
    ::GetClientRect(h, &r);
    ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_WINDOW));
    ::FrameRect(dc, &r, ::GetSysColorBrush(COLOR_WINDOWFRAME));
    std::wstring text = zt::mfc::WindowText(h);
    // Masked before anything is measured, so the selection mark has the width of the password
    // characters and not of the hidden text.
    if ((style & ES_PASSWORD) != 0) text.assign(text.size(), st.passwordChar);
    // The font is selected before the extents are taken, as the mark must be measured in the font
    // the text is drawn in. The old font goes back before EndPaint releases the DC.
    HGDIOBJ oldFont = ::SelectObject(dc, st.font != nullptr ? st.font : ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    RECT inner{r.left + 2, r.top, r.right - 2, r.bottom};
    // Clamped again here, because the stored offsets can lie beyond the end of the text.
    const size_t from = std::min(static_cast<size_t>(st.selStart), text.size());
    const size_t to = std::min(static_cast<size_t>(st.selEnd), text.size());
    if (to > from) {
        // The selection is shown inverted, as the highlight colours.
        SIZE before{}, selected{};
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(from), &before);
        ::GetTextExtentPoint32W(dc, text.c_str() + from, static_cast<int>(to - from), &selected);
        // The width of the text before the selection gives the left edge, and the selected part's
        // own width gives the right. For "abcd" with [1, 3), that is the width of "a", then of
        // "bc".
        RECT mark{inner.left + before.cx, r.top + 2, inner.left + before.cx + selected.cx, r.bottom - 2};
        ::FillRect(dc, &mark, ::GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &inner,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | ((style & ES_RIGHT) != 0 ? DT_RIGHT : 0u));
    ::SelectObject(dc, oldFont);
    ::EndPaint(h, &ps);
}
// The caption of a button or static in its font and the ink of its state. An '&' marks the
// next letter as the control's mnemonic, drawn underlined ("&&" is one '&'), unless the format
// has DT_NOPREFIX.
void DrawCaption(HWND h, HDC dc, RECT r, UINT format) {
    const std::wstring text = zt::mfc::WindowText(h);
    if (text.empty()) return;
    const HFONT font = State(h).font;
    HGDIOBJ old = ::SelectObject(dc, font != nullptr ? font : ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(::IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    ::SelectObject(dc, old);
}

// Draws one of three looks: a group box frame, a square mark with a caption (check boxes and radio
// buttons alike), or, for all other kinds, a framed face with a centred caption.
void PaintButton(HWND h, DWORD kind) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(h, &ps);
    RECT r;
    ::GetClientRect(h, &r);
    const int check = State(h).check;
    const bool box = kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE ||
                     kind == BS_AUTO3STATE || kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
    // A checked push button looks pressed.
    const bool pressed = !box && kind != BS_GROUPBOX && check == BST_CHECKED;
    ::FillRect(dc, &r, ::GetSysColorBrush(pressed ? COLOR_3DLIGHT : COLOR_BTNFACE));
    if (kind == BS_GROUPBOX) {
        // The frame starts 7 pixels down, so its top line runs behind the middle of the 15 pixel
        // high caption strip.
        RECT frame{r.left, r.top + 7, r.right, r.bottom};
        ::FrameRect(dc, &frame, ::GetSysColorBrush(COLOR_3DSHADOW));
        SIZE extent{};
        const std::wstring text = zt::mfc::WindowText(h);
        const HFONT font = State(h).font;
        HGDIOBJ old = ::SelectObject(dc, font != nullptr ? font : ::GetStockObject(DEFAULT_GUI_FONT));
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        ::SelectObject(dc, old);
        // Blanks the frame line behind the caption. With a text 40 pixels wide and r.left 0, the
        // strip covers 6 to 50 and the text starts at 8, which leaves 2 pixels on either side.
        RECT label{r.left + 6, r.top, r.left + 10 + extent.cx, r.top + 15};
        if (!text.empty()) ::FillRect(dc, &label, ::GetSysColorBrush(COLOR_BTNFACE));
        label.left += 2;
        DrawCaption(h, dc, label, DT_SINGLELINE | DT_LEFT | DT_TOP);
    } else if (box) {
        // Centres the 13 pixel box vertically: in a control 21 pixels high, top is (0 + 21 - 13) /
        // 2 = 4 and the box spans 4 to 17.
        const int side = 13, top = (r.top + r.bottom - side) / 2;
        RECT mark{r.left + 1, top, r.left + 1 + side, top + side};
        ::FillRect(dc, &mark, ::GetSysColorBrush(COLOR_WINDOW));
        ::FrameRect(dc, &mark, ::GetSysColorBrush(COLOR_WINDOWFRAME));
        if (check != BST_UNCHECKED) {
            // A filled 7 pixel square inside the box. It is dark when checked and grey for the
            // third state, so the two can be told apart.
            RECT on{mark.left + 3, mark.top + 3, mark.right - 3, mark.bottom - 3};
            ::FillRect(dc, &on, ::GetSysColorBrush(check == BST_CHECKED ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        }
        DrawCaption(h, dc, RECT{mark.right + 4, r.top, r.right, r.bottom},
                    DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    } else {
        ::FrameRect(dc, &r, ::GetSysColorBrush(COLOR_WINDOWFRAME));
        DrawCaption(h, dc, RECT{r.left + 2, r.top, r.right - 2, r.bottom},
                    DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS);
    }
    ::EndPaint(h, &ps);
}

void PaintStatic(HWND h) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(h, &ps);
    RECT r;
    ::GetClientRect(h, &r);
    ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_BTNFACE));
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(h, GWL_STYLE));
    // The low five bits hold the kind of static; the flags tested below lie above them.
    const DWORD kind = style & 0x1Fu;
    // The text kinds: left, centred, right, simple and left without wrapping.
    if (kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT || kind == 0x0Bu || kind == 0x0Cu) {
        UINT format = kind == SS_CENTER ? DT_CENTER : kind == SS_RIGHT ? DT_RIGHT : DT_LEFT;
        if ((style & SS_NOPREFIX) != 0) format |= DT_NOPREFIX;
        // DT_VCENTER works only together with DT_SINGLELINE, so a vertically centred text cannot
        // wrap. The simple and non-wrapping kinds get neither flag and break only at line breaks
        // in the text.
        if ((style & SS_CENTERIMAGE) != 0)
            format |= DT_SINGLELINE | DT_VCENTER;
        else if (kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT)
            format |= DT_WORDBREAK;
        DrawCaption(h, dc, r, format);
    }
    ::EndPaint(h, &ps);
}

// Enter and Escape in a control go to its dialog.
bool ForwardDialogKey(HWND h, WPARAM key) {
    if (key != VK_RETURN && key != VK_ESCAPE) return false;
    HWND parent = ::GetParent(h);
    if (parent == nullptr) return false;
    ::SendMessage(parent, WM_COMMAND, key == VK_RETURN ? IDOK : IDCANCEL, 0);
    return true;
}

LRESULT StaticProc(HWND h, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_PAINT: {
        PaintStatic(h);
        // The icon goes on top of the background that PaintStatic has just filled. BeginPaint and
        // EndPaint are already done by then, hence the separate client DC.
        const HICON icon = State(h).icon;
        if (icon != nullptr) {
            HDC dc = ::GetDC(h);
            ::DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
            ::ReleaseDC(h, dc);
        }
        return 0;
    }
    case WM_CREATE: {
        // An icon static of a template names its icon "#<id>"; 128 is the program's icon.
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(l);
        // A name below 0x10000 is a resource number and not a pointer, so that test must come
        // before wcscmp reads the string.
        if ((static_cast<DWORD>(::GetWindowLongW(h, GWL_STYLE)) & 0x1Fu) == SS_ICON && cs != nullptr &&
            cs->lpszName != nullptr && reinterpret_cast<ULONG_PTR>(cs->lpszName) >= 0x10000 &&
            std::wcscmp(cs->lpszName, L"#128") == 0)
            State(h).icon = zt::mfc::ProgramIcon();
        return ::DefWindowProc(h, message, w, l);
    }
    case STM_SETICON: {
        // The previous icon is handed back because the control does not own it; releasing it is up
        // to the caller.
        const HICON old = State(h).icon;
        State(h).icon = reinterpret_cast<HICON>(w);
        ::InvalidateRect(h, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
        return reinterpret_cast<LRESULT>(State(h).icon);
    case WM_SETTEXT: {
        const LRESULT r = ::DefWindowProc(h, message, w, l);
        ::InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case WM_SETFONT:
    case WM_GETFONT:
        return zt::mfc::FontMessage(State(h).font, h, message, w, l);
    case WM_NCDESTROY:
        states.Forget(h);
        return ::DefWindowProc(h, message, w, l);
    case WM_LBUTTONUP:
        if ((::GetWindowLongW(h, GWL_STYLE) & SS_NOTIFY) != 0) zt::mfc::NotifyParent(h, STN_CLICKED);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    default:
        return ::DefWindowProc(h, message, w, l);
    }
}

LRESULT ButtonProc(HWND h, UINT message, WPARAM w, LPARAM l) {
    // Read from the style on each message, so a kind changed by BM_SETSTYLE counts from the next
    // message on.
    const DWORD kind = static_cast<DWORD>(::GetWindowLongW(h, GWL_STYLE)) & BS_TYPEMASK;
    switch (message) {
    case BM_GETCHECK:
        return State(h).check;
    case BM_SETCHECK:
        State(h).check = static_cast<int>(w);
        ::InvalidateRect(h, nullptr, TRUE);
        return 0;
    case BM_SETSTYLE: {
        // Only the low word, which holds the button's own bits, is replaced. The high word with
        // the WS_ flags, such as visible and child, stays as it was.
        const LONG style = ::GetWindowLongW(h, GWL_STYLE);
        ::SetWindowLongW(h, GWL_STYLE,
                         static_cast<LONG>((static_cast<DWORD>(style) & 0xFFFF0000u) | (w & 0xFFFFu)));
        return 0;
    }
    // A mouse release, a BM_CLICK from code and the Space key all come through here, so the
    // enabled test and the state change are the same for each.
    case BM_CLICK:
    case WM_LBUTTONUP: {
        if (!::IsWindowEnabled(h)) return 0;
        if (kind == BS_AUTOCHECKBOX)
            State(h).check = State(h).check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        // Cycles 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
        if (kind == BS_AUTO3STATE) State(h).check = (State(h).check + 1) % 3;
        if (kind == BS_AUTORADIOBUTTON) {
            // The other radio buttons of the parent turn off.
            HWND parent = ::GetParent(h);
            // The others are changed by message, so that BM_SETCHECK also has them repainted.
            for (HWND c = ::GetWindow(parent, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT))
                if (c != h &&
                    (static_cast<DWORD>(::GetWindowLongW(c, GWL_STYLE)) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                    ::SendMessage(c, BM_SETCHECK, BST_UNCHECKED, 0);
            State(h).check = BST_CHECKED;
        }
        // Comes last: the parent's handler sees the new check state, and it may destroy the
        // button, so nothing here may use the window after it.
        zt::mfc::NotifyParent(h, BN_CLICKED);
        return 0;
    }
    case WM_LBUTTONDOWN:
        // A click takes the focus, as the keyboard's Space would then press it.
        if (kind != BS_GROUPBOX && ::IsWindowEnabled(h)) ::SetFocus(h);
        return 0;
    case WM_KEYDOWN:
        if (ForwardDialogKey(h, w)) return 0;
        if (w == VK_SPACE) ::SendMessage(h, BM_CLICK, 0, 0);
        return 0;
    case WM_GETDLGCODE:
        if (kind == BS_GROUPBOX) return DLGC_STATIC;
        if (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        return DLGC_BUTTON | (kind == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON
                              : kind == BS_PUSHBUTTON  ? DLGC_UNDEFPUSHBUTTON
                                                       : 0);
    case WM_PAINT:
        PaintButton(h, kind);
        return 0;
    case WM_SETFONT:
    case WM_GETFONT:
        return zt::mfc::FontMessage(State(h).font, h, message, w, l);
    case WM_SETTEXT:
    case WM_ENABLE: {
        // The face shows the caption and the enabled state: it is drawn again.
        const LRESULT r = ::DefWindowProc(h, message, w, l);
        ::InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case WM_NCDESTROY:
        states.Forget(h);
        return ::DefWindowProc(h, message, w, l);
    default:
        return ::DefWindowProc(h, message, w, l);
    }
}

LRESULT EditProc(HWND h, UINT message, WPARAM w, LPARAM l) {
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(h, GWL_STYLE));
    switch (message) {
    case WM_KILLFOCUS:
        zt::mfc::NotifyParent(h, EN_KILLFOCUS);
        return 0;
    case WM_SETTEXT: {
        const LRESULT r = ::DefWindowProc(h, message, w, l);
        // The offsets belonged to the old text, so they are cleared with it.
        State(h).selStart = State(h).selEnd = 0;
        ::InvalidateRect(h, nullptr, TRUE);
        // Programmatic changes notify as typing does.
        zt::mfc::NotifyParent(h, EN_CHANGE);
        return r;
    }
    // There is no caret: a typed character goes to the end of the text and Backspace takes the
    // last one away, unless a selection is removed first. The new text is sent as WM_SETTEXT to
    // this same procedure, which stores it, repaints and sends EN_CHANGE.
    case WM_CHAR: {
        // Return, Escape and Tab type nothing and leave the selection as it is.
        if (State(h).readOnly || (style & ES_READONLY) != 0 || (w < 0x20 && w != VK_BACK)) return 0;
        std::wstring text = zt::mfc::WindowText(h);
        ControlState& st = State(h);
        const size_t from = std::min(static_cast<size_t>(std::max(st.selStart, 0)), text.size());
        const size_t to = std::min(static_cast<size_t>(std::max(st.selEnd, 0)), text.size());
        const bool replacing = to > from && (w == VK_BACK || w >= 0x20);
        if (replacing) text.erase(from, to - from);
        st.selStart = st.selEnd = 0;
        if (w == VK_BACK) {
            // With a selection, Backspace removes just that, even if nothing is left. Without one,
            // an empty text stays untouched and no EN_CHANGE is sent.
            if (text.empty() || replacing) {
                if (replacing) ::SendMessage(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
                return 0;
            }
            text.pop_back();
        } else if (w >= 0x20) {
            if ((style & ES_NUMBER) != 0 && (w < L'0' || w > L'9')) return 0;
            // Tested after the selection has been erased, so a full field can still be typed over:
            // with a limit of 3 and "abc" wholly selected, the size here is 0 and the character is
            // taken.
            if (State(h).limit != 0 && text.size() >= State(h).limit) {
                zt::mfc::NotifyParent(h, EN_MAXTEXT);
                return 0;
            }
            wchar_t ch = static_cast<wchar_t>(w);
            if ((style & ES_UPPERCASE) != 0) ch = static_cast<wchar_t>(std::towupper(ch));
            if ((style & ES_LOWERCASE) != 0) ch = static_cast<wchar_t>(std::towlower(ch));
            text.push_back(ch);
        } else {
            return 0;
        }
        ::SendMessage(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        return 0;
    }
    case WM_KEYDOWN:
        // An edit with ES_WANTRETURN keeps Return from its dialog; Escape is still sent on.
        if ((style & ES_WANTRETURN) == 0 || w != VK_RETURN) ForwardDialogKey(h, w);
        return 0;
    case WM_LBUTTONDOWN:
        // A click puts the typing here.
        if (::IsWindowEnabled(h)) ::SetFocus(h);
        return 0;
    case WM_GETDLGCODE:
        // It types characters and selects; a dialog's Tab, Enter and Escape pass it by.
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS |
               ((style & ES_MULTILINE) != 0 && (style & ES_WANTRETURN) != 0 ? DLGC_WANTALLKEYS : 0);
    case EM_SETREADONLY:
        // Kept apart from the ES_READONLY style; either one stops typing, while WM_SETTEXT still
        // changes the text.
        State(h).readOnly = w != 0;
        return TRUE;
    case EM_SETPASSWORDCHAR:
        State(h).passwordChar = static_cast<wchar_t>(w);
        return 0;
    case EM_GETPASSWORDCHAR:
        return (style & ES_PASSWORD) != 0 ? State(h).passwordChar : 0;
    case EM_LIMITTEXT:
        State(h).limit = static_cast<UINT>(w);
        return 0;
    case EM_SETSEL: {
        // (0, -1) selects everything; a start of -1 removes the selection.
        const int length = ::GetWindowTextLengthW(h);
        // For a text of 5 characters, (0, -1) becomes [0, 5), (4, 2) is put in order as [2, 4),
        // and (-1, 3) becomes the empty [0, 0).
        int from = static_cast<int>(w), to = static_cast<int>(l);
        if (from < 0) from = to = 0;
        if (to < 0 || to > length) to = length;
        State(h).selStart = std::min(from, to);
        State(h).selEnd = std::max(from, to);
        ::InvalidateRect(h, nullptr, TRUE);
        return 0;
    }
    case EM_GETSEL: {
        const ControlState& st = State(h);
        // Either pointer may be null. The returned value packs both ends into 16 bits each, so
        // larger offsets arrive whole only through the pointers.
        if (w != 0) *reinterpret_cast<DWORD*>(w) = static_cast<DWORD>(st.selStart);
        if (l != 0) *reinterpret_cast<DWORD*>(l) = static_cast<DWORD>(st.selEnd);
        return MAKELONG(st.selStart, st.selEnd);
    }
    case WM_SETFONT:
    case WM_GETFONT:
        return zt::mfc::FontMessage(State(h).font, h, message, w, l);
    case WM_PAINT:
        PaintEdit(h, style);
        return 0;
    case WM_NCDESTROY:
        states.Forget(h);
        return ::DefWindowProc(h, message, w, l);
    default:
        return ::DefWindowProc(h, message, w, l);
    }
}

void Register(LPCWSTR name, WNDPROC proc) {
    // No background brush is set, so the system erases nothing and each painter has to fill the
    // whole client area itself.
    WNDCLASSW wc{};
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    ::RegisterClassW(&wc);
}

} // namespace

namespace zt::mfc {
// Must run before a window of these classes is created. It can be called any number of times and
// from several threads, as call_once does the work a single time.
void RegisterControlClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        Register(L"Static", &StaticProc);
        Register(L"Button", &ButtonProc);
        Register(L"Edit", &EditProc);
        RegisterComboBoxClass();
        RegisterCommonControlClasses();
    });
}
} // namespace zt::mfc

BOOL CStatic::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    zt::mfc::RegisterControlClasses();
    return CWnd::Create(L"Static", text, style, rect, parent, id);
}

BOOL CButton::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    zt::mfc::RegisterControlClasses();
    return CWnd::Create(L"Button", text, style, rect, parent, id);
}

// Takes no text, unlike the other two. Text set later goes through WM_SETTEXT, so the parent gets
// an EN_CHANGE for it.
BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    zt::mfc::RegisterControlClasses();
    return CWnd::Create(L"Edit", L"", style, rect, parent, id);
}
