#include "com/ptr.h"
#include "testing/clock.h"

#include <streams.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace clock_test {
namespace {

using zt::com::ComPtr;

// Whether the event is set within a real-time bound (the manual clock does not move meanwhile).
bool SignalledSoon(CAMEvent& event) {
    for (int i = 0; i < 10'000; ++i) {
        if (event.Check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

ComPtr<IReferenceClock> MakeClock() {
    HRESULT hr = S_OK;
    ComPtr<IReferenceClock> clock;
    CSystemClock::CreateInstance(nullptr, &hr)
        ->NonDelegatingQueryInterface(IID_IReferenceClock, clock.PutVoid());
    return clock;
}

TEST(SystemClock, AdvisesFireWhenTheProcessClockReachesThem) {
    zt::testing::ManualClock manual;
    auto clock = MakeClock();
    REFERENCE_TIME now = 0;
    ASSERT_EQ(clock->GetTime(&now), S_OK);
    EXPECT_EQ(now, static_cast<REFERENCE_TIME>(manual.NowMs()) * 10000);

    // Added earliest first, so the clock's thread never waits for a later time than the next due.
    CAMEvent once, periodic, cancelled;
    DWORD_PTR onceCookie = 0, periodicCookie = 0, cancelledCookie = 0;
    ASSERT_EQ(clock->AdvisePeriodic(now + 20 * 10000, 20 * 10000, periodic, &periodicCookie), S_OK);
    ASSERT_EQ(clock->AdviseTime(now, 30 * 10000, cancelled, &cancelledCookie), S_OK);
    ASSERT_EQ(clock->AdviseTime(now, 50 * 10000, once, &onceCookie), S_OK); // 50 ms from now
    ASSERT_EQ(clock->Unadvise(cancelledCookie), S_OK);
    EXPECT_EQ(clock->Unadvise(cancelledCookie), S_FALSE);
    EXPECT_EQ(clock->AdviseTime(0, 0, once, &cancelledCookie), E_INVALIDARG);

    EXPECT_FALSE(once.Check());
    ASSERT_TRUE(manual.AdvanceToNextWait()); // 20 ms: the periodic one
    EXPECT_TRUE(SignalledSoon(periodic));
    EXPECT_FALSE(once.Check());
    ASSERT_TRUE(manual.AdvanceToNextWait()); // 40 ms: periodic again
    EXPECT_TRUE(SignalledSoon(periodic));
    EXPECT_FALSE(once.Check());
    ASSERT_TRUE(manual.AdvanceToNextWait()); // 50 ms: the one-off
    EXPECT_TRUE(SignalledSoon(once));
    EXPECT_FALSE(cancelled.Check());
    EXPECT_EQ(clock->Unadvise(onceCookie), S_FALSE); // a fired one-off is gone
    EXPECT_EQ(clock->Unadvise(periodicCookie), S_OK);
}

TEST(SystemClock, FilterStreamTimeIsTheClockLessTheRunStart) {
    zt::testing::ManualClock manual;
    auto clock = MakeClock();
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);

    // A filter with no pins is enough to see its stream time.
    class Bare final : public CBaseFilter {
    public:
        Bare() : CBaseFilter(L"bare", nullptr, &m_lock, GUID_NULL) {}
        int GetPinCount() override { return 0; }
        CBasePin* GetPin(int) override { return nullptr; }
        CCritSec m_lock;
    };
    auto* filter = new Bare;
    filter->NonDelegatingAddRef();
    CRefTime stream;
    EXPECT_EQ(filter->StreamTime(stream), VFW_E_NO_CLOCK);
    ASSERT_EQ(filter->SetSyncSource(clock.Get()), S_OK);
    ASSERT_EQ(filter->Run(now), S_OK);
    manual.Advance(40);
    ASSERT_EQ(filter->StreamTime(stream), S_OK);
    EXPECT_EQ(stream.Millisecs(), 40);
    FILTER_STATE state;
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    ASSERT_EQ(filter->Stop(), S_OK);
    EXPECT_EQ(filter->Release(), 0u);
}

} // namespace
} // namespace clock_test
