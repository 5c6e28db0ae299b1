// A host destroyed while its measurement runs, without Stop: its own part is gone before this
// library's part tears the frames down, so no thread of the frames may call into it then. The
// parent takes its time over each frame's going (as a host's window may), which keeps the
// sampling thread running well into that teardown.
#include "ZtEngine.h"
#include "ZtStatHist.h"

#include <afxwin.h>
#include <testing/ui.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace hist_lifetime_test {
namespace {

class SlowParent : public CWnd {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PARENTNOTIFY && LOWORD(wParam) == WM_DESTROY)
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class Host : public CZtStatHist {
public:
    ~Host() override { alive = false; }
    CZtEngineLD* GetEngine() override {
        if (!alive) ++callsAfterDeath;
        return &engine;
    }
    bool WriteFile(const wchar_t*, const void*, unsigned, bool, bool) override {
        if (!alive) ++callsAfterDeath;
        return true;
    }
    static inline std::atomic<int> callsAfterDeath{0};
    std::atomic<bool> alive{true};
    CZtEngineLD engine;
};

TEST(HistLifetime, HostsDestroyedMidMeasurementAreNotCalled) {
    SlowParent parent;
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr));
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<Host>> hosts;
        for (int i = 0; i < 8; ++i) {
            auto host = std::make_unique<Host>();
            ASSERT_TRUE(host->Create(parent.GetSafeHwnd()));
            host->Start(true, false, 0, 0);
            for (int frame = 0; frame < 5; ++frame)
                host->OnNewVar(47, frame);
            hosts.push_back(std::move(host));
        }
        // Each measurement runs on; every host goes without a Stop.
        for (auto& host : hosts)
            host.reset();
        zt::testing::PumpUntilIdle();
    }
    EXPECT_EQ(Host::callsAfterDeath, 0);
    parent.DestroyWindow();
    zt::testing::PumpUntilIdle();
}

} // namespace
} // namespace hist_lifetime_test
