#include "registry_store.h"

#include "win/error.h"
#include "win/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zt::win::reg {

namespace {

// A file larger than this is not a settings store; refusing it bounds memory.
constexpr off_t kMaxFileBytes = 256 << 20;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the result (a deferred write error shows here).
    int Close() {
        int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

DWORD LastErrno() {
    return ErrorFromErrno(errno);
}

std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::array<char, 4096> buf;
    passwd pw, *found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::filesystem::path RegistryFolder() {
    if (const char* dir = std::getenv("ZT_REGISTRY_DIR"); dir && *dir) return dir;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::filesystem::path(config) / "zentrigo" / "registry";
    return HomeFolder() / ".config" / "zentrigo" / "registry";
}

// mkdir -p, private to the user for the folders it creates.
DWORD MakeFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return LastErrno();
    }
    return ERROR_SUCCESS;
}

DWORD WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = RetryEintr([&] { return ::write(fd, text.data() + done, text.size() - done); });
        if (n < 0) return LastErrno();
        done += static_cast<std::size_t>(n);
    }
    return ERROR_SUCCESS;
}

std::mutex g_storesMutex; // guards g_stores
std::array<std::shared_ptr<Store>, kRootCount> g_stores;

} // namespace

const wchar_t* RootName(Root root) {
    return root == Root::ClassesRoot ? L"HKEY_CLASSES_ROOT" : L"HKEY_CURRENT_USER";
}

bool Store::Stamp::operator==(const Stamp& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
}

namespace {
void FillStamp(const struct stat& st, bool exists, auto& stamp) {
    stamp = {};
    if (!exists) return;
    stamp.exists = true;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtime = st.st_mtim;
    stamp.ctime = st.st_ctim;
}

std::string Narrow(std::wstring_view s) {
    return std::string(s.begin(), s.end());
}
} // namespace

Store::Store(std::filesystem::path folder, Root root)
    : folder_(std::move(folder)), file_(folder_ / (Narrow(RootName(root)) + ".reg")),
      rootName_(RootName(root)) {
    tree_.name = rootName_;
}

DWORD Store::StampOf(Stamp& stamp) const {
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0) {
        if (errno != ENOENT) return LastErrno();
        FillStamp(st, false, stamp);
    } else {
        FillStamp(st, true, stamp);
    }
    return ERROR_SUCCESS;
}

// A missing file is an empty store. A file is replaced only by rename, so an open
// descriptor always sees one whole version; the stamp comes from that descriptor.
DWORD Store::LoadLocked(Key& tree, Stamp& stamp) {
    tree = Key{};
    tree.name = rootName_;
    Fd fd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno != ENOENT) return LastErrno();
        stamp = {};
        return ERROR_SUCCESS;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return LastErrno();
    FillStamp(st, true, stamp);

    ParseError error;
    std::string text;
    bool ok = false;
    if (st.st_size > kMaxFileBytes) {
        error.reason = "the file is too large for a settings store";
    } else {
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = RetryEintr([&] { return ::read(fd.get(), text.data() + done, text.size() - done); });
            if (n < 0) return LastErrno();
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        text.resize(done);
        ok = Parse(text, rootName_, tree, error);
    }
    if (ok) return ERROR_SUCCESS;

    tree = Key{};
    tree.name = rootName_;
    if (!hasReported_ || !(reported_ == stamp)) {
        std::string where = error.line ? ":" + std::to_string(error.line) : std::string();
        std::fprintf(stderr, "registry: %s%s: %s; the file is kept as it is and writes to it are refused\n",
                     file_.c_str(), where.c_str(), error.reason.c_str());
        reported_ = stamp;
        hasReported_ = true;
    }
    return ERROR_REGISTRY_CORRUPT;
}

// Temporary file in the same folder, fsync, rename over the file, fsync the folder: a
// crash leaves the old version or the new one. The fixed temporary name is safe because
// only the holder of the file lock writes it.
DWORD Store::SaveLocked(const Key& tree) {
    const std::filesystem::path temp = file_.string() + ".tmp";
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) return LastErrno();
    DWORD r = WriteAll(fd.get(), Serialize(tree));
    if (r == ERROR_SUCCESS && RetryEintr([&] { return ::fsync(fd.get()); }) != 0) r = LastErrno();
    if (r == ERROR_SUCCESS && fd.Close() != 0) r = LastErrno();
    if (r == ERROR_SUCCESS && ::rename(temp.c_str(), file_.c_str()) != 0) r = LastErrno();
    if (r != ERROR_SUCCESS) {
        ::unlink(temp.c_str());
        return r;
    }
    Fd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || RetryEintr([&] { return ::fsync(dir.get()); }) != 0) return LastErrno();
    return ERROR_SUCCESS;
}

DWORD Store::Read(const std::function<DWORD(const Key& root)>& read) {
    std::lock_guard lock(mutex_);
    Stamp now;
    if (DWORD r = StampOf(now); r != ERROR_SUCCESS) return r;
    if (!loaded_ || !(now == stamp_)) {
        Key tree;
        Stamp stamp;
        DWORD r = LoadLocked(tree, stamp);
        if (r != ERROR_SUCCESS) {
            loaded_ = r == ERROR_REGISTRY_CORRUPT;
            corrupt_ = loaded_;
            stamp_ = stamp;
            return r;
        }
        tree_ = std::move(tree);
        stamp_ = stamp;
        loaded_ = true;
        corrupt_ = false;
    }
    if (corrupt_) return ERROR_REGISTRY_CORRUPT;
    return read(tree_);
}

DWORD Store::Write(const std::function<DWORD(Key& root, bool& changed)>& change) {
    std::lock_guard lock(mutex_);
    if (DWORD r = MakeFolders(folder_); r != ERROR_SUCCESS) return r;
    const std::filesystem::path lockPath = file_.string() + ".lock";
    // Opened per write, never shared: flock belongs to the open file, and a forked child
    // that inherited a shared descriptor would hold the parent's lock.
    Fd lockFd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lockFd.get() < 0) return LastErrno();
    if (RetryEintr([&] { return ::flock(lockFd.get(), LOCK_EX); }) != 0) return LastErrno();

    // Always re-read under the lock: another process may have written since our last look,
    // and a stamp cannot rule that out when inodes are reused within one clock tick.
    Key tree;
    Stamp stamp;
    DWORD r = LoadLocked(tree, stamp);
    if (r != ERROR_SUCCESS) {
        loaded_ = corrupt_ = r == ERROR_REGISTRY_CORRUPT;
        stamp_ = stamp;
        return r;
    }
    bool changed = false;
    r = change(tree, changed);
    if (r == ERROR_SUCCESS && changed) {
        r = SaveLocked(tree);
        if (r == ERROR_SUCCESS) r = StampOf(stamp);
        if (r != ERROR_SUCCESS) {
            loaded_ = false; // the file decides what the next call sees
            return r;
        }
    }
    tree_ = std::move(tree);
    stamp_ = stamp;
    loaded_ = true;
    corrupt_ = false;
    return r;
}

std::shared_ptr<Store> StoreFor(Root root) {
    std::lock_guard lock(g_storesMutex);
    auto& store = g_stores[static_cast<int>(root)];
    if (!store) store = std::make_shared<Store>(RegistryFolder(), root);
    return store;
}

} // namespace zt::win::reg

namespace zt::win {
void ResetRegistryStores() {
    std::lock_guard lock(reg::g_storesMutex);
    for (auto& store : reg::g_stores)
        store.reset();
}
} // namespace zt::win
