// What the AVI Mux does with its streams' samples: video frames placed by their times (a gap gets
// empty frames, equal or earlier times take the next frame), audio by its bytes, chunks written as
// they come or, fully interleaved, in blocks of the interleave span with audio leading by the
// preroll; at the end each stream's rate, or the master stream's clock, decides the headers.
//
// Not thread-safe: the mux serialises its calls.
#pragma once

#include "avi_riff_writer.h"

#include <streams.h>

#include <deque>
#include <optional>

namespace zt::dshow {

struct AviMuxSettings {
    InterleavingMode mode = INTERLEAVE_CAPTURE;
    REFERENCE_TIME interleave = 10'000'000; // 1 s
    REFERENCE_TIME preroll = 0;
    LONG masterStream = -1;
    bool compatibilityIndex = true;
    std::uint64_t riffLimit = AviRiffWriter::kDefaultRiffLimit;
};

struct AviSample {
    const BYTE* data;
    size_t length;
    bool timed; // start and stop are set
    REFERENCE_TIME start, stop;
    bool sync;
};

// The stream a connected type makes; nothing for a type the mux does not take.
std::optional<AviStreamFormat> DescribeAviStream(const AM_MEDIA_TYPE& type, size_t index);

class AviMuxer {
public:
    AviMuxer(const std::vector<CMediaType>& types, const AviMuxSettings& settings, AviByteWriter write);

    HRESULT Begin();
    HRESULT Add(size_t stream, const AviSample& sample);
    // The stream has ended: it no longer holds the others back.
    HRESULT End(size_t stream);
    // Writes what is held back and closes the file's structure.
    HRESULT Finish();
    // After a failed write: closes the file's structure over what was written whole; what is
    // held back for interleaving is dropped.
    HRESULT Salvage(std::uint64_t lostAt);
    // The latest media time taken, over all streams.
    REFERENCE_TIME WrittenTime() const;

private:
    struct Track {
        AviStreamFormat format;
        REFERENCE_TIME frameDuration = 0; // video: from the type or the samples, 0 until known
        bool started = false;
        REFERENCE_TIME origin = 0;    // the first sample's start
        std::int64_t nextFrame = 0;   // video: the slot of the next frame
        REFERENCE_TIME lastStart = 0; // video: for the rate measured from times
        std::uint64_t bytes = 0;      // audio: taken so far
        REFERENCE_TIME horizon = 0;   // the end of the latest time taken
        bool ended = false;
    };
    struct Held {
        size_t stream;
        REFERENCE_TIME time;
        std::uint64_t order;
        bool key;
        std::vector<BYTE> data;
    };

    HRESULT Emit(size_t stream, REFERENCE_TIME time, const BYTE* data, size_t length, bool key);
    HRESULT Release(bool all); // full interleaving: writes the held blocks that are complete
    REFERENCE_TIME AudioTime(const Track& track, std::uint64_t bytes) const;
    std::vector<AviStreamTiming> Timing() const;

    AviMuxSettings m_settings;
    std::vector<Track> m_tracks;
    AviRiffWriter m_writer;
    std::deque<Held> m_held;
    std::uint64_t m_heldBytes = 0, m_order = 0;
};

} // namespace zt::dshow
