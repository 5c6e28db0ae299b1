// The push-image source filter, its small interface objects and the operations owners call on it.
#include "PushImageSource.h"

#include <new>

namespace {

// Asked of a filter to reach the push source behind it; answered only by this class.
// {6C0B8E1A-5D3F-4E52-9A0B-2F7C41D9E8A3}
constexpr IID IID_PushImageSourceSelf{
    0x6C0B8E1A, 0x5D3F, 0x4E52, {0x9A, 0x0B, 0x2F, 0x7C, 0x41, 0xD9, 0xE8, 0xA3}};

// A push source held for a scope.
class SourceRef {
public:
    // PushImageSourceOf returns a counted pointer, and the destructor gives that count back. A
    // null filter or one of another class leaves source_ null, so the object tests false and
    // releases nothing.
    explicit SourceRef(IBaseFilter* filter) : source_(PushImageSourceOf(filter)) {}
    ~SourceRef() {
        if (source_) source_->Release();
    }
    // A copy would release the same reference a second time.
    SourceRef(const SourceRef&) = delete;
    SourceRef& operator=(const SourceRef&) = delete;
    CPushImageSource* operator->() const { return source_; }
    explicit operator bool() const { return source_ != nullptr; }

private:
    CPushImageSource* source_;
};

} // namespace

// Pin base

CPushImagePinBase::CPushImagePinBase(LPCWSTR objectName, HRESULT* phr, CPushImageSource* source,
                                     LPCWSTR pinName)
    : CSourceStream(objectName, phr, source, pinName) {}

// Times are worked out from the index instead of being added up, so a repeated index gets the same
// times again. With sampleIndex 3 and frameDuration 400000 the sample runs from 1,200,000 to
// 1,600,000. The 1LL makes the addition 64-bit, as the index itself is a LONG.
void CPushImagePinBase::TimeNextSampleLocked(IMediaSample* sample) {
    sampleStart = sampleIndex * frameDuration;
    sampleStop = (sampleIndex + 1LL) * frameDuration;
    lastStop = sampleStop;
    REFERENCE_TIME start = sampleStart, stop = sampleStop;
    sample->SetTime(&start, &stop);
    sample->SetMediaTime(&start, &stop);
}

// The times must be set first, because the callback receives them, converted from 100-ns units to
// seconds: 400,000 becomes 0.04. pullCallback is called untested, so the caller has to find it
// non-null under the same hold of pinLock.
HRESULT CPushImagePinBase::DeliverPulledLocked(IMediaSample* sample, BYTE* data, LONG size) {
    TimeNextSampleLocked(sample);
    return CountDeliveryLocked(
        sample, pullCallback(pullUser, sampleStart / 10000000.0, sampleStop / 10000000.0, data, size));
}

// The streaming loop of CSourceStream takes S_FALSE as the end of the stream, so answer 2 leaves
// before the sync point and index are touched. An answer other than 0 or 2 still delivers the
// sample, but as no sync point and without an advance.
HRESULT CPushImagePinBase::CountDeliveryLocked(IMediaSample* sample, int answer) {
    // Both counters take the index from before the advance, so no posted item counts as waiting
    // after a pulled sample.
    posted = delivered = sampleIndex;
    if (answer == 2) return S_FALSE;
    sample->SetSyncPoint(answer == 0);
    if (answer == 0) ++sampleIndex;
    return S_OK;
}

void CPushImagePinBase::SetPullCallback(PullCallback callback, void* user) {
    // The callback runs with pinLock held, so once this returns the old pair is no longer in use
    // and its user data may go.
    CAutoLock guard(&pinLock);
    pullCallback = callback;
    pullUser = user;
}

