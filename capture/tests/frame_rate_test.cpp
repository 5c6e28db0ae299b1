/*
 * Checks the frame rate meter and the elapsed-time timer on a manual clock, so that every expected
 * reading is exact arithmetic. Frames are stamped into a ring at chosen times, and the rate is
 * read back as frames over the time since the oldest one kept.
 */
#include "FrameRate.h"
#include "ZTTimer.h"

#include "testing/clock.h"

#include <gtest/gtest.h>

#include <memory>

namespace frame_rate_test {
namespace {

// Keeps the ring and its started flag together, since each stamp needs both.
struct Meter {
    std::unique_ptr<FrameRateRing> ring = std::make_unique<FrameRateRing>();
    bool started = false;
    void Stamp(DWORD window = 5000) { StampFrame(*ring, started, window); }
    float Read() { return MeasureFrameRate(*ring); }
};

TEST(FrameRate, ThirtyFramesInASecondReadThirtyAndDecay) {
    // Also across the wrap of the 32-bit tick counter.
    for (std::uint64_t startMs : {std::uint64_t(1'000'000), (std::uint64_t(1) << 32) - 500}) {
        SCOPED_TRACE(startMs);
        zt::testing::ManualClock clock(startMs);
        Meter m;
        EXPECT_EQ(m.Read(), 0.0f); // nothing yet
        m.Stamp();
        EXPECT_TRUE(m.started);
        EXPECT_EQ(m.Read(), 0.0f); // right after the first frame
        std::uint64_t at = 0;
        for (int i = 1; i <= 30; ++i) {
            // Computed from the start each time, so rounding does not build up: 33, 66, 100 and
            // finally 1000 ms.
            const std::uint64_t next = std::uint64_t(i) * 1000 / 30;
            clock.Advance(next - at);
            at = next;
            m.Stamp();
        }
        EXPECT_FLOAT_EQ(m.Read(), 30.0f);
        clock.Advance(1000); // no frames: the reading falls
        // The same 30 frames now span 2000 ms.
        EXPECT_FLOAT_EQ(m.Read(), 15.0f);
    }
}

TEST(FrameRate, OnlyFramesInsideTheWindowCount) {
    zt::testing::ManualClock clock;
    Meter m;
    m.Stamp();
    for (int i = 0; i < 100; ++i) { // 10 frames a second for 10 seconds
        clock.Advance(100);
        m.Stamp();
    }
    EXPECT_FLOAT_EQ(m.Read(), 10.0f);
    // Adding kSlots keeps the difference from going negative when head has wrapped past tail; 5000
    // ms at 100 ms a frame leaves 50 steps.
    EXPECT_EQ((m.ring->head - m.ring->tail + FrameRateRing::kSlots) % FrameRateRing::kSlots, 50);
}

TEST(FrameRate, AFullRingKeepsMeasuring) {
    zt::testing::ManualClock clock;
    Meter m;
    m.Stamp(100000);
    for (int i = 0; i < FrameRateRing::kSlots; ++i) { // the newest stamp lands on the oldest slot
        clock.Advance(1);
        m.Stamp(100000);
    }
    EXPECT_FLOAT_EQ(m.Read(), 1000.0f); // the newest 8191 frames over 8191 ms
}

TEST(CZTTimer, CountsSecondsFromItsOrigin) {
    zt::testing::ManualClock clock;
    CZTTimer timer;
    EXPECT_DOUBLE_EQ(timer.frequency, 1e9);
    EXPECT_EQ(timer.frequencyCount, 1'000'000'000);
    EXPECT_NEAR(timer.GetElapsed(), 0.0, 1e-9);
    clock.Advance(1500);
    EXPECT_NEAR(timer.GetElapsed(), 1.5, 1e-6);
    timer.Reset();
    EXPECT_NEAR(timer.GetElapsed(), 0.0, 1e-9);
    clock.Advance(250);
    EXPECT_NEAR(timer.GetElapsed(), 0.25, 1e-6);
}

} // namespace
} // namespace frame_rate_test
