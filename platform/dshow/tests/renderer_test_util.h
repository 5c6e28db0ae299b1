// Running a graph under the manual clock until it completes, for the renderer tests.
#pragma once

#include "com/ptr.h"
#include "dshow/events.h"
#include "dshow/graph.h"
#include "testing/clock.h"
#include "win/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace zt::dshow_test {

// A filter graph with the control and event interfaces the renderer tests drive it by.
struct RendererGraph {
    zt::com::ComPtr<IGraphBuilder> graph;
    zt::com::ComPtr<IMediaControl> control;
    zt::com::ComPtr<IMediaEventEx> events;
};

inline void MakeGraph(RendererGraph& g) {
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               g.graph.PutVoid()),
              S_OK);
    ASSERT_EQ(g.graph.As(IID_IMediaControl, &g.control), S_OK);
    ASSERT_EQ(g.graph.As(IID_IMediaEventEx, &g.events), S_OK);
}

// Takes EC_COMPLETE from the queue; false when the queue held none. Other events are dropped.
inline bool TakeComplete(IMediaEventEx* events) {
    LONG code;
    LONG_PTR p1, p2;
    bool complete = false;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        complete = complete || code == EC_COMPLETE;
        events->FreeEventParams(code, p1, p2);
    }
    return complete;
}

// Polls `done` (pumping with `each` between tries) until it holds or a renderer waits for a
// time ahead of the clock; bounded in real time. Answers whether `done` held.
inline bool PollUntilDoneOrWaiting(const std::function<bool()>& done,
                                   const std::function<void()>& each = {}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (each) each();
        if (done()) return true;
        if (zt::clock::PendingWaits() > 0) {
            if (each) each();
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "neither done nor waiting";
    return false;
}

} // namespace zt::dshow_test
