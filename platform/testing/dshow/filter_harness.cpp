// RecordingSink and EventRecorder.
#include "testing/filter_harness.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

namespace zt::testing {

// Provides both ends of a filter chain under test, plus a graph object that records what filters
// report. A scripted output pin makes numbered samples on its streaming thread; the sink's pin
// hands each sample its base class accepts to the sink, which copies it into a list. A mutex
// guards those records and a condition variable announces new samples and ends of stream, so a
// test thread can wait for them with a bound. The event recorder works the same way for events.
class ScriptedSource::Stream final : public CSourceStream {
public:
    Stream(HRESULT* phr, ScriptedSource* source, SourceScript script)
        : CSourceStream(L"Scripted stream", phr, source, L"Out"), m_script(std::move(script)) {}

    using CAMThread::ThreadExists;
    // Atomic because Deliver counts on the streaming thread while the test reads it from its own.
    std::atomic<int> changedUpstream{0};

protected:
    HRESULT GetMediaType(CMediaType* pmt) override { return pmt->Set(m_script.type); }

    // The allocator may grant something other than what was asked, so the granted size is checked:
    // a smaller buffer could not take a whole sample. The granted number of buffers is not
    // checked.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
        props->cBuffers = m_script.buffers;
        props->cbBuffer = static_cast<LONG>(m_script.type.GetSampleSize());
        ALLOCATOR_PROPERTIES actual{};
        if (HRESULT hr = allocator->SetProperties(props, &actual); FAILED(hr)) return hr;
        return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
    }

    // NotifyAllocator's last argument is what tells the downstream pin that the buffers are
    // read-only. This path uses only the allocator that pin offers; if it offers none, the
    // connection fails.
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override {
        if (!m_script.readOnly) return CSourceStream::DecideAllocator(pin, allocator);
        ALLOCATOR_PROPERTIES props{};
        if (HRESULT hr = pin->GetAllocator(allocator); FAILED(hr)) return hr;
        HRESULT hr = DecideBufferSize(*allocator, &props);
        if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*allocator, TRUE);
        // Clearing the pointer after its release keeps the caller from releasing the same
        // reference again.
        if (FAILED(hr)) {
            (*allocator)->Release();
            *allocator = nullptr;
        }
        return hr;
    }

    // S_FALSE makes the base class's loop send the end of the stream; a failure code makes it
    // report an error as well. failAt is tested first, so with failAt equal to frames the failure
    // wins over the normal end. m_next is not reset here, so a later run goes on from the number
    // reached.
    HRESULT FillBuffer(IMediaSample* sample) override {
        if (m_next == m_script.failAt) return m_script.failure;
        if (m_next >= m_script.frames) return S_FALSE;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG size = static_cast<LONG>(m_script.type.GetSampleSize());
        // The sample must have room for the 4-byte number and must itself fit the buffer, or the
        // writes below would overrun it.
        if (size < static_cast<LONG>(sizeof m_next) || size > sample->GetSize()) return E_UNEXPECTED;
        std::memset(data, m_script.fill, static_cast<size_t>(size));
        std::memcpy(data, &m_next, sizeof m_next);
        // In 100 ns units: with the default frameTime of 400000 (40 ms), frame 2 runs from 800000
        // to 1200000.
        REFERENCE_TIME start = m_next * m_script.frameTime, stop = start + m_script.frameTime;
        sample->SetTime(&start, &stop);
        LONGLONG mediaStart = m_next, mediaStop = m_next + 1;
        sample->SetMediaTime(&mediaStart, &mediaStop);
        sample->SetSyncPoint(TRUE);
        sample->SetActualDataLength(size);
        ++m_next;
        return S_OK;
    }

    // Compares the last byte with the fill FillBuffer put there, once the downstream call has
    // returned. The base loop still holds its reference then, so the buffer has not been reused.
    // The result goes back unchanged, so the loop still stops when downstream refuses a sample.
    HRESULT Deliver(IMediaSample* sample) override {
        const HRESULT hr = CSourceStream::Deliver(sample);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        if (data[m_script.type.GetSampleSize() - 1] != m_script.fill) ++changedUpstream;
        return hr;
    }

private:
    const SourceScript m_script;
    int m_next = 0; // the streaming thread's
};

ScriptedSource* ScriptedSource::Create(SourceScript script) {
    HRESULT hr = S_OK;
    auto* source = new ScriptedSource(&hr);
    // The CSourceStream constructor adds the pin to the source, so the source must exist first;
    // CSource's destructor deletes the pin.
    source->m_stream = new Stream(&hr, source, std::move(script));
    source->NonDelegatingAddRef();
    return source;
}

ScriptedSource::ScriptedSource(HRESULT* phr) : CSource(L"Scripted source", nullptr, GUID_NULL, phr) {}

