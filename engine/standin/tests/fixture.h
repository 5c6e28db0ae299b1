// What the engine's tests share: a core with a recording base callback, a frame window and a
// message pump.
#pragma once

#include "ZtEngineEx.h"
#include "standin/script.h"
#include "testing/tempdir.h"
#include "user/winuser.h"
#include "win/thread.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace zt::standin::testing {

struct Event {
    int id;
    int index;
    DWORD thread;
};

// The program's base callback as far as the tests need it: it records every event.
class RecordingBase : public CZtEngineExNS::CZtEngineExBaseInterface {
public:
    void OnVarChanged(int id, int index) override {
        std::lock_guard hold(lock_);
        events_.push_back({id, index, GetCurrentThreadId()});
        if (reaction_) reaction_(id, index);
    }
    std::vector<Event> Events() const {
        std::lock_guard hold(lock_);
        return events_;
    }
    std::vector<Event> EventsOf(int id) const {
        std::vector<Event> out;
        for (const auto& e : Events())
            if (e.id == id) out.push_back(e);
        return out;
    }
    void OnEvent(std::function<void(int, int)> reaction) { reaction_ = std::move(reaction); }

private:
    mutable std::recursive_mutex lock_; // guards events_; a reaction may call back into the engine
    std::vector<Event> events_;
    std::function<void(int, int)> reaction_;
};

// Dispatches the calling thread's queue until it is empty.
inline void Pump() {
    MSG msg{};
    for (int i = 0; i < 100'000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

inline HWND MakeFrame(int width, int height) {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = L"EngineTestFrame";
        return RegisterClassW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExW(0, L"EngineTestFrame", L"Frame", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
}

// One core as the program builds it: core id put first, then the base callback connected.
class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        script::SetRunFolder(engine, folder.path());
        engine.PutVar(ZT_INFO_CORE_ID, 0, COleVariant(0, VT_INT), 1);
        base.Connect(&engine);
    }

    ::zt::testing::TempDir folder;
    RecordingBase base; // outlives the engine that calls it
    CZtEngineExNS::CZtEngineExLD engine;
};

} // namespace zt::standin::testing
