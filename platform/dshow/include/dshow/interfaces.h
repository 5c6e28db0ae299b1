// The interfaces of pins, filters, samples, allocators, clocks and the graph's event sink.
// Thread rules are per implementation; see the kit's headers.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "dshow/types.h"
#include "vfwmsgs.h"

// Declares the ids and abstract interfaces through which a filter graph, its filters and their
// pins work together. A graph takes filters in, reaches their pins through enumerators and
// connects an output pin to an input pin. The two pins agree on a media type through IPin and on
// an allocator through IMemInputPin. While streaming, the sending side takes a sample from the
// allocator, fills it and passes it to Receive; the sample's last Release gives the buffer back.
// The order of methods and base interfaces fixes the vtable layout, so inserting or moving one
// breaks callers already built against it.
DEFINE_GUID(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPin, 0x56A86891, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IEnumPins, 0x56A86892, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IEnumMediaTypes, 0x89C31040, 0x846B, 0x11CE, 0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
DEFINE_GUID(IID_IFilterGraph, 0x56A8689F, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IEnumFilters, 0x56A86893, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IMediaFilter, 0x56A86899, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IBaseFilter, 0x56A86895, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IReferenceClock, 0x56A86897, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IMediaSample, 0x56A8689A, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IMemAllocator, 0x56A8689C, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IMemInputPin, 0x56A8689D, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IMediaEventSink, 0x56A868A2, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IQualityControl, 0x56A868A5, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(IID_IAMLatency, 0x62EA93BA, 0xEC62, 0x11D2, 0xB7, 0x70, 0x00, 0xC0, 0x4F, 0xB6, 0xBD, 0x3D);
DEFINE_GUID(IID_IAMPushSource, 0xF185FE76, 0xE64E, 0x11D2, 0xB7, 0x6E, 0x00, 0xC0, 0x4F, 0xB6, 0xBD, 0x3D);
DEFINE_GUID(IID_IAMFilterMiscFlags, 0x2DD74950, 0xA890, 0x11D1, 0xAB, 0xE8, 0x00, 0xA0, 0xC9, 0x05, 0xF3,
            0x75);

// Declared early because the interfaces point at one another: IEnumPins::Next hands out IPin
// pointers before IPin is defined.
struct IPin;
struct IBaseFilter;
struct IEnumMediaTypes;
struct IMemAllocator;
struct IReferenceClock;

// Handles a clock signals when an advise is due (events of win/thread.h).
using HEVENT = HANDLE;
using HSEMAPHORE = HANDLE;

// Base of IMediaFilter, so it shifts the vtable of filters: after the three IUnknown slots,
// GetClassID is slot 3 counted from 0, the six IMediaFilter methods take 4 to 9, and
// IBaseFilter::EnumPins is slot 10.
struct IPersist : IUnknown {
    STDMETHOD(GetClassID)(CLSID* pClassID) PURE;

protected:
    // Protected and non-virtual, so delete through an interface pointer does not compile; lifetime
    // ends through Release. The other interfaces here do the same.
    ~IPersist() = default;
};

struct IEnumPins : IUnknown {
    // Asking for 4 pins with 3 left stores 3 and returns S_FALSE, which still passes SUCCEEDED, so
    // loops must compare with S_OK. The caller releases the pins it receives.
    STDMETHOD(Next)(ULONG cPins, IPin** ppPins, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cPins) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumPins** ppEnum) PURE;

protected:
    ~IEnumPins() = default;
};

struct IEnumMediaTypes : IUnknown {
    // Each type is a CoTaskMemAlloc'd record the caller frees with DeleteMediaType.
    STDMETHOD(Next)(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cMediaTypes) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumMediaTypes** ppEnum) PURE;

protected:
    ~IEnumMediaTypes() = default;
};

struct IPin : IUnknown {
    // Called on the output pin, which offers a type to pReceivePin through ReceiveConnection. pmt
    // may be null or partly specified to leave the choice of type to the pins.
    STDMETHOD(Connect)(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(ReceiveConnection)(IPin* pConnector, const AM_MEDIA_TYPE* pmt) PURE;
    // Breaks this pin's end only; the peer needs its own call, or it goes on believing it is
    // connected.
    STDMETHOD(Disconnect)() PURE;
    STDMETHOD(ConnectedTo)(IPin** pPin) PURE;
    // Fills the caller's record with a copy, whose format block the caller must free.
    STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* pmt) PURE;
    // The filter pointer in PIN_INFO carries a reference that the caller must release.
    STDMETHOD(QueryPinInfo)(PIN_INFO* pInfo) PURE;
    STDMETHOD(QueryDirection)(PIN_DIRECTION* pPinDir) PURE;
    STDMETHOD(QueryId)(LPWSTR* Id) PURE;
    // A refusal is S_FALSE, a success code, so test for S_OK rather than with SUCCEEDED.
    STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(EnumMediaTypes)(IEnumMediaTypes** ppEnum) PURE;
    STDMETHOD(QueryInternalConnections)(IPin** apPin, ULONG* nPin) PURE;
    // Travels in order with the samples, after the last Receive, unlike BeginFlush, which
    // overtakes them.
    STDMETHOD(EndOfStream)() PURE;
    // Makes the pin reject data and frees a blocked streaming thread; samples are refused until
    // EndFlush, so the two calls must be paired.
    STDMETHOD(BeginFlush)() PURE;
    STDMETHOD(EndFlush)() PURE;
    STDMETHOD(NewSegment)(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) PURE;

protected:
    ~IPin() = default;
};

