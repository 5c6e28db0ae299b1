// Re-encodes a media file into an AVI file of uncompressed RGB24 video and PCM sound, showing
// every video frame and sound buffer to the host on the way. Runs in the background (poll
// Progress and CheckReady) or blocks until done. One thread drives an object; the host's
// callbacks run on the graph's streaming threads.
#pragma once

#include <afx.h>
#include <dshow.h>

struct CAMCapRecompressorData;

class AFX_EXT_CLASS CAMCapRecompressor {
public:
    CAMCapRecompressor();
    ~CAMCapRecompressor();
    CAMCapRecompressor(const CAMCapRecompressor&) = delete;
    CAMCapRecompressor& operator=(const CAMCapRecompressor&) = delete;

    // With wait: true when the whole file was written. Without: true with the graph running.
    virtual bool ProcessFile(const unsigned short* source, const unsigned short* destination, bool wait,
                             double* durationSeconds);
    // Releases the graph and clears the callbacks and formats; answers false.
    virtual bool Release();

    // Both are VideoSampleCallbacks; they hold until Release.
    void SetCallback(void* videoCallback, void* audioCallback, void* user);
    // Written time over the source's duration, 0 to 1; 0 without a graph.
    double Progress();
    // True once, when the graph has ended (completed or aborted); it is then released.
    bool CheckReady();

    CAMCapRecompressorData* m_data; // owned
    int processing = 0;
    BITMAPINFOHEADER videoFormat{};
    WAVEFORMATEX audioFormat{};
};
