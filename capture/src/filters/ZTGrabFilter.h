// The library's own in-place grab filter, for systems without the sample grabber filter. Each
// request of ISampleGrabber hands out a new view; a view's callback sees every sample the filter
// passes on, on the streaming thread.
//
// Locks: lock guards views, each view's callback and method, and mediaType. Transform holds it
// while it calls the callbacks, so that a view's SetCallback (null) returns only once no call is
// in progress; it therefore comes before a grabber's callLock.
#pragma once

#include <qedit.h>
#include <streams.h>
#include <afx/sync.h>

#include <atomic>
#include <vector>

// {1996215B-6243-4650-8E11-21FD49558511}
DEFINE_GUID(CLSID_ZTGrabFilter, 0x1996215B, 0x6243, 0x4650, 0x8E, 0x11, 0x21, 0xFD, 0x49, 0x55, 0x85, 0x11);

class CZTGrabFilter;

// One view of a grab filter. The filter keeps a reference to each view it handed out until it is
// destroyed; after that the view answers E_UNEXPECTED. A view must not be used on one thread while
// its filter is destroyed on another.
class CGrabFilterGrabber final : public ISampleGrabber {
public:
    explicit CGrabFilterGrabber(CZTGrabFilter* filter) : owner(filter) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP SetOneShot(BOOL) override { return S_OK; }
    STDMETHODIMP SetMediaType(const AM_MEDIA_TYPE* pType) override;
    // The caller frees the format block (FreeMediaType).
    STDMETHODIMP GetConnectedMediaType(AM_MEDIA_TYPE* pType) override;
    STDMETHODIMP SetBufferSamples(BOOL) override { return S_OK; }
    STDMETHODIMP GetCurrentBuffer(LONG*, LONG*) override { return E_INVALIDARG; }
    STDMETHODIMP GetCurrentSample(IMediaSample** ppSample) override;
    STDMETHODIMP SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) override;

    std::atomic<CZTGrabFilter*> owner;    // not referenced; cleared by the filter's destructor
    ISampleGrabberCB* callback = nullptr; // not owned; under the owner's lock
    LONG method = 0;                      // 0: SampleCB; under the owner's lock
    std::atomic<LONG> refCount{0};

private:
    ~CGrabFilterGrabber() = default;
};

class CZTGrabFilter : public CTransInPlaceFilter {
public:
    CZTGrabFilter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CZTGrabFilter() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // Only the major type and subtype set through a view; null is E_POINTER.
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT Transform(IMediaSample* pSample) override;

    CCriticalSection lock;
    std::vector<CGrabFilterGrabber*> views; // each referenced
    CMediaType mediaType;                   // the one type accepted
};

// The factory of the filter's class: a new filter without a reference, or null with E_OUTOFMEMORY.
CUnknown* WINAPI CreateGrabFilter(LPUNKNOWN pUnk, HRESULT* phr);
