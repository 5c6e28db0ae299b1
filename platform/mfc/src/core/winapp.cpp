// The application objects of the process: registration per module, AfxWinMain, the
// command line and the start-up calls.
#include "afx/winapp.h"
#include "app_internal.h"
#include "win/registry.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

extern "C" int __cxa_atexit(void (*fn)(void*), void* arg, void* dso);

namespace {

struct AppRecord {
    CWinApp* app;
    const void* module;
    bool library;  // lives in a shared library rather than the program
    bool attached; // its InitInstance ran
};

// Guards apps and programArgs.
std::mutex appsMutex;
std::vector<AppRecord> apps;
std::vector<CString> programArgs;
bool programArgsSet = false;

std::atomic<bool> failSockets{false};
std::atomic<bool> failOle{false};

// True when the address lies in a shared library; false for the program itself and for
// memory that belongs to no module (the stack, the heap).
bool InSharedLibrary(const void* address, void** base) {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr)
        return false;
    *base = info.dli_fbase;
    link_map* mainMap = nullptr;
    void* self = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    if (self != nullptr) {
        dlinfo(self, RTLD_DI_LINKMAP, &mainMap);
        dlclose(self);
    }
    return map != mainMap;
}

CString ProgramPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return CString();
    path[n] = '\0';
    return CString(path);
}

// The file name without folder and extension.
CString BaseName(const CString& path) {
    CString name = path.Mid(path.ReverseFind(L'/') + 1);
    const int dot = name.ReverseFind(L'.');
    return dot > 0 ? name.Left(dot) : name;
}

std::vector<CString> ArgsLocked() {
    if (!programArgsSet) {
        // Not started through AfxWinMain: take the process's own command line.
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t pos = 0; pos < all.size();) {
            const size_t end = all.find('\0', pos);
            programArgs.emplace_back(all.substr(pos, end - pos).c_str());
            pos = end == std::string::npos ? all.size() : end + 1;
        }
        programArgsSet = true;
    }
    return programArgs;
}

void DetachLibraryApp(void* app) {
    static_cast<CWinApp*>(app)->ExitInstance();
}

// Runs InitInstance of every library object not yet attached, in the order they were made.
void AttachLibraryApps() {
    for (;;) {
        CWinApp* next = nullptr;
        const void* module = nullptr;
        {
            std::lock_guard lock(appsMutex);
            for (AppRecord& r : apps) {
                if (r.library && !r.attached) {
                    r.attached = true;
                    next = r.app;
                    module = r.module;
                    break;
                }
            }
        }
        if (next == nullptr) return;
        next->InitInstance();
        // ExitInstance when the library is unloaded (or at exit), before the object goes.
        __cxa_atexit(&DetachLibraryApp, next, const_cast<void*>(module));
    }
}

CWinApp* ProgramApp() {
    std::lock_guard lock(appsMutex);
    for (const AppRecord& r : apps)
        if (!r.library) return r.app;
    return nullptr;
}

} // namespace

CWinApp::CWinApp(LPCTSTR appName, const void* module) : module_(module) {
    exeName_ = BaseName(ProgramPath());
    appName_ = appName != nullptr ? CString(appName) : exeName_;
    m_pszAppName = appName_;
    m_pszExeName = exeName_;
    m_pszProfileName = m_pszAppName;
    void* base = nullptr;
    const bool library = InSharedLibrary(module, &base);
    if (base != nullptr) m_hInstance = static_cast<HINSTANCE>(base);
    std::lock_guard lock(appsMutex);
    apps.push_back({this, module, library, false});
}

CWinApp::~CWinApp() {
    for (CDocTemplate* t : m_templates)
        zt::mfc::DeleteDocTemplate(t);
    std::lock_guard lock(appsMutex);
    std::erase_if(apps, [this](const AppRecord& r) { return r.app == this; });
}

