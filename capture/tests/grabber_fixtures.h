// Helpers of the grabber tests: media types, a host that records what its callbacks saw, and PNG
// bytes read back with libpng.
#pragma once

#include "ZTSampleGrabber.h"

#include <streams.h>

#include <testing/png_read.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace grabber_test {

inline CMediaType VideoType(const GUID& subtype, LONG width, LONG height, WORD bits, DWORD compression,
                            const GUID& formatType = FORMAT_VideoInfo) {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&formatType);
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = 400000;
    vih.bmiHeader = BITMAPINFOHEADER{40, width, height, 1, bits, compression, 0, 11, 22, 0, 0};
    mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih);
    return mt;
}

// What the host's callbacks saw, from any thread.
class Host {
public:
    struct Video {
        double time;
        const void* address; // the buffer the callback was handed
        unsigned size;
        std::vector<BYTE> data;
        std::vector<BYTE> format; // the header area's first 64 bytes
        bool inCallback;          // the grabber said so meanwhile
        LONG inFlight;
    };
    struct Image {
        double time;
        std::vector<BYTE> bytes;
        std::wstring extension;
    };

    // What the video callback answers, and a byte it writes at the start of the frame (-1: none).
    int answer = 0;
    int stamp = -1;
    std::atomic<int> paints{0};          // paint callbacks, for hosts that register one
    CZTSampleGrabber* grabber = nullptr; // whose flags the video callback reads

    static int VideoCallback(void* user, double time, void* data, unsigned size, const void* format) {
        auto* self = static_cast<Host*>(user);
        Video v{time, data, size, {}, {}, false, InterlockedCompareExchange(&framesInFlight, 0, 0)};
        if (data) v.data.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
        v.format.assign(static_cast<const BYTE*>(format), static_cast<const BYTE*>(format) + 64);
        if (self->grabber) v.inCallback = self->grabber->inCallback;
        if (self->stamp >= 0 && data && size) *static_cast<BYTE*>(data) = static_cast<BYTE>(self->stamp);
        std::lock_guard guard(self->m_lock);
        self->m_video.push_back(std::move(v));
        self->m_changed.notify_all();
        return self->answer;
    }
    static int ImageCallback(void* user, const void* bytes, int size, double time, const wchar_t* extension) {
        auto* self = static_cast<Host*>(user);
        Image image{
            time, {static_cast<const BYTE*>(bytes), static_cast<const BYTE*>(bytes) + size}, extension};
        std::lock_guard guard(self->m_lock);
        self->m_images.push_back(std::move(image));
        self->m_changed.notify_all();
        return 0;
    }

    // Attaches this host as the grabber's video callback.
    void Attach(CZTSampleGrabber& g) {
        grabber = &g;
        g.userData = this;
        g.videoCallback = &Host::VideoCallback;
    }
    std::vector<Video> Videos() {
        std::lock_guard guard(m_lock);
        return m_video;
    }
    std::vector<Image> Images() {
        std::lock_guard guard(m_lock);
        return m_images;
    }
    bool WaitForVideos(size_t count) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_video.size() >= count; });
    }

private:
    std::mutex m_lock;                 // guards the records
    std::condition_variable m_changed; // a record was added
    std::vector<Video> m_video;
    std::vector<Image> m_images;
};

inline BITMAPINFOHEADER HeaderOf(const std::vector<BYTE>& format) {
    BITMAPINFOHEADER h{};
    std::memcpy(&h, format.data(), sizeof h);
    return h;
}

// A PNG decoded by libpng as 8-bit RGB rows, top row first.
struct Png {
    png_uint_32 width = 0, height = 0;
    std::vector<BYTE> rgb;
    bool ok = false;
};

inline Png ReadPng(const std::vector<BYTE>& bytes) {
    auto pixels = zt::testing::ReadPngBytes(bytes.data(), bytes.size(), PNG_FORMAT_RGB);
    if (!pixels) return {};
    return Png{png_uint_32(pixels->width), png_uint_32(pixels->height), std::move(pixels->bytes), true};
}

// Whether a PNG shows a bottom-up BGR frame with rows of stride bytes.
inline bool PngShowsFrame(const Png& png, const BYTE* frame, size_t stride) {
    for (png_uint_32 y = 0; y < png.height; ++y) {
        const BYTE* row = frame + (png.height - 1 - y) * stride;
        for (png_uint_32 x = 0; x < png.width; ++x) {
            const BYTE* rgb = png.rgb.data() + (size_t(y) * png.width + x) * 3;
            if (rgb[0] != row[x * 3 + 2] || rgb[1] != row[x * 3 + 1] || rgb[2] != row[x * 3]) return false;
        }
    }
    return true;
}

} // namespace grabber_test
