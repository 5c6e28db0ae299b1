// Dialogs: creation from templates, the modal loop through the responder, data exchange.
#include "afx/controls.h"
#include "afx/dialog.h"
#include "afx/winapp.h"

#include <user/responder.h>

#include <cwchar>
#include <map>
#include <mutex>
#include <sstream>

// Builds dialogs from templates held as plain data, runs them and moves values between controls
// and members. CreateFromTemplate makes the hidden window, then its controls, then sends
// WM_INITDIALOG, whose handler fills the controls through UpdateData(FALSE). DoModal disables the
// owner and turns the responder's answers into control texts and button commands until
// m_nModalResult leaves -1. OnOK reads the controls back with UpdateData(TRUE); a failed exchange
// throws CUserException, which UpdateData turns into FALSE, and the dialog stays open.
IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CDialogEx, CDialog)
IMPLEMENT_DYNAMIC(CUserException, CSimpleException)

namespace {
// Guards templates: the dialog templates registered by id.
std::mutex templatesMutex;
std::map<UINT, zt::mfc::DialogTemplate> templates;

// The message filter of a modal dialog's loop: the windows under the message, up to its top-level,
// may take it first, as the program's own loop lets them.
LRESULT CALLBACK DialogMessageFilter(int code, WPARAM wParam, LPARAM lParam) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && msg != nullptr)
        for (HWND h = msg->hwnd; h != nullptr; h = ::GetParent(h)) {
            // Windows without a permanent CWnd, such as plain controls, give null and are passed
            // over.
            CWnd* wnd = CWnd::FromHandlePermanent(h);
            if (wnd != nullptr && wnd->PreTranslateMessage(msg)) return TRUE;
            // GetParent returns the owner for a popup, so without this stop the walk would go on
            // from the dialog into its owner's windows.
            if ((::GetWindowLongW(h, GWL_STYLE) & WS_CHILD) == 0) break;
        }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// The low four style bits hold the button type: 0x00010001 gives 1, a default push button, while
// an automatic check box gives 3 and is refused. The class is checked too, because other classes
// use these bits for other styles.
bool IsPushButton(const zt::mfc::DialogItem& item) {
    const DWORD kind = item.style & 0x0Fu;
    return item.className.CompareNoCase(L"Button") == 0 &&
           (kind == 0 /* BS_PUSHBUTTON */ || kind == 1 /* BS_DEFPUSHBUTTON */);
}
} // namespace

void AFXAPI AfxRegisterDialogTemplate(UINT id, const zt::mfc::DialogTemplate& dialogTemplate) {
    std::lock_guard lock(templatesMutex);
    // Registering an id again replaces its template; dialogs that have already taken their copy
    // keep it.
    templates[id] = dialogTemplate;
}

void AFXAPI AfxThrowUserException() {
    throw new CUserException;
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_WM_CLOSE()
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
ON_MESSAGE(DM_GETDEFID, HandleGetDefID)
ON_COMMAND(IDOK, OnOKCommand)
ON_COMMAND(IDCANCEL, OnCancelCommand)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT templateId, CWnd* parent) : m_pParentWnd(parent), m_nIDTemplate(templateId) {}

CDialog::CDialog(LPCTSTR, CWnd* parent) : m_pParentWnd(parent) {}

CDialog::~CDialog() {
    if (m_hWnd != nullptr) DestroyWindow();
}

BOOL CDialog::InitModalIndirect(const zt::mfc::DialogTemplate& dialogTemplate, CWnd* parent) {
    // With its own copy and m_hasTemplate set, the dialog skips the lookup by id, and the caller's
    // template need not outlive the call.
    m_template = dialogTemplate;
    m_hasTemplate = true;
    if (parent != nullptr) m_pParentWnd = parent;
    return TRUE;
}

