// Messages per second through ZtNetCtrl against a bare POSIX loop making the same socket calls
// (a fresh socket per message: socket/sendto/close for UDP, socket/connect/send/close for TCP),
// each with a receiver on 127.0.0.1 doing the library's work with each message (see BareReceiver).
// Prints library/bare ratios with the load and a verdict per case at the end (target: 0.90). The
// repetitions of all cases run interleaved at random; the verdict takes each side's best
// repetition (the one least disturbed by other work on the machine), the median is printed beside.
#include "netctrl/zt_netctrl.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <ctime>
#include <vector>
#include "machine_load.h"

namespace {

constexpr int kTcpMessages = 2000; // fixed: every TCP message takes an ephemeral port
// Repetitions run interleaved at random, so a change in the machine's load hits both sides alike.
constexpr int kRepetitions = 9;

// CPU time of the whole process (sender, receivers and every other thread), in seconds.
double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Counts the process's CPU time per message over the timed loop: the work each side does for a
// message, which another program's load on the machine hardly changes.
class CpuPerMessage {
public:
    explicit CpuPerMessage(benchmark::State& state) : state_(state), start_(ProcessCpu()) {}
    ~CpuPerMessage() {
        if (state_.iterations() > 0)
            state_.counters["cpu_us"] =
                (ProcessCpu() - start_) * 1e6 / static_cast<double>(state_.iterations());
    }

private:
    benchmark::State& state_;
    double start_;
};

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

std::vector<unsigned char> Jpeg640x480() {
    std::vector<unsigned char> rgb(640 * 480 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>((i * 13) ^ (i >> 9));
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), 640, 0, 480, TJPF_RGB, &out, &size, TJSAMP_420, 85, 0);
    std::vector<unsigned char> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

// A message as the library builds it: 64-byte header and one 80-byte record.
std::vector<unsigned char> BareVarMessage() {
    std::vector<unsigned char> m(144);
    m[0] = 1;
    m[4] = 80;
    std::memcpy(&m[64], "SPEED", 5);
    return m;
}

// Receivers of the bare loops, doing the work the library's receivers do for these messages:
// UDP: each datagram read and kept (the library stores the values it carries). TCP: each accepted
// connection handed to a worker thread through a queue, the worker reading the 64-byte header and
// then the payload its length names into a fresh buffer, keeping it (the library stores the
// image), and closing the connection.
class BareReceiver {
public:
    explicit BareReceiver(bool tcp) : tcp_(tcp) {
        port_ = FreePort();
        fd_ = ::socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = Loopback(port_);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (tcp) {
            ::listen(fd_, SOMAXCONN);
            worker_ = std::thread([this] { Work(); });
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~BareReceiver() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        {
            std::lock_guard lock(queueLock_);
            queueChanged_.notify_all();
        }
        if (worker_.joinable()) worker_.join();
        for (int c : queue_)
            ::close(c);
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    void Keep(std::vector<char> message) {
        auto kept = std::make_shared<const std::vector<char>>(std::move(message));
        std::lock_guard lock(keptLock_);
        kept_ = std::move(kept);
    }
    void Run() {
        std::vector<char> buffer(1 << 16);
        while (!stop_) {
            if (!tcp_) {
                const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
                if (n < 0 && stop_) return;
                if (n > 0) Keep(std::vector<char>(buffer.begin(), buffer.begin() + n));
                continue;
            }
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::lock_guard lock(queueLock_);
            queue_.push_back(c);
            queueChanged_.notify_one();
        }
    }
    static bool ReadAll(int c, char* p, size_t n) {
        while (n > 0) {
            const ssize_t r = ::recv(c, p, std::min<size_t>(n, 1 << 16), 0);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    void Work() {
        for (;;) {
            int c;
            {
                std::unique_lock lock(queueLock_);
                queueChanged_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                c = queue_.front();
                queue_.pop_front();
            }
            char header[64];
            if (ReadAll(c, header, sizeof header)) {
                uint32_t length = 0;
                std::memcpy(&length, header + 4, sizeof length);
                std::vector<char> payload(length);
                if (length <= (10u << 20) && ReadAll(c, payload.data(), length)) Keep(std::move(payload));
            }
            ::close(c);
        }
    }
    bool tcp_;
    int port_ = 0;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_, worker_;
    std::mutex queueLock_;
    std::condition_variable queueChanged_;
    std::deque<int> queue_;
    std::mutex keptLock_;
    std::shared_ptr<const std::vector<char>> kept_;
};

// The sender builds each message afresh, as the library does (and as BareTcp does).
void BareUdp(benchmark::State& state) {
    BareReceiver receiver(false);
    const auto message = BareVarMessage();
    const sockaddr_in to = Loopback(receiver.port());
    CpuPerMessage cpu(state);
    for (auto _ : state) {
        std::vector<unsigned char> built(message.size());
        std::memcpy(built.data(), message.data(), message.size());
        int s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        ::sendto(s, built.data(), built.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
        ::close(s);
    }
    state.SetItemsProcessed(state.iterations());
}

// The sender builds each message afresh (header, then the payload copied behind it), as the
// library does.
void BareTcp(benchmark::State& state, const std::vector<unsigned char>& message) {
    BareReceiver receiver(true);
    const sockaddr_in to = Loopback(receiver.port());
    CpuPerMessage cpu(state);
    for (auto _ : state) {
        std::vector<unsigned char> built(message.size());
        std::memcpy(built.data(), message.data(), message.size());
        int s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
            size_t sent = 0;
            while (sent < built.size()) {
                const ssize_t n = ::send(s, built.data() + sent, built.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
        }
        ::close(s);
    }
    state.SetItemsProcessed(state.iterations());
}

// A controller and a terminal of the library on 127.0.0.1.
struct Pair {
    int termTcp = FreePort(), ctrlTcp = FreePort(), ctrlUdp = FreePort();
    void* controller = zt_netctrl_Connect(nullptr, "127.0.0.1", termTcp, ctrlTcp, ctrlUdp);
    void* terminal = zt_netctrl_TermConnect(nullptr, "127.0.0.1", termTcp, ctrlTcp, ctrlUdp);
    Pair() {
        zt_netctrl_AddTag(controller, 1, "SPEED");
        zt_netctrl_AddTag(terminal, 1, "SPEED");
        // Until both listeners answer.
        while (zt_netctrl_Test(controller) != 1 || zt_netctrl_Test(terminal) != 1)
            std::this_thread::yield();
    }
    ~Pair() {
        zt_netctrl_Disconnect(terminal, nullptr);
        zt_netctrl_Disconnect(controller, nullptr);
    }
};

void LibraryUdpVars(benchmark::State& state) {
    Pair pair;
    const int id = 1;
    tagZT_VAR value{};
    CpuPerMessage cpu(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(zt_netctrl_PutVar(pair.terminal, nullptr, &id, &value, 1));
    state.SetItemsProcessed(state.iterations());
}

void LibraryTcpVars(benchmark::State& state) {
    Pair pair;
    const int id = 1;
    tagZT_VAR value{};
    CpuPerMessage cpu(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(zt_netctrl_PutVar(pair.controller, nullptr, &id, &value, 1));
    state.SetItemsProcessed(state.iterations());
}

void LibraryImage(benchmark::State& state, const std::vector<unsigned char>& jpeg) {
    Pair pair;
    char extra[8] = "bench";
    CpuPerMessage cpu(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(zt_netctrl_PutImage(pair.terminal, const_cast<unsigned char*>(jpeg.data()),
                                                     static_cast<int>(jpeg.size()), extra, 8));
    state.SetItemsProcessed(state.iterations());
}

// Collects messages per second of every repetition, shows the aggregates, then prints each
// library/bare ratio of the best repetitions (and of the medians).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate)
                shown.push_back(r);
            else {
                rates_[r.run_name.function_name].push_back(r.counters.at("items_per_second"));
                cpu_[r.run_name.function_name].push_back(r.counters.at("cpu_us"));
            }
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const char* pairs[][3] = {{"variables over UDP", "LibraryUdpVars", "BareUdp"},
                                  {"variables over TCP", "LibraryTcpVars", "BareTcpVars"},
                                  {"640x480 JPEG over TCP", "LibraryImage", "BareTcpImage"}};
        const double load = LoadAverage();
        std::printf("\nlibrary / bare loop, messages per second of the best of %d interleaved repetitions "
                    "(load %.2f):\n",
                    kRepetitions, load);
        for (auto& p : pairs) {
            const double lib = Best(p[1]), bare = Best(p[2]);
            if (lib > 0 && bare > 0)
                std::printf("  %-22s %10.0f / %10.0f = %.2f (medians %.2f), target at least 0.90: %s\n", p[0],
                            lib, bare, lib / bare, Median(rates_, p[1]) / Median(rates_, p[2]),
                            lib / bare >= 0.9 ? "MET" : "NOT MET");
        }
        std::printf("process CPU per message, median (library / bare):\n");
        for (auto& p : pairs)
            std::printf("  %-22s %7.1f us / %7.1f us\n", p[0], Median(cpu_, p[1]), Median(cpu_, p[2]));
    }

private:
    using Samples = std::map<std::string, std::vector<double>>;
    double Best(const std::string& name) const {
        auto it = rates_.find(name);
        return it == rates_.end() || it->second.empty()
                   ? 0
                   : *std::max_element(it->second.begin(), it->second.end());
    }
    static double Median(const Samples& samples, const std::string& name) {
        auto it = samples.find(name);
        if (it == samples.end() || it->second.empty()) return 0;
        std::vector<double> v = it->second;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    }
    Samples rates_, cpu_;
};

} // namespace

int main(int argc, char** argv) {
    static const auto jpeg = Jpeg640x480();
    static const auto var = BareVarMessage();
    std::vector<unsigned char> image(64 + jpeg.size());
    std::memcpy(image.data() + 64, jpeg.data(), jpeg.size());
    const uint32_t length = static_cast<uint32_t>(jpeg.size());
    std::memcpy(image.data() + 4, &length, sizeof length); // the header's length, as the library's
    static const auto imageMessage = image;
    benchmark::RegisterBenchmark("BareUdp", BareUdp)->MinTime(0.5)->Repetitions(kRepetitions)->UseRealTime();
    benchmark::RegisterBenchmark("LibraryUdpVars", LibraryUdpVars)
        ->MinTime(0.5)
        ->Repetitions(kRepetitions)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BareTcpVars", [](benchmark::State& s) { BareTcp(s, var); })
        ->Iterations(kTcpMessages)
        ->Repetitions(kRepetitions)
        ->UseRealTime();
    benchmark::RegisterBenchmark("LibraryTcpVars", LibraryTcpVars)
        ->Iterations(kTcpMessages)
        ->Repetitions(kRepetitions)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BareTcpImage", [](benchmark::State& s) { BareTcp(s, imageMessage); })
        ->Iterations(kTcpMessages / 4)
        ->Repetitions(kRepetitions)
        ->UseRealTime();
    benchmark::RegisterBenchmark("LibraryImage", [](benchmark::State& s) { LibraryImage(s, jpeg); })
        ->Iterations(kTcpMessages / 4)
        ->Repetitions(kRepetitions)
        ->UseRealTime();
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("(JPEG of %zu bytes)\n", jpeg.size());
    return 0;
}
