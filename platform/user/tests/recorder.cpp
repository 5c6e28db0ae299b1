/*
 * Provides the window class whose messages tests record. Constructing a Recorder makes it the
 * current one of its thread and registers the class, so one must exist before MakeWindow is
 * called. Proc then logs to the current thread's Recorder, lets the hook answer, and otherwise
 * falls back to DefWindowProc.
 */
#include "recorder.h"

#include <user/input.h>
#include <user/winuser.h>

#include <utility>

namespace usertest {

namespace {
thread_local Recorder* t_recorder = nullptr;
}

std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.hwnd << ", 0x" << std::hex << e.message << std::dec
              << (e.posted ? ", posted}" : ", sent}");
}

Recorder::Recorder() {
    t_recorder = this;
    // A function-local static registers once per process, even with Recorders on several threads;
    // registering the same name twice would fail.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &Recorder::Proc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = ClassName();
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
}

Recorder::~Recorder() {
    t_recorder = nullptr;
}

LPCWSTR Recorder::ClassName() {
    return L"ZtRecorder";
}

std::vector<Entry> Recorder::Take() {
    return std::exchange(log_, {});
}

int Recorder::Count(HWND hwnd, UINT message) const {
    int n = 0;
    for (auto& e : log_)
        n += e.hwnd == hwnd && e.message == message;
    return n;
}

LRESULT Recorder::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Recorder* r = t_recorder;
    if (r) {
        // Logged before the hook runs, so messages sent from within the hook follow the one that
        // caused them.
        if (r->watched_.empty() || r->watched_.count(message))
            r->log_.push_back(Entry{hwnd, message, zt::user::InPostedMessage()});
        if (r->hook_)
            if (auto answer = r->hook_(hwnd, message, wParam, lParam)) return *answer;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

HWND MakeWindow(DWORD style, int x, int y, int w, int h, HWND parent, int id, DWORD exStyle) {
    return CreateWindowExW(exStyle, Recorder::ClassName(), L"", style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

} // namespace usertest
