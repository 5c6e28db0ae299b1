/*
 * Builds the program's password, user-id and about dialogs in code and registers each under its
 * resource id. The dialogs' constructors call RegisterDialogTemplates before they pass an id to
 * CDialogEx, so they may be opened in any order. CurrentEngine supplies the engine when a dialog's
 * caller names none.
 */
#include "DialogTemplates.h"

#include "Resource.h"
#include "ZentrigoExApp.h"

#include <afxdialogex.h>

#include <mutex>

void RegisterDialogTemplates() {
    // Later calls pass straight through, and a thread arriving during the first registration waits
    // until it is complete.
    static std::once_flag once;
    std::call_once(once, [] {
        const DWORD edit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
        // BS_DEFPUSHBUTTON lets Enter in an edit control trigger OK.
        const DWORD ok = WS_TABSTOP | BS_DEFPUSHBUTTON;

        zt::mfc::DialogTemplate password;
        password.caption = L"Password";
        password.size = CSize(260, 90);
        // CRect takes left, top, right and bottom: the edit runs from 12 to 248 in a width of 260,
        // which leaves 12 on both sides.
        password.items = {
            zt::mfc::DialogItem{L"Edit", L"", IDC_PWD, edit | ES_PASSWORD, CRect(12, 14, 248, 38)},
            zt::mfc::DialogItem{L"Button", L"OK", IDOK, ok, CRect(168, 52, 248, 78)}};
        AfxRegisterDialogTemplate(IDD_PWD, password);

        zt::mfc::DialogTemplate change;
        change.caption = L"Password";
        change.size = CSize(320, 150);
        // The labels have ids of their own because CPwdDlg2 replaces their texts when it opens.
        change.items = {
            zt::mfc::DialogItem{L"Static", L"Password:", IDC_PWD_LABEL, 0, CRect(12, 16, 120, 36)},
            zt::mfc::DialogItem{L"Edit", L"", IDC_PWD, edit | ES_PASSWORD, CRect(124, 12, 308, 36)},
            zt::mfc::DialogItem{L"Static", L"New password:", IDC_PWD_NEW_LABEL, 0, CRect(12, 48, 120, 68)},
            zt::mfc::DialogItem{L"Edit", L"", IDC_PWD_NEW, edit | ES_PASSWORD, CRect(124, 44, 308, 68)},
            zt::mfc::DialogItem{L"Static", L"Retype password:", IDC_PWD_REPEAT_LABEL, 0,
                                CRect(12, 80, 120, 100)},
            zt::mfc::DialogItem{L"Edit", L"", IDC_PWD_REPEAT, edit | ES_PASSWORD, CRect(124, 76, 308, 100)},
            zt::mfc::DialogItem{L"Button", L"OK", IDOK, ok, CRect(228, 112, 308, 138)}};
        AfxRegisterDialogTemplate(IDD_PWD2, change);

        zt::mfc::DialogTemplate user;
        user.caption = L"ID";
        user.size = CSize(260, 90);
        // IDC_PWD is used again, since a control id must be unique only within its dialog; without
        // ES_PASSWORD the typed id stays readable.
        user.items = {zt::mfc::DialogItem{L"Edit", L"", IDC_PWD, edit, CRect(12, 14, 248, 38)},
                      zt::mfc::DialogItem{L"Button", L"OK", IDOK, ok, CRect(168, 52, 248, 78)}};
        AfxRegisterDialogTemplate(IDD_USERID, user);

        zt::mfc::DialogTemplate about;
        about.caption = L"About";
        about.size = CSize(340, 120);
        // IDC_VERSION starts empty and is filled by CAboutDlg when a language interface is
        // present.
        about.items = {
            zt::mfc::DialogItem{L"Static", L"#128", IDC_STATIC_ICON, SS_ICON, CRect(12, 16, 44, 48)},
            zt::mfc::DialogItem{L"Static", L"", IDC_VERSION, 0, CRect(60, 16, 328, 36)},
            zt::mfc::DialogItem{L"Static", L"Video measurement workstation", IDC_ABOUT_TEXT, 0,
                                CRect(60, 44, 328, 64)},
            zt::mfc::DialogItem{L"Button", L"OK", IDOK, ok, CRect(248, 82, 328, 108)}};
        AfxRegisterDialogTemplate(IDD_ABOUTBOX, about);
    });
}

CZtEngineExNS::CZtEngineExLD* CurrentEngine() {
    CZentrigoExApp* app = CZentrigoExApp::Get();
    CORE* core = app != nullptr ? app->CurrentCore() : nullptr;
    // This points into the CORE itself, so it must not be used once that core is gone.
    return core != nullptr ? &core->engine : nullptr;
}
