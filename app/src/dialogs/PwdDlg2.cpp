/*
 * Changes the start password, checking while the user types. Each change of the current password
 * is written to the engine, and UpdateOk combines the engine's verdict with a comparison of the
 * two new entries to switch the OK button. OnOK repeats that check before it hands over the new
 * password. m_bReady holds the change handlers back until OnInitDialog has set the texts.
 */
#include "PwdDlg2.h"

#include "DialogTemplates.h"
#include "Resource.h"

BEGIN_MESSAGE_MAP(CPwdDlg2, CDialogEx)
ON_CONTROL(EN_CHANGE, IDC_PWD, OnChangePwd)
ON_CONTROL(EN_CHANGE, IDC_PWD_NEW, OnChangeNew)
ON_CONTROL(EN_CHANGE, IDC_PWD_REPEAT, OnChangeNew)
END_MESSAGE_MAP()

namespace {

// The fallback is used without an engine or language interface, and also when the key yields a
// null or empty text.
CString Text(CZtEngineExNS::CZtEngineExLD* engine, const wchar_t* key, const wchar_t* fallback) {
    CZtEngineExNS::CZtEngineExLangInterface* lang = engine != nullptr ? engine->GetLang() : nullptr;
    const wchar_t* text = lang != nullptr ? lang->GetTextByKey(key, nullptr) : nullptr;
    return text != nullptr && *text != 0 ? CString(text) : CString(fallback);
}

} // namespace

CPwdDlg2::CPwdDlg2(CZtEngineExNS::CZtEngineExLD* engine, CWnd* parent)
    : CDialogEx((RegisterDialogTemplates(), IDD_PWD2), parent),
      m_pEngine(engine != nullptr ? engine : CurrentEngine()) {}

void CPwdDlg2::DoDataExchange(CDataExchange* dx) {
    CDialogEx::DoDataExchange(dx);
    DDX_Text(dx, IDC_PWD, m_strPwd);
    DDX_Text(dx, IDC_PWD_NEW, m_strNew);
    DDX_Text(dx, IDC_PWD_REPEAT, m_strRepeat);
}

BOOL CPwdDlg2::OnInitDialog() {
    CDialogEx::OnInitDialog();
    SetWindowText(Text(m_pEngine, L"ZT_INFO_PWD_NEW", L"Password"));
    SetDlgItemText(IDC_PWD_LABEL, Text(m_pEngine, L"ZT_INFO_PWD0", L"Password:"));
    SetDlgItemText(IDC_PWD_NEW_LABEL, Text(m_pEngine, L"ZT_INFO_PWD1", L"New password:"));
    SetDlgItemText(IDC_PWD_REPEAT_LABEL, Text(m_pEngine, L"ZT_INFO_PWD2", L"Retype password:"));
    SetDlgItemText(IDOK, Text(m_pEngine, L"BUTTON_OK", L"OK"));
    m_bReady = true;
    // Writes the password as it stands before any typing, so that the first UpdateOk reads a
    // verdict on this text and not on one written earlier.
    if (m_pEngine != nullptr) m_pEngine->PutVar(ZT_INFO_START_PWD, 0, COleVariant(m_strPwd.GetString()), 1);
    UpdateOk();
    return TRUE;
}

void CPwdDlg2::OnChangePwd() {
    if (!m_bReady) return;
    GetDlgItemText(IDC_PWD, m_strPwd);
    // This must come before UpdateOk, which reads the verdict on the password last written.
    if (m_pEngine != nullptr) m_pEngine->PutVar(ZT_INFO_START_PWD, 0, COleVariant(m_strPwd.GetString()), 1);
    UpdateOk();
}

void CPwdDlg2::OnChangeNew() {
    if (m_bReady) UpdateOk();
}

bool CPwdDlg2::UpdateOk() {
    GetDlgItemText(IDC_PWD, m_strPwd);
    GetDlgItemText(IDC_PWD_NEW, m_strNew);
    GetDlgItemText(IDC_PWD_REPEAT, m_strRepeat);
    const bool accepted =
        m_pEngine != nullptr && m_pEngine->GetVar(ZT_INFO_START_PWD_OK, 0, VT_INT, 1).intVal != 0;
    const bool ok = accepted && m_strNew == m_strRepeat;
    if (CWnd* button = GetDlgItem(IDOK)) button->EnableWindow(ok ? TRUE : FALSE);
    return ok;
}

void CPwdDlg2::OnOK() {
    // OK may also come from the keyboard or a command of its own: the rule holds for it too.
    if (!UpdateOk()) return;
    // UpdateOk is true only with an engine present, so the pointer needs no test here.
    m_pEngine->PutVar(ZT_INFO_START_PWD1, 0, COleVariant(m_strNew.GetString()), 1);
    m_strPwd.Empty();
    m_strNew.Empty();
    m_strRepeat.Empty();
    EndDialog(IDOK);
}
