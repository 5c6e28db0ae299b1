// Writing 640 x 480 x 24 raw frames to an AVI file through the push-image writer, against
// libavformat's AVI muxer writing the same raw frames (uncompressed DIB video, 921,600 bytes a frame)
// in the same process, at 100, 1000 and 3000 frames. Each side's time runs from opening the file to
// its last byte and the file closed (the writer: SetFile, PutImage per frame, Sync, Stop; the muxer:
// header, a packet per frame, trailer, close), its data synced to the disk as the writer's file
// writer does on closing. Rounds are interleaved, the order alternating (an even number of rounds,
// so each side goes first as often), so a change in the machine's load hits both sides alike;
// after each side the file system settles (the removed file's extents and journal written) outside
// the timing, so that neither side pays for the other's file. The sides write differently, each
// as it does in use: the writer's file writer hands written pages to the disk every few megabytes
// while it goes on (the disk works alongside it), libavformat leaves them all to the final sync;
// the writer rewrites the file's sizes after every frame (a killed capture stays readable), the
// muxer only at the end. The processor times show the work apart from the disk. A ratio is the
// muxer's time over the writer's: 1.00 or more means the writer is at least as fast. It prints,
// per size, the median and the worst round of each side and of the ratio, each side's processor
// time (all its threads), the file sizes, the marginal cost per frame from 1000 to 3000 frames,
// and a verdict per size (target: median ratio at least 1.00).
// Run pinned to two cores: taskset -c 2,3 build/release/bench/avi_write_bench [rounds [frames...]]
// (rounds: the same for every size; by default as many as make 2000 frames a side, at least four)
// (other frame counts, for profiling one size, judge only those). For a profile of one side,
// ZT_AVI_BENCH_ONLY=writer (or muxer) runs only that side, and judges nothing.
#include "PushImageAVI.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>
#include "machine_load.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640, kHeight = 480, kDistinctFrames = 8;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 3;

// Camera-like frames: a smooth picture with a little noise that moves from frame to frame.
std::vector<std::vector<unsigned char>> RawFrames() {
    std::vector<std::vector<unsigned char>> frames(kDistinctFrames, std::vector<unsigned char>(kFrameBytes));
    std::uint32_t seed = 12345;
    for (int f = 0; f < kDistinctFrames; ++f) {
        for (int y = 0; y < kHeight; ++y) {
            unsigned char* row = frames[f].data() + size_t(y) * kWidth * 3;
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = int(seed >> 29);
                row[3 * x] = static_cast<unsigned char>((x / 4 + f + noise) & 0xFF);
                row[3 * x + 1] = static_cast<unsigned char>((y / 3 + noise) & 0xFF);
                row[3 * x + 2] = static_cast<unsigned char>(((x + y) / 8 + noise) & 0xFF);
            }
        }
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

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds, or a negative value on failure.
double WriteWithWriter(const fs::path& file, const std::vector<std::vector<unsigned char>>& frames,
                       int count) {
    const auto start = Clock::now();
    {
        CPushImageAVI writer;
        if (!writer.SetFile(Utf16(file).data(), 25.0f, false)) return -1;
        for (int i = 0; i < count; ++i) {
            auto* bits = const_cast<unsigned char*>(frames[size_t(i) % frames.size()].data());
            if (!writer.PutImage(bits, kWidth, kHeight, 24, i / 25.0)) return -1;
        }
        writer.Sync();
        if (!writer.Stop()) return -1;
    }
    return Since(start);
}

double WriteWithMuxer(const fs::path& file, const std::vector<std::vector<unsigned char>>& frames,
                      int count) {
    const auto start = Clock::now();
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "avi", file.c_str()) < 0 || !oc) return -1;
    AVStream* st = avformat_new_stream(oc, nullptr);
    AVPacket* pkt = av_packet_alloc();
    bool ok = st && pkt;
    if (ok) {
        st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        st->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
        st->codecpar->codec_tag = 0; // BI_RGB, as the writer's DIB frames
        st->codecpar->format = AV_PIX_FMT_BGR24;
        st->codecpar->bits_per_coded_sample = 24;
        st->codecpar->width = kWidth;
        st->codecpar->height = kHeight;
        st->time_base = AVRational{1, 25};
        st->avg_frame_rate = AVRational{25, 1};
        ok =
            avio_open(&oc->pb, file.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
    }
    for (int i = 0; ok && i < count; ++i) {
        pkt->data = const_cast<uint8_t*>(frames[size_t(i) % frames.size()].data());
        pkt->size = int(kFrameBytes);
        pkt->pts = pkt->dts = i;
        pkt->duration = 1;
        pkt->stream_index = 0;
        pkt->flags = AV_PKT_FLAG_KEY;
        ok = av_write_frame(oc, pkt) >= 0;
    }
    if (ok) ok = av_write_trailer(oc) >= 0;
    if (pkt) {
        pkt->data = nullptr;
        pkt->size = 0;
        av_packet_free(&pkt);
    }
    if (oc->pb) avio_closep(&oc->pb);
    avformat_free_context(oc);
    // The writer's file writer syncs the file's data before it closes it; so does this side.
    if (ok) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && ::fdatasync(fd) == 0;
        if (fd >= 0) ::close(fd);
    }
    return ok ? Since(start) : -1;
}

