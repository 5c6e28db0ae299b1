// The AVI Mux's placing of samples into chunks, its interleaving and its timing.
#include "avi_muxer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <tuple>
#include <numeric>

namespace zt::dshow {

namespace {

constexpr REFERENCE_TIME kUnits = 10'000'000;
constexpr std::int64_t kLongestGap = 300;             // empty frames for one gap; more is a jump in time
constexpr std::uint64_t kMostHeld = 64ull << 20;      // bytes held for interleaving before a block is forced
constexpr REFERENCE_TIME kDefaultFrame = kUnits / 30; // when neither the type nor the times tell

// The bytes run from the lowest up, so index 1 with "wb" is stored as "01wb". There is room for
// two decimal digits only.
DWORD ChunkId(size_t index, const char (&kind)[3]) {
    return DWORD('0' + index / 10 % 10) | DWORD('0' + index % 10) << 8 | DWORD(BYTE(kind[0])) << 16 |
           DWORD(BYTE(kind[1])) << 24;
}

// Rounds toward minus infinity, where plain division rounds toward zero. Preroll makes audio times
// negative: -5,000,000 over a span of 10,000,000 has to land in block -1, not share block 0 with
// the times after zero.
REFERENCE_TIME FloorDiv(REFERENCE_TIME a, REFERENCE_TIME b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

std::optional<AviStreamFormat> DescribeVideo(const AM_MEDIA_TYPE& type, size_t index) {
    size_t offset;
    REFERENCE_TIME frame;
    if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        offset = offsetof(VIDEOINFOHEADER, bmiHeader);
        frame = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame;
    } else if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
        frame = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->AvgTimePerFrame;
    } else {
        return std::nullopt;
    }
    BITMAPINFOHEADER bmi;
    // The size checks above cover the whole fixed header, so this copy stays inside the format
    // block.
    std::memcpy(&bmi, type.pbFormat + offset, sizeof bmi);
    // A negative height passes and keeps its sign in the format; only its magnitude is limited.
    if (bmi.biSize < sizeof bmi || bmi.biWidth <= 0 || bmi.biHeight == 0 || bmi.biWidth > 65535 ||
        std::abs(bmi.biHeight) > 65535)
        return std::nullopt;
    const size_t available = type.cbFormat - offset;
    size_t length = std::min<size_t>(bmi.biSize, available);
    // A palette for 8 bits and less, colour masks for bit fields; VIDEOINFO's other room is not kept.
    if (bmi.biBitCount <= 8 && bmi.biBitCount) {
        // Zero colours used means the full palette for the depth: at 8 bits that is 256 entries of
        // 4 bytes, so a 40-byte header grows to 1064 bytes if the type holds that many.
        const size_t colours = bmi.biClrUsed ? bmi.biClrUsed : size_t(1) << bmi.biBitCount;
        length = std::min(available, length + 4 * std::min<size_t>(colours, 256));
    } else if (bmi.biCompression == BI_BITFIELDS) {
        length = std::min(available, length + 12);
    }
    AviStreamFormat format;
    format.video = true;
    format.compressed = bmi.biCompression != BI_RGB && bmi.biCompression != BI_BITFIELDS;
    format.chunkId = ChunkId(index, format.compressed ? "dc" : "db");
    format.handler = format.compressed ? bmi.biCompression : 0;
    format.strf.assign(type.pbFormat + offset, type.pbFormat + offset + length);
    format.width = bmi.biWidth;
    format.height = bmi.biHeight;
    // Zero stands for an unknown duration, which Add may then learn from a sample's times.
    format.frameDuration = std::max<REFERENCE_TIME>(frame, 0);
    return format;
}

std::optional<AviStreamFormat> DescribeAudio(const AM_MEDIA_TYPE& type, size_t index) {
    if (type.formattype != FORMAT_WaveFormatEx || type.cbFormat < 16 || !type.pbFormat) return std::nullopt;
    WAVEFORMATEX wf{};
    // A 16-byte format stops short of cbSize, which then stays zero from the initialiser.
    std::memcpy(&wf, type.pbFormat, std::min<size_t>(type.cbFormat, sizeof wf));
    // Both values are divisors later: the block size when Add cuts pieces, the byte rate in
    // AudioTime and Timing.
    if (!wf.nBlockAlign || !wf.nAvgBytesPerSec) return std::nullopt;
    // The extra bytes cbSize announces are kept only as far as the type really holds them; a
    // format shorter than WAVEFORMATEX is cut to its first 16 bytes.
    size_t length = type.cbFormat >= sizeof wf ? std::min<size_t>(type.cbFormat, sizeof wf + wf.cbSize) : 16;
    AviStreamFormat format;
    format.video = false;
    format.chunkId = ChunkId(index, "wb");
    format.strf.assign(type.pbFormat, type.pbFormat + length);
    format.blockAlign = wf.nBlockAlign;
    format.bytesPerSecond = wf.nAvgBytesPerSec;
    return format;
}

} // namespace

