// Filters written on the kit for the graph tests: a source of numbered frames (optionally with
// pin categories and stream control), an in-place inverter, a subtype converter and a recording
// renderer that reports the end of its stream as renderers do.
#pragma once

#include "com/activation.h"
#include "com/ptr.h"
#include "frames.h"

#include <streams.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace graph_test {

using zt::com::ComPtr;

using zt::dshow_test::kFrameBytes;
using zt::dshow_test::kFrameTime;

// The tests' frame type with another subtype.
inline CMediaType VideoType(const GUID& subtype) {
    // Only the subtype changes; the major type and the format block stay those of FrameType.
    CMediaType mt = zt::dshow_test::FrameType();
    mt.SetSubtype(&subtype);
    return mt;
}

// The counterpart of FrameStream::FillBuffer, which puts the number in the first bytes of each
// frame. The buffer must hold at least an int; copying the bytes asks nothing of its alignment.
inline int FrameNumber(const BYTE* data) {
    int number;
    std::memcpy(&number, data, sizeof number);
    return number;
}

// The defaults give frames 0 to 4 and then the end of the stream.
struct StreamScript {
    int frames = 5;
    // Frames count from 0, so -1 matches none and nothing fails.
    int failAt = -1; // the frame whose FillBuffer fails
    HRESULT failure = E_FAIL;
    GUID subtype = MEDIASUBTYPE_RGB24;
    GUID major = MEDIATYPE_Video;
    // Only the pointer is kept in the script and its copies, so the GUID must outlive the pins
    // made from it.
    const GUID* category = nullptr; // reported through IKsPropertySet when set
    const wchar_t* name = L"Out";
};

// What an IAMStreamControl pin was told.
struct StreamControlCall {
    // The flags keep a null pointer apart from a time of 0, since both leave 0 in the time field.
    bool startGiven;
    REFERENCE_TIME start;
    bool stopGiven;
    REFERENCE_TIME stop;
};

// A source pin that plays its script on the streaming thread of CSourceStream. Control calls may
// come from other threads, so their records have a lock of their own, while the frame counter
// belongs to the streaming thread and needs none.
class FrameStream final : public CSourceStream, public IKsPropertySet, public IAMStreamControl {
public:
    FrameStream(HRESULT* phr, CSource* source, StreamScript script)
        : CSourceStream(L"Frame stream", phr, source, script.name), m_script(script) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Both extra interfaces depend on the category. Without one the query goes on to the base
        // class, so the pin looks like a plain source pin.
        if (m_script.category && riid == IID_IKsPropertySet)
            return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
        if (m_script.category && riid == IID_IAMStreamControl)
            return GetInterface(static_cast<IAMStreamControl*>(this), ppv);
        return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
    }

    using CAMThread::ThreadExists;

    // IKsPropertySet: the pin's category.
    STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size,
                     DWORD* returned) override {
        if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY) return E_NOTIMPL;
        // The caller's buffer must hold a whole GUID; a missing or shorter one is refused before
        // anything is written.
        if (!data || size < sizeof(GUID)) return E_UNEXPECTED;
        std::memcpy(data, m_script.category, sizeof(GUID));
        if (returned) *returned = sizeof(GUID);
        return S_OK;
    }
    STDMETHODIMP QuerySupported(REFGUID, DWORD, DWORD* support) override {
        if (support) *support = KSPROPERTY_SUPPORT_GET;
        return S_OK;
    }

    // IAMStreamControl: recorded.
    STDMETHODIMP StartAt(const REFERENCE_TIME* start, DWORD) override {
        std::lock_guard guard(m_controlLock);
        // Each StartAt opens a new record with no stop time; a later StopAt completes it.
        m_calls.push_back({start != nullptr, start ? *start : 0, false, 0});
        return S_OK;
    }
    STDMETHODIMP StopAt(const REFERENCE_TIME* stop, BOOL, DWORD) override {
        std::lock_guard guard(m_controlLock);
        // StopAt fills in the latest record. StartAt at 100 and then StopAt at 200 leave one
        // record {true, 100, true, 200}. A StopAt that comes first gets a blank record with
        // startGiven false, and a second StopAt overwrites the stop of the first.
        if (m_calls.empty()) m_calls.push_back({});
        m_calls.back().stopGiven = stop != nullptr;
        m_calls.back().stop = stop ? *stop : 0;
        return S_OK;
    }
    STDMETHODIMP GetInfo(AM_STREAM_INFO*) override { return E_NOTIMPL; }
    // Returns a copy made under the lock, so a test can look through it while the graph goes on
    // calling the pin.
    std::vector<StreamControlCall> ControlCalls() {
        std::lock_guard guard(m_controlLock);
        return m_calls;
    }

