/*
 * Encodes uncompressed video frames and PCM sound into an ASF file, as WMV2 and WMAV2, through
 * libav. The two accept functions turn a media type into the input description that Open takes;
 * Open builds a State with the file, muxer and codecs and writes the header. AddVideo and AddAudio
 * then convert their input and pass it through Send, which both streams share, to the muxer.
 * Finish drains the codecs, writes the trailer and closes the file. Nothing here takes a lock, so
 * calls on one encoder must not overlap.
 */
#include "asf_encoder.h"

#include "filters_internal.h"

#include "win/error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace zt::dshow {

namespace {

constexpr int kIoBufferSize = 64 * 1024;
constexpr AVRational kMilliseconds{1, 1000};
constexpr int kVideoQuality = 4; // fixed quantiser: steady quality without guessing a bit rate

HRESULT FromErrno(int err) {
    return HRESULT_FROM_WIN32(zt::win::ErrorFromErrno(err));
}

// libav reports system errors as AVERROR(errno); anything else is a plain failure.
HRESULT FromAv(int err) {
    if (err >= 0) return S_OK;
    // System error numbers are small, while libav's own codes are negated four-character tags far
    // below -4096: AVERROR(ENOSPC) is -28 on Linux and goes through FromErrno, AVERROR_EOF does
    // not.
    if (err > -4096) return FromErrno(-err);
    return err == AVERROR(ENOMEM) ? E_OUTOFMEMORY : E_FAIL;
}

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// The 16 bytes before cbSize are enough, since PCM formats are often stored without that field.
// Callers must therefore not read cbSize from the result.
const WAVEFORMATEX* Wave(const AM_MEDIA_TYPE& mt) {
    if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX) - 2)
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

} // namespace

// Answers whether the encoder can take this type and, when input is not null, fills it in. On
// refusal input is left untouched.
bool AsfAcceptsVideo(const AM_MEDIA_TYPE& mt, AsfVideoInput* input) {
    if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo || !mt.pbFormat ||
        mt.cbFormat < sizeof(VIDEOINFOHEADER))
        return false;
    const bool rgb = mt.subtype == MEDIASUBTYPE_RGB24 || mt.subtype == MEDIASUBTYPE_RGB32;
    if (!rgb && mt.subtype != MEDIASUBTYPE_YUY2) return false;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    const LONG width = vih->bmiHeader.biWidth, height = vih->bmiHeader.biHeight;
    // Sizes the encoder takes: even, and small enough that a frame's bytes fit in a LONG.
    if (width <= 0 || width > 8192 || height == 0 || height < -8192 || height > 8192) return false;
    // The 4:2:0 picture halves both dimensions, so both must be even. The OR has its lowest bit
    // set when either is odd: 640 and 481 are refused.
    if ((width | height) & 1) return false;
    // A negative height marks a top-down bitmap, which is accepted for RGB; YUY2 must come with a
    // positive height, and AddVideo reads it top-down.
    if (height < 0 && !rgb) return false;
    if (input) *input = {mt.subtype, width, height, std::max<REFERENCE_TIME>(0, vih->AvgTimePerFrame)};
    return true;
}

bool AsfAcceptsAudio(const AM_MEDIA_TYPE& mt, AsfAudioInput* input) {
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM) return false;
    const WAVEFORMATEX* wave = Wave(mt);
    if (!wave || wave->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (wave->nChannels < 1 || wave->nChannels > 2) return false;
    if (wave->wBitsPerSample != 8 && wave->wBitsPerSample != 16) return false;
    if (wave->nSamplesPerSec < 8000 || wave->nSamplesPerSec > 48000) return false;
    if (input) *input = {int(wave->nSamplesPerSec), int(wave->nChannels), int(wave->wBitsPerSample)};
    return true;
}

struct AsfEncoder::State {
    // The body runs before the members are destroyed, so the muxer goes first, then its I/O
    // context, then the file. The buffer is freed through io because libav may have replaced the
    // one Open allocated.
    ~State() {
        if (format) avformat_free_context(format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0) ::close(fd);
    }

