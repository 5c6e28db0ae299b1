/*
 * Creates one hidden child window per kind under a frame window and paints each with GDI from the
 * engine's current values. WindowProc finds the Slot stored in a window's user data and goes
 * through its owner to the engine, graph, histogram or capture object that holds the data. Drawing
 * happens when WM_PAINT arrives, while InvalidateAll just marks the windows as stale. The handle
 * array is shared under lock_, held here just long enough to copy or read handles, so window calls
 * that send messages run without it.
 */
#include "standin/engine_windows.h"

#include "gdi/bitmap_types.h"
#include "gdi/dib_section.h"
#include "gdi/object_table.h"
#include "standin/names.h"
#include "user/winuser.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace zt::standin {
namespace {

constexpr wchar_t kClassName[] = L"ZtEngineStandinWindow";

// GDI objects made for one paint and released with it.
class Brush {
public:
    // A temporary Brush passed to FillRect lives until the end of that statement, so the GDI brush
    // is deleted after the fill has used it.
    explicit Brush(COLORREF colour) : brush_(CreateSolidBrush(colour)) {}
    ~Brush() { DeleteObject(brush_); }
    operator HBRUSH() const { return brush_; }

private:
    HBRUSH brush_;
};

class Pen {
public:
    Pen(HDC dc, COLORREF colour)
        : dc_(dc), pen_(CreatePen(PS_SOLID, 1, colour)), old_(SelectObject(dc, pen_)) {}
    // The old pen goes back first because a pen must not be deleted while it is selected into a
    // device context.
    ~Pen() {
        SelectObject(dc_, old_);
        DeleteObject(pen_);
    }

private:
    HDC dc_;
    HPEN pen_;
    // Must stay declared after pen_: members are initialised in declaration order, and selecting
    // pen_ yields this value.
    HGDIOBJ old_;
};

// Describes pixels of four bytes, so rows need no padding and follow each other at width * 4
// bytes.
BITMAPINFO ImageInfo(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

void PaintResult(CZtEngineLD& engine, HDC dc, const RECT& client) {
    void* bits = nullptr;
    int width = 0, height = 0;
    if (!engine.GetResultPtr(1, &bits, &width, &height) || bits == nullptr) {
        // Plain dark blue stands for an engine that has no result image yet.
        FillRect(dc, &client, Brush(RGB(0, 0, 96)));
        return;
    }
    const BITMAPINFO info = ImageInfo(width, height);
    // COLORONCOLOR drops surplus rows and columns when shrinking instead of combining them, which
    // would distort colours.
    SetStretchBltMode(dc, COLORONCOLOR);
    void* handle = engine.LockResult(true, nullptr);
    StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, width, height, bits, &info, DIB_RGB_COLORS,
                  SRCCOPY);
    engine.LockResult(false, handle);
}

// Heights are relative to the largest bin: with a peak of 200 and a bottom edge of 100, a bin of
// 50 starts at 100 - 25 = 75. The bins must not be empty, since the result of max_element is
// dereferenced; the callers here pass 256 entries.
template <typename Bins> void PaintBars(HDC dc, const RECT& client, const Bins& bins, COLORREF colour) {
    FillRect(dc, &client, Brush(RGB(16, 16, 16)));
    const auto peak = *std::max_element(bins.begin(), bins.end());
    // With all bins at zero the background alone is drawn, which also avoids dividing by a zero
    // peak.
    if (peak <= 0 || client.right <= 0) return;
    Brush bar(colour);
    const int count = static_cast<int>(bins.size());
    for (int i = 0; i < count; ++i) {
        // Both edges are computed from the bin number, so rounding does not add up across the
        // window: at a width of 640 with 256 bins, bar 1 runs from 2 to 5. In a window narrower
        // than the bin count, left + 1 keeps each bar one pixel wide.
        const int left = i * client.right / count;
        const int right = std::max(left + 1, (i + 1) * client.right / count);
        const int top = client.bottom - static_cast<int>(static_cast<double>(bins[static_cast<size_t>(i)]) /
                                                         peak * client.bottom);
        RECT r{left, top, right, client.bottom};
        FillRect(dc, &r, bar);
    }
}

// Stacks one band per enabled item and draws the item's newest samples as a curve that ends at the
// right edge.
void PaintGraph(GraphWindow& graph, HDC dc, const RECT& client) {
    FillRect(dc, &client, Brush(RGB(0, 0, 0)));
    // Counting and drawing use the same copy of the list, so the number of bands matches the
    // curves drawn.
    const auto items = graph.Items();
    int enabled = 0;
    for (const auto& item : items)
        enabled += item.enabled ? 1 : 0;
    if (enabled == 0 || client.right <= 1) return;
    static constexpr COLORREF kColours[] = {RGB(0, 224, 0), RGB(224, 224, 0), RGB(0, 160, 255),
                                            RGB(255, 96, 96)};
    const int band = client.bottom / enabled;
    int slot = 0;
    for (const auto& item : items) {
        if (!item.enabled) continue;
        float lo = item.min, hi = item.max;
        // An automatic range comes from the whole history, including samples too old to be
        // visible.
        if (item.automatic && !item.history.empty()) {
            auto [a, b] = std::minmax_element(item.history.begin(), item.history.end());
            lo = *a;
            hi = *b;
        }
        // A constant curve has no range. Giving it a height of 1 avoids a division by zero and
        // keeps lo <= hi, which std::clamp requires; a constant 5 becomes 5 to 6 and lies at the
        // bottom of its band.
        if (hi <= lo) hi = lo + 1;
        // The wheel sets how many seconds of frames (25 a second) span the width.
        const int span = std::max(2, graph.VisibleSeconds() * 25);
        const int n = std::min(static_cast<int>(item.history.size()), span);
        const size_t first = item.history.size() - static_cast<size_t>(n);
        std::vector<POINT> points;
        for (int i = 0; i < n; ++i) {
            const float v = std::clamp(item.history[first + static_cast<size_t>(i)], lo, hi);
            // The newest sample sits on the last column. With a width of 500 and a span of 250 it
            // is at 499 and the one before at 497; a history shorter than the span leaves the left
            // part empty.
            const int x =
                client.right - 1 - static_cast<int>(static_cast<long>(n - 1 - i) * client.right / span);
            // In band 1 with a height of 100, lo maps to row 199 and hi to 101, so the curve stays
            // inside rows 100 to 199.
            const int y =
                band * (slot + 1) - 1 - static_cast<int>((v - lo) / (hi - lo) * static_cast<float>(band - 2));
            points.push_back({x, y});
        }
        Pen pen(dc, kColours[slot % 4]);
        if (points.size() > 1) Polyline(dc, points.data(), static_cast<int>(points.size()));
        ++slot;
    }
}

// Shows the ratio as a bar from the bottom, clamped so that it cannot leave the window. A ratio of
// 0.5 in a window 200 high gives 50 percent, yellow, with the top at row 100.
void PaintLdw(CZtEngineLD& engine, HDC dc, const RECT& client) {
    FillRect(dc, &client, Brush(RGB(32, 32, 32)));
    const float percent = std::clamp(engine.GetF1(ZT_VAR_LDR) * 100.0f, 0.0f, 100.0f);
    const COLORREF colour = percent >= 80   ? RGB(0, 224, 0)
                            : percent >= 50 ? RGB(224, 224, 0)
                                            : RGB(224, 0, 0);
    RECT bar{0, client.bottom - static_cast<int>(percent / 100 * client.bottom), client.right, client.bottom};
    FillRect(dc, &bar, Brush(colour));
}

void PaintCapture(CaptureWindow& capture, HDC dc, const RECT& client) {
    HBITMAP latest = capture.Latest();
    BITMAP info{};
    if (latest == nullptr || GetObject(latest, sizeof(info), &info) == 0) {
        FillRect(dc, &client, Brush(RGB(64, 64, 64)));
        return;
    }
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, latest);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // The capture object's bitmap is deselected before the context goes, and it is not deleted
    // here because the capture still owns it.
    SelectObject(source, old);
    DeleteDC(source);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null while CreateWindowExW is still running, because Create stores the slot after that call
    // returns. Such early messages get default handling.
    auto* data = reinterpret_cast<EngineWindows::Slot*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_ERASEBKGND) return 1; // every paint fills the whole client area
    // The program finds the result window by its screen rectangle: it hears of every change, and
    // once more when a context menu is asked for (a move of an ancestor reaches no child).
    if ((message == WM_WINDOWPOSCHANGED || message == WM_CONTEXTMENU) && data != nullptr &&
        data->kind == EngineWindows::kResult)
        data->owner->ResultPlaced(window);
    // Placement and context menu messages continue to the default procedure after being reported;
    // it derives WM_SIZE and WM_MOVE from WM_WINDOWPOSCHANGED.
    if (message != WM_PAINT || data == nullptr) return DefWindowProc(window, message, wParam, lParam);
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    auto& owner = *data->owner;
    switch (data->kind) {
    case EngineWindows::kResult:
        PaintResult(owner.Engine(), dc, client);
        break;
    case EngineWindows::kGraph:
        PaintGraph(owner.graph, dc, client);
        break;
    case EngineWindows::kHist: {
        // One band per added histogram, top to bottom; the frequency histogram before any.
        auto items = owner.hist.Items();
        // Added to the local copy alone, so the owner's list stays empty.
        if (items.empty()) items.emplace_back(0, ZT_VAR_HIST_FREQ);
        static constexpr COLORREF kColours[] = {RGB(0, 160, 255), RGB(255, 160, 0), RGB(0, 200, 120)};
        const int bands = static_cast<int>(items.size());
        for (int i = 0; i < bands; ++i) {
            RECT band = client;
            // Each band starts where the previous one ends, without gaps from rounding: a height
            // of 100 in three bands gives 0-33, 33-66 and 66-100.
            band.top = client.top + (client.bottom - client.top) * i / bands;
            band.bottom = client.top + (client.bottom - client.top) * (i + 1) / bands;
            int counts[256] = {};
            owner.Engine().GetStatHist(items[size_t(i)].second, counts, nullptr, 0);
            PaintBars(dc, band, std::to_array(counts), kColours[i % 3]);
        }
        break;
    }
    case EngineWindows::kStatH: {
        int counts[256] = {};
        owner.Engine().GetStatHist(ZT_VAR_HIST_AMP, counts, nullptr, 0);
        PaintBars(dc, client, std::to_array(counts), RGB(255, 160, 0));
        break;
    }
    case EngineWindows::kStatT: {
        float values[256] = {};
        owner.Engine().GetStatHistFFT(ZT_VAR_HIST_AMP, values, nullptr, 0);
        PaintBars(dc, client, std::to_array(values), RGB(192, 0, 255));
        break;
    }
    case EngineWindows::kLdw:
        PaintLdw(owner.Engine(), dc, client);
        break;
    case EngineWindows::kCapture:
        PaintCapture(owner.capture, dc, client);
        break;
    default:
        break;
    }
    // Needed on every path after BeginPaint, including kinds without a case.
    EndPaint(window, &paint);
    return 0;
}

