// CInternetSession, the connection and file bases, and AfxParseURL.
#include "inet_transfer.h"

#include <cwctype>

using zt::mfc::inet::Raise;
using zt::mfc::inet::Utf8;

namespace {
// Defaults for a session that sets no time-outs: a dead server still ends every wait.
constexpr DWORD kDefaultConnectMs = 60000;
constexpr DWORD kDefaultReceiveMs = 30000;
} // namespace

// Only stores settings and contacts no server. The link is a shared object, so a holder of a copy
// can still use it after the session is gone.
CInternetSession::CInternetSession(LPCTSTR agent, DWORD_PTR context, DWORD accessType, LPCTSTR proxyName,
                                   LPCTSTR, DWORD)
    : link_(std::make_shared<zt::mfc::inet::SessionLink>()), m_dwContext(context), accessType_(accessType),
      agent_(Utf8(agent)), proxy_(Utf8(proxyName)), limits_{kDefaultConnectMs, kDefaultReceiveMs} {}

CInternetSession::~CInternetSession() {
    Close();
}

// Stops waits rather than freeing things: the generation is raised first, so it has already
// changed when a transfer wakes. The lock is held for the whole walk over the list.
void CInternetSession::Close() {
    std::lock_guard lock(link_->mutex);
    ++link_->generation;
    for (zt::mfc::inet::Transfer* transfer : link_->transfers)
        transfer->Wake();
}

// Changes the limits that requests read when they are sent; an HTTP response already being
// received keeps its old receive limit.
BOOL CInternetSession::SetOption(DWORD option, DWORD value, DWORD) {
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
        limits_.connectMs = value;
        return TRUE;
    // Both options set the same limit, so the last one set counts.
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT:
        limits_.receiveMs = value;
        return TRUE;
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT:
        return TRUE; // sending waits under the receive time-out
    default:
        SetLastError(ERROR_INTERNET_INVALID_OPERATION);
        return FALSE;
    }
}

// Contacts no server yet; port 0 stands for the HTTP default. The caller owns the connection,
// which keeps a plain pointer to this session, so the session must still exist when a request is
// sent.
CHttpConnection* CInternetSession::GetHttpConnection(LPCTSTR server, INTERNET_PORT port, LPCTSTR userName,
                                                     LPCTSTR password) {
    if (server == nullptr || *server == L'\0') Raise(ERROR_INTERNET_INVALID_URL);
    return new CHttpConnection(this, server, port == 0 ? INTERNET_DEFAULT_HTTP_PORT : port, userName,
                               password);
}

CFtpConnection* CInternetSession::GetFtpConnection(LPCTSTR server, LPCTSTR userName, LPCTSTR password,
                                                   INTERNET_PORT port, BOOL passive) {
    if (server == nullptr || *server == L'\0') Raise(ERROR_INTERNET_INVALID_URL);
    return new CFtpConnection(this, server, port == 0 ? INTERNET_DEFAULT_FTP_PORT : port, userName, password,
                              passive);
}

CInternetConnection::CInternetConnection(CInternetSession* session, LPCTSTR server, INTERNET_PORT port,
                                         LPCTSTR user, LPCTSTR password)
    : session_(session), server_(Utf8(server)), port_(port), user_(Utf8(user)), password_(Utf8(password)) {
    // A host name with line breaks, blanks or URL delimiters would change what the URL says.
    for (const char c : server_) {
        // The cast keeps UTF-8 bytes of 0x80 and up from counting as negative, and so as control
        // characters, where char is signed. A colon is allowed because IPv6 addresses contain it.
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\')
            Raise(ERROR_INTERNET_INVALID_URL);
    }
}

CInternetConnection::~CInternetConnection() = default;

void CInternetConnection::Close() {}

std::string CInternetConnection::UrlBase(const char* scheme) const {
    std::string host = server_;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    return std::string(scheme) + "://" + host + ":" + std::to_string(port_);
}

CInternetFile::~CInternetFile() = default;

// The base supports no reading, writing or seeking; a derived class overrides what it can do, as
// CHttpFile does with Read.
UINT CInternetFile::Read(void*, UINT) {
    Raise(ERROR_INTERNET_INVALID_OPERATION);
}

void CInternetFile::Write(const void*, UINT) {
    Raise(ERROR_INTERNET_INVALID_OPERATION);
}

void CInternetFile::Close() {}

void CInternetFile::Abort() {}

ULONGLONG CInternetFile::Seek(LONGLONG, UINT) {
    Raise(ERROR_INTERNET_INVALID_OPERATION);
}

