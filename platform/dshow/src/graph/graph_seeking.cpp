// Positions of the graph (IMediaSeeking in media time, IMediaPosition in seconds) and
// IAMGraphStreams.
//
// The current position is the graph's own: the position at stream time 0 plus the stream time
// (times the rate), frozen while paused. Durations, stop positions and seeks are the seekable
// streams': the IMediaSeeking of each sink, or, for a sink without one, the nearest upstream pin
// or filter that has it.
//
// A new position or rate while running pauses the filters, passes the seek (the sources flush
// and restart their streams at it) and runs them again from a new stream time 0, so the new
// samples' times, which count from the position, are due from then. While paused, the next Run
// starts stream time 0 at the position.
#include "graph_internal.h"
#include "graph_pins.h"

#include <algorithm>
#include <cmath>

namespace zt::dshow {

namespace {

// REFERENCE_TIME counts units of 100 ns, ten million to a second: 2.5 s is 25,000,000.
constexpr double kUnitsPerSecond = 10'000'000.0;

ComPtr<IMediaSeeking> SeekingOf(IUnknown* object) {
    ComPtr<IMediaSeeking> seeking;
    if (object) object->QueryInterface(IID_IMediaSeeking, seeking.PutVoid());
    return seeking;
}

// The nearest IMediaSeeking at or upstream of the filter, depth first.
ComPtr<IMediaSeeking> UpstreamSeeking(IBaseFilter* filter, int depth = 0) {
    // Bounds the recursion, so a loop of connections ends in null instead of exhausting the stack.
    if (depth > 64) return nullptr;
    if (auto own = SeekingOf(filter)) return own;
    for (auto& pin : PinsOf(filter)) {
        if (DirectionOf(pin.Get()) != PINDIR_INPUT) continue;
        ComPtr<IPin> peer = PeerOf(pin.Get());
        if (!peer) continue;
        if (auto onPin = SeekingOf(peer.Get())) return onPin;
        // FilterOf may give null here; SeekingOf and PinsOf both accept that, so the call returns
        // null and the next input pin is tried.
        if (auto further = UpstreamSeeking(FilterOf(peer.Get()).Get(), depth + 1)) return further;
    }
    return nullptr;
}

} // namespace

// Builds the list afresh from the sinks in the graph. Two sinks fed through one seekable object
// would find it twice; SameObject drops the second, so that one seek does not reach the object two
// times. A sink with nothing seekable upstream adds nothing.
std::vector<ComPtr<IMediaSeeking>> FilterGraph::Seekers() {
    std::vector<ComPtr<IMediaSeeking>> seekers;
    for (auto& filter : Filters()) {
        if (!IsSinkFilter(filter.Get())) continue;
        auto seeking = UpstreamSeeking(filter.Get());
        if (!seeking) continue;
        if (std::none_of(seekers.begin(), seekers.end(),
                         [&](const auto& s) { return SameObject(s.Get(), seeking.Get()); }))
            seekers.push_back(seeking);
    }
    return seekers;
}

// Returns true only when a running graph was paused here, and the caller then owes a RunAgainOp
// with the same filter list. False with S_OK means there was nothing to pause; false with a
// failure means the pause failed and StopOp was called. m_state is not changed here, and
// m_pausedAt records when the pause took hold.
bool FilterGraph::PauseIfRunningOp(std::vector<ComPtr<IBaseFilter>>* filters, HRESULT* hr) {
    *hr = S_OK;
    {
        std::lock_guard guard(m_lock);
        if (m_state != State_Running) return false;
    }
    *filters = DownstreamFirst();
    bool settled = true;
    *hr = PauseFiltersOp(*filters, &settled);
    if (FAILED(*hr)) {
        StopOp(); // as a failed Pause leaves the graph
        return false;
    }
    const REFERENCE_TIME now = ClockNow();
    std::lock_guard guard(m_lock);
    m_pausedAt = now;
    return true;
}

// Moves m_tStart on by the length of the pause, so stream time resumes where it stopped. With
// m_tStart 100, m_pausedAt 500 and now 530, the start becomes 130, and stream time is 400 both at
// the pause and at the restart. If a filter refuses to run, StopOp is called and the filter's
// error returned.
HRESULT FilterGraph::RunAgainOp(const std::vector<ComPtr<IBaseFilter>>& filters) {
    // The graph's state stayed Running: no EC_PAUSED, and stream time skips the pause.
    const REFERENCE_TIME now = ClockNow();
    REFERENCE_TIME start;
    {
        std::lock_guard guard(m_lock);
        m_tStart += now - m_pausedAt;
        start = m_tStart;
    }
    for (auto& filter : filters) {
        const HRESULT hr = filter->Run(start);
        if (FAILED(hr)) {
            StopOp();
            return hr;
        }
    }
    return S_OK;
}

// Needs m_lock held by the caller. Stream time is scaled by the rate and added to m_startPos: 3 s
// elapsed at rate 2 from 10,000,000 gives 10,000,000 + 60,000,000 = 70,000,000, or 7 s. A stop
// position caps the result unless m_stopPos is negative, which means none is set, and the result
// never drops below 0.
REFERENCE_TIME FilterGraph::PositionLocked(REFERENCE_TIME now) {
    REFERENCE_TIME elapsed = 0;
    // Outside State_Running the argument is ignored and m_pausedAt freezes the position; while
    // m_hasRun is false, elapsed stays 0.
    if (m_hasRun) elapsed = (m_state == State_Running ? now : m_pausedAt) - m_tStart;
    REFERENCE_TIME position = m_startPos + static_cast<REFERENCE_TIME>(static_cast<double>(elapsed) * m_rate);
    if (m_stopPos >= 0) position = std::min(position, m_stopPos);
    return std::max<REFERENCE_TIME>(position, 0);
}

HRESULT STDMETHODCALLTYPE FilterGraph::GetCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    DWORD caps = 0;
    bool first = true;
    for (auto& seeker : Seekers()) {
        DWORD theirs = 0;
        if (FAILED(seeker->GetCapabilities(&theirs))) continue;
        // Capabilities are intersected, since a seek goes to all the seekers: masks 7 and 5 give
        // 5. The first answer is taken whole, as combining it with the initial 0 would lose it;
        // seekers that fail to answer are left out.
        caps = first ? theirs : (caps & theirs);
        first = false;
    }
    *pCapabilities = caps | AM_SEEKING_CanGetCurrentPos;
    return S_OK;
}

