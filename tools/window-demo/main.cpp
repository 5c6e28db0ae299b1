// window-demo: a frame window with three painted panes (a chart with a hatched grid and a
// curve, shapes, and a stretched picture), run through the window system without a display and
// written as a PNG. With a display, the window then stays on it until it is closed.
// Usage: window-demo [output.png]
#include <user/display.h>
#include <user/snapshot.h>
#include <user/winuser.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

// The values serve as the child windows' control ids: FrameProc creates and finds the panes by
// them, and PaneProc picks the painter.
enum Pane { kChart = 1, kShapes = 2, kPicture = 3 };

// Paints back to front: grid, bars, curve, then the dashed middle line. Each pen or brush is
// selected out again before it is deleted, because GDI objects must not be deleted while a device
// context holds them.
void PaintChart(HDC dc, const RECT& r) {
    HBRUSH grid = CreateHatchBrush(HS_CROSS, RGB(210, 220, 235));
    FillRect(dc, &r, grid);
    DeleteObject(grid);
    // Bars, then a curve over them.
    HBRUSH bar = CreateSolidBrush(RGB(120, 170, 230));
    HGDIOBJ oldBrush = SelectObject(dc, bar);
    const int values[] = {40, 75, 55, 90, 65, 30, 80};
    // Seven equal slots between margins of 10. A pane 440 wide gives slots of 60, with bars 56
    // wide and a gap of 4.
    const int width = (r.right - 20) / 7;
    for (int i = 0; i < 7; ++i)
        Rectangle(dc, 10 + i * width, r.bottom - 10 - values[i], 10 + i * width + width - 4, r.bottom - 10);
    SelectObject(dc, oldBrush);
    DeleteObject(bar);
    HPEN curve = CreatePen(PS_SOLID, 2, RGB(200, 40, 40));
    HGDIOBJ oldPen = SelectObject(dc, curve);
    // One point every 4 pixels. A full wave takes 25 x 2 pi, about 157 pixels, and the sine is
    // subtracted because y grows downwards.
    std::vector<POINT> points;
    for (int x = 0; x < r.right; x += 4)
        points.push_back({x, LONG(r.bottom / 2 - std::lround(35 * std::sin(x / 25.0)))});
    Polyline(dc, points.data(), int(points.size()));
    SelectObject(dc, oldPen);
    DeleteObject(curve);
    // Width 1 matters: plain GDI pens draw dashes only at that width.
    HPEN dash = CreatePen(PS_DASH, 1, RGB(60, 60, 60));
    oldPen = SelectObject(dc, dash);
    // Otherwise the gaps between the dashes would be filled with the background colour.
    SetBkMode(dc, TRANSPARENT);
    MoveToEx(dc, 0, r.bottom / 2, nullptr);
    LineTo(dc, r.right, r.bottom / 2);
    SelectObject(dc, oldPen);
    DeleteObject(dash);
}

void PaintShapes(HDC dc, const RECT& r) {
    // FillRect takes a system colour index plus one in place of a brush, so there is nothing to
    // delete.
    FillRect(dc, &r, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    HBRUSH green = CreateSolidBrush(RGB(90, 190, 110));
    // This first brush is the one to put back at the end; the brushes selected later replace each
    // other without being saved.
    HGDIOBJ old = SelectObject(dc, green);
    Ellipse(dc, 10, 10, 80, 80);
    // The empty brush makes the second ellipse an outline, so the green one shows through where
    // they overlap.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    HPEN thick = CreatePen(PS_SOLID, 3, RGB(240, 160, 30));
    HGDIOBJ oldPen = SelectObject(dc, thick);
    Ellipse(dc, 60, 30, 140, 90);
    SelectObject(dc, oldPen);
    DeleteObject(thick);
    HBRUSH diag = CreateHatchBrush(HS_DIAGCROSS, RGB(150, 60, 160));
    SelectObject(dc, diag);
    const POINT star[] = {{185, 8}, {207, 100}, {150, 40}, {220, 40}, {163, 100}};
    // The star's edges cross. Winding mode fills its middle too, which the alternate mode would
    // leave open.
    SetPolyFillMode(dc, WINDING);
    Polygon(dc, star, 5);
    SelectObject(dc, old);
    DeleteObject(diag);
    DeleteObject(green);
}

// Rows take 8 x 3 = 24 bytes, already a multiple of 4, so the bitmap needs no row padding.
void PaintPicture(HDC dc, const RECT& r) {
    // An 8x8 bottom-up 24-bit gradient, stretched nearest-neighbour over the pane.
    BYTE bits[8 * 8 * 3];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            BYTE* p = bits + (y * 8 + x) * 3;
            // Byte order is blue, green, red. No value leaves the byte range: blue and green reach
            // 7 x 32 = 224, and red falls to 255 - 112 - 112 = 31.
            p[0] = BYTE(x * 32);
            p[1] = BYTE(y * 32);
            p[2] = BYTE(255 - x * 16 - y * 16);
        }
    BITMAPINFO info{};
    // The positive height means bottom-up, so y = 0 of the loop is the lowest row on screen.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, 8, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, 0, 0, r.right, r.bottom, 0, 0, 8, 8, bits, &info, DIB_RGB_COLORS, SRCCOPY);
    HBRUSH frame = CreateSolidBrush(RGB(255, 255, 255));
    RECT inner{4, 4, r.right - 4, r.bottom - 4};
    FrameRect(dc, &inner, frame);
    DeleteObject(frame);
}