// Cuts the URL into scheme, authority and object, then checks each. The server and object are set
// only on success, but serviceType and port may already be filled when it returns FALSE, so they
// count only with TRUE.
BOOL AFXAPI AfxParseURL(LPCTSTR url, DWORD& serviceType, CString& server, CString& object,
                        INTERNET_PORT& port) {
    serviceType = AFX_INET_SERVICE_UNK;
    server.Empty();
    object.Empty();
    port = 0;
    if (url == nullptr) return FALSE;
    std::wstring text(url);
    while (!text.empty() && std::iswspace(text.front()))
        text.erase(text.begin());
    while (!text.empty() && std::iswspace(text.back()))
        text.pop_back();

    const size_t schemeEnd = text.find(L"://");
    // A scheme is required: "host/path" and "://host" both fail.
    if (schemeEnd == std::wstring::npos || schemeEnd == 0) return FALSE;
    std::wstring scheme = text.substr(0, schemeEnd);
    for (auto& c : scheme) {
        if (!std::iswalnum(c) && c != L'+' && c != L'-' && c != L'.') return FALSE;
        c = static_cast<wchar_t>(std::towlower(c));
    }
    // Stays 0 for file and for unknown schemes; the latter still parse, with the service left as
    // AFX_INET_SERVICE_UNK.
    INTERNET_PORT defaultPort = 0;
    if (scheme == L"http") {
        serviceType = AFX_INET_SERVICE_HTTP;
        defaultPort = INTERNET_DEFAULT_HTTP_PORT;
    } else if (scheme == L"https") {
        serviceType = AFX_INET_SERVICE_HTTPS;
        defaultPort = INTERNET_DEFAULT_HTTPS_PORT;
    } else if (scheme == L"ftp") {
        serviceType = AFX_INET_SERVICE_FTP;
        defaultPort = INTERNET_DEFAULT_FTP_PORT;
    } else if (scheme == L"file") {
        serviceType = AFX_INET_SERVICE_FILE;
    }

    const size_t authorityStart = schemeEnd + 3;
    // The authority is cut off first, so an '@' or ':' in the path or query is not taken for
    // credentials or a port.
    size_t authorityEnd = text.find_first_of(L"/?#", authorityStart);
    if (authorityEnd == std::wstring::npos) authorityEnd = text.size();
    std::wstring authority = text.substr(authorityStart, authorityEnd - authorityStart);
    // The last '@' counts, so a password containing one is dropped whole: "user:p@ss@host" leaves
    // "host".
    const size_t at = authority.rfind(L'@');
    if (at != std::wstring::npos) authority.erase(0, at + 1); // credentials are not the server
    std::wstring host = authority;
    std::wstring portText;
    if (!authority.empty() && authority.front() == L'[') {
        const size_t close = authority.find(L']');
        if (close == std::wstring::npos) return FALSE;
        // The brackets are left out of the host; UrlBase puts them back. For "[::1]:8080" close is
        // 4, which gives the host "::1" and, from position 6, the port "8080".
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != L':') return FALSE;
            portText = authority.substr(close + 2);
        }
    } else if (const size_t colon = authority.rfind(L':'); colon != std::wstring::npos) {
        host = authority.substr(0, colon);
        // Empty for "host:", in which case the scheme's default port stays.
        portText = authority.substr(colon + 1);
    }
    if (host.empty() && serviceType != AFX_INET_SERVICE_FILE) return FALSE;
    for (const wchar_t c : host) {
        if (c <= L' ' || c == L'\\') return FALSE;
    }
    port = defaultPort;
    if (!portText.empty()) {
        unsigned long value = 0;
        for (const wchar_t c : portText) {
            if (c < L'0' || c > L'9') return FALSE;
            value = value * 10 + static_cast<unsigned long>(c - L'0');
            // Checked after each digit, so value cannot overflow however long the text is: "65536"
            // passes 6553 and is refused at its last digit.
            if (value > 65535) return FALSE;
        }
        port = static_cast<INTERNET_PORT>(value);
    }
    std::wstring rest = text.substr(authorityEnd);
    if (const size_t hash = rest.find(L'#'); hash != std::wstring::npos) rest.erase(hash); // never sent
    if (rest.empty() || rest.front() != L'/') rest.insert(rest.begin(), L'/');
    for (const wchar_t c : rest) {
        // Blanks and non-ASCII characters are let through here; OpenRequest escapes them when the
        // object is used for a request.
        if (c < L' ') return FALSE; // a line break in the object would end the request line
    }
    server = host.c_str();
    object = rest.c_str();
    return TRUE;
}
