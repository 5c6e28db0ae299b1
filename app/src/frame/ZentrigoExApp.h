// The application object: it owns the engine cores and runs the program's life (construction,
// start-up, shutdown, the splash handshake, the start guard, the command line, the crash restart
// and the restart after the number of cores changed).
//
// Thread rule: everything runs on the UI thread except OnCrash (the faulting thread) and what the
// engine's callbacks reach: the current core, the cores' count and `m_started` are read from
// engine threads and kept atomic; the engine shows and ends the splash from its threads, so the
// splash file has a lock of its own.
#pragma once

#include "Cmdl.h"
#include "NewVarEvent.h"
#include "ZtEngineExProc.h"
#include "ZtEngineExProcDb.h"
#include "ZtEngineExProcReg.h"
#include "ZtFTPStorage.h"

#include <ZtEngineEx.h>
#include <afxwinappex.h>
#include <win/crash.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class CZentrigoExDoc;
class CZentrigoExView;
class CZentrigoExFrame;
class CZentrigoExOverview;
class CZentrigoExGraph;
class CZentrigoExHist;
class CZentrigoExQT;
class CZentrigoExSV;
class CZentrigoExLD;
class CZentrigoExLDR;
class CZentrigoExAI;
class CZentrigoExVPos;
class CZentrigoExProp;

// One analysis core: its engine facade and the three callback objects the engine calls.
struct CORE {
    int index = 0;
    int started = 0; // 1 after Start succeeded
    CZtEngineExNS::CZtEngineExLD engine;
    CZtEngineExProc proc;
    CZtEngineExProcDb procDb;
    CZtEngineExProcReg procReg;
    CZtFTPStorage* ftp = nullptr; // owned; null after the core was stopped

    CORE() = default;
    ~CORE() { delete ftp; }
    CORE(const CORE&) = delete;
    CORE& operator=(const CORE&) = delete;
};

// 1: no crash restart. 1 until InitInstance clears it, 1 again when an engine does not start.
extern std::atomic<int> g_nNoRestart;
// Milliseconds since the system started, taken before the application object is built.
extern std::atomic<std::uint64_t> g_nStartTick;

class CZentrigoExApp : public CWinAppEx, public CNewVarEventZT {
public:
    CZentrigoExApp();
    ~CZentrigoExApp() override;

    // The one application object, null while there is none.
    static CZentrigoExApp* Get();

    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL SaveState(LPCTSTR sectionName = nullptr, CFrameImpl* frameImpl = nullptr) override;
    BOOL StoreWindowPlacement(const CRect& normalPosition, int flags, int showCmd) override;
    void OnClosingMainFrame(CFrameImpl* frameImpl) override;

    // Creates core records until there are `last` (-1: the value "cores" of "Settings").
    void CreateCoreRecords(int last);
    void AfterStartSetup();
    // Stops the started cores once and marks a clean stop.
    void StopEngines();
    void PauseCores(int pause);
    // Replaces this process by a new start of the program; with exitOnFailure, a failure ends
    // the process with exit code 1. The caller ends the splash first (the new start shows its own).
    void RespawnSelf(bool exitOnFailure);
    bool MayStoreState();
    void OnVarEvent(int id, int index) override; // the cores' count changed
    // Also called by the engine from its threads (SetSplashClosed).
    void StartSplash();
    void StopSplash();
    // The splash handshake file's path; empty while no splash is shown.
    CString SplashFile();
    static LONG OnCrash(EXCEPTION_POINTERS* pointers);

    // Configuration check: true when the configuration files changed and the saved workspace
    // was reset.
    bool CheckConfigVersion();
    // Deletes the saved workspace key of that name; null: "Workspace", "Property", "Docking".
    // False when a key could not be deleted.
    bool ResetWorkspace(const wchar_t* name);
    // Deletes a key of HKEY_CURRENT_USER with all its subkeys; path holds 520 characters.
    static bool DeleteRegTree(wchar_t* path);
    // Tells the user in one message of the configuration files that could not be used as they
    // are (each file with its reason) and were not told of yet in this run; false when none.
    bool ShowConfigProblems();

    // A pane going clears the application's pointer to it (when it is still the one kept).
    template <typename Pane> static void ForgetPane(const Pane* pane, Pane* CZentrigoExApp::*slot) {
        if (CZentrigoExApp* app = Get(); app != nullptr && app->*slot == pane) app->*slot = nullptr;
    }

    // The program folder, with its final separator.
    static CString ProgramFolder();

    CORE* CurrentCore() const { return m_pCurrentCore.load(); }
    int CurrentCoreIndex() const;
    int CoreCount() const { return m_nCoreCount.load(); }
    CORE* Core(int index) const;
    int Started() const { return m_started.load(); }
    void RaiseStarted() { ++m_started; }

    CZentrigoExDoc* m_pDoc = nullptr;         // set and cleared by the document
    CZentrigoExView* m_pView = nullptr;       // set and cleared by the view
    CZentrigoExFrame* m_pMainFrame = nullptr; // set and cleared by the main frame
    // The panes of one kind each: set by the pane set's factory (a later pane of the kind
    // replaces the earlier), cleared by the pane's destructor.
    CZentrigoExGraph* m_pGraph = nullptr;
    CZentrigoExHist* m_pHist = nullptr;
    CZentrigoExQT* m_pQT = nullptr;
    CZentrigoExSV* m_pSV = nullptr;
    CZentrigoExLD* m_pLD = nullptr;
    CZentrigoExLDR* m_pLDR = nullptr;
    CZentrigoExAI* m_pAI = nullptr;
    CZentrigoExVPos* m_pVPos = nullptr;
    // The property panes showing the user database and the measurement's progress: set while
    // such a pane builds its content, cleared by the pane's destructor.
    CZentrigoExProp* m_pUserDb = nullptr;
    CZentrigoExProp* m_pProgress = nullptr;

    std::atomic<CORE*> m_pCurrentCore{nullptr};
    std::vector<CORE*> m_cores; // owned; index = core index
    CCmdl m_cmdl;
    CString m_strRegKey;
    int m_nPrevStartsOk = 1;
    std::atomic<int> m_nStopped{0};
    std::atomic<int> m_nStartupDone{0};
    int m_nQuitRequests = 0;
    std::atomic<int> m_nBusy{0};
    std::atomic<int> m_nCloseCount{0};
    int m_nStart = 0;
    std::atomic<int> m_started{0}; // gates the settings writes
    int m_nNeedRestart = 0;
    bool m_bGuardTaken = false;                 // this start counted itself in "bStartOK"
    bool m_bTellingProblems = false;            // the configuration message is open
    CZentrigoExOverview* m_pOverview = nullptr; // the open overview; set and cleared by it

private:
    void PrepareRespawn();
    void StopSplashLocked();

    std::mutex m_splashLock; // guards m_strSplashFile and the handshake file it names
    CString m_strSplashFile;

    std::atomic<int> m_nCoreCount{0};
    // The restart's arguments, built before any crash can come: a crash filter only execs.
    std::vector<std::wstring> m_respawnArgs;
    std::vector<const wchar_t*> m_respawnArgv;
    CString m_respawnPath;
};

// The one place the number of cores is bounded: the core commands address 100 cores.
constexpr int kMaxCores = 100;