// Window procedure of all three panes. Their class has no background brush, so each painter covers
// the whole client area itself.
LRESULT PaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProc(window, message, wParam, lParam);
    // BeginPaint and EndPaint also mark the area as painted; without them WM_PAINT would keep
    // coming back.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT r;
    GetClientRect(window, &r);
    switch (GetDlgCtrlID(window)) {
    case kChart:
        PaintChart(dc, r);
        break;
    case kShapes:
        PaintShapes(dc, r);
        break;
    case kPicture:
        PaintPicture(dc, r);
        break;
    }
    EndPaint(window, &ps);
    return 0;
}

LRESULT FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        // The 10 x 10 size is a placeholder that WM_SIZE replaces. For a child window the menu
        // argument carries the control id.
        for (int id : {kChart, kShapes, kPicture})
            CreateWindowExW(WS_EX_CLIENTEDGE, L"ZtDemoPane", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        return 0;
    }
    if (message == WM_SIZE) {
        // Chart on top, shapes and picture below, side by side.
        const int w = LOWORD(lParam), h = HIWORD(lParam);
        // A client area of 460 x 300 gives top = 180: the chart covers rows 8 to 176 and the lower
        // panes 184 to 292. Across, shapes run from 8 to 226 and the picture from 234 to 452, so
        // margins and gaps are all 8.
        const int top = h * 3 / 5;
        MoveWindow(GetDlgItem(window, kChart), 8, 8, w - 16, top - 12, TRUE);
        MoveWindow(GetDlgItem(window, kShapes), 8, top + 4, w / 2 - 12, h - top - 12, TRUE);
        MoveWindow(GetDlgItem(window, kPicture), w / 2 + 4, top + 4, w / 2 - 12, h - top - 12, TRUE);
        return 0;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path out = argc > 1 ? argv[1] : "window-demo.png";
    WNDCLASSW frame{};
    frame.lpfnWndProc = FrameProc;
    frame.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
    frame.lpszClassName = L"ZtDemoFrame";
    WNDCLASSW pane{};
    pane.lpfnWndProc = PaneProc;
    pane.lpszClassName = L"ZtDemoPane";
    // Both classes must exist before the frame is created, because its WM_CREATE already makes the
    // panes.
    if (!RegisterClassW(&frame) || !RegisterClassW(&pane)) return 1;

    HWND main = CreateWindowExW(0, L"ZtDemoFrame", L"Zentrigo window demo", WS_OVERLAPPEDWINDOW, 40, 40, 480,
                                360, nullptr, nullptr, nullptr, nullptr);
    if (!main) return 1;
    ShowWindow(main, SW_SHOW);
    MSG msg;
    // Handles what is queued without waiting for more, so that sizing and painting are done before
    // the snapshot and the demo cannot hang here without a display.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);

    const HRESULT hr = zt::user::SaveSnapshotPng(main, out.wstring().c_str());
    if (FAILED(hr)) {
        std::fprintf(stderr, "window-demo: cannot write %s (0x%08x)\n", out.string().c_str(), unsigned(hr));
        return 1;
    }
    std::printf("window-demo: wrote %s\n", std::filesystem::absolute(out).string().c_str());
    // The window may stay open for a long time, so the line is pushed out now for a reader on a
    // pipe.
    std::fflush(stdout);
    if (zt::user::DisplayActive()) {
        // Closing the window destroys it, which posts the quit.
        while (GetMessage(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        // The value given to PostQuitMessage, which is 0 in FrameProc.
        return int(msg.wParam);
    }
    // With no display nobody can close the window, so the demo does it and ends.
    DestroyWindow(main);
    return 0;
}