protected:
    // The form without a position: the pin offers a single type, made from the script's subtype
    // and major type.
    HRESULT GetMediaType(CMediaType* pmt) override {
        CMediaType mt = VideoType(m_script.subtype);
        mt.SetType(&m_script.major);
        return pmt->Set(mt);
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
        props->cBuffers = 3;
        props->cbBuffer = kFrameBytes;
        ALLOCATOR_PROPERTIES actual{};
        if (HRESULT hr = allocator->SetProperties(props, &actual); FAILED(hr)) return hr;
        // SetProperties may succeed with other values than those asked for. FillBuffer writes a
        // whole frame without looking at the buffer's size, so a smaller buffer has to be refused
        // here.
        return actual.cbBuffer < kFrameBytes ? E_FAIL : S_OK;
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
        // Tested before the end of the stream, so failAt may equal the frame count: with 5 frames
        // and failAt 5, frames 0 to 4 are delivered and the failure comes where the end would have
        // been.
        if (m_next == m_script.failAt) return m_script.failure;
        // S_FALSE tells the base class that the stream has ended; it is not an error.
        if (m_next >= m_script.frames) return S_FALSE;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The fill comes first and the number then overwrites its start. The known 0x11 lets a
        // test see what a filter did to the rest: Inverter turns it into 0xEE.
        std::memset(data, 0x11, kFrameBytes);
        std::memcpy(data, &m_next, sizeof m_next);
        // Frames follow each other without gaps: frame 2 runs from 2 to 3 times kFrameTime.
        REFERENCE_TIME start = m_next * kFrameTime, stop = start + kFrameTime;
        sample->SetTime(&start, &stop);
        sample->SetActualDataLength(kFrameBytes);
        ++m_next;
        return S_OK;
    }
    HRESULT OnThreadCreate() override {
        m_next = 0; // every run from stopped starts at frame 0
        return S_OK;
    }

private:
    const StreamScript m_script;
    int m_next = 0;           // the streaming thread's
    std::mutex m_controlLock; // guards m_calls
    std::vector<StreamControlCall> m_calls;
};

class FrameSource final : public CSource {
public:
    // One pin per script; the caller holds the one reference.
    static FrameSource* Create(std::vector<StreamScript> scripts) {
        // The stream's constructor adds the pin to the source, which deletes it later; `streams`
        // only keeps typed pointers to the same pins. The new source has no references until the
        // AddRef below gives the caller its one.
        HRESULT hr = S_OK;
        auto* source = new FrameSource(&hr);
        for (const auto& script : scripts)
            source->streams.push_back(new FrameStream(&hr, source, script));
        source->NonDelegatingAddRef();
        return source;
    }
    // Lends the pin without adding a reference. The index is not checked, so it must be below the
    // number of scripts.
    IPin* Pin(int n) { return streams[n]; }
    std::vector<FrameStream*> streams; // owned by CSource

private:
    explicit FrameSource(HRESULT* phr) : CSource(L"Frame source", nullptr, GUID_NULL, phr) {}
};