std::optional<AviStreamFormat> DescribeAviStream(const AM_MEDIA_TYPE& type, size_t index) {
    if (!type.pbFormat) return std::nullopt;
    if (type.majortype == MEDIATYPE_Video) return DescribeVideo(type, index);
    if (type.majortype == MEDIATYPE_Audio) return DescribeAudio(type, index);
    return std::nullopt; // captions, interleaved DV and the like are not taken
}

namespace {

std::vector<AviStreamFormat> Formats(const std::vector<CMediaType>& types) {
    std::vector<AviStreamFormat> formats;
    // A type that is not taken still fills its place with a default format, so stream numbers,
    // track positions and chunk ids stay in step.
    for (size_t i = 0; i < types.size(); ++i)
        formats.push_back(DescribeAviStream(types[i], i).value_or(AviStreamFormat{}));
    return formats;
}

} // namespace

AviMuxer::AviMuxer(const std::vector<CMediaType>& types, const AviMuxSettings& settings, AviByteWriter write)
    : m_settings(settings),
      m_writer(Formats(types), settings.compatibilityIndex, settings.riffLimit, std::move(write)) {
    // Release divides by the span, so it must be positive; anything else becomes one second.
    if (m_settings.interleave <= 0) m_settings.interleave = kUnits;
    for (auto& format : Formats(types)) {
        Track track;
        track.frameDuration = format.frameDuration;
        track.format = std::move(format);
        m_tracks.push_back(std::move(track));
    }
}

HRESULT AviMuxer::Begin() {
    // These rates are provisional, resting on what the types tell. Finish and Salvage work them
    // out again from the chunks and bytes written.
    return m_writer.Begin(Timing());
}

REFERENCE_TIME AviMuxer::AudioTime(const Track& track, std::uint64_t bytes) const {
    // Only the first sample's start counts; later audio times are ignored. At 176,400 bytes per
    // second, 88,200 bytes give origin + 5,000,000. The product is taken in double because bytes
    // times kUnits could overflow 64 bits.
    return track.origin + REFERENCE_TIME(double(bytes) * kUnits / track.format.bytesPerSecond);
}

REFERENCE_TIME AviMuxer::WrittenTime() const {
    REFERENCE_TIME latest = 0;
    for (auto& t : m_tracks)
        if (t.started) latest = std::max(latest, t.horizon);
    return latest;
}

