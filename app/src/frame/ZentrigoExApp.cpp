#include "ZentrigoExApp.h"
#include "ZentrigoExOverview.h"

#include "AMCapWnd.h"
#include "Resource.h"
#include "ZentrigoExDoc.h"
#include "ZentrigoExFrame.h"
#include "ZentrigoExView.h"
#include "ZtHTTPStorage.h"

#include <afxwin.h>
#include <commctrl.h>
#include <user/responder.h>
#include <win/clock.h>
#include <win/config_file.h>
#include <win/file.h>
#include <win/module.h>
#include <win/path.h>
#include <win/process.h>
#include <win/sound.h>

#include <algorithm>
#include <cstdlib>

std::atomic<int> g_nNoRestart{1};
std::atomic<std::uint64_t> g_nStartTick{0};

namespace {

std::atomic<CZentrigoExApp*> s_app{nullptr};

constexpr wchar_t kAppName[] = L"ZentrigoEx";
constexpr wchar_t kSettings[] = L"Settings";

} // namespace

CZentrigoExApp::CZentrigoExApp() : CWinAppEx(TRUE) {
    // Taken here rather than by a static of another unit, whose order against the application
    // object would be unspecified.
    std::uint64_t unset = 0;
    g_nStartTick.compare_exchange_strong(unset, GetTickCount64());
    s_app = this;
    // The profile and the workspace live below the application's own name, whatever the file.
    m_pszAppName = kAppName;
    m_pszProfileName = kAppName;
    StartSplash();
    m_dwRestartManagerSupportFlags = 0x3F;
    SetAppID(L"Quelm.Zentrigo.10");
    m_cores.reserve(kMaxCores);
    CreateCoreRecords(1);
    m_pCurrentCore = m_cores.front();
    Join();
}

CZentrigoExApp::~CZentrigoExApp() {
    // Engine threads walk the listener list: leave it before any member goes.
    Leave();
    StopSplash();
    m_pCurrentCore = nullptr;
    for (CORE* core : m_cores)
        delete core;
    m_cores.clear();
    CZentrigoExApp* self = this;
    s_app.compare_exchange_strong(self, nullptr);
}

CZentrigoExApp* CZentrigoExApp::Get() {
    return s_app.load();
}

int CZentrigoExApp::CurrentCoreIndex() const {
    CORE* core = m_pCurrentCore.load();
    return core != nullptr ? core->index : -1;
}

CORE* CZentrigoExApp::Core(int index) const {
    return index >= 0 && index < static_cast<int>(m_cores.size()) ? m_cores[index] : nullptr;
}

CString CZentrigoExApp::ProgramFolder() {
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    CString folder(path);
    const int cut = std::max(folder.ReverseFind(L'\\'), folder.ReverseFind(L'/'));
    return folder.Left(cut + 1);
}

void CZentrigoExApp::CreateCoreRecords(int last) {
    if (last == -1) last = static_cast<int>(GetProfileInt(kSettings, L"cores", 1));
    // A stored count outside 1..100 (a damaged value) must not start cores without bound.
    last = std::clamp(last, 1, kMaxCores);
    const int first = static_cast<int>(m_cores.size());
    for (int i = first; i < last; ++i) {
        auto* core = new CORE;
        core->index = i;
        core->engine.PutVar(ZT_INFO_CORE_ID, 0, COleVariant(i, VT_INT), 1);
        core->engine.PutVar(ZT_INFO_CORE_USE, 0, COleVariant(i + 1, VT_INT), 1);
        core->proc.m_nCore = core->procDb.m_nCore = core->procReg.m_nCore = i;
        core->proc.Connect(&core->engine);
        core->procReg.Connect(&core->engine);
        core->procDb.Connect(&core->engine);
        core->ftp = new CZtFTPStorage(&core->engine, i);
        m_cores.push_back(core);
    }
    m_nCoreCount = static_cast<int>(m_cores.size());
    // Every core learns the final count, so that no core holds a smaller one that would read
    // as a change of the number of cores.
    if (m_cores.size() > 1)
        for (CORE* core : m_cores)
            core->engine.PutVar(ZT_INFO_CORE_USE, 0, COleVariant(static_cast<int>(m_cores.size()), VT_INT),
                                1);
}

