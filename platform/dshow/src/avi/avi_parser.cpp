// The RIFF AVI reader: headers, OpenDML and idx1 indexes, and a scan of the movi lists when a
// file has no index.
#include "avi_parser.h"

#include "dshow/file_output.h"
#include "win/error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace zt::dshow {

namespace {

// Turns an open AVI file into a list of streams, each with its format, chunk positions and sample
// times. ParseAvi hands the file to a Parser, whose Run first walks the RIFF segments to collect
// headers, movi ranges and the idx1 position, then fills the chunk lists from one of the index
// sources, and last derives sample times. Add is the gate through which the index readers and the
// scan store chunks, so the limits on offsets, sizes and counts are kept there. A stream's place
// in m_streams has to equal the number in its chunk ids, so unusable streams stay in that list
// until Run copies out the result. File access goes through AviFileReader::ReadAt, which fails for
// a range outside the file.
constexpr DWORD kRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr DWORD kList = MakeFourCC('L', 'I', 'S', 'T');
constexpr DWORD kAvi = MakeFourCC('A', 'V', 'I', ' ');
constexpr DWORD kAviX = MakeFourCC('A', 'V', 'I', 'X');
constexpr DWORD kHdrl = MakeFourCC('h', 'd', 'r', 'l');
constexpr DWORD kAvih = MakeFourCC('a', 'v', 'i', 'h');
constexpr DWORD kStrl = MakeFourCC('s', 't', 'r', 'l');
constexpr DWORD kStrh = MakeFourCC('s', 't', 'r', 'h');
constexpr DWORD kStrf = MakeFourCC('s', 't', 'r', 'f');
constexpr DWORD kIndx = MakeFourCC('i', 'n', 'd', 'x');
constexpr DWORD kMovi = MakeFourCC('m', 'o', 'v', 'i');
constexpr DWORD kRec = MakeFourCC('r', 'e', 'c', ' ');
constexpr DWORD kIdx1 = MakeFourCC('i', 'd', 'x', '1');
constexpr DWORD kVids = MakeFourCC('v', 'i', 'd', 's');
constexpr DWORD kAuds = MakeFourCC('a', 'u', 'd', 's');

constexpr size_t kMaxStreams = 100;       // chunk ids number streams with two digits
constexpr uint32_t kMaxFormat = 1u << 17; // a WAVEFORMATEX's extra bytes fit in 64 KiB
constexpr DWORD kIdx1List = 0x01;         // AVIIF_LIST
constexpr DWORD kIdx1Key = 0x10;          // AVIIF_KEYFRAME
constexpr size_t kIndexBlock = 4096;      // index entries read at once

// The bytes are copied because a field may sit at an odd address in the buffer. The result is in
// host order, which equals RIFF's order on a little-endian machine.
uint16_t U16(const BYTE* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
uint32_t U32(const BYTE* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
uint64_t U64(const BYTE* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A chunk header as read, with no promise that its data lies inside the file. Next skips the pad
// byte RIFF adds after an odd size: data at 100 with size 5 gives 106. Offsets are 64 bits wide,
// so adding a 32-bit size does not wrap for positions in a real file.
struct Chunk {
    DWORD id = 0;
    uint32_t size = 0;
    uint64_t data = 0; // offset of the data
    uint64_t Next() const { return data + size + (size & 1); }
};

// The stream number of a chunk id such as '01wb', or -1.
int StreamNumberOf(DWORD id) {
    // The first character is the lowest byte of the id. '01wb' gives 0 and 1, so 1; 'ix00' gives
    // 'i' - '0' = 57 and so -1, which keeps index chunks out of the streams.
    const int hi = static_cast<int>(id & 0xFF) - '0', lo = static_cast<int>((id >> 8) & 0xFF) - '0';
    if (hi < 0 || hi > 9 || lo < 0 || lo > 9) return -1;
    return hi * 10 + lo;
}

// A stream while it is being read. Only the stream member leaves the parser; the rest guides which
// chunks are taken.
struct StreamBuild {
    AviStream stream;
    uint64_t readEnd = 0; // past the data of the stream's last chunk that is read
    bool usable = false;
    std::vector<std::pair<uint64_t, uint32_t>> superIndex; // ix## chunks: offset of the header, size
    uint64_t totalBytes = 0;
};

class Parser {
public:
    // Keeps a reference, so the file must outlive the parser. The chunk limit follows from the
    // file's length: an 8000-byte file allows 1001 chunks per stream, however many entries its
    // index claims.
    Parser(const AviFileReader& file) : m_file(file), m_maxChunks(file.Size() / 8 + 1) {}

    HRESULT Run(AviFile* out) {
        Chunk riff;
        if (!ReadChunk(0, m_file.Size(), &riff) || riff.id != kRiff) return Invalid();
        DWORD form = 0;
        if (!ReadU32(riff.data, &form) || form != kAvi) return Invalid();
        // Segments follow one another: RIFF 'AVI ', then RIFF 'AVIX' ones in OpenDML files.
        for (uint64_t at = 0; at + 12 <= m_file.Size();) {
            Chunk segment;
            if (!ReadChunk(at, m_file.Size(), &segment) || segment.id != kRiff) break;
            if (!ReadU32(segment.data, &form) || (form != kAvi && form != kAviX)) break;
            // A size the writer never set (a capture cut short) reaches to the end of the file.
            const bool open = ToTheEnd(segment, m_file.Size());
            // Clamping an open segment to the file's end keeps the walk inside the file while
            // still reaching the chunks of an unfinished capture.
            const uint64_t end = open ? m_file.Size() : segment.Next();
            WalkSegment(segment.data + 4, end, at == 0);
            // Nothing can follow a segment that runs to the end of the file. The second test makes
            // sure the position moves forward.
            if (open || segment.Next() <= at) break;
            at = segment.Next();
        }
        if (!m_haveHeader) return Invalid();
        // Must come after the last segment is walked, because the index may fall back to scanning
        // movi lists found in later segments.
        BuildIndex();
        for (auto& build : m_streams) {
            // Leaving a stream out here shifts the ones after it: if stream 0 is unusable, the
            // file's stream 1 becomes out->streams[0].
            if (!build.usable) continue;
            FinishTimes(build);
            out->streams.push_back(std::move(build.stream));
        }
        out->microSecPerFrame = m_microSecPerFrame;
        // A file with a header but no usable stream fails as well. A usable stream without chunks
        // still counts as a stream.
        return out->streams.empty() ? Invalid() : S_OK;
    }

private:
    static HRESULT Invalid() { return VFW_E_INVALID_FILE_FORMAT; }

    bool ReadU32(uint64_t at, DWORD* value) const {
        BYTE b[4];
        if (!m_file.ReadAt(at, b, sizeof b)) return false;
        *value = U32(b);
        return true;
    }

    // A chunk header at `at` whose header lies before `end`; its data may run past `end`.
    bool ReadChunk(uint64_t at, uint64_t end, Chunk* chunk) const {
        BYTE b[8];
        // The order of the tests matters: at > end is ruled out first, so end - at cannot wrap
        // around to a huge number.
        if (at > end || end - at < 8 || !m_file.ReadAt(at, b, sizeof b)) return false;
        chunk->id = U32(b);
        chunk->size = U32(b + 4);
        chunk->data = at + 8;
        return true;
    }

    // Whether a list's size is one a writer leaves until it closes the list: too small for its
    // type, or past the end of what holds it. Such a list runs to that end.
    static bool ToTheEnd(const Chunk& list, uint64_t end) { return list.size < 4 || list.Next() > end; }

    // The data of a chunk that must be whole, at most `cap` bytes.
    bool ReadWhole(const Chunk& chunk, uint64_t end, uint32_t cap, std::vector<BYTE>* data) const {
        // Both limits are checked before the resize, so a damaged size cannot ask for more memory
        // than the cap or than the bytes the enclosing list could hold.
        if (chunk.size > cap || chunk.data + chunk.size > end) return false;
        data->resize(chunk.size);
        return m_file.ReadAt(chunk.data, data->data(), data->size());
    }

    // Collects what one RIFF segment holds without reading any media data. Header and idx1 are
    // taken from the first segment only, movi lists from each one. The walk ends at the first
    // header that does not fit before `end`.
    void WalkSegment(uint64_t at, uint64_t end, bool first) {
        Chunk c;
        for (; ReadChunk(at, end, &c); at = c.Next()) {
            if (c.id == kList) {
                DWORD type = 0;
                if (!ReadU32(c.data, &type)) break;
                // A header list that claims more than its segment is cut to the segment, so its
                // children are not read from what follows.
                const uint64_t listEnd = std::min(c.Next(), end);
                if (type == kHdrl && c.size >= 4 && first && !m_haveHeader) {
                    WalkHeader(c.data + 4, listEnd);
                } else if (type == kMovi) {
                    // This is the offset of the 'movi' tag itself, from which idx1 offsets count;
                    // the chunks begin 4 bytes later, which is why the ranges below use c.data +
                    // 4.
                    if (m_movis.empty()) m_firstMovi = c.data;
                    // The chunks of a capture cut short run to the end of the segment.
                    if (ToTheEnd(c, end)) {
                        m_movis.emplace_back(c.data + 4, end);
                        break;
                    }
                    m_movis.emplace_back(c.data + 4, listEnd);
                }
            } else if (c.id == kIdx1 && first) {
                m_idx1 = c;
                m_idx1End = end;
            }
            // Next is always past a header just read unless the sum wrapped; this stops the loop
            // from going back over the same bytes.
            if (c.Next() <= at) break;
        }
    }

    // Reads the main header and adds one StreamBuild per stream list. The file passes as an AVI
    // only once an avih of at least 4 bytes is found, since that sets m_haveHeader.
    void WalkHeader(uint64_t at, uint64_t end) {
        Chunk c;
        for (; ReadChunk(at, end, &c); at = c.Next()) {
            if (c.id == kAvih) {
                std::vector<BYTE> avih;
                if (ReadWhole(c, end, 1024, &avih) && avih.size() >= 4) {
                    m_microSecPerFrame = U32(avih.data());
                    m_haveHeader = true;
                }
            } else if (c.id == kList && c.size >= 4) {
                DWORD type = 0;
                if (ReadU32(c.data, &type) && type == kStrl && m_streams.size() < kMaxStreams) {
                    // The entry is added before its contents are judged. A stream with a bad
                    // format thus still takes up its number, and '01wb' keeps pointing at the
                    // second list.
                    m_streams.emplace_back();
                    WalkStream(c.data + 4, std::min(c.Next(), end), m_streams.back());
                }
            }
            if (c.Next() <= at) break;
        }
    }

    void WalkStream(uint64_t at, uint64_t end, StreamBuild& build) {
        AviStream& s = build.stream;
        bool header = false;
        Chunk c;
        std::vector<BYTE> data;
        for (; ReadChunk(at, end, &c); at = c.Next()) {
            // The last field read starts at byte 44 and takes 4 bytes, hence the minimum of 48. A
            // shorter header is ignored and leaves the stream unusable.
            if (c.id == kStrh && ReadWhole(c, end, 1024, &data) && data.size() >= 48) {
                s.type = U32(&data[0]);
                s.handler = U32(&data[4]);
                s.scale = U32(&data[20]);
                s.rate = U32(&data[24]);
                s.start = U32(&data[28]);
                s.sampleSize = U32(&data[44]);
                header = true;
            } else if (c.id == kStrf && ReadWhole(c, end, kMaxFormat, &data)) {
                s.format = data;
            } else if (c.id == kIndx &&
                       ReadWhole(c, end,
                                 static_cast<uint32_t>(std::min<uint64_t>(m_file.Size(), 0xFFFFFFFFu)),
                                 &data)) {
                ReadSuperIndex(data, build);
            }
            if (c.Next() <= at) break;
        }
        // Decided after the loop, as the format check needs both strh and strf and either may come
        // first. Scale and rate must be nonzero because SampleAt and TimeOf divide by them.
        build.usable = header && s.scale != 0 && s.rate != 0 && FormatUsable(s);
        if (s.type == kVids) s.sampleSize = 0; // a video chunk is one frame whatever strh says
    }

    // Only video and audio pass; other stream types are left out of the result. The type decides
    // how the format bytes are read.
    static bool FormatUsable(const AviStream& s) {
        const auto& f = s.format;
        if (s.type == kVids) {
            if (f.size() < 40) return false;
            const uint32_t size = U32(&f[0]);
            const int32_t width = static_cast<int32_t>(U32(&f[4])), height = static_cast<int32_t>(U32(&f[8]));
            constexpr int32_t kMaxSide = 1 << 15;
            // The header's own size field must cover 40 bytes and fit in the strf data. Height may
            // be negative, which in a BITMAPINFOHEADER means rows stored top down, so both signs
            // are allowed up to 32768.
            return size >= 40 && size <= f.size() && width > 0 && width <= kMaxSide && height != 0 &&
                   height >= -kMaxSide && height <= kMaxSide;
        }
        if (s.type == kAuds) {
            // A PCMWAVEFORMAT (16 bytes) has no cbSize; channels, rate and block alignment must be set.
            return f.size() >= 16 && U16(&f[2]) != 0 && U32(&f[4]) != 0 && U16(&f[12]) != 0;
        }
        return false;
    }

    // Collects the places of the ix## chunks listed in an 'indx'. An 'indx' of another kind adds
    // nothing, and the stream then has no OpenDML index from it.
    static void ReadSuperIndex(const std::vector<BYTE>& d, StreamBuild& build) {
        if (d.size() < 24) return;
        const uint16_t longsPerEntry = U16(&d[0]);
        const BYTE indexType = d[3];
        // An entry is an 8-byte offset, a 4-byte size and a 4-byte duration, so fewer than 4 longs
        // cannot hold one. The test also keeps the stride from being 0 in the division below.
        if (indexType != 0 /* index of indexes */ || longsPerEntry < 4) return;
        const size_t stride = size_t{longsPerEntry} * 4;
        // The stated count is cut to what the data holds: 4120 bytes with a stride of 16 leave
        // room for (4120 - 24) / 16 = 256 entries. Empty slots are skipped in the loop.
        const size_t count = std::min<size_t>(U32(&d[4]), (d.size() - 24) / stride);
        for (size_t i = 0; i < count; ++i) {
            const BYTE* e = &d[24 + i * stride];
            if (U64(e) != 0 && U32(e + 8) != 0) build.superIndex.emplace_back(U64(e), U32(e + 8));
        }
    }

    // Appends a chunk; false once the stream cannot take more (the file ends before it).
    bool Add(StreamBuild& build, uint64_t offset, uint32_t size, bool key) {
        AviStream& s = build.stream;
        if (s.chunks.size() >= m_maxChunks) return false;
        // Subtracting from the file's size instead of adding offset and size avoids an overflow
        // with a huge offset taken from an index.
        if (offset > m_file.Size() || size > m_file.Size() - offset) return false;
        if (size > kMaxAviChunk) size = 0; // damaged: its time is kept, its bytes are not read
        if (s.type == kVids && size != 0) {
            // Our rule for repeated and backward entries (see ParseAvi): a repeat of the last
            // chunk lengthens it, an entry going back is dropped.
            AviChunk* last = s.chunks.empty() ? nullptr : &s.chunks.back();
            // Take video entries (offset 1000, size 500), the same again, (1200, 100) and (1500,
            // 300). The second raises the first chunk's samples to 2, the third starts before
            // readEnd = 1500 and is stored with size 0, and the fourth is stored whole since 1500
            // is not below 1500.
            if (last && last->offset == offset && last->size == size &&
                last->samples < std::numeric_limits<uint32_t>::max()) {
                ++last->samples;
                return true;
            }
            if (offset < build.readEnd) {
                size = 0;
                key = false;
            } else {
                build.readEnd = offset + size;
            }
        }
        s.chunks.push_back({offset, size, 1, key});
        s.largestChunk = std::max(s.largestChunk, size);
        return true;
    }

    // Chooses one source for the whole file. A single usable stream with a super index switches
    // all streams to OpenDML, and then neither idx1 nor a scan is tried, even for streams that
    // have no super index.
    void BuildIndex() {
        bool openDml = false;
        for (auto& b : m_streams)
            openDml = openDml || (b.usable && !b.superIndex.empty());
        if (openDml) {
            for (size_t n = 0; n < m_streams.size(); ++n)
                if (m_streams[n].usable) ReadOpenDml(m_streams[n]);
            return;
        }
        size_t scanFrom = 0;
        // ReadIdx1 returns false only when it added nothing, so scanning the first list afterwards
        // cannot store its chunks twice. Later lists are scanned in file order, which keeps video
        // offsets moving forward.
        if (ReadIdx1()) scanFrom = 1; // idx1 covers the first movi list only
        for (size_t i = scanFrom; i < m_movis.size(); ++i)
            ScanMovi(m_movis[i].first, m_movis[i].second, 0);
    }

    // Reads each ix## chunk the super index names and passes its entries to Add. An index chunk
    // with an unfit header is skipped and the next one tried, whereas a failed entry read or a
    // refused entry ends the stream's list.
    void ReadOpenDml(StreamBuild& build) {
        std::vector<BYTE> block;
        for (const auto& [at, bytes] : build.superIndex) {
            Chunk c;
            if (!ReadChunk(at, m_file.Size(), &c) || c.size < 24) continue;
            BYTE h[24];
            if (!m_file.ReadAt(c.data, h, sizeof h)) continue;
            const uint16_t longsPerEntry = U16(h);
            if (h[3] != 1 /* index of chunks */ || longsPerEntry < 2) continue;
            const size_t stride = size_t{longsPerEntry} * 4;
            const uint64_t room = std::min<uint64_t>(c.size, m_file.Size() - std::min(m_file.Size(), c.data));
            // The entry count is held to the bytes present after the 24-byte index header: a chunk
            // of 104 bytes with a stride of 8 gives at most (104 - 24) / 8 = 10. The inner min
            // keeps the subtraction from wrapping when fewer than 24 bytes are left.
            const uint64_t count =
                std::min<uint64_t>(U32(h + 4), (room - std::min<uint64_t>(room, 24)) / stride);
            const uint64_t base = U64(h + 12);
            for (uint64_t i = 0; i < count;) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(count - i, kIndexBlock));
                block.resize(n * stride);
                if (!m_file.ReadAt(c.data + 24 + i * stride, block.data(), block.size())) return;
                for (size_t k = 0; k < n; ++k) {
                    const BYTE* e = &block[k * stride];
                    const uint32_t size = U32(e + 4);
                    if (base > std::numeric_limits<uint64_t>::max() - U32(e)) return;
                    // These offsets point at the data itself, so no 8 is added for a chunk header
                    // as ReadIdx1 does. The top bit of the size marks a frame that is not a key
                    // frame: 0x80000400 means 1024 bytes, not key.
                    if (!Add(build, base + U32(e), size & 0x7FFFFFFFu, (size & 0x80000000u) == 0)) return;
                }
                i += n;
            }
        }
    }

    // Adds the chunks listed in idx1 and tells whether there were any. The entries of all streams
    // are mixed in one table and sorted out by the number in their ids.
    bool ReadIdx1() {
        if (m_idx1.id != kIdx1 || m_movis.empty()) return false;
        // The table ends at its own size or at the end of the first segment, whichever is nearer,
        // so a cut table gives the whole 16-byte entries it still has.
        const uint64_t end = std::min<uint64_t>(m_idx1.data + m_idx1.size, m_idx1End);
        const uint64_t count = (end - std::min(end, m_idx1.data)) / 16;
        if (count == 0) return false;
        // Offsets count from the 'movi' tag, or in some files from the start of the file.
        uint64_t base = m_firstMovi;
        std::vector<BYTE> block;
        bool baseKnown = false, any = false;
        // Once Add refuses an entry of a stream, the later entries of that stream are passed over,
        // so its list has no gap in the middle. Other streams go on.
        std::vector<bool> full(m_streams.size(), false);
        for (uint64_t i = 0; i < count;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(count - i, kIndexBlock));
            block.resize(n * 16);
            if (!m_file.ReadAt(m_idx1.data + i * 16, block.data(), block.size())) break;
            for (size_t k = 0; k < n; ++k) {
                const BYTE* e = &block[k * 16];
                const DWORD id = U32(e), flags = U32(e + 4), offset = U32(e + 8), size = U32(e + 12);
                if (flags & kIdx1List) continue;
                const int number = StreamNumberOf(id);
                if (number < 0 || static_cast<size_t>(number) >= m_streams.size()) continue;
                if (!baseKnown) {
                    Chunk at;
                    // The first entry with a valid stream number settles the base. With the 'movi'
                    // tag at 2000 and the first chunk header at 2004, a relative entry says 4 and
                    // an absolute one 2004. The tag's base is tried first and also stays when
                    // neither place shows the right id.
                    if (!(ReadChunk(m_firstMovi + offset, m_file.Size(), &at) && at.id == id) &&
                        ReadChunk(offset, m_file.Size(), &at) && at.id == id)
                        base = 0;
                    baseKnown = true;
                }
                StreamBuild& b = m_streams[number];
                if (!b.usable || full[number]) continue;
                // An idx1 offset points at the chunk header; the 8 moves it to the data, which is
                // what AviChunk::offset means.
                if (!Add(b, base + offset + 8, size, (flags & kIdx1Key) != 0))
                    full[number] = true;
                else
                    any = true;
            }
            i += n;
        }
        // A stream whose index marks no key frame at all treats every chunk as one.
        for (auto& b : m_streams)
            if (std::none_of(b.stream.chunks.begin(), b.stream.chunks.end(), [](auto& c) { return c.key; }))
                for (auto& c : b.stream.chunks)
                    c.key = true;
        return any;
    }

    // Finds chunks by walking their headers. One level of 'rec ' lists is entered and the depth
    // limit stops deeper nesting, so damaged data cannot drive the recursion on. A bare chunk does
    // not tell whether it is a key frame, so each is taken as one.
    void ScanMovi(uint64_t at, uint64_t end, int depth) {
        Chunk c;
        for (; ReadChunk(at, end, &c); at = c.Next()) {
            if (c.id == kList) {
                DWORD type = 0;
                if (depth == 0 && c.size >= 4 && ReadU32(c.data, &type) && type == kRec)
                    ScanMovi(c.data + 4, std::min(c.Next(), end), depth + 1);
            } else if (const int number = StreamNumberOf(c.id);
                       number >= 0 && static_cast<size_t>(number) < m_streams.size() &&
                       m_streams[number].usable) {
                // A chunk cut off by the end of the file ends the scan.
                if (!Add(m_streams[number], c.data, c.size, true)) return;
            }
            if (c.Next() <= at) break;
        }
    }

    // Turns chunk sizes or repeat counts into start positions. The loop runs once more than there
    // are chunks, so even an empty stream has the one entry Duration reads.
    static void FinishTimes(StreamBuild& build) {
        AviStream& s = build.stream;
        s.firstSample.reserve(s.chunks.size() + 1);
        uint64_t bytes = 0, samples = 0;
        for (size_t i = 0; i <= s.chunks.size(); ++i) {
            // The running byte total is divided, not each chunk's size, so partial samples carry
            // over: two chunks of 6 bytes with 4-byte samples give 0, 1, 3. Without a sample size
            // the counts add up instead, so chunks of 2 and 1 samples give 0, 2, 3.
            s.firstSample.push_back(s.start + (s.sampleSize ? bytes / s.sampleSize : samples));
            if (i < s.chunks.size()) bytes += s.chunks[i].size, samples += s.chunks[i].samples;
        }
    }

    const AviFileReader& m_file;
    const uint64_t m_maxChunks; // every chunk takes at least its 8-byte header
    bool m_haveHeader = false;
    DWORD m_microSecPerFrame = 0;
    // In file order and with the unusable ones included, so the number in a chunk id is the index
    // here.
    std::vector<StreamBuild> m_streams;
    std::vector<std::pair<uint64_t, uint64_t>> m_movis; // the chunks of each movi list
    uint64_t m_firstMovi = 0;                           // offset of the first 'movi' tag
    // Its id stays 0 until an idx1 is found, which is how ReadIdx1 knows that there is none.
    Chunk m_idx1;
    uint64_t m_idx1End = 0;
};

} // namespace

