#include "registry_store.h"

#include "win/error.h"
#include "win/registry.h"
#include "win/text.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace zt::win::reg {

namespace {

// A file larger than this is not a settings store; refusing it bounds memory.
constexpr off_t kMaxFileBytes = 256 << 20;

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

// mkdir -p, private to the user for the folders it creates; a new folder's entry is made
// durable in its parent like the file's entry is in the folder. 0 or the errno.
int MakeFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        const std::filesystem::path parent = partial.empty() ? "." : partial;
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0) {
            int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                RetryEintr([&] { return ::fsync(dir); });
                ::close(dir);
            }
        } else if (errno != EEXIST) {
            return errno;
        }
    }
    return 0;
}

// 0 or the errno.
int WriteAll(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = RetryEintr([&] { return ::write(fd, text.data() + done, text.size() - done); });
        if (n < 0) return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes the text form as it is given, piece by piece: small pieces gathered, a large one (a
// kept line of a large value) written from where it stands rather than copied.
class PieceWriter {
public:
    explicit PieceWriter(int fd) : fd_(fd) { gathered_.reserve(kGather); }
    void Put(std::string_view piece) {
        if (err_ != 0) return;
        if (gathered_.size() + piece.size() > kGather) Flush();
        if (piece.size() >= kGather)
            err_ = WriteAll(fd_, piece);
        else
            gathered_ += piece;
    }
    // 0 or the errno of the first write that failed.
    int Finish() {
        Flush();
        return err_;
    }

private:
    static constexpr std::size_t kGather = 64 << 10;
    void Flush() {
        if (err_ == 0) err_ = WriteAll(fd_, gathered_);
        gathered_.clear();
    }
    const int fd_;
    std::string gathered_;
    int err_ = 0;
};

DWORD ReadAll(int fd, std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = RetryEintr([&] { return ::read(fd, text.data() + done, text.size() - done); });
        if (n < 0) return LastErrno();
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return ERROR_SUCCESS;
}

std::string Narrow(std::wstring_view ascii) {
    return std::string(ascii.begin(), ascii.end());
}

std::mutex g_storesMutex; // guards g_stores
std::array<std::shared_ptr<Store>, kRootCount> g_stores;

std::mutex g_noticesMutex; // guards g_notices; a leaf lock, taken under a store's lock
std::vector<std::wstring> g_notices;

void QueueNotice(std::wstring text) {
    std::lock_guard lock(g_noticesMutex);
    g_notices.push_back(std::move(text));
}

// Why a save failed, in words: the system's own text where no plainer one fits.
std::string ErrorText(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
        return "the file or its folder may not be written";
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EFBIG:
        return "the file would be larger than the system allows";
    default: {
        std::string text = zt::win::ErrnoText(err);
        if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
            text[0] = static_cast<char>(text[0] - 'A' + 'a');
        return text;
    }
    }
}

} // namespace

const wchar_t* RootName(Root root) {
    return root == Root::ClassesRoot ? L"HKEY_CLASSES_ROOT" : L"HKEY_CURRENT_USER";
}

void UniqueFd::Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int UniqueFd::Close() {
    return ::close(Release());
}

bool Store::Version::operator==(const Version& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
}

Store::Version Store::VersionOf(const struct stat* st) {
    Version v;
    if (!st) return v;
    v.exists = true;
    v.dev = st->st_dev;
    v.ino = st->st_ino;
    v.size = st->st_size;
    v.mtime = st->st_mtim;
    v.ctime = st->st_ctim;
    return v;
}

Store::Store(std::filesystem::path folder, Root root)
    : folder_(std::move(folder)), file_(folder_ / (Narrow(RootName(root)) + ".reg")),
      rootName_(RootName(root)) {
    tree_.name = rootName_;
}

DWORD Store::CurrentVersion(Version& version) const {
    struct stat st {};
    if (::stat(file_.c_str(), &st) == 0) {
        version = VersionOf(&st);
    } else {
        if (errno != ENOENT) return LastErrno();
        version = VersionOf(nullptr);
    }
    return ERROR_SUCCESS;
}