BOOL CZentrigoExApp::InitInstance() {
    // A new start tells of every configuration problem again.
    zt::win::ResetConfigProblems();
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    CWinAppEx::InitInstance();

    if (!AfxSocketInit()) {
        AfxMessageBox(L"Windows sockets initialization failed.");
        return FALSE;
    }
    if (!AfxOleInit()) {
        AfxMessageBox(
            L"OLE initialization failed.  Make sure that the OLE libraries are the correct version.");
        return FALSE;
    }
    AfxEnableControlContainer();
    EnableTaskbarInteraction(FALSE);
    ParseCommandLine(m_cmdl);

    if (m_cmdl.Has(L"/r")) {
        try {
            CAMCapWnd::RegisterDLL(true);
        } catch (DWORD) {
            // Group membership could not be asked: nothing registered, and the start ends anyway.
        }
        return FALSE;
    }
    PrepareRespawn();
    if (!m_cmdl.Has(L"/norestart")) {
        g_nNoRestart = 0;
        SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
        SetUnhandledExceptionFilter(&CZentrigoExApp::OnCrash);
    }

    m_strRegKey = CurrentCore()->procReg.GetRegBase0();
    // A stop request during the delay ends the program before anything of a run starts.
    if (const std::uint64_t delay = m_cmdl.DelayMs();
        delay > 0 && zt::user::WaitForStopRequest(static_cast<DWORD>(delay)))
        return FALSE;
    SetRegistryKey(m_strRegKey);
    CreateCoreRecords(-1);

    // Start guard: each start counts down, a clean stop puts 2 back.
    const int guard = static_cast<int>(GetProfileInt(kSettings, L"bStartOK", 2));
    m_nPrevStartsOk = guard >= 0 ? 1 : 0;
    WriteProfileInt(kSettings, L"bStartOK", guard - 1);
    m_bGuardTaken = true;

    CheckConfigVersion();

    m_nStart = static_cast<int>(GetProfileInt(L"Start", L"nStart", 1));
    LoadStdProfileSettings(4);
    SetCurrentDirectoryW(ProgramFolder());

    InitContextMenuManager();
    InitKeyboardManager();
    InitTooltipManager();
    GetTooltipManager()->SetTooltipParams(AFX_TOOLTIP_TYPE_ALL);

    AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CZentrigoExDoc),
                                          RUNTIME_CLASS(CZentrigoExFrame), RUNTIME_CLASS(CZentrigoExView)));
    if (!ProcessShellCommand(m_cmdl)) return FALSE;

    HWND result = CurrentCore()->engine.GetWindow();
    if (result != nullptr && ::IsWindow(result))
        AfterStartSetup();
    else if (m_pMainWnd != nullptr)
        m_pMainWnd->ShowWindow(SW_HIDE);
    StopSplash();
    return TRUE;
}

void CZentrigoExApp::AfterStartSetup() {
    ++m_nBusy;
    if (m_pMainFrame != nullptr) m_pMainFrame->OnAfterStartSetup();
    for (CORE* core : m_cores)
        if (core->ftp != nullptr) core->ftp->LoadSettings();
    for (CORE* core : m_cores) {
        // An unknown tag answers 0, which is no variable: nothing to register then.
        const int id = core->engine.Tag2Id(L"ZT_HTTP_STORAGE_URL");
        if (id != 0) core->engine.AddId(id, L"ZT_HTTP_STORAGE_URL");
    }
    m_nStartupDone = 1;
    --m_nBusy;
}

void CZentrigoExApp::StopEngines() {
    // Once; and also when start-up did not finish, so that the cores that did start stop.
    if (m_nStopped.exchange(1) != 0) return;
    PlaySoundW(nullptr, nullptr, SND_PURGE);
    if (m_pMainFrame != nullptr) m_pMainFrame->OnStopEngines();
    if (m_pOverview != nullptr) m_pOverview->DestroyWindow();
    for (CORE* core : m_cores)
        if (core->started) {
            // A post still waiting for its server ends before the core stops.
            CZtHTTPStorage::EndPosts(&core->procDb);
            core->engine.Stop();
            core->started = 0;
            if (core->ftp != nullptr) {
                core->ftp->SaveSettings();
                delete core->ftp; // ends a transfer in progress first
                core->ftp = nullptr;
            }
        }
    if (m_bGuardTaken) WriteProfileInt(kSettings, L"bStartOK", 2);
}

int CZentrigoExApp::ExitInstance() {
    AfxOleTerm();
    const int code = CWinAppEx::ExitInstance();
    // No engine thread may call into a record that goes.
    StopEngines();
    m_pCurrentCore = nullptr;
    for (CORE* core : m_cores)
        delete core;
    m_cores.clear();
    m_nCoreCount = 0;
    // The new process keeps this one's id, so a splash left up would wait for it through its
    // whole run. No engine thread is left to show another one.
    StopSplash();
    if (m_nNeedRestart) RespawnSelf(false);
    return code;
}

BOOL CZentrigoExApp::PreTranslateMessage(MSG* msg) {
    if (CORE* core = CurrentCore();
        core != nullptr && core->started && core->engine.PreTranslateMessage(msg) != 0)
        return TRUE;
    return CWinAppEx::PreTranslateMessage(msg);
}

void CZentrigoExApp::PauseCores(int pause) {
    for (CORE* core : m_cores)
        if (core->started) {
            core->engine.PutVar(62, 0, COleVariant(pause, VT_INT), 1);
            if (pause) core->proc.PutImg0();
        }
    Sleep(500);
    for (CORE* core : m_cores)
        if (core->started) core->proc.Sync();
}

