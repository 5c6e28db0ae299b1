/*
 * Shows the About box with texts from the engine's language interface; without an engine or
 * interface, the template's own texts stay.
 */
#include "AboutDlg.h"

#include "DialogTemplates.h"
#include "Resource.h"

// The comma expression registers the dialog templates before the base constructor receives
// IDD_ABOUTBOX. A null engine, as from the frame's About command, falls back to CurrentEngine().
CAboutDlg::CAboutDlg(CZtEngineExNS::CZtEngineExLD* engine, CWnd* parent)
    : CDialogEx((RegisterDialogTemplates(), IDD_ABOUTBOX), parent),
      m_pEngine(engine != nullptr ? engine : CurrentEngine()) {}

CString CAboutDlg::VersionSuffix() {
    return CString(); // PENDING-VERSION
}

BOOL CAboutDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    CZtEngineExNS::CZtEngineExLangInterface* lang = m_pEngine != nullptr ? m_pEngine->GetLang() : nullptr;
    if (lang != nullptr) {
        SetWindowText(lang->GetTextByKey(L"MENU_HELP_ABOUT", nullptr));
        SetDlgItemText(IDC_VERSION,
                       CString(lang->GetTextByKey(L"STR_FRAME_CAPTION", nullptr)) + VersionSuffix());
        CString second;
        GetDlgItemText(IDC_ABOUT_TEXT, second);
        SetDlgItemText(IDC_ABOUT_TEXT, lang->TranslateText(second));
    }
    return TRUE;
}
