/*
 * Asks for the start password and lets the engine judge it: OnOK reads the edit through
 * DoDataExchange, writes the text to one engine variable and closes only if another reads back
 * nonzero.
 */
#include "PwdDlg.h"

#include "DialogTemplates.h"
#include "Resource.h"

CPwdDlg::CPwdDlg(CZtEngineExNS::CZtEngineExLD* engine, CWnd* parent)
    : CDialogEx((RegisterDialogTemplates(), IDD_PWD), parent),
      m_pEngine(engine != nullptr ? engine : CurrentEngine()) {}

void CPwdDlg::DoDataExchange(CDataExchange* dx) {
    CDialogEx::DoDataExchange(dx);
    DDX_Text(dx, IDC_PWD, m_strPwd);
}

void CPwdDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    if (m_pEngine == nullptr) return;
    m_pEngine->PutVar(ZT_INFO_START_PWD, 0, COleVariant(m_strPwd.GetString()), 1);
    // The member is emptied whatever the verdict; after a refusal only the edit control still
    // holds the text.
    m_strPwd.Empty();
    if (m_pEngine->GetVar(ZT_INFO_START_PWD_OK, 0, VT_INT, 1).intVal != 0) {
        EndDialog(IDOK);
        return;
    }
    // Refused: the dialog stays, without a word, for another try or Cancel.
}
