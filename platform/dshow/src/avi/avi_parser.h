// Reading a RIFF AVI file: its streams, their formats and where each chunk of each stream lies.
//
// The file is outside input: every size and offset is checked against the file, counts are
// bounded by the bytes that could hold them, and a damaged index or a truncated file gives fewer
// chunks rather than an error. Only a file without a usable header fails.
//
// Not thread-safe per object; AviFileReader::ReadAt may be called from several threads at once.
#pragma once

#include "win/types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zt::dshow {

constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) |
           (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

// A file opened for reading at offsets (pread), closed with the object.
class AviFileReader {
public:
    static std::unique_ptr<AviFileReader> Open(const std::string& path);
    ~AviFileReader();
    AviFileReader(const AviFileReader&) = delete;
    AviFileReader& operator=(const AviFileReader&) = delete;

    uint64_t Size() const { return m_size; }
    // Whether all `size` bytes at `offset` were read.
    bool ReadAt(uint64_t offset, void* buffer, size_t size) const;

private:
    AviFileReader(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    int m_fd;
    uint64_t m_size;
};

struct AviChunk {
    uint64_t offset = 0; // of the data, past the chunk header
    uint32_t size = 0;
    // Samples the chunk stands for where each chunk is one sample: more than 1 when the index
    // repeats the chunk (see ParseAvi).
    uint32_t samples = 1;
    bool key = true;
};

struct AviStream {
    DWORD type = 0;    // 'vids', 'auds', ...
    DWORD handler = 0; // the codec's four-character code
    DWORD scale = 0;   // time of one sample is scale / rate seconds
    DWORD rate = 0;
    DWORD start = 0;          // in samples
    DWORD sampleSize = 0;     // bytes per sample; 0 when each chunk is one sample
    std::vector<BYTE> format; // strf: a BITMAPINFOHEADER (with its palette) or a WAVEFORMATEX
    std::vector<AviChunk> chunks;
    uint32_t largestChunk = 0;
    // Where each chunk starts, in samples from the start of the stream (start included); one
    // more entry than chunks, the last one the end of the stream.
    std::vector<uint64_t> firstSample;

    // 100 ns units of a sample position, rounded down.
    int64_t TimeOf(uint64_t sample) const;
    // The sample at or before a time (times before the start give the start).
    uint64_t SampleAt(int64_t time) const;
    int64_t Duration() const { return TimeOf(firstSample.back()); }
};

struct AviFile {
    DWORD microSecPerFrame = 0;
    std::vector<AviStream> streams; // in the file's order, each with a valid format and timing
};

// The chunk of one sample is never larger than this; larger ones count as damage.
constexpr uint32_t kMaxAviChunk = 128u << 20;

// Whether the bytes begin a RIFF AVI file.
bool LooksLikeAvi(const BYTE* head, size_t length);

// Reads the headers and the index (OpenDML first, then idx1, else a scan of the movi lists).
// VFW_E_INVALID_FILE_FORMAT when the file is no AVI or has no stream this reader can use. A RIFF
// or 'movi' size that a writer cut short never set (0, too small, or past the end) reaches to the
// end of the file, so such a file gives every whole chunk it holds; a size that is set is kept,
// and nothing after it is read as the list's.
//
// A video stream's index must move forward through the file. An entry that names the chunk of
// the entry before it again is a repeat of that frame: the chunk's time grows by a frame and it is
// read and decoded once. Any other entry whose data starts before the end of the stream's last
// frame read is damage and becomes a dropped frame (time kept, nothing read, no key frame). So a
// video stream never reads more bytes than the file holds, however many entries point at one big
// chunk. Entries of size 0 stay dropped frames as before.
HRESULT ParseAvi(const AviFileReader& file, AviFile* out);

} // namespace zt::dshow
