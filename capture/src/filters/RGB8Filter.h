// The library's grey converter: a transform from 24-bit RGB (or YUY2) video to 8-bit grey with a
// grey palette, rows of the output without padding.
//
// Locks: typeLock guards outputType, which connection (GetMediaType) rebuilds and the streaming
// thread (Transform) stamps on each output sample.
#pragma once

#include <streams.h>

#include <memory>
#include <mutex>

// {E4D1FA2C-A831-4859-8FF2-56F3D22E31FB}
DEFINE_GUID(CLSID_RGB8Filter, 0xE4D1FA2C, 0xA831, 0x4859, 0x8F, 0xF2, 0x56, 0xF3, 0xD2, 0x2E, 0x31, 0xFB);

class CRGB8Filter : public CTransformFilter {
public:
    CRGB8Filter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CRGB8Filter() override;

    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    // VideoInfo RGB24 of 24 bits or YUY2 of 16 bits; E_INVALIDARG for another format type.
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    // The input's answer; the output is not checked.
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProperties) override;
    // The one output type (position 0), built from the connected input.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // Rebuilds outputType from an input type; false without a video format block.
    bool SetOutputType(const CMediaType* input);

private:
    std::mutex typeLock;                    // guards outputType
    std::unique_ptr<CMediaType> outputType; // null until an input is connected
};

// The factory of the filter's class: a new filter without a reference, or null with E_OUTOFMEMORY.
CUnknown* WINAPI CreateRGB8Filter(LPUNKNOWN pUnk, HRESULT* phr);
