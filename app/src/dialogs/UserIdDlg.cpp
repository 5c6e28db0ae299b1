/*
 * Asks for an id and keeps OK disabled while the edit is empty. The caller's m_strUserId reaches
 * the edit through DoDataExchange when the dialog opens, and OnOK brings the typed text back
 * before closing.
 */
#include "UserIdDlg.h"

#include "DialogTemplates.h"
#include "Resource.h"

BEGIN_MESSAGE_MAP(CUserIdDlg, CDialogEx)
ON_CONTROL(EN_CHANGE, IDC_PWD, OnChangeId)
END_MESSAGE_MAP()

CUserIdDlg::CUserIdDlg(CWnd* parent) : CDialogEx((RegisterDialogTemplates(), IDD_USERID), parent) {}

void CUserIdDlg::DoDataExchange(CDataExchange* dx) {
    CDialogEx::DoDataExchange(dx);
    DDX_Text(dx, IDC_PWD, m_strUserId);
}

BOOL CUserIdDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    m_bReady = true;
    UpdateOk();
    return TRUE;
}

void CUserIdDlg::OnChangeId() {
    if (m_bReady) UpdateOk();
}

bool CUserIdDlg::UpdateOk() {
    // A local is used so that typing does not alter m_strUserId.
    CString id;
    GetDlgItemText(IDC_PWD, id);
    const bool ok = !id.IsEmpty();
    if (CWnd* button = GetDlgItem(IDOK)) button->EnableWindow(ok ? TRUE : FALSE);
    return ok;
}

void CUserIdDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    if (UpdateOk() && !m_strUserId.IsEmpty()) EndDialog(IDOK);
}
