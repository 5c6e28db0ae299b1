/*
 * Passes open and close requests to the current core's engine and rebuilds the main window's
 * caption from the name that engine reports. Menu events set a one-shot timer on the frame, whose
 * handler calls UpdateDocTitle(0), which reads the name and hands it to SetTitle. The object
 * registers in the application's m_pDoc, and title updates end once m_nStopped is set.
 */
#include "ZentrigoExDoc.h"

#include "ZentrigoExApp.h"
#include "ZentrigoExFrame.h"

#include <cwchar>

IMPLEMENT_DYNCREATE(CZentrigoExDoc, CDocument)

namespace {

// Both ids must equal those in the frame's OnTimer, which handles these timers.
constexpr UINT_PTR kTitleTimer = 2;
constexpr UINT_PTR kDocumentTimer = 4;
constexpr wchar_t kUntitled[] = L"Untitled";

CZentrigoExApp* App() {
    return CZentrigoExApp::Get();
}

CORE* Current() {
    CZentrigoExApp* app = App();
    return app != nullptr ? app->CurrentCore() : nullptr;
}

} // namespace

CZentrigoExDoc::CZentrigoExDoc() {
    if (CZentrigoExApp* app = App()) app->m_pDoc = this;
    Join();
}

CZentrigoExDoc::~CZentrigoExDoc() {
    Leave();
    if (CZentrigoExApp* app = App(); app != nullptr && app->m_pDoc == this) app->m_pDoc = nullptr;
}

BOOL CZentrigoExDoc::OnNewDocument() {
    if (!CDocument::OnNewDocument()) return FALSE;
    // The frame's handler lets this tick each second until its countdown is 0 and the settings
    // gate is open, then kills it and opens the start document in the started cores.
    if (CZentrigoExApp* app = App(); app != nullptr && app->m_pMainFrame != nullptr)
        app->m_pMainFrame->SetTimer(kDocumentTimer, 1000, nullptr);
    return TRUE;
}

BOOL CZentrigoExDoc::OnOpenDocument(LPCTSTR path) {
    CORE* core = Current();
    if (core == nullptr || !core->started || core->engine.OpenDocument(path) == 0) return FALSE;
    UpdateDocTitle(0);
    return TRUE;
}

void CZentrigoExDoc::DeleteContents() {
    CZentrigoExApp* app = App();
    CORE* core = Current();
    // Once the engines stopped (the close), no command reaches them any more.
    if (core != nullptr && core->started && app->m_nStopped == 0) core->engine.OnMenu(ZT_CMD_DOC_CLOSE);
    UpdateDocTitle(0);
    CDocument::DeleteContents();
}

void CZentrigoExDoc::UpdateDocTitle(int ms) {
    CZentrigoExApp* app = App();
    if (app == nullptr || app->m_nStopped != 0) return;
    if (ms > 0) {
        // Setting a pending timer again restarts it, so a burst of requests ends in one refresh.
        if (app->m_pMainFrame != nullptr && app->m_pMainFrame->m_hWnd != nullptr)
            app->m_pMainFrame->SetTimer(kTitleTimer, static_cast<UINT>(ms), nullptr);
        return;
    }
    // Stays empty without a started core, so SetTitle then drops the document name from the
    // caption.
    wchar_t buffer[1040] = {};
    CORE* core = app->CurrentCore();
    if (core != nullptr && core->started) core->engine.GetCurrentDocument(buffer, 1040);
    SetTitle(buffer);
}

void CZentrigoExDoc::SetTitle(LPCTSTR name) {
    CZentrigoExApp* app = App();
    CZentrigoExFrame* frame = app != nullptr ? app->m_pMainFrame : nullptr;
    if (frame == nullptr || frame->m_hWnd == nullptr) return;
    CORE* core = app->CurrentCore();
    auto* lang = core != nullptr ? core->engine.GetLang() : nullptr;
    frame->SetTitle(lang != nullptr ? lang->GetTextByKey(L"STR_FRAME_CAPTION", L"ZentrigoEx")
                                    : L"ZentrigoEx");
    if (name != nullptr && *name != 0 && std::wcscmp(name, kUntitled) != 0) {
        frame->ModifyStyle(0, FWS_ADDTOTITLE);
        CDocument::SetTitle(name);
    } else {
        frame->ModifyStyle(FWS_ADDTOTITLE, 0);
        CDocument::SetTitle(L"");
    }
    frame->OnUpdateFrameTitle(TRUE);
}

void CZentrigoExDoc::OnVarEvent(int id, int index) {
    if (id != ZT_INFO_MENU) return;
    CORE* core = Current();
    if (core == nullptr) return;
    const int open = core->engine.Tag2Id(L"ID_FILE_OPEN");
    // The high word is the phase: 0x10000 added to a command means phase 1. The delay of 1 leaves
    // the refresh to the message loop, after this callback has returned.
    if (index == open + 0x10000 || index == ZT_CMD_DOC_CLOSE + 0x10000) UpdateDocTitle(1);
}