namespace zt::mfc {
CWinApp* AppOfModule(const void* module) {
    AttachLibraryApps();
    {
        std::lock_guard lock(appsMutex);
        for (const AppRecord& r : apps)
            if (r.library && r.module == module) return r.app;
    }
    return ProgramApp();
}

void SetInitFailures(bool sockets, bool ole) {
    failSockets = sockets;
    failOle = ole;
}

std::vector<CString> CommandLineArgs() {
    std::lock_guard lock(appsMutex);
    return ArgsLocked();
}
} // namespace zt::mfc

BOOL CWinApp::InitInstance() {
    return TRUE;
}

namespace {
// Tells the user what the settings store has to say (a damaged file kept, a change not saved),
// on the application's thread at a point where a message box may wait.
void TellSettingsNotices() {
    for (const std::wstring& text : zt::win::TakeRegistryNotices())
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
}
} // namespace

// Only the program's own application tells: a library's ends while the process unloads it.
int CWinApp::ExitInstance() {
    // The settings saved while closing are written by now.
    if (this == ProgramApp()) TellSettingsNotices();
    return CWinThread::ExitInstance();
}

BOOL CWinApp::OnIdle(LONG count) {
    if (count <= 0 && this == ProgramApp()) TellSettingsNotices();
    return CWinThread::OnIdle(count);
}

void CCommandLineInfo::ParseParam(const TCHAR* param, BOOL flag, BOOL) {
    if (!flag && m_strFileName.IsEmpty() && param != nullptr) {
        m_strFileName = param;
        m_nShellCommand = FileOpen;
    }
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
    const std::vector<CString> args = zt::mfc::CommandLineArgs();
    for (size_t i = 1; i < args.size(); ++i) {
        const CString& a = args[i];
        const BOOL flag = !a.IsEmpty() && (a[0] == L'/' || a[0] == L'-');
        info.ParseParam(flag ? a.GetString() + 1 : a.GetString(), flag, i + 1 == args.size());
    }
}

CWnd* AFXAPI AfxGetMainWnd() {
    CWinThread* thread = AfxGetThread();
    if (thread == nullptr) thread = AfxGetApp();
    return thread != nullptr ? thread->GetMainWnd() : nullptr;
}

HINSTANCE AFXAPI AfxGetInstanceHandle() {
    CWinApp* app = AfxGetApp();
    return app != nullptr ? app->m_hInstance : nullptr;
}

HINSTANCE AFXAPI AfxGetResourceHandle() {
    return AfxGetInstanceHandle();
}

LPCTSTR AFXAPI AfxGetAppName() {
    CWinApp* app = AfxGetApp();
    return app != nullptr ? app->m_pszAppName : L"";
}

int AFXAPI AfxWinMain(int argc, char** argv) {
    {
        std::lock_guard lock(appsMutex);
        programArgs.clear();
        for (int i = 0; i < argc; ++i)
            programArgs.emplace_back(argv[i]);
        programArgsSet = true;
    }
    AttachLibraryApps();
    CWinApp* app = ProgramApp();
    if (app == nullptr) return -1;
    zt::mfc::SetCurrentThreadObject(app);
    CString commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine += (i > 1 ? L" " : L"") + CString(argv[i]);
    static std::wstring commandLineText; // m_lpCmdLine points into it
    commandLineText.assign(commandLine.GetString());
    app->m_lpCmdLine = commandLineText.data();
    int code;
    if (!app->InitApplication() || !app->InitInstance()) {
        zt::mfc::DestroyMainWindow(app);
        code = app->ExitInstance();
    } else {
        code = app->Run();
    }
    zt::mfc::SetCurrentThreadObject(nullptr);
    return code;
}

BOOL AFXAPI AfxSocketInit(WSADATA*) {
    return failSockets ? FALSE : TRUE;
}
BOOL AFXAPI AfxOleInit() {
    return failOle ? FALSE : TRUE;
}
void AFXAPI AfxOleTerm(BOOL) {}
void AFXAPI AfxEnableControlContainer() {}
