// Messages per second through ZtNetCtrl against a bare POSIX loop making the same socket calls
// (a fresh socket per message: socket/sendto/close for UDP, socket/connect/send/close for TCP) and
// doing the bookkeeping the library must do for each message (see BareSenderBook), each with a
// receiver on 127.0.0.1 doing the library's work with each message (see BareReceiver).
// Prints library/bare ratios with the load and a verdict per case at the end (target: 0.90).
// Each case runs nine rounds; a round alternates short stretches of the two sides (10-50 ms, the
// order alternating too), so a change in the machine's speed, which other programs move by a
// third within a second, falls on both sides alike, and gives the round's ratio of the two rates.
// The verdict takes the median round; the worst and best rounds and each side's processor time a
// message are printed beside. Both sides send from the same core (the first the process may use)
// and receive on another (the second: the library's threads and the bare receivers are started
// there), since the cores of a machine are not equally fast.
#include "netctrl/zt_netctrl.h"

#include <testing/free_port.h>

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
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <ctime>
#include <vector>
#include "machine_load.h"
#include "thread_placement.h"

namespace {

using zt::testing::FreePort;

// TCP variables a side sends in a round (images half of it): every TCP message takes an
// ephemeral port for a minute, about 28000 of them to one receiver, and nine rounds stay below.
constexpr int kTcpMessages = 2000;
constexpr int kRounds = 9;

// CPU time of the whole process (sender, receivers and every other thread), in seconds.
double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Milliseconds of the monotonic clock, as a tick.
uint32_t TickMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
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
// image), and closing the connection. Both note the time of each read, as the library does.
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
                if (n <= 0) continue;
                lastReceive_.store(TickMs(), std::memory_order_relaxed);
                Keep(std::vector<char>(buffer.begin(), buffer.begin() + n));
                continue;
            }
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::lock_guard lock(queueLock_);
            queue_.push_back(c);
            queueChanged_.notify_one();
        }
    }
    bool ReadAll(int c, char* p, size_t n) {
        while (n > 0) {
            const ssize_t r = ::recv(c, p, std::min<size_t>(n, 1 << 16), 0);
            if (r <= 0) return false;
            lastReceive_.store(TickMs(), std::memory_order_relaxed);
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
    std::atomic<uint32_t> lastReceive_{0}; // the library keeps the time of its last receive too
};

// The bookkeeping a sender of the library must do for each message besides building it and the
// socket calls, in its plainest form: the sender's local time in the header (formatted once a
// second), the variable's tag looked up under a lock, the peers chosen under another, each socket
// kept in a list of open sockets while it is in use (so that closing the sender can wake it), and
// the time of the last send.
class BareSenderBook {
public:
    explicit BareSenderBook(const sockaddr_in& peer) { peers_.emplace(peer.sin_addr.s_addr, 0); }
    // The message's header time and, for variables, its record's tag; the peer to send to.
    sockaddr_in Prepare(unsigned char* message, bool variable, sockaddr_in to) {
        thread_local time_t stampSecond = -1;
        thread_local char stamp[20] = {};
        const time_t now = std::time(nullptr);
        if (now != stampSecond) {
            tm local{};
            localtime_r(&now, &local);
            std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
            stampSecond = now;
        }
        std::memcpy(message + 8, stamp, 14);
        if (variable) {
            std::lock_guard lock(tagLock_);
            const std::string& tag = tags_.find(1)->second;
            std::memcpy(message + 64, tag.data(), tag.size());
        }
        std::lock_guard lock(peerLock_);
        to.sin_addr.s_addr = peers_.begin()->first;
        return to;
    }
    void Opened(int s) {
        std::lock_guard lock(socketLock_);
        sockets_.push_back(s);
    }
    void Closing(int s) {
        {
            std::lock_guard lock(socketLock_);
            sockets_.erase(std::find(sockets_.begin(), sockets_.end(), s));
        }
        ::close(s);
    }
    void Sent() { lastSend_.store(TickMs(), std::memory_order_relaxed); }

private:
    std::mutex tagLock_;
    std::map<int, std::string> tags_{{1, "SPEED"}};
    std::mutex peerLock_;
    std::map<uint32_t, int> peers_;
    std::mutex socketLock_;
    std::vector<int> sockets_;
    std::atomic<uint32_t> lastSend_{0};
};

// One bare UDP message: built afresh, as the library does (and as BareTcpSend does).
void BareUdpSend(BareSenderBook& book, const sockaddr_in& to, const std::vector<unsigned char>& message) {
    std::vector<unsigned char> built(message.size());
    std::memcpy(built.data(), message.data(), message.size());
    const sockaddr_in peer = book.Prepare(built.data(), true, to);
    int s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    book.Opened(s);
    if (::sendto(s, built.data(), built.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer),
                 sizeof peer) > 0)
        book.Sent();
    book.Closing(s);
}

