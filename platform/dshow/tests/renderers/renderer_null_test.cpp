// The Null Renderer in a graph under the manual clock: like every renderer it takes each sample
// at its time, so the stream ends when the clock reaches the last sample's end.
#include "com/activation.h"
#include "frames.h"
#include "renderer_test_util.h"
#include "testing/filter_harness.h"

#include <dshow/filters.h>
#include <streams.h>

#include <gtest/gtest.h>

namespace renderer_null_test {
namespace {

using zt::com::ComPtr;
using namespace zt::dshow_test;

TEST(NullRenderer, KeepsTheStreamsPaceAndCompletesWhenTheLastSampleHasPassed) {
    zt::testing::ManualClock clock;
    RendererGraph g;
    ASSERT_NO_FATAL_FAILURE(MakeGraph(g));
    auto& [graph, control, events] = g;
    ComPtr<zt::testing::ScriptedSource> source;
    source.Attach(zt::testing::ScriptedSource::Create(Frames(3))); // 40 ms each
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               renderer.PutVoid()),
              S_OK);
    ASSERT_EQ(graph->AddFilter(source.Get(), L"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.Get(), L"Null"), S_OK);
    ComPtr<IPin> in;
    ASSERT_EQ(renderer->FindPin(L"In", in.Put()), S_OK);
    ASSERT_EQ(graph->Connect(source->OutputPin(), in.Get()), S_OK);

    const auto start = clock.NowMs();
    ASSERT_EQ(control->Run(), S_OK);
    std::uint64_t completedAt = 0;
    for (int step = 0; step < 10; ++step) {
        if (PollUntilDoneOrWaiting([&] { return TakeComplete(events.Get()); })) {
            completedAt = clock.NowMs() - start;
            break;
        }
        ASSERT_TRUE(clock.AdvanceToNextWait());
    }
    EXPECT_EQ(completedAt, 120u);
    ASSERT_EQ(control->Stop(), S_OK);

    // Without a clock nothing is waited for: the stream ends at once.
    ComPtr<IMediaFilter> timing;
    ASSERT_EQ(graph.As(IID_IMediaFilter, &timing), S_OK);
    ASSERT_EQ(timing->SetSyncSource(nullptr), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_TRUE(PollUntilDoneOrWaiting([&] { return TakeComplete(events.Get()); }));
    EXPECT_EQ(clock.NowMs() - start, 120u);
    ASSERT_EQ(control->Stop(), S_OK);
}

} // namespace
} // namespace renderer_null_test
