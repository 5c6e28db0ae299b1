// The file dialogs, asked of the responder.
#include "afxdlgs.h"

#include <user/responder.h>

#include <filesystem>

IMPLEMENT_DYNAMIC(CCommonDialog, CDialog)
IMPLEMENT_DYNAMIC(CFileDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CFolderPickerDialog, CFileDialog)

namespace {
std::filesystem::path FsPath(const CString& path) {
    CString slashed = path;
    slashed.Replace(L'\\', L'/');
    return std::filesystem::path(slashed.GetString());
}

int SlashBefore(const CString& path) {
    return std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
}

// A chosen name: relative ones are taken from the folder.
CString Resolve(const CString& folder, const CString& name) {
    const bool absolute = !name.IsEmpty() && (name[0] == L'/' || name[0] == L'\\' || name.Find(L':') == 1);
    if (absolute || folder.IsEmpty()) return name;
    const wchar_t last = folder[folder.GetLength() - 1];
    return folder + (last == L'\\' || last == L'/' ? L"" : L"\\") + name;
}

zt::user::Answer AskFile(const wchar_t* kind, const OPENFILENAME& ofn, HWND owner) {
    zt::user::Question q;
    q.kind = kind;
    q.owner = owner;
    q.caption = ofn.lpstrTitle != nullptr ? ofn.lpstrTitle : L"";
    q.text = ofn.lpstrInitialDir != nullptr ? ofn.lpstrInitialDir : L"";
    q.flags = ofn.Flags;
    q.defaultAnswer = IDCANCEL;
    q.cancelAnswer = IDCANCEL;
    return zt::user::Ask(q);
}
} // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defaultExt, LPCTSTR fileName, DWORD flags,
                         LPCTSTR filter, CWnd* parent, DWORD, BOOL)
    : CCommonDialog(parent), m_bOpenFileDialog(openFileDialog), m_defaultExt(defaultExt),
      m_fileName(fileName), m_filter(filter) {
    m_ofn.lStructSize = sizeof(m_ofn);
    m_ofn.Flags = flags | OFN_EXPLORER;
    m_ofn.lpstrDefExt = m_defaultExt.IsEmpty() ? nullptr : m_defaultExt.GetString();
    m_ofn.lpstrFilter = m_filter.IsEmpty() ? nullptr : m_filter.GetString();
    m_ofn.nFilterIndex = 1;
}

INT_PTR CFileDialog::DoModal() {
    CWnd* parent = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
    HWND owner = parent != nullptr ? parent->m_hWnd : nullptr;
    for (;;) {
        const zt::user::Answer answer = AskFile(m_bOpenFileDialog ? L"FileOpen" : L"FileSave", m_ofn, owner);
        if (answer.result != IDOK || answer.text.empty()) return IDCANCEL;
        CString path = Resolve(m_ofn.lpstrInitialDir, answer.text.c_str());
        // A name without an extension gets the default one.
        if (m_ofn.lpstrDefExt != nullptr && path.Find(L'.', SlashBefore(path) + 1) < 0)
            path += CString(L".") + m_ofn.lpstrDefExt;
        std::error_code error;
        const bool exists = std::filesystem::exists(FsPath(path), error);
        if (m_bOpenFileDialog && (m_ofn.Flags & OFN_FILEMUSTEXIST) != 0 && !exists) {
            ::MessageBoxW(owner, path + L"\nFile not found.\nCheck the file name and try again.",
                          m_ofn.lpstrTitle, MB_OK | MB_ICONWARNING);
            continue;
        }
        if (!m_bOpenFileDialog && (m_ofn.Flags & OFN_OVERWRITEPROMPT) != 0 && exists &&
            ::MessageBoxW(owner, path + L" already exists.\nDo you want to replace it?", m_ofn.lpstrTitle,
                          MB_YESNO | MB_ICONWARNING) != IDYES)
            continue;
        m_path = path;
        return IDOK;
    }
}

CString CFileDialog::GetFileName() const {
    return m_path.Mid(SlashBefore(m_path) + 1);
}

CString CFileDialog::GetFileExt() const {
    const CString name = GetFileName();
    const int dot = name.ReverseFind(L'.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const {
    const CString name = GetFileName();
    const int dot = name.ReverseFind(L'.');
    return dot < 0 ? name : name.Left(dot);
}

CString CFileDialog::GetFolderPath() const {
    return m_path.Left(std::max(0, SlashBefore(m_path)));
}

CFolderPickerDialog::CFolderPickerDialog(LPCTSTR folder, DWORD flags, CWnd* parent, DWORD)
    : CFileDialog(TRUE, nullptr, nullptr, flags, nullptr, parent) {
    m_fileName = folder;
    m_ofn.lpstrInitialDir = m_fileName.IsEmpty() ? nullptr : m_fileName.GetString();
}

INT_PTR CFolderPickerDialog::DoModal() {
    CWnd* parent = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
    const zt::user::Answer answer = AskFile(L"Folder", m_ofn, parent != nullptr ? parent->m_hWnd : nullptr);
    if (answer.result != IDOK || answer.text.empty()) return IDCANCEL;
    m_path = Resolve(m_ofn.lpstrInitialDir, answer.text.c_str());
    return IDOK;
}
