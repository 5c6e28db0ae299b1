// The start-password dialog: the typed password goes to the engine, which gives its verdict. A
// refused password leaves the dialog open for another try; Cancel ends it without OK.
// Thread rule: UI thread only.
#pragma once

#include <ZtEngineEx.h>
#include <afxdialogex.h>

class CPwdDlg : public CDialogEx {
public:
    // engine: the core that checks the password (null: the current core).
    explicit CPwdDlg(CZtEngineExNS::CZtEngineExLD* engine = nullptr, CWnd* parent = nullptr);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

private:
    CZtEngineExNS::CZtEngineExLD* m_pEngine; // the core's facade, which outlives the dialog
    CString m_strPwd;
};
