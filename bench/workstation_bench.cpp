// The whole workstation, measured: runs ZentrigoEx with its default configuration and two live
// cores of the engine, each on a synthetic camera at 640x480 and 30 frames a second, headless,
// for a while; then closes it as a user does and reports frames delivered against frames
// produced, CPU time per second of run, resident memory after warm-up and at the end, and the
// process's handles (open files) and threads at both times.
//
//   workstation_bench [seconds] [--warm-up=<seconds>] [--program=<path>] [--display] [--keep]
//
// seconds: the run's length (60; an hour, 3600, is the soak run). --warm-up: the time after the
// start that counts as start-up (30, at most half the run): the engine's history of captured
// images (16 a core, one every 50 frames) fills in about that time. --program: the ZentrigoEx to
// run (the one built beside this tool). --display: show the windows on $DISPLAY instead of
// running headless. --keep: leave the run's folder (registry, engine files, counters) in place.
//
// The program runs in a folder of its own (registry, engine files), so that the user's settings
// neither change the run nor are changed by it. Exit code: 0 when every target is met, 1 when one
// is missed, 2 when the run itself failed.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCores = 2;
constexpr const char* kCameraFormat = "640x480@30";
// Resident memory counts as flat while the end is within this share of the warm-up's (or within
// kFlatMegabytes, for small processes), and within it of the middle of the measured time too.
constexpr double kFlatShare = 0.05;
constexpr double kFlatMegabytes = 4;

struct Options {
    double seconds = 60;
    std::optional<double> warmUp;
    std::string program = ZT_ZENTRIGOEX;
    bool display = false;
    bool keep = false;
};

// One look at the process through /proc.
struct Sample {
    double at = 0;    // seconds since the start
    double cpu = 0;   // user and system seconds so far
    double rssMb = 0; // resident memory
    int threads = 0;  // tasks
    int handles = 0;  // open file descriptors
    bool valid = false;
};

void Usage() {
    std::fprintf(
        stderr,
        "usage: workstation_bench [seconds] [--warm-up=<seconds>] [--program=<path>] [--display] [--keep]\n");
}

