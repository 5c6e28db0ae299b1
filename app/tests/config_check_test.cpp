// The configuration check: a fingerprint of the configuration folder's files, and the reset of
// the saved workspace when it changed.
#include "ZentrigoExApp.h"

#include <testing/program_folder.h>
#include <testing/registry.h>
#include <win/registry.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace config_check_test {
namespace {

using zt::testing::UserKeyExists;
using zt::testing::WriteUserDword;

namespace fs = std::filesystem;

// Replaces the content of an existing file; binary mode keeps the bytes on disk exactly those of
// the text.
void Write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Each test starts with two configuration files and no check made yet, so its first
// CheckConfigVersion call finds no stored fingerprint and returns true.
class ConfigCheck : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(config());
        Write(config() / "frame.xml", "<frame/>");
        Write(config() / "menu.xml", "<menu/>");
        app_ = std::make_unique<CZentrigoExApp>();
        app_->m_strRegKey = L"Quelm";
        app_->SetRegistryKey(L"Quelm");
    }
    fs::path config() const { return folder_ / "config"; }
    // A saved workspace: a marker in "Workspace" and a nested "Docking" tree.
    void SaveWorkspace() {
        WriteUserDword(kBase + L"\\Workspace\\Marker", L"v", 1);
        WriteUserDword(kBase + L"\\Property", L"v", 1);
        // Bars has two children, one with a child of its own, so a reset has to delete more than
        // one level and more than one sibling.
        for (const wchar_t* leaf :
             {L"\\Docking\\Bars\\Bar-1\\Row", L"\\Docking\\Bars\\Bar-2", L"\\Docking\\Panes"})
            WriteUserDword(kBase + leaf, L"v", 1);
    }
    bool WorkspaceKept() const {
        return UserKeyExists(kBase + L"\\Workspace\\Marker") &&
               UserKeyExists(kBase + L"\\Docking\\Bars\\Bar-1\\Row");
    }
    // Tests the top keys, so anything left below one of them, such as a single Docking leaf, makes
    // this false.
    bool WorkspaceGone() const {
        return !UserKeyExists(kBase + L"\\Workspace") && !UserKeyExists(kBase + L"\\Property") &&
               !UserKeyExists(kBase + L"\\Docking");
    }

    const std::wstring kBase = L"Software\\Quelm\\ZentrigoEx";
    // Members are destroyed in reverse order: the app goes first, while the registry and the
    // folder it was set up with still exist.
    zt::testing::TempRegistry registry_;
    zt::testing::ProgramFolder folder_;
    std::unique_ptr<CZentrigoExApp> app_;
};

TEST_F(ConfigCheck, FirstStartStoresTheFingerprintAndUnchangedFilesKeepTheWorkspace) {
    EXPECT_TRUE(app_->CheckConfigVersion());
    const CString stored = app_->GetProfileString(L"Settings", L"configVer", L"");
    EXPECT_EQ(stored.GetLength(), 32);
    EXPECT_EQ(std::wstring(stored.GetString()).find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos);

    // Saved only after the first check, because a check that returns true also clears the
    // workspace.
    SaveWorkspace();
    EXPECT_FALSE(app_->CheckConfigVersion());
    EXPECT_TRUE(WorkspaceKept());
    // A new time on a file with the same bytes changes nothing.
    fs::last_write_time(config() / "menu.xml",
                        fs::last_write_time(config() / "menu.xml") - std::chrono::hours(5));
    // Nor does a file in a subfolder.
    fs::create_directories(config() / "sub");
    Write(config() / "sub" / "x.xml", "anything");
    // Nor a rename that keeps every byte and the order of the files.
    fs::rename(config() / "menu.xml", config() / "menu2.xml");
    // One call covers all three edits. The renamed file still sorts after frame.xml, so the bytes
    // come in the same order.
    EXPECT_FALSE(app_->CheckConfigVersion());
    EXPECT_TRUE(WorkspaceKept());
    EXPECT_EQ(app_->GetProfileString(L"Settings", L"configVer", L""), stored);
}

TEST_F(ConfigCheck, AnyChangeOfTheFilesResetsTheWholeWorkspaceOnce) {
    struct Change {
        const char* name;
        void (*apply)(const fs::path& config);
    };
    // The changes build on each other: the rename puts menu.xml ahead of the frame's bytes, and
    // the last entry creates frame.xml anew beside zframe.xml. The empty file adds no bytes, so
    // the fingerprint must depend on more than the joined contents.
    const Change changes[] = {
        {"one byte", [](const fs::path& c) { Write(c / "menu.xml", "<menx/>"); }},
        {"a rename that changes the order",
         [](const fs::path& c) { fs::rename(c / "frame.xml", c / "zframe.xml"); }},
        {"an empty file added", [](const fs::path& c) { Write(c / "empty.xml", ""); }},
        {"bytes moved between files",
         [](const fs::path& c) {
             Write(c / "empty.xml", "<");
             Write(c / "frame.xml", "frame/>");
         }},
    };
    // Stores the starting fingerprint; without it the first pass would return true even if its
    // change went unnoticed.
    ASSERT_TRUE(app_->CheckConfigVersion());
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        SaveWorkspace();
        change.apply(config());
        EXPECT_TRUE(app_->CheckConfigVersion());
        EXPECT_TRUE(WorkspaceGone());
        // A second workspace, saved with the files untouched, must survive, which shows that the
        // check before it stored the new fingerprint.
        SaveWorkspace();
        EXPECT_FALSE(app_->CheckConfigVersion());
        EXPECT_TRUE(WorkspaceKept());
    }
}

// Five panes with three rows each give 15 leaf keys, so several siblings must go at both levels.
TEST_F(ConfigCheck, DeletingATreeWithManySiblingsEnds) {
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j)
            WriteUserDword(kBase + L"\\Docking\\Pane-" + std::to_wstring(i) + L"\\Row-" + std::to_wstring(j),
                           L"v", 1);
    // The argument is a writable buffer with room beyond its text. It must read the same after the
    // call, and the second call below relies on that.
    wchar_t path[520] = L"Software\\Quelm\\ZentrigoEx\\Docking";
    EXPECT_TRUE(CZentrigoExApp::DeleteRegTree(path));
    EXPECT_STREQ(path, L"Software\\Quelm\\ZentrigoEx\\Docking");
    EXPECT_FALSE(UserKeyExists(kBase + L"\\Docking"));
    EXPECT_TRUE(UserKeyExists(kBase));
    // An absent key counts as deleted.
    EXPECT_TRUE(CZentrigoExApp::DeleteRegTree(path));
}

} // namespace
} // namespace config_check_test