// A missing file is an empty store. The version comes from the descriptor read, so it
// always names the content parsed. Only a regular file is opened, and without waiting: a FIFO
// or a device at the name would block the open or the read for good.
DWORD Store::LoadLocked(Key& tree, Version& version, UniqueFd& pin) {
    tree = Key{};
    tree.name = rootName_;
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0) {
        if (errno != ENOENT) return LastErrno();
        version = VersionOf(nullptr);
        return ERROR_SUCCESS;
    }
    if (S_ISREG(st.st_mode)) {
        pin = UniqueFd(::open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (pin.get() < 0) {
            if (errno != ENOENT) return LastErrno();
            version = VersionOf(nullptr); // removed since the look
            return ERROR_SUCCESS;
        }
        if (::fstat(pin.get(), &st) != 0) return LastErrno();
    }
    version = VersionOf(&st);

    ParseError error;
    if (!S_ISREG(st.st_mode)) {
        // Replaced by something else between the look and the open, it is refused all the same.
        pin.Reset();
        error.reason = S_ISDIR(st.st_mode) ? "it is a folder, not a file" : "it is not a regular file";
    } else if (st.st_size > kMaxFileBytes) {
        error.reason = "the file is too large for a settings store";
    } else {
        std::string text(static_cast<std::size_t>(st.st_size), '\0');
        if (DWORD r = ReadAll(pin.get(), text); r != ERROR_SUCCESS) return r;
        // A damaged file still gives every key it could read. The text is shared with the
        // values that keep their lines of it.
        if (Parse(std::make_shared<const std::string>(std::move(text)), rootName_, tree, error))
            return ERROR_SUCCESS;
    }
    ReportLocked(version, error, S_ISREG(st.st_mode));
    return ERROR_REGISTRY_CORRUPT;
}

void Store::ReportLocked(const Version& version, const ParseError& error, bool isFile) {
    if (reported_ && reportedVersion_ == version) return;
    std::string where;
    if (error.line) where.append(":").append(std::to_string(error.line));
    std::fprintf(stderr, "registry: %s%s: %s; %s and writes to it are refused\n", file_.c_str(),
                 where.c_str(), error.reason.c_str(),
                 isFile ? "the file is kept as it is" : "it is left as it is");
    reported_ = true;
    reportedVersion_ = version;
    if (!isFile) {
        QueueNotice(L"The settings file " + file_.wstring() + L" cannot be used: " +
                    Utf8ToWide(error.reason) +
                    L".\n\nThe default settings are used, and changed settings are not saved until it is "
                    L"removed.");
        return;
    }
    const std::wstring line = error.line ? L" (line " + std::to_wstring(error.line) + L")" : L"";
    QueueNotice(L"The settings file " + file_.wstring() + L" is damaged" + line + L": " +
                Utf8ToWide(error.reason) +
                L".\n\nThe settings that could be read are used. The file is kept as it is, and changed "
                L"settings are not saved until it is repaired or removed.");
}

void Store::ReportSaveLocked(int err) {
    if (saveFailing_) return;
    saveFailing_ = true;
    const std::string reason = ErrorText(err);
    std::fprintf(stderr, "registry: %s: the settings could not be saved: %s\n", file_.c_str(),
                 reason.c_str());
    QueueNotice(L"The settings could not be saved to " + file_.wstring() + L": " + Utf8ToWide(reason) + L".");
}

// A new file of a name of its own in the same folder, fsync, rename over the file, fsync the
// folder: a crash leaves the old version or the new one. The temporary file is created
// exclusively, so nothing already under its name (a file, or a link planted to have its
// target overwritten) is ever opened. 0 or the errno.
int Store::SaveLocked(const Key& tree) {
    std::string temp = file_.string() + ".tmp.XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return errno;
    PieceWriter writer(fd.get());
    Serialize(tree, [&writer](std::string_view piece) { writer.Put(piece); });
    int r = writer.Finish();
    if (r == 0 && RetryEintr([&] { return ::fsync(fd.get()); }) != 0) r = errno;
    if (r == 0 && fd.Close() != 0) r = errno;
    if (r == 0 && ::rename(temp.c_str(), file_.c_str()) != 0) r = errno;
    if (r != 0) {
        ::unlink(temp.c_str());
        return r;
    }
    UniqueFd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || RetryEintr([&] { return ::fsync(dir.get()); }) != 0) return errno;
    return 0;
}

