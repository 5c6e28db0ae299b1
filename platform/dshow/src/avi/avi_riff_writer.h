// The layout of an AVI file as the mux writes it: the header list, the 'movi' chunks of each RIFF
// ('AVI ' first, then 'AVIX' past the size limit), a standard index ('ix##') per stream and RIFF,
// the super index ('indx') and 'dmlh' of the OpenDML extension, and optionally the old 'idx1'.
// The headers are written first with room for every count and rewritten by Finish; the sizes of
// the open RIFF and its 'movi' list follow each chunk, so a file cut short reads to its last
// chunk. The sizes go through the byte writer after the chunk they cover, which must put them
// on the disk no earlier than the chunk.
//
// Not thread-safe: the mux serialises its calls.
#pragma once

#include "mux_file_sink.h"

#include <dshow.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace zt::dshow {

// Writes pieces one after the other from a position of the file, as one write.
using AviByteWriter = std::function<HRESULT(std::uint64_t position, const MuxBytes* pieces, size_t count)>;

struct AviStreamFormat {
    bool video = true;
    DWORD chunkId = 0;                // '00db', '00dc', '01wb' as read in the file
    DWORD handler = 0;                // strh fccHandler
    std::vector<BYTE> strf;           // BITMAPINFOHEADER (+ palette) or WAVEFORMATEX (+ extra)
    LONG width = 0, height = 0;       // video
    WORD blockAlign = 1;              // audio
    DWORD bytesPerSecond = 0;         // audio
    REFERENCE_TIME frameDuration = 0; // video, from the type; 0 when it does not say
    bool compressed = false;          // video: frames are key frames only when marked so
};

// How a stream's header tells its time: scale / rate seconds per unit.
struct AviStreamTiming {
    DWORD scale = 1;
    DWORD rate = 1;
};

class AviRiffWriter {
public:
    static constexpr std::uint64_t kDefaultRiffLimit = 1ull << 30;

    AviRiffWriter(std::vector<AviStreamFormat> streams, bool compatibilityIndex, std::uint64_t riffLimit,
                  AviByteWriter write);

    // Writes the headers with the streams' timing as far as it is known at the start, so that a
    // file cut short still plays at its rates, and opens the first 'movi' list.
    HRESULT Begin(const std::vector<AviStreamTiming>& timing);
    // One chunk of a stream (length 0 for an empty video frame); opens a new RIFF first when
    // this one would grow past the limit.
    HRESULT WriteChunk(size_t stream, const BYTE* data, size_t length, bool keyFrame);
    // Closes the last RIFF with its indexes and rewrites the headers with the final counts.
    HRESULT Finish(const std::vector<AviStreamTiming>& timing);
    // After a failed write: closes what can be closed. The indexes need new room and may not
    // fit; the sizes and headers are rewritten in place over the chunks written whole, so
    // readers still find every one of them.
    // lostAt: the first byte that never reached the file (UINT64_MAX: none), as the sink saw it;
    // chunks past it are dropped from the counts.
    HRESULT Salvage(const std::vector<AviStreamTiming>& timing, std::uint64_t lostAt);

    std::uint64_t ChunkCount(size_t stream) const { return m_streams[stream].chunks; }
    std::uint64_t ByteCount(size_t stream) const { return m_streams[stream].bytes; }

private:
    struct Entry {
        std::uint64_t position; // of the chunk's header
        DWORD size;
        bool key;
        std::uint32_t stream;
    };
    struct SuperEntry {
        std::uint64_t position;
        DWORD size;
        DWORD duration;
    };
    struct StreamState {
        AviStreamFormat format;
        std::uint64_t chunks = 0, bytes = 0;
        DWORD largest = 0;
        std::vector<SuperEntry> super;
    };

    HRESULT Put(const void* data, size_t length); // at m_position, advancing it
    HRESULT WriteBytes(std::uint64_t position, const void* data, size_t length);
    HRESULT OpenRiff(bool first);
    // Rewrites the open RIFF's and its 'movi' list's sizes to cover every chunk written.
    HRESULT PatchSizes();
    HRESULT CloseRiff();
    std::uint64_t IndexBytes(size_t extraEntries) const; // what CloseRiff would add
    std::vector<BYTE> Headers(const std::vector<AviStreamTiming>& timing) const;

    std::vector<StreamState> m_streams;
    bool m_compatibilityIndex;
    std::uint64_t m_riffLimit;
    AviByteWriter m_write;
    std::uint64_t m_position = 0;
    std::uint64_t m_riffStart = 0; // of the open RIFF
    std::uint64_t m_moviStart = 0; // of its 'movi' list
    bool m_firstRiff = true;
    std::uint64_t m_firstRiffVideoFrames = 0;
    std::vector<Entry> m_entries;               // of the open RIFF, in file order
    std::vector<AviStreamTiming> m_startTiming; // for the headers written by Begin
};

} // namespace zt::dshow
