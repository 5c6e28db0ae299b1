// The entries of a zip archive read from their local headers alone: what is left of an archive
// whose writer was killed before its central directory matched its entries. Each entry is found
// by walking from the start of the file (past an entry's data to its descriptor when the header
// leaves the sizes to it); the walk ends at the first entry that is not whole.
//
// Thread rule: the functions keep no state; a file may be read by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LocalZipEntry {
    std::string name; // as stored (UTF-8)
    std::uint64_t dataOffset = 0;
    std::uint16_t method = 0; // 0 stored, 8 deflated
    std::uint32_t dosDateTime = 0;
    std::uint32_t crc = 0, compressed = 0, size = 0;
};

// Every whole entry of the open file fd, in file order.
std::vector<LocalZipEntry> ReadLocalEntries(int fd);
// The entry's bytes into buffer (grown as needed) and their count into length; false for an entry
// larger than limit, damaged data or a wrong CRC.
bool ExtractLocalEntry(int fd, const LocalZipEntry& entry, std::size_t limit,
                       std::vector<unsigned char>& buffer, std::size_t& length);
