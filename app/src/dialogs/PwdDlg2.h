// The change-password dialog: the current password goes to the engine as it is typed; OK is
// offered only while the engine accepts it and the new password, not empty, was typed twice alike.
// Thread rule: UI thread only.
#pragma once

#include <ZtEngineEx.h>
#include <afxdialogex.h>

class CPwdDlg2 : public CDialogEx {
public:
    explicit CPwdDlg2(CZtEngineExNS::CZtEngineExLD* engine = nullptr, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    afx_msg void OnChangePwd();
    afx_msg void OnChangeNew();
    DECLARE_MESSAGE_MAP()

private:
    // Enables OK by the rule and answers it.
    bool UpdateOk();

    CZtEngineExNS::CZtEngineExLD* m_pEngine; // the core's facade, which outlives the dialog
    CString m_strPwd, m_strNew, m_strRepeat;
    bool m_bReady = false; // the controls exist and the texts were set
};
