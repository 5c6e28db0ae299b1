// The engine's bodies of the three callback bases. The program overrides some slots and calls
// these bodies from its overrides; the rest stay the engine's.
#include "standin/impl.h"
#include "user/winuser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

using namespace CZtEngineExNS;
using zt::standin::CopyOut;

namespace {

// Null until Connect has run with an engine; callers test for it and fall back to a neutral
// answer.
CZtEngineExLD::Impl* CoreOf(CZtEngineExLD* engine) {
    return engine != nullptr ? &CZtEngineExLDAccess::Of(*engine) : nullptr;
}

// Lets a null pointer from the program pass as empty text, which std::wstring's constructor would
// not accept.
std::wstring Text(const wchar_t* text) {
    return text != nullptr ? text : L"";
}

} // namespace

// The block must come from the malloc family of the same C runtime, as std::free takes nothing
// else; null is allowed.
void CZtEngineExTools::free(void* block) {
    std::free(block);
}

// ---- base ----

CZtEngineExBaseInterface::CZtEngineExBaseInterface() : m_pEngine(nullptr) {}
// A callback object that goes before its engine is no longer called.
CZtEngineExBaseInterface::~CZtEngineExBaseInterface() {
    if (auto* core = CoreOf(m_pEngine)) {
        CZtEngineExBaseInterface* self = this;
        // Clears the slot only while it still holds this object. If A connects, then B, destroying
        // A finds B there and leaves B in place.
        core->base.compare_exchange_strong(self, nullptr);
    }
}

// Stores the back pointer and makes this object the engine's base callback, displacing whichever
// one was there. The engine holds a plain pointer, so the destructor is what takes it out again.
void CZtEngineExBaseInterface::Connect(CZtEngineExLD* engine) {
    m_pEngine = engine;
    if (auto* core = CoreOf(engine)) {
        core->base = this;
        core->Log("Connect.base");
    }
}

void CZtEngineExBaseInterface::OnVarChanged(int, int) {}
void CZtEngineExBaseInterface::OnVideoInput(double, unsigned char*, int, int, int) {}
void CZtEngineExBaseInterface::IgnoredEventA(int, LPARAM) {}

bool CZtEngineExBaseInterface::OnResultAlign(int id, HWND window, DWORD*, int, int) {
    if (auto* core = CoreOf(m_pEngine)) core->Log("base.OnResultAlign", std::to_wstring(id));
    return window != nullptr && IsWindow(window);
}

void CZtEngineExBaseInterface::PlaySoundFile(int, int, int, const wchar_t*, DWORD) {}

// Keeps the marker as engine variable ZT_INFO_MARKER, index 0, mode 1, for IsMarker to compare
// against.
void CZtEngineExBaseInterface::OnMarker(int marker) {
    if (auto* core = CoreOf(m_pEngine))
        core->state.variables.Put(ZT_INFO_MARKER, 0, 1, COleVariant(marker, VT_INT));
}

// GetInt gives 0 when no marker was stored, so marker 0 is refused; otherwise IsMarker(0) would be
// true before the first OnMarker.
bool CZtEngineExBaseInterface::IsMarker(int marker) {
    auto* core = CoreOf(m_pEngine);
    return core != nullptr && core->state.variables.GetInt(ZT_INFO_MARKER) == marker && marker != 0;
}

bool CZtEngineExBaseInterface::HasCmdArg(const wchar_t*, int) {
    return false;
}

bool CZtEngineExBaseInterface::GetCmdArg(const wchar_t*, int, wchar_t*, int) {
    return false;
}

bool CZtEngineExBaseInterface::CanStartFile(const wchar_t* path) {
    return path != nullptr && *path != 0;
}

void CZtEngineExBaseInterface::SetSplashClosed(bool) {}

void CZtEngineExBaseInterface::Sync() {
    if (auto* core = CoreOf(m_pEngine)) core->Log("base.Sync");
}

void CZtEngineExBaseInterface::PutImg0() {
    if (auto* core = CoreOf(m_pEngine)) core->Log("base.PutImg0");
}

void* CZtEngineExBaseInterface::EchoArgumentA(void* argument) {
    return argument;
}

void* CZtEngineExBaseInterface::EchoArgumentB(void* argument) {
    return argument;
}

void CZtEngineExBaseInterface::IgnoredEventB(int, LPARAM) {}

// ---- database ----

CZtEngineExDatabaseInterface::CZtEngineExDatabaseInterface() : m_pEngine(nullptr) {}
CZtEngineExDatabaseInterface::~CZtEngineExDatabaseInterface() {
    if (auto* core = CoreOf(m_pEngine)) {
        CZtEngineExDatabaseInterface* self = this;
        core->db.compare_exchange_strong(self, nullptr);
    }
}

