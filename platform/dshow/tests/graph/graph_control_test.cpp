// Running graphs on their streaming threads: states and their intermediate answers, the events
// of a run through GetEvent and as posted window messages, errors and injected events, and the
// graph's clock and stream time.
#include "graph_test_filters.h"

#include "testing/clock.h"

#include <user/winuser.h>

#include <algorithm>
#include <climits>
#include <future>

namespace graph_test {
namespace {

// Builds small filter graphs from scripted sources, optional inverters and recording renderers,
// runs them, and checks what the graph answers and queues. The fixture makes a new graph for a
// test, Build wires one chain per script, and DrainEvents empties the graph's queue into plain
// values to be counted. Where frames are compared, the graph is stopped first, so the streaming
// thread is gone before its recording is read. Tests about time put a ManualClock in place before
// the wait or run they measure; the others run in real time with ten-second limits.
constexpr UINT kGraphMessage = WM_USER + 1;

// One queue entry as GetEvent gave it. DrainEvents has already freed the parameters, so treat them
// as numbers and don't follow them as pointers.
struct Event {
    LONG code;
    LONG_PTR param1, param2;
};

// Members are destroyed in reverse order, so the test's references to renderers, inverters and
// source go before its references to the graph.
class GraphRun : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so tests can use the three
        // interfaces unchecked.
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph.PutVoid()),
                  S_OK);
        ASSERT_EQ(graph.As(IID_IMediaControl, &control), S_OK);
        ASSERT_EQ(graph.As(IID_IMediaEventEx, &events), S_OK);
    }

    // source pin n -> [inverter] -> renderer n, for each script.
    void Build(std::vector<StreamScript> scripts, bool inverter = true) {
        // Attach takes over the reference that Create returns; an ordinary assignment would add a
        // second one and leak the filter.
        source.Attach(FrameSource::Create(scripts));
        ASSERT_EQ(graph->AddFilter(source.Get(), L"Source"), S_OK);
        for (size_t i = 0; i < scripts.size(); ++i) {
            renderers.emplace_back();
            renderers.back().Attach(RecordingRenderer::Create(CMediaType(&MEDIATYPE_Video)));
            // Accepts success codes other than S_OK, because with two scripts the second renderer
            // is added under a name already taken.
            ASSERT_TRUE(SUCCEEDED(graph->AddFilter(renderers.back().Get(), L"Renderer")));
            IPin* out = source->Pin(static_cast<int>(i));
            if (inverter) {
                inverters.emplace_back();
                inverters.back().Attach(Inverter::Create());
                graph->AddFilter(inverters.back().Get(), L"Inverter");
                ASSERT_EQ(graph->Connect(out, inverters.back()->In()), S_OK);
                // From here the chain ends at the inverter's output, so the last Connect serves
                // both layouts.
                out = inverters.back()->Out();
            }
            ASSERT_EQ(graph->Connect(out, renderers.back()->In()), S_OK);
        }
    }

    std::vector<Event> DrainEvents() {
        std::vector<Event> drained;
        Event e{};
        // A timeout of 0 polls: the loop ends as soon as the queue is empty instead of waiting for
        // a running graph.
        while (events->GetEvent(&e.code, &e.param1, &e.param2, 0) == S_OK) {
            drained.push_back(e);
            // Gives back whatever the parameters hold, such as the filter reference that comes
            // with EC_DEVICE_LOST.
            events->FreeEventParams(e.code, e.param1, e.param2);
        }
        return drained;
    }
    static int Count(const std::vector<Event>& list, LONG code) {
        return static_cast<int>(
            std::count_if(list.begin(), list.end(), [&](const Event& e) { return e.code == code; }));
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
    ComPtr<FrameSource> source;
    std::vector<ComPtr<Inverter>> inverters;
    std::vector<ComPtr<RecordingRenderer>> renderers;
};