BOOL CDialog::CreateFromTemplate(CWnd* parent) {
    zt::mfc::RegisterControlClasses();
    if (!m_hasTemplate) {
        std::lock_guard lock(templatesMutex);
        auto it = templates.find(m_nIDTemplate);
        if (it == templates.end()) return FALSE;
        // Copied under the lock, so a later registration cannot change the items while the dialog
        // walks through them.
        m_template = it->second;
        m_hasTemplate = true;
    }
    // The template's size is that of the client area. AdjustWindowRectEx grows the rectangle by
    // the frame and caption, and just its width and height are used, since CenterWindow places the
    // dialog later.
    CRect rect(CPoint(0, 0), m_template.size);
    ::AdjustWindowRectEx(&rect, m_template.style, FALSE, WS_EX_DLGMODALFRAME);
    LPCTSTR cls = AfxRegisterWndClass(CS_DBLCLKS, nullptr, ::GetSysColorBrush(COLOR_BTNFACE));
    HWND owner = parent != nullptr ? parent->m_hWnd : nullptr;
    // WS_VISIBLE is held back so that the window does not appear before its controls exist, are
    // filled and the dialog is centred. Create and DoModal show it afterwards.
    if (!CreateEx(WS_EX_DLGMODALFRAME, cls, m_template.caption, m_template.style & ~WS_VISIBLE, 0, 0,
                  rect.Width(), rect.Height(), owner, nullptr))
        return FALSE;
    for (const zt::mfc::DialogItem& item : m_template.items) {
        HWND control = ::CreateWindowExW(
            item.exStyle, item.className, item.text, item.style | WS_CHILD | WS_VISIBLE, item.rect.left,
            item.rect.top, item.rect.Width(), item.rect.Height(), m_hWnd,
            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)), AfxGetInstanceHandle(), nullptr);
        // One control that cannot be made fails the whole dialog; the window and the controls made
        // so far go with it.
        if (control == nullptr) {
            DestroyWindow();
            return FALSE;
        }
        // Kept for DM_GETDEFID and for the responder's default answer. If several items are
        // default buttons, the last one wins.
        if ((item.style & 0x0Fu) == 1 /* BS_DEFPUSHBUTTON */ && IsPushButton(item)) m_nDefID = item.id;
    }
    CenterWindow(parent);
    // An OnInitDialog override that has set the focus itself returns FALSE, and the focus then
    // stays where it put it.
    if (SendMessage(WM_INITDIALOG, 0, 0) != 0) {
        // The first control with a tab stop gets the focus, as the keyboard would reach it.
        HWND first = ::GetNextDlgTabItem(m_hWnd, nullptr, FALSE);
        if (first != nullptr) ::SetFocus(first);
    }
    return TRUE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDTemplate = templateId;
    if (parent != nullptr) m_pParentWnd = parent;
    if (!CreateFromTemplate(m_pParentWnd)) return FALSE;
    // The template's own WS_VISIBLE, removed at creation, decides here whether a modeless dialog
    // is shown.
    if ((m_template.style & WS_VISIBLE) != 0) ShowWindow(SW_SHOW);
    return TRUE;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}

