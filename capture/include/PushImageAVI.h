// An AVI file made from images (and PCM sound) that the host pushes one at a time, or that the
// library pulls from the host through callbacks. The first image builds the graph and defines the
// stream; every method may be called from any host thread (one lock per writer).
#pragma once

#include <afx.h>
#include <atlimage.h>
#include <dshow.h>

class CPushImageAVIData;

class AFX_EXT_CLASS CPushImageAVI {
public:
    CPushImageAVI();
    // Finishes a file still being written.
    virtual ~CPushImageAVI();
    CPushImageAVI(const CPushImageAVI&) = delete;
    CPushImageAVI& operator=(const CPushImageAVI&) = delete;

    // The file and frame rate of the next recording; false for an empty name or a rate that is
    // not positive. The same name and rate while recording change nothing and answer true.
    bool SetFile(const unsigned short* name, float fps, bool flag);
    // The first image starts the recording; later images must keep its width, height and depth.
    bool PutImage(CImage& image, double t);
    bool PutImage(void* bytes, int size, double t);
    // Packed rows (width x bitsPerPixel / 8 bytes each), the bottom row at the lowest address.
    bool PutImage(void* bits, int width, int height, int bitsPerPixel, double t);
    bool PutImage(const wchar_t* file, double t);
    // Before the first image: records the PCM format, which gives the recording a sound stream.
    // While recording: appends the chunk to the sound stream.
    bool PutSound(WAVEFORMATEX* format, void* data, int size, double t);
    // Writes what was pushed and finishes the file; the graph stays built.
    bool Stop();
    // Waits (bounded) until everything pushed has reached the file's streams.
    void Sync();
    bool IsStarted();
    const wchar_t* GetType();
    void SetCallbackOnGetVideo(void* fn, void* user);
    void SetCallbackOnGetAudio(void* fn, void* user);
    bool SetCompression(int compression);
    int GetCompression();
    void SetPreAlloc(__int64 bytes);
    __int64 GetPreAlloc();

private:
    CPushImageAVIData* m_data = nullptr; // owned; made by the first SetFile or PutImage
};
