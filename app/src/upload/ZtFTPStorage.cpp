#include "ZtFTPStorage.h"

#include "ZentrigoExApp.h"
#include "ZtUploadLog.h"

#include <afxinet.h>
#include <win/clock.h>
#include <win/config_file.h>
#include <win/path.h>
#include <win/text.h>
#include <win/thread.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <mutex>
#include <set>
#include <string>

DWORD CZtFTPStorage::s_connectTimeoutMs = 10'000;
DWORD CZtFTPStorage::s_answerTimeoutMs = 30'000;
DWORD CZtFTPStorage::s_retryDelayMs = 60'000;
int CZtFTPStorage::s_maxAttempts = 5;
size_t CZtFTPStorage::s_maxQueuedBytes = 512u * 1024 * 1024;

namespace {

constexpr wchar_t kEnableEntry[] = L"ZT_FTP_STORAGE_ENABLE";
constexpr wchar_t kPathEntry[] = L"ZT_FTP_STORAGE_PATH";
constexpr wchar_t kDefaultPath[] = L".\\ftp\\ftp.xml";

CString Text(const pugi::xml_node& root, const char* name) {
    return CString(zt::win::Utf8ToWide(root.child(name).text().get()).c_str());
}

// The accounts and folders where a server refused to rename a file: for the rest of the run their
// files go straight under their names. Each new connection would otherwise try again, and on a
// server that may not remove a file either, leave one more temporary file behind.
std::mutex s_noRenameLock;
std::set<std::wstring> s_noRename;

std::wstring AccountFolder(const CZtFTPStorage::ACCOUNT& account) {
    CString key;
    key.Format(L"%s:%d\n%s\n%s", account.host.GetString(), account.port, account.user.GetString(),
               account.path.GetString());
    return key.GetString();
}

bool RenameRefused(const std::wstring& accountFolder) {
    std::lock_guard hold(s_noRenameLock);
    return s_noRename.count(accountFolder) != 0;
}

// The file name at the end of an engine path; empty when none is left that names a file.
CString BaseName(const CString& path) {
    const int cut = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    CString name = path.Mid(cut + 1);
    if (name == L"." || name == L"..") name.Empty();
    return name;
}

} // namespace

void CZtFTPStorage::ForgetRefusedRenames() {
    std::lock_guard hold(s_noRenameLock);
    s_noRename.clear();
}

CZtFTPStorage::CZtFTPStorage(CZtEngineExNS::CZtEngineExLD* engine, int core)
    : m_pEngine(engine), m_nCore(core) {
    m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (m_pEngine != nullptr) {
        m_pEngine->AddId(ZT_ID_FTP_STORAGE_PATH, L"ZT_FTP_STORAGE_PATH");
        m_pEngine->AddId(ZT_ID_FTP_STORAGE_ENABLE, L"ZT_FTP_STORAGE_ENABLE");
    }
    Join();
}

CZtFTPStorage::~CZtFTPStorage() {
    // No event may reach this object while its members go.
    Leave();
    {
        CSingleLock hold(&m_lock, TRUE);
        m_stop = true;
        // A transfer in progress ends now instead of at its time-out.
        if (m_inet != nullptr) m_inet->Close();
    }
    SetEvent(m_wake);
    if (m_thread.joinable()) m_thread.join();
    CloseHandle(m_wake);
    CSingleLock hold(&m_lock, TRUE);
    if (!m_queue.empty()) {
        CString line;
        line.Format(L"FTP upload of core %d: %d files not sent before the core stopped", m_nCore, m_count);
        CZtUploadLog::Report(line);
    }
}

int CZtFTPStorage::GetCoreIndex() {
    return m_nCore;
}

bool CZtFTPStorage::Enabled() {
    if (m_pEngine == nullptr) return false;
    const COleVariant value = m_pEngine->GetVar(ZT_ID_FTP_STORAGE_ENABLE, 0, VT_BOOL, 1);
    return value.vt == VT_BOOL && value.boolVal != 0;
}

bool CZtFTPStorage::MayRun() {
    if (!Enabled()) return false;
    CZentrigoExApp* app = CZentrigoExApp::Get();
    return app == nullptr || (app->m_nStopped.load() == 0 && app->m_nCloseCount.load() == 0);
}

