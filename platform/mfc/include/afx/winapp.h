// CWinApp: the application object, its command line and its profile in the registry.
//
// Each module (the program and each library) may have one application object; its
// constructor registers it. The program's object runs the program through AfxWinMain; a
// library's object gets InitInstance when the framework first starts or first meets the
// library, and ExitInstance when the library goes. AfxGetApp answers the calling module's
// object, else the program's. Thread rule: the profile functions are thread-safe as the
// registry is; everything else belongs to the thread that runs the application.
#pragma once

#include "afx/winthread.h"

#include <vector>

class CDocTemplate;

// The module's own handle, which tells a library's application object from the program's. Declared
// as the compiler declares it for static destructors, so the two declarations agree in any order.
extern __attribute__((visibility("hidden"))) void* __dso_handle;

class CCommandLineInfo : public CObject {
public:
    enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };

    CCommandLineInfo() = default;
    // One token of the command line: param without its leading '/' or '-' when flag is set;
    // last is set for the final token. The framework's own handling takes a plain token as
    // the file to open.
    virtual void ParseParam(const TCHAR* param, BOOL flag, BOOL last);

    BOOL m_bShowSplash = TRUE;
    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomated = FALSE;
    int m_nShellCommand = FileNew;
    CString m_strFileName;
};

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    // module identifies the module the object lives in; leave it to its default.
    explicit CWinApp(LPCTSTR appName = nullptr, const void* module = &__dso_handle);
    ~CWinApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    int Run() override;
    virtual BOOL InitApplication() { return TRUE; }
    // Idle work of the application: the frame's command-state updates, then the thread's.
    BOOL OnIdle(LONG count) override;

    // The command line, token by token, into info.
    void ParseCommandLine(CCommandLineInfo& info);
    // Carries out what the command line asked: a new document (through the document
    // templates) or nothing. FALSE when the document could not be made.
    BOOL ProcessShellCommand(CCommandLineInfo& info);

    // The profile moves into the registry: HKEY_CURRENT_USER\Software\<key>\<profile name>.
    void SetRegistryKey(LPCTSTR key);
    // Reads the recent-file list (at most maxMRU names).
    void LoadStdProfileSettings(UINT maxMRU = 4);
    void SetAppID(LPCTSTR appId) { m_strAppID = appId; }
    void EnableTaskbarInteraction(BOOL enable = TRUE) { m_bTaskbarInteraction = enable; }

    // Profile values under HKEY_CURRENT_USER\Software\<key>\<profile name>\<section>. Without a
    // registry key there is no profile: reads give the default, writes fail.
    virtual UINT GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue);
    virtual BOOL WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value);
    virtual CString GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue = nullptr);
    // entry NULL deletes the section; value NULL deletes the entry.
    virtual BOOL WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value);
    // *data receives a block made with new[] that the caller releases with delete[].
    virtual BOOL GetProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE* data, UINT* bytes);
    virtual BOOL WriteProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE data, UINT bytes);
    // Open keys that the caller closes; NULL without a registry key or on failure.
    HKEY GetAppRegistryKey();

    // The program's icon (IDR_MAINFRAME, 128): the file "<program>.ico" beside the program,
    // e.g. ZentrigoEx.ico, at the standard icon size. NULL when the file is missing or
    // unreadable, or for any other id. The icon lives for the process.
    HICON LoadIcon(UINT id) const;

    void AddDocTemplate(CDocTemplate* pTemplate);
    // Closes every document; the templates stay.
    void CloseAllDocuments(BOOL endSession);
    virtual BOOL SaveAllModified();
    // Puts the name first in the recent-file list (kept to the count LoadStdProfileSettings set).
    virtual void AddToRecentFileList(LPCTSTR pathName);

    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszRegistryKey = nullptr;
    LPCTSTR m_pszProfileName = nullptr;
    LPCTSTR m_pszExeName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPTSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = 1; // SW_SHOWNORMAL
    DWORD m_dwRestartManagerSupportFlags = 0;
    std::vector<CString> m_recentFiles; // newest first

protected:
    CString m_strAppID;
    BOOL m_bTaskbarInteraction = TRUE;
    UINT m_nMaxMRU = 0;
    std::vector<CDocTemplate*> m_templates; // owned

private:
    CString appName_, registryKey_, profileName_, exeName_;
    const void* module_; // the module's handle as the C++ runtime knows it
};

namespace zt::mfc {
// The application object of the module whose handle is given, else the program's.
CWinApp* AppOfModule(const void* module);
// For tests: make AfxSocketInit and AfxOleInit fail (until set back).
void SetInitFailures(bool sockets, bool ole);
} // namespace zt::mfc

// The calling module's application object, else the program's.
__attribute__((visibility("hidden"), always_inline)) inline CWinApp* AfxGetApp() {
    return zt::mfc::AppOfModule(&__dso_handle);
}
// The main window of the current thread's application.
CWnd* AFXAPI AfxGetMainWnd();
HINSTANCE AFXAPI AfxGetInstanceHandle();
HINSTANCE AFXAPI AfxGetResourceHandle();
LPCTSTR AFXAPI AfxGetAppName();

// Runs the program's application object: library objects' InitInstance, then the program's
// InitInstance; FALSE runs ExitInstance at once, TRUE runs the message loop. The result is
// ExitInstance's, the program's exit code.
int AFXAPI AfxWinMain(int argc, char** argv);

// Start-up calls that need nothing here; they answer success unless a test made them fail.
struct WSADATA;
BOOL AFXAPI AfxSocketInit(WSADATA* data = nullptr);
BOOL AFXAPI AfxOleInit();
void AFXAPI AfxOleTerm(BOOL justRevoke = FALSE);
void AFXAPI AfxEnableControlContainer();
