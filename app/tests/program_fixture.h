// The whole program in the test's process, as the main-frame and workstation tests start it: the
// shipped configuration in a program folder of its own, two cores, not a first start, the
// stand-in engine running in a folder of its own, and the manual clock.
#pragma once

#include "ZentrigoExApp.h"
#include "ZentrigoExFrame.h"

#include <standin/script.h>
#include <testing/build_paths.h>
#include <testing/program_folder.h>
#include <testing/registry.h>
#include <testing/tempdir.h>
#include <testing/ui.h>
#include <user/responder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace app_test {

class ProgramFixture : public ::testing::Test {
protected:
    static constexpr wchar_t kProfile[] = L"Software\\Quelm\\ZentrigoEx";

    void SetUp() override {
        std::filesystem::copy(zt::testing::BuildPath("CONFIG_SOURCE"), folder_.path(),
                              std::filesystem::copy_options::recursive);
        zt::testing::WriteUserDword(std::wstring(kProfile) + L"\\Settings", L"cores", 2);
        // Not a first start: the first-start defaults would pause the cores.
        zt::testing::WriteUserDword(std::wstring(kProfile) + L"\\Start", L"nStart", 5);
        cwd_ = std::filesystem::current_path();
        setenv("ZT_ENGINE_DIR", (engineFolder_ / "run").c_str(), 1);
    }
    void TearDown() override {
        if (app_ != nullptr) {
            // The program gave the engine every buffer the contract asks for.
            for (CORE* core : app_->m_cores)
                EXPECT_EQ(zt::standin::script::ContractBreaches(core->engine), std::vector<std::string>{})
                    << "core " << core->index;
            CloseProgram();
        }
        zt::user::SetResponder(nullptr);
        std::filesystem::current_path(cwd_);
        unsetenv("ZT_ENGINE_DIR");
    }
    // Closes the main window as the user does and ends the program.
    void CloseProgram() {
        if (app_->m_pMainFrame != nullptr) app_->m_pMainFrame->SendMessage(WM_CLOSE);
        zt::testing::PumpUntilIdle();
        app_->ExitInstance();
        SetUnhandledExceptionFilter(nullptr);
        g_nNoRestart = 1;
        app_.reset();
    }
    std::filesystem::path Config() const { return folder_ / "config"; }
    // Starts the program and waits (manual clock) until both cores run.
    void Start() {
        app_ = std::make_unique<CZentrigoExApp>();
        ASSERT_TRUE(app_->InitInstance());
        for (int i = 0; i < 4 && app_->Started() == 0; ++i)
            zt::testing::AdvanceAndPump(clock_, 200);
        ASSERT_EQ(app_->Started(), 1);
        ASSERT_EQ(app_->CoreCount(), 2);
        ASSERT_NE(app_->m_pMainFrame, nullptr);
        ASSERT_NE(app_->m_pView, nullptr);
        Idle();
    }
    // The idle pass of the message loop, which gives the bars their commands' states.
    void Idle() {
        frame().SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        frame().SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
        zt::testing::PumpUntilIdle();
    }
    CZentrigoExFrame& frame() { return *app_->m_pMainFrame; }
    CZtEngineExNS::CZtEngineExLD& engine(int core) {
        return app_->m_cores[static_cast<size_t>(core)]->engine;
    }

    zt::testing::TempRegistry registry_;
    zt::testing::ProgramFolder folder_;
    zt::testing::TempDir engineFolder_;
    zt::testing::ManualClock clock_;
    std::unique_ptr<CZentrigoExApp> app_;
    std::filesystem::path cwd_;
};

} // namespace app_test
