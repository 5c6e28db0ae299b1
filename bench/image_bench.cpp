// Encoding and decoding of camera-sized frames through the capture library's image helpers,
// per container format. Frames are a smooth picture with a little noise, as cameras give.
#include "ImageHelpers.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Indexed by the same kind number that goes to EncodeImageBytes, so the order must match that
// function's numbering, and Frames must stay within these four entries.
const char* const kNames[] = {"BMP", "JPEG", "PNG", "GIF"};

// Writes three bytes per pixel, so the image must be 24 bits deep. The fixed seed gives the same
// picture on each run, which keeps encoded sizes comparable.
void FillFrame(CImage& image) {
    std::uint32_t seed = 12345;
    for (int y = 0; y < image.GetHeight(); ++y) {
        // The pitch is negative for a bottom-up image, so the offset is computed in a signed type.
        auto* row = static_cast<unsigned char*>(image.GetBits()) + std::ptrdiff_t(y) * image.GetPitch();
        for (int x = 0; x < image.GetWidth(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // Takes the generator's top three bits, since the low bits of such a generator repeat
            // after short periods.
            const int noise = int(seed >> 29); // 0..7
            // The ramp wraps: at x = 1919 with noise 7, 479 + 7 = 486 is stored as 230.
            row[3 * x] = static_cast<unsigned char>((x / 4 + noise) & 0xFF);
            row[3 * x + 1] = static_cast<unsigned char>((y / 3 + noise) & 0xFF);
            row[3 * x + 2] = static_cast<unsigned char>(((x + y) / 8 + noise) & 0xFF);
        }
    }
}

void Encode(benchmark::State& state) {
    const int kind = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
    CImage image;
    image.Create(w, h, 24);
    FillFrame(image);
    std::vector<unsigned char> out;
    for (auto _ : state) {
        if (!EncodeImageBytes(image, out, kind)) state.SkipWithError("encoding failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kNames[kind]);
    state.counters["bytes"] = double(out.size());
    state.SetItemsProcessed(state.iterations()); // frames
}

void Decode(benchmark::State& state) {
    const int kind = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
    CImage image;
    image.Create(w, h, 24);
    FillFrame(image);
    std::vector<unsigned char> bytes;
    // Encoded once before the loop, so that only decoding is timed.
    EncodeImageBytes(image, bytes, kind);
    CImage decoded;
    for (auto _ : state) {
        if (!DecodeImageBytes(decoded, bytes.data(), bytes.size())) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(decoded.GetBits());
    }
    state.SetLabel(kNames[kind]);
    state.SetItemsProcessed(state.iterations());
}

void Frames(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind < 4; ++kind) {
        b->Args({kind, 640, 480});
        b->Args({kind, 1920, 1080});
    }
    b->ArgNames({"kind", "w", "h"})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(Encode)->Apply(Frames);
BENCHMARK(Decode)->Apply(Frames);
BENCHMARK_MAIN();
