/*
 * Checks the Win32 conversions between SYSTEMTIME, FILETIME and the packed DOS date and time: one
 * leap-day moment is taken both ways, then the Unix epoch and a set of impossible dates probe the
 * limits.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace time_convert_test {
namespace {

TEST(FileTime, ConvertsBothWaysAndToDosTime) {
    // The weekday goes in as 0 and must come back as 4, computed from the date.
    SYSTEMTIME st{2024, 2, 0, 29, 12, 34, 56, 789};
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, 2024);
    EXPECT_EQ(back.wMonth, 2);
    EXPECT_EQ(back.wDay, 29);
    EXPECT_EQ(back.wDayOfWeek, 4); // Thursday
    EXPECT_EQ(back.wHour * 10000 + back.wMinute * 100 + back.wSecond, 123456);
    EXPECT_EQ(back.wMilliseconds, 789);

    SYSTEMTIME epoch{1970, 1, 0, 1, 0, 0, 0, 0};
    ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ft));
    // 134774 days from 1601 to 1970 times 86400 s, in 100 ns ticks.
    EXPECT_EQ((std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime, 116444736000000000ull);

    WORD date = 0, time = 0;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    ASSERT_TRUE(FileTimeToDosDateTime(&ft, &date, &time));
    // Years count from 1980, so 2024 is 44; the seconds below are halved, 56 to 28.
    EXPECT_EQ(date, (44 << 9) | (2 << 5) | 29);
    EXPECT_EQ(time, (12 << 11) | (34 << 5) | 28);

    SYSTEMTIME bad[] = {{2023, 2, 0, 29, 0, 0, 0, 0},
                        {2024, 13, 0, 1, 0, 0, 0, 0},
                        {1600, 1, 0, 1, 0, 0, 0, 0},
                        {2024, 1, 0, 1, 24, 0, 0, 0}};
    for (auto& b : bad) {
        // Cleared so a stale code from the previous row cannot pass the check.
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&b, &ft));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ft));
    EXPECT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_FALSE(FileTimeToDosDateTime(&ft, &date, &time)); // before 1980
}

} // namespace
} // namespace time_convert_test
