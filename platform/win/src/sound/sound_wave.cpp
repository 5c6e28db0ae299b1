/*
 * Loads a whole RIFF/WAVE file into memory, walks its chunks from offset 12 and returns the format
 * and samples of the first data chunk, provided a valid fmt chunk came before it. The readers
 * build little-endian fields byte by byte, so alignment and host byte order do not matter. A
 * failed check returns an empty optional, never a partly filled Wave.
 */
#include "sound_wave.h"

#include <cstring>
#include <fstream>

namespace zt::win::detail {

namespace {

constexpr std::uint64_t kMaxFile = 512ull << 20;

std::uint32_t U32(const std::uint8_t* p) {
    // The top byte is widened before the shift, since 0x80 or more shifted by 24 would not fit in
    // an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

std::optional<Wave> ReadWave(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    // A failed tellg() gives -1, which the lower bound also catches; 12 bytes is the RIFF header
    // read below.
    if (size < 12 || static_cast<std::uint64_t>(size) > kMaxFile) return std::nullopt;
    std::vector<std::uint8_t> file(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(file.data()), size)) return std::nullopt;
    if (std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;

    Wave wave;
    bool haveFormat = false;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const std::uint8_t* chunk = file.data() + at;
        const std::uint64_t length = U32(chunk + 4);
        const size_t body = at + 8;
        const size_t available = file.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || length > available) return std::nullopt;
            const std::uint8_t* f = file.data() + body;
            std::uint16_t tag = U16(f);
            // WAVE_FORMAT_EXTENSIBLE names its real format in the sub-format's first two bytes.
            if (tag == 0xFFFE && length >= 40) tag = U16(f + 24);
            wave.channels = U16(f + 2);
            wave.rate = U32(f + 4);
            wave.bits = U16(f + 14);
            const unsigned blockAlign = U16(f + 12);
            if (tag != 1 || wave.channels == 0 || wave.channels > 8 || wave.rate == 0 || wave.rate > 384000 ||
                (wave.bits != 8 && wave.bits != 16 && wave.bits != 24 && wave.bits != 32) ||
                blockAlign != wave.channels * wave.bits / 8)
                return std::nullopt;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return std::nullopt;
            const size_t frame = wave.channels * wave.bits / 8;
            size_t bytes = static_cast<size_t>(std::min<std::uint64_t>(length, available));
            // The format check ensures at least one channel and 8 bits, so frame is not zero; with
            // 4-byte frames, 10 bytes become 8.
            bytes -= bytes % frame;
            wave.data.assign(file.begin() + static_cast<std::ptrdiff_t>(body),
                             file.begin() + static_cast<std::ptrdiff_t>(body + bytes));
            return wave;
        }
        // Chunks are padded to even length, so a length of 5 advances by 6; the cap keeps the
        // offset inside the file.
        at = body + static_cast<size_t>(std::min<std::uint64_t>(length + (length & 1), available));
        if (length > available) break;
    }
    return std::nullopt;
}

} // namespace zt::win::detail
