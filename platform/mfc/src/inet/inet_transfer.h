// The request driver under the internet classes: one libcurl easy handle inside a multi handle of
// its own. The multi handle keeps the connection cache, so the requests of one connection object
// reuse one TCP (and, for FTP, one logged-in control) connection. Used by one thread at a time.
#pragma once

#include "afxinet.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

namespace zt::mfc::inet {

// One line of an FTP control connection: a command sent or a line of the server's reply.
struct ControlLine {
    bool sent;
    std::string text; // without its line end
};

// What a session shares with its transfers so that Close, on any thread, can cancel them.
struct SessionLink {
    std::atomic<unsigned> generation{0}; // grows at every Close
    std::mutex mutex;                    // guards transfers
    std::vector<class Transfer*> transfers;
};

class Transfer {
public:
    Transfer(); // raises CInternetException when libcurl cannot make the handles
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* Easy() const { return easy_; }

    // Clears the request options (live connections stay) and applies the common ones.
    void Reset(const CInternetSession& session);
    // Starts the configured request.
    void Start();
    // Lets the request advance, waiting up to waitMs for the network. True once it has ended.
    bool Step(int waitMs);
    bool Running() const { return running_; }
    CURLcode Result() const { return result_; }
    // Takes the request off the multi handle; a request still running is abandoned and ends with
    // reason as its result.
    void Finish(CURLcode reason = CURLE_OK);
    // Wakes a wait in Step; the one call that other threads may make.
    void Wake();

    // Something came from or went to the server (the receive time-out counts from here).
    void Touch() { lastActivity_ = std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::time_point LastActivity() const { return lastActivity_; }

    // True when nothing has come or gone for receiveMs (plus the connect time-out before any traffic).
    bool Idle(DWORD receiveMs) const;
    // Runs the request to its end; raises on failure or when nothing arrives for receiveMs.
    void RunToEnd(DWORD receiveMs);
    // Keeps the control lines of the requests from now on in lines (null: no longer).
    void Record(std::vector<ControlLine>* lines) { record_ = lines; }

private:
    static int OnDebug(CURL*, curl_infotype type, char*, size_t, void* self);
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    void Bind(const std::shared_ptr<SessionLink>& link);
    bool Cancelled() const { return link_ && link_->generation.load() != generation_; }

    std::shared_ptr<SessionLink> link_;
    unsigned generation_ = 0; // the session's generation when the request started
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    bool running_ = false;
    CURLcode result_ = CURLE_OK;
    std::chrono::steady_clock::time_point lastActivity_;
    bool heard_ = false; // anything exchanged since Start; before that the connect time-out applies too
    DWORD connectMs_ = 0;
    std::vector<ControlLine>* record_ = nullptr;
};

// The internet error for a libcurl result.
DWORD ErrorFromCurl(CURLcode code);
[[noreturn]] void Raise(DWORD error);
std::string Utf8(LPCTSTR text);
// Percent-encodes one path segment.
std::string EscapeSegment(const std::string& segment);
// The server's last reply on this thread, for InternetGetLastResponseInfo.
void SetLastResponse(const std::string& reply);

} // namespace zt::mfc::inet
