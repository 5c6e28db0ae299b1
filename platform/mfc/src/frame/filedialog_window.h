// The window of the open, save and folder dialogs, as a person uses it: the folder's entries
// (folders first, the filter applied), a name field that takes a name or a path, the filter, OK
// and Cancel. Return in the name field is OK, Escape is Cancel, a double click (or Return) on an
// entry opens a folder or picks a file.
// Thread rule: created, used and destroyed on one thread, the one running the dialog.
#pragma once

#include <user/winuser.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zt::mfc {

struct FileDialogSetup {
    enum class Kind { Open, Save, Folder };
    Kind kind = Kind::Open;
    std::wstring title;
    std::wstring folder; // where the dialog starts
    std::wstring name;   // the name field's first text
    // "Label|pattern;pattern|..." as the framework's filters are written; empty: every file.
    std::wstring filter;
    int filterIndex = 1; // 1-based
    std::wstring defaultExt;
    DWORD flags = 0; // OFN_*
};

class FileDialogWindow {
public:
    // The window, shown, centred on the owner; null when it cannot be made.
    static std::unique_ptr<FileDialogWindow> Create(const FileDialogSetup& setup, HWND owner);
    ~FileDialogWindow();
    FileDialogWindow(const FileDialogWindow&) = delete;
    FileDialogWindow& operator=(const FileDialogWindow&) = delete;

    HWND Handle() const { return window_; }
    // A name or path taken as if typed into the name field with OK pressed: true when it chose a
    // path; false when the dialog stays (a folder was opened, a pattern became the filter, or a
    // question about the file was answered no).
    bool Accept(const std::wstring& typed);
    // The path chosen; IDOK or IDCANCEL once the person ended the dialog in it, 0 before.
    const std::wstring& Chosen() const { return chosen_; }
    int EndedWith() const { return ended_; }
    int FilterIndex() const { return filterIndex_; }
    const std::wstring& Folder() const { return folder_; }

    // The folder a dialog starts in, native, from the given file name (a folder, or a path whose
    // folder it is) and the initial folder; `name` gets what remains for the name field.
    static std::wstring StartFolder(const std::wstring& fileName, const std::wstring& initialFolder,
                                    std::wstring* name);

private:
    struct Entry {
        std::wstring name;
        bool folder = false;
    };
    explicit FileDialogWindow(const FileDialogSetup& setup) : setup_(setup) {}
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Build();
    void Open(const std::wstring& folder);
    void Activate(int row);
    void Finish(int result);
    bool Refuse(const std::wstring& text, UINT buttons);
    bool Matches(const std::wstring& name) const;
    std::wstring Typed() const;

    FileDialogSetup setup_;
    HWND window_ = nullptr;
    HWND list_ = nullptr, nameField_ = nullptr, types_ = nullptr, folderLabel_ = nullptr;
    std::wstring folder_;
    std::vector<Entry> entries_;
    std::vector<std::pair<std::wstring, std::wstring>> filters_; // label, patterns
    std::wstring pattern_;                                       // typed as a filter
    int filterIndex_ = 1;
    std::wstring chosen_;
    int ended_ = 0;
};

} // namespace zt::mfc
