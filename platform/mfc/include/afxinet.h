// The internet classes: a session, HTTP and FTP connections and the files they open, over libcurl.
// Thread rule: a session and everything opened from it are used by one thread at a time; separate
// sessions run in parallel. What blocks: SendRequest (until the response headers), Read (until data,
// the end or the receive time-out), FTP operations (until the server's reply). Network failures
// raise a CInternetException* carrying an ERROR_INTERNET_* code; the catcher calls Delete().
#pragma once

#include "afx.h"

#include <memory>
#include <string>
#include <vector>

using INTERNET_PORT = WORD;

// Access types and flags.
#define INTERNET_OPEN_TYPE_PRECONFIG 0u
#define INTERNET_OPEN_TYPE_DIRECT 1u
#define INTERNET_OPEN_TYPE_PROXY 3u
#define INTERNET_FLAG_RELOAD 0x80000000u
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000u
#define INTERNET_FLAG_EXISTING_CONNECT 0x20000000u
#define INTERNET_FLAG_SECURE 0x00800000u
#define INTERNET_FLAG_PASSIVE 0x08000000u

// Ports.
#define INTERNET_INVALID_PORT_NUMBER 0
#define INTERNET_DEFAULT_FTP_PORT 21
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443

// Session options (milliseconds).
#define INTERNET_OPTION_CONNECT_TIMEOUT 2u
#define INTERNET_OPTION_SEND_TIMEOUT 5u
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6u
#define INTERNET_OPTION_DATA_SEND_TIMEOUT 7u
#define INTERNET_OPTION_DATA_RECEIVE_TIMEOUT 8u

// Request headers and queries.
#define HTTP_ADDREQ_FLAG_ADD_IF_NEW 0x10000000u
#define HTTP_ADDREQ_FLAG_ADD 0x20000000u
#define HTTP_ADDREQ_FLAG_REPLACE 0x80000000u
#define HTTP_QUERY_CONTENT_TYPE 1u
#define HTTP_QUERY_STATUS_CODE 19u

// FTP transfers.
#define FTP_TRANSFER_TYPE_ASCII 0x00000001u
#define FTP_TRANSFER_TYPE_BINARY 0x00000002u

// Services named by a URL (AfxParseURL).
#define AFX_INET_SERVICE_FTP 1u
#define AFX_INET_SERVICE_HTTP 3u
#define AFX_INET_SERVICE_HTTPS 4u
#define AFX_INET_SERVICE_FILE 5u
#define AFX_INET_SERVICE_UNK 0x1000u

// Error codes carried by CInternetException and GetLastError.
#define ERROR_INTERNET_OUT_OF_HANDLES 12001u
#define ERROR_INTERNET_TIMEOUT 12002u
#define ERROR_INTERNET_EXTENDED_ERROR 12003u
#define ERROR_INTERNET_INTERNAL_ERROR 12004u
#define ERROR_INTERNET_INVALID_URL 12005u
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006u
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007u
#define ERROR_INTERNET_LOGIN_FAILURE 12015u
#define ERROR_INTERNET_INVALID_OPERATION 12016u
#define ERROR_INTERNET_OPERATION_CANCELLED 12017u
#define ERROR_INTERNET_INCORRECT_HANDLE_STATE 12019u
#define ERROR_INTERNET_CANNOT_CONNECT 12029u
#define ERROR_INTERNET_CONNECTION_ABORTED 12030u
#define ERROR_INTERNET_CONNECTION_RESET 12031u
#define ERROR_INTERNET_SEC_CERT_CN_INVALID 12038u
#define ERROR_FTP_TRANSFER_IN_PROGRESS 12110u
#define ERROR_HTTP_HEADER_NOT_FOUND 12150u
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152u
#define ERROR_HTTP_HEADER_ALREADY_EXISTS 12155u
#define ERROR_INTERNET_SECURITY_CHANNEL_ERROR 12157u

class CInternetException : public CException {
    DECLARE_DYNAMIC(CInternetException)
public:
    explicit CInternetException(DWORD error) : m_dwError(error) {}
    BOOL GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext = nullptr) const override;

    DWORD_PTR m_dwContext = 0;
    DWORD m_dwError;
};

[[noreturn]] void AFXAPI AfxThrowInternetException(DWORD_PTR context, DWORD error = 0);

// The text of the server's last reply to an FTP command of this thread (all its lines). FALSE
// with ERROR_INSUFFICIENT_BUFFER and the length needed (terminator included) when buffer is
// null or too small.
BOOL InternetGetLastResponseInfo(LPDWORD error, LPTSTR buffer, LPDWORD length);