// Lets the file system finish what removing a side's file left it (freed extents, the journal)
// outside the timed runs, so that the side after it does not pay for it.
void Settle(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

// The processor time of the whole process (every thread), in seconds.
double ProcessCpu() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct SizeResult {
    int frames;
    double writer, muxer; // median seconds
};

} // namespace

int main(int argc, char** argv) {
    // An even number of rounds: each side goes first as often as the other. Unless given, a size
    // gets rounds for at least 2000 frames a side: four rounds of a 100-frame file (a tenth of a
    // second each) left its median to the machine's noise.
    const int givenRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 0;
    std::vector<int> counts = {100, 1000, 3000};
    if (argc > 2) {
        counts.clear();
        for (int i = 2; i < argc; ++i)
            counts.push_back(std::max(1, std::atoi(argv[i])));
    }
    av_log_set_level(AV_LOG_ERROR);
    const auto frames = RawFrames();
    const fs::path dir = fs::temp_directory_path() / ("avi_write_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path ours = dir / "writer.avi", theirs = dir / "muxer.avi";
    const char* only = std::getenv("ZT_AVI_BENCH_ONLY");
    const std::string onlySide = only ? only : "";
    std::vector<SizeResult> results;
    bool allMet = true;
    for (int count : counts) {
        std::vector<double> writer, muxer, ratio, writerCpu, muxerCpu;
        uintmax_t writerBytes = 0, muxerBytes = 0;
        bool failed = false;
        const int rounds = givenRounds > 0 ? givenRounds : std::max(4, (2000 / count + 1) / 2 * 2);
        for (int r = 0; r < rounds && !failed; ++r) {
            double w = 0, m = 0;
            for (int side = 0; side < 2; ++side) {
                const bool writerNow = (side == 0) == (r % 2 == 0);
                if (!onlySide.empty() && onlySide != (writerNow ? "writer" : "muxer")) {
                    (writerNow ? w : m) = 1;
                    (writerNow ? writerCpu : muxerCpu).push_back(0);
                    continue;
                }
                const double cpu = ProcessCpu();
                if (writerNow) {
                    w = WriteWithWriter(ours, frames, count);
                    writerCpu.push_back(ProcessCpu() - cpu);
                    writerBytes = fs::exists(ours) ? fs::file_size(ours) : 0;
                    fs::remove(ours); // before its pages reach the disk
                    Settle(dir);
                } else {
                    m = WriteWithMuxer(theirs, frames, count);
                    muxerCpu.push_back(ProcessCpu() - cpu);
                    muxerBytes = fs::exists(theirs) ? fs::file_size(theirs) : 0;
                    fs::remove(theirs);
                    Settle(dir);
                }
            }
            if (w <= 0 || m <= 0) {
                std::printf("%d frames: a side failed (writer %.3f s, muxer %.3f s)\n", count, w, m);
                failed = true;
                break;
            }
            writer.push_back(w);
            muxer.push_back(m);
            ratio.push_back(m / w);
        }
        if (failed) {
            allMet = false;
            continue;
        }
        const double load = LoadAverage();
        const double medianRatio = Median(ratio);
        const bool met = medianRatio >= 1.0;
        allMet = allMet && met;
        std::printf(
            "%5d frames (load %.2f): writer %.3f s (worst %.3f), muxer %.3f s (worst %.3f); "
            "muxer/writer %.2f median, %.2f worst; processor %.3f s / %.3f s; files %ju / %ju bytes: %s\n",
            count, load, Median(writer), *std::max_element(writer.begin(), writer.end()), Median(muxer),
            *std::max_element(muxer.begin(), muxer.end()), medianRatio,
            *std::min_element(ratio.begin(), ratio.end()), Median(writerCpu), Median(muxerCpu), writerBytes,
            muxerBytes, met ? "MET" : "NOT MET");
        results.push_back({count, Median(writer), Median(muxer)});
    }
    if (results.size() >= 2 && results.size() == counts.size()) {
        const SizeResult &from = results[results.size() - 2], &to = results.back();
        const double frames = to.frames - from.frames;
        std::printf("marginal cost per frame from %d to %d frames: writer %.3f ms, muxer %.3f ms\n",
                    from.frames, to.frames, (to.writer - from.writer) * 1000 / frames,
                    (to.muxer - from.muxer) * 1000 / frames);
    }
    std::printf("target, at least 1.00 at every size: %s\n", allMet ? "MET" : "NOT MET");
    fs::remove_all(dir);
    return 0;
}
