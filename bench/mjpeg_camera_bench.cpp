// Frames per second that the HTTP camera reads and decodes from a Motion-JPEG stream served on
// 127.0.0.1, at 640x480 and 1920x1080, against a bare libjpeg-turbo loop decoding the same frames
// in the same run, in five rounds. A round alternates short stretches of each side (about 50 ms,
// the order alternating too), so a change in the machine's speed, which other programs move by
// up to a third within seconds, falls on both sides alike; the server sends the camera's parts a
// stretch at a time. Each stretch times its frames after the first on either side (a decode after
// the other side's stretch starts cold on both). Prints the median and the worst round's
// camera/bare ratio per size with the load, each side's processor time a frame, and a verdict
// (target: the median round at least 0.9; one slow round, which another program on the machine
// can cause, does not decide it). The bare loop and the camera's worker decode on the same
// core (the first the process may use), the server sends from another (the second), since the
// cores of a machine are not equally fast.
#include "IPCamera.h"
#include "ImageHelpers.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "machine_load.h"
#include "thread_placement.h"

namespace {

using Clock = std::chrono::steady_clock;

// The calling thread's processor time, in seconds.
double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string MakeJpeg(int width, int height) {
    CImage image;
    image.Create(width, height, 24);
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<BYTE*>(image.GetBits()) + static_cast<ptrdiff_t>(y) * image.GetPitch();
        for (int x = 0; x < width * 3; ++x)
            row[x] = static_cast<BYTE>((x / 3 + y) * 3 + ((x * 2654435761u) >> 29));
    }
    std::vector<unsigned char> out;
    EncodeImageBytes(image, out, 1);
    return std::string(out.begin(), out.end());
}

// A camera on 127.0.0.1 that answers "/" and streams parts of jpeg on the stream path as many as
// Release has let go.
class Server {
public:
    Server(std::string jpeg, int core) : jpeg_(std::move(jpeg)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 8);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, core] {
            PinThisThread(core);
            Accept();
        });
    }
    ~Server() {
        {
            std::lock_guard lock(releasedLock_);
            stop_ = true;
            releasedChanged_.notify_all();
        }
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int Port() const { return port_; }
    void Release(int parts) {
        std::lock_guard lock(releasedLock_);
        released_ += parts;
        releasedChanged_.notify_all();
    }

private:
    void Accept() {
        // Two connections at most: the front page's and the stream's (or one for both).
        for (int n = 0; n < 4 && !stop_; ++n) {
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0) return;
            Serve(c);
            ::close(c);
        }
    }
    bool Send(int c, const std::string& s) {
        size_t sent = 0;
        while (sent < s.size()) {
            const ssize_t n = ::send(c, s.data() + sent, s.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    void Serve(int c) {
        std::string pending;
        for (int requests = 0; requests < 4 && !stop_; ++requests) {
            size_t end;
            char buffer[4096];
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                pending.append(buffer, static_cast<size_t>(n));
            }
            const std::string head = pending.substr(0, end);
            pending.erase(0, end + 4);
            if (head.find(" /video.mjpg ") == std::string::npos) {
                if (!Send(c, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok"))
                    return;
                continue;
            }
            Send(c, "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
                    "Connection: close\r\n\r\n");
            const std::string part =
                "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg_.size()) +
                "\r\n\r\n" + jpeg_ + "\r\n";
            for (;;) {
                {
                    std::unique_lock lock(releasedLock_);
                    releasedChanged_.wait(lock, [this] { return stop_ || released_ > 0; });
                    if (stop_) return;
                    --released_;
                }
                if (!Send(c, part)) return;
            }
        }
    }

    std::string jpeg_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex releasedLock_;
    std::condition_variable releasedChanged_;
    int released_ = 0; // parts the stream may still send
    std::thread thread_;
};

struct Figures {
    double median = 0, worst = 0, load = 0, cameraCpuUs = 0, bareCpuUs = 0;
};
std::map<std::string, Figures> figures;

// Time and processor time of the frames after the first of a stretch, and their count.
struct Stretch {
    double seconds = 0, cpu = 0;
    int frames = 0;
    Stretch& operator+=(const Stretch& o) {
        seconds += o.seconds;
        cpu += o.cpu;
        frames += o.frames;
        return *this;
    }
    double Fps() const { return seconds > 0 ? frames / seconds : 0.0; }
};

class Bare {
public:
    explicit Bare(const std::string& jpeg) : jpeg_(jpeg), tj_(tjInitDecompress()) {
        int sub = 0, colour = 0;
        tjDecompressHeader3(tj_, Bytes(), jpeg_.size(), &w_, &h_, &sub, &colour);
        rgb_.resize(static_cast<size_t>(w_) * h_ * 3);
    }
    ~Bare() { tjDestroy(tj_); }
    Stretch Run(int frames) {
        Decode();
        const auto start = Clock::now();
        const double cpu = ThreadCpu();
        for (int i = 1; i < frames; ++i)
            Decode();
        Stretch s{std::chrono::duration<double>(Clock::now() - start).count(), ThreadCpu() - cpu, frames - 1};
        benchmark::DoNotOptimize(rgb_.data());
        return s;
    }

private:
    const unsigned char* Bytes() const { return reinterpret_cast<const unsigned char*>(jpeg_.data()); }
    void Decode() {
        tjDecompress2(tj_, Bytes(), jpeg_.size(), rgb_.data(), w_, 0, h_, TJPF_BGR, TJFLAG_BOTTOMUP);
    }
    const std::string& jpeg_;
    tjhandle tj_;
    int w_ = 0, h_ = 0;
    std::vector<unsigned char> rgb_;
};

// The camera on a stream from Server; Run lets a stretch of parts go and waits for them.
class Camera {
public:
    // The camera's worker starts on the calling thread's core; the server sends from serverCore.
    Camera(const std::string& jpeg, int serverCore) : server_(jpeg, serverCore), camera_(nullptr) {
        camera_.SetCallback(&Camera::OnImage, this);
        camera_.Connect(L"127.0.0.1", server_.Port(), L"", L"", L"/video.mjpg", L"");
        camera_.Start();
    }
    ~Camera() { camera_.Stop(); }
    Stretch Run(int frames) {
        {
            std::lock_guard lock(lock_);
            first_ = seen_;
            target_ = seen_ + frames;
        }
        server_.Release(frames);
        std::unique_lock lock(lock_);
        if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] { return seen_ >= target_; }))
            return {};
        return {std::chrono::duration<double>(lastTime_ - firstTime_).count(), lastCpu_ - firstCpu_,
                frames - 1};
    }

private:
    // On the camera's worker, after each decode: stamps the first and last part of a stretch.
    static int OnImage(void* user, const void*, int, double, const wchar_t*) {
        auto* self = static_cast<Camera*>(user);
        const auto now = Clock::now();
        std::lock_guard lock(self->lock_);
        const int k = self->seen_++;
        if (k == self->first_) {
            self->firstTime_ = now;
            self->firstCpu_ = ThreadCpu();
        }
        if (k + 1 == self->target_) {
            self->lastTime_ = now;
            self->lastCpu_ = ThreadCpu();
            self->changed_.notify_all();
        }
        return 0;
    }

    Server server_;
    CIPCamera camera_;
    std::mutex lock_;
    std::condition_variable changed_;
    int seen_ = 0, first_ = 0, target_ = 0;
    Clock::time_point firstTime_, lastTime_;
    double firstCpu_ = 0, lastCpu_ = 0;
};