    // The file itself: written and seeked by the muxer through these.
    static int Write(void* opaque, uint8_t* data, int size) {
        auto* self = static_cast<State*>(opaque);
        // A write may take fewer bytes than asked, so the rest is offered again until all are out.
        // A write of 0 bytes is reported as a full disk, which keeps the loop from spinning.
        for (int done = 0; done < size;) {
            const ssize_t n =
                zt::win::RetryEintr([&] { return ::write(self->fd, data + done, size_t(size - done)); });
            if (n < 0) return AVERROR(errno);
            if (n == 0) return AVERROR(ENOSPC);
            done += int(n);
        }
        return size;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<State*>(opaque);
        // With AVSEEK_SIZE libav asks for the file's size, not for a move, so the position is put
        // back after looking at the end.
        if (whence & AVSEEK_SIZE) {
            const off_t here = ::lseek(self->fd, 0, SEEK_CUR), end = ::lseek(self->fd, 0, SEEK_END);
            ::lseek(self->fd, here, SEEK_SET);
            return end < 0 ? AVERROR(errno) : int64_t(end);
        }
        // AVSEEK_FORCE is a libav hint that lseek does not know, so it is masked out of whence.
        const off_t at = ::lseek(self->fd, off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : int64_t(at);
    }

    // Gives the codec one frame, or null to start draining it, then writes every packet that is
    // ready. One frame may yield no packet or several; EAGAIN means the codec wants more input and
    // EOF that it is drained, and both count as success.
    HRESULT Send(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        int err = avcodec_send_frame(codec, frame);
        if (err < 0 && err != AVERROR_EOF) return FromAv(err);
        while ((err = avcodec_receive_packet(codec, packet.get())) >= 0) {
            // The muxer may choose another stream time base when the header is written, so times
            // are converted from the codec's units for each packet.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The call takes over the packet's data and leaves the packet blank, so the same one
            // serves the next round. It may hold packets back to order the two streams by time.
            if (err = av_interleaved_write_frame(format, packet.get()); err < 0) return FromAv(err);
        }
        return err == AVERROR(EAGAIN) || err == AVERROR_EOF ? S_OK : FromAv(err);
    }

    // Encodes the sound buffered so far in whole frames; a short last one is padded with silence.
    HRESULT EncodeAudio(bool last) {
        const int frameSize = audioCodec->frame_size;
        const int channels = audioInput.channels;
        // AddAudio appends one value to each channel per sample, so the channels are equally long
        // and the first one's size stands for all.
        size_t have = pending[0].size();
        // With a frame size of 2048 and 5000 samples waiting, two frames go out and 904 samples
        // stay; with last set, those 904 go out too, followed by 1144 zeros.
        while (have >= size_t(frameSize) || (last && have > 0)) {
            const int n = int(std::min(have, size_t(frameSize)));
            Frame frame(av_frame_alloc());
            if (!frame) return E_OUTOFMEMORY;
            frame->format = audioCodec->sample_fmt;
            frame->nb_samples = frameSize;
            frame->sample_rate = audioCodec->sample_rate;
            if (av_channel_layout_copy(&frame->ch_layout, &audioCodec->ch_layout) < 0 ||
                av_frame_get_buffer(frame.get(), 0) < 0)
                return E_OUTOFMEMORY;
            for (int c = 0; c < channels; ++c) {
                auto* out = reinterpret_cast<float*>(frame->extended_data[c]);
                std::copy_n(pending[size_t(c)].begin(), n, out);
                std::fill(out + n, out + frameSize, 0.0f);
                pending[size_t(c)].erase(pending[size_t(c)].begin(), pending[size_t(c)].begin() + n);
            }
            // The encoder takes its initial padding off the packet times again, so adding it here
            // keeps the first sample at its own time. audioNext itself grows by the real samples
            // and not by the silence.
            frame->pts = audioNext + audioCodec->initial_padding;
            audioNext += n;
            have -= size_t(n);
            if (HRESULT hr = Send(audioCodec.get(), audioStream, frame.get()); FAILED(hr)) return hr;
        }
        return S_OK;
    }

    HRESULT EndVideo() {
        if (!videoCodec || videoEnded) return S_OK;
        // Set before draining, so that a failed drain is not tried again by Finish and no frame is
        // accepted after it.
        videoEnded = true;
        return Send(videoCodec.get(), videoStream, nullptr);
    }
    HRESULT EndAudio() {
        if (!audioCodec || audioEnded) return S_OK;
        audioEnded = true;
        // The last partial frame must go in before the null frame below, after which the codec
        // takes no more input.
        if (HRESULT hr = EncodeAudio(true); FAILED(hr)) return hr;
        return Send(audioCodec.get(), audioStream, nullptr);
    }

    int fd = -1;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    Packet packet{av_packet_alloc()};

    Codec videoCodec;
    AVStream* videoStream = nullptr;
    AsfVideoInput videoInput{};
    std::unique_ptr<SwsContext, ScaleFree> scale;
    Frame picture;
    int64_t videoLast = -1; // pts of the last frame, in ms
    bool videoEnded = false;

    Codec audioCodec;
    AVStream* audioStream = nullptr;
    AsfAudioInput audioInput{};
    std::vector<std::vector<float>> pending; // sound not yet encoded, per channel
    int64_t audioNext = -1;                  // pts of the next sample, in samples; -1 before the first
    bool audioEnded = false;
};

AsfEncoder::AsfEncoder() = default;
AsfEncoder::~AsfEncoder() = default;

HRESULT AsfEncoder::Open(const std::string& path, const std::optional<AsfVideoInput>& video,
                         const std::optional<AsfAudioInput>& audio) {
    if (!video && !audio) return VFW_E_NOT_CONNECTED;
    auto s = std::make_unique<State>();
    if (!s->packet) return E_OUTOFMEMORY;
    s->fd = zt::win::RetryEintr(
        [&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); });
    if (s->fd < 0) return FromErrno(errno);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (!buffer) return E_OUTOFMEMORY;
    // State's address is handed to the callbacks, so the object must stay where it is; moving the
    // unique_ptr later does not move it. Once this succeeds, the buffer belongs to the I/O
    // context.
    s->io = avio_alloc_context(buffer, kIoBufferSize, 1, s.get(), nullptr, &State::Write, &State::Seek);
    if (!s->io) {
        av_free(buffer);
        return E_OUTOFMEMORY;
    }
    if (int err = avformat_alloc_output_context2(&s->format, av_guess_format("asf", nullptr, nullptr),
                                                 nullptr, nullptr);
        err < 0)
        return FromAv(err);
    s->format->pb = s->io;
    // Tells libav that the I/O context is the caller's, so that it does not close it; State frees
    // it.
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;

