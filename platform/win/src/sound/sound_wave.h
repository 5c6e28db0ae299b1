// Reading PCM wave files into memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zt::win::detail {

struct Wave {
    unsigned channels = 0;
    unsigned rate = 0;
    unsigned bits = 0;              // per sample: 8, 16, 24 or 32
    std::vector<std::uint8_t> data; // interleaved frames, little-endian
};

// Nothing for a file that cannot be read, is not RIFF/WAVE, is not PCM or is larger than the
// limit; a data chunk that runs past the end of the file is cut to whole frames.
std::optional<Wave> ReadWave(const std::string& path);

} // namespace zt::win::detail
