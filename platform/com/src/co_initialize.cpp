/*
 * Counts per thread how often COM was initialised and remembers the threading model chosen; no
 * other thread's state is touched.
 */
#include "com/activation.h"

namespace {

struct ThreadState {
    ULONG count = 0; // CoInitialize calls not yet matched by CoUninitialize
    DWORD model = 0; // COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED while count > 0
};
thread_local ThreadState t_state;

} // namespace

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
    if (reserved) return E_INVALIDARG;
    const DWORD model = coInit & COINIT_APARTMENTTHREADED;
    // A nested call must ask for the same model; once the count is back at 0 the thread may choose
    // another.
    if (t_state.count > 0 && t_state.model != model) return RPC_E_CHANGED_MODE;
    t_state.model = model;
    return t_state.count++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    if (t_state.count > 0) --t_state.count;
}
