// Dialogs from templates made in code, data exchange, and the modal loop through the
// responder.
//
// A template (DialogTemplate) lists the caption, size and controls; the code registers it
// under its id (AfxRegisterDialogTemplate), as resources would hold it, or hands it over
// with InitModalIndirect. DoModal runs a modal loop on the calling thread and asks the
// responder a question of kind "Dialog": its choices are the dialog's push buttons, the
// default answer IDOK and the cancel answer IDCANCEL. The answer's text, lines of
// "<control id>=<text>", is typed into those controls first; then the answer's button is
// pressed. A press that does not end the dialog (validation failed) asks again.
// Thread rule: a dialog lives on the thread that runs it.
#pragma once

#include "afx/wnd.h"

#include <vector>

namespace zt::mfc {
struct DialogItem {
    CString className; // "Button", "Edit", "Static", or any registered class
    CString text;
    UINT id = 0;
    DWORD style = 0; // WS_CHILD | WS_VISIBLE are added
    CRect rect;      // in the dialog's client coordinates, pixels
    DWORD exStyle = 0;
};
struct DialogTemplate {
    CString caption;
    CSize size{300, 200}; // of the client area, pixels
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    std::vector<DialogItem> items;
};
} // namespace zt::mfc

void AFXAPI AfxRegisterDialogTemplate(UINT id, const zt::mfc::DialogTemplate& dialogTemplate);

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    // Ends the exchange: the control in error gets the focus and UpdateData answers FALSE.
    [[noreturn]] void Fail();
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id) { return PrepareCtrl(id); }

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND m_hWndLastControl = nullptr;
};

class CUserException : public CSimpleException {
    DECLARE_DYNAMIC(CUserException)
};
[[noreturn]] void AFXAPI AfxThrowUserException();

void AFXAPI DDX_Text(CDataExchange* dx, int id, CString& value);
void AFXAPI DDX_Text(CDataExchange* dx, int id, int& value);
void AFXAPI DDX_Text(CDataExchange* dx, int id, UINT& value);
void AFXAPI DDX_Text(CDataExchange* dx, int id, double& value);
// Attaches the control to the object the first time (the object then owns nothing else).
void AFXAPI DDX_Control(CDataExchange* dx, int id, CWnd& control);
void AFXAPI DDX_Check(CDataExchange* dx, int id, int& value);
void AFXAPI DDV_MaxChars(CDataExchange* dx, const CString& value, int count);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog();
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    explicit CDialog(LPCTSTR templateName, CWnd* parent = nullptr);
    ~CDialog() override;

    // Modeless creation from the template.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL InitModalIndirect(const zt::mfc::DialogTemplate& dialogTemplate, CWnd* parent = nullptr);
    virtual INT_PTR DoModal();
    void EndDialog(int result);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange*) {}
    BOOL PreTranslateMessage(MSG* msg) override;

    afx_msg void OnClose();
    afx_msg LRESULT HandleInitDialog(WPARAM, LPARAM);
    afx_msg LRESULT HandleGetDefID(WPARAM, LPARAM);
    afx_msg void OnOKCommand() { OnOK(); }
    afx_msg void OnCancelCommand() { OnCancel(); }

    UINT m_nIDHelp = 0;

protected:
    BOOL CreateFromTemplate(CWnd* parent);
    CWnd* m_pParentWnd = nullptr; // not owned
    UINT m_nIDTemplate = 0;
    zt::mfc::DialogTemplate m_template;
    bool m_hasTemplate = false;
    int m_nModalResult = -1;
    bool m_inModal = false;
    UINT m_nDefID = IDOK;
    DECLARE_MESSAGE_MAP()
};

class CDialogEx : public CDialog {
    DECLARE_DYNAMIC(CDialogEx)
public:
    using CDialog::CDialog;

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    COLORREF m_clrBackground = CLR_INVALID_ZT;
    static constexpr COLORREF CLR_INVALID_ZT = 0xFFFFFFFFu;
    DECLARE_MESSAGE_MAP()
};

// Shows the hourglass for the object's life.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore() {}
};

namespace zt::mfc {} // namespace zt::mfc
