#include "ZipArchiveWriter.h"

#include "name_suffix.h"

#include <win/path.h>

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint16_t kZip64Tag = 0x0001;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kTimestampTag = 0x5455; // "UT"
// Counts and offsets from these on are written in the zip64 records.
constexpr uint64_t kMost32 = 0xFFFFFFFFull;
constexpr uint64_t kMost16 = 0xFFFF;

void Put16(std::vector<unsigned char>& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void Put64(std::vector<unsigned char>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// What the central directory says of an entry.
struct EntryRecord {
    uint16_t method, dosTime, dosDate;
    uint32_t crc, compressed, size, unixTime;
    uint64_t offset;
};

void PutCentral(std::vector<unsigned char>& central, const std::string& name, const EntryRecord& e) {
    // An entry beyond the first 4 GiB gives its offset in a zip64 field.
    const bool far = e.offset >= kMost32;
    Put32(central, kCentralSignature);
    Put16(central, far ? 45 : 20);
    Put16(central, far ? 45 : 20);
    Put16(central, kFlagDescriptor);
    Put16(central, e.method);
    Put16(central, e.dosTime);
    Put16(central, e.dosDate);
    Put32(central, e.crc);
    Put32(central, e.compressed);
    Put32(central, e.size);
    Put16(central, static_cast<uint16_t>(name.size()));
    Put16(central, far ? 9 + 12 : 9);
    Put16(central, 0); // no comment
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, far ? static_cast<uint32_t>(kMost32) : static_cast<uint32_t>(e.offset));
    central.insert(central.end(), name.begin(), name.end());
    Put16(central, kTimestampTag);
    Put16(central, 5);
    central.push_back(7);
    Put32(central, e.unixTime); // the modification time alone
    if (far) {
        Put16(central, kZip64Tag);
        Put16(central, 8);
        Put64(central, e.offset);
    }
}

// The end record of a directory of count entries, centralSize bytes at directoryAt.
std::vector<unsigned char> EndRecords(uint64_t directoryAt, uint64_t count, uint64_t centralSize) {
    // Past 65,534 entries or 4 GiB the end record points to the zip64 end record, which holds the
    // full counts (what unzip, Python's zipfile and minizip read).
    const bool zip64 = count >= kMost16 || centralSize >= kMost32 || directoryAt >= kMost32;
    std::vector<unsigned char> end;
    if (zip64) {
        const uint64_t recordAt = directoryAt + centralSize;
        Put32(end, kZip64EndSignature);
        Put64(end, 44); // the record's size after this field
        Put16(end, 45);
        Put16(end, 45);
        Put32(end, 0);
        Put32(end, 0);
        Put64(end, count);
        Put64(end, count);
        Put64(end, centralSize);
        Put64(end, directoryAt);
        Put32(end, kZip64LocatorSignature);
        Put32(end, 0);
        Put64(end, recordAt);
        Put32(end, 1);
    }
    Put32(end, kEndSignature);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, static_cast<uint16_t>(std::min(count, kMost16)));
    Put16(end, static_cast<uint16_t>(std::min(count, kMost16)));
    Put32(end, static_cast<uint32_t>(std::min<uint64_t>(centralSize, kMost32)));
    Put32(end, static_cast<uint32_t>(std::min(directoryAt, kMost32)));
    Put16(end, 0);
    return end;
}

// Names of already compressed files are stored as they are.
bool StoredByName(const std::string& name) {
    for (const char* tail : {".Z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"})
        if (EndsWithNoCase(name, tail)) return true;
    return false;
}

} // namespace

void CZipArchiveWriter::CompressorFree::operator()(libdeflate_compressor* c) const {
    libdeflate_free_compressor(c);
}

CZipArchiveWriter::~CZipArchiveWriter() {
    Close();
}

bool CZipArchiveWriter::Create(const CString& path) {
    Close();
    m_file = std::fopen(zt::win::NativePath(path).c_str(), "wb");
    m_offset = 0;
    m_atOffset = true;
    m_count = 0;
    m_central.clear();
    m_sinceDirectory = 0;
    return m_file != nullptr;
}

bool CZipArchiveWriter::Write(const void* data, size_t size) {
    return !size || std::fwrite(data, 1, size, m_file) == size;
}

