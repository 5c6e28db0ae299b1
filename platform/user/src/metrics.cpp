// System metrics and parameters: one screen at 96 dots per inch, the display's (the environment's
// X display, asked once) or, headless, 1920x1080.
#include "user/winuser.h"

#include "display.h"

#include "win/error.h"

#include <cstring>
#include <cwchar>

namespace {

// The defaults are the headless screen. With the origin at 0, right and bottom can be read
// directly as width and height.
struct Screen {
    RECT whole{0, 0, 1920, 1080};
    RECT work{0, 0, 1920, 1080};
};

// Asked over a connection of its own, so that a metric never waits for the window system's
// lock or opens its display.
const Screen& TheScreen() {
    // The static is initialized once, under the language's own guard, so threads arriving together
    // wait for a single query. Later changes of the display's size are not seen. With no display
    // name, or when the query fails, the defaults remain.
    static const Screen screen = [] {
        Screen s;
        const char* name = zt::user::display::EnvironmentDisplay();
        if (name == nullptr) return s;
        RECT whole, work;
        if (zt::user::display::QueryX11Screen(name, whole, work)) {
            s.whole = whole;
            s.work = work;
        }
        return s;
    }();
    return screen;
}

} // namespace

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CXMAXIMIZED:
        return TheScreen().whole.right;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
    case SM_CYMAXIMIZED:
        return TheScreen().whole.bottom;
    case SM_CYFULLSCREEN:
        // The full-screen client height leaves out the caption, the same 23 as SM_CYCAPTION: 1080
        // gives 1057.
        return TheScreen().whole.bottom - 23;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
        return 0;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 17;
    case SM_CYCAPTION:
        return 23;
    case SM_CYSMCAPTION:
        return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CYMENU:
        return 20;
    case SM_CXMIN:
        return 136;
    case SM_CYMIN:
        return 39;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        // This is the whole width of the rectangle, centered on the first press. InjectMouse
        // halves it, so a second press may be up to 2 pixels away in each direction.
        return 4;
    case SM_CXDRAG:
    case SM_CYDRAG:
        return 4;
    case SM_CMONITORS:
        return 1;
    case SM_CXPADDEDBORDER:
        return 0;
    }
    // An index not listed also gives 0, which a caller cannot tell from a metric that really is 0.
    return 0;
}

namespace {
void MenuFont(LOGFONTW& font) {
    font = LOGFONTW{};
    // A negative height asks for the character height, not the cell height: 9 * 96 / 72 = 12.
    font.lfHeight = -12; // 9 points at 96 dots per inch
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    // The structure was zeroed above and the copy stops one short of the array, so the name stays
    // terminated.
    std::wcsncpy(font.lfFaceName, L"Arial", LF_FACESIZE - 1);
}
} // namespace

BOOL SystemParametersInfoW(UINT action, UINT, PVOID value, UINT) {
    if (!value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (action) {
    case SPI_GETWORKAREA:
        *static_cast<RECT*>(value) = TheScreen().work;
        return TRUE;
    case SPI_GETICONTITLELOGFONT:
        MenuFont(*static_cast<LOGFONTW*>(value));
        return TRUE;
    case SPI_GETNONCLIENTMETRICS: {
        auto* m = static_cast<NONCLIENTMETRICSW*>(value);
        // The size is accepted without the last field, iPaddedBorderWidth, since programs built
        // for the older, shorter structure pass that size.
        if (m->cbSize < offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Saved first because the memset wipes cbSize too. Clearing by the caller's size keeps the
        // write inside a shorter structure; where iPaddedBorderWidth is present it becomes 0, in
        // line with SM_CXPADDEDBORDER.
        const UINT size = m->cbSize;
        std::memset(m, 0, size);
        m->cbSize = size;
        m->iBorderWidth = 1;
        m->iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
        m->iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
        // The system metrics for captions and menus include a one-pixel line that these fields do
        // not: 23 becomes 22 here, and below 19 becomes 18 and 20 becomes 19.
        m->iCaptionWidth = m->iCaptionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
        m->iSmCaptionWidth = m->iSmCaptionHeight = GetSystemMetrics(SM_CYSMCAPTION) - 1;
        m->iMenuWidth = m->iMenuHeight = GetSystemMetrics(SM_CYMENU) - 1;
        MenuFont(m->lfCaptionFont);
        MenuFont(m->lfSmCaptionFont);
        MenuFont(m->lfMenuFont);
        MenuFont(m->lfStatusFont);
        MenuFont(m->lfMessageFont);
        return TRUE;
    }
    }
    // Actions not handled above end here and fail, with the caller's buffer untouched.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
