/*
 * Answers the engine's database callbacks, leaving sessions and file writing to the base class and
 * adding the program's own rules around them. A stopped session gets the status OK or FAIL from
 * the face check. A server reply takes another path to the same place: OnHttpReply has
 * StatusOfReply reduce it to a short token and stores that as the session's status.
 */
#include "ZtEngineExProcDb.h"

#include "Resource.h"
#include "ZentrigoExApp.h"

#include <cctype>
#include <vector>

bool CZtEngineExProcDb::AskUserId(void*, bool ask) {
    if (!ask) return true;
    CWnd* main = CZentrigoExApp::Get() != nullptr ? CZentrigoExApp::Get()->m_pMainWnd : nullptr;
    if (main == nullptr || main->m_hWnd == nullptr) return false;
    // SendMessage returns only after the window has handled the command, so the address of this
    // local stays valid; if no handler writes to it, the answer is false.
    int result = 0;
    // Possibly from an engine thread: the UI thread answers it, also inside its modal loops.
    ::SendMessage(main->m_hWnd, WM_COMMAND, ID_USER_ID, reinterpret_cast<LPARAM>(&result));
    return result != 0;
}

bool CZtEngineExProcDb::StartSession(const wchar_t* name, const wchar_t* user) {
    return CZtEngineExDatabaseInterface::StartSession(name, user);
}

bool CZtEngineExProcDb::StopSession(bool keep) {
    // The face check below decides only the stored status; the caller still gets the base class's
    // own result.
    const bool result = CZtEngineExDatabaseInterface::StopSession(keep);
    wchar_t name[256] = {};
    GetSessionName(name, 256);
    if (!ValidateSessionFace())
        SetStatus(name, "FAIL");
    else
        SetStatus(name, "OK");
    return result;
}

bool CZtEngineExProcDb::WriteFile(const wchar_t* name, const void* data, unsigned size, bool append) {
    const CString file(name != nullptr ? name : L"");
    // The face rectangle is only for the core's upload queue; no queue takes it here.
    if (file == L"IMG_FACE_RECT") return false;
    return CZtEngineExDatabaseInterface::WriteFile(name, data, size, append);
}

CStringA CZtEngineExProcDb::StatusOfReply(CStringA reply) {
    // With these removed, {"RESULT_CODE":"OK","ID":"7"} becomes RESULT_CODE:OK,ID:7 and can be cut
    // at commas and colons.
    for (const char* drop : {"{", "}", "\r", "\n", "\t", "\""})
        reply.Replace(drop, "");
    std::vector<CStringA> pieces;
    int start = 0;
    for (int comma; (comma = reply.Find(',', start)) >= 0; start = comma + 1)
        pieces.push_back(reply.Mid(start, comma - start));
    if (start < reply.GetLength()) pieces.push_back(reply.Mid(start));
    for (const CStringA& piece : pieces) {
        const int colon = piece.Find(':');
        // A pair has exactly one colon, so a piece such as TIME:12:30 is skipped.
        if (colon < 0 || piece.Find(':', colon + 1) >= 0) continue;
        CStringA key = piece.Left(colon), value = piece.Mid(colon + 1);
        key.Trim(" ");
        value.Trim(" ");
        if (key != "RESULT_CODE") continue;
        // The server's text goes into the result database: only a short plain token is taken.
        if (value.GetLength() > 32) return CStringA();
        for (int i = 0; i < value.GetLength(); ++i) {
            // isalnum is undefined for negative values, which a plain char can give for bytes
            // above 0x7F.
            const unsigned char c = static_cast<unsigned char>(value[i]);
            if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return CStringA();
        }
        return value;
    }
    return CStringA();
}

void CZtEngineExProcDb::OnHttpReply(CString session, CStringA reply) {
    SetStatus(session, StatusOfReply(reply));
}