// pCapabilities is read as the question and overwritten with the part of it the graph has. S_OK
// means all of it, S_FALSE some, E_FAIL none; asking for 0 gives S_OK.
HRESULT STDMETHODCALLTYPE FilterGraph::CheckCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    DWORD have = 0;
    GetCapabilities(&have);
    const DWORD asked = *pCapabilities;
    *pCapabilities &= have;
    if (*pCapabilities == asked) return S_OK;
    return *pCapabilities ? S_FALSE : E_FAIL;
}

HRESULT STDMETHODCALLTYPE FilterGraph::IsFormatSupported(const GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::QueryPreferredFormat(GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::GetTimeFormat(GUID* pFormat) {
    return QueryPreferredFormat(pFormat);
}

HRESULT STDMETHODCALLTYPE FilterGraph::IsUsingTimeFormat(const GUID* pFormat) {
    return IsFormatSupported(pFormat);
}

HRESULT STDMETHODCALLTYPE FilterGraph::SetTimeFormat(const GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    // Nothing is stored, because media time is the one format accepted and GetTimeFormat has a
    // fixed answer.
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE FilterGraph::GetDuration(LONGLONG* pDuration) {
    if (!pDuration) return E_POINTER;
    HRESULT result = E_NOTIMPL;
    *pDuration = 0;
    for (auto& seeker : Seekers()) {
        LONGLONG duration = 0;
        if (FAILED(seeker->GetDuration(&duration))) continue;
        *pDuration = std::max(*pDuration, duration);
        result = S_OK;
    }
    return result;
}

HRESULT STDMETHODCALLTYPE FilterGraph::GetStopPosition(LONGLONG* pStop) {
    if (!pStop) return E_POINTER;
    {
        std::lock_guard guard(m_lock);
        if (m_stopPos >= 0) {
            *pStop = m_stopPos;
            return S_OK;
        }
    }
    HRESULT result = E_NOTIMPL;
    *pStop = 0;
    for (auto& seeker : Seekers()) {
        LONGLONG stop = 0;
        // A seeker that reports no stop position counts with its duration, and is skipped when it
        // gives neither.
        if (FAILED(seeker->GetStopPosition(&stop)) && FAILED(seeker->GetDuration(&stop))) continue;
        *pStop = std::max(*pStop, stop);
        result = S_OK;
    }
    return result;
}

HRESULT STDMETHODCALLTYPE FilterGraph::GetCurrentPosition(LONGLONG* pCurrent) {
    if (!pCurrent) return E_POINTER;
    const REFERENCE_TIME now = ClockNow();
    std::lock_guard guard(m_lock);
    *pCurrent = PositionLocked(now);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                                         LONGLONG Source, const GUID* pSourceFormat) {
    if (!pTarget) return E_POINTER;
    // A null format stands for the current one, here media time, so a conversion that passes the
    // check is a plain copy.
    const GUID target = pTargetFormat ? *pTargetFormat : TIME_FORMAT_MEDIA_TIME;
    const GUID source = pSourceFormat ? *pSourceFormat : TIME_FORMAT_MEDIA_TIME;
    if (target != TIME_FORMAT_MEDIA_TIME || source != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

// Handles a seek, a stop change or both as one operation under m_opLock: collect the seekers,
// pause a running graph if its position changes, work out absolute targets, pass them on, then
// restart the graph's own count and run again. m_startPos and m_stopPos change after the seekers
// were asked, so a refused seek leaves both as they were.
HRESULT STDMETHODCALLTYPE FilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                                    DWORD dwStopFlags) {
    const DWORD currentHow = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopHow = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if ((currentHow && !pCurrent) || (stopHow && !pStop)) return E_POINTER;
    std::lock_guard op(m_opLock);
    const auto seekers = Seekers();
    if (seekers.empty()) return E_NOTIMPL;

    // A new stop position alone leaves the streams running.
    std::vector<ComPtr<IBaseFilter>> paused;
    HRESULT pauseResult = S_OK;
    const bool wasRunning = currentHow && PauseIfRunningOp(&paused, &pauseResult);
    if (FAILED(pauseResult)) return pauseResult;

    const REFERENCE_TIME now = ClockNow();
    REFERENCE_TIME current, stop;
    {
        std::lock_guard guard(m_lock);
        // m_state still reads Running during the temporary pause, so PositionLocked counts up to
        // the time it is given; m_pausedAt keeps the time spent pausing out of the position.
        current = PositionLocked(wasRunning ? m_pausedAt : now);
        stop = m_stopPos;
    }
    if (currentHow == AM_SEEKING_AbsolutePositioning) current = *pCurrent;
    if (currentHow == AM_SEEKING_RelativePositioning) current += *pCurrent;
    if (stopHow == AM_SEEKING_AbsolutePositioning) stop = *pStop;
    // Relative counts from the old stop position, or from 0 when none is set; incremental counts
    // from the current position computed above. With current 20,000,000, old stop 50,000,000 and
    // *pStop 10,000,000, relative gives 60,000,000 and incremental 30,000,000.
    if (stopHow == AM_SEEKING_RelativePositioning || stopHow == AM_SEEKING_IncrementalPositioning)
        stop = (stopHow == AM_SEEKING_IncrementalPositioning ? current : std::max<REFERENCE_TIME>(stop, 0)) +
               *pStop;
    current = std::max<REFERENCE_TIME>(current, 0);

    for (auto& seeker : seekers) {
        // Each seeker gets fresh copies, because it may write through the pointers, and absolute
        // values, so that all are sent to one position whatever mode the caller used.
        LONGLONG c = current, s = stop;
        const HRESULT hr =
            seeker->SetPositions(currentHow ? &c : nullptr, currentHow ? AM_SEEKING_AbsolutePositioning : 0,
                                 stopHow ? &s : nullptr, stopHow ? AM_SEEKING_AbsolutePositioning : 0);
        // E_NOTIMPL is let pass so that a seeker lacking this does not hold back the others;
        // another failure ends the loop.
        if (FAILED(hr) && hr != E_NOTIMPL) {
            if (wasRunning) RunAgainOp(paused);
            return hr;
        }
    }
    {
        std::lock_guard guard(m_lock);
        if (stopHow) m_stopPos = stop;
        if (currentHow) {
            // The new position is where stream time starts again; the run's ends are counted anew.
            m_startPos = current;
            // Equal values make stream time 0 while the graph is paused. If it was running,
            // RunAgainOp adds the time since now: with now 1000 and a restart at 1050, the start
            // becomes 1050, so the time the seek took does not count.
            m_tStart = now;
            m_pausedAt = now;
            m_completed.clear();
            m_completeSent = false;
        }
    }
    if (currentHow) ClearCompletion();
    if (wasRunning)
        if (const HRESULT hr = RunAgainOp(paused); FAILED(hr)) return hr;
    if (dwCurrentFlags & AM_SEEKING_ReturnTime) *pCurrent = current;
    if (stopHow && (dwStopFlags & AM_SEEKING_ReturnTime)) *pStop = stop;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    if (pCurrent) GetCurrentPosition(pCurrent);
    if (pStop && FAILED(GetStopPosition(pStop))) *pStop = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    if (pEarliest) *pEarliest = 0;
    if (pLatest) return GetDuration(pLatest);
    return S_OK;
}

// Pauses and restarts like SetPositions, around a change of rate. The position has to be read
// before m_rate changes, or the time already played would be scaled by the new rate: 4 s played at
// rate 1 would jump to 8 s at rate 2.
HRESULT STDMETHODCALLTYPE FilterGraph::SetRate(double dRate) {
    // Negated so that NaN is refused along with 0 and negative rates.
    if (!(dRate > 0.0)) return E_INVALIDARG;
    std::lock_guard op(m_opLock);
    {
        std::lock_guard guard(m_lock);
        if (dRate == m_rate) return S_OK;
    }
    const auto seekers = Seekers();
    std::vector<ComPtr<IBaseFilter>> paused;
    HRESULT pauseResult = S_OK;
    const bool wasRunning = !seekers.empty() && PauseIfRunningOp(&paused, &pauseResult);
    if (FAILED(pauseResult)) return pauseResult;

    const REFERENCE_TIME now = ClockNow();
    REFERENCE_TIME position;
    bool hasRun;
    {
        std::lock_guard guard(m_lock);
        position = PositionLocked(wasRunning ? m_pausedAt : now);
        hasRun = m_hasRun;
    }
    for (auto& seeker : seekers) {
        const HRESULT hr = seeker->SetRate(dRate);
        if (FAILED(hr) && hr != E_NOTIMPL) {
            if (wasRunning) RunAgainOp(paused);
            return hr;
        }
    }
    // The sources restart at their last seek's position; once the graph has moved on from it,
    // they go on from the graph's position instead.
    if (hasRun) {
        for (auto& seeker : seekers) {
            LONGLONG at = position;
            seeker->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        }
    }
    {
        std::lock_guard guard(m_lock);
        // The position so far is kept; the new rate counts from now.
        m_startPos = position;
        // From here the position is m_startPos plus the time since now at the new rate; RunAgainOp
        // shifts m_tStart past the time the change took, as after a seek.
        m_tStart = now;
        m_pausedAt = now;
        m_rate = dRate;
        if (hasRun) {
            m_completed.clear();
            m_completeSent = false;
        }
    }
    if (hasRun) ClearCompletion();
    if (wasRunning) return RunAgainOp(paused);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::GetRate(double* pdRate) {
    if (!pdRate) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pdRate = m_rate;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::GetPreroll(LONGLONG* pllPreroll) {
    if (!pllPreroll) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pllPreroll = m_preroll;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_Duration(REFTIME* plength) {
    if (!plength) return E_POINTER;
    LONGLONG duration = 0;
    const HRESULT hr = GetDuration(&duration);
    *plength = SUCCEEDED(hr) ? duration / kUnitsPerSecond : 0.0;
    return hr;
}

HRESULT STDMETHODCALLTYPE FilterGraph::put_CurrentPosition(REFTIME llTime) {
    // Rounded, not cut, since decimal seconds are often inexact in binary and could otherwise fall
    // one unit short.
    LONGLONG position = std::llround(llTime * kUnitsPerSecond);
    return SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_CurrentPosition(REFTIME* pllTime) {
    if (!pllTime) return E_POINTER;
    LONGLONG position = 0;
    GetCurrentPosition(&position);
    *pllTime = position / kUnitsPerSecond;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_StopTime(REFTIME* pllTime) {
    if (!pllTime) return E_POINTER;
    LONGLONG stop = 0;
    const HRESULT hr = GetStopPosition(&stop);
    *pllTime = SUCCEEDED(hr) ? stop / kUnitsPerSecond : 0.0;
    return hr;
}

HRESULT STDMETHODCALLTYPE FilterGraph::put_StopTime(REFTIME llTime) {
    LONGLONG stop = std::llround(llTime * kUnitsPerSecond);
    // With no positioning mode for the current position, SetPositions does not pause a running
    // graph.
    return SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning);
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_PrerollTime(REFTIME* pllTime) {
    if (!pllTime) return E_POINTER;
    std::lock_guard guard(m_lock);
    *pllTime = m_preroll / kUnitsPerSecond;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::put_PrerollTime(REFTIME llTime) {
    if (llTime < 0) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    m_preroll = std::llround(llTime * kUnitsPerSecond);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::put_Rate(double dRate) {
    return SetRate(dRate);
}

HRESULT STDMETHODCALLTYPE FilterGraph::get_Rate(double* pdRate) {
    return GetRate(pdRate);
}

HRESULT STDMETHODCALLTYPE FilterGraph::CanSeekForward(LONG* pCanSeekForward) {
    if (!pCanSeekForward) return E_POINTER;
    DWORD caps = 0;
    // caps stays without the seeking bits when nothing in the graph is seekable, and the answer is
    // then OAFALSE.
    GetCapabilities(&caps);
    *pCanSeekForward = (caps & AM_SEEKING_CanSeekForwards) ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::CanSeekBackward(LONG* pCanSeekBackward) {
    if (!pCanSeekBackward) return E_POINTER;
    DWORD caps = 0;
    GetCapabilities(&caps);
    *pCanSeekBackward = (caps & AM_SEEKING_CanSeekBackwards) ? OATRUE : OAFALSE;
    return S_OK;
}

// Walks one path upstream and returns the first match, with a reference the caller releases.
// dwFlags selects which kinds of object are asked; within a step the order is input pin, the
// output pin feeding it, then that pin's filter. Starting at an output pin skips the input stage
// of the first step.
HRESULT STDMETHODCALLTYPE FilterGraph::FindUpstreamInterface(IPin* pPin, REFIID riid, void** ppvInterface,
                                                             DWORD dwFlags) {
    if (!pPin || !ppvInterface) return E_POINTER;
    *ppvInterface = nullptr;
    // From the pin upstream: input pins, the output pins feeding them, and their filters.
    ComPtr<IPin> pin(pPin);
    for (int depth = 0; pin && depth < 64; ++depth) {
        if (DirectionOf(pin.Get()) == PINDIR_INPUT) {
            if ((dwFlags & AM_INTF_SEARCH_INPUT_PIN) && SUCCEEDED(pin->QueryInterface(riid, ppvInterface)))
                return S_OK;
            pin = PeerOf(pin.Get());
            if (!pin) break;
        }
        if ((dwFlags & AM_INTF_SEARCH_OUTPUT_PIN) && SUCCEEDED(pin->QueryInterface(riid, ppvInterface)))
            return S_OK;
        ComPtr<IBaseFilter> filter = FilterOf(pin.Get());
        if (!filter) break;
        if ((dwFlags & AM_INTF_SEARCH_FILTER) && SUCCEEDED(filter->QueryInterface(riid, ppvInterface)))
            return S_OK;
        pin.Reset();
        // At a filter with several connected inputs the first is followed and the others are not
        // tried, unlike in UpstreamSeeking.
        for (auto& candidate : PinsOf(filter.Get()))
            if (DirectionOf(candidate.Get()) == PINDIR_INPUT && PeerOf(candidate.Get())) {
                pin = candidate;
                break;
            }
    }
    *ppvInterface = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FilterGraph::SyncUsingStreamOffset(BOOL bUseStreamOffset) {
    std::lock_guard guard(m_lock);
    m_useStreamOffset = bUseStreamOffset != FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::SetMaxGraphLatency(REFERENCE_TIME rtMaxGraphLatency) {
    if (rtMaxGraphLatency < 0) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    m_maxLatency = rtMaxGraphLatency;
    return S_OK;
}

} // namespace zt::dshow