CString CZtFTPStorage::ConfigPath() {
    CString path;
    const COleVariant value = m_pEngine->GetVar(ZT_ID_FTP_STORAGE_PATH, 0, VT_BSTR, 1);
    if (value.vt == VT_BSTR && value.bstrVal != nullptr) path = value.bstrVal;
    if (path.IsEmpty()) return CZentrigoExApp::ProgramFolder() + m_pEngine->GetConfigBase() + L"\\ftp.xml";
    // Relative to the program folder, not to a current folder that a file dialog may have moved.
    const bool absolute = path[0] == L'\\' || path[0] == L'/' || (path.GetLength() > 1 && path[1] == L':');
    if (absolute) return path;
    if (path.Left(2) == L".\\" || path.Left(2) == L"./") path = path.Mid(2);
    return CZentrigoExApp::ProgramFolder() + path;
}

bool CZtFTPStorage::LoadConfig() {
    if (m_pEngine == nullptr) return false;
    for (;;) {
        unsigned generation = 0;
        {
            CSingleLock hold(&m_lock, TRUE);
            if (m_loaded) return true;
            generation = m_configGeneration;
        }
        const CString path = ConfigPath();
        // Only a regular file of bounded size: a FIFO or a device named here must not hold the start.
        std::string text;
        std::wstring reason;
        const zt::win::ConfigRead read = zt::win::ReadConfigFile(path, text, reason);
        ACCOUNT account;
        CString error(reason.c_str());
        const bool ok =
            read == zt::win::ConfigRead::Ok && ReadAccount(text.data(), text.size(), account, error);
        {
            CSingleLock hold(&m_lock, TRUE);
            // The path changed while this one was read: the newer one counts.
            if (generation != m_configGeneration) continue;
            if (ok) {
                m_account = account;
                m_loaded = true;
                return true;
            }
        }
        CString line;
        line.Format(L"FTP upload of core %d: the configuration %s %s", m_nCore, path.GetString(),
                    error.GetString());
        CZtUploadLog::Report(line);
        // A file that is there but cannot be used is the user's to hear of; a missing one only
        // means no upload is set up.
        if (read != zt::win::ConfigRead::Missing)
            zt::win::ReportConfigProblem(path.GetString(),
                                         (error + L"; no file is uploaded by FTP").GetString());
        return false;
    }
}

bool CZtFTPStorage::ReadAccount(const void* xml, size_t size, ACCOUNT& account, CString& error) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(xml, size);
    const pugi::xml_node root = document.document_element();
    if (!parsed || !root) {
        error = L"cannot be read";
        return false;
    }
    account.host = Text(root, "host");
    account.user = Text(root, "user");
    account.pwd = Text(root, "pwd");
    account.path = Text(root, "path");
    CString port = Text(root, "port");
    port.Trim();
    // A port past 16 bits would be cut to another server's port: the file is refused instead. A
    // port of 0 (also a text that is no number) asks for the service's default, as it always did.
    const long number = port.IsEmpty() ? 21 : std::wcstol(port.GetString(), nullptr, 10);
    if (number < 0 || number > 65535) {
        error.Format(L"names the port \"%s\", outside 0 to 65535", port.GetString());
        return false;
    }
    account.port = static_cast<int>(number);
    account.passive = Text(root, "passive").Trim() != L"0";
    return true;
}

void CZtFTPStorage::OnVarEvent(int id, int) {
    if (m_pEngine == nullptr) return;
    if (id == ZT_ID_FTP_STORAGE_PATH) {
        {
            CSingleLock hold(&m_lock, TRUE);
            m_loaded = false;
            ++m_configGeneration;
        }
        LoadConfig();
    }
    // Switched on, or a new server: queued files may go now.
    if (id == ZT_ID_FTP_STORAGE_PATH || id == ZT_ID_FTP_STORAGE_ENABLE) SetEvent(m_wake);
}

