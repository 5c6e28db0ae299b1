// The AVI file layout: headers, RIFFs, chunks and indexes.
#include "avi_riff_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zt::dshow {

namespace {

// Writes an AVI file through a callback that takes a position and bytes, so that the file can be
// read at nearly any point of a capture. Begin writes the first RIFF with provisional headers,
// WriteChunk appends chunks and opens a further RIFF when the limit is near, and Finish or Salvage
// closes the last RIFF and writes the headers again in place. m_position is the end of what is
// written, and m_entries lists the chunks of the open RIFF, from which CloseRiff makes the
// indexes. Rewriting in place works because Headers reserves fixed room for the super index, so
// its length does not follow the number of RIFFs in use.
static_assert(std::endian::native == std::endian::little, "sizes are patched in as host words");
constexpr DWORD kErrorFileTooLarge = 223; // ERROR_FILE_TOO_LARGE

// The array of 5 is four characters and the terminating zero, so a literal of another length does
// not compile. 'AVI ' therefore needs its trailing space.
constexpr DWORD Fcc(const char (&s)[5]) {
    return DWORD(BYTE(s[0])) | DWORD(BYTE(s[1])) << 8 | DWORD(BYTE(s[2])) << 16 | DWORD(BYTE(s[3])) << 24;
}

constexpr DWORD AVIF_HASINDEX = 0x10;
constexpr DWORD AVIF_ISINTERLEAVED = 0x100;
constexpr DWORD AVIF_TRUSTCKTYPE = 0x800;
constexpr DWORD AVIIF_KEYFRAME = 0x10;
constexpr BYTE AVI_INDEX_OF_INDEXES = 0;
constexpr BYTE AVI_INDEX_OF_CHUNKS = 1;
constexpr size_t kSuperEntries = 256; // room in each 'indx'; 256 RIFFs of 1 GiB
constexpr size_t kSuperIndexSize = 24 + 16 * kSuperEntries;
constexpr size_t kStdIndexHeader = 24;

// Little-endian bytes, as RIFF stores them.
class Bytes {
public:
    void U8(BYTE v) { m_data.push_back(v); }
    void U16(WORD v) {
        U8(BYTE(v));
        U8(BYTE(v >> 8));
    }
    void U32(DWORD v) {
        U16(WORD(v));
        U16(WORD(v >> 16));
    }
    void U64(std::uint64_t v) {
        U32(DWORD(v));
        U32(DWORD(v >> 32));
    }
    void Raw(const void* p, size_t n) {
        const auto* b = static_cast<const BYTE*>(p);
        m_data.insert(m_data.end(), b, b + n);
    }
    void Zeros(size_t n) { m_data.insert(m_data.end(), n, 0); }
    // Opens a chunk or list; Close writes its size and pads it to an even length.
    size_t Open(DWORD id, DWORD listType = 0) {
        U32(id);
        // The offset of the size field, to be passed to Close. It is an index and not a pointer,
        // because the vector may move its data as it grows.
        const size_t at = m_data.size();
        U32(0);
        if (listType) U32(listType);
        return at;
    }
    void Close(size_t at) {
        // Counts what follows the size field, a list's type included. The pad byte is added after
        // the size is stored, so it is not part of this chunk's size but does count in the size of
        // the list around it.
        const DWORD size = DWORD(m_data.size() - at - 4);
        std::memcpy(&m_data[at], &size, 4);
        if (size & 1) U8(0);
    }
    std::vector<BYTE>& Data() { return m_data; }

private:
    std::vector<BYTE> m_data;
};

// Header fields are 32 bits wide; a count too large for one is stored as the maximum rather than
// cut to its low bits.
DWORD Clamp32(std::uint64_t v) {
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : DWORD(v);
}

} // namespace

// A riffLimit of 0 selects the default. The order of the streams is the order callers use for
// stream numbers and for the timing entries.
AviRiffWriter::AviRiffWriter(std::vector<AviStreamFormat> streams, bool compatibilityIndex,
                             std::uint64_t riffLimit, AviByteWriter write)
    : m_compatibilityIndex(compatibilityIndex), m_riffLimit(riffLimit ? riffLimit : kDefaultRiffLimit),
      m_write(std::move(write)) {
    for (auto& format : streams)
        m_streams.push_back(StreamState{std::move(format), 0, 0, 0, {}});
}

