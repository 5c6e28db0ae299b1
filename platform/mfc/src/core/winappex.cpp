// The workspace of CWinAppEx.
#include "afxwinappex.h"

#include "afx/docking.h"

#include <cstring>
#include <memory>

// Stores and restores an application's workspace settings: loose values, a frame's docking layout
// and the main window's placement. Values go through the profile functions with a section below
// m_strRegSection, while layouts and CleanState use the full path from GetRegSectionPath. Both
// start from m_strRegSection, so a new base set by SetRegistryBase moves later calls of either
// kind. When the main frame closes, the layout is saved first and the placement after it.
IMPLEMENT_DYNAMIC(CWinAppEx, CWinApp)

BOOL CTooltipManager::SetTooltipParams(UINT types, CRuntimeClass* tooltipClass, CMFCToolTipInfo* params) {
    settings_.push_back({types, tooltipClass, params});
    return TRUE;
}

// The null name makes CWinApp use the executable's base name as application and profile name. The
// base is set at once so that values can be read before SaveState or LoadState names a section.
CWinAppEx::CWinAppEx(BOOL resourceSmartUpdate, const void* module)
    : CWinApp(nullptr, module), m_bResourceSmartUpdate(resourceSmartUpdate) {
    SetRegistryBase();
}

CWinAppEx::~CWinAppEx() = default;

int CWinAppEx::ExitInstance() {
    return CWinApp::ExitInstance();
}

LPCTSTR CWinAppEx::SetRegistryBase(LPCTSTR base) {
    // Null and empty both select "Workspace". The pointer returned points into m_strRegSection and
    // lasts only until that string changes.
    m_strRegSection = base != nullptr && *base != L'\0' ? CString(base) : CString(L"Workspace");
    return m_strRegSection;
}

CString CWinAppEx::GetRegSectionPath(LPCTSTR add) {
    // With registry key "Key", profile "App", base "Workspace" and add "Bars" this gives
    // Software\Key\App\Workspace\Bars\; a null key drops the Key part. A backslash that add
    // already ends in is not doubled.
    CString path = L"Software\\";
    if (m_pszRegistryKey != nullptr) {
        path += m_pszRegistryKey;
        path += L"\\";
    }
    path += m_pszProfileName;
    path += L"\\" + m_strRegSection + L"\\";
    if (add != nullptr && *add != L'\0') {
        path += add;
        if (path.Right(1) != L"\\") path += L"\\";
    }
    return path;
}

namespace {
// Workspace sections are profile sections below the workspace base.
CString Section(const CString& base, LPCTSTR section) {
    // Base "Workspace" and section "WindowPlacement" give Workspace\WindowPlacement; a null or
    // empty section means the base itself.
    return section != nullptr && *section != L'\0' ? base + L"\\" + section : base;
}
} // namespace

int CWinAppEx::GetSectionInt(LPCTSTR section, LPCTSTR entry, int defaultValue) {
    return static_cast<int>(GetProfileInt(Section(m_strRegSection, section), entry, defaultValue));
}
BOOL CWinAppEx::WriteSectionInt(LPCTSTR section, LPCTSTR entry, int value) {
    return WriteProfileInt(Section(m_strRegSection, section), entry, value);
}
CString CWinAppEx::GetSectionString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue) {
    return GetProfileString(Section(m_strRegSection, section), entry, defaultValue);
}
BOOL CWinAppEx::WriteSectionString(LPCTSTR section, LPCTSTR entry, LPCTSTR value) {
    return WriteProfileString(Section(m_strRegSection, section), entry, value);
}
int CWinAppEx::GetInt(LPCTSTR entry, int defaultValue) {
    return GetSectionInt(nullptr, entry, defaultValue);
}
BOOL CWinAppEx::WriteInt(LPCTSTR entry, int value) {
    return WriteSectionInt(nullptr, entry, value);
}
CString CWinAppEx::GetString(LPCTSTR entry, LPCTSTR defaultValue) {
    return GetSectionString(nullptr, entry, defaultValue);
}
BOOL CWinAppEx::WriteString(LPCTSTR entry, LPCTSTR value) {
    return WriteSectionString(nullptr, entry, value);
}

namespace {
// The docking frame whose layout the workspace keeps: the one given, else the main window.
CFrameImpl* FrameOf(CFrameImpl* frameImpl, CWnd* mainWnd) {
    if (frameImpl != nullptr) return frameImpl;
    auto* frame = DYNAMIC_DOWNCAST(CFrameWndEx, mainWnd);
    return frame != nullptr && frame->m_hWnd != nullptr ? frame->GetFrameImpl() : nullptr;
}
} // namespace

