// Per-thread window creation hooks (WH_CBT).
#include "state.h"

#include "win/error.h"
#include "win/thread.h"

#include <algorithm>

namespace zt::user {

namespace {

struct Hook {
    HHOOK handle;
    HOOKPROC proc;
};
// The calling thread's CBT hooks, the last set first.
thread_local std::vector<Hook> t_hooks;
std::atomic<std::uint64_t> g_nextHook{0};

} // namespace

// Runs the thread's CBT hooks from the newest; true when one refuses.
bool CallCreateHooks(HWND hwnd, CREATESTRUCTW* cs) {
    if (t_hooks.empty()) return false;
    CBT_CREATEWNDW info{cs, HWND_TOP};
    const Hook first = t_hooks.back();
    return first.proc(HCBT_CREATEWND, WPARAM(hwnd), LPARAM(&info)) != 0;
}

} // namespace zt::user

using namespace zt::user;

HHOOK SetWindowsHookExW(int type, HOOKPROC proc, HINSTANCE, DWORD threadId) {
    if (type != WH_CBT || !proc || (threadId && threadId != GetCurrentThreadId())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto handle = reinterpret_cast<HHOOK>(0x5000'0000'0000ull + (++g_nextHook) * 8);
    t_hooks.push_back(Hook{handle, proc});
    return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    auto it = std::find_if(t_hooks.begin(), t_hooks.end(), [&](const Hook& h) { return h.handle == hook; });
    if (it == t_hooks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t_hooks.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    auto it = std::find_if(t_hooks.begin(), t_hooks.end(), [&](const Hook& h) { return h.handle == hook; });
    if (it == t_hooks.begin() || it == t_hooks.end()) return 0;
    const Hook next = *(it - 1);
    return next.proc(code, wParam, lParam);
}