void CZtEngineExDatabaseInterface::Connect(CZtEngineExLD* engine) {
    // Set for ownDb too, since its methods reach the core through this pointer.
    m_pEngine = engine;
    auto* core = CoreOf(engine);
    // The engine's own object connects itself too; only the program's takes its place.
    if (core != nullptr && this != &core->ownDb) {
        core->db = this;
        core->Log("Connect.db");
    }
}

// True means that text was written, not that it fitted: CopyOut cuts a path longer than length - 1
// characters.
bool CZtEngineExDatabaseInterface::GetBasePath(wchar_t* buffer, int length) {
    auto* core = CoreOf(m_pEngine);
    return core != nullptr && CopyOut(zt::standin::SystemPath(core->database.Root()), buffer, length);
}

// An empty path is refused and the root in use stays. A new one also drops the selection, and the
// items are scanned afresh at the next call that needs them.
bool CZtEngineExDatabaseInterface::SetBasePath(wchar_t* path) {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr || path == nullptr || *path == 0) return false;
    core->database.SetRoot(zt::standin::PathFromSystem(path));
    return true;
}

int CZtEngineExDatabaseInterface::Reload() {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr) return -1;
    core->Log("db.Reload");
    // An answer waiting in answers.reload is returned as it is: the folder is not scanned and no
    // ZT_CMD_DB_DIRTY goes out.
    if (auto answer = core->answers.Take(core->answers.reload)) return *answer;
    const int count = core->database.Reload();
    // Raised after the scan, when database.Reload has let go of its lock, so a handler that asks
    // for the items gets the new list and does not block on it.
    core->Raise(ZT_CMD_DB_DIRTY, 0);
    return count;
}

int CZtEngineExDatabaseInterface::GetItemCount() {
    auto* core = CoreOf(m_pEngine);
    return core != nullptr ? core->database.ItemCount() : 0;
}

bool CZtEngineExDatabaseInterface::GetItemBasePath(int index, wchar_t* buffer, int length) {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr) return false;
    auto path = core->database.ItemPath(index);
    return path && CopyOut(zt::standin::SystemPath(*path), buffer, length);
}

int CZtEngineExDatabaseInterface::GetCurrentItem() {
    auto* core = CoreOf(m_pEngine);
    return core != nullptr ? core->database.Current() : -1;
}

// Index -1 is valid and clears the selection.
bool CZtEngineExDatabaseInterface::SelectItem(int index, int) {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr) return false;
    core->Log("db.SelectItem", std::to_wstring(index));
    return core->database.Select(index);
}

int CZtEngineExDatabaseInterface::NewItem(const wchar_t* id) {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr) return -1;
    core->Log("db.NewItem", Text(id));
    const int index = core->database.NewItem(Text(id));
    // An id that is already there is selected again and its index returned, so the event goes out
    // even when no folder was created.
    if (index >= 0) core->Raise(ZT_CMD_DB_DIRTY, 0);
    return index;
}

// Only proposes a free id; nothing is reserved until NewItem creates the folder, so two calls in a
// row can give the same id.
bool CZtEngineExDatabaseInterface::NewID(wchar_t* buffer, int length) {
    auto* core = CoreOf(m_pEngine);
    return core != nullptr && CopyOut(core->database.NewId(), buffer, length);
}

bool CZtEngineExDatabaseInterface::SetItemData(const wchar_t* key, const wchar_t* value) {
    auto* core = CoreOf(m_pEngine);
    // A null value is stored as empty text, which GetItemData later finds like any other; a null
    // key is refused.
    return core != nullptr && key != nullptr && core->database.SetItemData(key, Text(value));
}

bool CZtEngineExDatabaseInterface::GetItemData(const wchar_t* key, wchar_t* buffer, int length) {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr || key == nullptr) return false;
    auto value = core->database.GetItemData(key);
    return value && CopyOut(*value, buffer, length);
}

bool CZtEngineExDatabaseInterface::AskUserId(void*, bool ask) {
    // Without the program there is nobody to ask.
    return !ask;
}

bool CZtEngineExDatabaseInterface::IsStarted() {
    auto* core = CoreOf(m_pEngine);
    return core != nullptr && core->database.IsStarted();
}

// False when a session is already running: the database holds one at a time, so StopSession has to
// come first.
bool CZtEngineExDatabaseInterface::StartSession(const wchar_t* name, const wchar_t* user) {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr) return false;
    core->Log("db.StartSession", Text(name) + L"," + Text(user));
    return core->database.StartSession(Text(name), Text(user));
}

