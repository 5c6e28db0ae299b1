// FindFirstFile / FindNextFile: the folder is read and matched once, then handed out in order.
#include "win/file.h"

#include "file_internal.h"
#include "win/error.h"

#include <algorithm>
#include <cwctype>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace {

// One search's snapshot, taken when the search starts: entries is complete and sorted before the
// handle exists, and next is the index of the entry to hand out next. Files created or deleted
// later do not change a running search.
struct Listing {
    std::vector<WIN32_FIND_DATAW> entries;
    std::size_t next = 0;
};

// Listings have a table of their own: FindClose ends them, CloseHandle does not.
class ListingTable {
public:
    HANDLE Add(std::shared_ptr<Listing> listing) {
        std::lock_guard lock(mutex_);
        // A range that no allocation and no kernel handle occupies; values are never reused.
        next_ += 4;
        // The value is a key for the map and is not an address to dereference. The first one
        // handed out is 0x7A44000000000004.
        auto handle = reinterpret_cast<HANDLE>(0x7A44'0000'0000'0000ull + next_);
        listings_.emplace(handle, std::move(listing));
        return handle;
    }
    // The caller gets its own reference, so a FindClose on another thread can drop the table's
    // entry while this caller goes on reading the listing.
    std::shared_ptr<Listing> Find(HANDLE handle) {
        std::lock_guard lock(mutex_);
        auto it = listings_.find(handle);
        return it == listings_.end() ? nullptr : it->second;
    }
    // Gives false for a handle that is not in the table, which includes one closed before;
    // FindClose turns that into ERROR_INVALID_HANDLE.
    bool Remove(HANDLE handle) {
        std::shared_ptr<Listing> gone; // dropped after the lock
        std::lock_guard lock(mutex_);
        auto it = listings_.find(handle);
        if (it == listings_.end()) return false;
        gone = std::move(it->second);
        listings_.erase(it);
        return true;
    }

private:
    std::mutex mutex_; // guards listings_ and next_
    std::unordered_map<HANDLE, std::shared_ptr<Listing>> listings_;
    ULONGLONG next_ = 0;
};

// The table is built on the first call, and the language makes that construction safe when several
// threads arrive together.
ListingTable& Listings() {
    static ListingTable table;
    return table;
}

bool Match(std::wstring_view pattern, std::wstring_view name) {
    // Iterative wildcard match with one back-tracking point for the last '*'.
    std::size_t p = 0, n = 0, star = std::wstring_view::npos, mark = 0;
    // Example: "*.txt" against "a.txt.txt". The star first takes "a", ".txt" matches up to index
    // 5, and the pattern is used up with text left over. The search falls back to the star, which
    // grows until it covers "a.txt", and the second ".txt" ends the match.
    while (n < name.size()) {
        // The star has to be tested before the plain comparison: a Linux name may itself contain
        // '*', and comparing first would use the wildcard up as an ordinary character.
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == L'?' || std::towlower(pattern[p]) == std::towlower(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::wstring_view::npos) {
            // Lets the last star take one more character and retries the rest of the pattern from
            // there. Because mark grows on each retry, the loop must end.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "ab*" accepts "ab"; other leftover pattern text means the
    // name was too short.
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

// With "*.*" and "Makefile" the first match fails for want of a dot; the pattern is then cut to
// "*", which matches.
bool MatchName(std::wstring_view pattern, std::wstring_view name) {
    if (Match(pattern, name)) return true;
    // "name.*" also matches a name without an extension, as the designed platform does.
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == L".*" &&
           name.find(L'.') == std::wstring_view::npos && Match(pattern.substr(0, pattern.size() - 2), name);
}

bool FillEntry(const std::string& folder, const std::wstring& name, const char* nativeName,
               WIN32_FIND_DATAW& data) {
    // Keeping the name below MAX_PATH leaves a zero from the reset below behind the copied
    // characters, and that zero is the terminator of cFileName.
    if (name.size() >= MAX_PATH) return false;
    std::string full = folder + "/" + nativeName;
    struct stat st {};
    // stat follows links, so a link to a folder is listed as a folder. For a link whose target is
    // gone lstat describes the link itself, and an entry that vanished since it was read fails
    // both and is left out.
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) return false;
    data = WIN32_FIND_DATAW{};
    data.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    // Dot files count as hidden, but "." and ".." do not: the length test excludes the first and
    // the comparison the second.
    if (name.size() > 1 && name[0] == L'.' && name != L"..") data.dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
    if (!S_ISDIR(st.st_mode)) {
        auto size = static_cast<ULONGLONG>(st.st_size);
        // A size of 5 GiB, 0x140000000, is split into low 0x40000000 and high 1.
        data.nFileSizeLow = static_cast<DWORD>(size);
        data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    }
    data.ftCreationTime = zt::win::FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    data.ftLastAccessTime = zt::win::FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    data.ftLastWriteTime = zt::win::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    name.copy(data.cFileName, name.size());
    return true;
}

} // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string native = zt::win::NativePath(pattern);
    auto slash = native.find_last_of('/');
    // "a\b\*.txt" gives folder "a/b" and pattern "*.txt", "*.txt" alone searches ".", and "\x*"
    // searches "/". Wildcards work in the last part alone; in the folder part they are taken
    // literally by opendir.
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    std::wstring namePattern =
        zt::win::Utf8ToWide(slash == std::string::npos ? native : native.substr(slash + 1));
    // A path that ends in a separator names no entry to look for.
    if (namePattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : zt::win::ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto listing = std::make_shared<Listing>();
    while (dirent* entry = readdir(dir)) {
        std::wstring name = zt::win::Utf8ToWide(entry->d_name);
        WIN32_FIND_DATAW found;
        // The name is tested first so that entries that do not match cost no stat call. An entry
        // that cannot be described is skipped and does not fail the search.
        if (MatchName(namePattern, name) && FillEntry(folder, name, entry->d_name, found))
            listing->entries.push_back(found);
    }
    closedir(dir);
    if (listing->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // readdir promises no order. wcscmp compares character codes, so "B" comes before "a" even
    // though matching ignores case.
    std::sort(listing->entries.begin(), listing->entries.end(),
              [](const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
                  return std::wcscmp(a.cFileName, b.cFileName) < 0;
              });
    *data = listing->entries[listing->next++];
    SetLastError(ERROR_SUCCESS);
    // The first entry has been handed out by now and next is 1, so the first FindNextFileW call
    // continues with the second entry.
    return Listings().Add(std::move(listing));
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
    auto listing = Listings().Find(find);
    if (!listing) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // One listing is walked by one thread at a time, as on the designed platform.
    if (listing->next >= listing->entries.size()) {
        // Reaching the end does not release the listing; the handle stays in the table until
        // FindClose.
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = listing->entries[listing->next++];
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    if (!Listings().Remove(find)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
