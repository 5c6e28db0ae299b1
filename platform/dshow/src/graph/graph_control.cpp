// The graph's life, its common state (Stop, Pause, Run) and its reference clock.
//
// Filters change state downstream first, so a sink is ready before samples reach it and stops
// before its source, whose streaming thread then ends on the refused delivery and is joined.
#include "graph_internal.h"
#include "graph_pins.h"

#include "dshow/events.h"
#include "dshow/kit/clock.h"
#include "win/clock.h"
#include "win/thread.h"

#include <algorithm>
#include <functional>
#include <map>

namespace zt::dshow {

// The new graph starts with one reference, given back after QueryInterface has taken the caller's.
// If the interface is not supported, that Release destroys the graph and *object stays null.
HRESULT FilterGraph::Create(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* graph = new FilterGraph();
    const HRESULT hr = graph->QueryInterface(riid, object);
    graph->Release();
    return hr;
}

// A manual-reset event, initially unset: it stays signalled for every waiter until GetEvent takes
// the last event and resets it.
FilterGraph::FilterGraph() : m_eventHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

FilterGraph::~FilterGraph() {
    // The filters are stopped before they are removed, so none is taken out while it streams. The
    // queue is emptied last, which also releases what events raised during the stop hold.
    StopOp();
    for (auto& filter : Filters())
        RemoveFilterOp(filter.Get());
    for (const Event& e : m_events)
        FreeEventParams(e.code, e.param1, e.param2);
    if (m_eventHandle) CloseHandle(m_eventHandle);
}

HRESULT STDMETHODCALLTYPE FilterGraph::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    void* found = nullptr;
    // These three are bases of interfaces in the class's list and not entries of their own, so
    // they are answered here, each through the derived interface that inherits it. The rest goes
    // to Object.
    if (riid == IID_IFilterGraph)
        found = static_cast<IFilterGraph*>(static_cast<IGraphBuilder*>(this));
    else if (riid == IID_IMediaEvent)
        found = static_cast<IMediaEvent*>(static_cast<IMediaEventEx*>(this));
    else if (riid == IID_IPersist)
        found = static_cast<IPersist*>(static_cast<IMediaFilter*>(this));
    if (!found) return Object::QueryInterface(riid, object);
    AddRef();
    *object = found;
    return S_OK;
}

// Orders the filters by a depth-first walk along their output pins. A source, a converter and a
// renderer connected in that order come out as renderer, converter, source, whatever order they
// were added in. Filters without connections are placed as the outer loop meets them.
std::vector<ComPtr<IBaseFilter>> FilterGraph::DownstreamFirst() {
    const auto filters = Filters();
    // Keyed by IUnknown because a filter reached through a pin may be known by another interface
    // pointer than the stored one; COM promises equal pointers only for IUnknown.
    std::map<IUnknown*, size_t> index;
    for (size_t i = 0; i < filters.size(); ++i)
        index[Identity(filters[i].Get()).Get()] = i;
    // A filter follows every filter downstream of it (depth first, post-order).
    std::vector<ComPtr<IBaseFilter>> order;
    std::vector<int> mark(filters.size(), 0); // 0 new, 1 visiting, 2 placed
    std::function<void(size_t)> visit = [&](size_t i) {
        // Returning for a filter still being visited, not just for a placed one, ends the
        // recursion when connections form a loop.
        if (mark[i]) return;
        mark[i] = 1;
        for (auto& pin : PinsOf(filters[i].Get())) {
            if (DirectionOf(pin.Get()) != PINDIR_OUTPUT) continue;
            ComPtr<IPin> peer = PeerOf(pin.Get());
            if (!peer) continue;
            auto it = index.find(Identity(FilterOf(peer.Get()).Get()).Get());
            // A peer whose filter is not in this graph is passed over.
            if (it != index.end()) visit(it->second);
        }
        mark[i] = 2;
        order.push_back(filters[i]);
    };
    for (size_t i = 0; i < filters.size(); ++i)
        visit(i);
    return order;
}

// Takes its own reference under m_lock and calls the clock after letting go, so the clock may be
// replaced meanwhile. Without a clock the time is 0. Callers must not hold m_lock, which is not
// recursive.
REFERENCE_TIME FilterGraph::ClockNow() {
    ComPtr<IReferenceClock> clock;
    {
        std::lock_guard guard(m_lock);
        clock = m_clock;
    }
    REFERENCE_TIME now = 0;
    if (clock) clock->GetTime(&now);
    return now;
}