// Writes at a given place and leaves m_position alone, which makes it fit for patching sizes and
// headers. Put is the one that appends, and it moves the position only after success.
HRESULT AviRiffWriter::WriteBytes(std::uint64_t position, const void* data, size_t length) {
    const MuxBytes piece{data, length};
    return m_write(position, &piece, 1);
}

HRESULT AviRiffWriter::Put(const void* data, size_t length) {
    if (!length) return S_OK;
    const HRESULT hr = WriteBytes(m_position, data, length);
    if (SUCCEEDED(hr)) m_position += length;
    return hr;
}

// Builds the whole 'hdrl' list from the current counters, with zero counts at Begin and final ones
// at the end. The audio blockAlign and the rates in `timing` are divisors here and must not be 0.
std::vector<BYTE> AviRiffWriter::Headers(const std::vector<AviStreamTiming>& timing) const {
    Bytes b;
    const size_t hdrl = b.Open(Fcc("LIST"), Fcc("hdrl"));

    const StreamState* video = nullptr;
    DWORD largest = 0;
    std::uint64_t totalBytes = 0;
    for (auto& s : m_streams) {
        if (s.format.video && !video) video = &s;
        largest = std::max(largest, s.largest);
        totalBytes += s.bytes;
    }
    double seconds = 0; // the longest stream
    for (size_t i = 0; i < m_streams.size(); ++i) {
        const auto& s = m_streams[i];
        // A video stream is measured in frames, an audio stream in blocks: 176400 bytes with a
        // blockAlign of 4 are 44100 units, one second at scale 1 and rate 44100.
        const double units = s.format.video ? double(s.chunks) : double(s.bytes / s.format.blockAlign);
        seconds = std::max(seconds, units * timing[i].scale / timing[i].rate);
    }
    DWORD microSecPerFrame = 0;
    if (video) {
        const auto& t = timing[size_t(video - m_streams.data())];
        // The product is formed in 64 bits before dividing: scale 1001 and rate 30000 give 33366
        // microseconds.
        microSecPerFrame = DWORD(std::uint64_t(t.scale) * 1000000 / t.rate);
    }

    const size_t avih = b.Open(Fcc("avih"));
    b.U32(microSecPerFrame);
    // The average data rate over the longest stream. Before the first chunk there is no duration,
    // and 0 is written instead of dividing by it.
    b.U32(seconds > 0 ? Clamp32(std::uint64_t(double(totalBytes) / seconds)) : 0);
    b.U32(0); // padding granularity
    b.U32(AVIF_ISINTERLEAVED | AVIF_TRUSTCKTYPE | (m_compatibilityIndex ? AVIF_HASINDEX : 0));
    // Only the frames of the first RIFF, which is what a reader without OpenDML support can reach.
    // The total over all RIFFs goes into 'dmlh' below.
    b.U32(Clamp32(m_firstRiffVideoFrames));
    b.U32(0); // initial frames
    b.U32(DWORD(m_streams.size()));
    b.U32(largest + 8);
    b.U32(video ? DWORD(video->format.width) : 0);
    // The height is negative for a picture stored top down; these header fields take the plain
    // number of rows.
    b.U32(video ? DWORD(std::abs(video->format.height)) : 0);
    b.Zeros(16);
    b.Close(avih);

    for (size_t i = 0; i < m_streams.size(); ++i) {
        const auto& s = m_streams[i];
        const size_t strl = b.Open(Fcc("LIST"), Fcc("strl"));
        const size_t strh = b.Open(Fcc("strh"));
        b.U32(s.format.video ? Fcc("vids") : Fcc("auds"));
        b.U32(s.format.handler);
        b.U32(0); // flags
        b.U16(0); // priority
        b.U16(0); // language
        b.U32(0); // initial frames
        b.U32(timing[i].scale);
        b.U32(timing[i].rate);
        b.U32(0); // start
        b.U32(Clamp32(s.format.video ? s.chunks : s.bytes / s.format.blockAlign));
        b.U32(s.largest);
        b.U32(0xFFFFFFFF); // quality: default
        // 0 says that each chunk is one sample, as for video frames. For audio it is the block
        // size, from which a reader counts samples by bytes.
        b.U32(s.format.video ? 0 : s.format.blockAlign);
        b.U16(0);
        b.U16(0);
        b.U16(WORD(s.format.width));
        b.U16(WORD(std::abs(s.format.height)));
        b.Close(strh);
        const size_t strf = b.Open(Fcc("strf"));
        b.Raw(s.format.strf.data(), s.format.strf.size());
        b.Close(strf);
        const size_t indx = b.Open(Fcc("indx"));
        b.U16(4); // longs per entry
        b.U8(0);
        b.U8(AVI_INDEX_OF_INDEXES);
        // Readers go by this count, so the zeroed slots after the used ones do no harm. With 3
        // entries in use, 253 empty ones of 16 bytes follow.
        b.U32(DWORD(s.super.size()));
        b.U32(s.format.chunkId);
        b.Zeros(12);
        for (auto& e : s.super) {
            b.U64(e.position);
            b.U32(e.size);
            b.U32(e.duration);
        }
        b.Zeros(16 * (kSuperEntries - s.super.size()));
        b.Close(indx);
        b.Close(strl);
    }

    const size_t odml = b.Open(Fcc("LIST"), Fcc("odml"));
    const size_t dmlh = b.Open(Fcc("dmlh"));
    b.U32(video ? Clamp32(video->chunks) : 0);
    b.Zeros(244);
    b.Close(dmlh);
    b.Close(odml);
    b.Close(hdrl);
    // Data returns a reference, so without the move the whole buffer would be copied.
    return std::move(b.Data());
}