void Store::KeepLocked(Key tree, Version version, UniqueFd pin, bool corrupt) {
    tree_ = std::move(tree);
    version_ = version;
    pinned_ = std::move(pin);
    loaded_ = true;
    corrupt_ = corrupt;
}

DWORD Store::Read(const std::function<DWORD(const Key& root)>& read) {
    std::lock_guard lock(mutex_);
    if (DWORD r = RefreshLocked(); r != ERROR_SUCCESS) return r;
    // A damaged file is read as far as it could be parsed.
    return read(tree_);
}

DWORD Store::RefreshLocked() {
    Version now;
    if (DWORD r = CurrentVersion(now); r != ERROR_SUCCESS) {
        loaded_ = false;
        return r;
    }
    if (loaded_ && now == version_) return ERROR_SUCCESS;
    Key tree;
    Version version;
    UniqueFd pin;
    const DWORD r = LoadLocked(tree, version, pin);
    if (r != ERROR_SUCCESS && r != ERROR_REGISTRY_CORRUPT) {
        loaded_ = false;
        return r;
    }
    KeepLocked(std::move(tree), version, std::move(pin), r == ERROR_REGISTRY_CORRUPT);
    return ERROR_SUCCESS;
}

DWORD Store::Write(const std::function<DWORD(Key& root, bool& changed)>& change) {
    std::lock_guard lock(mutex_);
    auto unsaved = [this](int err) {
        ReportSaveLocked(err);
        return ErrorFromErrno(err);
    };
    if (int e = MakeFolders(folder_); e != 0) return unsaved(e);
    const std::filesystem::path lockPath = file_.string() + ".lock";
    // Opened per write, never shared: flock belongs to the open file, and a forked child
    // that inherited a shared descriptor would hold the parent's lock. A link planted under the
    // lock's name is refused rather than followed: it could make us create a file elsewhere.
    UniqueFd lockFd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lockFd.get() < 0) return unsaved(errno);
    if (RetryEintr([&] { return ::flock(lockFd.get(), LOCK_EX); }) != 0) return unsaved(errno);

    // A file that cannot be read cannot be changed either: that is said like a failed save.
    if (RefreshLocked() != ERROR_SUCCESS) return unsaved(errno);
    if (corrupt_) return ERROR_REGISTRY_CORRUPT;
    // The change works on the kept tree itself; it leaves the tree as it was when it fails.
    bool changed = false;
    const DWORD r = change(tree_, changed);
    if (!changed) return r; // nothing to write
    if (r != ERROR_SUCCESS) {
        loaded_ = false; // the file decides what the next call sees
        return r;
    }
    if (int e = SaveLocked(tree_); e != 0) {
        loaded_ = false;
        return unsaved(e);
    }
    saveFailing_ = false;
    // Pin the version just written; nobody else can have replaced it under our lock.
    UniqueFd pin(::open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (pin.get() < 0 || ::fstat(pin.get(), &st) != 0) {
        loaded_ = false;
        return ERROR_SUCCESS; // written and durable; the next call re-reads it
    }
    version_ = VersionOf(&st);
    pinned_ = std::move(pin);
    return ERROR_SUCCESS;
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
    {
        std::lock_guard lock(reg::g_storesMutex);
        for (auto& store : reg::g_stores)
            store.reset();
    }
    std::lock_guard lock(reg::g_noticesMutex);
    reg::g_notices.clear();
}

std::vector<std::wstring> TakeRegistryNotices() {
    std::lock_guard lock(reg::g_noticesMutex);
    return std::exchange(reg::g_notices, {});
}
} // namespace zt::win