// Inverts every byte after the frame number, in place.
class Inverter final : public CTransInPlaceFilter {
public:
    static Inverter* Create() {
        HRESULT hr = S_OK;
        auto* filter = new Inverter(&hr);
        filter->NonDelegatingAddRef();
        return filter;
    }
    HRESULT CheckInputType(const CMediaType* mt) override {
        return *mt->Type() == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Transform(IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // Starting at 4 leaves the frame number readable for the renderer. The bound is the length
        // of the data in the sample, not the size of its buffer. Two inverters in a row restore
        // the frame.
        for (LONG i = 4; i < sample->GetActualDataLength(); ++i)
            data[i] ^= 0xFF;
        return S_OK;
    }
    // The base class numbers the input 0 and the output 1. The pointers are lent, without a
    // reference for the caller.
    IPin* In() { return GetPin(0); }
    IPin* Out() { return GetPin(1); }

private:
    // The final `true` declares that Transform changes the data, which the base class takes into
    // account when it chooses buffers, so that read-only ones from upstream are not written to.
    explicit Inverter(HRESULT* phr) : CTransInPlaceFilter(L"Inverter", nullptr, GUID_NULL, phr, true) {}
};

// Turns one video subtype into another, copying the bytes.
class SubtypeConverter final : public CTransformFilter {
public:
    SubtypeConverter(const GUID& from, const GUID& to, const CLSID& clsid)
        : CTransformFilter(L"Converter", nullptr, clsid), m_from(from), m_to(to) {}

    HRESULT CheckInputType(const CMediaType* mt) override {
        return *mt->Type() == MEDIATYPE_Video && *mt->Subtype() == m_from ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The input is checked again along with the output, so a pair passes only if it goes from
    // m_from to m_to.
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        return SUCCEEDED(CheckInputType(in)) && *out->Subtype() == m_to ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
        props->cBuffers = 2;
        props->cbBuffer = kFrameBytes;
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(props, &actual);
    }
    HRESULT GetMediaType(int position, CMediaType* mt) override {
        if (position < 0) return E_INVALIDARG;
        // One type is offered, at position 0. Running past it is a success code that ends the
        // enumeration, while a negative position is an error.
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        return mt->Set(VideoType(m_to));
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        // The output buffers are asked for at kFrameBytes, so an input sample must not carry more
        // than one frame.
        std::memcpy(dst, src, in->GetActualDataLength());
        // The length has to be passed on: the buffer may be larger than the data, and filters
        // downstream go by the actual length.
        out->SetActualDataLength(in->GetActualDataLength());
        return S_OK;
    }

    // A built-in class making converters from one subtype to another.
    static zt::com::ClassCreator Creator(const GUID& from, const GUID& to, const CLSID& clsid) {
        // The GUIDs are captured by value, because the creator can be called long after the
        // arguments of Creator are gone.
        return [from, to, clsid](IUnknown* outer, REFIID riid, void** object) -> HRESULT {
            if (outer) return CLASS_E_NOAGGREGATION;
            auto* filter = new SubtypeConverter(from, to, clsid);
            // A reference held across the query. On success the count goes 1, 2, 1 and the caller
            // owns what is left; on failure it goes from 1 to 0 and the filter deletes itself.
            filter->NonDelegatingAddRef();
            const HRESULT hr = filter->NonDelegatingQueryInterface(riid, object);
            filter->NonDelegatingRelease();
            return hr;
        };
    }

private:
    const GUID m_from, m_to;
};

// A renderer that records the frame numbers it receives and reports EC_COMPLETE for the end of
// its stream once it runs. While `holdTransition` is set it says its change of state is not done.
class RecordingRenderer final : public CBaseFilter {
public:
    static RecordingRenderer* Create(const CMediaType& accepted) {
        auto* renderer = new RecordingRenderer(accepted);
        renderer->NonDelegatingAddRef();
        return renderer;
    }
    static zt::com::ClassCreator Creator(const GUID& major) {
        return [major](IUnknown* outer, REFIID riid, void** object) -> HRESULT {
            if (outer) return CLASS_E_NOAGGREGATION;
            // Only the major type is set here, and the pin matches partially, so such a renderer
            // takes every subtype of it.
            RecordingRenderer* renderer = Create(CMediaType(&major));
            const HRESULT hr = renderer->NonDelegatingQueryInterface(riid, object);
            renderer->NonDelegatingRelease();
            return hr;
        };
    }

