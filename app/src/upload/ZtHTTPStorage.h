// The HTTP upload of one session of a core: the template "conf\http.json" of the program folder,
// filled with the session's values at its start and its files at its stop, posted by a worker
// thread; the server's answer reaches the core's database callback (OnHttpReply).
//
// Thread rule: the template is filled on the thread the engine calls the database callback on.
// Each post runs on its own thread with its own copies of the body and the session name, so it
// outlives the storage; the posts of a database callback are cancelled and waited for by
// EndPosts before the callback goes.
#pragma once

#include <afx.h>
#include <afxmt.h>

class CZtEngineExProcDb;

class CZtHTTPStorage {
public:
    // What a session's start puts into the template.
    struct SESSION_VALUES {
        CStringW session;
        CStringA date;     // as DateText gives it
        CStringA cameraId; // UTF-8, not yet escaped
        float score = 0, pressure = 0, aggressive = 0, nervous = 0;
    };

    CZtHTTPStorage(CZtEngineExProcDb* owner, const CStringA& text);
    virtual ~CZtHTTPStorage() = default;

    virtual void BeginTemplate();
    virtual void SendTemplate();
    // The placeholders of a session's start, and of its stop (image and files in base64).
    void FillSessionValues(const SESSION_VALUES& values);
    void FillSessionFiles(const CStringA& image, const CStringA& files);
    // The value as "%f"; one that is not finite stays "%f" text where the template quotes the
    // placeholder and becomes null where it does not (JSON has no such number).
    virtual bool ReplaceNumber(const char* tag, float value);
    // Replaces every occurrence of tag (case-sensitive) by text as it stands; true when any was.
    // A replacement that would make the text too large to send is not made, and the session's
    // post is refused with the reason.
    virtual bool ReplaceTag(const char* tag, const char* text);
    virtual CStringA GetCameraId();
    virtual CStringA FormatId(const wchar_t* text);
    virtual void StartPost(CStringA body, CStringW session);
    // The base64 of the session's first image; fileList receives the base64 of all its paths.
    virtual CStringA CollectSessionFiles(CStringA* fileList);

    CStringA TemplateText();

    static CStringA Base64Encode(const char* data, int length);
    // Empty when the file cannot be read.
    static CStringA ReadFileBase64(const CStringW& path);
    // UTF-8 text made safe inside a JSON string: quotes, backslashes and control characters
    // escaped, and braces written as \u escapes so that no value can form a placeholder.
    static CStringA JsonText(const CStringA& utf8);
    static CStringA Utf8(const wchar_t* text);
    // The local time as the template shows it, "YYYY-MM-DD hh:mm:ss".
    static CStringA DateText();

    // Cancels the running posts of owner and waits until their threads have ended.
    static void EndPosts(CZtEngineExProcDb* owner);
    // The number of posts of owner still running.
    static int RunningPosts(CZtEngineExProcDb* owner);

    // Limits of every post: connection and answer time-outs, the attempts and the pause between
    // them (on the process clock).
    static DWORD s_connectTimeoutMs;
    static DWORD s_answerTimeoutMs;
    // The whole exchange of one attempt, from the connection to the answer's last byte; an
    // answer not whole by then counts as none.
    static DWORD s_answerDeadlineMs;
    static DWORD s_retryDelayMs;
    static int s_postAttempts;

private:
    CZtEngineExProcDb* m_pOwner;
    CCriticalSection m_lock;
    CStringA m_text;
    CStringA m_tooLarge; // the first placeholder whose values would have made the body too large
    CStringW m_session;
};