struct IMediaSample : IUnknown {
    STDMETHOD(GetPointer)(BYTE** ppBuffer) PURE;
    // Capacity of the buffer, returned directly and not as an HRESULT; GetActualDataLength tells
    // how many of those bytes are valid.
    STDMETHOD_(LONG, GetSize)() PURE;
    STDMETHOD(GetTime)(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) PURE;
    // Null pointers clear the times, leaving the sample without a time stamp.
    STDMETHOD(SetTime)(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) PURE;
    // Answers S_OK for yes and S_FALSE for no, as IsPreroll and IsDiscontinuity do; SUCCEEDED is
    // true for both answers.
    STDMETHOD(IsSyncPoint)() PURE;
    STDMETHOD(SetSyncPoint)(BOOL bIsSyncPoint) PURE;
    STDMETHOD(IsPreroll)() PURE;
    STDMETHOD(SetPreroll)(BOOL bIsPreroll) PURE;
    STDMETHOD_(LONG, GetActualDataLength)() PURE;
    STDMETHOD(SetActualDataLength)(LONG length) PURE;
    // S_FALSE and null when the type did not change; else a record freed with DeleteMediaType.
    STDMETHOD(GetMediaType)(AM_MEDIA_TYPE** ppMediaType) PURE;
    STDMETHOD(SetMediaType)(AM_MEDIA_TYPE* pMediaType) PURE;
    STDMETHOD(IsDiscontinuity)() PURE;
    STDMETHOD(SetDiscontinuity)(BOOL bDiscontinuity) PURE;
    STDMETHOD(GetMediaTime)(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) PURE;
    STDMETHOD(SetMediaTime)(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) PURE;

protected:
    ~IMediaSample() = default;
};

struct IMemAllocator : IUnknown {
    // Comes before Commit. pActual reports what was granted, which can differ from pRequest, so
    // callers must check it.
    STDMETHOD(SetProperties)(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) PURE;
    STDMETHOD(GetProperties)(ALLOCATOR_PROPERTIES* pProps) PURE;
    STDMETHOD(Commit)() PURE;
    STDMETHOD(Decommit)() PURE;
    STDMETHOD(GetBuffer)
    (IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime, DWORD dwFlags) PURE;
    // Reached from a sample's last Release; holders of a sample call Release instead.
    STDMETHOD(ReleaseBuffer)(IMediaSample* pBuffer) PURE;

protected:
    ~IMemAllocator() = default;
};

struct IMemInputPin : IUnknown {
    STDMETHOD(GetAllocator)(IMemAllocator** ppAllocator) PURE;
    // Tells the input pin which allocator was chosen. With bReadOnly set, the receiver must not
    // modify the samples in place.
    STDMETHOD(NotifyAllocator)(IMemAllocator* pAllocator, BOOL bReadOnly) PURE;
    STDMETHOD(GetAllocatorRequirements)(ALLOCATOR_PROPERTIES* pProps) PURE;
    // A receiver that keeps the sample after returning must AddRef it. S_FALSE tells the sender to
    // stop sending, so it too must be told apart from S_OK.
    STDMETHOD(Receive)(IMediaSample* pSample) PURE;
    STDMETHOD(ReceiveMultiple)(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) PURE;
    STDMETHOD(ReceiveCanBlock)() PURE;

protected:
    ~IMemInputPin() = default;
};

struct IReferenceClock : IUnknown {
    STDMETHOD(GetTime)(REFERENCE_TIME* pTime) PURE;
    // Sets hEvent once at baseTime + streamTime.
    STDMETHOD(AdviseTime)
    (REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) PURE;
    // Sets hSemaphore (an event here) at startTime and every periodTime after it.
    STDMETHOD(AdvisePeriodic)
    (REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
     DWORD_PTR* pdwAdviseCookie) PURE;
    // A periodic advise goes on firing until it is cancelled here, so cancel it before closing its
    // handle.
    STDMETHOD(Unadvise)(DWORD_PTR dwAdviseCookie) PURE;

protected:
    ~IReferenceClock() = default;
};