// No reference is added for the caller; the pin lives only as long as the source.
IPin* ScriptedSource::OutputPin() {
    return m_stream;
}

bool ScriptedSource::StreamThreadExists() {
    return m_stream->ThreadExists();
}

int ScriptedSource::ChangedUpstream() {
    return m_stream->changedUpstream;
}

class RecordingSink::Pin final : public CBaseInputPin {
public:
    Pin(RecordingSink* sink, HRESULT* phr)
        : CBaseInputPin(L"Recording pin", sink, &sink->m_stateLock, phr, L"In"), m_sink(sink) {}

    // The accepted type is the pattern, so it has to be the argument: its GUID_NULL fields are the
    // wildcards, not those of the proposed type.
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return pmt->MatchesPartial(&m_sink->m_accepted) ? S_OK : S_FALSE;
    }
    // Offers the accepted type only when it is concrete enough to connect with; a pattern with a
    // wildcard major or format type is not offered.
    HRESULT GetMediaType(int position, CMediaType* pmt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0 || m_sink->m_accepted.IsPartiallySpecified()) return VFW_S_NO_MORE_ITEMS;
        return pmt->Set(m_sink->m_accepted);
    }
    STDMETHODIMP Receive(IMediaSample* sample) override {
        const HRESULT hr = CBaseInputPin::Receive(sample);
        // The base answers S_FALSE while flushing and an error when stopped; such samples go
        // unrecorded and the answer passes upstream.
        if (hr != S_OK) return hr;
        m_sink->Record(sample);
        return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
        m_sink->RecordEndOfStream();
        return S_OK;
    }
    STDMETHODIMP BeginFlush() override {
        m_sink->RecordBeginFlush();
        return CBaseInputPin::BeginFlush();
    }

private:
    RecordingSink* m_sink; // the owner
};

RecordingSink* RecordingSink::Create(const CMediaType& accepted) {
    auto* sink = new RecordingSink(accepted);
    sink->NonDelegatingAddRef();
    return sink;
}

// The base class is built before m_stateLock, which works because it only stores the lock's
// address. The pin is made in the body, when the lock and the accepted type exist.
RecordingSink::RecordingSink(const CMediaType& accepted)
    : CBaseFilter(L"Recording sink", nullptr, &m_stateLock, GUID_NULL), m_accepted(accepted) {
    HRESULT hr = S_OK;
    m_pin = new Pin(this, &hr);
}

RecordingSink::~RecordingSink() {
    // m_held contains plain pointers, so destroying the vector would not give their references
    // back.
    ReleaseHeld();
    delete m_pin;
}

IPin* RecordingSink::InputPin() {
    return m_pin;
}

CBasePin* RecordingSink::GetPin(int n) {
    return n == 0 ? m_pin : nullptr;
}

// Switching this off only affects samples still to come; those already held stay so until
// ReleaseHeld. If the allocator has 3 buffers, holding three samples makes the source wait for its
// fourth.
void RecordingSink::HoldSamples(bool hold) {
    std::lock_guard guard(m_recordLock);
    m_hold = hold;
}

// Swaps the list out under the lock and releases outside it, because a release can return a buffer
// to its allocator and wake a streaming thread that then needs this lock in Record.
void RecordingSink::ReleaseHeld() {
    std::vector<IMediaSample*> held;
    {
        std::lock_guard guard(m_recordLock);
        held.swap(m_held);
    }
    for (IMediaSample* sample : held)
        sample->Release();
}

// Copies everything out of the sample before taking the lock, as the buffer may be reused once
// Receive returns. The stored results of GetTime and GetMediaTime tell an unset time from a real
// zero.
void RecordingSink::Record(IMediaSample* sample) {
    ReceivedSample r;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();
    if (data && length > 0) r.data.assign(data, data + length);
    r.timeResult = sample->GetTime(&r.start, &r.stop);
    r.mediaTimeResult = sample->GetMediaTime(&r.mediaStart, &r.mediaStop);
    r.syncPoint = sample->IsSyncPoint() == S_OK;
    r.preroll = sample->IsPreroll() == S_OK;
    r.discontinuity = sample->IsDiscontinuity() == S_OK;
    std::lock_guard guard(m_recordLock);
    m_samples.push_back(std::move(r));
    // Done under the same lock as the push, so a test that sees the sample in the list can count
    // on ReleaseHeld finding it too.
    if (m_hold) {
        sample->AddRef();
        m_held.push_back(sample);
    }
    m_recorded.notify_all();
}

void RecordingSink::RecordEndOfStream() {
    std::lock_guard guard(m_recordLock);
    ++m_endOfStream;
    m_recorded.notify_all();
}