// A window of the test thread that only receives posted messages.
class EventWindow {
public:
    EventWindow() {
        // A class name can be registered once per process, so the static keeps the first result
        // for later windows.
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProc;
            wc.lpszClassName = L"ZtGraphEvents";
            return RegisterClassW(&wc) != 0;
        }();
        EXPECT_TRUE(registered);
        // HWND_MESSAGE makes a message-only window: it is not shown and gets no broadcasts.
        window =
            CreateWindowExW(0, L"ZtGraphEvents", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    ~EventWindow() { DestroyWindow(window); }
    std::vector<LPARAM> Posted(UINT message) {
        std::vector<LPARAM> seen;
        MSG msg{};
        // The filter takes this one message and removes it without dispatching, so a second call
        // returns just what was posted since. It must run on the thread that created the window.
        while (PeekMessage(&msg, window, message, message, PM_REMOVE))
            seen.push_back(msg.lParam);
        return seen;
    }
    HWND window = nullptr;
};

TEST_F(GraphRun, AFiniteSourceCompletesOnceThroughGetEventAndTheNotifyWindow) {
    Build({{.frames = 5}});
    EventWindow window;
    ASSERT_TRUE(window.window);
    ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window.window), kGraphMessage, 77), S_OK);

    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(10'000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_FALSE(source->streams[0]->ThreadExists()); // Stop joined the streaming thread

    EXPECT_EQ(renderers[0]->Frames(), (std::vector<int>{0, 1, 2, 3, 4}));
    // WaitForCompletion left EC_COMPLETE in the queue, so it is still here to be drained.
    const auto drained = DrainEvents();
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(drained[0].code, EC_COMPLETE);
    EXPECT_EQ(drained[0].param1, S_OK);
    // Every event was posted once, with the instance data as lParam.
    EXPECT_EQ(window.Posted(kGraphMessage), (std::vector<LPARAM>{77}));
    // A null window ends the posting, so the second run sends nothing to a window about to be
    // destroyed.
    EXPECT_EQ(events->SetNotifyWindow(0, 0, 0), S_OK);

    // A second run starts over and completes again.
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_EQ(events->WaitForCompletion(10'000, &code), S_OK);
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(Count(DrainEvents(), EC_COMPLETE), 1);
    // The renderer keeps its recording across runs: 5 frames from the first and 5 from the second.
    EXPECT_EQ(renderers[0]->Frames().size(), 10u);
}

TEST_F(GraphRun, CompletionWaitsForEverySink) {
    Build({{.frames = 2}, {.frames = INT_MAX, .name = L"Endless"}}, false);
    ASSERT_EQ(control->Run(), S_OK);
    // Makes sure one sink has finished before the checks below; without this wait they could pass
    // merely because neither stream had ended.
    ASSERT_TRUE(renderers[0]->WaitForEndOfStream());
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(0, &code), E_ABORT);
    EXPECT_EQ(Count(DrainEvents(), EC_COMPLETE), 0);
    ASSERT_EQ(control->Stop(), S_OK);
    // Stop has to end this thread in the middle of its script, since INT_MAX frames would not run
    // out.
    EXPECT_FALSE(source->streams[1]->ThreadExists());
}

TEST_F(GraphRun, StatesAndTheEventsOfAnExplicitPause) {
    Build({{.frames = 3}});
    // Starts at a value that is no state, so a GetState that leaves it unwritten is noticed.
    OAFilterState state = -1;
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    ASSERT_EQ(control->Pause(), S_OK);
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(control->GetState(INFINITE, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(10'000, &code), S_OK);
    ASSERT_EQ(control->StopWhenReady(), S_OK); // pauses, then stops: no EC_PAUSED
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    const auto drained = DrainEvents();
    EXPECT_EQ(Count(drained, EC_PAUSED), 1);
    EXPECT_EQ(Count(drained, EC_COMPLETE), 1);
    // The total rules out further events: one EC_PAUSED from the explicit Pause and one
    // EC_COMPLETE, with nothing added by Run or StopWhenReady.
    EXPECT_EQ(drained.size(), 2u);
    // The queue was drained above, so the answer comes from a completion the graph remembers apart
    // from its events.
    EXPECT_EQ(events->WaitForCompletion(0, &code), S_OK); // a finished run still answers
}

TEST_F(GraphRun, AFilterStillChangingStateMakesTheGraphAnswerIntermediate) {
    Build({{.frames = 1}});
    renderers[0]->holdTransition = true;

    EXPECT_EQ(control->Pause(), S_FALSE);
    OAFilterState state = -1;
    EXPECT_EQ(control->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    // While the change is under way, the state reported is the one being moved to.
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(Count(DrainEvents(), EC_PAUSED), 0); // not paused yet
    renderers[0]->holdTransition = false;
    // With the renderer released, this call finds the transition done, and EC_PAUSED is in the
    // queue by the time it returns.
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(Count(DrainEvents(), EC_PAUSED), 1);

    renderers[0]->holdTransition = true;
    EXPECT_EQ(control->Run(), S_FALSE);
    EXPECT_EQ(control->Run(), S_FALSE); // asked again while it is still under way
    renderers[0]->holdTransition = false;
    EXPECT_EQ(control->Run(), S_OK);

    // StopWhenReady waits for the pause; GetState finishes it once the filters are ready.
    renderers[0]->holdTransition = true;
    // S_OK here means the request was taken, not that the graph has stopped; the next GetState
    // still answers intermediate.
    EXPECT_EQ(control->StopWhenReady(), S_OK);
    EXPECT_EQ(control->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    renderers[0]->holdTransition = false;
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    // Abort ends a StopWhenReady that is still waiting.
    ASSERT_EQ(control->Run(), S_OK);
    renderers[0]->holdTransition = true;
    EXPECT_EQ(control->StopWhenReady(), S_OK);
    EXPECT_EQ(graph->Abort(), S_OK);
    renderers[0]->holdTransition = false;
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_FALSE(source->streams[0]->ThreadExists());
}

TEST_F(GraphRun, AFillBufferErrorRaisesErrorAbort) {
    // Frames 0 and 1 are delivered, then filling number 2 fails with E_OUTOFMEMORY, which should
    // arrive as the event's first parameter.
    Build({{.frames = 10, .failAt = 2, .failure = E_OUTOFMEMORY}});
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    // An error abort ends this wait just as a completion does.
    ASSERT_EQ(events->WaitForCompletion(10'000, &code), S_OK);
    ASSERT_EQ(control->Stop(), S_OK);
    const auto drained = DrainEvents();
    // Must be fatal: the find_if below is dereferenced without comparing it to end().
    ASSERT_EQ(Count(drained, EC_ERRORABORT), 1);
    const auto abort =
        *std::find_if(drained.begin(), drained.end(), [](const Event& e) { return e.code == EC_ERRORABORT; });
    EXPECT_EQ(abort.param1, E_OUTOFMEMORY);
    EXPECT_EQ(renderers[0]->Frames(), (std::vector<int>{0, 1}));
}

TEST_F(GraphRun, InjectedDeviceLostHoldsTheFilterUntilItsParametersAreFreed) {
    Build({{.frames = 1}});
    ComPtr<IMediaEventSink> sink;
    ASSERT_EQ(graph.As(IID_IMediaEventSink, &sink), S_OK);
    IUnknown* lost = static_cast<IBaseFilter*>(source.Get());
    // AddRef returns the new count, so subtracting 1 gives the count before it. Taken after Build,
    // the baseline includes the graph's own references.
    const ULONG before = lost->AddRef() - 1;
    lost->Release();

    ASSERT_EQ(sink->Notify(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(lost), 0), S_OK);
    // The queued event holds one extra reference, which keeps the filter alive until
    // FreeEventParams.
    EXPECT_EQ(lost->AddRef() - 1, before + 1);
    lost->Release();
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_DEVICE_LOST);
    EXPECT_EQ(p1, reinterpret_cast<LONG_PTR>(lost));
    EXPECT_EQ(p2, 0);
    EXPECT_EQ(events->FreeEventParams(code, p1, p2), S_OK);
    EXPECT_EQ(lost->AddRef() - 1, before);
    lost->Release();
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);

    // One left in the queue is let go with the graph.
    ASSERT_EQ(sink->Notify(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(lost), 0), S_OK);
    // Each of these pointers keeps the graph alive, so it is destroyed, and its queue with it,
    // when the last one is reset.
    control.Reset();
    events.Reset();
    sink.Reset();
    graph.Reset();
    EXPECT_EQ(lost->AddRef() - 1, 1u); // only the test's reference is left
    lost->Release();
}

TEST_F(GraphRun, StreamTimeFollowsTheClockAndStandsStillWhilePaused) {
    // Has to exist before Run, so that the run's start time is taken from this clock.
    zt::testing::ManualClock clock;
    ASSERT_EQ(control->Run(), S_OK); // an empty graph still keeps time
    ComPtr<IReferenceClock> reference;
    ComPtr<IMediaFilter> filter;
    ASSERT_EQ(graph.As(IID_IMediaFilter, &filter), S_OK);
    ASSERT_EQ(filter->GetSyncSource(reference.Put()), S_OK);
    ASSERT_TRUE(reference);

    ComPtr<IMediaPosition> position;
    ASSERT_EQ(graph.As(IID_IMediaPosition, &position), S_OK);
    REFTIME at = -1;
    clock.Advance(1500);
    EXPECT_EQ(position->get_CurrentPosition(&at), S_OK);
    // 1500 ms on the clock read as 1.5 seconds of stream time.
    EXPECT_DOUBLE_EQ(at, 1.5);
    ASSERT_EQ(control->Pause(), S_OK);
    clock.Advance(4000);
    position->get_CurrentPosition(&at);
    EXPECT_DOUBLE_EQ(at, 1.5);
    ASSERT_EQ(control->Run(), S_OK);
    clock.Advance(500);
    position->get_CurrentPosition(&at);
    // The 4000 ms spent paused are left out: 1.5 + 0.5 = 2.0.
    EXPECT_DOUBLE_EQ(at, 2.0);

    // Nothing in the graph can seek: the graph says so rather than pretend.
    EXPECT_EQ(position->put_CurrentPosition(0.0), E_NOTIMPL);
    EXPECT_EQ(position->get_Duration(&at), E_NOTIMPL);
    EXPECT_EQ(position->put_PrerollTime(5.0), S_OK);
    position->get_PrerollTime(&at);
    EXPECT_DOUBLE_EQ(at, 5.0);
    ASSERT_EQ(control->Stop(), S_OK);
}

TEST_F(GraphRun, AFiltersClockIsPreferredAndLeavesWithTheFilter) {
    Build({{.frames = 1}});
    ComPtr<ClockFilter> clockFilter;
    clockFilter.Attach(ClockFilter::Create());
    ASSERT_EQ(graph->AddFilter(clockFilter.Get(), L"Clock"), S_OK);
    ComPtr<IMediaFilter> filter;
    ASSERT_EQ(graph.As(IID_IMediaFilter, &filter), S_OK);

    ASSERT_EQ(control->Run(), S_OK);
    ComPtr<IReferenceClock> chosen, renderers0;
    ASSERT_EQ(filter->GetSyncSource(chosen.Put()), S_OK);
    // The cast picks the filter's IReferenceClock base, so both sides point to the same interface
    // of the object.
    EXPECT_EQ(chosen.Get(), static_cast<IReferenceClock*>(clockFilter.Get()));
    renderers[0]->GetSyncSource(renderers0.Put());
    // The graph passes its chosen clock on to its filters, so the renderer must hold the same one.
    EXPECT_EQ(renderers0.Get(), chosen.Get());
    ASSERT_EQ(control->Stop(), S_OK);

    ASSERT_EQ(graph->RemoveFilter(clockFilter.Get()), S_OK);
    filter->GetSyncSource(chosen.Put());
    EXPECT_EQ(chosen.Get(), nullptr);
    renderers[0]->GetSyncSource(renderers0.Put());
    EXPECT_EQ(renderers0.Get(), nullptr);
    // The next run keeps time with the system clock.
    ASSERT_EQ(control->Run(), S_OK);
    filter->GetSyncSource(chosen.Put());
    ASSERT_TRUE(chosen);
    EXPECT_NE(chosen.Get(), static_cast<IReferenceClock*>(clockFilter.Get()));
    ASSERT_EQ(control->Stop(), S_OK);
    // Detach gives up the pointer without releasing it, so this Release drops the last reference
    // and its result can be checked. A clock reference left in the graph or the renderer would
    // make it nonzero.
    EXPECT_EQ(clockFilter.Detach()->Release(), 0u); // its clock held it no more
}

TEST_F(GraphRun, EventWaitsEndWithAnEventOrTheirTimeOnTheProcessClock) {
    ComPtr<IMediaEventSink> sink;
    ASSERT_EQ(graph.As(IID_IMediaEventSink, &sink), S_OK);
    {
        // Scoped to this block, so the later waits run on ordinary time again.
        zt::testing::ManualClock clock;
        // GetEvent blocks its caller, so it waits on another thread while this one moves the
        // clock.
        auto waiting = std::async(std::launch::async, [&] {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            return events->GetEvent(&code, &p1, &p2, 500);
        });
        // Jumps to the waiting call's deadline, so its 500 ms pass without real delay.
        ASSERT_TRUE(clock.AdvanceToNextWait());
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(waiting.get(), E_ABORT);
    }
    // An event raised on another thread ends a wait without a time limit.
    auto waiting = std::async(std::launch::async, [&] {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // -1 waits without limit.
        events->GetEvent(&code, &p1, &p2, -1);
        return code;
    });
    // It doesn't matter whether the other thread is already waiting: an event raised earlier stays
    // queued until GetEvent takes it.
    ASSERT_EQ(sink->Notify(EC_USERABORT, 0, 0), S_OK);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), EC_USERABORT);
    // Filters' events are queued in order; the handle is set while any is left.
    OAEVENT handle = 0;
    // The handle belongs to the graph, so the test must not close it.
    ASSERT_EQ(events->GetEventHandle(&handle), S_OK);
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    sink->Notify(EC_ERRORABORT, E_FAIL, 0);
    sink->Notify(EC_USERABORT, 0, 0);
    // A successful wait doesn't reset the handle; it stays set until the queue is emptied, as the
    // last check shows.
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    const auto drained = DrainEvents();
    ASSERT_EQ(drained.size(), 2u);
    EXPECT_EQ(drained[0].code, EC_ERRORABORT);
    EXPECT_EQ(drained[1].code, EC_USERABORT);
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

} // namespace
} // namespace graph_test
