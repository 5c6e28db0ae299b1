// The frames the tests send: numbered RGB24 frames of 4 x 2 pixels.
#pragma once

#include "testing/filter_harness.h"

namespace zt::dshow_test {

constexpr LONG kFrameBytes = 4 * 3 * 2;
constexpr BYTE kFill = 0x11;
constexpr REFERENCE_TIME kFrameTime = 400000;

inline CMediaType FrameType() {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB24);
    mt.SetFormatType(&FORMAT_VideoInfo);
    mt.SetSampleSize(kFrameBytes);
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = kFrameTime;
    vih.bmiHeader = BITMAPINFOHEADER{40, 4, 2, 1, 24, BI_RGB, kFrameBytes, 0, 0, 0, 0};
    mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih);
    return mt;
}

// A script of `frames` frames of FrameType.
inline zt::testing::SourceScript Frames(int frames) {
    zt::testing::SourceScript script;
    script.type = FrameType();
    script.frames = frames;
    script.fill = kFill;
    script.frameTime = kFrameTime;
    return script;
}

} // namespace zt::dshow_test
