// Writing 640 x 480 MJPEG frames to an AVI file through the push-image writer, against ffmpeg
// copying the same frames into an AVI file in the same run. The counter "ratio" is ffmpeg's time
// over the writer's: 1.0 or more means the writer keeps up with a plain copy.
#include "ImageHelpers.h"
#include "PushImageAVI.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int kFrames = 100;

// Camera-like frames: a smooth picture with a little noise that moves from frame to frame.
std::vector<std::vector<unsigned char>> JpegFrames() {
    std::vector<std::vector<unsigned char>> frames(kFrames);
    CImage image;
    image.Create(640, 480, 24);
    std::uint32_t seed = 12345;
    for (int f = 0; f < kFrames; ++f) {
        for (int y = 0; y < 480; ++y) {
            auto* row = static_cast<unsigned char*>(image.GetBits()) + std::ptrdiff_t(y) * image.GetPitch();
            for (int x = 0; x < 640; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = int(seed >> 29);
                row[3 * x] = static_cast<unsigned char>((x / 4 + f + noise) & 0xFF);
                row[3 * x + 1] = static_cast<unsigned char>((y / 3 + noise) & 0xFF);
                row[3 * x + 2] = static_cast<unsigned char>(((x + y) / 8 + noise) & 0xFF);
            }
        }
        EncodeImageBytes(image, frames[f], 1);
    }
    return frames;
}

std::vector<unsigned short> Utf16(const fs::path& path) {
    std::vector<unsigned short> text;
    for (wchar_t c : path.wstring())
        text.push_back(static_cast<unsigned short>(c));
    text.push_back(0);
    return text;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void WriteAgainstFfmpegCopy(benchmark::State& state) {
    const auto frames = JpegFrames();
    const fs::path dir = fs::temp_directory_path() / ("avi_write_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        std::ofstream stream(dir / "frames.mjpeg", std::ios::binary);
        for (const auto& f : frames)
            stream.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    }
    const std::string copy = "ffmpeg -v error -y -f mjpeg -framerate 25 -i '" +
                             (dir / "frames.mjpeg").string() + "' -c copy '" + (dir / "copy.avi").string() +
                             "'";
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            CPushImageAVI writer;
            writer.SetFile(Utf16(dir / "pushed.avi").data(), 25.0f, false);
            for (int i = 0; i < kFrames; ++i)
                if (!writer.PutImage(const_cast<unsigned char*>(frames[i].data()),
                                     static_cast<int>(frames[i].size()), i / 25.0))
                    state.SkipWithError("a frame was refused");
            writer.Stop();
        }
        ours += Seconds(std::chrono::steady_clock::now() - start);
        start = std::chrono::steady_clock::now();
        if (std::system(copy.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        theirs += Seconds(std::chrono::steady_clock::now() - start);
    }
    state.counters["ratio"] = ours > 0 ? theirs / ours : 0;
    state.counters["writer_ms_per_frame"] = ours * 1000 / (double(state.iterations()) * kFrames);
    state.counters["ffmpeg_ms_per_frame"] = theirs * 1000 / (double(state.iterations()) * kFrames);
    state.SetItemsProcessed(state.iterations() * kFrames);
    fs::remove_all(dir);
}

} // namespace

BENCHMARK(WriteAgainstFfmpegCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