CString CZtFTPStorage::MakeImageFileName() {
    static std::mutex lock;
    static CString lastStem;
    static int sameSecond = 0;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    CString stem;
    stem.Format(L"%04u%02u%02u%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond);
    std::lock_guard hold(lock);
    if (stem == lastStem) {
        CString name;
        name.Format(L"%s_%d.png", stem.GetString(), ++sameSecond);
        return name;
    }
    lastStem = stem;
    sameSecond = 0;
    return stem + L".png";
}

CString CZtFTPStorage::MakeSessionFileName(const CString& path, const CString& session) {
    const CString name = BaseName(path);
    if (name.IsEmpty() || session.IsEmpty() || name.Find(session) >= 0) return name;
    // The session's name as part of a file name: nothing that separates folders or that a
    // server's file system refuses.
    CString part = session;
    for (int i = 0; i < part.GetLength(); ++i)
        if (part[i] < 0x20 || std::wcschr(L"\\/:*?\"<>|", part[i]) != nullptr) part.SetAt(i, L'_');
    const int dot = name.ReverseFind(L'.');
    if (dot <= 0) return name + L"_" + part;
    return name.Left(dot) + L"_" + part + name.Mid(dot);
}

CString CZtFTPStorage::SessionFileName(const wchar_t* name) {
    CZtEngineExNS::CZtEngineExDatabaseInterface* db = m_pEngine->GetDB();
    if (db == nullptr) return CString();
    wchar_t path[1024] = {};
    wchar_t session[256] = {};
    db->GetSessionFilePath(name, path, 1024);
    db->GetSessionName(session, 256);
    return MakeSessionFileName(path, session);
}

bool CZtFTPStorage::Enqueue(const wchar_t* name, const void* data, unsigned length) {
    if (m_pEngine == nullptr || !Enabled()) return false;
    if (!LoadConfig()) return false;
    if (data == nullptr || length == 0) return true;
    const CString file(name != nullptr ? name : L"");
    const bool image = file == L"IMG_FACE_RECT";
    // Asked of the engine before the lock is taken. The image's name is made once the file is
    // sure to be queued, so a refused one uses up none.
    UPLOAD_ITEM item;
    if (!image) item.name = SessionFileName(name);
    CString line;
    bool wake = false;    // a worker already running
    bool accepted = true; // a file without a name is dropped as the engine's own; a full queue refuses
    {
        CSingleLock hold(&m_lock, TRUE);
        if (!image && item.name.IsEmpty()) {
            line.Format(L"FTP upload of core %d: no file name for %s; not queued", m_nCore, file.GetString());
        } else if (m_queuedBytes + length > s_maxQueuedBytes) {
            line.Format(L"FTP upload of core %d: the queue is full (%d files); %s refused", m_nCore, m_count,
                        file.GetString());
            accepted = false;
        } else {
            if (image) item.name = MakeImageFileName();
            const auto* bytes = static_cast<const char*>(data);
            item.data.assign(bytes, bytes + length);
            item.length = length;
            m_queue.push_back(std::move(item));
            ++m_count;
            m_queuedBytes += length;
            // A worker started here finds the file itself; a wake-up would also cut short the
            // pause after its first failed connection.
            if (m_thread.joinable())
                wake = true;
            else
                m_thread = std::thread(&CZtFTPStorage::UploadThread, this);
        }
    }
    if (wake) SetEvent(m_wake);
    if (line.IsEmpty()) return true;
    CZtUploadLog::Report(line);
    return accepted;
}

std::vector<CString> CZtFTPStorage::QueuedNames() {
    CSingleLock hold(&m_lock, TRUE);
    std::vector<CString> names;
    for (const UPLOAD_ITEM& item : m_queue)
        if (!item.inTransfer) names.push_back(item.name);
    return names;
}

int CZtFTPStorage::Pending() {
    CSingleLock hold(&m_lock, TRUE);
    return m_count;
}

void CZtFTPStorage::UploadThread(CZtFTPStorage* self) {
    self->Run();
}

void CZtFTPStorage::Run() {
    for (;;) {
        bool due = false;
        DWORD wait = INFINITE;
        {
            CSingleLock hold(&m_lock, TRUE);
            if (m_stop) return;
            const ULONGLONG now = GetTickCount64();
            for (const UPLOAD_ITEM& item : m_queue) {
                if (item.notBefore <= now) {
                    due = true;
                    break;
                }
                wait = static_cast<DWORD>(std::min<ULONGLONG>(wait, item.notBefore - now));
            }
        }
        if (!due || !MayRun()) {
            WaitForSingleObject(m_wake, due ? INFINITE : wait);
            continue;
        }
        if (const DWORD pause = RunConnection(); pause != 0) WaitForSingleObject(m_wake, pause);
    }
}

DWORD CZtFTPStorage::RunConnection() {
    // What woke the worker is handled by this round: the pause after a failure is a full one.
    ResetEvent(m_wake);
    if (!LoadConfig()) return s_retryDelayMs;
    ACCOUNT account;
    unsigned generation = 0;
    {
        CSingleLock hold(&m_lock, TRUE);
        account = m_account;
        generation = m_configGeneration;
    }
    CInternetSession inet(L"ZT FTP Session", 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    inet.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, s_connectTimeoutMs);
    inet.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, s_answerTimeoutMs);
    {
        CSingleLock hold(&m_lock, TRUE);
        if (m_stop) return 0;
        m_inet = &inet;
    }
    struct Unregister {
        CZtFTPStorage& self;
        ~Unregister() {
            CSingleLock hold(&self.m_lock, TRUE);
            self.m_inet = nullptr;
        }
    } unregister{*this};

    CString where;
    where.Format(L"FTP upload of core %d to %s:%d as \"%s\"", m_nCore, account.host.GetString(), account.port,
                 account.user.GetString());
    std::unique_ptr<CFtpConnection> connection;
    try {
        connection.reset(inet.GetFtpConnection(account.host, account.user, account.pwd,
                                               static_cast<INTERNET_PORT>(account.port), account.passive));
        // Without a folder the files go into the account's own.
        if (!account.path.IsEmpty() && !connection->SetCurrentDirectory(account.path)) {
            CZtUploadLog::Report(where + L": the folder \"" + account.path +
                                 L"\" cannot be opened; files kept");
            return s_retryDelayMs;
        }
    } catch (CInternetException* error) {
        CString line;
        line.Format(L"%s: no connection (error %u); files kept", where.GetString(), error->m_dwError);
        error->Delete();
        CZtUploadLog::Report(line);
        return s_retryDelayMs;
    }

    const std::wstring accountFolder = AccountFolder(account);
    bool renames = !RenameRefused(accountFolder) && MayRename(connection.get());
    // Switched off or shutting down: the items wait in the queue.
    while (MayRun()) {
        std::list<UPLOAD_ITEM>::iterator item;
        {
            CSingleLock hold(&m_lock, TRUE);
            // A new server or account takes the files from now on: this connection ends.
            if (m_stop || m_configGeneration != generation) break;
            const ULONGLONG now = GetTickCount64();
            item = std::find_if(m_queue.begin(), m_queue.end(),
                                [now](const UPLOAD_ITEM& i) { return i.notBefore <= now; });
            if (item == m_queue.end()) break;
            // Only this thread removes items, so the item stays put while it is sent.
            item->inTransfer = true;
        }
        const bool renamed = renames;
        const Outcome outcome = UploadFile(connection.get(), *item, renames, where);
        if (renamed && !renames) {
            std::lock_guard hold(s_noRenameLock);
            s_noRename.insert(accountFolder);
        }
        CString line;
        {
            CSingleLock hold(&m_lock, TRUE);
            item->inTransfer = false;
            if (outcome == Outcome::Stored) {
                --m_count;
                m_queuedBytes -= item->length;
                m_queue.erase(item);
                continue;
            }
            // A transfer cut short by the shutdown is no attempt of the file's.
            if (m_stop) break;
            const int limit = std::max(s_maxAttempts, 1);
            if (++item->attempts >= limit) {
                line.Format(L"%s: \"%s\" not stored after %d attempts; dropped", where.GetString(),
                            item->name.GetString(), item->attempts);
                --m_count;
                m_queuedBytes -= item->length;
                m_queue.erase(item);
            } else {
                line.Format(L"%s: \"%s\" not stored (attempt %d of %d); kept", where.GetString(),
                            item->name.GetString(), item->attempts, limit);
                item->notBefore = GetTickCount64() + s_retryDelayMs;
            }
        }
        CZtUploadLog::Report(line);
        // A broken connection is made again for the files behind; this one waits its turn.
        if (outcome == Outcome::Broken) break;
    }
    return 0;
}

