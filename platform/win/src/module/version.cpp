/*
 * Answers version queries from a small text record stored beside the file, under the file's name
 * plus ".version". ReadRecord parses and checks that text into a Block, and both the size query
 * and the data query go through it, so the file is read anew for each. GetFileVersionInfoW copies
 * the Block into the caller's buffer, and VerQueryValueW later checks that buffer and points into
 * it. The usual order is therefore size, data, query.
 */
#include "win/version.h"

#include "win/error.h"
#include "win/path.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr DWORD kBlockMagic = 0x5256545A; // "ZTVR"
// Upper limit in bytes for the whole record text.
constexpr std::streamsize kMaxRecord = 4096;

// This is the layout of the caller's buffer, copied byte for byte, so it must stay free of
// pointers and owning members. The first two fields let VerQueryValueW recognise a buffer filled
// here.
struct Block {
    DWORD magic;
    DWORD size;
    VS_FIXEDFILEINFO fixed;
};

// "a.b.c.d", each part 0..65535, as the MS and LS words.
std::optional<std::pair<DWORD, DWORD>> ParseVersion(const std::string& text) {
    DWORD parts[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return std::nullopt;
        unsigned long value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + static_cast<unsigned long>(text[pos++] - '0');
            // Checking after each digit stops long digit runs before value could overflow.
            if (value > 0xFFFF) return std::nullopt;
        }
        parts[i] = static_cast<DWORD>(value);
        if (i < 3 && (pos >= text.size() || text[pos++] != '.')) return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    return std::make_pair((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]);
}

// Reads and checks the record of `fileName`; sets the last error and gives nothing on failure.
std::optional<Block> ReadRecord(LPCWSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    const std::string path = zt::win::NativePath(fileName);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    std::ifstream in(path + ".version", std::ios::binary);
    if (!in) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return std::nullopt;
    }
    // One byte more than the limit is requested, so a text that is too long shows up as 4097 bytes
    // and is refused, not silently cut.
    std::string text(kMaxRecord + 1, '\0');
    in.read(text.data(), kMaxRecord + 1);
    text.resize(static_cast<size_t>(in.gcount()));
    std::optional<std::pair<DWORD, DWORD>> file, product;
    bool ok = text.size() <= static_cast<size_t>(kMaxRecord);
    std::istringstream lines(text);
    std::string line;
    while (ok && std::getline(lines, line)) {
        // Accepts records with Windows line ends, since getline removes only the newline.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const size_t eq = line.find('=');
        // Without '=' the key is the whole line and value stays empty, so the line ends in the
        // failing branch below.
        const std::string key = line.substr(0, eq);
        auto value = eq == std::string::npos ? std::nullopt : ParseVersion(line.substr(eq + 1));
        // The reader is strict: an unknown key or a bad version spoils the whole record. If a key
        // is repeated, the last value counts.
        if (key == "FileVersion" && value)
            file = value;
        else if (key == "ProductVersion" && value)
            product = value;
        else
            ok = false;
    }
    if (!ok || !file) {
        SetLastError(ERROR_INVALID_DATA);
        return std::nullopt;
    }
    // ProductVersion is optional and falls back to the file version; FileVersion is required.
    if (!product) product = file;
    Block block{};
    block.magic = kBlockMagic;
    block.size = sizeof(Block);
    block.fixed.dwSignature = VS_FFI_SIGNATURE;
    block.fixed.dwStrucVersion = 0x00010000;
    block.fixed.dwFileVersionMS = file->first;
    block.fixed.dwFileVersionLS = file->second;
    block.fixed.dwProductVersionMS = product->first;
    block.fixed.dwProductVersionLS = product->second;
    block.fixed.dwFileFlagsMask = 0x3F;
    return block;
}

} // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    return ReadRecord(fileName) ? static_cast<DWORD>(sizeof(Block)) : 0;
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD size, LPVOID data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto block = ReadRecord(fileName);
    if (!block) return FALSE;
    // The size is checked after the record was read, so a missing file or bad record is reported
    // ahead of a short buffer. The buffer is untouched on failure.
    if (size < sizeof(Block)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, &*block, sizeof(Block));
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID data, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
    // Both results are cleared first, so a caller that ignores FALSE finds null and 0, not old
    // values.
    if (buffer) *buffer = nullptr;
    if (length) *length = 0;
    if (!data || !subBlock || !buffer || !length) return FALSE;
    // The result points into the caller's data and is valid only as long as that buffer is. Only
    // the root query "\" is answered; other names give FALSE.
    auto* block = static_cast<const Block*>(data);
    if (block->magic != kBlockMagic || block->size != sizeof(Block)) return FALSE;
    if (std::wcscmp(subBlock, L"\\") != 0) return FALSE;
    *buffer = const_cast<VS_FIXEDFILEINFO*>(&block->fixed);
    *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}
