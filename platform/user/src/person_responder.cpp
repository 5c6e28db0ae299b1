// With a real display, modal UI waits for the person: a dialog that shows itself is answered in
// the dialog, a popup menu shown as a menu in the menu; every other question shows as a small window of its
// own with the choices as buttons (a list for menus), and the person's click, Return (the default) or Escape
// and the close button (the cancel answer) answer it. Questions without a fixed set of choices take a typed
// line.
#include "person_responder.h"

#include "user/responder.h"

#include "gdi/text.h"
#include "gdi/wingdi.h"

#include <algorithm>

namespace zt::user {

namespace {

constexpr int kButtonWidth = 96, kButtonHeight = 26, kRowHeight = 22, kMargin = 12;

struct Asking {
    const Question* question;
    std::wstring typed;
};

bool IsList(const Question& q) {
    return q.kind == L"PopupMenu" || q.choices.size() > 4;
}

// The choice's rectangle in client coordinates.
RECT ChoiceRect(const Question& q, std::size_t i, const RECT& client) {
    if (IsList(q)) {
        const int top = kMargin + (q.text.empty() ? 0 : 2 * kRowHeight) + int(i) * kRowHeight;
        return RECT{kMargin, top, client.right - kMargin, top + kRowHeight};
    }
    const int count = int(q.choices.size());
    const int left = client.right - kMargin - count * (kButtonWidth + 8) + 8 + int(i) * (kButtonWidth + 8);
    const int top = client.bottom - kMargin - kButtonHeight;
    return RECT{left, top, left + kButtonWidth, top + kButtonHeight};
}

// The text a question shows above its choices; a typed answer shows below it.
std::wstring Shown(const Question& q, const std::wstring& typed) {
    return q.choices.empty() ? q.text + L"\n\n> " + typed + L"_" : q.text;
}

// The room the text takes in the dialog's font: as wide as it asks up to `maxWidth`, its lines
// wrapped there.
SIZE TextExtent(const std::wstring& text, int maxWidth) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT r{0, 0, maxWidth, 0};
    DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_WORDBREAK | DT_CALCRECT);
    SelectObject(dc, old);
    DeleteDC(dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void Paint(HWND window, const Asking& a) {
    const Question& q = *a.question;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_3DFACE));
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    RECT text{kMargin, kMargin, client.right - kMargin, client.bottom - kMargin - kButtonHeight - 8};
    const std::wstring shown = Shown(q, a.typed);
    DrawTextW(dc, shown.c_str(), int(shown.size()), &text, DT_WORDBREAK);
    for (std::size_t i = 0; i < q.choices.size(); ++i) {
        const Choice& c = q.choices[i];
        RECT r = ChoiceRect(q, i, client);
        if (!IsList(q)) {
            FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
            FrameRect(dc, &r, GetSysColorBrush(c.id == q.defaultAnswer ? COLOR_HIGHLIGHT : COLOR_3DSHADOW));
        }
        SetTextColor(dc, GetSysColor(c.enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        std::wstring label = (c.checked ? L"\u2713 " : L"") + c.text;
        label.erase(std::remove(label.begin(), label.end(), L'&'), label.end());
        DrawTextW(dc, label.c_str(), int(label.size()), &r,
                  (IsList(q) ? DT_LEFT : DT_CENTER) | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, oldFont);
    EndPaint(window, &ps);
}

LRESULT CALLBACK QuestionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* a = reinterpret_cast<Asking*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!a) return DefWindowProc(window, message, wParam, lParam);
    const Question& q = *a->question;
    switch (message) {
    case WM_PAINT:
        Paint(window, *a);
        return 0;
    case WM_LBUTTONUP: {
        RECT client;
        GetClientRect(window, &client);
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        for (std::size_t i = 0; i < q.choices.size(); ++i) {
            const RECT r = ChoiceRect(q, i, client);
            if (q.choices[i].enabled && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
                EndModalLoop(window, q.choices[i].id);
        }
        return 0;
    }
    case WM_CHAR:
        if (wParam == VK_RETURN)
            EndModalLoop(window, q.defaultAnswer);
        else if (wParam == VK_ESCAPE)
            EndModalLoop(window, q.cancelAnswer);
        else if (q.choices.empty() && wParam == VK_BACK && !a->typed.empty())
            a->typed.pop_back();
        else if (q.choices.empty() && wParam >= 0x20)
            a->typed += wchar_t(wParam);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_CLOSE:
        EndModalLoop(window, q.cancelAnswer);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

class PersonResponder final : public Responder {
public:
    std::optional<Answer> Respond(const Question& q, int) override {
        // A dialog that shows itself is answered in place: the person sees every control as
        // drawn and types, clicks and closes there; the dialog ends the loop.
        // A popup menu shown as a menu is tracked there, as the menu bar's drop-downs are.
        if (q.kind == L"PopupMenu" && q.window && IsWindowVisible(q.window))
            return Answer{TrackMenuWindow(q.window), {}};
        if (q.window && IsWindowVisible(q.window)) {
            const int result = RunModalLoop(q.window);
            return Answer{result == -1 ? q.cancelAnswer : result, {}};
        }
        static const ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = QuestionProc;
            wc.lpszClassName = L"ZtPersonQuestion";
            return RegisterClassW(&wc);
        }();
        if (!atom) return Answer{q.defaultAnswer, {}};
        const int rows = IsList(q) ? int(q.choices.size()) : 0;
        RECT screen{};
        if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0))
            screen = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        RECT frame{0, 0, 260, 150 + rows * kRowHeight};
        if (!IsList(q)) {
            // A box as large as its text (up to most of the screen), its buttons below the text.
            const int buttons = int(q.choices.size()) * (kButtonWidth + 8) + 2 * kMargin;
            const SIZE text = TextExtent(Shown(q, std::wstring(40, L'W')),
                                         std::max<int>(buttons, (screen.right - screen.left) * 2 / 3));
            frame = RECT{0, 0, std::max<int>({360, buttons, int(text.cx) + 2 * kMargin}),
                         kMargin + std::max<int>(2 * kRowHeight, text.cy) + 8 + kButtonHeight + kMargin};
            AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
        }
        const int width = frame.right - frame.left;
        const int height = std::min<int>(frame.bottom - frame.top, screen.bottom - screen.top);
        RECT owner = screen;
        if (q.owner) GetWindowRect(q.owner, &owner);
        // Centred on its owner, and whole on the screen.
        const int x = std::max<int>(
            screen.left, std::min<int>((owner.left + owner.right - width) / 2, screen.right - width));
        const int y = std::max<int>(
            screen.top, std::min<int>((owner.top + owner.bottom - height) / 2, screen.bottom - height));
        const std::wstring caption = q.caption.empty() ? q.kind : q.caption;
        Asking asking{&q, {}};
        HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME, L"ZtPersonQuestion", caption.c_str(), style, x, y,
                                      width, height, q.owner, nullptr, nullptr, nullptr);
        if (!window) return Answer{q.defaultAnswer, {}};
        SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(&asking));
        ShowWindow(window, SW_SHOW);
        const int result = RunModalLoop(window);
        if (IsWindow(window)) DestroyWindow(window);
        // A loop ended without a choice (the program is quitting) takes the cancel answer.
        return Answer{result == -1 ? q.cancelAnswer : result, asking.typed};
    }
};

} // namespace

std::shared_ptr<Responder> MakePersonResponder() {
    return std::make_shared<PersonResponder>();
}

} // namespace zt::user
