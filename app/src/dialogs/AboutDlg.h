// The About dialog: the program's caption with its product version.
// Thread rule: UI thread only.
#pragma once

#include <ZtEngineEx.h>
#include <afxdialogex.h>

class CAboutDlg : public CDialogEx {
public:
    explicit CAboutDlg(CZtEngineExNS::CZtEngineExLD* engine = nullptr, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;

    // " a.b.c.d" of the program file's product version; empty when it has none.
    static CString VersionSuffix();

private:
    CZtEngineExNS::CZtEngineExLD* m_pEngine; // the core's facade, which outlives the dialog
};
