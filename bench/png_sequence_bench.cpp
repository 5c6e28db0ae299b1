// Image-sequence capture's per-frame work, the whole path: a camera frame encoded as PNG through
// the capture library's image helpers (as the grabber does for every frame) and added to a zip
// archive on the disk as the sequence's entries are (deflate level 1, CRC, headers, descriptor).
// Beside it: the encoder alone against plain libpng writing the same rows at the same settings
// (zlib level 1, the "up" filter, an sRGB chunk), libpng's simplified interface with its defaults
// (for the bytes the settings cost), and the former path (plain libpng, then the entry deflated by
// zlib at level 1). Rounds are interleaved, so a change in the machine's load hits every side
// alike; it prints the median and the worst round per side in milliseconds and frames a second,
// the bytes a frame, and a verdict per target:
// - 640 x 480: every frame of a 30 fps camera on one core (the whole path at most 33.3 ms);
// - 1920 x 1080: at least 10 frames a second (the whole path at most 100 ms);
// - the encoder at least as fast as plain libpng at the same settings.
// Run pinned to one core: taskset -c 3 build/release/bench/png_sequence_bench [rounds]
#include "ImageHelpers.h"
#include "ZipArchiveWriter.h"
#include "machine_load.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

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

// A raw deflate at level 1 of the encoded bytes by zlib, as the former zip entries were written.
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

// A sequence archive on the disk, entries added as the capture adds them.
class Archive {
public:
    explicit Archive(const std::filesystem::path& path) : m_path(path) {
        m_ok = m_zip.Create(CString(path.wstring().c_str()));
        m_zip.SetLevel(1);
    }
    ~Archive() {
        m_zip.Close();
        std::filesystem::remove(m_path);
    }
    bool Add(const std::vector<unsigned char>& bytes) {
        char name[32];
        std::snprintf(name, sizeof name, "%010u.png", m_next += 40);
        SYSTEMTIME now{};
        GetLocalTime(&now);
        return m_ok && m_zip.AddEntry(name, bytes.data(), bytes.size(), now) == kZipOk;
    }
    std::uintmax_t Bytes() const {
        return std::filesystem::exists(m_path) ? std::filesystem::file_size(m_path) : 0;
    }

private:
    std::filesystem::path m_path;
    CZipArchiveWriter m_zip;
    bool m_ok = false;
    unsigned m_next = 0;
};

bool RunSize(int width, int height, int rounds, double budgetMs) {
    constexpr int kFrames = 4; // distinct frames per round
    std::vector<CImage> frames(kFrames);
    for (int f = 0; f < kFrames; ++f) {
        frames[f].Create(width, height, 24);
        FillFrame(frames[f], f);
    }
    const auto dir = std::filesystem::temp_directory_path();
    const std::string tag = std::to_string(getpid()) + "_" + std::to_string(width);
    std::vector<double> whole, ours, plain, defaults, former;
    size_t oursBytes = 0, plainBytes = 0, defaultBytes = 0;
    double wholeBytes = 0, formerBytes = 0; // a frame's share of its archive
    std::vector<unsigned char> out, zipped;
    const auto msPerFrame = [&](auto&& step) {
        const auto start = Clock::now();
        for (int f = 0; f < kFrames; ++f)
            if (!step(f)) std::printf("a step failed\n");
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFrames;
    };
    for (int r = 0; r < rounds; ++r) {
        {
            Archive archive(dir / ("png_sequence_bench_" + tag + ".zip"));
            whole.push_back(
                msPerFrame([&](int f) { return EncodeImageBytes(frames[f], out, 2) && archive.Add(out); }));
            wholeBytes = double(archive.Bytes()) / kFrames;
        }
        ours.push_back(msPerFrame([&](int f) {
            const bool ok = EncodeImageBytes(frames[f], out, 2);
            oursBytes = out.size();
            return ok;
        }));
        plain.push_back(msPerFrame([&](int f) {
            const bool ok = PlainLibpng(frames[f], out);
            plainBytes = out.size();
            return ok;
        }));
        size_t formerZip = 0;
        former.push_back(msPerFrame([&](int f) {
            const bool ok = PlainLibpng(frames[f], out);
            const size_t n = DeflateLevel1(out, zipped);
            formerZip += n;
            return ok && n;
        }));
        formerBytes = double(formerZip) / kFrames;
        if (r < (width > 1000 ? 1 : 3)) // slow, and only for its bytes and as the former figure
            defaults.push_back(msPerFrame([&](int f) {
                const bool ok = LibpngDefaults(frames[f], out);
                defaultBytes = out.size();
                return ok;
            }));
    }
    std::printf("%dx%d, %d rounds of %d frames (load %.2f):\n", width, height, rounds, kFrames,
                LoadAverage());
    std::printf("  %-44s %8s %8s %8s %10s\n", "", "ms med", "ms worst", "fps med", "bytes");
    const auto line = [](const char* what, const std::vector<double>& ms, double bytes) {
        std::printf("  %-44s %8.1f %8.1f %8.1f %10.0f\n", what, Median(ms), Worst(ms), 1000 / Median(ms),
                    bytes);
    };
    line("whole path: helpers' PNG + zip entry (disk)", whole, wholeBytes);
    line("helpers' PNG encoder (EncodeImageBytes)", ours, double(oursBytes));
    line("plain libpng, same settings", plain, double(plainBytes));
    line("former path: plain libpng + zlib entry", former, formerBytes);
    line("libpng defaults (simplified API)", defaults, double(defaultBytes));
    std::printf(
        "  bytes a frame against libpng at the same settings %+.1f %%, against its defaults %+.1f %%\n",
        100.0 * (double(oursBytes) / double(plainBytes) - 1),
        100.0 * (double(oursBytes) / double(defaultBytes) - 1));
    const double encodeRatio = Median(plain) / Median(ours);
    const bool wholeMet = Median(whole) <= budgetMs, encodeMet = encodeRatio >= 1.0;
    std::printf(
        "  target, the whole path at most %.1f ms a frame (%.0f fps): median %.1f ms (%.1f fps), worst "
        "%.1f ms: %s\n",
        budgetMs, 1000 / budgetMs, Median(whole), 1000 / Median(whole), Worst(whole),
        wholeMet ? "MET" : "NOT MET");
    std::printf(
        "  target, the encoder at least as fast as plain libpng: libpng time / encoder's %.2f median: %s\n\n",
        encodeRatio, encodeMet ? "MET" : "NOT MET");
    return wholeMet && encodeMet;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const bool vga = RunSize(640, 480, rounds, 1000.0 / 30);
    const bool hd = RunSize(1920, 1080, std::max(3, rounds / 2), 100.0);
    std::printf("every target: %s\n", vga && hd ? "MET" : "NOT MET");
    return 0;
}
