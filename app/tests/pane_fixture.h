// The pane set in a real docking frame against the stand-in engine, as the pane tests build it:
// the application with settings writes open, a frame of a given size whose pack loads a pane
// file and docks its panes, and the manual clock that lays the containers out.
#pragma once

#include "PropertiesWnd.h"
#include "ZentrigoExApp.h"
#include "ZentrigoExPropPack.h"
#include "testing/build_paths.h"

#include <testing/program_folder.h>
#include <testing/registry.h>
#include <testing/tempdir.h>
#include <testing/ui.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

class CZentrigoExProp;

namespace app_test {

// The first of the pane's items with that name, or null.
inline CDockablePaneZT::CPropertiesWnd::ITEM* ItemNamed(const CDockablePaneZT::CPropertiesWnd& pane,
                                                        const wchar_t* name) {
    for (const auto& item : pane.Items())
        if (item->name == name) return item.get();
    return nullptr;
}

// The main frame's part in the pane set: the docking site the pack fills from `config`, and,
// when asked, a view in the middle as the main frame has.
class PaneFrame : public CFrameWndEx {
public:
    PaneFrame(CSize size, std::filesystem::path config, bool withView)
        : size_(size), config_(std::move(config)), withView_(withView) {}

    CZentrigoExPropPack pack;
    CWnd view;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    DECLARE_MESSAGE_MAP()

private:
    CSize size_;
    std::filesystem::path config_;
    bool withView_;
};

class PaneFixture : public ::testing::Test {
protected:
    // The default pane set.
    static std::filesystem::path DefaultConfig() {
        return zt::testing::BuildPath("CONFIG_SOURCE") / "config" / "frame.xml";
    }

    // The program's folder holds the font the indicator panes draw their texts with.
    void UseProgramFolderWithFont();
    // The application with one core whose engine runs in folder_, settings writes open.
    void StartApp(const wchar_t* registryKey);
    // Loads the frame from `config_` (it deletes itself with its window).
    bool LoadFrame(CSize size, bool withView = false);
    // Shows the loaded frame and runs the panes' layout timer.
    void ShowFrame();
    bool MakeFrame(CSize size, bool withView = false) {
        if (!LoadFrame(size, withView)) return false;
        ShowFrame();
        return true;
    }
    void TearDown() override;

    CZtEngineExNS::CZtEngineExLD& Engine(int core = 0) { return app_->m_cores[size_t(core)]->engine; }
    template <typename T = CZentrigoExProp> T* Pane(int id) {
        const auto* info = frame_->pack.FindPane(id);
        return info != nullptr ? dynamic_cast<T*>(info->pane) : nullptr;
    }

    std::filesystem::path config_ = DefaultConfig();
    zt::testing::ManualClock clock_;
    zt::testing::TempRegistry registry_;
    std::optional<zt::testing::ProgramFolder> program_;
    zt::testing::TempDir folder_;
    std::unique_ptr<CZentrigoExApp> app_;
    PaneFrame* frame_ = nullptr;
    HWND frameWnd_ = nullptr;
};

} // namespace app_test
