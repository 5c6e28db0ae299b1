/*
 * Takes one lock several times on a single thread while a second thread waits for it, and uses a
 * flag set just before the last hold ends to tell whether that thread got in too early.
 */
#include "afx/sync.h"
#include "win/thread.h"
#include "testing/another_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace critical_section_test {
namespace {

using zt::testing::FinishesOnAnotherThread;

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
    // The join has to come after the scope: inside it, the thread would block on the lock that
    // outer still holds.
    other.join();
    EXPECT_TRUE(FinishesOnAnotherThread([&] { CSingleLock lock(&cs, TRUE); }));
}

} // namespace
} // namespace critical_section_test