int CZipArchiveWriter::AddEntry(const std::string& nameIn, const void* data, size_t size,
                                const SYSTEMTIME& local) {
    if (!m_file) return kZipParamError;
    if ((!data && size) || nameIn.empty() || nameIn.size() > 0xFFFF || size >= kMost32) return kZipParamError;
    std::string name = nameIn;
    for (char& c : name)
        if (c == '\\') c = '/';

    EntryRecord e{};
    e.method = StoredByName(name) ? 0 : 8; // stored or deflated
    e.dosTime = static_cast<uint16_t>((local.wHour << 11) | (local.wMinute << 5) | (local.wSecond / 2));
    e.dosDate = static_cast<uint16_t>(((local.wYear > 1980 ? local.wYear - 1980 : 0) << 9) |
                                      (local.wMonth << 5) | local.wDay);
    // The local time counted as seconds since 1970.
    std::tm tm{};
    tm.tm_year = local.wYear - 1900;
    tm.tm_mon = local.wMonth - 1;
    tm.tm_mday = local.wDay;
    tm.tm_hour = local.wHour;
    tm.tm_min = local.wMinute;
    tm.tm_sec = local.wSecond;
    e.unixTime = static_cast<uint32_t>(timegm(&tm));
    e.size = static_cast<uint32_t>(size);
    e.crc = libdeflate_crc32(0, data, size);

    std::vector<unsigned char>& packed = m_packed;
    packed.clear();
    const unsigned char* stored = static_cast<const unsigned char*>(data);
    if (e.method != 0) {
        if (!m_compressor || m_compressorLevel != m_level) {
            // zlib's levels, its default (-1) being 6
            m_compressor.reset(libdeflate_alloc_compressor(m_level < 0 ? 6 : std::min(m_level, 9)));
            m_compressorLevel = m_level;
        }
        if (!m_compressor) return kZipInternalError;
        packed.resize(libdeflate_deflate_compress_bound(m_compressor.get(), size));
        packed.resize(
            libdeflate_deflate_compress(m_compressor.get(), data, size, packed.data(), packed.size()));
        if (packed.empty() && size) return kZipInternalError;
        stored = packed.data();
    }
    const size_t storedSize = e.method != 0 ? packed.size() : size;
    // The descriptor holds 32-bit sizes.
    if (storedSize >= kMost32) return kZipParamError;
    e.compressed = static_cast<uint32_t>(storedSize);

    std::vector<unsigned char> header;
    Put32(header, kLocalSignature);
    Put16(header, 20);
    Put16(header, kFlagDescriptor);
    Put16(header, e.method);
    Put16(header, e.dosTime);
    Put16(header, e.dosDate);
    Put32(header, 0); // CRC and sizes follow the data
    Put32(header, 0);
    Put32(header, 0);
    Put16(header, static_cast<uint16_t>(name.size()));
    Put16(header, 17);
    header.insert(header.end(), name.begin(), name.end());
    Put16(header, kTimestampTag);
    Put16(header, 13);
    header.push_back(7); // modification, access and creation times
    for (int i = 0; i < 3; ++i)
        Put32(header, e.unixTime);
    std::vector<unsigned char> descriptor;
    Put32(descriptor, kDescriptorSignature);
    Put32(descriptor, e.crc);
    Put32(descriptor, e.compressed);
    Put32(descriptor, e.size);

    // Over the directory written last, or over what a failed entry left.
    if (!m_atOffset && fseeko(m_file, static_cast<off_t>(m_offset), SEEK_SET) != 0) return kZipErrNo;
    m_atOffset = true;
    // Flushed, so that a writer killed now keeps the entry.
    if (!Write(header.data(), header.size()) || !Write(stored, storedSize) ||
        !Write(descriptor.data(), descriptor.size()) || std::fflush(m_file) != 0) {
        std::clearerr(m_file);
        m_atOffset = false;
        return kZipErrNo;
    }
    e.offset = m_offset;
    const uint64_t written = header.size() + storedSize + descriptor.size();
    m_offset += written;
    ++m_count;
    PutCentral(m_central, name, e);
    m_sinceDirectory += written;
    // Written again once the entries since outweigh it: its rewrites cost at most what the
    // entries do, however long the archive grows.
    if (m_sinceDirectory >= m_central.size() && WriteDirectory()) m_sinceDirectory = 0;
    return kZipOk;
}

bool CZipArchiveWriter::WriteDirectory() {
    const std::vector<unsigned char> end = EndRecords(m_offset, m_count, m_central.size());
    if (!m_atOffset && fseeko(m_file, static_cast<off_t>(m_offset), SEEK_SET) != 0) return false;
    m_atOffset = false;
    const bool written = Write(m_central.data(), m_central.size()) && Write(end.data(), end.size()) &&
                         std::fflush(m_file) == 0;
    if (!written) std::clearerr(m_file);
    return written;
}

int CZipArchiveWriter::Close() {
    if (!m_file) return kZipParamError;
    bool written = WriteDirectory();
    // Nothing that a failed write left beyond the end record stays in the file.
    const off_t end = ftello(m_file);
    if (written) written = end >= 0 && ftruncate(fileno(m_file), end) == 0;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    m_central = {};
    m_count = 0;
    m_packed = {};
    return written && closed ? kZipOk : kZipErrNo;
}