LRESULT CDialog::HandleGetDefID(WPARAM, LPARAM) {
    // IsDialogMessage asks for this when Enter is pressed: the low word is the button's id, and
    // the high word says that there is one.
    return MAKELONG(m_nDefID, DC_HASDEFID);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

INT_PTR CDialog::DoModal() {
    CWnd* parent = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
    HWND owner = parent != nullptr ? parent->GetTopLevelParent()->m_hWnd : nullptr;
    // Remembered so that an owner already disabled, for instance by an outer dialog, is not
    // enabled when this one ends.
    const bool ownerWasEnabled = owner != nullptr && ::IsWindowEnabled(owner);
    // -1 means "still running", and is also what a failed creation returns. It is set before the
    // window is made, so an EndDialog called from OnInitDialog is kept and the loop below does not
    // start.
    m_nModalResult = -1;
    m_inModal = true;
    if (!CreateFromTemplate(parent)) {
        m_inModal = false;
        return -1;
    }
    // Done after creation, so a dialog that cannot be made leaves the owner as it was.
    if (ownerWasEnabled) ::EnableWindow(owner, FALSE);
    ShowWindow(SW_SHOW);
    // The handle is copied because the loop must still be able to test the window after it has
    // been destroyed and m_hWnd no longer names it.
    HWND self = m_hWnd;

    zt::user::Question question;
    question.kind = L"Dialog";
    question.owner = self;
    question.window = self;
    question.caption = m_template.caption.GetString();
    for (const zt::mfc::DialogItem& item : m_template.items)
        if (IsPushButton(item))
            question.choices.push_back({static_cast<int>(item.id), item.text.GetString()});
    question.defaultAnswer = static_cast<int>(m_nDefID);
    question.cancelAnswer = IDCANCEL;

    // A person at the dialog gives it keys: its modal loop passes each message to the dialog's
    // PreTranslateMessage first.
    const HHOOK filter =
        ::SetWindowsHookExW(WH_MSGFILTER, &DialogMessageFilter, nullptr, ::GetCurrentThreadId());
    // Each round: the responder answers, its texts go into the controls, its button is pressed.
    while (m_nModalResult == -1 && ::IsWindow(self)) {
        const zt::user::Answer answer = zt::user::Ask(question, self);
        // The dialog may have been ended while the responder was waiting; its answer is then not
        // applied.
        if (m_nModalResult != -1 || !::IsWindow(self)) break;
        std::wistringstream lines(answer.text);
        for (std::wstring line; std::getline(lines, line);) {
            // A line has the form id=text: "1001=a=b" splits at the first sign and puts "a=b" into
            // control 1001. Lines without the sign are skipped.
            const size_t eq = line.find(L'=');
            if (eq == std::wstring::npos) continue;
            ::SetWindowTextW(::GetDlgItem(self, std::wcstol(line.substr(0, eq).c_str(), nullptr, 10)),
                             line.substr(eq + 1).c_str());
        }
        // The answer arrives as a button's WM_COMMAND, so it runs through the message map to OnOK,
        // OnCancel or the program's own handler. If that handler does not end the dialog, another
        // round follows.
        HWND button = ::GetDlgItem(self, answer.result);
        ::SendMessage(self, WM_COMMAND, MAKEWPARAM(answer.result, 0 /* BN_CLICKED */),
                      reinterpret_cast<LPARAM>(button));
        MSG quit;
        // PM_NOREMOVE leaves WM_QUIT in the queue for the outer loop, which has to end as well;
        // here it counts as Cancel.
        if (::PeekMessage(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
            if (m_nModalResult == -1) m_nModalResult = IDCANCEL;
            break;
        }
    }
    if (filter != nullptr) ::UnhookWindowsHookEx(filter);
    // The owner is enabled before the dialog is destroyed. Otherwise Windows would find it
    // disabled and could activate another program's window.
    if (ownerWasEnabled) ::EnableWindow(owner, TRUE);
    if (::IsWindow(self)) DestroyWindow();
    m_inModal = false;
    return m_nModalResult;
}

// A modal dialog's window is left standing here, since DoModal destroys it after its loop; a
// modeless one is destroyed at once.
void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    // A person working with the dialog on a display answers through the dialog itself: its
    // loop ends here.
    if (m_inModal && m_hWnd != nullptr) zt::user::EndModalLoop(m_hWnd, result);
    if (!m_inModal && m_hWnd != nullptr) DestroyWindow();
}

void CDialog::OnOK() {
    // When validation fails the dialog stays open, with the focus where Fail put it.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::OnClose() {
    OnCancel();
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    // The dialog's keys (Tab, arrows, Enter, Escape), wherever the focus is in it.
    if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    // TRUE means the key has been dealt with and must not be dispatched again.
    return ::IsDialogMessage(m_hWnd, msg);
}

// TRUE moves the controls' contents into the members, FALSE the other way. Just CUserException is
// caught; other exceptions pass through to the caller.
BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (CUserException* e) {
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CDialogEx::OnEraseBkgnd(CDC* dc) {
    if (m_clrBackground == CLR_INVALID_ZT) return CDialog::OnEraseBkgnd(dc);
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, m_clrBackground);
    return TRUE;
}

// Data exchange

void CDataExchange::Fail() {
    // Both ways out throw, so callers can rely on Fail not returning. The focus moves only while
    // saving, when there is wrong input to go back to.
    if (!m_bSaveAndValidate) AfxThrowUserException();
    if (m_hWndLastControl != nullptr) ::SetFocus(m_hWndLastControl);
    AfxThrowUserException();
}

HWND CDataExchange::PrepareCtrl(int id) {
    // Remembered so that Fail can put the focus on the control handled last.
    m_hWndLastControl = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    return m_hWndLastControl;
}

namespace {
CString ControlText(HWND control) {
    const int n = ::GetWindowTextLengthW(control);
    // One place more than the length, for the terminator: "abc" needs 4. Building the result from
    // c_str() drops the unused rest.
    std::wstring text(static_cast<size_t>(n > 0 ? n : 0) + 1, L'\0');
    ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    return CString(text.c_str());
}

// Parses the whole text as a number; false when anything else is there.
template <typename T> bool ParseNumber(CString text, T& value) {
    text.Trim();
    if (text.IsEmpty()) return false;
    wchar_t* end = nullptr;
    // The conversion functions set errno on overflow but do not clear it, so an old error would
    // fail a good number.
    errno = 0;
    if constexpr (std::is_same_v<T, double>) {
        value = std::wcstod(text.GetString(), &end);
    } else if constexpr (std::is_signed_v<T>) {
        const long long v = std::wcstoll(text.GetString(), &end, 10);
        // The wider type makes the check possible: 3000000000 parses, but is above INT32_MAX and
        // is refused.
        if (v < INT32_MIN || v > INT32_MAX) return false;
        value = static_cast<T>(v);
    } else {
        // wcstoull accepts a minus sign and wraps the value round, so it is refused beforehand.
        // Trimming has made the sign the first character.
        if (text[0] == L'-') return false;
        const unsigned long long v = std::wcstoull(text.GetString(), &end, 10);
        if (v > UINT32_MAX) return false;
        value = static_cast<T>(v);
    }
    // The end pointer must have reached the terminator: "12abc" stops at the "a" and fails.
    return errno == 0 && end != nullptr && *end == L'\0';
}

template <typename T>
void ExchangeNumber(CDataExchange* dx, int id, T& value, LPCTSTR format, LPCTSTR prompt) {
    HWND control = dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate) {
        // Parsed into a local first; since Fail throws, a bad entry leaves the member unchanged.
        T parsed{};
        if (!ParseNumber(ControlText(control), parsed)) {
            AfxMessageBox(prompt, MB_ICONEXCLAMATION);
            dx->Fail();
        }
        value = parsed;
    } else {
        CString text;
        text.Format(format, value);
        ::SetWindowTextW(control, text);
    }
}
} // namespace

