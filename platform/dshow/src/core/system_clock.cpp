// CSystemClock: the reference clock over the process clock.
#include "dshow/kit/clock.h"
#include "win/clock.h"
#include "win/thread.h"

#include <vector>

// Serves the time in 100 ns units and signals handles when requested times arrive. Advises sit in
// a map keyed by cookie, guarded by m_lock together with the closing flag. The first advise starts
// a single thread, which signals what is due and sleeps until the earliest time left. Adding or
// removing an advise wakes it, and the destructor sets the flag and joins it.
CSystemClock::CSystemClock(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(pName, pUnk, phr) {}

CSystemClock::~CSystemClock() {
    {
        std::lock_guard guard(m_lock);
        m_closing = true;
        m_wake.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
}

CUnknown* WINAPI CSystemClock::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new CSystemClock(L"System clock", pUnk, phr);
}

HRESULT STDMETHODCALLTYPE CSystemClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CSystemClock::GetTime(REFERENCE_TIME* pTime) {
    if (!pTime) return E_POINTER;
    *pTime = static_cast<REFERENCE_TIME>(zt::clock::NowNs() / 100);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSystemClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                                   HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) {
    if (!pdwAdviseCookie) return E_POINTER;
    *pdwAdviseCookie = 0;
    // The base may be negative as long as the sum is positive: -5 with a stream time of 10 gives 5
    // and passes, while 0 with 0 is refused.
    if (!hEvent || baseTime + streamTime <= 0 || streamTime < 0) return E_INVALIDARG;
    return AddAdvise(Advise{baseTime + streamTime, 0, hEvent}, pdwAdviseCookie);
}

HRESULT STDMETHODCALLTYPE CSystemClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                                       HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) {
    if (!pdwAdviseCookie) return E_POINTER;
    *pdwAdviseCookie = 0;
    if (!hSemaphore || startTime <= 0 || periodTime <= 0) return E_INVALIDARG;
    return AddAdvise(Advise{startTime, periodTime, hSemaphore}, pdwAdviseCookie);
}

HRESULT CSystemClock::AddAdvise(const Advise& advise, DWORD_PTR* cookie) {
    std::lock_guard guard(m_lock);
    if (!m_thread.joinable()) {
        zt::win::StopSignalsBlocked blocked;
        // The new thread blocks on m_lock until this method returns, so its first pass already
        // finds the advise below.
        m_thread = std::thread([this] { Serve(); });
    }
    *cookie = m_nextCookie++;
    m_advises.emplace(*cookie, advise);
    m_wake.notify_all();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSystemClock::Unadvise(DWORD_PTR dwAdviseCookie) {
    std::lock_guard guard(m_lock);
    // A one-shot advise that has fired was erased by Serve, so its cookie gives S_FALSE here.
    if (m_advises.erase(dwAdviseCookie) == 0) return S_FALSE;
    m_wake.notify_all();
    return S_OK;
}

void CSystemClock::Serve() {
    std::unique_lock guard(m_lock);
    while (!m_closing) {
        // Fire what is due, then sleep until the earliest advise left or a change.
        const REFERENCE_TIME now = static_cast<REFERENCE_TIME>(zt::clock::NowNs() / 100);
        std::vector<HANDLE> due;
        REFERENCE_TIME next = MAX_TIME;
        for (auto it = m_advises.begin(); it != m_advises.end();) {
            Advise& a = it->second;
            if (a.due <= now) {
                due.push_back(a.event);
                if (a.period == 0) {
                    it = m_advises.erase(it);
                    continue;
                }
                // A periodic advise fires once per wake-up however late it is.
                a.due += ((now - a.due) / a.period + 1) * a.period;
            }
            if (a.due < next) next = a.due;
            ++it;
        }
        if (!due.empty()) {
            // Signalled without the lock, so a woken thread can call the clock at once. The list
            // may change meanwhile, hence the fresh pass instead of a sleep on the old value of
            // next.
            guard.unlock();
            for (HANDLE event : due)
                SetEvent(event);
            guard.lock();
            continue;
        }
        const size_t count = m_advises.size();
        const DWORD_PTR cookie = m_nextCookie;
        const std::uint64_t deadline =
            next == MAX_TIME ? zt::clock::kNever : static_cast<std::uint64_t>(next) * 100;
        // Any change of the advise list wakes the wait so that the next deadline is taken anew.
        zt::clock::WaitUntil(guard, m_wake, deadline, [&] {
            // The size alone would miss one advise removed and another added, which leaves the
            // count at 2, say; the cookie counter has moved on by then.
            return m_closing || m_advises.size() != count || m_nextCookie != cookie;
        });
    }
}
