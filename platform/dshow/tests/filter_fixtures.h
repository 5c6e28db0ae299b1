// Fixtures of the system filters' tests: a source that sends given frames, video types, and
// numbered frames as the scripted source sends them.
#pragma once

#include "com/ptr.h"
#include "testing/filter_harness.h"

#include <dshow/filters.h>
#include <streams.h>

#include <cstring>
#include <vector>

namespace zt::dshow_test {

using zt::com::ComPtr;

// A video type with a VIDEOINFOHEADER (and room for a palette or masks after it).
inline CMediaType VideoType(const GUID& subtype, LONG width, LONG height, WORD bits, DWORD compression,
                            DWORD imageSize, ULONG extra = 0) {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_VideoInfo);
    mt.SetSampleSize(imageSize);
    BYTE* format = mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER) + extra);
    std::memset(format, 0, sizeof(VIDEOINFOHEADER) + extra);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(format);
    vih->AvgTimePerFrame = 400000;
    vih->bmiHeader = BITMAPINFOHEADER{40, width, height, 1, bits, compression, imageSize, 0, 0, 0, 0};
    return mt;
}

// Sends each of its frames once, timed one after the other, then ends the stream.
class BytesSource final : public CSource {
public:
    static BytesSource* Create(const CMediaType& type, std::vector<std::vector<BYTE>> frames) {
        HRESULT hr = S_OK;
        auto* source = new BytesSource(&hr);
        new Stream(&hr, source, type, std::move(frames)); // owned by CSource
        source->NonDelegatingAddRef();
        return source;
    }
    IPin* Out() { return GetPin(0); }

private:
    class Stream final : public CSourceStream {
    public:
        Stream(HRESULT* phr, BytesSource* source, const CMediaType& type,
               std::vector<std::vector<BYTE>> frames)
            : CSourceStream(L"Bytes stream", phr, source, L"Out"), m_type(type), m_frames(std::move(frames)) {
        }

    protected:
        HRESULT GetMediaType(CMediaType* mt) override { return mt->Set(m_type); }
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
            props->cBuffers = 2;
            props->cbBuffer = 1;
            for (const auto& f : m_frames)
                props->cbBuffer = std::max<LONG>(props->cbBuffer, static_cast<LONG>(f.size()));
            ALLOCATOR_PROPERTIES actual{};
            return allocator->SetProperties(props, &actual);
        }
        HRESULT FillBuffer(IMediaSample* sample) override {
            if (m_next >= m_frames.size()) return S_FALSE;
            const auto& frame = m_frames[m_next];
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            std::memcpy(data, frame.data(), frame.size());
            sample->SetActualDataLength(static_cast<LONG>(frame.size()));
            REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_next) * 400000, stop = start + 400000;
            sample->SetTime(&start, &stop);
            sample->SetSyncPoint(TRUE);
            ++m_next;
            return S_OK;
        }

    private:
        const CMediaType m_type;
        const std::vector<std::vector<BYTE>> m_frames;
        size_t m_next = 0; // the streaming thread's
    };

    explicit BytesSource(HRESULT* phr) : CSource(L"Bytes source", nullptr, GUID_NULL, phr) {}
};

// The number a scripted source wrote into a frame.
inline int FrameNumber(const std::vector<BYTE>& data) {
    int n = -1;
    if (data.size() >= sizeof n) std::memcpy(&n, data.data(), sizeof n);
    return n;
}

// Runs the filters (downstream first) until `sink` had the end of its stream, then stops them.
inline bool RunToEnd(std::initializer_list<IBaseFilter*> downstreamFirst, zt::testing::RecordingSink* sink) {
    for (IBaseFilter* f : downstreamFirst)
        if (f->Run(0) != S_OK) return false;
    const bool ended = sink->WaitForEndOfStream();
    for (IBaseFilter* f : downstreamFirst)
        f->Stop();
    return ended;
}

// Creates a built-in filter through CoCreateInstance.
inline ComPtr<IBaseFilter> CreateFilter(REFCLSID clsid) {
    ComPtr<IBaseFilter> filter;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid());
    return filter;
}

// Pin n of a filter, in enumeration order.
inline ComPtr<IPin> PinOf(IBaseFilter* filter, int n) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.Put());
    ComPtr<IPin> pin;
    for (int i = 0; i <= n; ++i) {
        pin.Reset();
        if (pins->Next(1, pin.Put(), nullptr) != S_OK) return {};
    }
    return pin;
}

} // namespace zt::dshow_test
