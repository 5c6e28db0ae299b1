// Frames per second that the HTTP camera reads and decodes from a Motion-JPEG stream served on
// 127.0.0.1, at 640x480 and 1920x1080, against a bare libjpeg-turbo loop decoding the same frames
// in the same run, in five interleaved rounds. Prints the median and the worst round's camera/bare
// ratio per size with the load, and a verdict (target: the worst round at least 0.9).
#include "IPCamera.h"
#include "ImageHelpers.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include "machine_load.h"

namespace {

using Clock = std::chrono::steady_clock;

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

// A camera on 127.0.0.1 that answers "/" and streams `frames` parts of jpeg on the stream path.
class Server {
public:
    Server(std::string jpeg, int frames) : jpeg_(std::move(jpeg)), frames_(frames) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 8);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Accept(); });
    }
    ~Server() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int Port() const { return port_; }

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
            for (int i = 0; i < frames_ && !stop_; ++i)
                if (!Send(c, part)) return;
            return;
        }
    }

    std::string jpeg_;
    int frames_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Figures {
    double median = 0, worst = 0, load = 0;
};
std::map<std::string, Figures> figures;

double BareFps(const std::string& jpeg, int frames) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, colour = 0;
    tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &w, &h, &sub,
                        &colour);
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i)
        tjDecompress2(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), rgb.data(), w, 0,
                      h, TJPF_BGR, TJFLAG_BOTTOMUP);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    tjDestroy(tj);
    benchmark::DoNotOptimize(rgb.data());
    return frames / seconds;
}

double CameraFps(const std::string& jpeg, int frames) {
    Server server(jpeg, frames);
    CIPCamera camera(nullptr);
    std::atomic<int> seen{0};
    std::atomic<Clock::time_point> first{}, last{};
    struct Counter {
        std::atomic<int>* seen;
        std::atomic<Clock::time_point>* first;
        std::atomic<Clock::time_point>* last;
    } counter{&seen, &first, &last};
    camera.SetCallback(
        [](void* user, const void*, int, double, const wchar_t*) {
            auto* c = static_cast<Counter*>(user);
            if (c->seen->fetch_add(1) == 0) c->first->store(Clock::now());
            c->last->store(Clock::now());
            return 0;
        },
        &counter);
    camera.Connect(L"127.0.0.1", server.Port(), L"", L"", L"/video.mjpg", L"");
    camera.Start();
    const auto bound = Clock::now() + std::chrono::seconds(60);
    while (seen.load() < frames && Clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    camera.Stop();
    // The first part is the clock's origin: frames - 1 decodes between the two stamps.
    const double seconds = std::chrono::duration<double>(last.load() - first.load()).count();
    return seconds > 0 ? (seen.load() - 1) / seconds : 0.0;
}

void CameraAgainstBare(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const int frames = width > 1000 ? 200 : 600;
    const std::string jpeg = MakeJpeg(width, height);
    BareFps(jpeg, frames / 4); // the decoder's tables and the buffers warm before the first round
    std::vector<double> ratios;
    double camera = 0, bare = 0;
    for (auto _ : state) {
        // Interleaved, the order alternating, so a change in the machine's load hits both alike.
        double c, b;
        if (ratios.size() % 2 == 0) {
            b = BareFps(jpeg, frames);
            c = CameraFps(jpeg, frames);
        } else {
            c = CameraFps(jpeg, frames);
            b = BareFps(jpeg, frames);
        }
        camera += c;
        bare += b;
        ratios.push_back(c / b);
    }
    std::sort(ratios.begin(), ratios.end());
    const double rounds = static_cast<double>(ratios.size());
    state.counters["camera_fps"] = camera / rounds;
    state.counters["bare_fps"] = bare / rounds;
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["worst_ratio"] = ratios.front();
    figures[std::to_string(width) + "x" + std::to_string(height)] = {ratios[ratios.size() / 2],
                                                                     ratios.front(), LoadAverage()};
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
            "camera/bare at %s: %.2f median, %.2f worst of the rounds (load %.2f); target worst at least "
            "0.90: %s\n",
            size.c_str(), f.median, f.worst, f.load, f.worst >= 0.9 ? "MET" : "NOT MET");
    return 0;
}
