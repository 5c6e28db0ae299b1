// Writes a zip archive entry by entry, every entry deflated from memory (whole, by libdeflate): local headers
// with the data-descriptor flag and a descriptor after the data, the extended-timestamp ("UT") field, and the
// central directory and end record; past 65,534 entries or 4 GiB the zip64 end records too. Each entry stays
// below 4 GiB. Each entry reaches the file before AddEntry returns, and the directory is written again behind
// the last entry whenever the entries since its last writing outweigh it (so rewriting it costs at most what
// the entries do): an archive whose writer was killed keeps every whole entry for a reader of local headers,
// and those up to the last directory for any zip reader. One thread at a time.
#pragma once

#include <afx.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct libdeflate_compressor;

// Results of the archive calls: 0 success, else one of these.
constexpr int kZipOk = 0;
constexpr int kZipErrNo = -1;        // the file could not be written
constexpr int kZipParamError = -102; // no archive, or an entry the format cannot hold
constexpr int kZipInternalError = -104;

class CZipArchiveWriter {
public:
    CZipArchiveWriter() = default;
    ~CZipArchiveWriter(); // closes the archive
    CZipArchiveWriter(const CZipArchiveWriter&) = delete;
    CZipArchiveWriter& operator=(const CZipArchiveWriter&) = delete;

    // Creates the archive, replacing any file of that name.
    bool Create(const CString& path);
    // Deflate level 0-9 of the next entries; 8 until set.
    void SetLevel(int level) { m_level = level; }
    // One entry named nameUtf8 ('\' written as '/') stamped with the local time given.
    int AddEntry(const std::string& nameUtf8, const void* data, size_t size, const SYSTEMTIME& localTime);
    // Writes the central directory and end record and closes the file.
    int Close();
    bool IsOpen() const { return m_file != nullptr; }
    size_t EntryCount() const { return static_cast<size_t>(m_count); }

private:
    bool Write(const void* data, size_t size);
    // Writes the directory and end records behind the last entry, leaving m_offset there so that
    // the next entry overwrites them.
    bool WriteDirectory();
    struct CompressorFree {
        void operator()(libdeflate_compressor* c) const;
    };

    FILE* m_file = nullptr;
    int m_level = 8;
    std::unique_ptr<libdeflate_compressor, CompressorFree> m_compressor; // at m_compressorLevel
    int m_compressorLevel = -1;
    std::vector<unsigned char> m_packed; // an entry's deflated bytes; kept, so frames reuse its pages
    uint64_t m_offset = 0;               // where the next entry goes: the end of the last whole one
    bool m_atOffset = true;              // the file position is m_offset
    uint64_t m_count = 0;
    std::vector<unsigned char> m_central; // the central directory's records of every entry so far
    uint64_t m_sinceDirectory = 0;        // entry bytes written since the directory was
};