void FilterGraph::ChooseClockOp() {
    {
        std::lock_guard guard(m_lock);
        // A clock set by SetSyncSource counts as chosen even when it is null, so a graph told to
        // run without a clock is not given one here.
        if (m_clockChosen) return;
    }
    // A filter's own clock first (sinks are asked first), else the system clock.
    ComPtr<IReferenceClock> clock;
    IUnknown* owner = nullptr;
    for (auto& filter : DownstreamFirst()) {
        if (SUCCEEDED(filter->QueryInterface(IID_IReferenceClock, clock.PutVoid())) && clock) {
            owner = Identity(filter.Get()).Get();
            break;
        }
    }
    if (!clock) {
        HRESULT hr = S_OK;
        // The system clock starts without a reference, and QueryInterface takes the first. If that
        // fails nothing owns the object, so it is deleted directly.
        auto* system = new CSystemClock(L"System clock", nullptr, &hr);
        system->NonDelegatingQueryInterface(IID_IReferenceClock, clock.PutVoid());
        if (!clock) delete system;
    }
    // SetSyncSource clears m_clockFilter, so the owner is recorded only after it. It also takes
    // m_opLock again, which works because that mutex is recursive.
    SetSyncSource(clock.Get());
    std::lock_guard guard(m_lock);
    m_clockFilter = owner;
}

HRESULT STDMETHODCALLTYPE FilterGraph::SetSyncSource(IReferenceClock* pClock) {
    std::lock_guard op(m_opLock);
    {
        std::lock_guard guard(m_lock);
        m_clock = pClock;
        m_clockFilter = nullptr;
        m_clockChosen = true;
    }
    // The filters are told after m_lock is released but still under m_opLock, so the set of
    // filters cannot change through building meanwhile.
    for (auto& filter : Filters())
        filter->SetSyncSource(pClock);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::GetSyncSource(IReferenceClock** pClock) {
    if (!pClock) return E_POINTER;
    std::lock_guard guard(m_lock);
    return m_clock.CopyTo(pClock);
}

HRESULT STDMETHODCALLTYPE FilterGraph::SetDefaultSyncSource() {
    std::lock_guard op(m_opLock);
    {
        std::lock_guard guard(m_lock);
        // Clearing the flag is what makes ChooseClockOp search again in place of keeping the
        // present clock.
        m_clockChosen = false;
    }
    ChooseClockOp();
    return S_OK;
}

// All filters share one deadline: with 500 ms, if the first takes 200, the next may use about 300.
// A time-out of 0 only polls. Just VFW_S_STATE_INTERMEDIATE counts as unsettled; any other answer,
// an error included, lets the check go on.
bool FilterGraph::FiltersSettled(const std::vector<ComPtr<IBaseFilter>>& filters, DWORD timeoutMs) {
    const std::uint64_t deadline = zt::clock::DeadlineAfterMs(timeoutMs);
    for (auto& filter : filters) {
        DWORD left = 0;
        if (deadline == zt::clock::kNever) {
            left = INFINITE;
        } else {
            const std::uint64_t now = zt::clock::NowNs();
            left = now >= deadline ? 0 : static_cast<DWORD>((deadline - now) / 1'000'000);
        }
        FILTER_STATE state;
        if (filter->GetState(left, &state) == VFW_S_STATE_INTERMEDIATE) return false;
    }
    return true;
}

// Starts the count for EC_COMPLETE afresh. The sinks are collected before m_lock is taken, since
// examining a filter calls into it.
void FilterGraph::BeginRunAccountingOp(const std::vector<ComPtr<IBaseFilter>>& filters) {
    std::set<IUnknown*> sinks;
    for (auto& filter : filters)
        if (IsSinkFilter(filter.Get())) sinks.insert(Identity(filter.Get()).Get());
    std::lock_guard guard(m_lock);
    m_sinks = std::move(sinks);
    m_completed.clear();
    m_completeSent = false;
}

// S_FALSE from a filter means its pause goes on after the call, as for a sink waiting for its
// first sample. The first failure ends the loop with some filters already paused; ChangeStateOp
// then stops the whole graph.
HRESULT FilterGraph::PauseFiltersOp(const std::vector<ComPtr<IBaseFilter>>& filters, bool* settled) {
    *settled = true;
    for (auto& filter : filters) {
        const HRESULT hr = filter->Pause();
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE) *settled = false;
    }
    return S_OK;
}

