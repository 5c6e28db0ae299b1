// With a real display, modal UI waits for the person: a dialog that shows itself is answered in
// the dialog; every other question shows as a small window of its own with the choices as
// buttons (a list for menus), and the person's click, Return (the default) or Escape and the
// close button (the cancel answer) answer it. Questions without a fixed set of choices take a
// typed line.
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
    std::wstring shown = q.text;
    if (q.choices.empty()) shown += L"\n\n> " + a.typed + L"_";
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
        const int width =
            IsList(q) ? 260 : std::max(360, int(q.choices.size()) * (kButtonWidth + 8) + 2 * kMargin);
        const int height = 150 + rows * kRowHeight;
        RECT owner{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (q.owner) GetWindowRect(q.owner, &owner);
        const std::wstring caption = q.caption.empty() ? q.kind : q.caption;
        Asking asking{&q, {}};
        HWND window = CreateWindowExW(
            WS_EX_DLGMODALFRAME, L"ZtPersonQuestion", caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
            (owner.left + owner.right - width) / 2, (owner.top + owner.bottom - height) / 2, width, height,
            q.owner, nullptr, nullptr, nullptr);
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
