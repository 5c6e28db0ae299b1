// The frame grabber: the sample callback of a grabber filter that paces samples, keeps their
// format, rotates and mirrors RGB24 frames, hands each to the host's callbacks and keeps the frame
// the host marks for painting.
//
// Thread rule: SampleCB runs on a graph's streaming thread and holds callLock throughout (the
// pacing wait included). Owners steer it through the atomic flags from any thread. keptFrame and
// keptHeader are read under keptLock, which the streaming thread holds only to copy them; a UI
// thread takes that lock, never callLock. The owner embeds the grabber and destroys it once no
// graph calls it.
#pragma once

#include "ZtCallbacks.h"

#include <dshow.h>
#include <qedit.h>
#include <afx/sync.h>

#include "shared/mmx_array.h"

#include <atomic>
#include <cstdint>

class CZTSampleGrabber : public ISampleGrabberCB {
public:
    CZTSampleGrabber();
    virtual ~CZTSampleGrabber();
    CZTSampleGrabber(const CZTSampleGrabber&) = delete;
    CZTSampleGrabber& operator=(const CZTSampleGrabber&) = delete;

    // Not reference counted: the owner embeds the grabber.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // S_FALSE when stopped, else S_OK.
    STDMETHODIMP SampleCB(double SampleTime, IMediaSample* pSample) override;
    STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return S_OK; }

    // Sets the PNG image callback (null turns the images off); waits for a sample in progress.
    void SetPngCallback(ImageBytesCallback callback, void* user);
    // Takes the fixed part of the type and its bitmap or wave header.
    void CopyMediaFormat(const AM_MEDIA_TYPE* type);

    ISampleGrabber* sampleGrabber = nullptr;  // not owned; asked for the connected type
    std::atomic<DWORD> paceBaseTick{0};       // tick of the first paced sample; 0xFFFFFFFF: not yet
    std::atomic<bool> pace{false};            // deliver no earlier than the sample time
    std::atomic<bool> inCallback{false};      // SampleCB runs
    std::atomic<bool> stop{false};            // answer at once
    std::atomic<bool> pause{false};           // count samples, deliver none
    std::atomic<std::uint64_t> frameCount{0}; // samples seen
    AM_MEDIA_TYPE mediaType{};      // the last type seen, without its format block; written under callLock
    alignas(8) BYTE header[1024]{}; // BITMAPINFOHEADER or WAVEFORMATEX; written under callLock
    alignas(8) BYTE rotatedHeader[1024]{};   // header with its dimensions exchanged
    std::atomic<void*> userData{nullptr};    // first argument of videoCallback
    void* imageUserData = nullptr;           // first argument of imageCallback; under callLock
    std::atomic<int> inplaceMode{1};         // 0 the window paints the kept frame, 1 renderer, 2 none
    std::atomic<bool> writeBack{false};      // a kept frame also replaces the sample's bytes
    std::atomic<DWORD> keptTick{0};          // tick of the last kept frame
    CCriticalSection keptLock;               // guards keptFrame and keptHeader
    mmx_array<unsigned char> keptFrame;      // the last frame the host kept
    BITMAPINFOHEADER keptHeader{};           // the bitmap header of keptFrame
    mmx_array<unsigned char> rotateScratch;  // the streaming thread's, under callLock
    std::atomic<double> lastSampleTime{0.0}; // seconds
    CCriticalSection callLock;               // held by SampleCB throughout; guards the image callback
    std::atomic<int> rotation{0};            // 1 clockwise, 2 counter-clockwise, 4 mirror LR, 8 TB
    bool isAudio = false;                    // set by the owner before any graph runs
    mmx_array<unsigned char> workFrame;      // working copy (in-place mode 0); under callLock
    std::atomic<VideoSampleCallback> videoCallback{nullptr};
    ImageBytesCallback imageCallback = nullptr; // under callLock

private:
    HRESULT DeliverLocked(VideoSampleCallback callback, double time, IMediaSample* sample);
    void PaceLocked(double time);
    // Whether hdr is a bottom-up RGB24 frame whose rows fit into size bytes.
    bool RotatableLocked(const BITMAPINFOHEADER& hdr, LONG size) const;
    // Bytes of the frame of hdr's shape turned by rot (rows padded to 4 bytes); 0 without a turn.
    static std::uint64_t TurnedBytes(const BITMAPINFOHEADER& hdr, int rot);
    // Applies rot to the bottom-up RGB24 frame of hdr's shape in data; restore applies its inverse
    // to a frame of the rotated shape. False, leaving data as it was, when no scratch was had.
    bool RotateFrame(BYTE* data, const BITMAPINFOHEADER& hdr, int rot, bool restore);
    void EncodePngLocked(ImageBytesCallback callback, void* user, double time, const BYTE* data, LONG size,
                         const BITMAPINFOHEADER& fmt);

    bool m_headerIsVideo = false; // header holds a bitmap header; under callLock
};