std::optional<Options> ParseArguments(int argc, char** argv) {
    Options options;
    auto number = [](const std::string& text, double& out) {
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != 0 || errno != 0 || !(value > 0) || value > 7 * 24 * 3600) return false;
        out = value;
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        double value = 0;
        if (arg.rfind("--warm-up=", 0) == 0 && number(arg.substr(10), value)) {
            options.warmUp = value;
        } else if (arg.rfind("--program=", 0) == 0 && arg.size() > 10) {
            options.program = arg.substr(10);
        } else if (arg == "--display") {
            options.display = true;
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg[0] != '-' && number(arg, value)) {
            options.seconds = value;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int CountEntries(const fs::path& folder) {
    std::error_code error;
    int count = 0;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        ++count;
    return error ? -1 : count;
}

Sample Look(pid_t pid, double at) {
    Sample sample;
    sample.at = at;
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    // stat: the fields after the command's closing parenthesis; utime and stime are the 12th and
    // 13th of them (the 14th and 15th of the line).
    const std::string stat = ReadFile(proc / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return sample;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> values;
    for (std::string field; fields >> field;)
        values.push_back(field);
    if (values.size() < 13) return sample;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    sample.cpu = (std::strtod(values[11].c_str(), nullptr) + std::strtod(values[12].c_str(), nullptr)) / tick;
    std::istringstream status(ReadFile(proc / "status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) sample.rssMb = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        if (line.rfind("Threads:", 0) == 0) sample.threads = std::atoi(line.c_str() + 8);
    }
    sample.handles = CountEntries(proc / "fd");
    sample.valid = sample.handles >= 0 && sample.threads > 0;
    return sample;
}

// The counters the program's parts leave at its close (ZT_STATS_FILE).
struct Counters {
    std::map<std::string, long long> produced; // by camera name, over its capture pins
    struct Core {
        std::string camera, size;
        long long received = 0, analysed = 0, paused = 0, dropped = 0;
    };
    std::map<int, Core> cores;
};

Counters ReadCounters(const fs::path& file) {
    Counters counters;
    std::istringstream text(ReadFile(file));
    for (std::string line; std::getline(text, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "camera") {
            int index = 0;
            std::string name, pin, word;
            long long count = 0;
            if (words >> index >> name >> pin >> word >> count && pin == "capture" && word == "produced")
                counters.produced[name] += count;
        } else if (kind == "core") {
            int id = 0;
            Counters::Core core;
            std::string w1, w2, w3, w4;
            if (words >> id >> core.camera >> core.size >> w1 >> core.received >> w2 >> core.analysed >> w3 >>
                    core.paused >> w4 >> core.dropped &&
                w1 == "received" && w2 == "analysed" && w3 == "paused" && w4 == "dropped")
                counters.cores[id] = core;
        }
    }
    return counters;
}

// The registry the program starts from: the default configuration, with two cores, as a
// workstation starts day to day: not its first start, whose factory defaults pause the cores.
bool WriteRegistry(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    std::ofstream out(folder / "HKEY_CURRENT_USER.reg");
    out << "Windows Registry Editor Version 5.00\n\n"
        << "[HKEY_CURRENT_USER\\Software\\Quelm\\ZentrigoEx\\Settings]\n"
        << "\"cores\"=dword:" << std::string(7, '0') << kCores << "\n\n"
        << "[HKEY_CURRENT_USER\\Software\\Quelm\\ZentrigoEx\\Start]\n"
        << "\"nStart\"=dword:00000002\n";
    return static_cast<bool>(out);
}

std::vector<std::string> ChildEnvironment(const Options& options, const fs::path& folder) {
    // Switches that would change what is measured are not passed on.
    const char* dropped[] = {
        "ZT_HEADLESS=",        "ZT_ENGINE_LIVE=",     "ZT_ENGINE_CAMERA=", "ZT_SYNTHETIC_DEVICES=",
        "ZT_NO_REAL_DEVICES=", "ZT_REGISTRY_DIR=",    "ZT_ENGINE_DIR=",    "ZT_STATS_FILE=",
        "ZT_SNAPSHOT_PNG=",    "ZT_SNAPSHOT_MS=",     "ZT_TEST_RECORD=",   "ZT_TEST_CLOSE=",
        "ZT_TEST_CRASH=",      "ZT_TEST_CRASH_ONCE=", "ZT_TEST_CORES="};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (std::none_of(std::begin(dropped), std::end(dropped),
                         [&](const char* name) { return entry.rfind(name, 0) == 0; }))
            env.push_back(entry);
    }
    if (!options.display) env.push_back("ZT_HEADLESS=1");
    env.push_back("ZT_ENGINE_LIVE=1");
    env.push_back(std::string("ZT_ENGINE_CAMERA=") + kCameraFormat);
    env.push_back("ZT_SYNTHETIC_DEVICES=camera:Bench Camera A;camera:Bench Camera B");
    env.push_back("ZT_NO_REAL_DEVICES=1");
    env.push_back("ZT_REGISTRY_DIR=" + (folder / "registry").string());
    env.push_back("ZT_ENGINE_DIR=" + (folder / "engine").string());
    env.push_back("ZT_STATS_FILE=" + (folder / "counters.txt").string());
    return env;
}

pid_t Start(const Options& options, const std::vector<std::string>& env, const fs::path& folder) {
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // No crash restart: a fault must end the run, not start a program the bench does not watch.
    std::string program = options.program, norestart = "/norestart";
    char* argv[] = {program.data(), norestart.data(), nullptr};
    const std::string log = (folder / "program.log").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A group of its own: Ctrl+C at the terminal reaches the bench, which closes the program.
        ::setpgid(0, 0);
        if (FILE* out = std::freopen(log.c_str(), "w", stdout)) (void)out;
        ::dup2(STDOUT_FILENO, STDERR_FILENO);
        ::execve(program.c_str(), argv, envp.data());
        std::_Exit(127);
    }
    return pid;
}

// Waits up to `limit` for the child; its wait status when it ended.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0) return std::nullopt;
        if (Clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The machine's load average over the last minute: frames come late when other work leaves the
// program's threads no processor.
double LoadAverage() {
    return std::strtod(ReadFile("/proc/loadavg").c_str(), nullptr);
}

void PrintSample(const char* label, const Sample& s) {
    std::printf("%-10s t=%7.1f s  cpu %8.2f s  resident %7.1f MB  threads %3d  handles %4d\n", label, s.at,
                s.cpu, s.rssMb, s.threads, s.handles);
    std::fflush(stdout);
}

const char* Verdict(bool met) {
    return met ? "met" : "NOT MET";
}

} // namespace

int main(int argc, char** argv) {
    const auto parsed = ParseArguments(argc, argv);
    if (!parsed) {
        Usage();
        return 2;
    }
    const Options options = *parsed;
    const double warmUp = std::min(options.warmUp.value_or(30.0), options.seconds / 2);
    if (!fs::exists(options.program)) {
        std::fprintf(stderr, "workstation_bench: %s does not exist (build ZentrigoEx first)\n",
                     options.program.c_str());
        return 2;
    }
    if (options.display && std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "workstation_bench: --display needs DISPLAY\n");
        return 2;
    }

    std::string pattern = (fs::temp_directory_path() / "workstation_bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("workstation_bench: mkdtemp");
        return 2;
    }
    const fs::path folder = pattern;
    if (!WriteRegistry(folder / "registry")) {
        std::fprintf(stderr, "workstation_bench: cannot write the registry in %s\n", folder.c_str());
        return 2;
    }

    std::printf("workstation_bench: %s, %d cores on synthetic cameras at %s, %s, %.0f s (warm-up %.0f s)\n",
                options.program.c_str(), kCores, kCameraFormat,
                options.display ? "on the display" : "headless", options.seconds, warmUp);
    std::printf("run folder: %s\n", folder.c_str());
    std::fflush(stdout);

    // Ctrl+C ends the run early, but still through the program's normal close.
    static volatile std::sig_atomic_t interrupted = 0;
    std::signal(SIGINT, [](int) { interrupted = 1; });

    const double loadAtStart = LoadAverage();
    const auto started = Clock::now();
    const pid_t pid = Start(options, ChildEnvironment(options, folder), folder);
    if (pid < 0) {
        std::perror("workstation_bench: fork");
        return 2;
    }
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };

    Sample warm, middle, last, peak;
    const double half = warmUp + (options.seconds - warmUp) / 2;
    const double every = options.seconds > 600 ? 60 : 10; // progress lines
    double nextLine = every;
    bool exitedEarly = false;
    int earlyStatus = 0;
    while (elapsed() < options.seconds && !interrupted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exitedEarly = true;
            earlyStatus = status;
            break;
        }
        const Sample now = Look(pid, elapsed());
        if (!now.valid) continue;
        last = now;
        if (!warm.valid && now.at >= warmUp) {
            warm = now;
            PrintSample("warm-up", warm);
        }
        if (warm.valid && now.rssMb > peak.rssMb) peak = now;
        if (!middle.valid && now.at >= half) middle = now;
        if (now.at >= nextLine) {
            nextLine += every;
            PrintSample("running", now);
        }
    }
    if (exitedEarly) {
        std::fprintf(stderr,
                     "workstation_bench: the program ended by itself after %.1f s (status %d); see %s\n",
                     elapsed(), earlyStatus, (folder / "program.log").c_str());
        return 2;
    }
    last = Look(pid, elapsed());
    PrintSample("end", last);
    const double loadAtEnd = LoadAverage();

    // Close as a user would (the program takes SIGTERM as closing its main window).
    const auto closing = Clock::now();
    ::kill(pid, SIGTERM);
    const auto status = WaitFor(pid, std::chrono::seconds(60));
    const double closeSeconds = std::chrono::duration<double>(Clock::now() - closing).count();
    if (!status) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        std::fprintf(stderr, "workstation_bench: the program did not close within 60 s; killed\n");
        return 2;
    }
    const bool closedCleanly = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    std::printf("closed in %.1f s, %s\n", closeSeconds,
                closedCleanly        ? "exit code 0"
                : WIFEXITED(*status) ? ("exit code " + std::to_string(WEXITSTATUS(*status))).c_str()
                                     : ("signal " + std::to_string(WTERMSIG(*status))).c_str());

    if (!warm.valid || !last.valid) {
        std::fprintf(stderr, "workstation_bench: the run was too short to measure\n");
        return 2;
    }

    // Frames.
    const Counters counters = ReadCounters(folder / "counters.txt");
    bool noneDropped = static_cast<int>(counters.cores.size()) == kCores;
    const double runSeconds = last.at;
    for (const auto& [id, core] : counters.cores) {
        const auto it = counters.produced.find(core.camera);
        const long long produced = it != counters.produced.end() ? it->second : 0;
        std::printf("frames    core %d on %s at %s: produced %lld (%.1f a second), delivered %lld, not "
                    "delivered %lld "
                    "(%lld replaced before the engine took them, %lld while paused)\n",
                    id, core.camera.c_str(), core.size.c_str(), produced, produced / runSeconds,
                    core.analysed, produced - core.analysed, core.dropped, core.paused);
        noneDropped = noneDropped && produced > 0 && produced == core.analysed && core.dropped == 0;
    }
    if (static_cast<int>(counters.cores.size()) != kCores)
        std::printf("frames    %zu of %d cores reported their camera's frames (see %s)\n",
                    counters.cores.size(), kCores, (folder / "program.log").c_str());

    std::printf("machine   %ld processors, load average %.1f at the start and %.1f at the end\n",
                ::sysconf(_SC_NPROCESSORS_ONLN), loadAtStart, loadAtEnd);

    // CPU: over the measured part, and what the warm-up took.
    const double measured = last.at - warm.at;
    const double cpuPerSecond = measured > 0 ? (last.cpu - warm.cpu) / measured : 0;
    std::printf("cpu       %.3f s of CPU per second of run after warm-up (%.2f s in the warm-up)\n",
                cpuPerSecond, warm.cpu);

    // Memory and handles.
    const double growth = last.rssMb - warm.rssMb;
    const double lateGrowth = middle.valid ? last.rssMb - middle.rssMb : 0;
    const double bound = std::max(kFlatMegabytes, warm.rssMb * kFlatShare);
    const bool flat = growth <= bound && lateGrowth <= bound;
    std::printf(
        "memory    resident %.1f MB after warm-up, %.1f MB at the end (%+.1f MB, %+.1f%%; %+.1f MB in the "
        "second half), peak %.1f MB\n",
        warm.rssMb, last.rssMb, growth, 100 * growth / warm.rssMb, lateGrowth,
        std::max(peak.rssMb, last.rssMb));
    std::printf("handles   %d after warm-up, %d at the end; threads %d and %d\n", warm.handles, last.handles,
                warm.threads, last.threads);
    const bool noGrowth = last.handles <= warm.handles && last.threads <= warm.threads;

    std::printf(
        "targets   none dropped: %s; under one core: %s; memory flat: %s; no handle or thread growth: %s; "
        "closed normally: %s\n",
        Verdict(noneDropped), Verdict(cpuPerSecond < 1.0), Verdict(flat), Verdict(noGrowth),
        Verdict(closedCleanly));

    if (!options.keep) {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    return noneDropped && cpuPerSecond < 1.0 && flat && noGrowth && closedCleanly ? 0 : 1;
}