// Wakes nobody, since no wait depends on the flush count.
void RecordingSink::RecordBeginFlush() {
    std::lock_guard guard(m_recordLock);
    ++m_beginFlush;
}

std::vector<ReceivedSample> RecordingSink::Samples() {
    std::lock_guard guard(m_recordLock);
    return m_samples;
}

int RecordingSink::EndOfStreamCount() {
    std::lock_guard guard(m_recordLock);
    return m_endOfStream;
}

int RecordingSink::BeginFlushCount() {
    std::lock_guard guard(m_recordLock);
    return m_beginFlush;
}

// Counts from the sink's creation, not from this call: if 5 samples are already in, waiting for 5
// returns true at once.
bool RecordingSink::WaitForSamples(size_t count, unsigned realTimeoutMs) {
    std::unique_lock guard(m_recordLock);
    return m_recorded.wait_for(guard, std::chrono::milliseconds(realTimeoutMs),
                               [&] { return m_samples.size() >= count; });
}

bool RecordingSink::WaitForEndOfStream(unsigned realTimeoutMs) {
    std::unique_lock guard(m_recordLock);
    return m_recorded.wait_for(guard, std::chrono::milliseconds(realTimeoutMs),
                               [&] { return m_endOfStream > 0; });
}

EventRecorder* EventRecorder::Create() {
    auto* recorder = new EventRecorder;
    recorder->NonDelegatingAddRef();
    return recorder;
}

EventRecorder::EventRecorder() : CUnknown(L"Event recorder", nullptr) {}

// Each interface needs its own cast because the two bases have separate vtables; GetInterface adds
// the caller's reference.
HRESULT STDMETHODCALLTYPE EventRecorder::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IFilterGraph) return GetInterface(static_cast<IFilterGraph*>(this), ppv);
    if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE EventRecorder::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    std::lock_guard guard(m_lock);
    m_events.push_back(RecordedEvent{EventCode, EventParam1, EventParam2});
    m_came.notify_all();
    return S_OK;
}

std::vector<RecordedEvent> EventRecorder::Events() {
    std::lock_guard guard(m_lock);
    return m_events;
}

// Searches all events since creation, so one raised before the call counts, and a second wait for
// the same code returns at once.
bool EventRecorder::WaitForEvent(LONG code, unsigned realTimeoutMs) {
    std::unique_lock guard(m_lock);
    return m_came.wait_for(guard, std::chrono::milliseconds(realTimeoutMs), [&] {
        for (const RecordedEvent& e : m_events)
            if (e.code == code) return true;
        return false;
    });
}

} // namespace zt::testing

// Stands outside the namespace because GoogleTest finds it by argument-dependent lookup, and GUID
// is a global type.
void PrintTo(const GUID& guid, std::ostream* os) {
#define ZT_NAMED(name)                                                                                       \
    { &name, #name }
    static const struct {
        const GUID* guid;
        const char* name;
    } names[] = {
        ZT_NAMED(GUID_NULL),           ZT_NAMED(MEDIATYPE_Video),
        ZT_NAMED(MEDIATYPE_Audio),     ZT_NAMED(MEDIATYPE_Interleaved),
        ZT_NAMED(MEDIATYPE_Stream),    ZT_NAMED(MEDIASUBTYPE_RGB1),
        ZT_NAMED(MEDIASUBTYPE_RGB4),   ZT_NAMED(MEDIASUBTYPE_RGB8),
        ZT_NAMED(MEDIASUBTYPE_RGB555), ZT_NAMED(MEDIASUBTYPE_RGB565),
        ZT_NAMED(MEDIASUBTYPE_RGB24),  ZT_NAMED(MEDIASUBTYPE_RGB32),
        ZT_NAMED(MEDIASUBTYPE_ARGB32), ZT_NAMED(MEDIASUBTYPE_YUY2),
        ZT_NAMED(MEDIASUBTYPE_MJPG),   ZT_NAMED(MEDIASUBTYPE_PCM),
        ZT_NAMED(MEDIASUBTYPE_Avi),    ZT_NAMED(MEDIASUBTYPE_Asf),
        ZT_NAMED(FORMAT_None),         ZT_NAMED(FORMAT_VideoInfo),
        ZT_NAMED(FORMAT_VideoInfo2),   ZT_NAMED(FORMAT_WaveFormatEx),
        ZT_NAMED(FORMAT_MPEGVideo),    ZT_NAMED(FORMAT_MPEG2Video),
    };
#undef ZT_NAMED
    for (const auto& n : names) {
        if (*n.guid == guid) {
            *os << n.name;
            return;
        }
    }
    // The text form has 32 hex digits, 4 hyphens and 2 braces: 38 characters, 39 with the
    // terminator. Copying 38 leaves the terminator out, and narrowing loses nothing as all are
    // ASCII.
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    *os << std::string(text, text + 38);
}
