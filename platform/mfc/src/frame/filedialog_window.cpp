/*
 * Builds the dialog's window from plain controls and decides what a typed, picked or answered name
 * means. Create makes the window, Build its controls, and Open fills the list from a folder, with
 * Matches choosing the files. Clicks and keys reach OnMessage through Proc; they and the
 * responder's answers meet in Accept, which either sets chosen_ or changes the view and returns
 * false. Finish records how the person ended the dialog, while the window itself lives until the
 * destructor. The list's rows and entries_ share one index, so both are refilled together in Open.
 */
#include "filedialog_window.h"

#include "afx/controls.h"
#include "afxdlgs.h"
#include "commctrl.h"

#include <user/responder.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <system_error>

namespace zt::mfc {

namespace {

namespace fs = std::filesystem;

constexpr int kList = 1120, kNameField = 1152, kTypes = 1136, kFolderLabel = 1091;
// The size of the client area; Create adds the frame around it, and Build works out the controls'
// places from kWidth.
constexpr int kWidth = 560, kHeight = 400;

// A path as this system writes it: '/' between the parts, "." and ".." resolved.
std::wstring Native(std::wstring path) {
    std::replace(path.begin(), path.end(), L'\\', L'/');
    if (path.empty()) return path;
    std::wstring normal = fs::path(path).lexically_normal().wstring();
    // "/docs/../pics/" normalises to "/pics/" and loses its last slash here; the size test keeps
    // the root "/" whole.
    if (normal.size() > 1 && normal.back() == L'/') normal.pop_back();
    return normal;
}

// Takes either slash, as it is also asked about text that has not been through Native.
bool IsAbsolute(const std::wstring& path) {
    return !path.empty() && (path[0] == L'/' || path[0] == L'\\');
}

// The error_code form makes a missing or unreadable path false where the other form would throw.
bool IsFolder(const std::wstring& path) {
    std::error_code error;
    return fs::is_directory(fs::path(path), error);
}

bool Exists(const std::wstring& path) {
    std::error_code error;
    return fs::exists(fs::path(path), error);
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// '*' any run, '?' one character; letters in any case, as the platform's patterns match.
bool Wildcard(const wchar_t* pattern, const wchar_t* name) {
    // The end of the pattern must meet the end of the name, so a pattern covers the whole name and
    // not just its start.
    if (*pattern == L'\0') return *name == L'\0';
    // The star either stands for nothing more, or swallows one character and stays in force. For
    // "*.txt" and "A.TXT" it swallows the "A", and ".txt" then matches ".TXT".
    if (*pattern == L'*')
        return Wildcard(pattern + 1, name) || (*name != L'\0' && Wildcard(pattern, name + 1));
    if (*name == L'\0') return false;
    return (*pattern == L'?' || std::towlower(*pattern) == std::towlower(*name)) &&
           Wildcard(pattern + 1, name + 1);
}

bool HasWildcard(const std::wstring& text) {
    return text.find_first_of(L"*?") != std::wstring::npos;
}

std::wstring Text(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    // One character more than the length, for the terminator GetWindowTextW writes; the resize
    // below drops it again.
    std::wstring text(static_cast<size_t>(std::max(length, 0)) + 1, L'\0');
    ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(std::max(length, 0)));
    return text;
}

std::wstring Trimmed(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return {};
    // For "  a.txt " first is 2 and the last kept index 6, so 6 - 2 + 1 = 5 characters remain.
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

HWND Control(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int id, int x, int y, int w,
             int h) {
    // For a child window the menu argument carries the control's id, which comes back in the low
    // word of WM_COMMAND's wParam.
    return ::CreateWindowExW(0, cls, text, style | WS_CHILD | WS_VISIBLE, x, y, w, h, parent,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
}

} // namespace

// Tries the file name's folder, then the initial folder, then the working folder, taking the first
// that exists. "/docs/a.txt" gives "/docs" with "a.txt" left for the name field. The name pointer
// must not be null.
std::wstring FileDialogWindow::StartFolder(const std::wstring& fileName, const std::wstring& initialFolder,
                                           std::wstring* name) {
    name->clear();
    std::wstring file = fileName;
    std::replace(file.begin(), file.end(), L'\\', L'/');
    std::wstring folder;
    // A path in the file name says where to start (a folder as the whole name starts there with
    // an empty name); otherwise the initial folder does, else the working folder.
    if (!file.empty() && (file.back() == L'/' || IsFolder(file))) {
        folder = file;
    } else if (const size_t slash = file.rfind(L'/'); slash != std::wstring::npos) {
        // The slash stays on, so that "/a.txt" gives the root and not an empty folder.
        folder = file.substr(0, slash + 1);
        *name = file.substr(slash + 1);
    } else {
        *name = file;
    }
    // If the file name's folder does not exist, only the folder is replaced; the name split off
    // above is kept.
    if (folder.empty() || !IsFolder(folder)) folder = initialFolder;
    if (!folder.empty() && !IsAbsolute(folder)) {
        std::error_code error;
        folder = (fs::current_path(error) / fs::path(Native(folder))).wstring();
    }
    // Also catches an initial folder that does not exist.
    if (folder.empty() || !IsFolder(folder)) {
        std::error_code error;
        folder = fs::current_path(error).wstring();
    }
    return Native(folder);
}

std::unique_ptr<FileDialogWindow> FileDialogWindow::Create(const FileDialogSetup& setup, HWND owner) {
    RegisterControlClasses();
    // The class is registered once per process. The result is kept too, so after a failure later
    // calls return null without trying again.
    static const ATOM atom = [] {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &FileDialogWindow::Proc;
        wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
        wc.lpszClassName = L"ZtFileDialog";
        return ::RegisterClassW(&wc);
    }();
    if (atom == 0) return nullptr;
    // The constructor is private, out of reach for make_unique, hence the plain new.
    std::unique_ptr<FileDialogWindow> dialog(new FileDialogWindow(setup));
    RECT frame{0, 0, kWidth, kHeight};
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    ::AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    // Without an owner the dialog is centred on the screen. For an owner from 100 to 1100 and a
    // dialog 566 wide, x is (100 + 1100 - 566) / 2 = 317.
    RECT around{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (owner != nullptr) ::GetWindowRect(::GetAncestor(owner, GA_ROOT), &around);
    // Centred on the owner, and wholly on the screen.
    const int x = std::clamp<int>((around.left + around.right - width) / 2, 0,
                                  std::max(0, ::GetSystemMetrics(SM_CXSCREEN) - width));
    // On a screen smaller than the dialog the upper bound would be negative, below the lower one,
    // which clamp does not allow; max keeps it at 0.
    const int y = std::clamp<int>((around.top + around.bottom - height) / 2, 0,
                                  std::max(0, ::GetSystemMetrics(SM_CYSCREEN) - height));
    std::wstring title = setup.title;
    if (title.empty())
        title = setup.kind == FileDialogSetup::Kind::Save     ? L"Save As"
                : setup.kind == FileDialogSetup::Kind::Folder ? L"Select Folder"
                                                              : L"Open";
    // The last argument hands the object to Proc, which stores it with the window at WM_NCCREATE.
    dialog->window_ = ::CreateWindowExW(WS_EX_DLGMODALFRAME, L"ZtFileDialog", title.c_str(), style, x, y,
                                        width, height, owner, nullptr, nullptr, dialog.get());
    if (dialog->window_ == nullptr) return nullptr;
    // Has to wait until window_ is set, as it is the parent of each control made there.
    dialog->Build();
    ::ShowWindow(dialog->window_, SW_SHOW);
    ::SetFocus(dialog->nameField_);
    ::SendMessage(dialog->nameField_, EM_SETSEL, 0, -1);
    return dialog;
}

// The window may already be gone, for instance destroyed along with its owner, hence IsWindow.
// Clearing the user data before DestroyWindow sends the last messages to DefWindowProc instead of
// an object being torn down.
FileDialogWindow::~FileDialogWindow() {
    if (window_ != nullptr && ::IsWindow(window_)) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
}

// The order of creation matters: in a Win32 dialog it sets the tab order, and a label's "&" key
// leads to the control made after it, so each label comes just before its field.
void FileDialogWindow::Build() {
    const bool folders = setup_.kind == FileDialogSetup::Kind::Folder;
    Control(window_, L"Static", L"Look &in:", SS_LEFT | SS_CENTERIMAGE, -1, 10, 8, 70, 22);
    folderLabel_ = Control(window_, L"Static", L"", SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, kFolderLabel, 85,
                           8, kWidth - 95, 22);
    list_ = Control(window_, WC_LISTVIEWW, L"",
                    WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, kList, 10, 36,
                    kWidth - 20, 230);
    // The columns take 360 + 150 = 510 of the list's 540, which leaves room for a scroll bar.
    LVCOLUMNW name{LVCF_TEXT | LVCF_WIDTH, LVCFMT_LEFT, 360, const_cast<LPWSTR>(L"Name"), 0};
    LVCOLUMNW type{LVCF_TEXT | LVCF_WIDTH, LVCFMT_LEFT, 150, const_cast<LPWSTR>(L"Type"), 0};
    ::SendMessage(list_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&name));
    ::SendMessage(list_, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&type));
    Control(window_, L"Static", folders ? L"&Folder:" : L"File &name:", SS_LEFT | SS_CENTERIMAGE, -1, 10, 278,
            90, 24);
    nameField_ = Control(window_, L"Edit", setup_.name.c_str(), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
                         kNameField, 100, 278, kWidth - 210, 24);
    const wchar_t* ok = setup_.kind == FileDialogSetup::Kind::Save ? L"&Save"
                        : folders                                  ? L"Se&lect"
                                                                   : L"&Open";
    // The buttons carry IDOK and IDCANCEL, the ids OnMessage acts on.
    Control(window_, L"Button", ok, WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, kWidth - 100, 277, 90, 26);
    Control(window_, L"Button", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, kWidth - 100, 311, 90, 26);
    if (!folders) {
        // The filters, "Label|patterns|Label|patterns||".
        const std::wstring& f = setup_.filter;
        // "Text|*.txt|All|*.*||" gives the pairs Text with "*.txt" and All with "*.*"; the next
        // bar then stands at the start of a label, which ends the loop. A last pattern without a
        // closing bar runs to the end of the string.
        for (size_t at = 0; at < f.size();) {
            const size_t bar = f.find(L'|', at);
            if (bar == std::wstring::npos || bar == at) break;
            size_t end = f.find(L'|', bar + 1);
            if (end == std::wstring::npos) end = f.size();
            filters_.emplace_back(f.substr(at, bar - at), f.substr(bar + 1, end - bar - 1));
            at = end + 1;
        }
        // At least one filter must exist, or the clamp below would have no valid range and Matches
        // nothing to index.
        if (filters_.empty()) filters_.emplace_back(L"All files (*.*)", L"*.*");
        // Counted from 1 and kept within the list: with two filters 0 becomes 1 and 9 becomes 2.
        // Matches indexes filters_ with it unchecked.
        filterIndex_ = std::clamp(setup_.filterIndex, 1, static_cast<int>(filters_.size()));
        Control(window_, L"Static", L"Files of &type:", SS_LEFT | SS_CENTERIMAGE, -1, 10, 312, 90, 24);
        // The field's height; the list drops below it, within the dialog.
        types_ = Control(window_, L"ComboBox", L"", WS_TABSTOP | CBS_DROPDOWNLIST, kTypes, 100, 312,
                         kWidth - 210, 24);
        for (const auto& [label, patterns] : filters_)
            ::SendMessage(types_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
        ::SendMessage(types_, CB_SETCURSEL, static_cast<WPARAM>(filterIndex_ - 1), 0);
    }
    // Comes last, since it writes to the label and the list and reads the filters set up above.
    Open(setup_.folder);
}

// A typed pattern wins over the selected filter, until another filter is selected.
bool FileDialogWindow::Matches(const std::wstring& name) const {
    const std::wstring patterns = !pattern_.empty()  ? pattern_
                                  : filters_.empty() ? L"*"
                                                     : filters_[static_cast<size_t>(filterIndex_ - 1)].second;
    // Takes the patterns between semicolons one at a time; "*.txt; *.log" is tried as "*.txt" and,
    // trimmed, "*.log". The last piece sets at to size + 1, which ends the loop.
    for (size_t at = 0; at <= patterns.size();) {
        size_t end = patterns.find(L';', at);
        if (end == std::wstring::npos) end = patterns.size();
        std::wstring one = Trimmed(patterns.substr(at, end - at));
        // "*.*" is every file, with a dot in its name or not.
        if (one == L"*.*") one = L"*";
        if (!one.empty() && Wildcard(one.c_str(), name.c_str())) return true;
        at = end + 1;
    }
    return false;
}

void FileDialogWindow::Open(const std::wstring& folder) {
    // Native works on its own copy, so callers may pass folder_ itself to list the same folder
    // again.
    folder_ = Native(folder);
    ::SetWindowTextW(folderLabel_, folder_.c_str());
    entries_.clear();
    // Files are gathered and sorted apart, so that they follow the folders.
    std::vector<Entry> files;
    // The root counts as its own parent, so has_parent_path alone would give it a ".." entry too.
    if (fs::path(folder_).has_parent_path() && fs::path(folder_) != fs::path(folder_).root_path())
        entries_.push_back(Entry{L"..", true});
    // A folder that cannot be read ends the loop without an exception, leaving the entries found
    // so far.
    std::error_code error;
    for (fs::directory_iterator it(fs::path(folder_), fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        const std::wstring name = it->path().filename().wstring();
        if (name.empty() || name[0] == L'.') continue; // hidden, as dot names are here
        // is_directory follows links, so a link to a folder is listed as a folder; if the kind
        // cannot be read, the entry is treated as a file.
        std::error_code kind;
        if (it->is_directory(kind))
            entries_.push_back(Entry{name, true});
        else if (setup_.kind != FileDialogSetup::Kind::Folder && Matches(name))
            files.push_back(Entry{name, false});
    }
    // Puts ".." ahead of all other names and never ahead of itself, as std::sort needs a strict
    // order.
    auto byName = [](const Entry& a, const Entry& b) {
        if (a.name == L"..") return b.name != L"..";
        if (b.name == L"..") return false;
        return Lower(a.name) < Lower(b.name);
    };
    std::sort(entries_.begin(), entries_.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    entries_.insert(entries_.end(), files.begin(), files.end());
    ::SendMessage(list_, LVM_DELETEALLITEMS, 0, 0);
    // Rows go in at the same index as their entry. Activate and OnMessage look entries up by row,
    // so the list must not be sorted on its own.
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        LVITEMW item{LVIF_TEXT | LVIF_PARAM,
                     static_cast<int>(i),
                     0,
                     0,
                     0,
                     const_cast<LPWSTR>(e.name.c_str()),
                     0,
                     0,
                     static_cast<LPARAM>(i),
                     0};
        const int row =
            static_cast<int>(::SendMessage(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        std::wstring type = L"File folder";
        if (!e.folder) {
            const size_t dot = e.name.rfind(L'.');
            // "Plan.TXT" shows as "txt file", a name without a dot as "File".
            type = dot == std::wstring::npos || dot == 0 ? L"File" : Lower(e.name.substr(dot + 1)) + L" file";
        }
        LVITEMW sub{LVIF_TEXT, row, 1, 0, 0, type.data(), 0, 0, 0, 0};
        ::SendMessage(list_, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
    }
}

std::wstring FileDialogWindow::Typed() const {
    return Trimmed(Text(nameField_));
}

// The order of the tests decides what a name means: a pattern first, then an existing folder, then
// a file, whose flags are checked last. chosen_ is written only where true is returned.
bool FileDialogWindow::Accept(const std::wstring& given) {
    const std::wstring typed = Trimmed(given);
    const bool folders = setup_.kind == FileDialogSetup::Kind::Folder;
    // In a folder picker an empty name stands for the folder being shown; a file dialog just stays
    // open.
    if (typed.empty()) {
        if (!folders) return false;
        chosen_ = folder_;
        return true;
    }
    // In "/docs" the text "../pics/a.png" becomes "/pics/a.png".
    std::wstring path = Native(IsAbsolute(typed) ? typed : folder_ + L"/" + typed);
    const std::wstring owner = folder_;
    if (!folders && HasWildcard(typed)) {
        // A pattern filters the entries, in the folder it names.
        const size_t slash = path.rfind(L'/');
        pattern_ = path.substr(slash + 1);
        if (slash != std::wstring::npos && IsFolder(path.substr(0, std::max<size_t>(slash, 1))))
            Open(path.substr(0, std::max<size_t>(slash, 1)));
        else
            Open(folder_);
        return false;
    }
    if (IsFolder(path)) {
        if (folders) {
            chosen_ = path;
            return true;
        }
        // A folder typed opens it, as a double click does.
        Open(path);
        ::SetWindowTextW(nameField_, L"");
        return false;
    }
    if (folders) {
        chosen_ = path;
        return true;
    }
    // A name without an extension gets the default one.
    const size_t slash = path.rfind(L'/');
    // Only dots after the last slash count: with "txt" as default, "/v1.2/notes" becomes
    // "/v1.2/notes.txt" and "/v1.2/notes.md" stays.
    if (!setup_.defaultExt.empty() &&
        path.find(L'.', slash == std::wstring::npos ? 0 : slash + 1) == std::wstring::npos)
        path += L"." + setup_.defaultExt;
    // Asked after the extension is added, so that the checks concern the path that would be
    // returned.
    const bool exists = Exists(path);
    // A box with only an OK button cannot answer yes, so Refuse returns false here and the dialog
    // stays open.
    if (setup_.kind == FileDialogSetup::Kind::Open && (setup_.flags & OFN_FILEMUSTEXIST) != 0 && !exists)
        return Refuse(path + L"\nFile not found.\nCheck the file name and try again.", MB_OK);
    if ((setup_.flags & OFN_PATHMUSTEXIST) != 0 && !IsFolder(fs::path(path).parent_path().wstring()))
        return Refuse(path + L"\nPath does not exist.\nCheck the path and try again.", MB_OK);
    if (setup_.kind == FileDialogSetup::Kind::Save && (setup_.flags & OFN_OVERWRITEPROMPT) != 0 && exists &&
        !Refuse(path + L" already exists.\nDo you want to replace it?", MB_YESNO))
        return false;
    chosen_ = path;
    return true;
}

// Asks about the name given; false unless the answer is yes. The name field then has the focus
// again with its text selected, for the person to mend it.
bool FileDialogWindow::Refuse(const std::wstring& text, UINT buttons) {
    const std::wstring title = Text(window_);
    const bool yes = ::MessageBoxW(window_, text.c_str(), title.c_str(), buttons | MB_ICONWARNING) == IDYES;
    // Messages are handled while the box is up, so the field may be gone by now.
    if (!yes && ::IsWindow(nameField_)) {
        ::SetFocus(nameField_);
        ::SendMessage(nameField_, EM_SETSEL, 0, -1);
    }
    return yes;
}

// A double click or Return on an entry: a folder opens, a file is taken as the name.
void FileDialogWindow::Activate(int row) {
    // A double click beside the entries comes with row -1.
    if (row < 0 || row >= static_cast<int>(entries_.size())) return;
    // A copy, because Open, called here or through Accept, clears and refills entries_.
    const Entry entry = entries_[static_cast<size_t>(row)];
    if (entry.folder) {
        // For ".." Native resolves the joined path: "/docs/sub/.." opens "/docs".
        Open(folder_ + L"/" + entry.name);
        return;
    }
    ::SetWindowTextW(nameField_, entry.name.c_str());
    if (Accept(entry.name)) Finish(IDOK);
}

void FileDialogWindow::Finish(int result) {
    // Set before the loop is ended, as Run reads it once Ask returns. The window is left standing,
    // since Run still takes the path and filter index from it.
    ended_ = result;
    zt::user::EndModalLoop(window_, result);
}

LRESULT CALLBACK FileDialogWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<FileDialogWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // While CreateWindowExW is still running, window_ is null, so the messages of creation get the
    // default handling.
    if (self == nullptr || self->window_ != window) return ::DefWindowProc(window, message, wParam, lParam);
    return self->OnMessage(message, wParam, lParam);
}

LRESULT FileDialogWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            // With the list's focus on a folder and no name typed, OK opens the folder.
            const int focused = static_cast<int>(
                ::SendMessage(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
            const std::wstring typed = Typed();
            // The typed name goes first: a selected folder is opened only when the field is blank.
            // In a folder picker a blank field takes the folder shown, not the selected one.
            if (typed.empty() && focused >= 0 && entries_[static_cast<size_t>(focused)].folder &&
                setup_.kind != FileDialogSetup::Kind::Folder)
                Activate(focused);
            else if (Accept(typed))
                Finish(IDOK);
            return 0;
        }
        case IDCANCEL:
            Finish(IDCANCEL);
            return 0;
        case kTypes:
            if (HIWORD(wParam) == CBN_SELCHANGE) {
                // The combo box counts from 0, filterIndex_ from 1. The typed pattern is cleared
                // because Matches would prefer it to the new filter.
                filterIndex_ = static_cast<int>(::SendMessage(types_, CB_GETCURSEL, 0, 0)) + 1;
                pattern_.clear();
                Open(folder_);
            }
            return 0;
        default:
            return 0;
        }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // The casts below fit only what the list sends, so notifications from other controls stop
        // here.
        if (header == nullptr || header->hwndFrom != list_) return 0;
        const auto* item = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        if (header->code == static_cast<UINT>(NM_RETURN) && item->iItem < 0) {
            // Return with no entry chosen is OK.
            OnMessage(WM_COMMAND, IDOK, 0);
        } else if (header->code == static_cast<UINT>(NM_DBLCLK) ||
                   header->code == static_cast<UINT>(NM_RETURN)) {
            Activate(item->iItem);
        } else if (header->code == static_cast<UINT>(LVN_ITEMCHANGED)) {
            // A file chosen in the list goes into the name field.
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // True only when the selected bit has just come on; a change of focus alone, or a row
            // losing its selection, leaves the name field as it is.
            const bool selected = (change->uNewState & ~change->uOldState & LVIS_SELECTED) != 0;
            if (selected && change->iItem >= 0 && change->iItem < static_cast<int>(entries_.size()) &&
                !entries_[static_cast<size_t>(change->iItem)].folder)
                ::SetWindowTextW(nameField_, entries_[static_cast<size_t>(change->iItem)].name.c_str());
        }
        return 0;
    }
    // DefWindowProc would destroy the window at once; Finish ends the loop and leaves the
    // destroying to the owner of the object.
    case WM_CLOSE:
        Finish(IDCANCEL);
        return 0;
    default:
        return ::DefWindowProc(window_, message, wParam, lParam);
    }
}

} // namespace zt::mfc