// Registers the class once per process and remembers the outcome, so a failure is not retried.
bool RegisterWindowClass() {
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] {
        WNDCLASSW wc{};
        // Drawings scale with the client area, so any change of size must repaint all of it, not
        // just the uncovered strip.
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = WindowProc;
        wc.lpszClassName = kClassName;
        registered = RegisterClassW(&wc) != 0;
    });
    return registered;
}

// Indexed by Kind in Create, so the order must follow that enum.
constexpr const wchar_t* kTitles[EngineWindows::kKinds] = {
    L"Result", L"Graph", L"Histogram", L"Statistics H", L"Statistics T", L"LD", L"Auto capture"};

} // namespace

EngineWindows::~EngineWindows() {
    Destroy();
}

// Creates all the windows or none. They lack WS_VISIBLE and so start hidden at a provisional size.
bool EngineWindows::Create(HWND frame) {
    if (!RegisterWindowClass()) return false;
    HWND made[kKinds] = {};
    for (int kind = 0; kind < kKinds; ++kind) {
        made[kind] = CreateWindowExW(0, kClassName, kTitles[kind], WS_CHILD | WS_CLIPCHILDREN, 0, 0, 320, 240,
                                     frame, nullptr, nullptr, nullptr);
        if (made[kind] == nullptr) {
            for (HWND w : made)
                if (w != nullptr) DestroyWindow(w);
            return false;
        }
        // The window keeps the address of this slot, so the object must stay in place while its
        // windows exist.
        slots_[kind] = Slot{this, static_cast<Kind>(kind)};
        SetWindowLongPtrW(made[kind], GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&slots_[kind]));
    }
    std::lock_guard hold(lock_);
    std::copy(std::begin(made), std::end(made), windows_);
    return true;
}

