// Per-thread hooks: window creation (WH_CBT) and the modal loops' message filter (WH_MSGFILTER).
#include "state.h"

#include "win/error.h"
#include "win/thread.h"

#include <algorithm>

namespace zt::user {

namespace {

struct Hook {
    HHOOK handle;
    HOOKPROC proc;
    int type;
};
// The calling thread's hooks in the order set: the last of a type is called first.
thread_local std::vector<Hook> t_hooks;

// The newest hook of the type, else null.
const Hook* Newest(int type) {
    for (auto it = t_hooks.rbegin(); it != t_hooks.rend(); ++it)
        if (it->type == type) return &*it;
    return nullptr;
}
std::atomic<std::uint64_t> g_nextHook{0};

} // namespace

// Runs the thread's CBT hooks from the newest; true when one refuses.
bool CallCreateHooks(HWND hwnd, CREATESTRUCTW* cs) {
    const Hook* newest = Newest(WH_CBT);
    if (!newest) return false;
    CBT_CREATEWNDW info{cs, HWND_TOP};
    const Hook first = *newest;
    return first.proc(HCBT_CREATEWND, WPARAM(hwnd), LPARAM(&info)) != 0;
}

} // namespace zt::user

using namespace zt::user;

HHOOK SetWindowsHookExW(int type, HOOKPROC proc, HINSTANCE, DWORD threadId) {
    if ((type != WH_CBT && type != WH_MSGFILTER) || !proc || (threadId && threadId != GetCurrentThreadId())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto handle = reinterpret_cast<HHOOK>(0x5000'0000'0000ull + (++g_nextHook) * 8);
    t_hooks.push_back(Hook{handle, proc, type});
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
    if (it == t_hooks.end()) return 0;
    const int type = it->type;
    while (it != t_hooks.begin()) {
        --it;
        if (it->type != type) continue;
        const Hook next = *it;
        return next.proc(code, wParam, lParam);
    }
    return 0;
}

BOOL CallMsgFilterW(LPMSG msg, int code) {
    const Hook* newest = msg ? Newest(WH_MSGFILTER) : nullptr;
    if (!newest) return FALSE;
    const Hook first = *newest;
    return first.proc(code, 0, LPARAM(msg)) != 0;
}
