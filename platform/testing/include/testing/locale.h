// A German locale (decimal comma, '.' grouping) built in a private folder, with LC_NUMERIC
// switched to it for the test: what the platform's number formatting must not follow unless asked.
// Skips the test where localedef or the locale's source is missing.
#pragma once

#include <testing/tempdir.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zt::testing {

class DecimalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (dir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            GTEST_SKIP() << "localedef or the de_DE locale source is missing";
        setenv("LOCPATH", dir_.path().c_str(), 1);
        ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5"); // the C library itself now writes a comma
    }
    void TearDown() override {
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
    }

private:
    TempDir dir_;
};

} // namespace zt::testing