namespace {

// The server's no to one command (a folder it may not write, a name it refuses, a right the
// account lacks) leaves the connection usable; anything else (a cut, a stall) does not.
bool Refusal(DWORD error) {
    return error == ERROR_INTERNET_EXTENDED_ERROR;
}

} // namespace

CZtFTPStorage::Outcome CZtFTPStorage::Store(CFtpConnection* connection, const CString& name,
                                            const UPLOAD_ITEM& item) {
    try {
        std::unique_ptr<CInternetFile> file(
            connection->OpenFile(name, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 1));
        if (!file) return Outcome::Refused;
        file->Write(item.data.data(), item.length);
        file->Close();
    } catch (CInternetException* error) {
        const bool refused = Refusal(error->m_dwError);
        error->Delete();
        return refused ? Outcome::Refused : Outcome::Broken;
    }
    return Outcome::Stored;
}

bool CZtFTPStorage::MayRename(CFtpConnection* connection) {
    // The account's rights in the folder, where the server states them (the "perm" fact of an
    // MLST answer): without "f" a file under a temporary name could not be renamed and might not
    // be removable either. A server that does not say is tried.
    CString folder;
    if (!connection->GetCurrentDirectory(folder)) return true;
    try {
        connection->Command(L"MLST " + folder);
    } catch (CInternetException* error) {
        error->Delete();
        return true;
    }
    DWORD code = 0, length = 0;
    InternetGetLastResponseInfo(&code, nullptr, &length);
    std::wstring reply(length, L'\0');
    if (!InternetGetLastResponseInfo(&code, reply.data(), &length)) return true;
    reply.resize(length);
    // The facts are the line that begins with a blank: "fact=value;...; path".
    const size_t line = reply.find(L"\n ");
    if (line == std::wstring::npos) return true;
    std::wstring facts = reply.substr(line + 2);
    facts = facts.substr(0, facts.find_first_of(L" \r\n"));
    std::transform(facts.begin(), facts.end(), facts.begin(), [](wchar_t c) { return std::towlower(c); });
    const size_t perm = (L";" + facts).find(L";perm=");
    if (perm == std::wstring::npos) return true;
    const std::wstring rights = facts.substr(perm + 5, facts.find(L';', perm) - perm - 5);
    return rights.find(L'f') != std::wstring::npos;
}

