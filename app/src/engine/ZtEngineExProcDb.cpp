#include "ZtEngineExProcDb.h"

#include "Resource.h"
#include "ZentrigoExApp.h"
#include "ZtHTTPStorage.h"

#include <cctype>
#include <vector>

bool CZtEngineExProcDb::AskUserId(void*, bool ask) {
    if (!ask) return true;
    CWnd* main = CZentrigoExApp::Get() != nullptr ? CZentrigoExApp::Get()->m_pMainWnd : nullptr;
    if (main == nullptr || main->m_hWnd == nullptr) return false;
    int result = 0;
    // Possibly from an engine thread: the UI thread answers it, also inside its modal loops.
    ::SendMessage(main->m_hWnd, WM_COMMAND, ID_USER_ID, reinterpret_cast<LPARAM>(&result));
    return result != 0;
}

bool CZtEngineExProcDb::StartSession(const wchar_t* name, const wchar_t* user) {
    delete m_pHttpStorage; // a session that never stopped
    m_pHttpStorage = CreateHttpStorage();
    const bool result = CZtEngineExDatabaseInterface::StartSession(name, user);
    if (m_pHttpStorage != nullptr) m_pHttpStorage->BeginTemplate();
    return result;
}

bool CZtEngineExProcDb::StopSession(bool keep) {
    const bool result = CZtEngineExDatabaseInterface::StopSession(keep);
    wchar_t name[256] = {};
    GetSessionName(name, 256);
    if (!ValidateSessionFace())
        SetStatus(name, "FAIL");
    else if (m_pHttpStorage != nullptr)
        m_pHttpStorage->SendTemplate(); // the server's answer sets the status
    else
        SetStatus(name, "OK");
    delete m_pHttpStorage;
    m_pHttpStorage = nullptr;
    return result;
}

bool CZtEngineExProcDb::WriteFile(const wchar_t* name, const void* data, unsigned size, bool append) {
    const CString file(name != nullptr ? name : L"");
    CZentrigoExApp* app = CZentrigoExApp::Get();
    CORE* core = app != nullptr ? app->Core(m_nCore) : nullptr;
    CZtFTPStorage* ftp = core != nullptr && &core->procDb == this ? core->ftp : nullptr;
    // The face rectangle is only for the core's upload queue.
    if (file == L"IMG_FACE_RECT") return ftp != nullptr && ftp->Enqueue(name, data, size);
    if (file == L"M_XML" && ftp != nullptr) ftp->Enqueue(name, data, size);
    return CZtEngineExDatabaseInterface::WriteFile(name, data, size, append);
}

CStringA CZtEngineExProcDb::StatusOfReply(CStringA reply) {
    for (const char* drop : {"{", "}", "\r", "\n", "\t", "\""})
        reply.Replace(drop, "");
    std::vector<CStringA> pieces;
    int start = 0;
    for (int comma; (comma = reply.Find(',', start)) >= 0; start = comma + 1)
        pieces.push_back(reply.Mid(start, comma - start));
    if (start < reply.GetLength()) pieces.push_back(reply.Mid(start));
    for (const CStringA& piece : pieces) {
        const int colon = piece.Find(':');
        if (colon < 0 || piece.Find(':', colon + 1) >= 0) continue;
        CStringA key = piece.Left(colon), value = piece.Mid(colon + 1);
        key.Trim(" ");
        value.Trim(" ");
        if (key != "RESULT_CODE") continue;
        // The server's text goes into the result database: only a short plain text is taken.
        // Blanks inside are plain ("OK done" is the server's status as it wrote it).
        if (value.GetLength() > 32) return CStringA();
        for (int i = 0; i < value.GetLength(); ++i) {
            const unsigned char c = static_cast<unsigned char>(value[i]);
            if (!std::isalnum(c) && c != '_' && c != '-' && c != '.' && c != ' ') return CStringA();
        }
        return value;
    }
    return CStringA();
}

void CZtEngineExProcDb::OnHttpReply(CString session, CStringA reply) {
    SetStatus(session, StatusOfReply(reply));
}

CZtEngineExProcDb::~CZtEngineExProcDb() {
    CZtHTTPStorage::EndPosts(this);
    delete m_pHttpStorage;
}

CString CZtEngineExProcDb::HttpUrl() {
    if (m_pEngine == nullptr) return CString();
    const int id = m_pEngine->Tag2Id(L"ZT_HTTP_STORAGE_URL");
    if (id == 0) return CString();
    const COleVariant value = m_pEngine->GetVar(id, 0, VT_BSTR, 1);
    if (value.vt != VT_BSTR || value.bstrVal == nullptr) return CString();
    return CString(value.bstrVal);
}

CStringA CZtEngineExProcDb::ReadHttpTemplate() {
    CFile file;
    if (!file.Open(CZentrigoExApp::ProgramFolder() + L"conf\\http.json", CFile::modeRead | CFile::typeBinary))
        return CStringA();
    CStringA text;
    try {
        // A template is a few kilobytes; a larger file is not one.
        if (file.GetLength() > 1024 * 1024) return CStringA();
        char buffer[4096];
        for (UINT n; (n = file.Read(buffer, sizeof buffer)) > 0;)
            text += CStringA(buffer, static_cast<int>(n));
    } catch (CFileException* error) {
        error->Delete();
        return CStringA();
    }
    return OneLineTemplate(text);
}

CStringA CZtEngineExProcDb::OneLineTemplate(CStringA text) {
    text.Remove('\r');
    text.Remove('\n');
    text.Replace('\t', ' ');
    return text;
}

CZtHTTPStorage* CZtEngineExProcDb::CreateHttpStorage() {
    if (HttpUrl().IsEmpty()) return nullptr;
    const CStringA text = ReadHttpTemplate();
    if (text.IsEmpty()) return nullptr;
    return new CZtHTTPStorage(this, text);
}