HRESULT AviMuxer::Add(size_t stream, const AviSample& s) {
    if (stream >= m_tracks.size()) return E_INVALIDARG;
    Track& t = m_tracks[stream];
    if (t.ended) return S_FALSE;
    // The first sample fixes the origin for good, even an audio sample with no bytes, since the
    // length is checked only afterwards.
    if (!t.started) {
        t.started = true;
        t.origin = s.timed ? s.start : 0;
    }
    if (!t.format.video) {
        // Audio runs on its bytes; in full interleaving it is cut to the interleave span.
        if (!s.length) return S_OK;
        const WORD align = t.format.blockAlign;
        size_t piece = s.length;
        if (m_settings.mode == INTERLEAVE_FULL) {
            const auto span = std::uint64_t(double(m_settings.interleave) * t.format.bytesPerSecond / kUnits);
            // Rounded down to whole sample blocks: a span worth 2,205 bytes with a 4-byte block
            // gives pieces of 2,204. The lower limit of one block keeps the piece above zero,
            // without which the loop below would never advance.
            piece = std::max<size_t>(align, span / align * align);
        }
        for (size_t done = 0; done < s.length; done += piece) {
            const size_t n = std::min(piece, s.length - done);
            // The time is taken before the bytes are added, so it is the piece's start.
            // Subtracting the preroll sorts the piece into an earlier block; the horizon is kept
            // without it, and Release subtracts it there.
            const REFERENCE_TIME time = AudioTime(t, t.bytes) - m_settings.preroll;
            t.bytes += n;
            t.horizon = AudioTime(t, t.bytes);
            if (HRESULT hr = Emit(stream, time, s.data + done, n, true); FAILED(hr)) return hr;
        }
        return m_settings.mode == INTERLEAVE_FULL ? Release(false) : S_OK;
    }

    // The first usable pair of times settles the duration, and later samples do not change it.
    if (t.frameDuration <= 0 && s.timed && s.stop > s.start) t.frameDuration = s.stop - s.start;
    const REFERENCE_TIME frame = t.frameDuration;
    std::int64_t slot = t.nextFrame;
    if (s.timed && frame > 0) {
        // A gap in the times gets empty frames; an equal or earlier time takes the next frame.
        const auto at = std::llround(double(s.start - t.origin) / double(frame));
        // With 400,000 per frame, origin 0 and slot 3 next, a start of 2,010,000 rounds to slot 5,
        // so slots 3 and 4 get empty frames. A jump beyond the limit adds none and the frame
        // simply takes the next slot.
        if (at > t.nextFrame && at - t.nextFrame <= kLongestGap) slot = at;
    }
    auto timeOf = [&](std::int64_t n) { return frame > 0 ? t.origin + n * frame : (s.timed ? s.start : 0); };
    while (t.nextFrame < slot) {
        if (HRESULT hr = Emit(stream, timeOf(t.nextFrame), nullptr, 0, false); FAILED(hr)) return hr;
        ++t.nextFrame;
    }
    // Uncompressed frames stand alone, so each is a key frame whatever the sample's sync flag
    // says.
    const bool key = !t.format.compressed || s.sync;
    if (HRESULT hr = Emit(stream, timeOf(slot), s.data, s.length, key); FAILED(hr)) return hr;
    ++t.nextFrame;
    if (s.timed) t.lastStart = s.start;
    // The next slot has already moved on, so this is the end of the frame just taken.
    t.horizon = frame > 0 ? t.origin + t.nextFrame * frame : (s.timed ? std::max(s.stop, s.start) : 0);
    return m_settings.mode == INTERLEAVE_FULL ? Release(false) : S_OK;
}

HRESULT AviMuxer::Emit(size_t stream, REFERENCE_TIME time, const BYTE* data, size_t length, bool key) {
    // Outside full interleaving the chunk goes straight to the writer and its time plays no part.
    if (m_settings.mode != INTERLEAVE_FULL) return m_writer.WriteChunk(stream, data, length, key);
    // The bytes are copied because the chunk may be written long after the caller's buffer has
    // been reused.
    m_held.push_back({stream, time, m_order++, key, std::vector<BYTE>(data, data + length)});
    m_heldBytes += length;
    return S_OK;
}

HRESULT AviMuxer::End(size_t stream) {
    if (stream >= m_tracks.size()) return E_INVALIDARG;
    m_tracks[stream].ended = true;
    // The ended stream no longer limits the boundary, so blocks waiting only for it go out now.
    // Once all streams have ended, everything held is written.
    return Release(false);
}