CZtFTPStorage::Outcome CZtFTPStorage::UploadFile(CFtpConnection* connection, const UPLOAD_ITEM& item,
                                                 bool& renames, const CString& where) {
    if (!renames) return Store(connection, item.name, item);
    const CString partial = item.name + L".part";
    Outcome outcome = Store(connection, partial, item);
    if (outcome == Outcome::Refused) connection->Remove(partial);
    if (outcome != Outcome::Stored) return outcome;
    // Whole on the server: only now under its real name.
    if (connection->Rename(partial, item.name)) return Outcome::Stored;
    if (!Refusal(GetLastError())) return Outcome::Broken;
    // A server that renames onto no name in use: the old file makes way for the new one.
    if (connection->Remove(item.name)) {
        if (connection->Rename(partial, item.name)) return Outcome::Stored;
        if (!Refusal(GetLastError())) return Outcome::Broken;
    } else if (!Refusal(GetLastError())) {
        return Outcome::Broken;
    }
    // The file goes straight under its name. Where the server takes it so but would not rename
    // to it, the account may store but not rename here: the files after it on this connection go
    // straight too.
    outcome = Store(connection, item.name, item);
    if (outcome == Outcome::Broken) return outcome;
    if (outcome == Outcome::Stored) renames = false;
    if (!connection->Remove(partial))
        CZtUploadLog::Report(where + L": \"" + partial + L"\" cannot be removed from the server");
    return outcome;
}

CString CZtFTPStorage::Section() {
    const int id = m_pEngine->GetVar(ZT_INFO_CORE_ID, 0, VT_INT, 1).intVal;
    CString section;
    section.Format(L"%d\\FTP", id);
    return section;
}

void CZtFTPStorage::LoadSettings() {
    if (m_pEngine == nullptr || m_pEngine->GetReg() == nullptr) return;
    CZtEngineExNS::CZtEngineExRegInterface* reg = m_pEngine->GetReg();
    const CString section = Section();
    int enable = 0;
    reg->RegLoad(section, kEnableEntry, enable);
    wchar_t path[1024] = {};
    std::wcsncpy(path, kDefaultPath, 1023);
    reg->RegLoad(section, kPathEntry, path, 1024);
    m_pEngine->PutVar(ZT_ID_FTP_STORAGE_ENABLE, 0, COleVariant(enable != 0 ? 1 : 0, VT_BOOL), 1);
    m_pEngine->PutVar(ZT_ID_FTP_STORAGE_PATH, 0, COleVariant(path), 1);
}

void CZtFTPStorage::SaveSettings() {
    if (m_pEngine == nullptr || m_pEngine->GetReg() == nullptr) return;
    CZtEngineExNS::CZtEngineExRegInterface* reg = m_pEngine->GetReg();
    const CString section = Section();
    reg->RegSave(section, kEnableEntry, Enabled() ? -1 : 0);
    CString path;
    const COleVariant value = m_pEngine->GetVar(ZT_ID_FTP_STORAGE_PATH, 0, VT_BSTR, 1);
    if (value.vt == VT_BSTR && value.bstrVal != nullptr) path = value.bstrVal;
    reg->RegSave(section, kPathEntry, path.GetString());
}