HRESULT FilterGraph::StopOp() {
    {
        std::lock_guard guard(m_lock);
        // From here Notify drops EC_COMPLETE and GetState waits, since the target is already
        // Stopped.
        m_transitioning = true;
        m_target = State_Stopped;
    }
    HRESULT result = S_OK;
    for (auto& filter : DownstreamFirst()) {
        const HRESULT hr = filter->Stop();
        // The first error is kept for the caller, but the remaining filters are stopped all the
        // same.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    // Read before the block below because ClockNow locks m_lock itself.
    const REFERENCE_TIME now = ClockNow();
    {
        std::lock_guard guard(m_lock);
        // The position is worked out while m_state and m_hasRun still have their values from
        // before the stop, so it must come before they are reset.
        m_startPos = PositionLocked(now);
        m_state = State_Stopped;
        m_transitioning = false;
        m_pendingStop = false;
        m_pendingPaused = false;
        m_hasRun = false;
    }
    m_settled.notify_all();
    return result;
}

// Takes the graph to Paused or Running. From Stopped, each filter is paused first even when the
// target is Running; from Paused to Running that step is skipped. The result is S_OK once all
// filters have settled and S_FALSE while some are still changing. With explicitPause set,
// EC_PAUSED follows when the pause has settled.
HRESULT FilterGraph::ChangeStateOp(FILTER_STATE target, bool explicitPause) {
    ChooseClockOp();
    FILTER_STATE from;
    {
        std::lock_guard guard(m_lock);
        from = m_state;
        m_transitioning = true;
        m_target = target;
        m_pendingStop = false;
    }
    const auto filters = DownstreamFirst();
    // Only a start from Stopped resets the completion count, so sinks that reached their end
    // before a pause still count after it.
    if (from == State_Stopped) {
        BeginRunAccountingOp(filters);
        ClearCompletion();
    }
    bool settled = true;
    HRESULT hr = S_OK;
    if (from == State_Stopped || target == State_Paused) {
        hr = PauseFiltersOp(filters, &settled);
        // Noted only when leaving Running. A second Pause keeps the first time, so the whole pause
        // is added to m_tStart later.
        if (SUCCEEDED(hr) && from == State_Running) {
            const REFERENCE_TIME now = ClockNow();
            std::lock_guard guard(m_lock);
            m_pausedAt = now;
        }
    }
    if (SUCCEEDED(hr) && target == State_Running) {
        // Stream time 0 is now on a first run; after a pause it moves on by the time paused.
        const REFERENCE_TIME now = ClockNow();
        REFERENCE_TIME start;
        {
            std::lock_guard guard(m_lock);
            // With a start of 1000, a pause at 1500 and a run at 1800, the start becomes 1300, so
            // stream time goes on from 500, where it was paused. A graph paused from Stopped has
            // not run yet and starts at now.
            if (m_hasRun)
                m_tStart += now - m_pausedAt;
            else
                m_tStart = now;
            m_hasRun = true;
            start = m_tStart;
        }
        for (auto& filter : filters) {
            const HRESULT ran = filter->Run(start);
            if (FAILED(ran)) {
                hr = ran;
                break;
            }
            if (ran == S_FALSE) settled = false;
        }
    }
    // StopOp also ends the transition, clears the pending flags and wakes waiters, so returning
    // here leaves nothing half changed.
    if (FAILED(hr)) {
        // A filter that cannot follow leaves the whole graph stopped.
        StopOp();
        return hr;
    }
    if (settled) settled = FiltersSettled(filters, 0);
    {
        std::lock_guard guard(m_lock);
        m_state = target;
        m_transitioning = false;
        // Set before OnSettled, which consumes it. If the filters have not settled, it waits for
        // GetState to do so.
        m_pendingPaused = explicitPause;
    }
    m_settled.notify_all();
    if (settled) OnSettled();
    return settled ? S_OK : S_FALSE;
}

// Finishes what had to wait for the filters to settle. Each flag is cleared as it is read, so it
// acts once, and m_pendingStop is consumed only in Paused. Callers hold m_opLock for StopOp but
// not m_lock, which is locked again below.
void FilterGraph::OnSettled() {
    bool paused, stop;
    {
        std::lock_guard guard(m_lock);
        paused = std::exchange(m_pendingPaused, false);
        stop = m_state == State_Paused && std::exchange(m_pendingStop, false);
    }
    if (paused) QueueEvent(EC_PAUSED, S_OK, 0);
    if (stop) StopOp();
}

HRESULT STDMETHODCALLTYPE FilterGraph::Run() {
    std::lock_guard op(m_opLock);
    bool running;
    {
        std::lock_guard guard(m_lock);
        running = m_state == State_Running && !m_transitioning;
    }
    // Asked again while filters finish their change: S_OK once they have.
    if (running) return FiltersSettled(DownstreamFirst(), 0) ? S_OK : S_FALSE;
    return ChangeStateOp(State_Running, false);
}

HRESULT STDMETHODCALLTYPE FilterGraph::Pause() {
    std::lock_guard op(m_opLock);
    return ChangeStateOp(State_Paused, true);
}

HRESULT STDMETHODCALLTYPE FilterGraph::Stop() {
    std::lock_guard op(m_opLock);
    return StopOp();
}

// Pauses the graph so that data can reach the sinks, then stops it. The pause is not an explicit
// one, so it raises no EC_PAUSED.
HRESULT STDMETHODCALLTYPE FilterGraph::StopWhenReady() {
    std::lock_guard op(m_opLock);
    {
        std::lock_guard guard(m_lock);
        if (m_state == State_Stopped && !m_transitioning) return S_OK;
    }
    HRESULT hr = ChangeStateOp(State_Paused, false);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) return StopOp();
    // Stopped by GetState once every filter has paused, or by Abort.
    std::lock_guard guard(m_lock);
    // Set only after ChangeStateOp, which clears this flag when it begins.
    m_pendingStop = true;
    return S_OK;
}

