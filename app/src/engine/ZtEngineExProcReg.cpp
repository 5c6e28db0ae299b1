/*
 * Passes the engine's settings calls for one core on to the application's profile. Reads work as
 * soon as an application object exists and otherwise give the default or zeros. Writes go through
 * WritesOpen and are refused until the application reports itself started, except for one entry
 * that WriteString lets through earlier. GetCoreRegPath builds the core's two paths under
 * m_pathLock and builds them again on each call until start-up has taken its guard.
 */
#include "ZtEngineExProcReg.h"

#include "ZentrigoExApp.h"
#include "ZentrigoExFrame.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

CZentrigoExApp* App() {
    return CZentrigoExApp::Get();
}

bool WritesOpen() {
    CZentrigoExApp* app = App();
    return app != nullptr && app->Started() != 0;
}

} // namespace

const wchar_t* CZtEngineExProcReg::GetCoreRegPath(bool withApp) {
    CSingleLock hold(&m_pathLock, TRUE);
    if (!m_bPathsFinal) {
        CZentrigoExApp* app = App();
        const CString base = GetRegBase0();
        m_strPath.Format(L"%s\\%d", base.GetString(), m_nCore);
        m_strPathApp.Format(L"%s\\%s\\%d", base.GetString(), L"ZentrigoEx", m_nCore);
        // Only a single-core program gets the suffix. For core 0, "/copy 2" makes both paths end
        // in "\0\copy_2"; a token that is no number gives "copy_0".
        if (app != nullptr && app->CoreCount() == 1) {
            // The last token is left out of the search, so at + 1 is a valid position.
            const int at = app->m_cmdl.Find(L"/copy", app->m_cmdl.Count() - 1);
            if (at >= 0) {
                CString suffix;
                suffix.Format(L"\\copy_%i",
                              static_cast<int>(CCmdl::ParseNumber(app->m_cmdl.m_tokens[at + 1])));
                m_strPath += suffix;
                m_strPathApp += suffix;
            }
        }
        // The paths are kept only once the command line and the number of cores are final;
        // an earlier question builds them again later.
        m_bPathsFinal = app != nullptr && app->m_bGuardTaken;
    }
    return withApp ? m_strPathApp.GetString() : m_strPath.GetString();
}

int CZtEngineExProcReg::ReadInt(const wchar_t* section, const wchar_t* entry, int defaultValue) {
    CZentrigoExApp* app = App();
    return app != nullptr ? static_cast<int>(app->GetProfileInt(section, entry, defaultValue)) : defaultValue;
}

bool CZtEngineExProcReg::WriteInt(const wchar_t* section, const wchar_t* entry, int value) {
    if (!WritesOpen()) return false;
    return App()->WriteProfileInt(section, entry, value) != FALSE;
}

int CZtEngineExProcReg::ReadString(const wchar_t* section, const wchar_t* entry, wchar_t* buffer, int length,
                                   const wchar_t* defaultValue) {
    // The result is 1 on every path, so it tells the caller nothing about whether the entry was
    // found.
    if (buffer == nullptr || length < 1) return 1;
    CZentrigoExApp* app = App();
    const CString value = app != nullptr ? app->GetProfileString(section, entry, defaultValue)
                                         : CString(defaultValue != nullptr ? defaultValue : L"");
    // One place is kept for the terminator: "abcdef" read with length 4 arrives as "abc".
    const int n = std::min(value.GetLength(), length - 1);
    wmemcpy(buffer, value.GetString(), n);
    buffer[n] = 0;
    return 1;
}

bool CZtEngineExProcReg::WriteString(const wchar_t* section, const wchar_t* entry, const wchar_t* value) {
    // This one entry may be written before the gate opens; the match is case-sensitive, and an
    // application object is still required.
    const bool login = entry != nullptr && std::wcscmp(entry, L"prev_login") == 0;
    if (!WritesOpen() && !login) return false;
    CZentrigoExApp* app = App();
    return app != nullptr && app->WriteProfileString(section, entry, value) != FALSE;
}

int CZtEngineExProcReg::ReadBinary(const wchar_t* section, const wchar_t* entry, void* buffer, int length) {
    if (buffer == nullptr || length < 0) return 0;
    // Cleared first, so a missing or shorter value leaves zeros in the rest of the buffer.
    std::memset(buffer, 0, static_cast<size_t>(length));
    CZentrigoExApp* app = App();
    if (app == nullptr) return 0;
    BYTE* data = nullptr;
    UINT bytes = 0;
    if (!app->GetProfileBinary(section, entry, &data, &bytes) || data == nullptr) return 0;
    std::memcpy(buffer, data, std::min<size_t>(bytes, static_cast<size_t>(length)));
    delete[] data;
    // This is the stored size, not the copied one: 12 stored bytes read with length 8 copy 8 and
    // return 12.
    return static_cast<int>(bytes);
}

bool CZtEngineExProcReg::WriteBinary(const wchar_t* section, const wchar_t* entry, const void* data,
                                     int length) {
    // Null data is accepted only with length 0, which stores an empty value.
    if (!WritesOpen() || length < 0 || (data == nullptr && length > 0)) return false;
    return App()->WriteProfileBinary(section, entry, static_cast<LPBYTE>(const_cast<void*>(data)),
                                     static_cast<UINT>(length)) != FALSE;
}

void CZtEngineExProcReg::ReloadLayout() {
    CZentrigoExApp* app = App();
    if (app != nullptr && app->m_pMainFrame != nullptr) app->m_pMainFrame->ReloadLayout();
}
