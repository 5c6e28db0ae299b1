// The dialog manager's keys: moving between the controls of a dialog and pressing its buttons
// from the keyboard, as each control's WM_GETDLGCODE allows.
#include "state.h"

#include <algorithm>
#include <vector>

namespace {

constexpr UINT kButtonClick = 0x00F5; // BM_CLICK
constexpr UINT kEditSelect = 0x00B1;  // EM_SETSEL

// The dialog's controls in their order (the order they were made in).
std::vector<HWND> Controls(HWND dialog) {
    std::vector<HWND> controls;
    for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
        controls.push_back(c);
    return controls;
}

DWORD StyleOf(HWND window) {
    return DWORD(GetWindowLongW(window, GWL_STYLE));
}

// Shown and enabled itself: the dialog may not be shown yet when its first focus is chosen.
bool Reachable(HWND control) {
    return (StyleOf(control) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE;
}

// The direct child of the dialog that holds `window`, or null.
HWND ControlOf(HWND dialog, HWND window) {
    while (window != nullptr && GetParent(window) != dialog)
        window = GetParent(window);
    return window;
}

// The next (or previous) control after `from` that `take` accepts, round the dialog; null when
// none is.
template <typename Take> HWND Step(const std::vector<HWND>& controls, HWND from, bool previous, Take take) {
    const int n = int(controls.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (controls[i] == from) at = i;
    for (int k = 1; k <= n; ++k) {
        const int i = at < 0 ? (previous ? n - k : k - 1) : ((at + (previous ? -k : k)) % n + n) % n;
        if (take(controls[i])) return controls[i];
    }
    return nullptr;
}

void FocusControl(HWND control) {
    if (control == nullptr) return;
    SetFocus(control);
    // An edit reached from the keyboard has its whole text selected.
    if (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessage(control, kEditSelect, 0, -1);
}

// Presses the button with this id as a click would; a disabled button does nothing.
void PressButton(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (button != nullptr && !IsWindowEnabled(button)) return;
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, 0 /* BN_CLICKED */), LPARAM(button));
}

// What Enter presses: the focused push button, else the dialog's default (IDOK when it names none).
int EnterButton(HWND dialog, HWND focus, LRESULT focusCode) {
    if (focus != nullptr && (focusCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
        return GetDlgCtrlID(focus);
    const LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
    return HIWORD(def) == DC_HASDEFID ? int(LOWORD(def)) : IDOK;
}

} // namespace

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    const HWND from = ControlOf(dialog, control);
    HWND next = Step(Controls(dialog), from, previous != FALSE,
                     [](HWND c) { return Reachable(c) && (StyleOf(c) & WS_TABSTOP); });
    return next != nullptr ? next : from;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    const std::vector<HWND> all = Controls(dialog);
    const HWND from = ControlOf(dialog, control);
    const auto found = std::find(all.begin(), all.end(), from);
    if (found == all.end()) return from;
    // The group: from the control that starts it (WS_GROUP, or the first) to the next start.
    std::size_t first = std::size_t(found - all.begin()), last = first + 1;
    while (first > 0 && !(StyleOf(all[first]) & WS_GROUP))
        --first;
    while (last < all.size() && !(StyleOf(all[last]) & WS_GROUP))
        ++last;
    const std::vector<HWND> group(all.begin() + std::ptrdiff_t(first), all.begin() + std::ptrdiff_t(last));
    HWND next = Step(group, from, previous != FALSE, Reachable);
    return next != nullptr ? next : from;
}

BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    if (msg == nullptr || dialog == nullptr || !IsWindow(dialog)) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        const HWND focus = GetFocus();
        const LRESULT code = SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, LPARAM(msg));
        const bool previous = GetKeyState(VK_SHIFT) < 0;
        if (!(code & DLGC_WANTALLKEYS)) switch (msg->wParam) {
            case VK_TAB:
                if (code & DLGC_WANTTAB) break;
                FocusControl(GetNextDlgTabItem(dialog, focus, previous));
                return TRUE;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN: {
                if (code & DLGC_WANTARROWS) break;
                const HWND next =
                    GetNextDlgGroupItem(dialog, focus, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
                if (next == nullptr || next == ControlOf(dialog, focus)) return TRUE;
                FocusControl(next);
                // A radio button reached by the arrows is chosen.
                if (SendMessage(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
                    SendMessage(next, kButtonClick, 0, 0);
                return TRUE;
            }
            case VK_RETURN:
                PressButton(dialog, EnterButton(dialog, focus, code));
                return TRUE;
            case VK_ESCAPE:
                // Cancel, whether or not the dialog has a Cancel button.
                SendMessage(dialog, WM_COMMAND, IDCANCEL, LPARAM(GetDlgItem(dialog, IDCANCEL)));
                return TRUE;
            }
    }
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}