HRESULT CPushImagePinBase::SetBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties,
                                         LONG bytes) {
    if (properties->cBuffers == 0) properties->cBuffers = 2;
    properties->cbBuffer = bytes;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(properties, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant smaller buffers than asked for, so the size it
    // reports decides.
    return actual.cbBuffer < properties->cbBuffer ? E_FAIL : S_OK;
}

// Push-source time

CPushImagePinTime::CPushImagePinTime(CPushImagePinBase* p) : pin(p) {
    pin->AddRef();
}

CPushImagePinTime::~CPushImagePinTime() {
    pin->Release();
}

HRESULT STDMETHODCALLTYPE CPushImagePinTime::QueryInterface(REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CPushImagePinTime::AddRef() {
    return static_cast<ULONG>(++refCount);
}

ULONG STDMETHODCALLTYPE CPushImagePinTime::Release() {
    // The count is kept in a local because the object, refCount included, is gone after the
    // delete.
    const LONG left = --refCount;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

// Reports the stop time that TimeNextSampleLocked last stored: 1,600,000 after sample 3 at 400000
// per frame.
HRESULT STDMETHODCALLTYPE CPushImagePinTime::GetLatency(REFERENCE_TIME* prtLatency) {
    if (!prtLatency) return E_POINTER;
    CAutoLock guard(&pin->pinLock);
    *prtLatency = pin->lastStop;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPushImagePinTime::GetPushSourceFlags(ULONG* pFlags) {
    if (!pFlags) return E_POINTER;
    *pFlags = AM_PUSHSOURCECAPS_PRIVATE_CLOCK;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPushImagePinTime::SetPushSourceFlags(ULONG) {
    // The literal is unsigned and HRESULT is signed, hence the cast; its top bit is set, so
    // FAILED() holds for callers.
    return static_cast<HRESULT>(0x80040403);
}

HRESULT STDMETHODCALLTYPE CPushImagePinTime::SetStreamOffset(REFERENCE_TIME rtOffset) {
    CAutoLock guard(&pin->pinLock);
    pin->streamOffset = rtOffset;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPushImagePinTime::GetStreamOffset(REFERENCE_TIME* prtOffset) {
    if (!prtOffset) return E_POINTER;
    CAutoLock guard(&pin->pinLock);
    *prtOffset = pin->streamOffset;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPushImagePinTime::GetMaxStreamOffset(REFERENCE_TIME* prtMaxOffset) {
    if (!prtMaxOffset) return E_POINTER;
    CAutoLock guard(&pin->pinLock);
    *prtMaxOffset = pin->maxStreamOffset;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPushImagePinTime::SetMaxStreamOffset(REFERENCE_TIME rtMaxOffset) {
    CAutoLock guard(&pin->pinLock);
    pin->maxStreamOffset = rtMaxOffset;
    return S_OK;
}

// Filter flags

HRESULT STDMETHODCALLTYPE CPushImageSourceMiscFlags::QueryInterface(REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CPushImageSourceMiscFlags::AddRef() {
    return static_cast<ULONG>(++refCount);
}

ULONG STDMETHODCALLTYPE CPushImageSourceMiscFlags::Release() {
    const LONG left = --refCount;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

// Source

CPushImageSource::CPushImageSource(LPUNKNOWN pUnk, HRESULT* phr)
    : CSource(L"PushImage Source Filter", pUnk, CLSID_PushImageSource) {
    // Both pin constructors and the check below write through phr, so a null one is pointed at a
    // local.
    HRESULT ignored = S_OK;
    if (!phr) phr = &ignored;
    // The pins add themselves to CSource, which deletes them.
    videoPin = new (std::nothrow) CPushImagePinVideo(phr, this);
    // The audio pin must stay second: CSource lists its pins in the order they were made, and
    // FirstOutputPin in the window's graph code takes the first.
    audioPin = new (std::nothrow) CPushImagePinAudio(phr, this);
    if (!videoPin || !audioPin) *phr = E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CPushImageSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IAMFilterMiscFlags) {
        *ppv = nullptr;
        auto* flags = new (std::nothrow) CPushImageSourceMiscFlags;
        if (!flags) return E_FAIL;
        // The object starts with a count of 0; this is the caller's reference, and its Release
        // deletes the object.
        flags->AddRef();
        *ppv = static_cast<IAMFilterMiscFlags*>(flags);
        return S_OK;
    }
    if (riid == IID_PushImageSourceSelf) {
        // What goes out is the class pointer itself, not an interface. PushImageSourceOf casts the
        // void pointer back to exactly this type, so both places must change together.
        AddRef();
        *ppv = this;
        return S_OK;
    }
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

bool CPushImageSource::PostSound(const WAVEFORMATEX* format, const BYTE* bytes, DWORD size, double time) {
    return audioPin && audioPin->PostSound(format, bytes, size, time);
}

CUnknown* WINAPI CreatePushImageSource(LPUNKNOWN pUnk, HRESULT* phr) {
    // Makes this module's MFC state current until the function returns, as the caller may be
    // running under another module's state.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    HRESULT ignored = S_OK;
    if (!phr) phr = &ignored;
    auto* source = new (std::nothrow) CPushImageSource(pUnk, phr);
    if (!source) {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    // Only the presence of both pins decides the final result. When one is lacking the source is
    // still returned, along with the error, so the caller has to dispose of it.
    if (!source->videoPin || !source->audioPin)
        *phr = E_OUTOFMEMORY;
    else
        *phr = S_OK;
    return source;
}

IBaseFilter* NewPushImageSourceFilter() {
    IBaseFilter* filter = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_PushImageSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&filter))) &&
        filter)
        return filter;
    HRESULT hr = S_OK;
    CUnknown* object = CreatePushImageSource(nullptr, &hr);
    if (!object) return nullptr;
    // The factory returns a count of 0. This raises it to 1 and a successful query to 2, and the
    // release below leaves 1 for the caller. After a failure the same release drops it to 0 and
    // destroys the source.
    object->NonDelegatingAddRef();
    if (FAILED(hr) ||
        FAILED(object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
        filter = nullptr;
    object->NonDelegatingRelease();
    return filter;
}

CPushImageSource* PushImageSourceOf(IBaseFilter* filter) {
    if (!filter) return nullptr;
    void* self = nullptr;
    // The filter is asked, not cast, so one of another class refuses the identifier and is never
    // misread as a push source.
    if (FAILED(filter->QueryInterface(IID_PushImageSourceSelf, &self))) return nullptr;
    return static_cast<CPushImageSource*>(self);
}

// Owner operations

bool SourcePostImage(IBaseFilter* filter, const BYTE* bytes, DWORD size, double time) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Holds the source, and with it the pins it owns, until the post has returned.
    SourceRef source(filter);
    return source && source->videoPin && source->videoPin->PostImage(bytes, size, time);
}

bool SourcePostBits(IBaseFilter* filter, const BYTE* bits, int width, int height, int bitsPerPixel,
                    double time) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    SourceRef source(filter);
    return source && source->videoPin && source->videoPin->PostBits(bits, width, height, bitsPerPixel, time);
}

bool SourcePostSound(IBaseFilter* filter, const WAVEFORMATEX* format, const BYTE* bytes, DWORD size,
                     double time) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    SourceRef source(filter);
    return source && source->PostSound(format, bytes, size, time);
}

bool SetPinFrameRate(IBaseFilter* filter, float framesPerSecond) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    SourceRef source(filter);
    // A rate of 0, below it or not a number has no frame duration.
    if (!source || !source->videoPin || !(framesPerSecond > 0)) return false;
    // The cast below truncates, so adding 0.5 rounds to the nearest unit: 30 fps gives 333,333.83
    // and is stored as 333333, while 25 fps gives 400000.
    const double duration = 10000000.0 / framesPerSecond + 0.5;
    // Just under the largest LONGLONG, about 9.22e18, so the casts stay in range for tiny rates.
    if (duration >= 9.2e18) return false;
    // Declared after source so that it unlocks first: pinLock lives in the pin, which may go with
    // the source's last reference. SetImageType relies on the same order.
    CAutoLock guard(&source->videoPin->pinLock);
    source->videoPin->frameDuration = static_cast<LONGLONG>(static_cast<ULONGLONG>(duration));
    return true;
}

bool SetImageType(IBaseFilter* filter, LPCTSTR type) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    SourceRef source(filter);
    if (!source || !source->videoPin || !type) return false;
    CAutoLock guard(&source->videoPin->pinLock);
    source->videoPin->imageType = type;
    return true;
}
