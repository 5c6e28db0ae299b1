// Frame-accurate reading of a video file: the frame at a time in its own buffer (24 or 32 bits a
// pixel, packed rows from the bottom), or every frame through a callback while the file plays.
// One host thread drives an object; the callback runs on the graph's streaming thread.
#pragma once

#include <afx.h>

struct CAVIFileFrameSequenceData;

class AFX_EXT_CLASS CAVIFileFrameSequence {
public:
    CAVIFileFrameSequence();
    ~CAVIFileFrameSequence();
    CAVIFileFrameSequence(const CAVIFileFrameSequence&) = delete;
    CAVIFileFrameSequence& operator=(const CAVIFileFrameSequence&) = delete;

    // 24 or 32; any other depth is refused.
    bool SetBPP(int bpp);
    // A FrameSequenceCallback.
    void SetCallbackVideo(void* fn, void* user);
    // Opens the file and fetches its first frame; false when it cannot be opened or has no frame.
    bool SetFile(const wchar_t* path, bool audio);
    // The frame at ms into destination (width x height x bpp / 8 bytes); false when none arrived.
    bool GetImage(void* destination, unsigned long ms);
    bool Jump(unsigned long ms);
    bool GetImageCur(void* destination);
    int GetImageSize(int* width, int* height);
    unsigned long GetTotalTime();
    unsigned long GetCurrentPos(double* seconds);
    bool Play(double rate);
    bool Pause();
    int GetPlay();
    bool PutRate(double rate);
    double GetRate();
    int GetBPP();
    bool Stop();

private:
    CAVIFileFrameSequenceData* m_data; // owned
};
