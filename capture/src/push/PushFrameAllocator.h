// The push source video pin's allocator while frames are lent to it: a sample carries either its
// own buffer or a lent frame's memory, which goes back to the pin once the sample is released.
//
// Thread rule: a sample's lent frame is set by the thread that holds it, before it is delivered;
// its last Release gives it back. linkLock guards the pin; the give-back runs under it, so
// Detach waits for one in progress.
#pragma once

#include <streams.h>

#include <memory>
#include <mutex>
#include <vector>

class CPushImagePinVideo;

class CPushFrameAllocator final : public CBaseAllocator {
public:
    CPushFrameAllocator(CPushImagePinVideo* pin, HRESULT* phr);
    ~CPushFrameAllocator() override;

    // Points a sample of this allocator, held by the caller, at the lent frame until its last
    // Release; false, and nothing changed, for any other sample.
    static bool Lend(IMediaSample* sample, BYTE* frame, LONG size);
    // The pin is going: frames still lent are no longer given back to it.
    void Detach();

    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

protected:
    HRESULT Alloc() override;
    void Free() override;

private:
    class Sample;

    std::mutex linkLock;               // guards pin
    CPushImagePinVideo* pin = nullptr; // not referenced: it detaches itself before it goes
    std::unique_ptr<BYTE[]> block;     // every sample's own buffer
    std::vector<std::unique_ptr<Sample>> samples;
};