struct IMediaFilter : IPersist {
    STDMETHOD(Stop)() PURE;
    STDMETHOD(Pause)() PURE;
    // tStart is the clock time at which stream time is 0: with tStart 50,000,000, a sample stamped
    // 10,000,000 is due at clock time 60,000,000, one second into the run.
    STDMETHOD(Run)(REFERENCE_TIME tStart) PURE;
    STDMETHOD(GetState)(DWORD dwMilliSecsTimeout, FILTER_STATE* State) PURE;
    // A null clock is allowed and means running without waiting for presentation times.
    STDMETHOD(SetSyncSource)(IReferenceClock* pClock) PURE;
    STDMETHOD(GetSyncSource)(IReferenceClock** pClock) PURE;

protected:
    ~IMediaFilter() = default;
};

struct IBaseFilter : IMediaFilter {
    STDMETHOD(EnumPins)(IEnumPins** ppEnum) PURE;
    STDMETHOD(FindPin)(LPCWSTR Id, IPin** ppPin) PURE;
    // The graph pointer in FILTER_INFO, when not null, carries a reference the caller must
    // release.
    STDMETHOD(QueryFilterInfo)(FILTER_INFO* pInfo) PURE;
    // The graph is not referenced by the filter: the graph joins and leaves it.
    STDMETHOD(JoinFilterGraph)(IFilterGraph* pGraph, LPCWSTR pName) PURE;
    STDMETHOD(QueryVendorInfo)(LPWSTR* pVendorInfo) PURE;

protected:
    ~IBaseFilter() = default;
};

struct IEnumFilters : IUnknown {
    STDMETHOD(Next)(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) PURE;
    STDMETHOD(Skip)(ULONG cFilters) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumFilters** ppEnum) PURE;

protected:
    ~IEnumFilters() = default;
};

struct IFilterGraph : IUnknown {
    STDMETHOD(AddFilter)(IBaseFilter* pFilter, LPCWSTR pName) PURE;
    STDMETHOD(RemoveFilter)(IBaseFilter* pFilter) PURE;
    STDMETHOD(EnumFilters)(IEnumFilters** ppEnum) PURE;
    STDMETHOD(FindFilterByName)(LPCWSTR pName, IBaseFilter** ppFilter) PURE;
    // Connects the two pins without putting a converter between them, unlike
    // IGraphBuilder::Connect.
    STDMETHOD(ConnectDirect)(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) PURE;
    STDMETHOD(Reconnect)(IPin* ppin) PURE;
    // Acts on the given pin only; call it for both ends of a connection.
    STDMETHOD(Disconnect)(IPin* ppin) PURE;
    STDMETHOD(SetDefaultSyncSource)() PURE;

protected:
    ~IFilterGraph() = default;
};

// The graph's side of events: filters raise them here (EC_COMPLETE, EC_ERRORABORT, ...).
struct IMediaEventSink : IUnknown {
    STDMETHOD(Notify)(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) PURE;

protected:
    ~IMediaEventSink() = default;
};

struct IQualityControl : IUnknown {
    // Unrelated to IMediaEventSink::Notify despite the shared name; a class with both interfaces
    // must override both signatures.
    STDMETHOD(Notify)(IBaseFilter* pSelf, Quality q) PURE;
    STDMETHOD(SetSink)(IQualityControl* piqc) PURE;

protected:
    ~IQualityControl() = default;
};

struct IAMLatency : IUnknown {
    STDMETHOD(GetLatency)(REFERENCE_TIME* prtLatency) PURE;

protected:
    ~IAMLatency() = default;
};

// Extends IAMLatency, so GetLatency keeps its slot ahead of the methods added here.
struct IAMPushSource : IAMLatency {
    STDMETHOD(GetPushSourceFlags)(ULONG* pFlags) PURE;
    STDMETHOD(SetPushSourceFlags)(ULONG Flags) PURE;
    STDMETHOD(SetStreamOffset)(REFERENCE_TIME rtOffset) PURE;
    STDMETHOD(GetStreamOffset)(REFERENCE_TIME* prtOffset) PURE;
    STDMETHOD(GetMaxStreamOffset)(REFERENCE_TIME* prtMaxOffset) PURE;
    STDMETHOD(SetMaxStreamOffset)(REFERENCE_TIME rtMaxOffset) PURE;

protected:
    ~IAMPushSource() = default;
};

struct IAMFilterMiscFlags : IUnknown {
    // Returns the flag bits themselves, so the result must not be tested as an HRESULT.
    STDMETHOD_(ULONG, GetMiscFlags)() PURE;

protected:
    ~IAMFilterMiscFlags() = default;
};
