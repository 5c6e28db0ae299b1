// Running a small graph to its end for the media fuzz targets: until every recording sink had
// the end of its stream or the graph reported an error, within a bound, so a graph that never
// finishes fails the input as a hang instead of stalling the fuzzer.
#pragma once

#include "com/ptr.h"
#include "testing/filter_harness.h"

#include <dshow/events.h>
#include <dshow/graph.h>

#include <chrono>
#include <vector>

namespace fuzzgraph {

// Seconds a graph of a few megabytes of input may take to reach its end.
inline constexpr int kGraphSeconds = 20;

// False when the graph was still running after the bound.
inline bool RunToEnd(IGraphBuilder* graph, const std::vector<zt::testing::RecordingSink*>& sinks) {
    zt::com::ComPtr<IMediaControl> control;
    zt::com::ComPtr<IMediaEvent> events;
    if (graph->QueryInterface(IID_IMediaControl, control.PutVoid()) != S_OK ||
        graph->QueryInterface(IID_IMediaEvent, events.PutVoid()) != S_OK)
        return false;
    if (FAILED(control->Run())) {
        control->Stop();
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kGraphSeconds);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        ended = true;
        for (auto* sink : sinks)
            ended = ended && sink->EndOfStreamCount() > 0;
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (!ended && events->GetEvent(&code, &p1, &p2, 20) == S_OK) {
            events->FreeEventParams(code, p1, p2);
            ended = code == EC_ERRORABORT || code == EC_USERABORT;
        }
    }
    control->Stop();
    return ended;
}

} // namespace fuzzgraph