HRESULT AviMuxer::Release(bool all) {
    if (m_held.empty()) return S_OK;
    const REFERENCE_TIME span = m_settings.interleave;
    auto block = [&](REFERENCE_TIME time) { return FloorDiv(time, span); };
    // A block is complete when every stream still running has been seen past its end.
    REFERENCE_TIME boundary = std::numeric_limits<REFERENCE_TIME>::max();
    if (!all) {
        for (auto& t : m_tracks) {
            if (t.ended) continue;
            // A stream with no sample yet could still deliver into the earliest block, so nothing
            // is written until the byte limit is passed; then everything goes.
            if (!t.started) return m_heldBytes > kMostHeld ? Release(true) : S_OK;
            const REFERENCE_TIME seen = t.format.video ? t.horizon : t.horizon - m_settings.preroll;
            // The slowest running stream decides. With a one-second span and horizons of 2.5 s and
            // 1.9 s, no preroll, the boundary is 1 s and only block 0 is written.
            boundary = std::min(boundary, block(seen) * span);
        }
        if (m_heldBytes > kMostHeld) {
            REFERENCE_TIME earliest = m_held.front().time;
            for (auto& h : m_held)
                earliest = std::min(earliest, h.time);
            // Over the byte limit, at least the earliest held block is let go, even if a slow
            // stream may still add to it.
            boundary = std::max(boundary, (block(earliest) + 1) * span);
        }
    }
    std::vector<Held> ready;
    std::deque<Held> rest;
    for (auto& h : m_held) {
        if (h.time < boundary)
            ready.push_back(std::move(h));
        else
            rest.push_back(std::move(h));
    }
    m_held = std::move(rest);
    // Within a block, audio first (it leads), then each stream in the order it came.
    std::stable_sort(ready.begin(), ready.end(), [&](const Held& a, const Held& b) {
        // False sorts before true, which puts audio ahead of video within the block.
        const auto ka = std::make_tuple(block(a.time), m_tracks[a.stream].format.video, a.order);
        const auto kb = std::make_tuple(block(b.time), m_tracks[b.stream].format.video, b.order);
        return ka < kb;
    });
    for (auto& h : ready) {
        m_heldBytes -= h.data.size();
        if (HRESULT hr = m_writer.WriteChunk(h.stream, h.data.data(), h.data.size(), h.key); FAILED(hr))
            return hr;
    }
    return S_OK;
}

std::vector<AviStreamTiming> AviMuxer::Timing() const {
    std::vector<REFERENCE_TIME> frames(m_tracks.size());
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        const Track& t = m_tracks[i];
        const auto chunks = m_writer.ChunkCount(i);
        REFERENCE_TIME frame = t.frameDuration;
        // The mean spacing of the frames: 101 chunks whose first and last starts lie 4 s apart
        // give 40,000,000 / 100 = 400,000.
        if (frame <= 0 && chunks > 1 && t.lastStart > t.origin)
            frame = (t.lastStart - t.origin) / REFERENCE_TIME(chunks - 1);
        frames[i] = frame > 0 ? frame : kDefaultFrame;
    }
    auto duration = [&](size_t i) -> double { // in 100 ns
        const Track& t = m_tracks[i];
        return t.format.video ? double(m_writer.ChunkCount(i)) * double(frames[i])
                              : double(m_writer.ByteCount(i)) * kUnits / t.format.bytesPerSecond;
    };
    // The master stream's length is the file's: the others' rates are set to last as long.
    const LONG master = m_settings.masterStream;
    double masterLength = 0;
    if (master >= 0 && size_t(master) < m_tracks.size()) masterLength = duration(size_t(master));

    std::vector<AviStreamTiming> timing(m_tracks.size());
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        const Track& t = m_tracks[i];
        const bool follow = masterLength > 0 && LONG(i) != master;
        if (t.format.video) {
            REFERENCE_TIME frame = frames[i];
            // If the master lasts 10 s and this stream has 250 chunks, each frame becomes 400,000.
            // A stream with no chunks keeps its own duration, which also avoids dividing by zero.
            if (const auto chunks = m_writer.ChunkCount(i); follow && chunks)
                frame = std::max<REFERENCE_TIME>(1, std::llround(masterLength / double(chunks)));
            // Reduced to lowest terms: 400,000 becomes 1 over 25, while 333,667 shares no factor
            // with kUnits and stays 333,667 over 10,000,000.
            const auto g = std::gcd(frame, kUnits);
            timing[i] = {DWORD(frame / g), DWORD(kUnits / g)};
        } else {
            DWORD rate = t.format.bytesPerSecond;
            // For example, 1,764,000 bytes against a master of 10.01 s give 176,224 bytes per
            // second.
            if (const auto bytes = m_writer.ByteCount(i); follow && bytes)
                rate = DWORD(std::max(1.0, std::round(double(bytes) * kUnits / masterLength)));
            timing[i] = {t.format.blockAlign, rate};
        }
    }
    return timing;
}

HRESULT AviMuxer::Salvage(std::uint64_t lostAt) {
    m_held.clear();
    m_heldBytes = 0;
    return m_writer.Salvage(Timing(), lostAt);
}

HRESULT AviMuxer::Finish() {
    for (auto& t : m_tracks)
        t.ended = true;
    // The held chunks must be written before Timing runs, because it counts only what has reached
    // the writer.
    if (HRESULT hr = Release(true); FAILED(hr)) return hr;
    return m_writer.Finish(Timing());
}

} // namespace zt::dshow
