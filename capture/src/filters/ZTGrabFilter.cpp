/*
 * Shows samples to client callbacks as they pass through the filter in place. A client asks the
 * filter for ISampleGrabber and gets a view, through which it sets the wanted media type and a
 * callback. The type has to be set before the input connects, since CheckInputType compares
 * against it. Transform then walks the list of views for each sample. Views are reference counted
 * apart from the filter and can outlive it, so its destructor detaches them first.
 */
#include "ZTGrabFilter.h"

#include <new>

// Views

HRESULT STDMETHODCALLTYPE CGrabFilterGrabber::QueryInterface(REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CGrabFilterGrabber::AddRef() {
    return static_cast<ULONG>(++refCount);
}

ULONG STDMETHODCALLTYPE CGrabFilterGrabber::Release() {
    // The count is kept in a local because the object may be gone by the return.
    const LONG left = --refCount;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE CGrabFilterGrabber::SetMediaType(const AM_MEDIA_TYPE* pType) {
    if (!pType) return E_POINTER;
    CZTGrabFilter* filter = owner;
    if (!filter) return E_UNEXPECTED;
    CSingleLock guard(&filter->lock, TRUE);
    // The views share this one type, so the last one set holds for the filter.
    filter->mediaType = *pType;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CGrabFilterGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* pType) {
    if (!pType) return E_POINTER;
    CZTGrabFilter* filter = owner;
    if (!filter) return E_UNEXPECTED;
    CSingleLock guard(&filter->lock, TRUE);
    return CopyMediaType(pType, &filter->mediaType);
}

HRESULT STDMETHODCALLTYPE CGrabFilterGrabber::GetCurrentSample(IMediaSample** ppSample) {
    if (ppSample) *ppSample = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE CGrabFilterGrabber::SetCallback(ISampleGrabberCB* pCallback,
                                                          LONG WhichMethodToCallback) {
    CZTGrabFilter* filter = owner;
    if (!filter) return E_UNEXPECTED;
    // Waits for a Transform in progress, so a cleared callback is not called afterwards.
    CSingleLock guard(&filter->lock, TRUE);
    // No reference is taken, so the client must clear the callback before destroying its object.
    callback = pCallback;
    method = WhichMethodToCallback;
    return S_OK;
}

// Filter

CZTGrabFilter::CZTGrabFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransInPlaceFilter(L"ZTGrabFilter", pUnk, CLSID_ZTGrabFilter, phr, true) {}

CZTGrabFilter::~CZTGrabFilter() {
    std::vector<CGrabFilterGrabber*> held;
    {
        CSingleLock guard(&lock, TRUE);
        // Views are detached under the lock but released after it; a view that a client still
        // holds lives on without an owner.
        held.swap(views);
        for (CGrabFilterGrabber* view : held)
            view->owner = nullptr;
    }
    for (CGrabFilterGrabber* view : held)
        view->Release();
}

HRESULT STDMETHODCALLTYPE CZTGrabFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_ISampleGrabber) {
        *ppv = nullptr;
        auto* view = new (std::nothrow) CGrabFilterGrabber(this);
        if (!view) return E_OUTOFMEMORY;
        view->AddRef(); // the list's
        {
            CSingleLock guard(&lock, TRUE);
            views.push_back(view);
        }
        view->AddRef(); // the caller's
        *ppv = static_cast<ISampleGrabber*>(view);
        return S_OK;
    }
    return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CZTGrabFilter::CheckInputType(const CMediaType* mtIn) {
    if (!mtIn) return E_POINTER;
    CSingleLock guard(&lock, TRUE);
    // A view sets the wanted major type before the filter connects; a null subtype takes any.
    if (mtIn->majortype == mediaType.majortype && mediaType.majortype != GUID_NULL &&
        (mtIn->subtype == mediaType.subtype || mediaType.subtype == GUID_NULL))
        return S_OK;
    // Until a major type is set, it is GUID_NULL and any input is refused.
    return E_INVALIDARG;
}

HRESULT CZTGrabFilter::SetMediaType(PIN_DIRECTION, const CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    CSingleLock guard(&lock, TRUE);
    // The agreed type replaces the wanted one, so a null subtype that took any input is now
    // narrowed to the connected subtype.
    mediaType = *pmt;
    return S_OK;
}

HRESULT CZTGrabFilter::Transform(IMediaSample* pSample) {
    CSingleLock guard(&lock, TRUE);
    for (CGrabFilterGrabber* view : views) {
        // Only method 0 is served; a view set to another method gets no calls.
        if (!view->callback || view->method != 0) continue;
        REFERENCE_TIME start = 0, stopTime = 0;
        if (FAILED(pSample->GetTime(&start, &stopTime))) start = 0;
        // Sample times count 100 ns units, so 400000 becomes 0.04 seconds; a sample without a time
        // is reported at 0. The callback's result is ignored, so it cannot stop the stream.
        view->callback->SampleCB(static_cast<double>(start) / 10000000.0, pSample);
    }
    return S_OK;
}

CUnknown* WINAPI CreateGrabFilter(LPUNKNOWN pUnk, HRESULT* phr) {
    HRESULT ignored = S_OK;
    if (!phr) phr = &ignored;
    auto* filter = new (std::nothrow) CZTGrabFilter(pUnk, phr);
    if (!filter) *phr = E_OUTOFMEMORY;
    return filter;
}
