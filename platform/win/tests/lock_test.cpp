/*
 * Checks the locking calls between real threads: a critical section stays closed to others until
 * its owner has left it as often as it entered, and the interlocked functions lose no update and
 * return the old or the new value as Windows defines.
 */
#include <windows.h>

#include "testing/another_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lock_test {
namespace {

using zt::testing::FinishesOnAnotherThread;

TEST(CriticalSection, SameThreadReentersOthersWaitUntilFullyLeft) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    ASSERT_TRUE(TryEnterCriticalSection(&cs));
    // Tries the lock from a second thread, since the owner's own attempt would succeed, and leaves
    // again at once so that the probe does not change what the next one sees.
    auto otherGetsIn = [&] {
        BOOL in = FALSE;
        EXPECT_TRUE(FinishesOnAnotherThread([&] {
            in = TryEnterCriticalSection(&cs);
            if (in) LeaveCriticalSection(&cs);
        }));
        return in;
    };
    EXPECT_FALSE(otherGetsIn());
    LeaveCriticalSection(&cs);
    EXPECT_FALSE(otherGetsIn());
    LeaveCriticalSection(&cs);
    EXPECT_TRUE(otherGetsIn());
    DeleteCriticalSection(&cs);
}

TEST(Interlocked, OperationsAreAtomicAndReturnTheDesignedValues) {
    LONG volatile counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each round adds 1 + 2 - 1 = 2, so 4 threads with 10,000 rounds reach 80,000.
            for (int i = 0; i < 10'000; ++i) {
                InterlockedIncrement(&counter);
                InterlockedExchangeAdd(&counter, 2);
                InterlockedDecrement(&counter);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80'000);
    // InterlockedIncrement returns the new value, the exchange functions the one before.
    EXPECT_EQ(InterlockedIncrement(&counter), 80'001);
    EXPECT_EQ(InterlockedExchange(&counter, 5), 80'001);
    EXPECT_EQ(InterlockedCompareExchange(&counter, 9, 4), 5); // no match: unchanged
    EXPECT_EQ(InterlockedCompareExchange(&counter, 9, 5), 5);
    EXPECT_EQ(counter, 9);
    LONG volatile top = 0x7FFFFFFF;
    EXPECT_EQ(InterlockedIncrement(&top), LONG(-0x7FFFFFFF - 1)); // wraps, as the designed platform does
}

} // namespace
} // namespace lock_test
