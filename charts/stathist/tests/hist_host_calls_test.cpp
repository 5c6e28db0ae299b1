// A host whose answer waits for another thread that calls the facade too must get its answer
// through: the views ask for the unit texts and the engine's palette without the frame's lock
// (another thread reading the results takes it), and Start asks for the engine without its own
// lock (another thread starting takes it).
#include "ZtEngine.h"
#include "ZtStatHist.h"

#include <afxwin.h>
#include <testing/ui.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cwchar>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <thread>
#include <vector>

namespace hist_host_calls_test {
namespace {

class WaitingHost : public CZtStatHist {
public:
    ~WaitingHost() override { JoinReaders(); }

    CZtEngineLD* GetEngine() override {
        Wait();
        return &engine;
    }
    bool GetLang(const wchar_t* key, wchar_t* buffer, int cch) override {
        ++langCalls;
        Wait();
        std::swprintf(buffer, static_cast<size_t>(cch), L"%ls", key);
        return true;
    }

    // From now on an answer on this thread waits for another thread running `call`.
    void Arm(std::function<void(WaitingHost&)> call) {
        other = std::move(call);
        waiting = std::this_thread::get_id();
    }
    void Disarm() { waiting = std::thread::id(); }
    void JoinReaders() {
        Disarm();
        for (std::thread& t : readers)
            t.join();
        readers.clear();
    }

    CZtEngineLD engine;
    std::atomic<int> langCalls{0};
    int answered = 0; // waits the other thread ended
    int stuck = 0;    // waits the other thread did not end within the bound

private:
    void Wait() {
        if (std::this_thread::get_id() != waiting) return;
        std::promise<void> called;
        std::future<void> done = called.get_future();
        readers.emplace_back([this, called = std::move(called)]() mutable {
            other(*this);
            called.set_value();
        });
        if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
            ++answered;
        } else {
            ++stuck;
            Disarm(); // one is proof enough; the reader ends once the lock is let go
        }
    }

    std::atomic<std::thread::id> waiting; // the sampling thread asks for the engine too
    std::function<void(WaitingHost&)> other;
    std::vector<std::thread> readers; // every other thread, joined before the host goes
};

TEST(HistHostCalls, AnswersThatWaitForAResultsReaderEnd) {
    struct Case {
        const char* name;
        bool stopFirst;
        std::function<void(WaitingHost&)> draw;
    };
    const Case cases[] = {
        {"the image of Stop", false, [](WaitingHost& host) { host.Stop(); }},
        {"SaveAsImage", true, [](WaitingHost& host) { host.SaveAsImage(0); }},
        {"painting", true,
         [](WaitingHost& host) {
             HWND view = ::GetWindow(host.GetWindow(L"T"), GW_CHILD);
             ASSERT_NE(view, nullptr);
             ::InvalidateRect(view, nullptr, TRUE);
             ::SendMessage(view, WM_PAINT, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWnd parent;
        parent.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr);
        auto host = std::make_unique<WaitingHost>();
        ASSERT_TRUE(host->Create(parent.GetSafeHwnd()));
        host->Start(true, false, 0, 0);
        // Four windows, so the trajectory has two points and the second takes a palette colour.
        for (int i = 0; i < 4; ++i)
            host->OnNewVar(47, 0);
        if (c.stopFirst) host->Stop();

        host->Arm([](WaitingHost& h) {
            std::list<CZtStatHist::tagPE_LIST> points;
            h.GetPE(points, true);
        });
        c.draw(*host);
        host->JoinReaders();
        EXPECT_GT(host->langCalls, 0);
        EXPECT_GT(host->answered, 0);
        EXPECT_EQ(host->stuck, 0);

        host.reset();
        parent.DestroyWindow();
        zt::testing::PumpUntilIdle();
    }
}

TEST(HistHostCalls, AnEngineAnswerThatWaitsForAnotherStartEnds) {
    CWnd parent;
    parent.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr);
    auto host = std::make_unique<WaitingHost>();
    ASSERT_TRUE(host->Create(parent.GetSafeHwnd()));
    host->Arm([](WaitingHost& h) { h.Start(true, false, 0, 0); });
    host->Start(true, false, 0, 0);
    host->JoinReaders();
    EXPECT_GT(host->answered, 0);
    EXPECT_EQ(host->stuck, 0);
    EXPECT_TRUE(host->IsStarted());

    host->Stop();
    host.reset();
    parent.DestroyWindow();
    zt::testing::PumpUntilIdle();
}

} // namespace
} // namespace hist_host_calls_test
