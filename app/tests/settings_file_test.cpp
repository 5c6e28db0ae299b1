// The program over a settings file it cannot fully use: a damaged file gives the settings it
// still holds and is kept as it is; a file that cannot be written fails its saves at close. In
// both cases the user is told once, through a message box.
#include "ZentrigoExApp.h"
#include "program_fixture.h"

#include <testing/registry.h>
#include <testing/ui.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace settings_file_test {
namespace {

std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SettingsFile : public app_test::ProgramFixture {
protected:
    // Closes the program as the user does, answering the message boxes expected at its end;
    // answers the questions asked.
    std::vector<zt::user::Question> Close(int boxes) {
        zt::testing::ScriptedResponder responder;
        for (int i = 0; i < boxes; ++i)
            responder.Answer(L"MessageBox", IDOK);
        CloseProgram();
        return responder.Asked();
    }
};

TEST_F(SettingsFile, ADamagedFileGivesItsReadableSettingsAndTheUserIsToldOnce) {
    // One line of garbage after the settings (cores 2) and NULs after it.
    const auto file = registry_.file("HKEY_CURRENT_USER");
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << "\x01\x02 not a line of this file\n" << std::string(64, '\0');
    }
    const std::string damaged = Contents(file);
    zt::win::ResetRegistryStores();
    Start(); // asserts two cores: the count was read from the damaged file

    {
        zt::testing::ScriptedResponder responder;
        responder.Answer(L"MessageBox", IDOK);
        app_->OnIdle(0);
        app_->OnIdle(0);
        const auto asked = responder.Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].text.find(file.wstring()), std::wstring::npos);
        EXPECT_NE(asked[0].text.find(L"damaged"), std::wstring::npos);
    }
    // Nothing more to say at the end, and nothing of the file was lost.
    EXPECT_TRUE(Close(0).empty());
    EXPECT_EQ(Contents(file), damaged);
}

TEST_F(SettingsFile, SavesThatFailAtCloseAreReported) {
    Start();
    if (!registry_.MakeUnwritable()) GTEST_SKIP() << "this machine cannot make a folder unwritable";
    const std::string before = Contents(registry_.file("HKEY_CURRENT_USER"));
    const auto asked = Close(1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find(L"could not be saved"), std::wstring::npos);
    EXPECT_NE(asked[0].text.find(registry_.file("HKEY_CURRENT_USER").wstring()), std::wstring::npos);
    EXPECT_EQ(Contents(registry_.file("HKEY_CURRENT_USER")), before);
    registry_.MakeWritable();
}

} // namespace
} // namespace settings_file_test