    IPin* In() { return &m_pin; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    STDMETHODIMP Run(REFERENCE_TIME tStart) override {
        // The base class changes the state first. An end of stream that arrives after this finds
        // the filter running and reports itself; one that arrived earlier has left the flag taken
        // below.
        const HRESULT hr = CBaseFilter::Run(tStart);
        bool pending;
        {
            std::lock_guard guard(m_recordLock);
            // Read and cleared in one step under the lock, so a pending end is reported once and
            // not again at the next Run. The event itself is sent after the lock is released.
            pending = std::exchange(m_eosPending, false);
        }
        if (SUCCEEDED(hr) && pending) NotifyEvent(EC_COMPLETE, S_OK, 0);
        return hr;
    }
    STDMETHODIMP GetState(DWORD timeout, FILTER_STATE* state) override {
        const HRESULT hr = CBaseFilter::GetState(timeout, state);
        // Only a success is replaced, so errors of the base class still get through. The
        // intermediate code is itself a success code, and callers have to compare against it to
        // notice it.
        return SUCCEEDED(hr) && holdTransition ? VFW_S_STATE_INTERMEDIATE : hr;
    }

    std::vector<int> Frames() {
        std::lock_guard guard(m_recordLock);
        return m_frames;
    }
    int EndOfStreamCount() {
        std::lock_guard guard(m_recordLock);
        return m_endOfStream;
    }
    bool WaitForEndOfStream() {
        std::unique_lock guard(m_recordLock);
        // The condition is checked before waiting, so an end that has already come returns at
        // once. False means that ten seconds passed without one. The count is never reset, so
        // after a first end this no longer waits for a second.
        return m_recorded.wait_for(guard, std::chrono::seconds(10), [&] { return m_endOfStream > 0; });
    }

    std::atomic<bool> holdTransition{false};

private:
    class InputPin final : public CBaseInputPin {
    public:
        explicit InputPin(RecordingRenderer* owner, HRESULT* phr)
            : CBaseInputPin(L"Renderer pin", owner, &owner->m_stateLock, phr, L"In"), m_owner(owner) {}
        HRESULT CheckMediaType(const CMediaType* mt) override {
            // Fields left unset in m_accepted match anything. S_FALSE is a refusal here, since the
            // base class takes only S_OK as acceptance.
            return mt->MatchesPartial(&m_owner->m_accepted) ? S_OK : S_FALSE;
        }
        STDMETHODIMP Receive(IMediaSample* sample) override {
            const HRESULT hr = CBaseInputPin::Receive(sample);
            // The base class turns samples away while the pin is flushing, for example, and does
            // so with S_FALSE, which a FAILED test would miss. Such samples are not recorded.
            if (hr != S_OK) return hr;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            std::lock_guard guard(m_owner->m_recordLock);
            m_owner->m_frames.push_back(FrameNumber(data));
            return S_OK;
        }
        STDMETHODIMP EndOfStream() override {
            bool running;
            {
                // The state is read and the end left pending under one hold of the state lock:
                // a Run in between would take the flag before it is set and never report it.
                CAutoLock state(&m_owner->m_stateLock);
                running = m_owner->m_State == State_Running;
                if (!running) {
                    // The record lock is taken inside the state lock. Keep that order: no method
                    // here asks for the state lock while holding the record lock, so the two
                    // cannot deadlock.
                    std::lock_guard guard(m_owner->m_recordLock);
                    m_owner->m_eosPending = true;
                }
            }
            // Raised before it is recorded, so whoever saw the end also sees the event.
            if (running) m_owner->NotifyEvent(EC_COMPLETE, S_OK, 0);
            std::lock_guard guard(m_owner->m_recordLock);
            // Counted in every state, also when the event was left pending. After a wait that
            // ended while paused, EC_COMPLETE is therefore still to come with the next Run.
            ++m_owner->m_endOfStream;
            m_owner->m_recorded.notify_all();
            return S_OK;
        }

    private:
        RecordingRenderer* m_owner; // owns the pin
    };

    explicit RecordingRenderer(const CMediaType& accepted)
        : CBaseFilter(L"Recording renderer", nullptr, &m_stateLock, GUID_NULL), m_accepted(accepted),
          m_pin(this, &m_hr) {}

    // The constructor hands this lock's address to the base class before the lock itself is
    // constructed, which works because the base only stores it at that point.
    CCritSec m_stateLock; // the filter's state lock
    CMediaType m_accepted;
    // Must stay declared before m_pin: the pin's constructor gets its address, and a later
    // initialiser would overwrite a failure written there.
    HRESULT m_hr = S_OK;
    InputPin m_pin;

    std::mutex m_recordLock;            // guards the records below
    std::condition_variable m_recorded; // a frame or an end of stream came
    std::vector<int> m_frames;
    int m_endOfStream = 0;
    bool m_eosPending = false;
};

// A reader of files that begin with "ZTF1": one stream of numbered frames.
class FileReader final : public CSource, public IFileSourceFilter {
public:
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The graph finds out through this query that the filter can be given a file name.
        if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
        return CSource::NonDelegatingQueryInterface(riid, ppv);
    }
    // Remembers the name and opens nothing; the frames come from the default script whatever the
    // file holds.
    STDMETHODIMP Load(LPCOLESTR name, const AM_MEDIA_TYPE*) override {
        if (!name) return E_POINTER;
        loaded = name;
        return S_OK;
    }
    STDMETHODIMP GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }

