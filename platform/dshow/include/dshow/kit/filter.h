// The base filter and its pins.
//
// Locks: every filter has a state lock (m_pLock, given by the derived class) guarding its state,
// start time, clock, graph and name, and each pin's connection fields. It is held only briefly:
// never while calling a peer pin, the graph's event sink or a clock. State changes (Stop, Pause,
// Run) are serialised by the filter's transition lock, which is held while the filter's own pins
// activate or deactivate (that may join a streaming thread); streaming threads never take it.
//
// The base owns the state machine: a derived filter overrides the pins' Active/Inactive/Run hooks
// (called by Pause, Stop and Run) and the state changes only when they succeeded, except Stop,
// which always leaves the filter stopped and answers the first failure.
#pragma once

#include "dshow/interfaces.h"
#include "dshow/kit/media_type.h"
#include "dshow/kit/sync.h"
#include "dshow/kit/unknown.h"

#include <mutex>
#include <string>

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
public:
    CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
    CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetClassID(CLSID* pClsID) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // The pins, numbered from 0. A filter whose pins change calls IncrementPinVersion.
    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;
    virtual LONG GetPinVersion() { return m_PinVersion.load(); }
    void IncrementPinVersion() { ++m_PinVersion; }

    BOOL IsActive();
    BOOL IsStopped();
    // The clock's time minus the start time; VFW_E_NO_CLOCK without a clock.
    virtual HRESULT StreamTime(CRefTime& rtStream);
    // Raises an event through the graph's sink; E_NOTIMPL outside a graph. EC_COMPLETE carries
    // the filter as its second parameter when none is given, so the graph can count renderers.
    HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
    IFilterGraph* GetFilterGraph() { return m_pGraph; }

protected:
    FILTER_STATE m_State = State_Stopped;
    IReferenceClock* m_pClock = nullptr; // referenced
    CRefTime m_tStart;                   // stream time 0 on the clock, set by Run
    CLSID m_clsid;
    CCritSec* m_pLock;                  // the state lock; the derived class owns it
    std::wstring m_pName;               // the name the graph gave
    IFilterGraph* m_pGraph = nullptr;   // not referenced: the graph clears it with JoinFilterGraph(NULL)
    IMediaEventSink* m_pSink = nullptr; // the graph's event sink; not referenced, cleared with m_pGraph

    // Serialises Stop, Pause and Run (see the file's comment); a derived filter's overrides take
    // it around their own steps and the base's.
    std::recursive_mutex m_transition;

private:
    std::atomic<LONG> m_PinVersion{1};
};

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    // The pin's references go to its filter, which owns it; pLock is the filter's state lock.
    CBasePin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
             PIN_DIRECTION dir);
    ~CBasePin() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return GetOwner()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    // Quality messages are not acted on.
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl* piqc) override;

    // Hooks of the connection: CheckConnect, then CheckMediaType and SetMediaType, then
    // CompleteConnect; BreakConnect undoes them (also after a failed attempt).
    virtual HRESULT CheckConnect(IPin* pPin);
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    virtual HRESULT BreakConnect();
    // The types this pin offers, by position: VFW_S_NO_MORE_ITEMS past the last.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
    virtual LONG GetMediaTypeVersion() { return m_TypeVersion.load(); }
    void IncrementTypeVersion() { ++m_TypeVersion; }

    // State hooks, called by the filter without its state lock (Pause, Stop, Run).
    virtual HRESULT Active() { return NOERROR; }
    virtual HRESULT Inactive() { return NOERROR; }
    virtual HRESULT Run(REFERENCE_TIME tStart);

    BOOL IsConnected() { return m_Connected != nullptr; }
    IPin* GetConnected() { return m_Connected; }
    BOOL IsStopped() { return m_pFilter->IsStopped(); }
    LPWSTR Name() { return m_pName.data(); }
    const CMediaType& CurrentMediaType() { return m_mt; }
    CBaseFilter* GetFilter() { return m_pFilter; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    double CurrentRate() const { return m_dRate; }

protected:
    // Disconnects without the state check; S_FALSE when not connected.
    HRESULT DisconnectInternal();
    virtual HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
    virtual HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    void ClearConnection();

    std::wstring m_pName;
    IPin* m_Connected = nullptr; // referenced while connected
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;                        // the filter's state lock
    std::atomic<bool> m_bRunTimeError{false}; // set on the streaming thread
    bool m_bCanReconnectWhenActive = false;
    bool m_bTryMyTypesFirst = false;
    CBaseFilter* m_pFilter;              // the owner; outlives the pin
    IQualityControl* m_pQSink = nullptr; // not referenced
    std::atomic<LONG> m_TypeVersion{1};
    CMediaType m_mt; // the connection's type
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = MAX_TIME;
    double m_dRate = 1.0;
};

// Enumerates a filter's pins, asking it for each one so pins that come and go are seen; a change
// of the pin version answers VFW_E_ENUM_OUT_OF_SYNC until Reset.
class CEnumPins final : public IEnumPins {
public:
    CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins);
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

private:
    ~CEnumPins();
    CBaseFilter* m_pFilter; // referenced
    std::mutex m_lock;      // guards m_Position and m_Version
    int m_Position = 0;
    LONG m_Version;
    std::atomic<LONG> m_cRef{1};
};

// Enumerates a pin's types through its GetMediaType.
class CEnumMediaTypes final : public IEnumMediaTypes {
public:
    CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes);
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

private:
    ~CEnumMediaTypes();
    CBasePin* m_pPin;  // referenced (through its filter)
    std::mutex m_lock; // guards m_Position and m_Version
    int m_Position = 0;
    LONG m_Version;
    std::atomic<LONG> m_cRef{1};
};

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseOutputPin() override;

    // Picks the allocator: the input pin's own when it offers one, else a CMemAllocator;
    // DecideBufferSize sets its properties and the input pin is told which one it is.
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc);
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);

    // A sample from the connection's allocator (blocking; see IMemAllocator::GetBuffer).
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags);
    // Passes downstream; never called with the state lock held.
    virtual HRESULT Deliver(IMediaSample* pSample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    // Commits the allocator; Inactive decommits it, which frees a thread blocked in GetBuffer.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // An output pin receives no stream events.
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

protected:
    IMemAllocator* m_pAllocator = nullptr; // referenced while connected
    IMemInputPin* m_pInputPin = nullptr;   // the peer's; referenced while connected
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseInputPin() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return GetOwner()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CBasePin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CBasePin::Release(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Offers a CMemAllocator of its own until the upstream pin names one.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // Checks the state and reads the sample's properties into SampleProps(); a derived pin calls
    // this first and processes the sample when it answers S_OK. S_FALSE while flushing,
    // VFW_E_WRONG_STATE while stopped, VFW_E_RUNTIME_ERROR after a run-time error.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    HRESULT BreakConnect() override;
    HRESULT Inactive() override;
    // S_OK when a sample may be processed now; see Receive.
    virtual HRESULT CheckStreaming();

    BOOL IsReadOnly() { return m_bReadOnly; }
    BOOL IsFlushing() { return m_bFlushing; }
    IMemAllocator* PeekAllocator() const { return m_pAllocator; }
    // The properties of the sample being received; valid during Receive on the streaming thread.
    AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }

protected:
    IMemAllocator* m_pAllocator = nullptr; // referenced
    std::atomic<bool> m_bReadOnly{false};
    std::atomic<bool> m_bFlushing{false};
    AM_SAMPLE2_PROPERTIES m_SampleProps{}; // the streaming thread's
};