BOOL CWinAppEx::SaveState(LPCTSTR sectionName, CFrameImpl* frameImpl) {
    // The name stays in force after the call, so later GetInt or WriteInt calls use it too.
    if (sectionName != nullptr) SetRegistryBase(sectionName);
    PreSaveState();
    if (CFrameImpl* frame = FrameOf(frameImpl, m_pMainWnd))
        frame->SaveState(GetRegSectionPath(), static_cast<UINT>(-1));
    SaveCustomState();
    return TRUE;
}

BOOL CWinAppEx::LoadState(LPCTSTR sectionName, CFrameImpl* frameImpl) {
    if (sectionName != nullptr) SetRegistryBase(sectionName);
    PreLoadState();
    // A missing or damaged layout leaves the frame's own (default) layout.
    if (CFrameImpl* frame = FrameOf(frameImpl, m_pMainWnd))
        frame->LoadState(GetRegSectionPath(), static_cast<UINT>(-1));
    LoadCustomState();
    return TRUE;
}

BOOL CWinAppEx::StoreWindowPlacement(const CRect& normalPosition, int flags, int showCmd) {
    RECT r = normalPosition;
    const CString section = Section(m_strRegSection, L"WindowPlacement");
    return WriteProfileBinary(section, L"MainWindowRect", reinterpret_cast<LPBYTE>(&r), sizeof(r)) &&
           WriteProfileInt(section, L"Flags", flags) && WriteProfileInt(section, L"ShowCmd", showCmd);
}

BOOL CWinAppEx::LoadWindowPlacement(CRect& normalPosition, int& flags, int& showCmd) {
    const CString section = Section(m_strRegSection, L"WindowPlacement");
    LPBYTE data = nullptr;
    UINT bytes = 0;
    if (!GetProfileBinary(section, L"MainWindowRect", &data, &bytes)) return FALSE;
    // GetProfileBinary allocates the buffer for the caller; owning it here frees it on both
    // returns below.
    std::unique_ptr<BYTE[]> owned(data);
    if (bytes != sizeof(RECT)) return FALSE; // a stored value of another size is not a placement
    RECT r;
    std::memcpy(&r, data, sizeof(r));
    normalPosition = r;
    // StoreWindowPlacement writes the rectangle first, so these two may be absent; 0 and 1 then
    // stand in.
    flags = static_cast<int>(GetProfileInt(section, L"Flags", 0));
    showCmd = static_cast<int>(GetProfileInt(section, L"ShowCmd", 1));
    return TRUE;
}

namespace {
// Deletes a key with everything below it.
LSTATUS DeleteTree(HKEY parent, const CString& name) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(parent, name, 0, KEY_ALL_ACCESS, &key);
    if (status != ERROR_SUCCESS) return status;
    // Index 0 is asked for each time because a deletion moves the rest down: once A of A, B, C is
    // gone, B is at 0. A child that cannot be deleted ends the loop, which would otherwise keep
    // meeting it.
    for (;;) {
        wchar_t child[256];
        // Reset each round, because the call replaces the buffer size with the length of the name.
        DWORD chars = _countof(child);
        if (RegEnumKeyExW(key, 0, child, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (DeleteTree(key, child) != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
    // RegDeleteKeyW refuses a key that still has subkeys, so a failure further down shows in this
    // status.
    return RegDeleteKeyW(parent, name);
}
} // namespace

BOOL CWinAppEx::CleanState(LPCTSTR sectionName) {
    // The name is added below the current base, not put in its place as in SaveState.
    CString path = GetRegSectionPath(sectionName);
    path.TrimRight(L'\\');
    return DeleteTree(HKEY_CURRENT_USER, path) == ERROR_SUCCESS;
}

BOOL CWinAppEx::InitTooltipManager() {
    if (!tooltipManager_) tooltipManager_ = std::make_unique<CTooltipManager>();
    return TRUE;
}

void CWinAppEx::OnClosingMainFrame(CFrameImpl* frameImpl) {
    if (!m_bSaveState) return;
    SaveState(nullptr, frameImpl);
    if (m_pMainWnd != nullptr && m_pMainWnd->m_hWnd != nullptr) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        if (m_pMainWnd->GetWindowPlacement(&placement))
            StoreWindowPlacement(placement.rcNormalPosition, static_cast<int>(placement.flags),
                                 static_cast<int>(placement.showCmd));
    }
}
