// Processes a file into an AVI file with a per-frame callback on its RGB24 video; Run blocks its
// thread until the graph has ended. The host routes the notify message to OnNotify from its
// window's thread; without a notify window Run watches the graph's events itself.
#pragma once

#include <afx.h>
#include <dshow.h>

struct CAVIVideoEditData;

class AFX_EXT_CLASS CAVIVideoEdit {
public:
    CAVIVideoEdit();
    ~CAVIVideoEdit();
    CAVIVideoEdit(const CAVIVideoEdit&) = delete;
    CAVIVideoEdit& operator=(const CAVIVideoEdit&) = delete;

    void SetNotify(HWND window, UINT message);
    // A VideoSampleCallback for each frame; it may change the frame's bytes.
    void SetCallbackOnVideo(void* fn, void* user);
    // True when the whole file was written.
    bool Run(const wchar_t* source, const wchar_t* destination, int ignored);
    // lParam is the edit the message came for; a message for an edit that is gone or no longer
    // running is ignored.
    static void OnNotify(ULONGLONG lParam);

    CAVIVideoEditData* m_data; // owned
    BITMAPINFOHEADER videoFormat{};
};
