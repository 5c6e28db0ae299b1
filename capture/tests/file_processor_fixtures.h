// Recorded AVI files for the file processors' tests, written by the push-image writer: frame i
// of 32 x 16 pixels has every byte equal to FrameByte(i); optional sound of 16-bit stereo PCM.
#pragma once

#include "PushImageAVI.h"

#include <filesystem>
#include <vector>

namespace file_processor_test {

constexpr int kWidth = 32, kHeight = 16;

inline BYTE FrameByte(int i) {
    return static_cast<BYTE>(i * 5 + 3);
}

inline WAVEFORMATEX Stereo16(DWORD rate) {
    return WAVEFORMATEX{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
}

// A file of `frames` frames at 25 fps; with sound, one frame's worth of 8000 Hz sound a frame.
inline bool Record(const std::filesystem::path& path, int frames, bool sound) {
    std::vector<unsigned short> name;
    for (wchar_t c : path.wstring())
        name.push_back(static_cast<unsigned short>(c));
    name.push_back(0);
    CPushImageAVI writer;
    if (!writer.SetFile(name.data(), 25.0f, false)) return false;
    WAVEFORMATEX format = Stereo16(8000);
    constexpr int kChunk = 8000 * 4 / 25;
    std::vector<BYTE> chunk(kChunk, 1);
    if (sound) writer.PutSound(&format, nullptr, kChunk, 0);
    std::vector<BYTE> bits(kWidth * kHeight * 3);
    for (int i = 0; i < frames; ++i) {
        std::fill(bits.begin(), bits.end(), FrameByte(i));
        if (!writer.PutImage(bits.data(), kWidth, kHeight, 24, i / 25.0)) return false;
        if (sound && !writer.PutSound(&format, chunk.data(), kChunk, i / 25.0)) return false;
    }
    return writer.Stop();
}

} // namespace file_processor_test
