// The libcurl request driver and the error mapping shared by the internet classes.
#include "inet_transfer.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

namespace zt::mfc::inet {

namespace {
// Every Transfer constructor comes through here, on whatever thread. The once flag makes late
// arrivals wait until the process-wide libcurl setup has finished, so no handle is made before it.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
// The hosts reached without a proxy: the environment's list, and always the local machine.
const std::string& NoProxyList() {
    static const std::string list = [] {
        const char* configured = std::getenv("no_proxy");
        // The lower-case name wins; the upper-case one is read only when the first is unset or
        // empty.
        if (configured == nullptr || *configured == '\0') configured = std::getenv("NO_PROXY");
        std::string hosts = configured != nullptr ? configured : "";
        if (!hosts.empty()) hosts += ',';
        return hosts + "localhost,127.0.0.1,::1";
    }();
    return list;
}
} // namespace

Transfer::Transfer() {
    GlobalInit();
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    // The destructor does not run for an object whose constructor throws, so whichever handle was
    // made must be released here before Raise leaves.
    if (multi_ == nullptr || easy_ == nullptr) {
        if (easy_ != nullptr) curl_easy_cleanup(easy_);
        if (multi_ != nullptr) curl_multi_cleanup(multi_);
        Raise(ERROR_INTERNET_OUT_OF_HANDLES);
    }
}

Transfer::~Transfer() {
    // Leaving the session's list comes first: it takes the list's mutex, so a thread walking the
    // list under that mutex cannot meet a transfer whose handles are already gone.
    Bind(nullptr);
    // The easy handle has to be off the multi handle before either is cleaned up.
    Finish();
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_); // closes the cached connections
}

int Transfer::OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    // Nothing is logged (the login goes through here too); the control lines are kept only for
    // the caller that asked, to read the answers to its own commands.
    if (type != CURLINFO_TEXT) {
        // Headers and body data in both directions count as traffic; libcurl's informational text
        // does not. Both heard_ and the activity time feed Idle.
        auto* transfer = static_cast<Transfer*>(self);
        transfer->heard_ = true;
        transfer->Touch();
        if (transfer->record_ != nullptr && (type == CURLINFO_HEADER_IN || type == CURLINFO_HEADER_OUT)) {
            std::string text(data, size);
            // Strips the line end whatever its form, so "230 Logged in\r\n" is kept as "230 Logged
            // in".
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            transfer->record_->push_back({type == CURLINFO_HEADER_OUT, std::move(text)});
        }
    }
    return 0;
}

int Transfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, the same
    // result Step sets when it notices the cancellation itself.
    return static_cast<Transfer*>(self)->Cancelled() ? 1 : 0;
}

void Transfer::Bind(const std::shared_ptr<SessionLink>& link) {
    // A transfer reused within one session keeps its place in the list, so it is never entered
    // twice.
    if (link == link_) return;
    if (link_) {
        // The lock ends with this block, before link_ is reassigned. That assignment may drop the
        // last reference and destroy the mutex, which must not be held then. It also means the two
        // sessions' mutexes are never held together.
        std::lock_guard lock(link_->mutex);
        std::erase(link_->transfers, this);
    }
    link_ = link;
    if (link_) {
        std::lock_guard lock(link_->mutex);
        link_->transfers.push_back(this);
    }
}

void Transfer::Wake() {
    // libcurl allows this call from another thread. It ends a curl_multi_poll in progress, after
    // which Step checks for cancellation.
    curl_multi_wakeup(multi_);
}

void Transfer::Reset(const CInternetSession& session) {
    // A running request must be off the multi handle before its options are cleared. The
    // connection cache belongs to the multi handle and therefore survives.
    Finish();
    Bind(session.Link());
    curl_easy_reset(easy_);
    const Limits limits = session.CurrentLimits();
    // Kept as well as handed to libcurl, because Idle adds it to the limit until the first
    // traffic.
    connectMs_ = limits.connectMs;
    // Keeps libcurl from using signals for its time-outs, which would not suit a process with
    // several threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // Any other scheme fails with CURLE_UNSUPPORTED_PROTOCOL, which ErrorFromCurl turns into
    // ERROR_INTERNET_UNRECOGNIZED_SCHEME.
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectMs));
    // libcurl calls the debug function only in verbose mode. Without this line heard_ would stay
    // false and no control line would be recorded.
    curl_easy_setopt(easy_, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy_, CURLOPT_DEBUGFUNCTION, &Transfer::OnDebug);
    curl_easy_setopt(easy_, CURLOPT_DEBUGDATA, this);
    // Also heard inside libcurl's own blocking waits (an FTP transfer's final answer), so that a
    // Close ends those too.
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    if (!session.AgentUtf8().empty()) curl_easy_setopt(easy_, CURLOPT_USERAGENT, session.AgentUtf8().c_str());
    switch (session.AccessType()) {
    case INTERNET_OPEN_TYPE_DIRECT:
        curl_easy_setopt(easy_, CURLOPT_PROXY, "");
        break;
    case INTERNET_OPEN_TYPE_PROXY:
        curl_easy_setopt(easy_, CURLOPT_PROXY, session.ProxyUtf8().c_str());
        break;
    default:
        // The system's configuration (the environment); the local machine never goes through a proxy.
        break;
    }
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, NoProxyList().c_str());
}