bool CZtEngineExDatabaseInterface::StopSession(bool keep) {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr) return false;
    core->Log("db.StopSession", keep ? L"1" : L"0");
    return core->database.StopSession();
}

bool CZtEngineExDatabaseInterface::GetSessionName(wchar_t* buffer, int length) {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr) return false;
    const std::wstring name = core->database.SessionName();
    // The name outlives StopSession, so it is missing only until a first session was started.
    return !name.empty() && CopyOut(name, buffer, length);
}

// Builds the path from the name without looking on disk, so true does not mean that the file
// exists.
bool CZtEngineExDatabaseInterface::GetSessionFilePath(const wchar_t* name, wchar_t* buffer, int length) {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr || name == nullptr) return false;
    auto path = core->database.SessionFile(name);
    return path && CopyOut(zt::standin::SystemPath(*path), buffer, length);
}

bool CZtEngineExDatabaseInterface::AddReference(const wchar_t* path) {
    auto* core = CoreOf(m_pEngine);
    return core != nullptr && core->database.AddReference(Text(path));
}

const wchar_t* CZtEngineExDatabaseInterface::GetLastFile(const wchar_t* name) {
    auto* core = CoreOf(m_pEngine);
    return core != nullptr && name != nullptr ? core->database.LastFile(name) : nullptr;
}

bool CZtEngineExDatabaseInterface::WriteFile(const wchar_t* name, const void* data, unsigned size,
                                             bool append) {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr || name == nullptr) return false;
    core->Log("db.WriteFile", Text(name) + L"," + std::to_wstring(size));
    return core->database.WriteFile(name, data, size, append);
}

unsigned CZtEngineExDatabaseInterface::ReadFile(const wchar_t* name, void* buffer, unsigned size,
                                                bool fromStart) {
    auto* core = CoreOf(m_pEngine);
    // 0 is the answer at the end of the file as well as on failure, so a reading loop ends on
    // both.
    return core != nullptr && name != nullptr ? core->database.ReadFile(name, buffer, size, fromStart) : 0;
}

bool CZtEngineExDatabaseInterface::CloseFile(const wchar_t* name, bool keep) {
    auto* core = CoreOf(m_pEngine);
    return core != nullptr && name != nullptr && core->database.CloseFile(name, keep);
}

bool CZtEngineExDatabaseInterface::OnSessionClosed(const wchar_t*) {
    return true;
}

HBITMAP CZtEngineExDatabaseInterface::GetCapturedImage(int, int index) {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr || index < 0) return nullptr;
    // Room for kKept captures, so that index can be tested against count, the number delivered; an
    // index at or past it gives null.
    HBITMAP bitmaps[zt::standin::CaptureWindow::kKept] = {};
    const int count = core->windows.capture.GetCaptureHistory(bitmaps, nullptr, nullptr,
                                                              static_cast<int>(std::size(bitmaps)));
    return index < count ? bitmaps[index] : nullptr;
}

// Two queries in one: a negative index gives the number of files, any other the length of that
// file's path in characters, without the terminator. 0 means no such file.
unsigned CZtEngineExDatabaseInterface::GetLastSessionFiles(int index, wchar_t* buffer, int length) {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr) return 0;
    const auto files = core->database.LastSessionFiles();
    if (index < 0) return static_cast<unsigned>(files.size());
    if (index >= static_cast<int>(files.size())) return 0;
    const std::wstring path = zt::standin::SystemPath(files[static_cast<size_t>(index)]);
    // The result is not needed: the full length is returned even when the buffer is null or short.
    // A 12-character path with length 5 leaves 4 characters in the buffer and returns 12, so a
    // caller can learn the size first.
    CopyOut(path, buffer, length);
    return static_cast<unsigned>(path.size());
}

int CZtEngineExDatabaseInterface::GetDBMode() {
    auto* core = CoreOf(m_pEngine);
    return core != nullptr ? core->database.Mode() : 0;
}

void CZtEngineExDatabaseInterface::SetDBMode(int mode) {
    if (auto* core = CoreOf(m_pEngine)) core->database.SetMode(mode);
}

void CZtEngineExDatabaseInterface::SetStatus(const wchar_t* session, const char* status) {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr) return;
    core->Log("db.SetStatus", Text(session));
    core->database.SetStatus(Text(session), status != nullptr ? status : "");
}

bool CZtEngineExDatabaseInterface::ValidateSessionFace() {
    auto* core = CoreOf(m_pEngine);
    if (core == nullptr) return false;
    core->Log("db.ValidateSessionFace");
    // A waiting answer takes the place of the real check, which looks for a face image among the
    // session's files.
    if (auto answer = core->answers.Take(core->answers.validateFace)) return *answer;
    return core->database.HasFace();
}