// Gives null on failure. Only regular files are accepted, because the reader needs a fixed size
// and reads at arbitrary offsets.
std::unique_ptr<AviFileReader> AviFileReader::Open(const std::string& path) {
    const int fd = zt::win::RetryEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close, which could otherwise overwrite it.
        errno = EINVAL;
        return nullptr;
    }
    // The size is taken once, at opening; bytes appended later are out of reach for ReadAt. The
    // constructor is private, so make_unique could not call it.
    return std::unique_ptr<AviFileReader>(new AviFileReader(fd, static_cast<uint64_t>(st.st_size)));
}

AviFileReader::~AviFileReader() {
    ::close(m_fd);
}

bool AviFileReader::ReadAt(uint64_t offset, void* buffer, size_t size) const {
    if (offset > m_size || size > m_size - offset) return false;
    auto* p = static_cast<BYTE*>(buffer);
    while (size > 0) {
        // pread may return fewer bytes than asked for, hence the loop. It takes its own offset and
        // leaves the descriptor's position alone, so calls from several threads do not disturb
        // each other. A result of 0 means the file has become shorter since it was opened.
        const ssize_t n =
            zt::win::RetryEintr([&] { return ::pread(m_fd, p, size, static_cast<off_t>(offset)); });
        if (n <= 0) return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

int64_t AviStream::TimeOf(uint64_t sample) const {
    // The product needs at most 64 + 32 + 24 = 120 bits, so it fits in 128. With scale 1001 and
    // rate 30000, sample 30 gives 10010000, just over one second. Results beyond int64_t are held
    // at its maximum.
    const unsigned __int128 t = static_cast<unsigned __int128>(sample) * scale * 10'000'000u / rate;
    return t > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max())
               ? std::numeric_limits<int64_t>::max()
               : static_cast<int64_t>(t);
}

uint64_t AviStream::SampleAt(int64_t time) const {
    if (time <= 0) return 0;
    // The inverse of TimeOf: with scale 1001 and rate 30000, time 10010000 gives sample 30, and
    // one unit less gives 29.
    const unsigned __int128 s =
        static_cast<unsigned __int128>(time) * rate / (static_cast<unsigned __int128>(scale) * 10'000'000u);
    return s > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                    : static_cast<uint64_t>(s);
}

bool LooksLikeAvi(const BYTE* head, size_t length) {
    // The length is tested first so that 12 bytes can be read. Bytes 4 to 7 hold the RIFF size and
    // are not compared, since an unfinished file may have any value there.
    return length >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0;
}

HRESULT ParseAvi(const AviFileReader& file, AviFile* out) {
    *out = AviFile{};
    // Run only appends streams, so the result is cleared beforehand; a reused AviFile would
    // otherwise keep its old ones.
    return Parser(file).Run(out);
}

} // namespace zt::dshow
