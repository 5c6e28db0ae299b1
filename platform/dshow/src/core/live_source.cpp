/*
 * Paces live streams by turning run time into numbered slots. The filter's Run and Pause switch
 * each stream's state under m_waitLock and signal m_wake, while WaitForSlot sleeps until a slot is
 * due or that state changes.
 */
#include "live_source.h"

#include <win/clock.h>

namespace zt::dshow {

void LiveSourceStream::StartRunning(std::uint64_t baseNs) {
    std::lock_guard guard(m_waitLock);
    m_running = true;
    m_baseNs = baseNs;
    m_nextAtRun = m_next;
    m_wake.notify_all();
}

void LiveSourceStream::PauseRunning() {
    std::lock_guard guard(m_waitLock);
    m_running = false;
    m_wake.notify_all();
}

HRESULT LiveSourceStream::Active() {
    {
        // Reset before the base class activates the stream, so a stop flag left from the last run
        // cannot end its first wait.
        std::lock_guard guard(m_waitLock);
        m_stopping = false;
        m_running = false;
        m_next = 0;
    }
    return CSourceStream::Active();
}

HRESULT LiveSourceStream::Inactive() {
    {
        std::lock_guard guard(m_waitLock);
        // Set first, so that a thread in WaitForSlot leaves before the base class shuts the stream
        // down.
        m_stopping = true;
        m_wake.notify_all();
    }
    return CSourceStream::Inactive();
}

bool LiveSourceStream::WaitForSlot(REFERENCE_TIME span, std::int64_t* number, std::int64_t* index) {
    std::unique_lock lock(m_waitLock);
    for (;;) {
        zt::clock::WaitUntil(lock, m_wake, zt::clock::kNever, [&] { return m_stopping || m_running; });
        if (m_stopping) return false;
        const std::int64_t slot = m_next - m_nextAtRun;
        // Spans are in 100 ns units, the base in nanoseconds. With a span of 400000, slot 0 is due
        // 40 ms after the base and slot 2 after 120 ms.
        const std::uint64_t due = m_baseNs + static_cast<std::uint64_t>((slot + 1) * span) * 100;
        zt::clock::WaitUntil(lock, m_wake, due, [&] { return m_stopping || !m_running; });
        if (m_stopping) return false;
        // m_next has not advanced, so no number is skipped.
        if (!m_running) continue; // paused meanwhile: wait to run again
        *index = slot;
        *number = m_next++;
        return true;
    }
}

STDMETHODIMP LiveSourceFilter::Run(REFERENCE_TIME tStart) {
    // Comes first because activating a stream clears m_running.
    const HRESULT hr = CSource::Run(tStart);
    if (FAILED(hr)) return hr;
    std::uint64_t baseNs;
    {
        CAutoLock guard(&m_cStateLock);
        baseNs = m_pClock ? static_cast<std::uint64_t>(tStart) * 100 : zt::clock::NowNs();
    }
    for (int i = 0; i < m_iPins; ++i)
        static_cast<LiveSourceStream*>(m_paStreams[i])->StartRunning(baseNs);
    return hr;
}

STDMETHODIMP LiveSourceFilter::Pause() {
    for (int i = 0; i < m_iPins; ++i)
        static_cast<LiveSourceStream*>(m_paStreams[i])->PauseRunning();
    return CSource::Pause();
}

} // namespace zt::dshow
