// The graph's events: what filters raise through IMediaEventSink, queued for GetEvent, each one
// posted to the notify window. EC_COMPLETE from the sinks is gathered into one EC_COMPLETE once
// every sink of the run had end of stream.
#include "graph_internal.h"

#include "dshow/events.h"
#include "user/winuser.h"
#include "win/clock.h"
#include "win/thread.h"

#include <algorithm>

namespace zt::dshow {

namespace {

// EC_DEVICE_LOST carries the lost filter's IUnknown; the queue holds a reference until
// FreeEventParams.
bool HoldsInterface(LONG code) {
    return code == EC_DEVICE_LOST;
}

// These codes are the ones QueueEvent records in m_completion, and so the ones that end
// WaitForCompletion.
bool EndsRun(LONG code) {
    return code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT;
}

} // namespace

// The reference taken here belongs to the queued event and passes to whoever takes it with
// GetEvent; FreeEventParams gives it back.
void FilterGraph::HoldParams(LONG code, LONG_PTR param1, LONG_PTR) {
    if (HoldsInterface(code) && param1) reinterpret_cast<IUnknown*>(param1)->AddRef();
}

// Called as the graph leaves Stopped, so that WaitForCompletion does not answer with the code of
// the previous run.
void FilterGraph::ClearCompletion() {
    std::lock_guard guard(m_eventLock);
    m_completion = 0;
}

void FilterGraph::QueueEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    HWND window = nullptr;
    UINT message = 0;
    LONG_PTR instance = 0;
    {
        std::lock_guard guard(m_eventLock);
        // The first ending code stays: an EC_COMPLETE after an EC_ERRORABORT does not replace it
        // before ClearCompletion.
        if (EndsRun(code) && m_completion == 0) m_completion = code;
        // Left before HoldParams, so a dropped event holds no reference that nobody would release.
        if (m_notifyFlags & AM_MEDIAEVENT_NONOTIFY) return;
        HoldParams(code, param1, param2);
        m_events.push_back({code, param1, param2});
        // The handle is a leaf object of the kernel table: setting it never calls back.
        SetEvent(m_eventHandle);
        window = m_notifyWindow;
        message = m_notifyMessage;
        instance = m_notifyInstance;
    }
    m_eventCame.notify_all();
    // The message only announces an event and carries the instance data; the receiver fetches the
    // event itself with GetEvent.
    if (window) PostMessage(window, message, 0, instance);
}

// Called by filters, also from streaming threads. It must not take m_opLock: a Stop holding that
// lock may be waiting for the very thread that calls here.
HRESULT STDMETHODCALLTYPE FilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    bool defaultHandling;
    {
        // This lock is released before m_lock is taken below, since m_lock may not be acquired
        // while m_eventLock is held.
        std::lock_guard guard(m_eventLock);
        defaultHandling = !m_noDefault.count(EventCode);
    }
    if (EventCode == EC_COMPLETE && defaultHandling) {
        // Param2 names the sink that reached its end; the graph reports once for all of them.
        bool complete;
        {
            std::lock_guard guard(m_lock);
            // A late report of a run that is stopping or stopped counts for nothing.
            if ((m_transitioning ? m_target : m_state) == State_Stopped) return S_OK;
            IUnknown* sink = nullptr;
            if (EventParam2) {
                // The parameter is only compared, never called through. It is turned into the
                // stored identity because m_sinks holds identities.
                for (const auto& entry : m_filters)
                    if (entry.filter.Get() == reinterpret_cast<IBaseFilter*>(EventParam2))
                        sink = entry.identity;
            }
            if (sink) m_completed.insert(sink);
            // With sinks A and B, the report of A leaves this false, that of B makes it true, and
            // m_completeSent silences later ones. A repeated report from A changes nothing, as
            // m_completed is a set. If no sinks were found, the first report completes the run.
            complete = !m_completeSent &&
                       (m_sinks.empty() || std::all_of(m_sinks.begin(), m_sinks.end(), [&](IUnknown* s) {
                            return m_completed.count(s) > 0;
                        }));
            if (complete) m_completeSent = true;
        }
        if (complete) QueueEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }
    // With default handling cancelled, each sink's EC_COMPLETE comes this way and is queued with
    // its own parameters.
    QueueEvent(EventCode, EventParam1, EventParam2);
    return S_OK;
}

