// The start-password dialog: the typed password goes to the engine, which gives its verdict.
// After three refused entries the dialog ends without OK, so a password cannot be guessed by
// trying on and on.
// Thread rule: UI thread only.
#pragma once

#include <ZtEngineEx.h>
#include <afxdialogex.h>

class CPwdDlg : public CDialogEx {
public:
    // engine: the core that checks the password (null: the current core).
    explicit CPwdDlg(CZtEngineExNS::CZtEngineExLD* engine = nullptr, CWnd* parent = nullptr);

    static constexpr int kMaxFailures = 3;
    int Failures() const { return m_nFailures; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

private:
    CZtEngineExNS::CZtEngineExLD* m_pEngine; // the core's facade, which outlives the dialog
    CString m_strPwd;
    int m_nFailures = 0;
};
