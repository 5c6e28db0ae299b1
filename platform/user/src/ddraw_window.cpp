// Lends the windows' back buffers to DirectDraw's primary-surface blits.
#include "state.h"

#include "gdi/ddraw_window.h"

namespace zt::user {

namespace {

class Windows final : public gdi::DirectDrawWindows {
public:
    Windows() { gdi::SetDirectDrawWindows(this); }
    ~Windows() { gdi::SetDirectDrawWindows(nullptr); }

    bool DrawInto(HWND window, const DrawFn& draw) override {
        // Under the state lock no resize can replace the buffer while the pixels go in.
        std::lock_guard hold(State().lock);
        auto w = FindLocked(window);
        if (!w || w->handle == State().desktop) return false;
        if (!w->buffer) ResizeBufferLocked(*w);
        if (!w->buffer) return false;
        draw(*w->buffer, w->client, ClientOriginOnScreenLocked(*w));
        return true;
    }

    SIZE ScreenSize() override { return SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }
};

Windows g_windows;

} // namespace

} // namespace zt::user
