// The database callback of one core: the user id question, sessions and their statuses, and
// the routing of the files the engine writes.
// Thread rule: the engine calls it on its own threads or on the UI thread; OnHttpReply comes on
// an upload thread. No state of its own changes after connection.
#pragma once

#include <ZtEngineEx.h>
#include <afxwin.h>

class CZtHTTPStorage;

class CZtEngineExProcDb : public CZtEngineExNS::CZtEngineExDatabaseInterface {
public:
    CZtEngineExProcDb() = default;
    // Cancels and waits for this core's running HTTP posts, then frees the session's storage.
    ~CZtEngineExProcDb();
    CZtEngineExProcDb(const CZtEngineExProcDb&) = delete;
    CZtEngineExProcDb& operator=(const CZtEngineExProcDb&) = delete;

    bool AskUserId(void* context, bool ask) override;
    bool StartSession(const wchar_t* name, const wchar_t* user) override;
    bool StopSession(bool keep) override;
    bool WriteFile(const wchar_t* name, const void* data, unsigned size, bool append) override;
    // The upload server's answer for a session: its "RESULT_CODE" becomes the session's status.
    virtual void OnHttpReply(CString session, CStringA reply);

    // The status an answer carries: the value of the first "RESULT_CODE" pair, empty when there
    // is none or when it holds a control character.
    static CStringA StatusOfReply(CStringA reply);

    // The session's HTTP storage: null when ZT_HTTP_STORAGE_URL is empty or the template is
    // missing or empty.
    CZtHTTPStorage* CreateHttpStorage();
    // "conf\http.json" of the program folder on one line; empty when it cannot be read.
    static CStringA ReadHttpTemplate();
    // A template's text on one line: line breaks dropped, tabs made spaces.
    static CStringA OneLineTemplate(CStringA text);
    // The present value of ZT_HTTP_STORAGE_URL of this core.
    CString HttpUrl();
    CZtEngineExNS::CZtEngineExLD* Engine() const { return m_pEngine; }

    int m_nCore = 0;
    CZtHTTPStorage* m_pHttpStorage = nullptr; // the running session's, owned
};
