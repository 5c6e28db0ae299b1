/*
 * Stores items and sessions as folders under one root: an item is a folder in users, a session a
 * folder in sessions with its files inside. The item list is scanned on first need, and callers
 * know an item by its index in the sorted list. A session takes files while it runs and stays
 * readable after it stops, until the next one begins. Public methods take lock_; the helpers
 * ending in Locked expect it to be held. Item data and the mode live in memory only.
 */
#include "standin/database.h"

#include "win/text.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace zt::standin {
namespace {

// The first call measures, the second fills. A failed conversion measures 0 and gives empty text.
std::string Utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<size_t>(std::max(size, 0)), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                            nullptr);
    return out;
}

std::wstring Wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(std::max(size, 0)), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// The file a session file name is kept in: the name with an extension that tells what it holds.
std::wstring FileNameFor(std::wstring_view name) {
    // For example, a.txt stays a.txt, M_XML becomes M_XML.xml, IMG_1 becomes IMG_1.bmp and NOTE
    // becomes NOTE.dat.
    std::wstring file(name);
    if (file.find(L'.') != std::wstring::npos) return file;
    if (file == L"M_XML") return file + L".xml";
    if (file.starts_with(L"IMG_")) return file + L".bmp";
    return file + L".dat";
}

} // namespace

// Decides which names may become a path component. Separators and colons are outside the allowed
// set, and the ban on a leading dot rules out "." and "..", so an accepted name cannot lead out of
// its folder.
bool IsPlainName(std::wstring_view name) {
    if (name.empty() || name.size() > 128 || name.front() == L'.') return false;
    return std::all_of(name.begin(), name.end(), [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
               c == L'_' || c == L'-' || c == L'.';
    });
}

fs::path PathFromSystem(std::wstring_view text) {
    std::wstring slashes(text);
    std::replace(slashes.begin(), slashes.end(), L'\\', L'/');
    return fs::path(Utf8(slashes));
}

std::wstring SystemPath(const fs::path& path) {
    std::wstring text = Wide(path.string());
    std::replace(text.begin(), text.end(), L'/', L'\\');
    return text;
}

bool CopyOut(std::wstring_view text, wchar_t* buffer, int length) {
    if (buffer == nullptr || length <= 0) return false;
    // One place is kept for the terminator: the text abcdef with length 4 writes abc and a zero,
    // and still returns true.
    const size_t n = std::min(text.size(), static_cast<size_t>(length - 1));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return true;
}

fs::path Database::RootLocked() {
    // folder_ is asked only when no root was set, and its answer is kept for later calls.
    if (!root_) root_ = folder_() / "db";
    return *root_;
}

fs::path Database::Root() {
    std::lock_guard hold(lock_);
    return RootLocked();
}

void Database::SetRoot(fs::path root) {
    std::lock_guard hold(lock_);
    root_ = std::move(root);
    // The old list and its indices mean nothing under the new root: the next access rescans, and
    // the selection is dropped now.
    scanned_ = false;
    current_ = -1;
}

void Database::ScanLocked() {
    items_.clear();
    std::error_code error;
    // With error passed in, a users folder that does not exist gives an empty loop rather than an
    // exception.
    for (const auto& entry : fs::directory_iterator(RootLocked() / "users", error)) {
        const std::wstring name = Wide(entry.path().filename().string());
        if (entry.is_directory(error) && IsPlainName(name)) items_.push_back(name);
    }
    // Directory order is unspecified; sorting gives indices that stay the same while the folders
    // do.
    std::sort(items_.begin(), items_.end());
    scanned_ = true;
    if (current_ >= static_cast<int>(items_.size())) current_ = -1;
}

int Database::Reload() {
    std::lock_guard hold(lock_);
    ScanLocked();
    return static_cast<int>(items_.size());
}

int Database::ItemCount() {
    std::lock_guard hold(lock_);
    if (!scanned_) ScanLocked();
    return static_cast<int>(items_.size());
}

std::optional<std::wstring> Database::Item(int index) {
    std::lock_guard hold(lock_);
    if (!scanned_) ScanLocked();
    if (index < 0 || index >= static_cast<int>(items_.size())) return std::nullopt;
    return items_[static_cast<size_t>(index)];
}

