// A source written on the kit for the tests: numbered RGB24 frames of 4 x 2 pixels on one
// output pin, each carrying its number in its first 4 bytes and kFill in the rest.
#pragma once

#include <streams.h>

#include <atomic>
#include <cstring>

namespace zt::dshow_test {

constexpr LONG kFrameBytes = 4 * 3 * 2; // 4 x 2 RGB24
constexpr BYTE kFill = 0x11;
constexpr REFERENCE_TIME kFrameTime = 400000;

inline CMediaType FrameType() {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB24);
    mt.SetFormatType(&FORMAT_VideoInfo);
    mt.SetSampleSize(kFrameBytes);
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = kFrameTime;
    vih.bmiHeader = BITMAPINFOHEADER{40, 4, 2, 1, 24, BI_RGB, kFrameBytes, 0, 0, 0, 0};
    mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih);
    return mt;
}

struct SourceScript {
    int frames = 5;
    int failAt = -1; // frame whose FillBuffer fails with failure
    HRESULT failure = E_FAIL;
    bool readOnly = false; // tell downstream its buffers are read-only
};

// Numbered frames: the frame number in the first 4 bytes, kFill in the rest.
class FrameStream final : public CSourceStream {
public:
    FrameStream(HRESULT* phr, CSource* source, SourceScript script)
        : CSourceStream(L"Frame stream", phr, source, L"Out"), m_script(script) {}

    using CAMThread::ThreadExists;
    std::atomic<int> changedUpstream{0}; // delivered buffers that came back changed

protected:
    HRESULT GetMediaType(CMediaType* pmt) override { return pmt->Set(FrameType()); }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
        props->cBuffers = 3;
        props->cbBuffer = kFrameBytes;
        ALLOCATOR_PROPERTIES actual{};
        if (HRESULT hr = allocator->SetProperties(props, &actual); FAILED(hr)) return hr;
        return actual.cbBuffer < kFrameBytes ? E_FAIL : S_OK;
    }

    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override {
        if (!m_script.readOnly) return CSourceStream::DecideAllocator(pin, allocator);
        ALLOCATOR_PROPERTIES props{};
        if (HRESULT hr = pin->GetAllocator(allocator); FAILED(hr)) return hr;
        HRESULT hr = DecideBufferSize(*allocator, &props);
        if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*allocator, TRUE);
        if (FAILED(hr)) {
            (*allocator)->Release();
            *allocator = nullptr;
        }
        return hr;
    }

    HRESULT FillBuffer(IMediaSample* sample) override {
        if (m_next == m_script.failAt) return m_script.failure;
        if (m_next >= m_script.frames) return S_FALSE;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memset(data, kFill, kFrameBytes);
        std::memcpy(data, &m_next, sizeof m_next);
        REFERENCE_TIME start = m_next * kFrameTime, stop = start + kFrameTime;
        sample->SetTime(&start, &stop);
        LONGLONG mediaStart = m_next, mediaStop = m_next + 1;
        sample->SetMediaTime(&mediaStart, &mediaStop);
        sample->SetSyncPoint(TRUE);
        sample->SetActualDataLength(kFrameBytes);
        ++m_next;
        return S_OK;
    }

    HRESULT Deliver(IMediaSample* sample) override {
        const HRESULT hr = CSourceStream::Deliver(sample);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        if (data[kFrameBytes - 1] != kFill) ++changedUpstream;
        return hr;
    }

private:
    const SourceScript m_script;
    int m_next = 0; // the streaming thread's
};

class FrameSource final : public CSource {
public:
    static FrameSource* Create(SourceScript script) {
        HRESULT hr = S_OK;
        auto* source = new FrameSource(&hr);
        source->stream = new FrameStream(&hr, source, script);
        source->NonDelegatingAddRef();
        return source;
    }
    FrameStream* stream = nullptr; // owned by CSource

private:
    explicit FrameSource(HRESULT* phr) : CSource(L"Frame source", nullptr, GUID_NULL, phr) {}
};

} // namespace zt::dshow_test
