// The smart tee: one input and two outputs, "Capture" and "Preview". Every sample is copied to
// the capture output; the preview output gets a copy without time stamps, so its renderer shows
// it at once, and only when a preview buffer is free, so a slow preview never holds up capture.
#include "filters_internal.h"

#include <algorithm>
#include <cstring>

namespace zt::dshow {

namespace {

// Declared ahead because both pin classes point to the filter. Their method bodies come after
// SmartTee is complete, since they reach its other pins.
class SmartTee;

// Forwards samples, ends, flushes and segments on the calling thread, to capture first and then to
// preview, passing over an output that is not connected.
class TeeInput final : public CBaseInputPin {
public:
    TeeInput(SmartTee* filter, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

private:
    // Holds no reference: the pin is a member of the filter it points to, so it cannot outlive it.
    SmartTee* m_tee;
};

// Serves as either output. It takes its type from the input pin, so the input has to be connected
// first.
class TeeOutput final : public CBaseOutputPin {
public:
    TeeOutput(SmartTee* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, bool preview);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    // A copy of the sample in one of this pin's buffers; S_FALSE when none was free (preview).
    HRESULT DeliverCopy(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props);

private:
    SmartTee* m_tee;
    // Decides in DeliverCopy whether to wait for a buffer and whether the copy carries times.
    const bool m_preview;
};

class SmartTee final : public CBaseFilter {
public:
    // The base class is built before m_stateLock, so it is given just the lock's address. The
    // filter and its three pins share this one lock.
    SmartTee(IUnknown* outer, HRESULT* phr)
        : CBaseFilter(L"Smart Tee", outer, &m_stateLock, CLSID_SmartTee, phr),
          m_input(this, &m_stateLock, phr), m_capture(this, &m_stateLock, phr, L"Capture", false),
          m_preview(this, &m_stateLock, phr, L"Preview", true) {}

    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int n) override {
        switch (n) {
        case 0:
            return &m_input;
        case 1:
            return &m_capture;
        case 2:
            return &m_preview;
        default:
            return nullptr;
        }
    }

