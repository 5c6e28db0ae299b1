// Image-sequence capture's per-frame work: a camera frame encoded as PNG through the capture
// library's image helpers (as the grabber does for every frame), against plain libpng writing the
// same rows at the same settings (zlib level 1, the "up" filter, an sRGB chunk) and libpng's
// simplified interface with its defaults (for the bytes the settings cost). Then the archive's
// deflate of the encoded bytes (level 1, as the sequence's zip entries are written), for the whole
// cost of a frame. Rounds are interleaved, so a change in the machine's load hits every side alike;
// it prints the median and the worst round per side, and a verdict per target:
// - 640 x 480: every frame of a 30 fps camera on one core (encode + deflate at most 33.3 ms);
// - 1920 x 1080: at least 10 frames a second (encode + deflate at most 100 ms).
// Run pinned to one core: taskset -c 3 build/release/bench/png_sequence_bench [rounds]
#include "ImageHelpers.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A smooth picture with a little noise that moves from frame to frame, as cameras give.
void FillFrame(CImage& image, int frame) {
    std::uint32_t seed = 12345u + std::uint32_t(frame);
    for (int y = 0; y < image.GetHeight(); ++y) {
        auto* row = static_cast<unsigned char*>(image.GetBits()) + std::ptrdiff_t(y) * image.GetPitch();
        for (int x = 0; x < image.GetWidth(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 29); // 0..7
            row[3 * x] = static_cast<unsigned char>((x / 4 + frame + noise) & 0xFF);
            row[3 * x + 1] = static_cast<unsigned char>((y / 3 + noise) & 0xFF);
            row[3 * x + 2] = static_cast<unsigned char>(((x + y) / 8 + noise) & 0xFF);
        }
    }
}

void Append(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}

// Plain libpng at the helpers' settings.
bool PlainLibpng(const CImage& image, std::vector<unsigned char>& out) {
    out.clear();
    out.reserve(size_t(image.GetWidth()) * size_t(image.GetHeight()) * 3 / 2);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, Append, NoFlush);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_buffer_size(png, 1 << 16);
    png_set_IHDR(png, info, png_uint_32(image.GetWidth()), png_uint_32(image.GetHeight()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < image.GetHeight(); ++y)
        png_write_row(png,
                      static_cast<png_const_bytep>(image.GetBits()) + std::ptrdiff_t(y) * image.GetPitch());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// libpng's simplified interface with its defaults.
bool LibpngDefaults(const CImage& image, std::vector<unsigned char>& out) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(image.GetWidth());
    img.height = png_uint_32(image.GetHeight());
    img.format = PNG_FORMAT_BGR;
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(img);
    out.resize(size);
    // GetBits is the top row; with a negative stride libpng wants the lowest address.
    const int pitch = image.GetPitch();
    const auto* lowest = static_cast<const unsigned char*>(image.GetBits()) +
                         (pitch < 0 ? std::ptrdiff_t(pitch) * (image.GetHeight() - 1) : 0);
    const bool ok =
        png_image_write_to_memory(&img, out.data(), &size, 0, lowest, png_int_32(pitch), nullptr) != 0;
    out.resize(ok ? size : 0);
    png_image_free(&img);
    return ok;
}

// A raw deflate at level 1 of the encoded bytes, as a zip entry of the sequence is written.
size_t DeflateLevel1(const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    out.resize(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    const size_t written = z.total_out;
    deflateEnd(&z);
    return written;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double Worst(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

struct LoadAverage {
    double one = 0, five = 0;
};
LoadAverage ReadLoad() {
    LoadAverage l;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf", &l.one, &l.five) != 2) l = {};
        std::fclose(f);
    }
    return l;
}

bool RunSize(int width, int height, int rounds, double budgetMs) {
    constexpr int kFrames = 4; // distinct frames per round
    std::vector<CImage> frames(kFrames);
    for (int f = 0; f < kFrames; ++f) {
        frames[f].Create(width, height, 24);
        FillFrame(frames[f], f);
    }
    std::vector<double> ours, plain, defaults, deflate;
    size_t oursBytes = 0, plainBytes = 0, defaultBytes = 0, zipBytes = 0;
    std::vector<unsigned char> out, zipped;
    const auto msPerFrame = [&](auto&& encode) {
        const auto start = Clock::now();
        for (int f = 0; f < kFrames; ++f)
            if (!encode(f)) std::printf("encoding failed\n");
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames;
    };
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(msPerFrame([&](int f) {
            const bool ok = EncodeImageBytes(frames[f], out, 2);
            oursBytes = out.size();
            return ok;
        }));
        deflate.push_back(msPerFrame([&](int) { return (zipBytes = DeflateLevel1(out, zipped)) != 0; }));
        plain.push_back(msPerFrame([&](int f) {
            const bool ok = PlainLibpng(frames[f], out);
            plainBytes = out.size();
            return ok;
        }));
        if (r < 3) // slow, and only for its bytes and as the former figure
            defaults.push_back(msPerFrame([&](int f) {
                const bool ok = LibpngDefaults(frames[f], out);
                defaultBytes = out.size();
                return ok;
            }));
    }
    const LoadAverage load = ReadLoad();
    const double total = Median(ours) + Median(deflate), worstTotal = Worst(ours) + Worst(deflate);
    std::printf("%dx%d, %d rounds of %d frames (load %.2f / %.2f):\n", width, height, rounds, kFrames,
                load.one, load.five);
    std::printf("  %-34s %8s %8s %8s %10s\n", "", "ms med", "ms worst", "fps med", "bytes");
    std::printf("  %-34s %8.1f %8.1f %8.1f %10zu\n", "helpers (EncodeImageBytes, PNG)", Median(ours),
                Worst(ours), 1000 / Median(ours), oursBytes);
    std::printf("  %-34s %8.1f %8.1f %8.1f %10zu\n", "plain libpng, same settings", Median(plain),
                Worst(plain), 1000 / Median(plain), plainBytes);
    std::printf("  %-34s %8.1f %8.1f %8.1f %10zu\n", "libpng defaults (simplified API)", Median(defaults),
                Worst(defaults), 1000 / Median(defaults), defaultBytes);
    std::printf("  %-34s %8.1f %8.1f %8s %10zu\n", "zip entry deflate (level 1)", Median(deflate),
                Worst(deflate), "", zipBytes);
    std::printf("  plain libpng time / helpers': %.2f median; bytes %+.1f %% against the defaults\n",
                Median(plain) / Median(ours), 100.0 * (double(oursBytes) / double(defaultBytes) - 1));
    const bool encodeMet = Median(ours) <= budgetMs, met = total <= budgetMs;
    std::printf(
        "  target, encoding alone at most %.1f ms a frame (%.0f fps): median %.1f ms (%.1f fps), worst %.1f "
        "ms: %s\n",
        budgetMs, 1000 / budgetMs, Median(ours), 1000 / Median(ours), Worst(ours),
        encodeMet ? "MET" : "NOT MET");
    std::printf(
        "  target, encoding + the zip entry's deflate at most %.1f ms: median %.1f ms (%.1f fps), worst %.1f "
        "ms: %s\n\n",
        budgetMs, total, 1000 / total, worstTotal, met ? "MET" : "NOT MET");
    return met;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    RunSize(640, 480, rounds, 1000.0 / 30);
    RunSize(1920, 1080, std::max(3, rounds / 2), 100.0);
    return 0;
}
