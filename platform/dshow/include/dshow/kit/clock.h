// A reference clock over the process clock (so the manual clock of tests drives it).
//
// Thread-safe. Advises are served by one thread of the clock, started with the first advise and
// joined when the clock goes; it sets the advise's event when its time comes.
#pragma once

#include "dshow/interfaces.h"
#include "dshow/kit/unknown.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

class CSystemClock final : public CUnknown, public IReferenceClock {
public:
    CSystemClock(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CSystemClock() override;
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // 100-ns units of the process clock; never goes back.
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    // E_INVALIDARG for a null event or a time that is not positive.
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                DWORD_PTR* pdwAdviseCookie) override;
    // S_FALSE for an unknown cookie.
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

private:
    struct Advise {
        REFERENCE_TIME due;
        REFERENCE_TIME period; // 0 for a one-off
        HANDLE event;          // not owned: the caller keeps it until Unadvise or the advise fired
    };
    HRESULT AddAdvise(const Advise& advise, DWORD_PTR* cookie);
    void Serve();

    std::mutex m_lock;              // guards the fields below
    std::condition_variable m_wake; // an advise was added or removed, or the clock is closing
    std::map<DWORD_PTR, Advise> m_advises;
    DWORD_PTR m_nextCookie = 1;
    bool m_closing = false;
    std::thread m_thread; // started with the first advise; joined by the destructor
};