// One bare TCP message: built afresh (header, then the payload copied behind it), as the library does.
void BareTcpSend(BareSenderBook& book, const sockaddr_in& to, const std::vector<unsigned char>& message,
                 bool variable) {
    std::vector<unsigned char> built(message.size());
    std::memcpy(built.data(), message.data(), message.size());
    const sockaddr_in peer = book.Prepare(built.data(), variable, to);
    int s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    book.Opened(s);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        size_t sent = 0;
        while (sent < built.size()) {
            const ssize_t n = ::send(s, built.data() + sent, built.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            book.Sent();
            sent += static_cast<size_t>(n);
        }
    }
    book.Closing(s);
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

// The library's pair and the bare receiver, their threads started on the helpers' core; the
// calling thread sends from the work core.
struct Sides {
    explicit Sides(bool tcp = false) : receiver(tcp) {}
    Placement place = Placement::Choose();
    bool onHelpers = !place.pinned || PinThisThread(place.helpers);
    Pair pair;
    BareReceiver receiver;
    bool onWork = !place.pinned || PinThisThread(place.work);
};

// Wall and process time of one side's stretches, and their messages.
struct Side {
    double seconds = 0, cpu = 0;
    long messages = 0;
    double Rate() const { return seconds > 0 ? messages / seconds : 0.0; }
};

template <class Send> void Stretch(Side& side, int messages, Send&& send) {
    const double cpu = ProcessCpu();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < messages; ++i)
        send();
    side.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    side.cpu += ProcessCpu() - cpu;
    side.messages += messages;
}

struct Figures {
    std::vector<double> ratios; // one a round, sorted
    double libraryRate = 0, bareRate = 0, libraryCpuUs = 0, bareCpuUs = 0;
};
std::map<std::string, Figures> figures;

// Rounds of `stretches` alternating stretches of `messages` each; one round an iteration.
template <class Library, class Bare>
void Rounds(benchmark::State& state, const char* name, int stretches, int messages, Library&& library,
            Bare&& bare) {
    Side warm;
    Stretch(warm, messages, library); // connections, receivers and buffers warm, untimed
    Stretch(warm, messages, bare);
    Side libraryAll, bareAll;
    std::vector<double> ratios;
    for (auto _ : state) {
        Side l, b;
        for (int i = 0; i < stretches; ++i) {
            if (i % 2 == 0) {
                Stretch(b, messages, bare);
                Stretch(l, messages, library);
            } else {
                Stretch(l, messages, library);
                Stretch(b, messages, bare);
            }
        }
        ratios.push_back(b.Rate() > 0 ? l.Rate() / b.Rate() : 0.0);
        for (auto [all, one] : {std::pair{&libraryAll, &l}, std::pair{&bareAll, &b}}) {
            all->seconds += one->seconds;
            all->cpu += one->cpu;
            all->messages += one->messages;
        }
    }
    std::sort(ratios.begin(), ratios.end());
    Figures& f = figures[name];
    f.ratios = ratios;
    f.libraryRate = libraryAll.Rate();
    f.bareRate = bareAll.Rate();
    f.libraryCpuUs = libraryAll.cpu * 1e6 / static_cast<double>(libraryAll.messages);
    f.bareCpuUs = bareAll.cpu * 1e6 / static_cast<double>(bareAll.messages);
    state.counters["library_per_s"] = f.libraryRate;
    state.counters["bare_per_s"] = f.bareRate;
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["worst_ratio"] = ratios.front();
}

