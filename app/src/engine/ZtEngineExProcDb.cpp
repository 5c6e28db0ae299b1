/*
 * Serves one core's database callbacks and ties a session to its uploads. StartSession creates an
 * HTTP storage if there is a URL and a template; StopSession sends the template or writes the
 * status itself, then frees the storage. The server's reply arrives in OnHttpReply, and
 * StatusOfReply extracts the status to store. WriteFile hands certain files to the core's FTP
 * queue.
 */
#include "ZtEngineExProcDb.h"

#include "Resource.h"
#include "ZentrigoExApp.h"
#include "ZtHTTPStorage.h"

#include <vector>

bool CZtEngineExProcDb::AskUserId(void*, bool ask) {
    if (!ask) return true;
    CWnd* main = CZentrigoExApp::Get() != nullptr ? CZentrigoExApp::Get()->m_pMainWnd : nullptr;
    if (main == nullptr || main->m_hWnd == nullptr) return false;
    // The pointer to this local stays valid because SendMessage waits for the handler; if nothing
    // writes to it, the answer is false.
    int result = 0;
    // Possibly from an engine thread: the UI thread answers it, also inside its modal loops.
    ::SendMessage(main->m_hWnd, WM_COMMAND, ID_USER_ID, reinterpret_cast<LPARAM>(&result));
    return result != 0;
}

bool CZtEngineExProcDb::StartSession(const wchar_t* name, const wchar_t* user) {
    delete m_pHttpStorage; // a session that never stopped
    // URL and template are read anew for each session, so a changed setting takes effect at the
    // next start.
    m_pHttpStorage = CreateHttpStorage();
    const bool result = CZtEngineExDatabaseInterface::StartSession(name, user);
    if (m_pHttpStorage != nullptr) m_pHttpStorage->BeginTemplate();
    return result;
}

bool CZtEngineExProcDb::StopSession(bool keep) {
    const bool result = CZtEngineExDatabaseInterface::StopSession(keep);
    wchar_t name[256] = {};
    GetSessionName(name, 256);
    // A failed face check comes first: the status is FAIL and no template is sent, even with a
    // storage present.
    if (!ValidateSessionFace())
        SetStatus(name, "FAIL");
    else if (m_pHttpStorage != nullptr)
        m_pHttpStorage->SendTemplate(); // the server's answer sets the status
    else
        SetStatus(name, "OK");
    delete m_pHttpStorage;
    // The destructor and the next StartSession delete this pointer too, so it must not keep the
    // old address.
    m_pHttpStorage = nullptr;
    return result;
}

bool CZtEngineExProcDb::WriteFile(const wchar_t* name, const void* data, unsigned size, bool append) {
    const CString file(name != nullptr ? name : L"");
    CZentrigoExApp* app = CZentrigoExApp::Get();
    CORE* core = app != nullptr ? app->Core(m_nCore) : nullptr;
    // Only the callback object that is the core's own procDb gets the queue; another instance with
    // the same m_nCore does not.
    CZtFTPStorage* ftp = core != nullptr && &core->procDb == this ? core->ftp : nullptr;
    // The face rectangle is only for the core's upload queue.
    if (file == L"IMG_FACE_RECT") return ftp != nullptr && ftp->Enqueue(name, data, size);
    // M_XML is queued and also written by the base class; the queue's answer does not affect the
    // result.
    if (file == L"M_XML" && ftp != nullptr) ftp->Enqueue(name, data, size);
    return CZtEngineExDatabaseInterface::WriteFile(name, data, size, append);
}

namespace {

// Splits at `at`: empty pieces inside are kept, an empty last piece is dropped.
std::vector<CStringA> Split(const CStringA& text, char at) {
    std::vector<CStringA> pieces;
    int start = 0;
    for (int found; (found = text.Find(at, start)) >= 0; start = found + 1)
        pieces.push_back(text.Mid(start, found - start));
    // For "a,,b," the loop yields "a", "" and "b"; start is then 5, the text's length, so nothing
    // is added.
    if (start < text.GetLength()) pieces.push_back(text.Mid(start));
    return pieces;
}

} // namespace

CStringA CZtEngineExProcDb::StatusOfReply(CStringA reply) {
    for (const char* drop : {"{", "}", "\r", "\n", "\t", "\""})
        reply.Replace(drop, "");
    for (const CStringA& piece : Split(reply, ',')) {
        std::vector<CStringA> parts = Split(piece, ':');
        // A value with a colon of its own gives three parts, and "RESULT_CODE:" gives only one;
        // both are skipped.
        if (parts.size() != 2) continue;
        parts[0].Trim(" ");
        parts[1].Trim(" ");
        if (parts[0] != "RESULT_CODE") continue;
        // The status is stored as the server wrote it, in any language; only a control
        // character would break the stored text.
        for (int i = 0; i < parts[1].GetLength(); ++i) {
            // As a signed char, a byte such as 0xC3 would be negative and pass for a control
            // character.
            const unsigned char c = static_cast<unsigned char>(parts[1][i]);
            if (c < 0x20 || c == 0x7F) return CStringA();
        }
        return parts[1];
    }
    return CStringA();
}

void CZtEngineExProcDb::OnHttpReply(CString session, CStringA reply) {
    // A reply without a usable code sets an empty status.
    SetStatus(session, StatusOfReply(reply));
}

CZtEngineExProcDb::~CZtEngineExProcDb() {
    // A running post can still call OnHttpReply on this object, so the posts end before anything
    // is freed.
    CZtHTTPStorage::EndPosts(this);
    delete m_pHttpStorage;
}

CString CZtEngineExProcDb::HttpUrl() {
    if (m_pEngine == nullptr) return CString();
    const int id = m_pEngine->Tag2Id(L"ZT_HTTP_STORAGE_URL");
    if (id == 0) return CString();
    const COleVariant value = m_pEngine->GetVar(id, 0, VT_BSTR, 1);
    // bstrVal shares a union with other types, so vt is tested first.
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
        // MFC throws file exceptions by pointer, and the catcher must delete them. Text read so
        // far is discarded, so a partial template is not used.
        error->Delete();
        return CStringA();
    }
    return OneLineTemplate(text);
}

CStringA CZtEngineExProcDb::OneLineTemplate(CStringA text) {
    // Line breaks leave no space behind: "a\r\nb" becomes "ab".
    text.Remove('\r');
    text.Remove('\n');
    text.Replace('\t', ' ');
    return text;
}

CZtHTTPStorage* CZtEngineExProcDb::CreateHttpStorage() {
    // Checked first, so that without a URL the template file is not read at all.
    if (HttpUrl().IsEmpty()) return nullptr;
    const CStringA text = ReadHttpTemplate();
    if (text.IsEmpty()) return nullptr;
    // The caller owns the object; StartSession keeps it in m_pHttpStorage.
    return new CZtHTTPStorage(this, text);
}