std::optional<fs::path> Database::ItemPath(int index) {
    std::lock_guard hold(lock_);
    if (!scanned_) ScanLocked();
    if (index < 0 || index >= static_cast<int>(items_.size())) return std::nullopt;
    return RootLocked() / "users" / Utf8(items_[static_cast<size_t>(index)]);
}

int Database::Current() {
    std::lock_guard hold(lock_);
    return current_;
}

bool Database::Select(int index) {
    std::lock_guard hold(lock_);
    if (!scanned_) ScanLocked();
    if (index < -1 || index >= static_cast<int>(items_.size())) return false;
    current_ = index;
    return true;
}

int Database::NewItem(std::wstring_view id) {
    if (!IsPlainName(id)) return -1;
    std::lock_guard hold(lock_);
    if (!scanned_) ScanLocked();
    std::error_code error;
    fs::create_directories(RootLocked() / "users" / Utf8(id), error);
    if (error) return -1;
    // The new name may sort between others, so its index comes from a fresh scan: adding B to A
    // and C gives 1 and moves C to 2.
    ScanLocked();
    auto it = std::find(items_.begin(), items_.end(), id);
    if (it == items_.end()) return -1;
    current_ = static_cast<int>(it - items_.begin());
    return current_;
}

std::wstring Database::NewId() {
    std::lock_guard hold(lock_);
    if (!scanned_) ScanLocked();
    for (int n = 1;; ++n) {
        wchar_t id[16];
        // Fills the first gap: with U0001 and U0003 present the result is U0002.
        _snwprintf(id, 16, L"U%04d", n);
        if (std::find(items_.begin(), items_.end(), id) == items_.end()) return id;
    }
}

bool Database::SetItemData(const std::wstring& key, const std::wstring& value) {
    std::lock_guard hold(lock_);
    if (current_ < 0) return false;
    // Keyed by item name, not index, because a rescan can shift indices. A current_ of 0 or more
    // implies a scanned list, as Select and NewItem scan before they set it.
    itemData_[items_[static_cast<size_t>(current_)]][key] = value;
    return true;
}

std::optional<std::wstring> Database::GetItemData(const std::wstring& key) {
    std::lock_guard hold(lock_);
    if (current_ < 0) return std::nullopt;
    const auto& data = itemData_[items_[static_cast<size_t>(current_)]];
    auto it = data.find(key);
    if (it == data.end()) return std::nullopt;
    return it->second;
}

bool Database::StartSession(std::wstring_view kind, std::wstring_view user) {
    std::lock_guard hold(lock_);
    if (started_) return false;
    const fs::path sessions = RootLocked() / "sessions";
    std::error_code error;
    fs::create_directories(sessions, error);
    if (error) return false;
    for (int n = 1; n < 1'000'000; ++n) {
        wchar_t name[16];
        _snwprintf(name, 16, L"S%04d", n);
        // Creating the folder is also the test for a free number: false without an error means
        // that it exists, so the next number is tried. With S0001 on disk the session becomes
        // S0002.
        if (fs::create_directory(sessions / Utf8(name), error)) {
            session_ = name;
            break;
        }
        if (error) return false;
    }
    if (session_.empty()) return false;
    std::ofstream(sessions / Utf8(session_) / "session.txt")
        << "kind=" << Utf8(kind) << "\nuser=" << Utf8(user) << "\n";
    // The previous session's files stayed listed until here; read positions are kept by name and
    // would otherwise carry over.
    files_.clear();
    readOffsets_.clear();
    started_ = true;
    return true;
}

bool Database::StopSession() {
    std::lock_guard hold(lock_);
    if (!started_) return false;
    // session_ and files_ stay, so ReadFile, LastFile and HasFace still work on the finished
    // session.
    started_ = false;
    return true;
}

bool Database::IsStarted() {
    std::lock_guard hold(lock_);
    return started_;
}

std::wstring Database::SessionName() {
    std::lock_guard hold(lock_);
    return session_;
}

