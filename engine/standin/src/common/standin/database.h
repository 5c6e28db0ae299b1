// The user database and the measurement sessions of one core, kept as folders and files below
// the core's own folder:
//   users/<id>/          one folder per user item
//   sessions/<name>/     one folder per session, holding the files written during it
// Names that become file names (item ids, session names, file names) must be plain names:
// letters, digits, '_', '-', '.', not starting with '.'; anything else is refused.
#pragma once

#include "standin/api.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zt::standin {

ZT_STANDIN_API bool IsPlainName(std::wstring_view name);
// A path as the system's code expects it: '\' between the parts.
ZT_STANDIN_API std::wstring SystemPath(const std::filesystem::path& path);
// A path the system's code gave ('\' or '/' between the parts).
ZT_STANDIN_API std::filesystem::path PathFromSystem(std::wstring_view text);
// Copies `text` into `buffer` cut to `length` - 1 characters; false when there is no room.
ZT_STANDIN_API bool CopyOut(std::wstring_view text, wchar_t* buffer, int length);

class ZT_STANDIN_API Database {
public:
    explicit Database(std::function<std::filesystem::path()> folder) : folder_(std::move(folder)) {}

    std::filesystem::path Root();
    void SetRoot(std::filesystem::path root);

    int Reload();
    int ItemCount();
    std::optional<std::wstring> Item(int index);
    std::optional<std::filesystem::path> ItemPath(int index);
    int Current();
    bool Select(int index);
    int NewItem(std::wstring_view id);
    std::wstring NewId();
    bool SetItemData(const std::wstring& key, const std::wstring& value);
    std::optional<std::wstring> GetItemData(const std::wstring& key);

    bool StartSession(std::wstring_view kind, std::wstring_view user);
    bool StopSession();
    bool IsStarted();
    // The running session's name, or the last one's.
    std::wstring SessionName();
    std::optional<std::filesystem::path> SessionFile(std::wstring_view name);
    bool WriteFile(std::wstring_view name, const void* data, unsigned size, bool append);
    unsigned ReadFile(std::wstring_view name, void* buffer, unsigned size, bool fromStart);
    bool CloseFile(std::wstring_view name, bool keep);
    bool AddReference(std::wstring_view path);
    const wchar_t* LastFile(std::wstring_view name);
    std::vector<std::filesystem::path> LastSessionFiles();
    bool HasFace();

    int Mode();
    void SetMode(int mode);
    void SetStatus(std::wstring_view session, std::string_view status);
    std::vector<std::pair<std::wstring, std::string>> Statuses();

private:
    std::filesystem::path RootLocked();
    void ScanLocked();
    std::optional<std::filesystem::path> FilePathLocked(std::wstring_view name);

    std::function<std::filesystem::path()> folder_;
    std::mutex lock_; // guards everything below
    std::optional<std::filesystem::path> root_;
    bool scanned_ = false;
    std::vector<std::wstring> items_;
    int current_ = -1;
    std::map<std::wstring, std::map<std::wstring, std::wstring>> itemData_;
    bool started_ = false;
    std::wstring session_;
    std::vector<std::filesystem::path> files_; // of the running or last session, in order
    std::map<std::wstring, std::uint64_t, std::less<>> readOffsets_;
    std::set<std::wstring> kept_;
    int mode_ = 0;
    std::vector<std::pair<std::wstring, std::string>> statuses_;
};

} // namespace zt::standin