// Starts a RIFF at the current end of the file. Only the first carries headers, right after its 12
// bytes of id, size and type; that is why Finish and Salvage write them again at offset 12.
HRESULT AviRiffWriter::OpenRiff(bool first) {
    m_riffStart = m_position;
    Bytes b;
    b.U32(Fcc("RIFF"));
    b.U32(0); // written by CloseRiff
    b.U32(first ? Fcc("AVI ") : Fcc("AVIX"));
    if (first) {
        auto headers = Headers(m_startTiming);
        b.Raw(headers.data(), headers.size());
    }
    // Taken before the list header is added, so it is the position of the 'LIST' id. The size
    // field is then 4 bytes on, the 'movi' type 8 and the first chunk 12.
    m_moviStart = m_riffStart + b.Data().size();
    b.U32(Fcc("LIST"));
    b.U32(4); // kept current by PatchSizes
    b.U32(Fcc("movi"));
    // The sizes cover what is written, never more: a reader of a file cut short (or still
    // being written) reads this capture's chunks and stops there, never at bytes of an older
    // file below them.
    const DWORD riffSize = DWORD(b.Data().size() - 8);
    std::memcpy(&b.Data()[4], &riffSize, 4);
    m_firstRiff = first;
    // The indexes made by CloseRiff cover one RIFF, so its entries must not run on into the next.
    m_entries.clear();
    return Put(b.Data().data(), b.Data().size());
}

// Brings both sizes up to m_position. With no chunk yet, m_position is m_moviStart + 12 and the
// list size comes to 4, the value OpenRiff wrote. The RIFF's size goes first, so a stop between
// the two writes does not leave the list larger than the RIFF around it.
HRESULT AviRiffWriter::PatchSizes() {
    const DWORD riffSize = DWORD(m_position - m_riffStart - 8);
    const DWORD moviSize = DWORD(m_position - m_moviStart - 8);
    if (HRESULT hr = WriteBytes(m_riffStart + 4, &riffSize, 4); FAILED(hr)) return hr;
    return WriteBytes(m_moviStart + 4, &moviSize, 4);
}

// Needs one timing per stream, in stream order. It is kept because OpenRiff builds the provisional
// headers from it.
HRESULT AviRiffWriter::Begin(const std::vector<AviStreamTiming>& timing) {
    if (timing.size() != m_streams.size()) return E_INVALIDARG;
    m_startTiming = timing;
    m_position = 0;
    return OpenRiff(true);
}

// How many bytes CloseRiff may add for the open RIFF. With 2 streams, 100 entries and idx1 this is
// 64 + 800 + 8 + 1600 = 2472. A stream without chunks gets no index, so the figure can be too high
// but not too low.
std::uint64_t AviRiffWriter::IndexBytes(size_t extraEntries) const {
    const size_t entries = m_entries.size() + extraEntries;
    std::uint64_t bytes = (8 + kStdIndexHeader) * m_streams.size() + 8 * entries;
    if (m_firstRiff && m_compatibilityIndex) bytes += 8 + 16 * entries;
    return bytes;
}

