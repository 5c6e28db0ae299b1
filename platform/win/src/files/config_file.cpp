/*
 * Reads configuration files whole but within a size limit, and collects the problems found with
 * them. A read yields a status and, on failure, a reason worded to follow the file's name.
 * Reported problems are cut to length, told once, traced to stderr and kept until they are taken.
 * Fixed limits bound the memory and the trace, and one mutex guards the problem lists and
 * counters.
 */
#include "win/config_file.h"

#include "win/error.h"
#include "win/path.h"
#include "win/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace zt::win {

namespace {

// What a file other than a regular one is, for the reason.
const wchar_t* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return L"is a folder, not a file";
    if (S_ISFIFO(mode)) return L"is a FIFO (named pipe), not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return L"is a device, not a file";
    if (S_ISSOCK(mode)) return L"is a socket, not a file";
    return L"is not a regular file";
}

// Whole mebibytes are shown as such, anything else exactly: 2097152 gives "2 MiB", 1572864 gives
// "1572864 bytes".
std::wstring Amount(std::uint64_t bytes) {
    wchar_t text[64];
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        std::swprintf(text, 64, L"%llu MiB", static_cast<unsigned long long>(bytes / (1024 * 1024)));
    else
        std::swprintf(text, 64, L"%llu bytes", static_cast<unsigned long long>(bytes));
    return text;
}

std::wstring WideErrnoText(int error) {
    const std::string text = ErrnoText(error);
    return std::wstring(text.begin(), text.end());
}

// ENOTDIR counts as missing as well: a parent in the path is not a folder, so the file cannot
// exist.
ConfigRead OpenFailed(int error, std::wstring& reason) {
    if (error == ENOENT || error == ENOTDIR) {
        reason = L"does not exist";
        return ConfigRead::Missing;
    }
    reason = L"cannot be opened (" + WideErrnoText(error) + L")";
    return ConfigRead::Unreadable;
}

ConfigRead TooLarge(std::uint64_t maxBytes, std::wstring& reason) {
    reason = L"is larger than " + Amount(maxBytes) + L" and is not read";
    return ConfigRead::TooLarge;
}

// Problems kept for the next TakeConfigProblems and the ones already told, by file and reason.
std::mutex g_problemLock; // guards every g_ problem member below
std::vector<ConfigProblem> g_problems;
// Outlives TakeConfigProblems, so a problem already handed over is not told again until
// ResetConfigProblems.
std::unordered_set<std::wstring> g_seen;
// Problems counted but not kept since the last take.
std::size_t g_untold = 0;
std::size_t g_traced = 0;

// Past these a run's problems are counted only: a hostile file cannot flood memory or the log.
constexpr std::size_t kKeptProblems = 64;
constexpr std::size_t kSeenProblems = 4096;
constexpr std::size_t kTracedProblems = 64;
constexpr std::size_t kTextChars = 512;

std::wstring Cut(const std::wstring& text) {
    return text.size() <= kTextChars ? text : text.substr(0, kTextChars) + L"...";
}

} // namespace

// On any result but Ok, text stays empty and reason says why; text is filled only after the whole
// file has been read.
ConfigRead ReadConfigFile(LPCWSTR path, std::string& text, std::wstring& reason, std::uint64_t maxBytes) {
    text.clear();
    reason.clear();
    const std::string native = NativePath(path);
    if (native.empty()) return OpenFailed(ENOENT, reason);
    // Asked before the file is opened: opening a device may already do something.
    struct stat info {};
    if (::stat(native.c_str(), &info) != 0) return OpenFailed(errno, reason);
    if (!S_ISREG(info.st_mode)) {
        reason = KindOf(info.st_mode);
        return ConfigRead::NotRegular;
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return TooLarge(maxBytes, reason);
    // Non-blocking, so that a FIFO put in the file's place since cannot hold the opening.
    int fd = -1;
    do {
        fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return OpenFailed(errno, reason);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Asked again of the descriptor, because the path may have come to name something else since
    // the first check. From here on the answer concerns the very file being read.
    if (::fstat(fd, &info) != 0) return OpenFailed(errno, reason);
    if (!S_ISREG(info.st_mode)) {
        reason = KindOf(info.st_mode);
        return ConfigRead::NotRegular;
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return TooLarge(maxBytes, reason);
    // The bound holds also for a file that grows while it is read.
    std::string content;
    // One byte more than the size, so the end of an unchanged file is seen without growing the
    // buffer: 100 bytes are read into 101, and the next read returns 0.
    content.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t have = 0;
    for (;;) {
        // A full buffer means more may follow. It grows to maxBytes + 1 at most, and filling that
        // last byte proves the file too large. With maxBytes 1000 and a buffer of 1, the next size
        // is min(1001, 4098) = 1001.
        if (have == content.size()) {
            if (have > maxBytes) return TooLarge(maxBytes, reason);
            content.resize(static_cast<std::size_t>(std::min<std::uint64_t>(maxBytes + 1, have * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, content.data() + have, content.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = L"cannot be read (" + WideErrnoText(errno) + L")";
            return ConfigRead::Unreadable;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    if (have > maxBytes) return TooLarge(maxBytes, reason);
    content.resize(have);
    text = std::move(content);
    return ConfigRead::Ok;
}

void ReportConfigProblem(const std::wstring& file, const std::wstring& reason) {
    // Cut before the comparison, so reasons that differ only past the first 512 characters count
    // as one problem.
    ConfigProblem problem{Cut(file), Cut(reason)};
    std::size_t traced = 0;
    {
        std::lock_guard hold(g_problemLock);
        // Once the set is full nothing is added or looked up, so from then on repeats are counted
        // too.
        if (g_seen.size() < kSeenProblems && !g_seen.insert(problem.file + L'\n' + problem.reason).second)
            return;
        if (g_problems.size() >= kKeptProblems || g_seen.size() >= kSeenProblems)
            ++g_untold;
        else
            g_problems.push_back(problem);
        // Takes this problem's number under the lock: 0 to 63 are traced, 64 prints the closing
        // notice, later ones print nothing.
        traced = g_traced++;
    }
    // Traced outside the lock: stderr may block.
    if (traced < kTracedProblems)
        std::fprintf(stderr, "configuration file %s: %s\n", WideToUtf8(problem.file).c_str(),
                     WideToUtf8(problem.reason).c_str());
    else if (traced == kTracedProblems)
        std::fprintf(stderr, "configuration files: further problems are counted, not traced\n");
}

// Hands over the kept problems and starts a new count of untold ones, also when untold is null.
// What was seen and traced is remembered.
std::vector<ConfigProblem> TakeConfigProblems(std::size_t* untold) {
    std::lock_guard hold(g_problemLock);
    std::vector<ConfigProblem> taken;
    taken.swap(g_problems);
    if (untold != nullptr) *untold = g_untold;
    g_untold = 0;
    return taken;
}

void ResetConfigProblems() {
    std::lock_guard hold(g_problemLock);
    g_problems.clear();
    g_seen.clear();
    g_untold = 0;
    g_traced = 0;
}

} // namespace zt::win