    // Declared before the pins, so it is constructed before them and destroyed after them.
    CCritSec m_stateLock; // the filter's state lock
    TeeInput m_input;
    TeeOutput m_capture;
    TeeOutput m_preview;
};

TeeInput::TeeInput(SmartTee* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(L"Smart Tee input", filter, lock, phr, L"Input"), m_tee(filter) {}

// With no output connected any type passes. Once one is, the input must match it exactly, format
// block included, because samples are copied byte for byte.
HRESULT TeeInput::CheckMediaType(const CMediaType* mt) {
    // Connected outputs keep their type: the input may not change under them.
    for (TeeOutput* out : {&m_tee->m_capture, &m_tee->m_preview})
        if (out->IsConnected() && out->CurrentMediaType() != *mt) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

STDMETHODIMP TeeInput::Receive(IMediaSample* sample) {
    // The base call turns samples away while stopped or flushing and fills in SampleProps, so it
    // must run before the properties are read.
    HRESULT hr = CBaseInputPin::Receive(sample);
    // S_FALSE, the answer during a flush, also goes back upstream without a copy being made.
    if (hr != S_OK) return hr;
    const AM_SAMPLE2_PROPERTIES props = *SampleProps();
    hr = S_OK;
    if (m_tee->m_capture.IsConnected()) hr = m_tee->m_capture.DeliverCopy(sample, props);
    if (m_tee->m_preview.IsConnected()) m_tee->m_preview.DeliverCopy(sample, props); // best effort
    // A failure of capture goes upstream, but an S_FALSE from it becomes S_OK, so preview keeps
    // getting samples.
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP TeeInput::EndOfStream() {
    if (CheckStreaming() != S_OK) return S_OK;
    for (TeeOutput* out : {&m_tee->m_capture, &m_tee->m_preview})
        if (out->IsConnected()) out->DeliverEndOfStream();
    return S_OK;
}

STDMETHODIMP TeeInput::BeginFlush() {
    // The input starts refusing samples first, so no new copy follows the flush downstream.
    const HRESULT hr = CBaseInputPin::BeginFlush();
    for (TeeOutput* out : {&m_tee->m_capture, &m_tee->m_preview})
        if (out->IsConnected()) out->DeliverBeginFlush();
    return hr;
}

STDMETHODIMP TeeInput::EndFlush() {
    // The reverse of BeginFlush: the outputs finish flushing before the input accepts samples
    // again.
    for (TeeOutput* out : {&m_tee->m_capture, &m_tee->m_preview})
        if (out->IsConnected()) out->DeliverEndFlush();
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP TeeInput::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);
    for (TeeOutput* out : {&m_tee->m_capture, &m_tee->m_preview})
        if (out->IsConnected()) out->DeliverNewSegment(tStart, tStop, dRate);
    return S_OK;
}

TeeOutput::TeeOutput(SmartTee* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, bool preview)
    : CBaseOutputPin(L"Smart Tee output", filter, lock, phr, name), m_tee(filter), m_preview(preview) {}

HRESULT TeeOutput::CheckMediaType(const CMediaType* mt) {
    if (!m_tee->m_input.IsConnected()) return VFW_E_NOT_CONNECTED;
    return m_tee->m_input.CurrentMediaType() == *mt ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers one type, the input's: position 0 gives it and position 1 ends the list.
HRESULT TeeOutput::GetMediaType(int position, CMediaType* mt) {
    if (position < 0) return E_INVALIDARG;
    if (!m_tee->m_input.IsConnected()) return VFW_E_NOT_CONNECTED;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = m_tee->m_input.CurrentMediaType();
    return S_OK;
}

HRESULT TeeOutput::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
    // Buffers as large as the upstream ones, or the type's sample size.
    ALLOCATOR_PROPERTIES upstream{};
    if (IMemAllocator* in = m_tee->m_input.PeekAllocator()) in->GetProperties(&upstream);
    // The largest wish wins: upstream buffers of 614400 bytes and a sample size of 460800 give
    // 614400. The 1 keeps the size above zero when nothing is known.
    const LONG size = std::max<LONG>({upstream.cbBuffer,
                                      static_cast<LONG>(m_tee->m_input.CurrentMediaType().GetSampleSize()),
                                      props->cbBuffer, 1});
    props->cbBuffer = size;
    props->cBuffers = std::max<LONG>({props->cBuffers, upstream.cBuffers, 1});
    return SetAllocatorProperties(allocator, props, size);
}

HRESULT TeeOutput::DeliverCopy(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props) {
    IMediaSample* out = nullptr;
    // Capture waits here until a buffer is free; preview asks with AM_GBF_NOWAIT and gives up at
    // once.
    HRESULT hr = GetDeliveryBuffer(&out, nullptr, nullptr, m_preview ? AM_GBF_NOWAIT : 0);
    if (FAILED(hr)) return m_preview ? S_FALSE : hr;
    BYTE *from = nullptr, *to = nullptr;
    sample->GetPointer(&from);
    out->GetPointer(&to);
    // Cut to the output buffer's size, so the copy cannot write past its end.
    const LONG length = std::min(sample->GetActualDataLength(), out->GetSize());
    std::memcpy(to, from, static_cast<size_t>(length));
    out->SetActualDataLength(length);
    out->SetSyncPoint((props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0);
    out->SetDiscontinuity((props.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0);
    out->SetPreroll((props.dwSampleFlags & AM_SAMPLE_PREROLL) != 0);
    if (m_preview) {
        // Null pointers clear the times, and a renderer draws a sample without times on arrival.
        out->SetTime(nullptr, nullptr);
        out->SetMediaTime(nullptr, nullptr);
    } else {
        REFERENCE_TIME start = props.tStart, stop = props.tStop;
        // A sample may have a start but no stop, so the stop is passed on only when its flag is
        // set.
        if (props.dwSampleFlags & AM_SAMPLE_TIMEVALID)
            out->SetTime(&start, (props.dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr);
        LONGLONG mediaStart, mediaStop;
        if (sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK) out->SetMediaTime(&mediaStart, &mediaStop);
    }
    hr = Deliver(out);
    // Gives up this method's reference whether or not delivery worked, or the buffer would never
    // return to the allocator.
    out->Release();
    return hr;
}

} // namespace

HRESULT CreateSmartTee(IUnknown* outer, REFIID riid, void** object) {
    return CreateFilter<SmartTee>(outer, riid, object);
}

} // namespace zt::dshow
