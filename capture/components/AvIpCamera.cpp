// A network-camera component over the system's media libraries: "Open" takes an rtsp:// (or
// http:// Motion-JPEG) url, reads and decodes its first video stream on a thread of its own and
// hands each frame to the host as top-down RGB24. A stream that ends or fails is opened again
// after a pause that grows, until Stop.
#include "IPCameraBase.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One deadline covers both connecting and probing in OpenSession, so the two steps share these 10
// seconds.
constexpr auto kOpenBound = std::chrono::seconds(10); // connecting and finding the stream
// Play renews this bound before each read, so it limits one silent gap and not the length of the
// stream.
constexpr auto kReadBound = std::chrono::seconds(20); // silence while reading
constexpr int kMaxSide = 8192;

// Takes each wchar_t as a whole code point and writes one to four bytes: U+00E9 gives C3 (0xC0 |
// 3) and A9 (0x80 | 0x29). Null gives an empty string, which Accepted then refuses.
std::string Utf8(const wchar_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        const auto c = static_cast<char32_t>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool Accepted(const std::string& url) {
    for (const char* scheme : {"rtsp://", "rtsps://", "http://", "https://"})
        if (url.rfind(scheme, 0) == 0) return true;
    return false;
}

// One opened stream with its decoder and converter.
struct Session {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scale = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int stream = -1;
    // Also cleans up a half-built session: each of these calls accepts a null pointer, so
    // OpenSession can return at any step without freeing anything itself.
    ~Session() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(scale);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

class AvCamera final : public CIPCameraBase {
public:
    explicit AvCamera(CIPCameraCallback* callback) : callback_(callback) {}
    ~AvCamera() override { Stop(); }

    // The first connection is made on the caller's thread, so a bad address is reported as false
    // at once instead of being retried, and the call may block for up to about kOpenBound. Only
    // later reconnects happen in Run.
    bool Open(const wchar_t* url) override {
        Stop();
        url_ = Utf8(url);
        if (!Accepted(url_)) return false;
        stop_ = false;
        auto first = std::make_unique<Session>();
        if (!OpenSession(*first)) return false;
        // Ownership passes to the new thread, where the raw pointer goes straight back into a
        // unique_ptr.
        thread_ = std::thread([this, s = first.release()] { Run(std::unique_ptr<Session>(s)); });
        return true;
    }

    void Stop() override {
        {
            // Setting the flag under the mutex keeps it from falling between Run's test of stop_
            // and its sleep; the wake-up would then be lost and the join could last a whole pause.
            std::lock_guard guard(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        // Once joined, no further OnFrame can come. OnFrame runs on this very thread, so a
        // callback must not call Stop.
        if (thread_.joinable()) thread_.join();
    }

private:
    // FFmpeg polls this during blocking network calls, and 1 makes them give up. That is how Stop
    // or a passed deadline ends a connect or read that hangs.
    static int Interrupt(void* self) {
        auto* camera = static_cast<AvCamera*>(self);
        return camera->stop_ || Clock::now() > camera->deadline_.load() ? 1 : 0;
    }

    bool OpenSession(Session& s) {
        deadline_ = Clock::now() + kOpenBound;
        // Allocated here rather than by avformat_open_input, so that the interrupt callback is
        // already in place while connecting.
        s.format = avformat_alloc_context();
        if (!s.format) return false;
        s.format->interrupt_callback = {&AvCamera::Interrupt, this};
        AVDictionary* options = nullptr;
        av_dict_set(&options, "rtsp_transport", "tcp", 0);
        // Only network protocols: a url from the camera list never reaches local files or programs.
        av_dict_set(&options, "protocol_whitelist", "rtsp,rtsps,rtp,udp,tcp,tls,http,https,httpproxy", 0);
        const int opened = avformat_open_input(&s.format, url_.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (opened < 0) return false; // the context is freed on failure
        if (avformat_find_stream_info(s.format, nullptr) < 0) return false;
        const AVCodec* decoder = nullptr;
        s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (s.stream < 0 || !decoder) return false;
        s.codec = avcodec_alloc_context3(decoder);
        if (!s.codec || avcodec_parameters_to_context(s.codec, s.format->streams[s.stream]->codecpar) < 0 ||
            avcodec_open2(s.codec, decoder, nullptr) < 0)
            return false;
        s.frame = av_frame_alloc();
        s.packet = av_packet_alloc();
        return s.frame && s.packet;
    }

    // Decodes until the stream ends or fails; true when it gave at least one frame.
    bool Play(Session& s) {
        bool delivered = false;
        std::vector<unsigned char> rgb;
        for (;;) {
            // Without this renewal the deadline left from opening would cut off a healthy stream.
            deadline_ = Clock::now() + kReadBound;
            if (stop_ || av_read_frame(s.format, s.packet) < 0) return delivered;
            const bool ours = s.packet->stream_index == s.stream;
            // A packet the decoder rejects is dropped and reading goes on; one damaged packet
            // doesn't cost a reconnect.
            if (ours && avcodec_send_packet(s.codec, s.packet) < 0) {
                av_packet_unref(s.packet);
                continue;
            }
            av_packet_unref(s.packet);
            // One packet may yield no frame or several, so the decoder is drained before the next
            // packet is sent.
            while (ours && avcodec_receive_frame(s.codec, s.frame) == 0) {
                const int w = s.frame->width, h = s.frame->height;
                if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) continue;
                // The converter is reused while size and pixel format stay the same and rebuilt
                // when the stream changes them midway.
                s.scale = sws_getCachedContext(s.scale, w, h, static_cast<AVPixelFormat>(s.frame->format), w,
                                               h, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
                if (!s.scale) continue;
                rgb.resize(static_cast<size_t>(w) * h * 3);
                uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
                // Rows are packed without padding: 640 pixels take 1920 bytes. The next frame
                // overwrites the same buffer.
                int strides[4] = {w * 3, 0, 0, 0};
                sws_scale(s.scale, s.frame->data, s.frame->linesize, 0, h, planes, strides);
                if (stop_) return delivered;
                callback_->OnFrame(rgb.data(), w, h);
                delivered = true;
            }
        }
    }

    void Run(std::unique_ptr<Session> session) {
        auto pause = std::chrono::milliseconds(500);
        // Bounded in rounds; each round is bounded by its deadlines.
        for (int round = 0; round < 100000 && !stop_; ++round) {
            // Only a session that delivered a frame resets the pause. While the camera stays away
            // the waits run 0.5, 1, 2, 4, 8, 16 and then 30 seconds.
            if (session && Play(*session)) pause = std::chrono::milliseconds(500);
            session.reset();
            std::unique_lock guard(mutex_);
            if (changed_.wait_for(guard, pause, [&] { return stop_.load(); })) break;
            // Stop needs this mutex to set stop_. Held through OpenSession, it would keep
            // Interrupt from seeing the stop until the connect ended by itself.
            guard.unlock();
            pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::seconds(30));
            auto next = std::make_unique<Session>();
            // After a failed open session stays empty, so the next round skips Play and goes
            // straight to the longer pause.
            if (OpenSession(*next)) session = std::move(next);
        }
    }

    CIPCameraCallback* callback_;
    // Written only in Open after Stop has joined the old thread, so Run reads it without a lock.
    std::string url_;
    std::atomic<bool> stop_{true};
    std::atomic<Clock::time_point> deadline_{Clock::now()};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) CIPCameraBase*
CIPCameraBaseCreate(CIPCameraCallback* callback) {
    return callback ? new AvCamera(callback) : nullptr;
}