// Splits a URL into its service, server, object (path and query, "/" when empty) and port (the
// scheme's default when the URL names none). FALSE for a text that is no URL.
BOOL AFXAPI AfxParseURL(LPCTSTR url, DWORD& serviceType, CString& server, CString& object,
                        INTERNET_PORT& port);

namespace zt::mfc::inet {
class Transfer;
class FtpUploadFile;
struct SessionLink;
struct Limits {
    DWORD connectMs;
    DWORD receiveMs;
};
} // namespace zt::mfc::inet

class CHttpConnection;
class CFtpConnection;
class CInternetConnection;

class CInternetSession : public CObject {
public:
    CInternetSession(LPCTSTR agent = nullptr, DWORD_PTR context = 1,
                     DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG, LPCTSTR proxyName = nullptr,
                     LPCTSTR proxyBypass = nullptr, DWORD flags = 0);
    ~CInternetSession() override;
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // The time-outs, in milliseconds; other options are refused (FALSE).
    BOOL SetOption(DWORD option, DWORD value, DWORD flags = 0);

    // No traffic yet: the credentials answer the server's authentication challenge later.
    CHttpConnection* GetHttpConnection(LPCTSTR server, INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER,
                                       LPCTSTR userName = nullptr, LPCTSTR password = nullptr);
    // Connects and logs in (an empty user logs in anonymously); raises on a refused login.
    CFtpConnection* GetFtpConnection(LPCTSTR server, LPCTSTR userName = nullptr, LPCTSTR password = nullptr,
                                     INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER, BOOL passive = FALSE);
    // Cancels every request of this session in progress, from any thread: a blocked SendRequest,
    // Read, Write or FTP command raises ERROR_INTERNET_OPERATION_CANCELLED at once. Requests made
    // afterwards run normally.
    virtual void Close();

    // For the connections: the user agent, the proxy and the time-outs of the next request.
    const std::string& AgentUtf8() const { return agent_; }
    const std::string& ProxyUtf8() const { return proxy_; }
    DWORD AccessType() const { return accessType_; }
    zt::mfc::inet::Limits CurrentLimits() const { return limits_; }
    const std::shared_ptr<zt::mfc::inet::SessionLink>& Link() const { return link_; }

private:
    std::shared_ptr<zt::mfc::inet::SessionLink> link_; // shared with the requests, which may outlive this
    DWORD_PTR m_dwContext;
    DWORD accessType_;
    std::string agent_;
    std::string proxy_;
    zt::mfc::inet::Limits limits_;
};

class CInternetConnection : public CObject {
public:
    ~CInternetConnection() override;
    CInternetConnection(const CInternetConnection&) = delete;
    CInternetConnection& operator=(const CInternetConnection&) = delete;

    CInternetSession* GetSession() const { return session_; }
    virtual void Close();

protected:
    CInternetConnection(CInternetSession* session, LPCTSTR server, INTERNET_PORT port, LPCTSTR user,
                        LPCTSTR password);
    // The host as it goes into a URL (an IPv6 address in brackets), and "scheme://host:port".
    std::string UrlBase(const char* scheme) const;

    CInternetSession* session_; // not owned: the session outlives its connections
    std::string server_;
    INTERNET_PORT port_;
    std::string user_;
    std::string password_;
};

// A file opened on a connection. Reads return what has arrived (at least one byte) and 0 at the end.
class CInternetFile : public CFile {
public:
    ~CInternetFile() override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    void Flush() override {}
    void Close() override;
    // Ends the transfer at once, without completing it; never raises.
    virtual void Abort();
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetLength() const override { return 0; }
    ULONGLONG GetPosition() const override { return 0; }

protected:
    CInternetFile() = default;
};

class CHttpFile : public CInternetFile {
public:
    ~CHttpFile() override;

    BOOL AddRequestHeaders(LPCTSTR headers, DWORD modifiers = HTTP_ADDREQ_FLAG_ADD_IF_NEW, int length = -1);
    // Sends the request with further header lines and a body; returns once the response headers
    // are in. Raises CInternetException on a network failure or the receive time-out.
    BOOL SendRequest(LPCTSTR headers = nullptr, DWORD headersLength = 0, LPVOID optional = nullptr,
                     DWORD optionalLength = 0);
    BOOL QueryInfoStatusCode(DWORD& statusCode) const;
    BOOL QueryInfo(DWORD infoLevel, CString& value, LPDWORD index = nullptr) const;

