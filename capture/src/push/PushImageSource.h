// The library's push-image source: a source filter with a video and an audio output pin whose
// samples come from BMP images and PCM chunks the owner posts, or from the owner's pull callbacks.
//
// Thread rule: the owner posts, clears and sets callbacks on its own thread; FillBuffer runs on
// each pin's streaming thread. Each pin's pinLock guards its posted data, counters, times and pull
// callback; the pull and lend callbacks run with it held and must not post to the same pin.
// GetMediaType and DecideBufferSize take the filter's state lock, then pinLock. The video pin's
// lendLock guards the give-back callback, which runs with it held on whichever thread releases a
// lent frame's sample (the allocator's link lock before it); SetLendCallback takes pinLock, then
// lendLock.
#pragma once

#include "ZtCallbacks.h"

#include <afx.h>
#include <streams.h>

#include "shared/mmx_array.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class CPushFrameAllocator;

// Lends the video pin a frame instead of filling its sample: *frame and *size name memory that
// goes downstream as the sample's own, untouched, until the sample is released; it then comes back
// through GiveBackCallback. Answers as PullCallback does (0: a frame, deliver and advance; 2: end
// of stream).
typedef int (*LendCallback)(void* user, double startTime, double stopTime, BYTE** frame, LONG* size);
typedef void (*GiveBackCallback)(void* user, BYTE* frame);

// {F9BFD177-3AAB-4BE3-8212-74C37904315D}
DEFINE_GUID(CLSID_PushImageSource, 0xF9BFD177, 0x3AAB, 0x4BE3, 0x82, 0x12, 0x74, 0xC3, 0x79, 0x04, 0x31,
            0x5D);

class CPushImageSource;

class CPushImagePinBase : public CSourceStream {
public:
    CPushImagePinBase(LPCWSTR objectName, HRESULT* phr, CPushImageSource* source, LPCWSTR pinName);

    STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }
    // Drops the posted data: the pin is as before its first post.
    virtual void ClearBuffer() {}
    // Sets the pull callback and its user pointer together; waits for a call in progress.
    void SetPullCallback(PullCallback callback, void* user);

    PullCallback pullCallback = nullptr; // under pinLock
    void* pullUser = nullptr;            // under pinLock
    LONG sampleIndex = 0;                // samples delivered with an advance
    LONG posted = 0;                     // images or chunks posted
    LONG delivered = 0;                  // posted at the last delivery
    LONGLONG frameDuration = 400000;     // 100-ns units: 25 frames per second
    LONGLONG sampleStart = 0, sampleStop = 0;
    LONGLONG lastStop = 0;
    LONGLONG streamOffset = 0;
    LONGLONG maxStreamOffset = 0x7FFFFFFFFFFFFFFF;
    CCritSec pinLock; // guards every field above and the derived pin's posted data

protected:
    // One sample filled by the pull callback at the next sample's times; S_FALSE when the
    // callback ends the stream. Called under pinLock.
    HRESULT DeliverPulledLocked(IMediaSample* sample, BYTE* data, LONG size);
    // Gives the sample the next sample's times; under pinLock.
    void TimeNextSampleLocked(IMediaSample* sample);
    // Counts a sample a callback answered for (0: a frame, advance; 1: the same times again;
    // 2: end of stream, S_FALSE); under pinLock.
    HRESULT CountDeliveryLocked(IMediaSample* sample, int answer);
    // Asks the allocator for buffers of `bytes` (two unless the peer asked for a count); E_FAIL
    // when it grants less.
    static HRESULT SetBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties, LONG bytes);
};

class CPushImagePinVideo : public CPushImagePinBase {
public:
    CPushImagePinVideo(HRESULT* phr, CPushImageSource* source);
    ~CPushImagePinVideo() override;

    using CSourceStream::GetMediaType;
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT GetMediaType(CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
    STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_FAIL; }
    void ClearBuffer() override;
    // A whole BMP file: file header, info header, colour table, bits. False, and nothing changed,
    // for bytes that are not one.
    virtual bool PostImage(const BYTE* bytes, DWORD size, double time);
    // New bits for the posted image; false unless it has exactly this width, height and depth.
    virtual bool PostBits(const BYTE* newBits, int width, int height, int bitsPerPixel, double time);
    // Frames lent after the posted image (from the first on, when it was posted without bits: its
    // headers then give the format alone), in place of the pull callback. Set before the pin
    // connects, each goes downstream in its own memory; later, or when the peer refuses the pin's
    // allocator, it is copied into the sample and given back at once. Waits for a lend or
    // give-back in progress; nulls stop lending.
    void SetLendCallback(LendCallback lend, GiveBackCallback giveBack, void* user);
    // A lent frame's sample was released: the frame goes back to the lender.
    void GiveBack(BYTE* frame);
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    mmx_array<unsigned char> image;      // the last posted file
    BYTE* bitmapInfo = nullptr;          // into image, after the file header; unaligned, read by copy
    DWORD infoSize = 0;                  // bytes of the info header and colour table
    BYTE* bits = nullptr;                // into image, at the file header's bits offset
    CString imageType = L"BMP";          // kept for the owner, not interpreted
    LendCallback lendCallback = nullptr; // under pinLock
    void* lendUser = nullptr;            // under pinLock and lendLock

private:
    BITMAPINFOHEADER PostedHeaderLocked() const;
    size_t BitsAvailableLocked() const;
    HRESULT DeliverLentLocked(IMediaSample* sample, BYTE* data, LONG size);
    // Before a repeat of the posted image: waits a frame, or until the next image or the stop.
    void AwaitNextImage();

