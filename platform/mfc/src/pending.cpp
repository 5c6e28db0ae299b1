// Parts of the framework that wait for the window system.
#include "afx/winapp.h"
#include "app_internal.h"

// Stands in for a message loop: running goes straight to ExitInstance and returns its result, and
// the message and idle hooks report nothing handled. AddDocTemplate does change state, appending
// to the template list.
int CWinThread::Run() {
    return ExitInstance();
}
BOOL CWinThread::PreTranslateMessage(MSG*) {
    return FALSE;
}
BOOL CWinThread::PumpMessage() {
    return FALSE;
}
BOOL CWinThread::OnIdle(LONG) {
    return FALSE;
}
int CWinApp::Run() {
    return CWinThread::Run();
}
void CWinApp::AddDocTemplate(CDocTemplate* t) {
    m_templates.push_back(t);
}
void CWinApp::CloseAllDocuments(BOOL) {}
BOOL CWinApp::SaveAllModified() {
    return TRUE;
}
BOOL CWinApp::ProcessShellCommand(CCommandLineInfo&) {
    return FALSE;
}
void CCmdTarget::BeginWaitCursor() {}
void CCmdTarget::EndWaitCursor() {}
void CCmdTarget::RestoreWaitCursor() {}
// Shows nothing; 1 is IDOK, as if the user had agreed.
int AFXAPI AfxMessageBox(LPCTSTR, UINT, UINT) {
    return 1;
}
namespace zt::mfc {
void DeleteDocTemplate(CDocTemplate*) {}
void DestroyMainWindow(CWinApp*) {}
} // namespace zt::mfc