void CZentrigoExApp::OnVarEvent(int id, int index) {
    (void)index;
    if (id != ZT_INFO_CORE_USE || m_pDoc == nullptr) return;
    CORE* core = CurrentCore();
    if (core == nullptr) return;
    const int n = std::clamp(static_cast<int>(core->engine.GetVar(ZT_INFO_CORE_USE, 0, VT_INT, 1).intVal), 1,
                             kMaxCores);
    WriteProfileInt(kSettings, L"cores", n);
    if (n != CoreCount()) m_nNeedRestart = 1;
}

bool CZentrigoExApp::MayStoreState() {
    if (m_nCloseCount == 0 || m_nQuitRequests != 0) return false;
    if (m_pMainFrame == nullptr || !m_pMainFrame->IsStartupDone()) return false;
    CORE* core = CurrentCore();
    if (core == nullptr) return true;
    CZtEngineExNS::CZtEngineExMeasureInterface* measure = core->engine.GetMeasure();
    return measure == nullptr || !measure->IsStarted();
}

BOOL CZentrigoExApp::SaveState(LPCTSTR sectionName, CFrameImpl* frameImpl) {
    if (!MayStoreState()) return FALSE;
    return CWinAppEx::SaveState(sectionName, frameImpl);
}

BOOL CZentrigoExApp::StoreWindowPlacement(const CRect& normalPosition, int flags, int showCmd) {
    if (!MayStoreState()) return FALSE;
    return CWinAppEx::StoreWindowPlacement(normalPosition, flags, showCmd);
}

void CZentrigoExApp::OnClosingMainFrame(CFrameImpl* frameImpl) {
    m_bSaveState = MayStoreState() ? TRUE : FALSE;
    CWinAppEx::OnClosingMainFrame(frameImpl);
}

void CZentrigoExApp::PrepareRespawn() {
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    m_respawnPath = path;
    m_respawnArgs.clear();
    // The new program sees its own path as this system's programs see theirs.
    const CString shown(zt::win::NativePath(path).c_str());
    for (const CString& arg : m_cmdl.RespawnArgs(shown))
        m_respawnArgs.emplace_back(arg.GetString());
    m_respawnArgv.clear();
    for (const std::wstring& arg : m_respawnArgs)
        m_respawnArgv.push_back(arg.c_str());
    m_respawnArgv.push_back(nullptr);
}

void CZentrigoExApp::RespawnSelf(bool exitOnFailure) {
    if (m_respawnArgv.empty()) PrepareRespawn();
    _wexecv(m_respawnPath.GetString(), m_respawnArgv.data());
    if (exitOnFailure) std::_Exit(1);
}

LONG CZentrigoExApp::OnCrash(EXCEPTION_POINTERS*) {
    CZentrigoExApp* app = s_app.load();
    if (app == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    // The faulting thread may be the one holding the lock: then the splash stays.
    std::unique_lock hold(app->m_splashLock, std::try_to_lock);
    if (hold.owns_lock()) app->StopSplashLocked();
    if (g_nNoRestart.load() == 1 || app->m_nStopped.load() != 0 || app->m_nCloseCount.load() != 0)
        return EXCEPTION_CONTINUE_SEARCH;
    app->m_started = 0;
    // A crash during the first seconds would come back at every start.
    if (GetTickCount64() - g_nStartTick.load() > 5000) app->RespawnSelf(true);
    return EXCEPTION_CONTINUE_SEARCH;
}

void CZentrigoExApp::StartSplash() {
    std::lock_guard hold(m_splashLock);
    if (!m_strSplashFile.IsEmpty()) return;
    const CString library = ProgramFolder() + L"Prelumen.dll";
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return;
    // A fresh name of our own, made by the system: every instance has its own handshake file.
    wchar_t file[MAX_PATH * 2] = {};
    if (GetTempFileNameW(temp, L"ZTSS", 0, file) == 0) return;
    HANDLE h =
        CreateFileW(file, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DeleteFileW(file);
        return;
    }
    CStringA pid;
    pid.Format("%u", GetCurrentProcessId());
    DWORD written = 0;
    const BOOL ok = ::WriteFile(h, pid.GetString(), static_cast<DWORD>(pid.GetLength()), &written, nullptr);
    CloseHandle(h);
    wchar_t shortPath[MAX_PATH * 2] = {};
    if (!ok || GetShortPathNameW(file, shortPath, MAX_PATH * 2) == 0) {
        DeleteFileW(file);
        return;
    }
    m_strSplashFile = shortPath;
    CString parameters;
    parameters.Format(L"\"%s\",ShowPrelumen \"%s\"", library.GetString(), shortPath);
    ShellExecuteW(nullptr, nullptr, L"rundll32", parameters, nullptr, SW_SHOWNORMAL);
}

void CZentrigoExApp::StopSplash() {
    std::lock_guard hold(m_splashLock);
    StopSplashLocked();
}

void CZentrigoExApp::StopSplashLocked() {
    if (m_strSplashFile.IsEmpty()) return;
    if (DeleteFileW(m_strSplashFile)) m_strSplashFile.Empty();
}

CString CZentrigoExApp::SplashFile() {
    std::lock_guard hold(m_splashLock);
    return m_strSplashFile;
}
