// The file dialogs: their window, answered by the person in it or by the responder.
#include "afxdlgs.h"

#include "filedialog_window.h"

#include <user/responder.h>

// Each DoModal gathers m_ofn and the strings it points to into a FileDialogSetup, and Run then
// shows a FileDialogWindow and waits until the person or the responder settles it. The chosen path
// lands in m_path, from which the getters cut the name, extension, title and folder. A cancelled
// run leaves m_path as it was, so the getters tell of this run only after IDOK.
IMPLEMENT_DYNAMIC(CCommonDialog, CDialog)
IMPLEMENT_DYNAMIC(CFileDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CFolderPickerDialog, CFileDialog)

namespace {
// Index of the last separator of either kind, -1 without one; GetFileName relies on that, as
// Mid(-1 + 1) is the whole path.
int SlashBefore(const CString& path) {
    return std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
}

std::wstring Or(LPCWSTR text) {
    return text != nullptr ? text : L"";
}

// Shows the dialog and asks until a path is chosen or the dialog is cancelled.
INT_PTR Run(zt::mfc::FileDialogSetup setup, const wchar_t* kind, CWnd* parent, OPENFILENAME& ofn,
            CString& chosen) {
    if (parent == nullptr) parent = AfxGetMainWnd();
    HWND owner = parent != nullptr ? parent->m_hWnd : nullptr;
    HWND root = owner != nullptr ? ::GetAncestor(owner, GA_ROOT) : nullptr;
    // Only a root that was enabled is disabled, and only that one is enabled again at the end, so
    // a root some outer dialog had disabled stays disabled.
    const bool disable = root != nullptr && ::IsWindowEnabled(root);
    if (disable) ::EnableWindow(root, FALSE);
    auto window = zt::mfc::FileDialogWindow::Create(setup, owner);
    INT_PTR result = IDCANCEL;
    if (window != nullptr) {
        zt::user::Question q;
        q.kind = kind;
        q.owner = owner;
        q.window = window->Handle();
        q.caption = setup.title;
        q.text = window->Folder();
        q.flags = ofn.Flags;
        q.defaultAnswer = IDCANCEL;
        q.cancelAnswer = IDCANCEL;
        for (;;) {
            const zt::user::Answer answer = zt::user::Ask(q, window->Handle());
            // What the person did in the window outranks the answer, so it is tested first.
            if (window->EndedWith() != 0) {
                result = window->EndedWith();
                break;
            }
            MSG quit;
            // An answer that brings no path leaves the result at IDCANCEL. WM_QUIT is looked at
            // but not removed, so an outer message loop still gets it.
            if (answer.result != IDOK || answer.text.empty() || !::IsWindow(window->Handle()) ||
                ::PeekMessage(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE))
                break;
            if (window->Accept(answer.text)) {
                result = IDOK;
                break;
            }
            // Accept may have opened another folder, and the next question has to name that one.
            q.text = window->Folder();
        }
        if (result == IDOK) {
            chosen = window->Chosen().c_str();
            ofn.nFilterIndex = static_cast<DWORD>(window->FilterIndex());
        }
    }
    window.reset();
    if (disable && ::IsWindow(root)) ::EnableWindow(root, TRUE);
    return result;
}
} // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defaultExt, LPCTSTR fileName, DWORD flags,
                         LPCTSTR filter, CWnd* parent, DWORD, BOOL)
    : CCommonDialog(parent), m_bOpenFileDialog(openFileDialog), m_defaultExt(defaultExt),
      m_fileName(fileName), m_filter(filter) {
    m_ofn.lStructSize = sizeof(m_ofn);
    m_ofn.Flags = flags | OFN_EXPLORER;
    // Points into the buffer of m_defaultExt, as lpstrFilter does into m_filter: neither string
    // may change while m_ofn is in use.
    m_ofn.lpstrDefExt = m_defaultExt.IsEmpty() ? nullptr : m_defaultExt.GetString();
    m_ofn.lpstrFilter = m_filter.IsEmpty() ? nullptr : m_filter.GetString();
    m_ofn.nFilterIndex = 1;
}

INT_PTR CFileDialog::DoModal() {
    zt::mfc::FileDialogSetup setup;
    setup.kind =
        m_bOpenFileDialog ? zt::mfc::FileDialogSetup::Kind::Open : zt::mfc::FileDialogSetup::Kind::Save;
    setup.title = Or(m_ofn.lpstrTitle);
    setup.folder = zt::mfc::FileDialogWindow::StartFolder(m_fileName.GetString(), Or(m_ofn.lpstrInitialDir),
                                                          &setup.name);
    setup.filter = Or(m_ofn.lpstrFilter);
    setup.filterIndex = static_cast<int>(m_ofn.nFilterIndex);
    setup.defaultExt = Or(m_ofn.lpstrDefExt);
    setup.flags = m_ofn.Flags;
    return Run(setup, m_bOpenFileDialog ? L"FileOpen" : L"FileSave", m_pParentWnd, m_ofn, m_path);
}

CString CFileDialog::GetFileName() const {
    return m_path.Mid(SlashBefore(m_path) + 1);
}

CString CFileDialog::GetFileExt() const {
    const CString name = GetFileName();
    // The last dot splits the name: "/docs/a.tar.gz" gives "gz" here and "a.tar" in GetFileTitle.
    const int dot = name.ReverseFind(L'.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const {
    const CString name = GetFileName();
    const int dot = name.ReverseFind(L'.');
    return dot < 0 ? name : name.Left(dot);
}

CString CFileDialog::GetFolderPath() const {
    // Without a slash the -1 becomes 0, which gives an empty folder.
    return m_path.Left(std::max(0, SlashBefore(m_path)));
}

CFolderPickerDialog::CFolderPickerDialog(LPCTSTR folder, DWORD flags, CWnd* parent, DWORD)
    : CFileDialog(TRUE, nullptr, nullptr, flags, nullptr, parent) {
    m_fileName = folder;
    m_ofn.lpstrInitialDir = m_fileName.IsEmpty() ? nullptr : m_fileName.GetString();
}

INT_PTR CFolderPickerDialog::DoModal() {
    zt::mfc::FileDialogSetup setup;
    setup.kind = zt::mfc::FileDialogSetup::Kind::Folder;
    setup.title = Or(m_ofn.lpstrTitle);
    // StartFolder writes through this pointer without testing it, so a string is needed although a
    // folder picker starts with an empty name field.
    std::wstring ignored;
    setup.folder = zt::mfc::FileDialogWindow::StartFolder({}, Or(m_ofn.lpstrInitialDir), &ignored);
    setup.flags = m_ofn.Flags;
    return Run(setup, L"Folder", m_pParentWnd, m_ofn, m_path);
}