void UdpVars(benchmark::State& state) {
    const Sides sides;
    const auto message = BareVarMessage();
    const sockaddr_in to = Loopback(sides.receiver.port());
    BareSenderBook book(to);
    const int id = 1;
    tagZT_VAR value{};
    Rounds(
        state, "variables over UDP", 10, 2500,
        [&] { benchmark::DoNotOptimize(zt_netctrl_PutVar(sides.pair.terminal, nullptr, &id, &value, 1)); },
        [&] { BareUdpSend(book, to, message); });
}

void TcpVars(benchmark::State& state) {
    const Sides sides(true);
    const auto message = BareVarMessage();
    const sockaddr_in to = Loopback(sides.receiver.port());
    BareSenderBook book(to);
    const int id = 1;
    tagZT_VAR value{};
    Rounds(
        state, "variables over TCP", 10, kTcpMessages / 10,
        [&] { benchmark::DoNotOptimize(zt_netctrl_PutVar(sides.pair.controller, nullptr, &id, &value, 1)); },
        [&] { BareTcpSend(book, to, message, true); });
}

void Image(benchmark::State& state, const std::vector<unsigned char>& jpeg,
           const std::vector<unsigned char>& message) {
    const Sides sides(true);
    const sockaddr_in to = Loopback(sides.receiver.port());
    BareSenderBook book(to);
    char extra[8] = "bench";
    Rounds(
        state, "640x480 JPEG over TCP", 10, kTcpMessages / 20,
        [&] {
            benchmark::DoNotOptimize(zt_netctrl_PutImage(sides.pair.terminal,
                                                         const_cast<unsigned char*>(jpeg.data()),
                                                         static_cast<int>(jpeg.size()), extra, 8));
        },
        [&] { BareTcpSend(book, to, message, false); });
}

} // namespace

int main(int argc, char** argv) {
    static const auto jpeg = Jpeg640x480();
    std::vector<unsigned char> image(64 + jpeg.size());
    std::copy(jpeg.begin(), jpeg.end(), image.begin() + 64);
    const uint32_t length = static_cast<uint32_t>(jpeg.size());
    std::memcpy(image.data() + 4, &length, sizeof length); // the header's length, as the library's
    static const auto imageMessage = image;
    benchmark::RegisterBenchmark("UdpVars", UdpVars)->Iterations(kRounds)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TcpVars", TcpVars)->Iterations(kRounds)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Image", [](benchmark::State& s) { Image(s, jpeg, imageMessage); })
        ->Iterations(kRounds)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf(
        "\nlibrary / bare loop, messages per second over %d rounds of alternating stretches (load %.2f):\n",
        kRounds, LoadAverage());
    for (const char* name : {"variables over UDP", "variables over TCP", "640x480 JPEG over TCP"}) {
        auto it = figures.find(name);
        if (it == figures.end()) continue;
        const Figures& f = it->second;
        const double median = f.ratios[f.ratios.size() / 2];
        std::printf("  %-22s %8.0f / %8.0f; rounds: median %.2f, worst %.2f, best %.2f; processor time a "
                    "message %.1f us / %.1f us; target median at least 0.90: %s\n",
                    name, f.libraryRate, f.bareRate, median, f.ratios.front(), f.ratios.back(),
                    f.libraryCpuUs, f.bareCpuUs, median >= 0.9 ? "MET" : "NOT MET");
    }
    std::printf("(JPEG of %zu bytes)\n", jpeg.size());
    return 0;
}