// Waits first for a change made by another thread, then for the filters themselves, with one
// deadline for both. A negative time-out waits without limit. A time-out gives
// VFW_S_STATE_INTERMEDIATE with the state being reached in *pfs.
HRESULT STDMETHODCALLTYPE FilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
    if (!pfs) return E_POINTER;
    const DWORD timeout = msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout);
    const std::uint64_t deadline = zt::clock::DeadlineAfterMs(timeout);
    FILTER_STATE state;
    {
        // A change under way on another thread is waited for until the time-out.
        std::unique_lock guard(m_lock);
        const bool done = zt::clock::WaitUntil(guard, m_settled, deadline, [&] { return !m_transitioning; });
        if (!done) {
            *pfs = m_target;
            return VFW_S_STATE_INTERMEDIATE;
        }
        state = m_state;
    }
    // Only what the first wait left over goes to the filters: of 1000 ms with 400 used, about 600
    // remain.
    DWORD left = timeout;
    if (deadline != zt::clock::kNever) {
        const std::uint64_t now = zt::clock::NowNs();
        left = now >= deadline ? 0 : static_cast<DWORD>((deadline - now) / 1'000'000);
    }
    *pfs = state;
    if (!FiltersSettled(DownstreamFirst(), left)) return VFW_S_STATE_INTERMEDIATE;
    bool pending;
    {
        std::lock_guard guard(m_lock);
        pending = m_pendingPaused || m_pendingStop;
    }
    // m_opLock is taken only when there is work to finish, and before m_lock as the lock order
    // demands. The state is read again because OnSettled may have stopped the graph.
    if (pending) {
        std::lock_guard op(m_opLock);
        OnSettled();
        std::lock_guard guard(m_lock);
        *pfs = m_state;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::RenderFile(BSTR) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE FilterGraph::AddSourceFilter(BSTR, IUnknown**) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE FilterGraph::get_FilterCollection(IUnknown**) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE FilterGraph::get_RegFilterCollection(IUnknown**) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE FilterGraph::GetClassID(CLSID* pClassID) {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_FilterGraph;
    return S_OK;
}

// The start time passed in is not used; ChangeStateOp works out m_tStart from the graph's clock.
HRESULT STDMETHODCALLTYPE FilterGraph::Run(REFERENCE_TIME) {
    return Run();
}

HRESULT STDMETHODCALLTYPE FilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
    if (!State) return E_POINTER;
    OAFilterState state = State_Stopped;
    // The LONG form takes a negative time-out as endless, so INFINITE becomes -1.
    const HRESULT hr =
        GetState(dwMilliSecsTimeout == INFINITE ? -1 : static_cast<LONG>(dwMilliSecsTimeout), &state);
    *State = static_cast<FILTER_STATE>(state);
    return hr;
}

} // namespace zt::dshow