std::optional<fs::path> Database::FilePathLocked(std::wstring_view name) {
    if (session_.empty() || !IsPlainName(name)) return std::nullopt;
    return RootLocked() / "sessions" / Utf8(session_) / Utf8(FileNameFor(name));
}

std::optional<fs::path> Database::SessionFile(std::wstring_view name) {
    std::lock_guard hold(lock_);
    return FilePathLocked(name);
}

bool Database::WriteFile(std::wstring_view name, const void* data, unsigned size, bool append) {
    std::lock_guard hold(lock_);
    // Null data passes with size 0, which without append leaves an empty file.
    if (!started_ || (data == nullptr && size != 0)) return false;
    auto path = FilePathLocked(name);
    if (!path) return false;
    std::ofstream out(*path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out.write(static_cast<const char*>(data), size);
    // Closing flushes, so a write that fails only then is still caught by the test below.
    out.close();
    if (!out) return false;
    if (std::find(files_.begin(), files_.end(), *path) == files_.end()) files_.push_back(*path);
    return true;
}

unsigned Database::ReadFile(std::wstring_view name, void* buffer, unsigned size, bool fromStart) {
    std::lock_guard hold(lock_);
    auto path = FilePathLocked(name);
    if (!path || buffer == nullptr) return 0;
    // Each name has its own position, starting at 0. Reading a 10-byte file with size 4 gives 4,
    // 4, 2 and then 0 bytes.
    auto& offset = readOffsets_[std::wstring(name)];
    if (fromStart) offset = 0;
    std::ifstream in(*path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(buffer), size);
    const auto got = static_cast<unsigned>(std::max<std::streamsize>(in.gcount(), 0));
    offset += got;
    return got;
}

bool Database::CloseFile(std::wstring_view name, bool keep) {
    std::lock_guard hold(lock_);
    auto path = FilePathLocked(name);
    if (!path) return false;
    // Forgetting the position makes the next ReadFile of this name start at the beginning.
    readOffsets_.erase(std::wstring(name));
    if (keep) return true;
    std::error_code error;
    std::erase(files_, *path);
    return fs::remove(*path, error);
}

bool Database::AddReference(std::wstring_view path) {
    if (path.empty()) return false;
    std::lock_guard hold(lock_);
    if (!started_) return false;
    // References are listed without a check for existence or duplicates; the file itself stays
    // where it is.
    files_.push_back(PathFromSystem(path));
    return true;
}

const wchar_t* Database::LastFile(std::wstring_view name) {
    std::lock_guard hold(lock_);
    auto path = FilePathLocked(name);
    if (!path || std::find(files_.begin(), files_.end(), *path) == files_.end()) return nullptr;
    // kept_ owns the text, and inserting a path again finds the first copy, so the pointer
    // outlives this call and the local path.
    return kept_.insert(SystemPath(*path)).first->c_str();
}

std::vector<fs::path> Database::LastSessionFiles() {
    std::lock_guard hold(lock_);
    return files_;
}

bool Database::HasFace() {
    std::lock_guard hold(lock_);
    // Goes by the file name alone, so a path added with AddReference counts as well.
    return std::any_of(files_.begin(), files_.end(),
                       [](const fs::path& p) { return p.filename().string().starts_with("IMG_FACE"); });
}

int Database::Mode() {
    std::lock_guard hold(lock_);
    return mode_;
}

void Database::SetMode(int mode) {
    std::lock_guard hold(lock_);
    mode_ = mode;
}

void Database::SetStatus(std::wstring_view session, std::string_view status) {
    std::lock_guard hold(lock_);
    // Recorded in every case, even for a session with no folder; the file below is written only
    // where the folder exists.
    statuses_.emplace_back(std::wstring(session), std::string(status));
    // The status also goes beside the session's files; a name that is not a plain name never
    // becomes a path.
    if (!IsPlainName(session)) return;
    const fs::path folder = RootLocked() / "sessions" / Utf8(session);
    std::error_code error;
    if (fs::is_directory(folder, error))
        std::ofstream(folder / "status.txt", std::ios::trunc) << status << "\n";
}

std::vector<std::pair<std::wstring, std::string>> Database::Statuses() {
    std::lock_guard hold(lock_);
    return statuses_;
}

} // namespace zt::standin
