/*
 * Recovers zip entries by walking the local headers from offset 0, without using a central
 * directory. ReadLocalEntries steps from header to header; when the flags defer the sizes,
 * FindDescriptor scans the data for the record that holds them. The resulting LocalZipEntry
 * carries the data offset, sizes, method and CRC that ExtractLocalEntry later needs to read,
 * inflate and check one entry on the same file. All reads go through ReadAt at explicit offsets.
 */
#include "ZipLocalEntries.h"

#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr unsigned char kDescriptorSignature[4] = {'P', 'K', 7, 8};
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kDescriptorBytes = 16;
constexpr std::uint64_t kMost32 = 0xFFFFFFFFull;
constexpr std::size_t kFirstScan = 64 << 10, kLargestScan = 4 << 20;

std::uint16_t Get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened before its shift, since p[3] << 24 in a signed int could overflow for bytes
// of 0x80 and up.
std::uint32_t Get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Up to size bytes at offset; fewer only at the end of the file or on an error.
std::size_t ReadAt(int fd, std::uint64_t offset, void* to, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            pread(fd, static_cast<char*>(to) + done, size - done, static_cast<off_t>(offset + done));
        // A signal may interrupt the read before any byte arrives; that is no end of file, so the
        // same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Finds the descriptor that ends the data starting at data: its signature, then a compressed size
// equal to the distance from the data (which data that merely holds the signature does not give).
// Fills the entry's CRC and sizes; false when the file ends first. Reads grow from a small first
// one, so that a walk over small entries reads little more than the entries.
bool FindDescriptor(int fd, std::uint64_t data, std::vector<unsigned char>& chunk, LocalZipEntry& entry) {
    std::size_t want = kFirstScan;
    // A compressed size has 32 bits, so no descriptor can match further from the data than
    // kMost32.
    for (std::uint64_t base = data; base - data <= kMost32;) {
        if (chunk.size() < want) chunk.resize(want);
        const std::size_t n = ReadAt(fd, base, chunk.data(), want);
        for (std::size_t at = 0; at + kDescriptorBytes <= n; ++at) {
            const void* hit = memmem(chunk.data() + at, n - at, kDescriptorSignature, 4);
            if (!hit) break;
            at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - chunk.data());
            if (at + kDescriptorBytes > n) break; // read again with the next chunk
            const unsigned char* d = chunk.data() + at;
            // A failed match resumes one byte on, so a false signature cannot hide a real one
            // overlapping it. An empty entry matches at once, with distance and size both 0.
            if (Get32(d + 8) == base + at - data) {
                entry.crc = Get32(d + 4);
                entry.compressed = Get32(d + 8);
                entry.size = Get32(d + 12);
                return true;
            }
        }
        if (n < want) return false;
        // Steps back 15 bytes so that a descriptor cut by the chunk's end is seen whole next time:
        // after 65,536 bytes base moves 65,521, the first position where 16 bytes no longer
        // fitted.
        base += n - (kDescriptorBytes - 1);
        want = std::min(want * 2, kLargestScan);
    }
    return false;
}

} // namespace

std::vector<LocalZipEntry> ReadLocalEntries(int fd) {
    std::vector<LocalZipEntry> entries;
    std::vector<unsigned char> chunk;
    std::uint64_t offset = 0;
    for (;;) {
        unsigned char h[kLocalHeaderBytes];
        // Also the normal way out: the central directory's signature differs, and at the end of
        // the file the read falls short.
        if (ReadAt(fd, offset, h, sizeof h) != sizeof h || Get32(h) != kLocalSignature) break;
        LocalZipEntry entry;
        const std::uint16_t flags = Get16(h + 6);
        entry.method = Get16(h + 8);
        if (entry.method != 0 && entry.method != 8) break;
        entry.dosDateTime = Get32(h + 10);
        const std::size_t nameLength = Get16(h + 26), extraLength = Get16(h + 28);
        entry.name.resize(nameLength);
        if (ReadAt(fd, offset + sizeof h, entry.name.data(), nameLength) != nameLength) break;
        entry.dataOffset = offset + sizeof h + nameLength + extraLength;
        std::uint64_t next;
        if (flags & kFlagDescriptor) {
            if (!FindDescriptor(fd, entry.dataOffset, chunk, entry)) break;
            // With a header at 0, a 5-byte name, 9 extra bytes and 100 packed bytes, the data
            // starts at 44, the descriptor at 144 and the next header at 160.
            next = entry.dataOffset + entry.compressed + kDescriptorBytes;
        } else {
            entry.crc = Get32(h + 14);
            entry.compressed = Get32(h + 18);
            entry.size = Get32(h + 22);
            next = entry.dataOffset + entry.compressed;
            // Whole only when its data is all there.
            unsigned char last;
            if (entry.compressed && ReadAt(fd, next - 1, &last, 1) != 1) break;
        }
        entries.push_back(std::move(entry));
        offset = next;
    }
    return entries;
}

bool ExtractLocalEntry(int fd, const LocalZipEntry& entry, std::size_t limit,
                       std::vector<unsigned char>& buffer, std::size_t& length) {
    length = 0;
    if (entry.size == 0 || entry.size > limit) return false;
    std::vector<unsigned char> packed(entry.compressed);
    if (ReadAt(fd, entry.dataOffset, packed.data(), packed.size()) != packed.size()) return false;
    // The buffer never shrinks, so bytes past length may be left from an earlier, larger entry.
    if (buffer.size() < entry.size) buffer.resize(entry.size);
    if (entry.method == 0) {
        if (entry.compressed != entry.size) return false;
        std::memcpy(buffer.data(), packed.data(), entry.size);
    } else {
        libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
        if (!inflater) return false;
        std::size_t out = 0;
        const libdeflate_result result = libdeflate_deflate_decompress(inflater, packed.data(), packed.size(),
                                                                       buffer.data(), entry.size, &out);
        libdeflate_free_decompressor(inflater);
        // Inflating less than entry.size still counts as success when out is passed, hence the
        // comparison.
        if (result != LIBDEFLATE_SUCCESS || out != entry.size) return false;
    }
    if (libdeflate_crc32(0, buffer.data(), entry.size) != entry.crc) return false;
    length = entry.size;
    return true;
}
