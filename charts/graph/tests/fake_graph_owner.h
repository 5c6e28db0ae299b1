// A renderer stand-in for curve tests: the time axis as plain fields, a surface and a
// shadow over two pixel vectors, marker colours, and a recording label sink.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "GraphOwner.h"

// Stands in for the renderer behind the IGraphOwner interface, so that items can be laid out and
// drawn without a window. A test sets the fields directly, moves time with At, lets an item draw
// through the surface lock, and then reads the pixels or the recorded labels. The lock points into
// the two pixel vectors, so they must keep their storage: refilling them at the same size is fine,
// while resizing them or copying the whole object would leave pointers to other memory.
struct FakeGraphOwner : IGraphOwner {
    struct Label {
        int id, x, y;
        std::wstring text;
        int alignment;
        COLORREF colour;
    };

    // Times are in microseconds, so the default is 60 s.
    LONGLONG period = 60000000;
    LONGLONG latest = 0;
    LONGLONG start = 0;
    LONGLONG swept = 0;
    bool fullRedraw = false;
    RECT layout{};
    std::map<int, DWORD> markerPixels;
    int smallIcon = 16;
    // Set to false, it makes GetSurfaceLock return null, as when no surface is locked.
    bool locked = true;
    std::vector<DWORD> surface, shadow;
    SurfaceLock lock;
    std::vector<Label> labels, timeLabels;

    FakeGraphOwner(int width, int height, DWORD fill = 0x111111) : layout{0, 0, width, height} {
        surface.assign(static_cast<size_t>(width) * height, fill);
        shadow = surface;
        lock.pixels = surface.data();
        lock.shadow = shadow.data();
        // The pitch counts bytes, four to a pixel, while Pixel below indexes whole pixels.
        lock.pitch = width * 4;
        lock.width = width;
        lock.height = height;
    }

    // Moves the latest time and the window start as the renderer does at a render.
    void At(LONGLONG t) {
        latest = t;
        // With a period of 60 s, a time of 70 s starts the window at 60 s. A period of 0 or less
        // would break the remainder, so the time itself is the start.
        start = period > 0 ? t - t % period : t;
    }
    DWORD Pixel(int x, int y) const { return surface[static_cast<size_t>(y) * layout.right + x]; }

    // One line per row: '#' for `colour`, '.' for anything else.
    std::vector<std::string> Picture(DWORD colour) const {
        std::vector<std::string> rows;
        for (int y = 0; y < layout.bottom; ++y) {
            std::string row;
            for (int x = 0; x < layout.right; ++x)
                row += Pixel(x, y) == colour ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }

    LONGLONG GetPeriod() const override { return period; }
    LONGLONG GetLatestTime() const override { return latest; }
    LONGLONG GetWindowStart() const override { return start; }
    LONGLONG GetLastSwept() const override { return swept; }
    void SetLastSwept(LONGLONG t) override { swept = t; }
    bool IsFullRedraw() const override { return fullRedraw; }
    RECT GetLayoutRect() const override { return layout; }
    const SurfaceLock* GetSurfaceLock() const override { return locked ? &lock : nullptr; }
    bool GetMarkerPixel(int id, DWORD* pixel) const override {
        auto it = markerPixels.find(id);
        // An id without an entry leaves the caller's pixel untouched.
        if (it == markerPixels.end()) return false;
        *pixel = it->second;
        return true;
    }
    int GetSmallIconWidth() const override { return smallIcon; }
    void SetLabel(int id, int x, int y, const wchar_t* text, int alignment, COLORREF colour) override {
        labels.push_back({id, x, y, text, alignment, colour});
    }
    void SetTimeLabel(int id, int x, int y, const wchar_t* text, int alignment, COLORREF colour) override {
        timeLabels.push_back({id, x, y, text, alignment, colour});
    }
};
