// A filter harness for tests of the media runtime: a scripted source with one output pin, a
// recording sink with one input pin, and a stand-in graph that records the events filters raise.
//
// Thread-safe: the sink records on the streaming thread while the test reads and waits on its
// own. Waits are bounded in real time and answer false when the time ran out.
#pragma once

#include <streams.h>

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <vector>

namespace zt::testing {

// What a scripted source sends: `frames` samples of the type's sample size, each carrying its
// number (a 32-bit int) in its first 4 bytes and `fill` in the rest, timed index x frameTime to
// (index + 1) x frameTime, with media times index to index + 1, each a sync point; then the end
// of the stream. FillBuffer of frame failAt answers `failure` instead.
struct SourceScript {
    CMediaType type;
    int frames = 5;
    int failAt = -1;
    HRESULT failure = E_FAIL;
    bool readOnly = false; // tell the downstream pin its buffers are read-only
    LONG buffers = 3;
    REFERENCE_TIME frameTime = 400000;
    BYTE fill = 0x11;
};

class ScriptedSource : public CSource {
public:
    // The caller holds the one reference.
    static ScriptedSource* Create(SourceScript script);

    IPin* OutputPin();
    bool StreamThreadExists();
    // Delivered buffers whose last byte came back changed (written downstream).
    int ChangedUpstream();

private:
    class Stream;
    explicit ScriptedSource(HRESULT* phr);
    Stream* m_stream = nullptr; // owned by CSource
};

// What a sink saw of one sample.
struct ReceivedSample {
    std::vector<BYTE> data;      // the actual data length's bytes
    HRESULT timeResult = E_FAIL; // of GetTime
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT mediaTimeResult = E_FAIL;
    LONGLONG mediaStart = 0, mediaStop = 0;
    bool syncPoint = false, preroll = false, discontinuity = false;
};

class RecordingSink : public CBaseFilter {
public:
    // A sink accepting types that match `accepted` (GUID_NULL fields match anything); the caller
    // holds the one reference.
    static RecordingSink* Create(const CMediaType& accepted);

    IPin* InputPin();
    // Keep each received sample referenced (so the allocator runs dry) until ReleaseHeld.
    void HoldSamples(bool hold);
    void ReleaseHeld();

    std::vector<ReceivedSample> Samples();
    int EndOfStreamCount();
    int BeginFlushCount();
    bool WaitForSamples(size_t count, unsigned realTimeoutMs = 10'000);
    bool WaitForEndOfStream(unsigned realTimeoutMs = 10'000);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

private:
    class Pin;
    friend class Pin;
    explicit RecordingSink(const CMediaType& accepted);
    ~RecordingSink() override;

    void Record(IMediaSample* sample);
    void RecordEndOfStream();
    void RecordBeginFlush();

    CCritSec m_stateLock; // the filter's state lock
    Pin* m_pin;           // owned
    CMediaType m_accepted;

    std::mutex m_recordLock;            // guards the records below
    std::condition_variable m_recorded; // a sample or an end of stream was recorded
    std::vector<ReceivedSample> m_samples;
    std::vector<IMediaSample*> m_held; // referenced
    bool m_hold = false;
    int m_endOfStream = 0;
    int m_beginFlush = 0;
};

// One event a filter raised.
struct RecordedEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// The graph side of filters under test: answers IFilterGraph (every method E_NOTIMPL) and records
// IMediaEventSink::Notify.
class EventRecorder final : public CUnknown, public IFilterGraph, public IMediaEventSink {
public:
    // The caller holds the one reference.
    static EventRecorder* Create();

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    std::vector<RecordedEvent> Events();
    bool WaitForEvent(LONG code, unsigned realTimeoutMs = 10'000);

private:
    EventRecorder();
    std::mutex m_lock;              // guards m_events
    std::condition_variable m_came; // an event was recorded
    std::vector<RecordedEvent> m_events;
};

} // namespace zt::testing

// Shows a GUID in test failures by name when it is one of the media runtime's, else as text.
void PrintTo(const GUID& guid, std::ostream* os);