void AFXAPI DDX_Text(CDataExchange* dx, int id, CString& value) {
    HWND control = dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = ControlText(control);
    else
        ::SetWindowTextW(control, value);
}
void AFXAPI DDX_Text(CDataExchange* dx, int id, int& value) {
    ExchangeNumber(dx, id, value, L"%d", L"Please enter an integer.");
}
void AFXAPI DDX_Text(CDataExchange* dx, int id, UINT& value) {
    ExchangeNumber(dx, id, value, L"%u", L"Please enter a positive integer.");
}
void AFXAPI DDX_Text(CDataExchange* dx, int id, double& value) {
    // Fifteen significant digits show 0.1 as "0.1"; seventeen would show 0.10000000000000001.
    ExchangeNumber(dx, id, value, L"%.15g", L"Please enter a number.");
}

void AFXAPI DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // The exchange runs on each UpdateData, but a control is subclassed once; later calls find the
    // handle set and return.
    if (control.m_hWnd != nullptr) return;
    HWND window = dx->PrepareCtrl(id);
    if (window == nullptr || !control.SubclassWindow(window)) dx->Fail();
}

void AFXAPI DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessage(control, 0x00F0 /* BM_GETCHECK */, 0, 0));
    else
        ::SendMessage(control, 0x00F1 /* BM_SETCHECK */, static_cast<WPARAM>(value), 0);
}

// Call this right after the DDX call for the same control, because Fail puts the focus on the
// control prepared last. The limit is inclusive: with count 10, ten characters pass and eleven
// fail.
void AFXAPI DDV_MaxChars(CDataExchange* dx, const CString& value, int count) {
    if (dx->m_bSaveAndValidate && value.GetLength() > count) {
        CString prompt;
        prompt.Format(L"Enter no more than %d characters.", count);
        AfxMessageBox(prompt, MB_ICONEXCLAMATION);
        dx->Fail();
    }
}

// The wait cursor's depth is the thread's, not an object's.
CWaitCursor::CWaitCursor() {
    CCmdTarget().BeginWaitCursor();
}
CWaitCursor::~CWaitCursor() {
    CCmdTarget().EndWaitCursor();
}