void CameraAgainstBare(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    // About 50 ms a stretch; 600 and 200 frames a side in a round.
    const int stretch = width > 1000 ? 8 : 40;
    const int stretches = width > 1000 ? 25 : 15;
    const std::string jpeg = MakeJpeg(width, height);
    const Placement place = Placement::Choose();
    if (place.pinned) PinThisThread(place.work);
    Bare bare(jpeg);
    bare.Run(stretch * 4); // the decoder's tables and the buffers warm before the first round
    std::vector<double> ratios;
    Stretch cameraAll, bareAll;
    for (auto _ : state) {
        Camera camera(jpeg, place.helpers);
        camera.Run(stretch); // the connection made and the camera's buffers grown, untimed
        Stretch c, b;
        for (int i = 0; i < stretches; ++i) {
            if (i % 2 == 0) {
                b += bare.Run(stretch);
                c += camera.Run(stretch);
            } else {
                c += camera.Run(stretch);
                b += bare.Run(stretch);
            }
        }
        cameraAll += c;
        bareAll += b;
        ratios.push_back(b.Fps() > 0 ? c.Fps() / b.Fps() : 0.0);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["camera_fps"] = cameraAll.Fps();
    state.counters["bare_fps"] = bareAll.Fps();
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["worst_ratio"] = ratios.front();
    state.counters["frame_bytes"] = static_cast<double>(jpeg.size());
    figures[std::to_string(width) + "x" + std::to_string(height)] = {
        ratios[ratios.size() / 2], ratios.front(), LoadAverage(), cameraAll.cpu * 1e6 / cameraAll.frames,
        bareAll.cpu * 1e6 / bareAll.frames};
}

BENCHMARK(CameraAgainstBare)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [size, f] : figures)
        std::printf(
            "camera/bare at %s: %.2f median, %.2f worst of the rounds (load %.2f; processor time a frame: "
            "camera's worker %.0f us, bare %.0f us); target median at least 0.90: %s\n",
            size.c_str(), f.median, f.worst, f.load, f.cameraCpuUs, f.bareCpuUs,
            f.median >= 0.9 ? "MET" : "NOT MET");
    return 0;
}
