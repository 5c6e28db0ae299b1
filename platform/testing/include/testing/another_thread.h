// Runs a function on a thread of the platform's own and tells whether it finished within a
// real-time bound: for tests of locks and waits, where a wait that never ends is the fault.
#pragma once

#include <windows.h>

#include <memory>
#include <utility>

namespace zt::testing {

template <typename F> bool FinishesOnAnotherThread(F f, DWORD boundMs = 10'000) {
    auto job = std::make_unique<F>(std::move(f));
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            (*static_cast<F*>(p))();
            return 0;
        },
        job.get(), 0, nullptr);
    const bool finished = WaitForSingleObject(h, boundMs) == WAIT_OBJECT_0;
    CloseHandle(h);
    if (!finished) job.release(); // the thread may still run it: the failing test leaves it be
    return finished;
}

} // namespace zt::testing