// The handle stays the graph's, which closes it in its destructor.
HRESULT STDMETHODCALLTYPE FilterGraph::GetEventHandle(OAEVENT* hEvent) {
    if (!hEvent) return E_POINTER;
    *hEvent = reinterpret_cast<OAEVENT>(m_eventHandle);
    return S_OK;
}

// Takes the oldest event, waiting up to msTimeout, or without limit if negative. On a time-out the
// outputs are 0 and the result is E_ABORT. The caller passes the values to FreeEventParams
// afterwards.
HRESULT STDMETHODCALLTYPE FilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                                LONG msTimeout) {
    if (!lEventCode || !lParam1 || !lParam2) return E_POINTER;
    *lEventCode = 0;
    *lParam1 = *lParam2 = 0;
    const std::uint64_t deadline =
        zt::clock::DeadlineAfterMs(msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout));
    std::unique_lock guard(m_eventLock);
    if (!zt::clock::WaitUntil(guard, m_eventCame, deadline, [&] { return !m_events.empty(); }))
        return E_ABORT;
    const Event e = m_events.front();
    m_events.pop_front();
    // Reset under the same lock as the SetEvent in QueueEvent, so the handle cannot end up unset
    // with an event in the queue.
    if (m_events.empty()) ResetEvent(m_eventHandle);
    *lEventCode = e.code;
    *lParam1 = e.param1;
    *lParam2 = e.param2;
    return S_OK;
}

// Reads m_completion and takes nothing from the queue, so the ending event can still be fetched
// with GetEvent.
HRESULT STDMETHODCALLTYPE FilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
    if (!pEvCode) return E_POINTER;
    *pEvCode = 0;
    {
        std::lock_guard guard(m_lock);
        // A graph that is not running can still answer if its last run recorded an ending code,
        // which stays until the next start. With none there is nothing to wait for. The locks nest
        // in the permitted order.
        if (m_state != State_Running) {
            std::lock_guard events(m_eventLock);
            if (!m_completion) return VFW_E_WRONG_STATE;
        }
    }
    const std::uint64_t deadline =
        zt::clock::DeadlineAfterMs(msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout));
    std::unique_lock guard(m_eventLock);
    if (!zt::clock::WaitUntil(guard, m_eventCame, deadline, [&] { return m_completion != 0; }))
        return E_ABORT;
    *pEvCode = m_completion;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::CancelDefaultHandling(LONG lEvCode) {
    if (lEvCode != EC_COMPLETE) return E_INVALIDARG; // the only event the graph handles itself
    std::lock_guard guard(m_eventLock);
    m_noDefault.insert(lEvCode);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::RestoreDefaultHandling(LONG lEvCode) {
    std::lock_guard guard(m_eventLock);
    // Restoring a code that was never cancelled changes nothing and still succeeds.
    m_noDefault.erase(lEvCode);
    return S_OK;
}

// To be called once per event taken from the queue, since each call drops a reference. For codes
// that carry no interface it does nothing.
HRESULT STDMETHODCALLTYPE FilterGraph::FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR) {
    if (HoldsInterface(lEvCode) && lParam1) reinterpret_cast<IUnknown*>(lParam1)->Release();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) {
    HWND window;
    size_t pending;
    {
        std::lock_guard guard(m_eventLock);
        m_notifyWindow = reinterpret_cast<HWND>(hwnd);
        m_notifyMessage = static_cast<UINT>(lMsg);
        m_notifyInstance = lInstanceData;
        window = m_notifyWindow;
        // Counted in the same locked section that sets the window: three events waiting give three
        // messages, and any event queued later finds the window and posts its own.
        pending = m_events.size();
    }
    // Events queued before the window was named are announced too.
    for (size_t i = 0; window && i < pending; ++i)
        PostMessage(window, static_cast<UINT>(lMsg), 0, lInstanceData);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::SetNotifyFlags(LONG lNoNotifyFlags) {
    // AM_MEDIAEVENT_NONOTIFY is the one flag accepted; any other bit is refused and the old flags
    // stay.
    if (lNoNotifyFlags & ~AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
    std::lock_guard guard(m_eventLock);
    m_notifyFlags = lNoNotifyFlags;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags) {
    if (!lplNoNotifyFlags) return E_POINTER;
    std::lock_guard guard(m_eventLock);
    *lplNoNotifyFlags = m_notifyFlags;
    return S_OK;
}

} // namespace zt::dshow
