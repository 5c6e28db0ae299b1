#include "afx/sync.h"
#include "win/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace critical_section_test {
namespace {

constexpr DWORD kBound = 10'000; // real-time bound for a wait that must end

// Runs `f` on another thread and reports whether it finished within the bound.
template <typename F> bool FinishesOnAnotherThread(F f) {
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            (*static_cast<F*>(p))();
            return 0;
        },
        &f, 0, nullptr);
    bool finished = WaitForSingleObject(h, kBound) == WAIT_OBJECT_0;
    CloseHandle(h);
    return finished;
}

TEST(CriticalSection, FrameworkLockIsRecursiveAndReleasedByItsScope) {
    CCriticalSection cs;
    std::atomic<bool> released{false};
    std::thread other;
    {
        CSingleLock outer(&cs, TRUE);
        EXPECT_TRUE(outer.IsLocked());
        CSingleLock inner(&cs);
        EXPECT_FALSE(inner.IsLocked());
        ASSERT_TRUE(inner.Lock());
        ASSERT_TRUE(inner.Lock()); // a second Lock through one CSingleLock takes nothing more
        EXPECT_TRUE(inner.Unlock());
        EXPECT_FALSE(inner.IsLocked());
        other = std::thread([&] {
            CSingleLock lock(&cs, TRUE);
            EXPECT_TRUE(released) << "entered while the owner still held the lock";
        });
        ASSERT_TRUE(cs.Lock());
        cs.Unlock();
        released = true; // the scope's end releases the last hold
    }
    other.join();
    EXPECT_TRUE(FinishesOnAnotherThread([&] { CSingleLock lock(&cs, TRUE); }));
}

} // namespace
} // namespace critical_section_test
