// One root key's file: cached in memory, re-read when it changes on disk, written
// atomically and durably under a lock that other processes honour too.
// Thread-safe; Read and Write block on the store's lock, and Write on the file lock.
#pragma once

#include "registry_tree.h"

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

class Store {
public:
    Store(std::filesystem::path folder, Root root);

    // Runs read on the current content. Fails without calling it when the file cannot be
    // read or parsed.
    DWORD Read(const std::function<DWORD(const Key& root)>& read);
    // Under the file lock: re-reads the file, runs change on it and, when it succeeded and
    // set changed, writes the result before returning. A file that cannot be read or
    // parsed is left as it is and the write fails.
    DWORD Write(const std::function<DWORD(Key& root, bool& changed)>& change);

private:
    // What identifies one version of the file on disk.
    struct Stamp {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{};
        timespec ctime{};
        bool operator==(const Stamp& o) const;
    };

    DWORD StampOf(Stamp& stamp) const;
    DWORD LoadLocked(Key& tree, Stamp& stamp);
    DWORD SaveLocked(const Key& tree);

    const std::filesystem::path folder_;
    const std::filesystem::path file_;
    const std::wstring rootName_;

    std::mutex mutex_; // guards tree_, stamp_, loaded_, corrupt_, reported_; held across file I/O
    Key tree_;
    Stamp stamp_; // the file version tree_ holds, when loaded_
    bool loaded_ = false;
    bool corrupt_ = false; // stamp_ is a version that failed to parse
    Stamp reported_;       // the corrupt version last reported on stderr
    bool hasReported_ = false;
};

// The store of a root in the current registry folder.
std::shared_ptr<Store> StoreFor(Root root);

} // namespace zt::win::reg