void Transfer::Start() {
    Finish();
    result_ = CURLE_OK;
    heard_ = false;
    // Only a Close after this point makes the numbers differ. A request started after an earlier
    // Close, with the counter at 3, say, takes 3 and runs normally.
    generation_ = link_ ? link_->generation.load() : 0;
    // Restarts the idle clock, which would otherwise still count from the previous request.
    Touch();
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) Raise(ERROR_INTERNET_INTERNAL_ERROR);
    running_ = true;
}

bool Transfer::Step(int waitMs) {
    if (!running_) return true;
    // Wait first: the wait ends at once when a socket is ready or libcurl has work of its own
    // (an unpaused transfer), so the perform that follows always has something to do.
    if (waitMs > 0 && !Cancelled()) curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
    if (Cancelled()) {
        // Takes the request off the multi handle, so the caller sees an ended request with a
        // cancelled result and not one still running.
        Finish(CURLE_ABORTED_BY_CALLBACK);
        return true;
    }
    int still = 0;
    curl_multi_perform(multi_, &still);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
            // The result is copied before the handle is removed, because the message does not
            // outlive curl_multi_remove_handle.
            result_ = message->data.result;
            curl_multi_remove_handle(multi_, easy_);
            running_ = false;
        }
    }
    return !running_;
}

void Transfer::Finish(CURLcode reason) {
    // Does nothing once the request has ended, so the result Step stored is not overwritten by the
    // default reason.
    if (running_) {
        curl_multi_remove_handle(multi_, easy_);
        running_ = false;
        result_ = reason;
    }
}

bool Transfer::Idle(DWORD receiveMs) const {
    // With a receive limit of 30000 and a connect limit of 60000, silence is allowed for 90000 ms
    // before the first traffic and for 30000 ms after it.
    const DWORD limit = heard_ ? receiveMs : receiveMs + connectMs_;
    return std::chrono::steady_clock::now() - lastActivity_ > std::chrono::milliseconds(limit);
}

void Transfer::RunToEnd(DWORD receiveMs) {
    // The short wait bounds how late the idle check can come: it is made at least about every 50
    // ms, even when the network is silent.
    while (!Step(50)) {
        if (Idle(receiveMs)) {
            // Ends the request before the exception leaves, so the transfer can be reset and
            // started again.
            Finish(CURLE_OPERATION_TIMEDOUT);
            Raise(ERROR_INTERNET_TIMEOUT);
        }
    }
    // A cancelled request also arrives here, and is raised as ERROR_INTERNET_OPERATION_CANCELLED.
    if (result_ != CURLE_OK) Raise(ErrorFromCurl(result_));
}

// Many libcurl codes share one internet error, so the mapping cannot be reversed; a caller that
// needs the exact cause has to read Result. Codes not listed become ERROR_INTERNET_INTERNAL_ERROR.
DWORD ErrorFromCurl(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_PORT_FAILED:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_LOGIN_DENIED:
        return ERROR_INTERNET_LOGIN_FAILURE;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
        return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_FILESIZE_EXCEEDED:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_PEER_FAILED_VERIFICATION:
        return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_ABORTED_BY_CALLBACK:
        return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_REMOTE_FILE_EXISTS:
        return ERROR_INTERNET_EXTENDED_ERROR; // the server's reply refused the command
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

namespace {
// One copy per thread, so a reply stored on one thread is not visible to
// InternetGetLastResponseInfo on another.
thread_local std::wstring t_lastResponse;
}

void SetLastResponse(const std::string& reply) {
    t_lastResponse = zt::win::Utf8ToWide(reply);
}

} // namespace zt::mfc::inet

BOOL InternetGetLastResponseInfo(LPDWORD error, LPTSTR buffer, LPDWORD length) {
    if (error == nullptr || length == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *error = 0;
    const std::wstring& text = zt::mfc::inet::t_lastResponse;
    // The terminator needs room too. A reply of 10 characters fails with a length of 10 and
    // reports 11; with 11 it is copied and the length comes back as 10, without the terminator. A
    // null buffer is thus a way to ask for the size.
    if (buffer == nullptr || *length <= text.size()) {
        *length = static_cast<DWORD>(text.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    *length = static_cast<DWORD>(text.size());
    return TRUE;
}

namespace zt::mfc::inet {

void Raise(DWORD error) {
    // The code is left for GetLastError as well as carried by the exception.
    SetLastError(error);
    AfxThrowInternetException(1, error);
}

std::string Utf8(LPCTSTR text) {
    return text == nullptr ? std::string() : zt::win::WideToUtf8(text);
}

std::string EscapeSegment(const std::string& segment) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a UTF-8 byte above 127 taken as a signed char would give a
    // negative index into hex.
    for (const unsigned char c : segment) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first, then low: a space (0x20) becomes "%20". A slash is escaped too, as
            // "%2F", so the segment cannot split into two.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace zt::mfc::inet