    UINT Read(void* buffer, UINT count) override;
    void Close() override;
    void Abort() override;

private:
    friend class CHttpConnection;
    struct State;
    CHttpFile(CHttpConnection* connection, std::string verb, std::string url, std::string credentialsUser,
              std::string credentialsPassword);
    void Detach(); // the connection closes first

    CHttpConnection* connection_; // not owned; cleared by the connection when it closes first
    std::unique_ptr<State> state_;
};

class CHttpConnection : public CInternetConnection {
public:
    enum {
        HTTP_VERB_POST = 0,
        HTTP_VERB_GET = 1,
        HTTP_VERB_HEAD = 2,
        HTTP_VERB_PUT = 3,
        HTTP_VERB_DELETE = 5
    };

    ~CHttpConnection() override;
    // A request on this connection (reused between requests). INTERNET_FLAG_SECURE asks for TLS
    // with certificate and host-name checks.
    CHttpFile* OpenRequest(int verb, LPCTSTR objectName, LPCTSTR referer = nullptr, DWORD_PTR context = 1,
                           LPCTSTR* acceptTypes = nullptr, LPCTSTR version = nullptr,
                           DWORD flags = INTERNET_FLAG_EXISTING_CONNECT);
    void Close() override;

private:
    friend class CInternetSession;
    friend class CHttpFile;
    CHttpConnection(CInternetSession* session, LPCTSTR server, INTERNET_PORT port, LPCTSTR user,
                    LPCTSTR password);
    std::unique_ptr<zt::mfc::inet::Transfer> TakeTransfer();
    void ReturnTransfer(std::unique_ptr<zt::mfc::inet::Transfer> transfer, CHttpFile* file);

    std::unique_ptr<zt::mfc::inet::Transfer> idle_; // the handle holding the connection between requests
    std::vector<CHttpFile*> open_;                  // files not yet closed, detached when this closes
};

enum CmdResponseType { CmdRespNone, CmdRespRead, CmdRespWrite };

// A command the server refuses (a 4xx or 5xx reply) fails with ERROR_INTERNET_EXTENDED_ERROR and
// leaves the connection as it was: a refusal is an answer, not a broken link. The reply's text is
// then InternetGetLastResponseInfo's.
class CFtpConnection : public CInternetConnection {
public:
    ~CFtpConnection() override;

    BOOL SetCurrentDirectory(LPCTSTR directory);
    BOOL GetCurrentDirectory(CString& directory) const;
    BOOL CreateDirectory(LPCTSTR directory);
    BOOL Remove(LPCTSTR fileName);
    BOOL Rename(LPCTSTR existingName, LPCTSTR newName);
    // Sends one command line as it stands and raises when the server refuses it. Only commands
    // without a data transfer (CmdRespNone): nullptr.
    CInternetFile* Command(LPCTSTR command, CmdResponseType response = CmdRespNone,
                           DWORD flags = FTP_TRANSFER_TYPE_BINARY, DWORD_PTR context = 1);
    // Opens a remote file for writing (GENERIC_WRITE): the server has accepted the file when this
    // returns; Write sends, Close completes the transfer and raises when the server did not store it.
    CInternetFile* OpenFile(LPCTSTR fileName, DWORD access = GENERIC_READ,
                            DWORD flags = FTP_TRANSFER_TYPE_BINARY, DWORD_PTR context = 1);
    void Close() override;

private:
    friend class CInternetSession;
    friend class zt::mfc::inet::FtpUploadFile;
    CFtpConnection(CInternetSession* session, LPCTSTR server, INTERNET_PORT port, LPCTSTR user,
                   LPCTSTR password, BOOL passive);
    // Applies the options every FTP request of this connection shares.
    void Prepare(zt::mfc::inet::Transfer& transfer) const;
    // An absolute server path for name, relative to the current directory; empty when name is unusable.
    std::string Resolve(const std::string& name) const;
    std::string DirectoryUrl(const std::string& absolute) const;
    // A request without transfer on directory; the commands go first. FALSE with the error set
    // when the request fails or the server refuses one of the commands.
    BOOL Quote(const std::string& directory, const std::vector<std::string>& commands);
    void ReturnTransfer(std::unique_ptr<zt::mfc::inet::Transfer> transfer);

    bool passive_;
    std::string current_; // absolute, "/" at the root
    std::unique_ptr<zt::mfc::inet::Transfer> idle_;
    zt::mfc::inet::FtpUploadFile* upload_ = nullptr; // the open upload, detached when this closes
};