HRESULT AviRiffWriter::WriteChunk(size_t stream, const BYTE* data, size_t length, bool keyFrame) {
    // The top bit of a size in the standard index marks frames that are not key frames, so a
    // length has to stay below it.
    if (stream >= m_streams.size() || length > 0x7FFFFFF0u) return E_INVALIDARG;
    const std::uint64_t chunk = 8 + length + (length & 1);
    // The indexes are counted in, since they still have to fit when the RIFF is closed. A RIFF
    // without chunks is not closed: a chunk larger than the limit gets written anyway instead of
    // leaving an empty RIFF behind.
    if (!m_entries.empty() && m_position + chunk + IndexBytes(1) - m_riffStart > m_riffLimit) {
        for (auto& s : m_streams)
            if (s.super.size() >= kSuperEntries) return HRESULT_FROM_WIN32(kErrorFileTooLarge);
        if (HRESULT hr = CloseRiff(); FAILED(hr)) return hr;
        if (HRESULT hr = OpenRiff(false); FAILED(hr)) return hr;
    }
    auto& s = m_streams[stream];
    const std::uint64_t at = m_position;
    // The chunk in one write: a writer that buffers never cuts it, so whatever it puts after
    // the bytes on the disk lies where a reader of the chunks lands. The frame goes from the
    // sample's memory, not copied next to its header first.
    const DWORD header[2] = {s.format.chunkId, DWORD(length)};
    static constexpr BYTE kPad = 0;
    // The last piece is 0 or 1 byte long, which pads an odd length. A chunk of 5 bytes takes 8 + 5
    // + 1 = 14 in the file.
    const MuxBytes pieces[3] = {{header, sizeof header}, {data, length}, {&kPad, length & 1}};
    if (HRESULT hr = m_write(at, pieces, 3); FAILED(hr))
        return hr; // a chunk written in part is not the file's
    // Position and counters change only after the write has succeeded, so a failed chunk leaves no
    // trace in the indexes.
    m_position = at + chunk;
    m_entries.push_back({at, DWORD(length), keyFrame, std::uint32_t(stream)});
    ++s.chunks;
    s.bytes += length;
    s.largest = std::max(s.largest, DWORD(length));
    if (m_firstRiff && s.format.video) ++m_firstRiffVideoFrames;
    // An error from here comes after the chunk has been counted, unlike one from the write above.
    return PatchSizes();
}

HRESULT AviRiffWriter::CloseRiff() {
    // One standard index per stream inside 'movi', its offsets from the RIFF's start.
    for (size_t i = 0; i < m_streams.size(); ++i) {
        auto& s = m_streams[i];
        Bytes b;
        // Takes 'ix' from the low half and puts the two digits of the chunk id in the high half,
        // so '01wb' gives 'ix01'.
        const size_t ix = b.Open((Fcc("ix00") & 0xFFFF) | (s.format.chunkId & 0xFFFF) << 16); // ix + digits
        b.U16(2); // longs per entry
        b.U8(0);
        b.U8(AVI_INDEX_OF_CHUNKS);
        DWORD count = 0;
        std::uint64_t units = 0;
        for (auto& e : m_entries)
            if (e.stream == i) ++count, units += s.format.video ? 1 : e.size / s.format.blockAlign;
        // A stream with no chunk in this RIFF gets neither an index nor a super index entry.
        if (!count) continue;
        b.U32(count);
        b.U32(s.format.chunkId);
        b.U64(m_riffStart);
        b.U32(0);
        for (auto& e : m_entries) {
            if (e.stream != i) continue;
            // Points at the data, past the 8-byte chunk header, and counts from the RIFF's start
            // given above as the base. This distance has to fit in 32 bits.
            b.U32(DWORD(e.position + 8 - m_riffStart));
            b.U32(e.size | (e.key ? 0 : 0x80000000u));
        }
        b.Close(ix);
        // Recorded before Put moves m_position, so it holds the position of the index chunk's
        // header; the size includes that header. If the write fails the entry is already in the
        // list, and Salvage takes it out again.
        s.super.push_back({m_position, DWORD(b.Data().size()), Clamp32(units)});
        if (HRESULT hr = Put(b.Data().data(), b.Data().size()); FAILED(hr)) return hr;
    }
    // Taken before idx1 is added, because idx1 belongs to the RIFF but lies outside the 'movi'
    // list. The two sizes below therefore differ.
    const std::uint64_t moviEnd = m_position;
    if (m_firstRiff && m_compatibilityIndex) {
        // Offsets from the 'movi' type, as the old readers take them.
        Bytes b;
        const size_t idx1 = b.Open(Fcc("idx1"));
        for (auto& e : m_entries) {
            b.U32(m_streams[e.stream].format.chunkId);
            b.U32(e.key ? AVIIF_KEYFRAME : 0);
            // Points at the chunk header, unlike the standard index. The first chunk lies at
            // m_moviStart + 12 and so gets 4.
            b.U32(DWORD(e.position - (m_moviStart + 8)));
            b.U32(e.size);
        }
        b.Close(idx1);
        if (HRESULT hr = Put(b.Data().data(), b.Data().size()); FAILED(hr)) return hr;
    }
    const DWORD riffSize = DWORD(m_position - m_riffStart - 8);
    const DWORD moviSize = DWORD(moviEnd - m_moviStart - 8);
    if (HRESULT hr = WriteBytes(m_riffStart + 4, &riffSize, 4); FAILED(hr)) return hr;
    return WriteBytes(m_moviStart + 4, &moviSize, 4);
}