    static HRESULT Make(IUnknown* outer, REFIID riid, void** object) {
        if (outer) return CLASS_E_NOAGGREGATION;
        HRESULT hr = S_OK;
        auto* reader = new FileReader(&hr);
        // The result is not kept, because the stream adds itself to the reader, which owns it from
        // then on. The default script gives five RGB24 frames.
        new FrameStream(&hr, reader, StreamScript{});
        reader->NonDelegatingAddRef();
        // The reader is queried under a temporary reference, as in the creators above: if the
        // interface is refused, the Release below deletes it together with its pin.
        hr = reader->NonDelegatingQueryInterface(riid, object);
        reader->NonDelegatingRelease();
        return hr;
    }
    static bool Matches(const BYTE* head, size_t length) {
        // The length is tested first, so a head of fewer than 4 bytes is turned down without being
        // compared.
        return length >= 4 && std::memcmp(head, "ZTF1", 4) == 0;
    }

    std::wstring loaded;

private:
    explicit FileReader(HRESULT* phr) : CSource(L"File reader", nullptr, GUID_NULL, phr) {}
};

// A filter with no pins that offers its own reference clock, standing at one time.
class ClockFilter final : public CBaseFilter, public IReferenceClock {
public:
    static ClockFilter* Create() {
        auto* filter = new ClockFilter();
        filter->NonDelegatingAddRef();
        return filter;
    }
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Offering the clock through the filter's own QueryInterface is what lets a graph discover
        // it among its filters.
        if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }

    // The time is the same at every call, in units of 100 ns, so a test can recognise this clock
    // by its reading.
    STDMETHODIMP GetTime(REFERENCE_TIME* time) override {
        if (!time) return E_POINTER;
        *time = 1234;
        return S_OK;
    }
    // The time never advances, so no wait on it could end; all advise requests are refused.
    STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override { return E_NOTIMPL; }
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

private:
    // As in RecordingRenderer, the base class gets the address of a lock that is constructed only
    // after it.
    ClockFilter() : CBaseFilter(L"Clock filter", nullptr, &m_stateLock, GUID_NULL) {}
    CCritSec m_stateLock; // the filter's state lock
};

} // namespace graph_test