    // Wakes a repeat waiting for the next image (a post, a cleared image, the stream stopping).
    void WakeRepeat();
    void SetStreaming(bool on);

    std::mutex repeatLock;                         // guards wakes and streaming
    std::condition_variable repeatChanged;         // a repeat waits on it for the next image
    unsigned wakes = 0;                            // counts the wakes
    bool streaming = false;                        // between Active and Inactive
    std::mutex lendLock;                           // guards giveBackCallback (and lendUser's reads for it)
    GiveBackCallback giveBackCallback = nullptr;   // under lendLock
    std::mutex allocatorLock;                      // guards frameAllocator
    CPushFrameAllocator* frameAllocator = nullptr; // referenced: the last one this pin made
};

class CPushImagePinAudio : public CPushImagePinBase {
public:
    CPushImagePinAudio(HRESULT* phr, CPushImageSource* source);
    ~CPushImagePinAudio() override;

    using CSourceStream::GetMediaType;
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT GetMediaType(CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
    STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_FAIL; }
    void ClearBuffer() override;
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // Takes the format (and the chunk's play time as the frame duration); with bytes, a new chunk.
    // False for a format without a block size or sample rate.
    bool PostSound(const WAVEFORMATEX* format, const BYTE* bytes, DWORD size, double time);

    mmx_array<unsigned char> sound; // the last posted chunk
    WAVEFORMATEX waveFormat{};
};

// IAMPushSource of an audio pin, one per request. It holds a reference on the pin (so on its
// filter) for its life.
class CPushImagePinTime final : public IAMPushSource {
public:
    explicit CPushImagePinTime(CPushImagePinBase* pin);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetLatency(REFERENCE_TIME* prtLatency) override;
    STDMETHODIMP GetPushSourceFlags(ULONG* pFlags) override;
    STDMETHODIMP SetPushSourceFlags(ULONG Flags) override;
    STDMETHODIMP SetStreamOffset(REFERENCE_TIME rtOffset) override;
    STDMETHODIMP GetStreamOffset(REFERENCE_TIME* prtOffset) override;
    STDMETHODIMP GetMaxStreamOffset(REFERENCE_TIME* prtMaxOffset) override;
    STDMETHODIMP SetMaxStreamOffset(REFERENCE_TIME rtMaxOffset) override;

private:
    ~CPushImagePinTime();
    std::atomic<LONG> refCount{0};
    CPushImagePinBase* pin; // referenced
};

// IAMFilterMiscFlags of the source, one per request: the filter is a source.
class CPushImageSourceMiscFlags final : public IAMFilterMiscFlags {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

private:
    ~CPushImageSourceMiscFlags() = default;
    std::atomic<LONG> refCount{0};
};

class CPushImageSource : public CSource {
public:
    // Makes both pins; *phr becomes E_OUTOFMEMORY when either could not be made.
    CPushImageSource(LPUNKNOWN pUnk, HRESULT* phr);
    ~CPushImageSource() override = default;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // Into the audio pin; false without one.
    bool PostSound(const WAVEFORMATEX* format, const BYTE* bytes, DWORD size, double time);

    CPushImagePinVideo* videoPin = nullptr; // owned by CSource
    CPushImagePinAudio* audioPin = nullptr; // owned by CSource
};

// The factory of the source's class: a new source without a reference; *phr is E_OUTOFMEMORY when
// it or a pin could not be made.
CUnknown* WINAPI CreatePushImageSource(LPUNKNOWN pUnk, HRESULT* phr);
// A push source filter with a reference for the caller: by its class, or made by this library's
// own factory when the class is not registered (a host that links the library into itself; the
// library serves the class either way). Null when neither can make one.
IBaseFilter* NewPushImageSourceFilter();

// The source behind a filter made from this class, with a reference for the caller; null for any
// other filter.
CPushImageSource* PushImageSourceOf(IBaseFilter* filter);

// Operations on a push source by its filter interface; false when it is not one or lacks the pin.
bool SourcePostImage(IBaseFilter* filter, const BYTE* bytes, DWORD size, double time);
bool SourcePostBits(IBaseFilter* filter, const BYTE* bits, int width, int height, int bitsPerPixel,
                    double time);
bool SourcePostSound(IBaseFilter* filter, const WAVEFORMATEX* format, const BYTE* bytes, DWORD size,
                     double time);
// Frame duration = 10,000,000 / fps + 0.5 in 100-ns units; false for a rate that is not positive.
bool SetPinFrameRate(IBaseFilter* filter, float framesPerSecond);
bool SetImageType(IBaseFilter* filter, LPCTSTR type);