// Takes the handles out under the lock and destroys them after releasing it, because DestroyWindow
// sends messages to WindowProc before it returns. A second call finds nulls and does nothing.
// Windows can be destroyed only by the thread that created them.
void EngineWindows::Destroy() {
    HWND windows[kKinds];
    {
        std::lock_guard hold(lock_);
        std::copy(std::begin(windows_), std::end(windows_), windows);
        std::fill(std::begin(windows_), std::end(windows_), nullptr);
    }
    for (HWND w : windows)
        if (w != nullptr) DestroyWindow(w);
}

// Tests the window's own style bit, so a hidden ancestor does not count as hidden. A hidden result
// window is reported as nullptr.
void EngineWindows::ResultPlaced(HWND window) {
    if (!resultPlaced_) return;
    resultPlaced_((GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0 ? window : nullptr);
}

HWND EngineWindows::Window(Kind kind) const {
    std::lock_guard hold(lock_);
    return windows_[kind];
}

void EngineWindows::InvalidateAll() {
    HWND windows[kKinds];
    {
        std::lock_guard hold(lock_);
        std::copy(std::begin(windows_), std::end(windows_), windows);
    }
    for (HWND w : windows)
        if (w != nullptr) InvalidateRect(w, nullptr, FALSE);
}

} // namespace zt::standin
