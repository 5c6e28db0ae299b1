// A host that starts or stops a measurement from its WriteFile, while the records of a finish
// are handed out by Stop or by a frame's duration timer: the call ends, and every record stays
// whole. Each case runs on a thread of its own that owns the windows, so a hang fails the case
// within its bound instead of stopping the tests.
#include "ZtEngine.h"
#include "ZtStatHist.h"

#include <afxwin.h>
#include <testing/clock.h>
#include <testing/ui.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace hist_reentry_test {
namespace {

class ReenteringHost : public CZtStatHist {
public:
    CZtEngineLD* GetEngine() override { return &engine; }
    bool WriteFile(const wchar_t* name, const void* data, unsigned size, bool, bool) override {
        const std::wstring which(name);
        if (which == L"HIST_H") hText.append(static_cast<const char*>(data), size);
        // Once, from the first line of the first record.
        if (which == L"HIST_H" && reenter) std::exchange(reenter, nullptr)(*this);
        return true;
    }
    CZtEngineLD engine;
    std::function<void(CZtStatHist&)> reenter;
    std::string hText; // every "HIST_H" line, in order
};

// Whole records only: as many ends as starts, the text ending with one.
bool WholeRecords(const std::string& text) {
    size_t opened = 0, closed = 0;
    for (size_t at = text.find("<hist>"); at != std::string::npos; at = text.find("<hist>", at + 1))
        ++opened;
    for (size_t at = text.find("</hist>"); at != std::string::npos; at = text.find("</hist>", at + 1))
        ++closed;
    const std::string last = "</hist>\r\n";
    return opened > 0 && opened == closed && text.size() >= last.size() &&
           text.compare(text.size() - last.size(), last.size(), last) == 0 && text.rfind("<?xml", 0) == 0;
}

TEST(HistReentry, StartOrStopFromTheHostsWriteFileEnds) {
    struct Case {
        const char* name;
        bool reenterStart;  // else Stop
        bool finishByTimer; // else Stop
    };
    const Case cases[] = {
        {"Stop re-entered from Stop", false, false},
        {"Start re-entered from Stop", true, false},
        {"Stop re-entered from the duration timer", false, true},
        {"Start re-entered from the duration timer", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Outcome {
            bool reentered = false;
            std::string hText;
        };
        std::promise<Outcome> ended;
        auto done = ended.get_future();
        std::thread run([&c, ended = std::move(ended)]() mutable {
            zt::testing::ManualClock clock;
            CWnd parent;
            parent.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr);
            auto host = std::make_unique<ReenteringHost>();
            host->Create(parent.GetSafeHwnd());
            host->reenter = [start = c.reenterStart](CZtStatHist& h) {
                if (start)
                    h.Start(false, false, 0, 0);
                else
                    h.Stop();
            };
            host->Start(true, false, 0, c.finishByTimer ? 1 : 0);
            if (c.finishByTimer)
                zt::testing::AdvanceAndPump(clock, 2100); // more than the one whole second
            else
                host->Stop();
            Outcome outcome;
            outcome.reentered = !host->reenter;
            host->Stop(); // ends a measurement the re-entered Start began
            outcome.hText = host->hText;
            host.reset();
            parent.DestroyWindow();
            zt::testing::PumpUntilIdle();
            ended.set_value(std::move(outcome));
        });
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            run.detach(); // blocked for good: its objects are left to the process's end
            ADD_FAILURE() << "the host's call never returned";
            return;
        }
        run.join();
        const Outcome outcome = done.get();
        EXPECT_TRUE(outcome.reentered);
        EXPECT_TRUE(WholeRecords(outcome.hText)) << outcome.hText.substr(0, 200);
    }
}

} // namespace
} // namespace hist_reentry_test