// Ends the file after a failed write. Bytes from `lostAt` on did not reach the disk; UINT64_MAX
// means that none were lost. If even the list header is incomplete, it fails without writing.
HRESULT AviRiffWriter::Salvage(const std::vector<AviStreamTiming>& timing, std::uint64_t lostAt) {
    if (timing.size() != m_streams.size()) return E_INVALIDARG;
    if (lostAt < m_moviStart + 12) return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT); // nothing to keep
    // Chunks accepted but not on the disk are not the file's.
    while (!m_entries.empty()) {
        const Entry& e = m_entries.back();
        // A chunk stays if its data is whole, with or without the pad byte. One at 5000 with 1000
        // bytes ends at 6008: it is kept for a lostAt of 6008 and dropped for 6000.
        if (e.position + 8 + e.size <= lostAt) break;
        auto& st = m_streams[e.stream];
        // Takes back what WriteChunk counted, so that the headers match the chunks kept. `largest`
        // stays as it was, since a buffer size that is too big still serves.
        --st.chunks;
        st.bytes -= e.size;
        if (m_firstRiff && st.format.video) --m_firstRiffVideoFrames;
        m_entries.pop_back();
    }
    if (lostAt != UINT64_MAX) {
        const Entry* last = m_entries.empty() ? nullptr : &m_entries.back();
        // New data goes right after the last kept chunk and its pad byte, or at the start of the
        // empty list.
        m_position = last ? last->position + 8 + last->size + (last->size & 1) : m_moviStart + 12;
    }
    const std::uint64_t moviEnd = m_position;
    // Remembers how many super index entries each stream had, as CloseRiff may add some before it
    // fails.
    std::vector<size_t> indexed;
    for (auto& st : m_streams)
        indexed.push_back(st.super.size());
    if (FAILED(CloseRiff())) {
        // No room for the indexes: the open RIFF ends after its last whole chunk, unindexed.
        for (size_t i = 0; i < m_streams.size(); ++i)
            m_streams[i].super.resize(indexed[i]);
        m_position = moviEnd;
        const DWORD riffSize = DWORD(moviEnd - m_riffStart - 8);
        const DWORD moviSize = DWORD(moviEnd - m_moviStart - 8);
        if (HRESULT hr = WriteBytes(m_riffStart + 4, &riffSize, 4); FAILED(hr)) return hr;
        if (HRESULT hr = WriteBytes(m_moviStart + 4, &moviSize, 4); FAILED(hr)) return hr;
        // A chunk cut short after the RIFF becomes JUNK of its own length, which readers skip.
        const DWORD junk = 0x4B4E554A; // JUNK
        // Only from 8 bytes past moviEnd on had a whole chunk header reached the disk, so that a
        // length stands behind the new id.
        if (lostAt >= moviEnd + 8 && lostAt != UINT64_MAX)
            if (HRESULT hr = WriteBytes(moviEnd, &junk, 4); FAILED(hr)) return hr;
    }
    const auto headers = Headers(timing);
    return WriteBytes(12, headers.data(), headers.size());
}

// Closes the open RIFF before building the headers, because CloseRiff adds the super index entries
// they contain. The timing may differ from the one given to Begin, and the final one replaces it
// in the file.
HRESULT AviRiffWriter::Finish(const std::vector<AviStreamTiming>& timing) {
    if (timing.size() != m_streams.size()) return E_INVALIDARG;
    if (HRESULT hr = CloseRiff(); FAILED(hr)) return hr;
    const auto headers = Headers(timing);
    return WriteBytes(12, headers.data(), headers.size());
}

} // namespace zt::dshow
