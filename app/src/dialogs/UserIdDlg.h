// The user-id dialog: the id of a new database entry; OK only with an id.
// Thread rule: UI thread only.
#pragma once

#include <afxdialogex.h>

class CUserIdDlg : public CDialogEx {
public:
    explicit CUserIdDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;

    CString m_strUserId; // set by the caller before DoModal; the typed id after OK

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    afx_msg void OnChangeId();
    DECLARE_MESSAGE_MAP()

private:
    bool UpdateOk();
    bool m_bReady = false;
};
