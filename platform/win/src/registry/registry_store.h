// One root key's file: cached in memory, re-read when it changes on disk, written
// atomically and durably under a lock that other processes honour too.
// Thread-safe; Read and Write block on the store's lock, and Write on the file lock.
#pragma once

#include "registry_tree.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace zt::win::reg {

enum class Root { ClassesRoot, CurrentUser };
constexpr int kRootCount = 2;
const wchar_t* RootName(Root root);

// An owned file descriptor.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            Reset();
            fd_ = o.Release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset();
    // Closes now and reports the result, where a deferred write error shows.
    int Close();

private:
    int fd_;
};

class Store {
public:
    Store(std::filesystem::path folder, Root root);

    // Runs read on the current content; of a damaged file, on the keys that could be read.
    // Fails without calling it when the file cannot be read.
    DWORD Read(const std::function<DWORD(const Key& root)>& read);
    // Under the file lock: re-reads the file when it changed on disk, runs change on it and,
    // when it succeeded and set changed, writes the result before returning; a change that
    // changes nothing writes nothing. change must leave the tree as it was when it fails.
    // A file that cannot be read or is damaged is left as it is and the write fails
    // (ERROR_REGISTRY_CORRUPT).
    DWORD Write(const std::function<DWORD(Key& root, bool& changed)>& change);

private:
    // Identifies one version of the file. Versions only ever replace each other by rename,
    // and the store keeps the version it holds open, so that version's inode number cannot
    // come back for a newer one: an equal Version is the same content.
    struct Version {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{};
        timespec ctime{};
        bool operator==(const Version& o) const;
    };
    static Version VersionOf(const struct stat* st);

    DWORD CurrentVersion(Version& version) const; // a failure leaves errno set
    // Reads and parses the file; pin receives a descriptor on the version read. A failure
    // other than ERROR_REGISTRY_CORRUPT leaves errno set.
    DWORD LoadLocked(Key& tree, Version& version, UniqueFd& pin);
    int SaveLocked(const Key& tree); // 0 or the errno
    void KeepLocked(Key tree, Version version, UniqueFd pin, bool corrupt);
    // Reads the file again only when it changed since the last look (another process may have
    // written), so a large file is parsed once per change, not once per call. A damaged file is
    // kept as far as it was parsed. A failure leaves errno set.
    DWORD RefreshLocked();
    // isFile: a regular file that is damaged, rather than something else at the file's name.
    void ReportLocked(const Version& version, const ParseError& error, bool isFile);
    void ReportSaveLocked(int err);

    const std::filesystem::path folder_;
    const std::filesystem::path file_;
    const std::wstring rootName_;

    // Guards every member below; held across the file I/O of one call.
    std::mutex mutex_;
    Key tree_;
    bool loaded_ = false;  // tree_ and version_ hold a version of the file
    bool corrupt_ = false; // version_ is damaged; tree_ holds what could be read of it
    Version version_;
    UniqueFd pinned_; // open on version_
    bool reported_ = false;
    Version reportedVersion_;  // the corrupt version last reported on stderr
    bool saveFailing_ = false; // the last save failed and was reported
};

// The store of a root in the current registry folder.
std::shared_ptr<Store> StoreFor(Root root);

} // namespace zt::win::reg