    auto open = [&](AVCodecID id, Codec* codec, AVStream** stream) -> HRESULT {
        const AVCodec* encoder = avcodec_find_encoder(id);
        if (!encoder) return E_NOTIMPL;
        codec->reset(avcodec_alloc_context3(encoder));
        *stream = avformat_new_stream(s->format, nullptr);
        return *codec && *stream ? S_OK : E_OUTOFMEMORY;
    };
    // Opens a codec whose settings are complete and copies its parameters to the stream. The
    // global header flag has to be set before avcodec_open2, which then puts the codec's headers
    // into extradata, where the muxer looks for them.
    auto start = [&](AVCodecContext* codec, AVStream* stream) -> HRESULT {
        if (s->format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int err = avcodec_open2(codec, codec->codec, nullptr); err < 0) return FromAv(err);
        stream->time_base = codec->time_base;
        return FromAv(avcodec_parameters_from_context(stream->codecpar, codec));
    };

    if (video) {
        s->videoInput = *video;
        if (HRESULT hr = open(AV_CODEC_ID_WMV2, &s->videoCodec, &s->videoStream); FAILED(hr)) return hr;
        AVCodecContext* c = s->videoCodec.get();
        c->width = int(video->width);
        c->height = int(std::abs(video->height));
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        // Millisecond units let frames arrive at uneven intervals; the frame rate below is a
        // description and does not set the times. A frame of 333333 units gives about 30 per
        // second.
        c->time_base = kMilliseconds;
        if (video->frame > 0) c->framerate = av_d2q(1e7 / double(video->frame), 100000);
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * kVideoQuality;
        c->gop_size = 30;
        if (HRESULT hr = start(c, s->videoStream); FAILED(hr)) return hr;
        // RGB bitmaps store blue first, hence the BGR formats; BGR0 ignores the fourth byte of
        // each RGB32 pixel.
        const AVPixelFormat from = video->subtype == MEDIASUBTYPE_YUY2    ? AV_PIX_FMT_YUYV422
                                   : video->subtype == MEDIASUBTYPE_RGB24 ? AV_PIX_FMT_BGR24
                                                                          : AV_PIX_FMT_BGR0;
        // Source and target have the same size, so the scaler changes the pixel format only.
        s->scale.reset(sws_getContext(c->width, c->height, from, c->width, c->height, c->pix_fmt,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
        s->picture.reset(av_frame_alloc());
        if (!s->scale || !s->picture) return E_OUTOFMEMORY;
        s->picture->format = c->pix_fmt;
        s->picture->width = c->width;
        s->picture->height = c->height;
        if (av_frame_get_buffer(s->picture.get(), 0) < 0) return E_OUTOFMEMORY;
    }
    if (audio) {
        s->audioInput = *audio;
        if (HRESULT hr = open(AV_CODEC_ID_WMAV2, &s->audioCodec, &s->audioStream); FAILED(hr)) return hr;
        AVCodecContext* c = s->audioCodec.get();
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = audio->sampleRate;
        av_channel_layout_default(&c->ch_layout, audio->channels);
        c->bit_rate = 64000 * audio->channels;
        c->time_base = AVRational{1, audio->sampleRate};
        if (HRESULT hr = start(c, s->audioStream); FAILED(hr)) return hr;
        s->pending.resize(size_t(audio->channels));
    }
    if (int err = avformat_write_header(s->format, nullptr); err < 0) return FromAv(err);
    // The state is kept only after everything has succeeded; on an earlier return the local State
    // cleans up, and the encoder stays as it was.
    m_state = std::move(s);
    return S_OK;
}

HRESULT AsfEncoder::AddVideo(const BYTE* data, size_t length, bool timed, REFERENCE_TIME start) {
    State* s = m_state.get();
    if (!s || !s->videoCodec || s->videoEnded) return E_UNEXPECTED;
    const AsfVideoInput& in = s->videoInput;
    const bool yuy2 = in.subtype == MEDIASUBTYPE_YUY2;
    const int bits = yuy2 ? 16 : in.subtype == MEDIASUBTYPE_RGB24 ? 24 : 32;
    const LONG rows = std::abs(in.height);
    const LONG stride = yuy2 ? in.width * 2 : DibStride(in.width, bits);
    if (!data || length < size_t(stride) * size_t(rows)) return S_FALSE; // a short frame is dropped
    // Bottom-up bitmaps are read from their last row upwards.
    const bool bottomUp = !yuy2 && in.height > 0;
    // With a stride of 2560 and 480 rows, a bottom-up picture starts at byte 2560 * 479 = 1226240
    // and steps by -2560, which turns it upright without a copy.
    const uint8_t* planes[1] = {bottomUp ? data + size_t(stride) * size_t(rows - 1) : data};
    const int strides[1] = {bottomUp ? -int(stride) : int(stride)};
    // The encoder may still hold a reference to the previous picture, so a shared buffer is
    // replaced before it is drawn over.
    if (int err = av_frame_make_writable(s->picture.get()); err < 0) return FromAv(err);
    sws_scale(s->scale.get(), planes, strides, 0, int(rows), s->picture->data, s->picture->linesize);

    // The encoder needs rising times; a frame without one follows the last.
    const int64_t step = std::max<int64_t>(1, in.frame / 10000);
    // Times go from 100-ns units to ms: a start of 10000000 becomes 1000. For untimed frames of
    // 333333 units the step is 33; a time that does not pass the last one becomes the last plus 1.
    int64_t pts = timed ? std::max<REFERENCE_TIME>(0, start) / 10000 : s->videoLast + step;
    if (s->videoLast >= 0 && pts <= s->videoLast) pts = s->videoLast + 1;
    s->videoLast = pts;
    s->picture->pts = pts;
    s->picture->quality = s->videoCodec->global_quality;
    return s->Send(s->videoCodec.get(), s->videoStream, s->picture.get());
}

HRESULT AsfEncoder::AddAudio(const BYTE* data, size_t length, bool timed, REFERENCE_TIME start) {
    State* s = m_state.get();
    if (!s || !s->audioCodec || s->audioEnded) return E_UNEXPECTED;
    const AsfAudioInput& in = s->audioInput;
    // The sound is one run of samples from the first buffer's time on.
    if (s->audioNext < 0)
        s->audioNext = timed ? av_rescale(std::max<REFERENCE_TIME>(0, start), in.sampleRate, 10'000'000) : 0;
    const size_t block = size_t(in.channels * in.bits / 8);
    // Null data counts as no samples, and bytes after the last whole block are left out.
    const size_t samples = data ? length / block : 0;
    for (size_t i = 0; i < samples; ++i) {
        for (int c = 0; c < in.channels; ++c) {
            // Both widths are scaled to floats from -1 to just below 1. 16-bit samples are signed,
            // so -32768 becomes -1; 8-bit samples are unsigned with silence at 128. The copy
            // avoids reading an int16_t from an odd address.
            float v;
            if (in.bits == 16) {
                int16_t x;
                std::memcpy(&x, data + i * block + size_t(c) * 2, 2);
                v = float(x) / 32768.0f;
            } else {
                v = (float(data[i * block + size_t(c)]) - 128.0f) / 128.0f;
            }
            s->pending[size_t(c)].push_back(v);
        }
    }
    return s->EncodeAudio(false);
}

HRESULT AsfEncoder::EndVideo() {
    return m_state ? m_state->EndVideo() : E_UNEXPECTED;
}

HRESULT AsfEncoder::EndAudio() {
    return m_state ? m_state->EndAudio() : E_UNEXPECTED;
}

HRESULT AsfEncoder::Finish() {
    // Taking the state out ends the encoder whatever happens below: a second Finish answers
    // S_FALSE, and adding more answers E_UNEXPECTED.
    std::unique_ptr<State> s = std::move(m_state);
    if (!s) return S_FALSE;
    HRESULT hr = s->EndVideo();
    // The sound is ended even when ending the video failed, and the first failure is the one
    // reported.
    if (HRESULT audio = s->EndAudio(); SUCCEEDED(hr)) hr = audio;
    if (SUCCEEDED(hr)) hr = FromAv(av_write_trailer(s->format));
    if (SUCCEEDED(hr)) {
        // Flushing returns nothing, so a failed write shows up in the context's error field.
        avio_flush(s->io);
        hr = FromAv(s->io->error);
    }
    // EINVAL means the target does not support syncing, as with a pipe, and is not counted as a
    // failure.
    if (SUCCEEDED(hr) && ::fdatasync(s->fd) != 0 && errno != EINVAL) hr = FromErrno(errno);
    // Leaves -1 behind so that State's destructor does not close the descriptor again. Closing
    // here lets an error from close reach the caller.
    const int fd = std::exchange(s->fd, -1);
    if (::close(fd) != 0 && SUCCEEDED(hr)) hr = FromErrno(errno);
    return hr;
}

} // namespace zt::dshow
