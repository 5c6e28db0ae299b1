// The private side of CPushImageAVI: the graph of the push source rendered into the AVI mux and
// file writer, and the hand-over of pushed images and sound to the source's streaming threads.
//
// Thread rule: lock serialises every host call (any thread). The source's pins call VideoLend and
// AudioPull on their streaming threads, VideoGiveBack on whichever thread releases a sample; those
// take only queueLock, and the first two wait on queueChanged, which ending (set before every
// graph stop) ends. Never hold queueLock while calling into the graph.
#pragma once

#include "ZtCallbacks.h"

#include <afxmt.h>
#include <atlimage.h>
#include <dshow.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

class CPushImageAVI;

class CPushImageAVIData {
public:
    explicit CPushImageAVIData(CPushImageAVI* owner);
    // Finishes and releases the graph.
    virtual ~CPushImageAVIData();

    bool SetFile(const CString& name, float fps, bool flag);
    // Puts the image held in `image` (the internal one or the host's); under lock.
    bool PutImageLocked(CImage& picture, double t);
    bool PutBits(const void* bits, int width, int height, int bitsPerPixel, double t);
    bool PutSound(const WAVEFORMATEX* format, const void* data, int size, double t);
    bool Stop();
    void Sync();

    CPushImageAVI* owner;  // not owned: the writer that owns this object
    CCriticalSection lock; // guards every field below except the delivery block
    IGraphBuilder* graph = nullptr;
    IBaseFilter* source = nullptr;
    IBaseFilter* audioSource = nullptr; // the source again while the graph has sound; not referenced
    IMediaControl* control = nullptr;
    ICaptureGraphBuilder2* builder = nullptr;
    IBaseFilter* mux = nullptr;
    IFileSinkFilter* sink = nullptr;
    IConfigAviMux* configMux = nullptr;
    IAMGraphStreams* graphStreams = nullptr;
    PullCallback videoPull = nullptr;
    void* videoPullUser = nullptr;
    PullCallback audioPull = nullptr;
    void* audioPullUser = nullptr;
    int compression = 0;
    __int64 preAlloc = 0;
    int width = 0, height = 0, bitsPerPixel = 0; // of the running stream; 0 without a graph
    CImage image;
    std::vector<unsigned char> encoded;
    float frameRate = 25.0f;
    CString fileName;
    bool started = false;
    bool fileFlag = false;
    CString imageType = L"BMP";
    RGBQUAD grey[256];
    BYTE soundFormat[18]{}; // WAVEFORMATEX through cbSize
    int soundChunk = 0;

private:
    bool BuildGraphLocked(CImage& picture);
    // Lets the streams deliver what is queued, ends them, waits for the file to be finished
    // (bounded) and stops the graph.
    void FinishLocked();
    void ReleaseGraphLocked();
    // A delivered frame's memory to fill again (a kept one of at least `bytes`), or an empty vector.
    std::vector<unsigned char> SpareFrameLocked(size_t bytes);
    // Hands the queued and spare frames to the frames kept for the next file; under queueLock.
    void KeepFramesLocked();
    bool QueueFrameLocked(std::vector<unsigned char>&& bits);
    WAVEFORMATEX StoredFormat() const;

    // Our own frames go to the video pin in their memory, which comes back when the file has them.
    static int VideoLend(void* user, double start, double stop, BYTE** frame, LONG* size);
    static void VideoGiveBack(void* user, BYTE* frame);
    static int AudioPull(void* user, double start, double stop, unsigned char* buffer, int size);

    // The delivery block: frames and sound waiting for the pins' streaming threads.
    std::mutex queueLock; // guards the fields below
    std::condition_variable queueChanged;
    std::deque<std::vector<unsigned char>> frames;
    // Frames with the video pin, until the samples that carry them are released.
    std::vector<std::vector<unsigned char>> lentFrames;
    // Frames delivered, their memory kept for the next pushes: a fresh block of frame size
    // would cost page faults on every frame.
    std::vector<std::vector<unsigned char>> spareFrames;
    std::vector<unsigned char> sound;
    size_t soundBuffer = 0; // bytes of one sound sample of the running graph
    bool ending = false;    // the pins end their streams once the queues are empty
    bool ownVideo = false;  // the video pin is lent frames
    bool ownAudio = false;  // the audio pin pulls from sound
};
