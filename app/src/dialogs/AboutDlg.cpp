/*
 * Shows the program's caption and version, with texts from the engine's language interface. The
 * constructor registers the templates and settles on an engine; OnInitDialog then fills the
 * controls. Without an engine or a language the template's own texts stay.
 */
#include "AboutDlg.h"

#include "DialogTemplates.h"
#include "Resource.h"

#include <win/module.h>
#include <win/version.h>

// The comma expression registers the templates before the base class receives the id.
CAboutDlg::CAboutDlg(CZtEngineExNS::CZtEngineExLD* engine, CWnd* parent)
    : CDialogEx((RegisterDialogTemplates(), IDD_ABOUTBOX), parent),
      m_pEngine(engine != nullptr ? engine : CurrentEngine()) {}

CString CAboutDlg::VersionSuffix() {
    wchar_t program[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(program, &handle);
    // The block below has a fixed size, so a larger version resource gives an empty suffix, just
    // as a missing one does.
    if (size == 0 || size > 2048) return CString();
    BYTE block[2048];
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(program, handle, size, block) ||
        !VerQueryValueW(block, L"\\", reinterpret_cast<LPVOID*>(&info), &length) || info == nullptr)
        return CString();
    CString suffix;
    // Each DWORD packs two 16-bit numbers: 0x00020005 in dwProductVersionMS prints as 2.5.
    suffix.Format(L" %d.%d.%d.%d", HIWORD(info->dwProductVersionMS), LOWORD(info->dwProductVersionMS),
                  HIWORD(info->dwProductVersionLS), LOWORD(info->dwProductVersionLS));
    return suffix;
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
